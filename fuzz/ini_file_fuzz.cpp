// The cfg.ini reader and writer. An input is divided at the byte 0xFF: the document, then a
// section, a key and a value. Checked:
// - a parsed document serialises to exactly its bytes;
// - the configuration store's readers, over the document written as cfg.ini, read what the
//   document reads (the cache must never serve an earlier file);
// - integers read as a plain reference reading of decimal and 0x hexadecimal gives;
// - a write that IniFile::CanWrite allows reads back (trimmed), also after a reparse, and leaves
//   the other keys of its section alone; an erased section reads as missing.
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzWorld.h"
#include "core/ConfigStore.h"
#include "core/IniFile.h"
#include "core/TextUtil.h"

namespace {

using kv::IniFile;
using kv::fuzz::Require;

// Decimal, or hexadecimal after "0x", with one optional sign; within int.
bool ReferenceInteger(std::string_view text, int& value) {
  const std::size_t signs = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  const bool hex = text.size() > signs + 2 && text[signs] == '0' && (text[signs + 1] | 0x20) == 'x';
  const std::string_view digits = text.substr(signs + (hex ? 2 : 0));
  std::uint64_t magnitude = 0;
  const char* last = digits.data() + digits.size();
  const auto [end, error] = std::from_chars(digits.data(), last, magnitude, hex ? 16 : 10);
  if (digits.empty() || error != std::errc() || end != last) return false;
  const std::int64_t signedValue = signs && text[0] == '-' ? -static_cast<std::int64_t>(magnitude)
                                                           : static_cast<std::int64_t>(magnitude);
  if (magnitude > std::uint64_t{1} << 32 || signedValue < INT_MIN || signedValue > INT_MAX) {
    return false;
  }
  value = static_cast<int>(signedValue);
  return true;
}

void CheckInteger(std::string_view text) {
  int expected = 0;
  int actual = 0;
  const bool ok = kv::ParseIniInteger(text, actual);
  Require(ok == ReferenceInteger(text, expected), "integer accepted differently");
  Require(!ok || actual == expected, "integer read differently");
}

// The program folder below TMPDIR, removed at a normal exit.
const kv::ProgramHome& Home() {
  static const kv::ProgramHome home("kv-fuzz");
  return home;
}

const kv::ConfigStore& Store() { return Home().Config(); }

void WriteStoreFile(std::string_view bytes) { Home().WriteConfig(bytes); }

void CheckStore(const IniFile& document, std::string_view poolId) {
  int udp = -1;
  int tcp = -1;
  int minutes = -1;
  std::string address = "preset";
  Require(Store().ReadServerParameter(udp, tcp, minutes, address), "cfg.ini not found");
  Require(udp == document.ReadInteger("ServerParameter", "UdpPort") &&
              tcp == document.ReadInteger("ServerParameter", "TCPPort") &&
              minutes == document.ReadInteger("SERVERPARAMETER", "RefreshTime") / 60000 &&
              address == document.ReadString("ServerIP", "Address"),
          "server parameters differ from the document");
  Require(Store().ReadServerCaption(poolId) == document.ReadString("ServerCaption", poolId),
          "caption differs from the document");
  Require(Store().ReadServerPassword(poolId) == document.ReadString("ServerPassword", poolId),
          "password differs from the document");
  std::vector<std::string> lines;
  Store().ReadMacList(poolId, lines);
  const auto entries = document.SectionEntries("MAC-" + std::string(poolId));
  Require(lines.size() == entries.size(), "MAC list length differs from the document");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Require(lines[i] == entries[i].first + "=" + entries[i].second, "MAC line differs");
  }
  if (const std::string* udpText = document.Find("ServerParameter", "UdpPort")) {
    CheckInteger(*udpText);
  }
}

// The write of (section, key, value) reads back and keeps the section's other keys.
void CheckWrite(IniFile document, std::string_view section, std::string_view key,
                std::string_view value) {
  if (!IniFile::CanWrite(section, key, value)) return;
  const auto before = document.SectionEntries(section);
  document.Write(section, key, value);
  const std::string expected(kv::Trim(value));
  const IniFile reread = IniFile::Parse(document.Serialise());
  for (const IniFile* view : {static_cast<const IniFile*>(&document), &reread}) {
    const std::string* found = view->Find(section, key);
    Require(found != nullptr, "a written key is missing");
    Require(*found == expected, "a written key reads another value");
    for (const auto& [name, old] : before) {
      if (kv::FoldIniName(kv::Trim(name)) == kv::FoldIniName(kv::Trim(key))) continue;
      const std::string* other = view->Find(section, name);
      Require(other != nullptr && *other == old, "a write changed another key of its section");
    }
  }
  document.EraseSection(section);
  Require(document.Find(section, key) == nullptr, "an erased section still reads");
  Require(IniFile::Parse(document.Serialise()).Find(section, key) == nullptr,
          "an erased section reads again after a reparse");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = kv::fuzz::SplitInput(data, size);
  const IniFile document = IniFile::Parse(parts[0]);
  Require(document.Serialise() == parts[0], "the document does not serialise to its bytes");

  const std::string_view poolId = parts.size() > 2 ? parts[2] : "P01";
  WriteStoreFile(parts[0]);
  CheckStore(document, poolId);
  if (parts.size() > 3) CheckWrite(IniFile::Parse(parts[0]), parts[1], parts[2], parts[3]);
  for (std::size_t i = 1; i < parts.size(); ++i) CheckInteger(parts[i]);
  return 0;
}
