// The field splitter and the text conversions of the edges. The first byte of an input is the
// separator, the next two a starting position; the rest is the text. Every field must be the
// text up to the next separator, the position must step exactly past it, the wide twin must
// split the widened text at the same places, and a position outside the text must give an
// empty field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzWorld.h"
#include "core/Fields.h"
#include "core/TextCodec.h"

namespace {

using kv::fuzz::Require;

std::u16string Widened(std::string_view text) {
  std::u16string wide;
  for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

// One call of both splitters from `position`, checked against a plain reading of the text.
void CheckCall(std::string_view text, char separator, int position) {
  const std::u16string wide = Widened(text);
  int after = position;
  std::string field;
  kv::GetNextField(text, separator, after, field);
  int wideAfter = position;
  std::u16string wideField;
  kv::GetNextWideField(wide, static_cast<char16_t>(static_cast<unsigned char>(separator)),
                       wideAfter, wideField);
  Require(after == wideAfter && Widened(field) == wideField, "wide twin splits elsewhere");

  const auto length = static_cast<long long>(text.size());
  if (position < 1 || position > length) {
    Require(field.empty(), "a field read outside the text is not empty");
    Require(kv::RestOfText(text, position).empty(), "rest outside the text is not empty");
    return;
  }
  const std::string_view rest = text.substr(static_cast<std::size_t>(position - 1));
  Require(kv::RestOfText(text, position) == rest, "rest of text differs");
  const std::size_t end = rest.find(separator);
  const std::string_view expected = rest.substr(0, end);
  Require(field == expected, "field is not the text up to the separator");
  Require(static_cast<long long>(after) == position + static_cast<long long>(expected.size()) + 1,
          "position does not step past the separator");
}

// Reading from position 1 to the end visits every field once and rebuilds the text.
void CheckWalk(std::string_view text, char separator) {
  int position = 1;
  std::string rebuilt;
  int calls = 0;
  while (position <= static_cast<int>(text.size())) {
    const int before = position;
    const std::string field = kv::NextField(text, separator, position);
    Require(position > before, "the position does not advance");
    if (calls++ > 0) rebuilt += separator;
    rebuilt += field;
  }
  if (!text.empty() && text.back() == separator) rebuilt += separator;
  Require(rebuilt == text, "the fields do not rebuild the text");
}

// The edges' conversions must take any bytes.
void Convert(std::string_view text) {
  const std::string gbk = kv::Utf8ToGbk(text);
  const std::string utf8 = kv::GbkToUtf8(text);
  const std::string tcp = kv::GbkToTcpBytes(kv::TcpBytesToGbk(text));
  const std::u16string wide = kv::GbkToUtf16(text);
  Require(kv::Utf16ToGbk(wide).size() <= 2 * wide.size() + 1, "GBK form too long");
  Require(kv::Utf8ToUtf16(kv::Utf16ToUtf8(kv::Utf8ToUtf16(text))).size() <= text.size(),
          "UTF-8 round trip grew");
  (void)gbk;
  (void)utf8;
  (void)tcp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const char separator = static_cast<char>(data[0]);
  const int start = static_cast<std::int8_t>(data[1]) * 256 + data[2];
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
  CheckWalk(text, separator);
  CheckCall(text, separator, start);
  for (int position = 0; position <= static_cast<int>(text.size()) + 2; position += 7) {
    CheckCall(text, separator, position);
  }
  Convert(text);
  return 0;
}
