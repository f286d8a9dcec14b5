#include "service/ComputerName.h"

#include <unistd.h>

#include <array>

#include "core/TextCodec.h"
#include "core/TextUtil.h"

namespace kv {

std::string ReadComputerName() {
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  // Host names are UTF-8 on Linux; the name is cut by characters, as a 32-character buffer does.
  std::u16string wide = Utf8ToUtf16(Trim(buffer.data()));
  if (wide.size() > 31) wide.resize(31);
  return std::string(Trim(ToAnsiText(wide)));
}

std::string KeptWorkstationName(std::string_view name) {
  std::size_t kept = 0;
  while (kept < name.size()) {
    const std::size_t step = IsGbkLeadByte(name[kept]) && kept + 1 < name.size() ? 2 : 1;
    if (kept + step > kMaxWorkstationNameBytes) break;
    kept += step;
  }
  return std::string(name.substr(0, kept));
}

bool AgreesApartFromLostCharacters(std::string_view tcpName, std::string_view datagramName) {
  // GBK holds no character beyond the 16-bit range, so one UTF-16 unit is one character here.
  const std::u16string lost = GbkToUtf16(tcpName);
  const std::u16string whole = GbkToUtf16(datagramName);
  if (lost.size() != whole.size()) return false;
  bool anyLost = false;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    if (lost[i] == whole[i]) continue;
    if (lost[i] != u'?' || whole[i] < 0x80) return false;
    anyLost = true;
  }
  return anyLost;
}

}  // namespace kv
