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

}  // namespace kv
