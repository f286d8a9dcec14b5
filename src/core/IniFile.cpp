/*
 * Keeps an INI file as its raw lines, each with its own line end, plus an index of sections and
 * keys rebuilt after every edit. Lookups compare names through their GBK-aware ASCII-case-folded
 * forms against that index. Write and EraseSection edit the lines and reindex them. Serialise
 * joins the lines back with their ends and the byte order mark, so lines never edited come out
 * byte for byte as read.
 */
#include "core/IniFile.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/TextUtil.h"

namespace kv {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What one line means. Names and values are trimmed views into the line.
struct LineMeaning {
  enum class Kind { kOther, kSection, kKey } kind = Kind::kOther;
  std::string_view name;
  std::string_view value;
};

LineMeaning Classify(std::string_view text) {
  const std::string_view line = Trim(text);
  // Blank lines and lines starting with ';' are kOther, and so are lines without '=' and lines
  // with an empty key.
  if (line.empty() || line.front() == ';') return {};
  if (line.front() == '[') {
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) return {};
    return {
        .kind = LineMeaning::Kind::kSection, .name = Trim(line.substr(1, close - 1)), .value = {}};
  }
  // "=" (0x3D) is never a GBK trail byte, so the first one is the separator.
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  const std::string_view key = Trim(line.substr(0, equals));
  if (key.empty()) return {};
  // "  Port = 5 " gives key "Port" and value "5".
  return {.kind = LineMeaning::Kind::kKey, .name = key, .value = Trim(line.substr(equals + 1))};
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

int DigitValue(char c, int base) {
  // 99 is at least every base used, so a non-digit returns -1. A hex letter in base 10 also
  // returns -1, since for example 'a' is 10, which is not under base 10.
  int digit = 99;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

}  // namespace

std::string FoldIniName(std::string_view name) { return FoldAsciiGbk(name); }

bool ParseIniInteger(std::string_view text, int& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  int base = 10;
  // Only text longer than two characters is hex, so "0x" alone stays decimal and fails on 'x'.
  // "-0x10" reads as -16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  // The negative limit is one larger, so "-2147483648" is accepted and "2147483648" is refused.
  // `value` is set only on success.
  const std::int64_t limit = negative ? std::int64_t{INT32_MAX} + 1 : std::int64_t{INT32_MAX};
  std::int64_t magnitude = 0;
  for (const char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

IniFile IniFile::Parse(std::string_view bytes) {
  IniFile file;
  if (bytes.starts_with(kByteOrderMark)) {
    file.byteOrderMark_ = true;
    bytes.remove_prefix(kByteOrderMark.size());
  }
  bool endKnown = false;
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    Line line;
    if (newline == std::string_view::npos) {
      line.text = std::string(bytes);
      bytes = {};
    } else {
      line.text = std::string(bytes.substr(0, newline));
      line.end = "\n";
      bytes.remove_prefix(newline + 1);
      // A '\r' is stripped only just before '\n'; a lone '\r' stays in the text.
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.end = "\r\n";
      }
      // New lines take the end of the first terminated line. A final line without a newline keeps
      // an empty end, so Serialise reproduces it.
      if (!endKnown) file.lineEnd_ = line.end;
      endKnown = true;
    }
    file.lines_.push_back(std::move(line));
  }
  file.Reindex();
  return file;
}

std::string IniFile::Serialise() const {
  std::string bytes(byteOrderMark_ ? kByteOrderMark : std::string_view());
  for (const Line& line : lines_) {
    bytes += line.text;
    bytes += line.end;
  }
  return bytes;
}

void IniFile::Reindex() {
  sections_.clear();
  std::unordered_set<std::string> seenKeys;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const LineMeaning meaning = Classify(lines_[i].text);
    if (meaning.kind == LineMeaning::Kind::kSection) {
      // A section ends at the next header. Key lines before the first header belong to no section
      // and are never found.
      if (!sections_.empty()) sections_.back().endLine = i;
      sections_.push_back({.folded = FoldIniName(meaning.name),
                           .header = i,
                           .lastLine = i,
                           .endLine = lines_.size(),
                           .keys = {}});
      seenKeys.clear();
    } else if (meaning.kind == LineMeaning::Kind::kKey && !sections_.empty()) {
      Section& section = sections_.back();
      section.lastLine = i;
      std::string folded = FoldIniName(meaning.name);
      // Of repeated keys in one section only the first is indexed, so reads and Write see only the
      // first.
      if (seenKeys.insert(folded).second) {
        section.keys.push_back({.folded = std::move(folded),
                                .name = std::string(meaning.name),
                                .value = std::string(meaning.value),
                                .line = i});
      }
    }
  }
  if (!sections_.empty()) sections_.back().endLine = lines_.size();
}

// Names are compared with their folded forms as they stand: folding a folded name changes
// nothing, so no folded copy of the name asked for is built.
const IniFile::Section* IniFile::FirstSection(std::string_view name) const {
  // Duplicate sections are all indexed, but lookups and Write use only the first.
  const auto found = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) {
    return EqualsIgnoringAsciiCaseGbk(s.folded, name);
  });
  return found == sections_.end() ? nullptr : &*found;
}

const IniFile::Key* IniFile::KeyIn(const Section& section, std::string_view name) {
  for (const Key& key : section.keys) {
    if (EqualsIgnoringAsciiCaseGbk(key.folded, name)) return &key;
  }
  return nullptr;
}

const std::string* IniFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = FirstSection(Trim(section));
  if (found == nullptr) return nullptr;
  const Key* entry = KeyIn(*found, Trim(key));
  return entry == nullptr ? nullptr : &entry->value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key) const {
  const std::string* value = Find(section, key);
  return value == nullptr ? std::string() : *value;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key) const {
  const std::string* text = Find(section, key);
  int value = 0;
  // Missing keys and text ParseIniInteger refuses both read as 0.
  if (text == nullptr || !ParseIniInteger(*text, value)) return 0;
  return value;
}

std::vector<IniFile::Entry> IniFile::SectionEntries(std::string_view section) const {
  std::vector<Entry> entries;
  const Section* found = FirstSection(Trim(section));
  if (found == nullptr) return entries;
  entries.reserve(found->keys.size());
  for (const Key& key : found->keys) entries.emplace_back(key.name, key.value);
  return entries;
}

bool IniFile::CanWrite(std::string_view section, std::string_view key, std::string_view value) {
  // A key line beginning with ";" reads as a comment and one beginning with "[" as a section:
  // such a key would be written and then never found again.
  const std::string_view trimmedKey = Trim(key);
  return !Trim(section).empty() && !trimmedKey.empty() && trimmedKey.front() != ';' &&
         trimmedKey.front() != '[' && !HasLineBreak(section) && !HasLineBreak(key) &&
         !HasLineBreak(value) && key.find('=') == std::string_view::npos &&
         !ContainsAsciiCharGbk(section, ']');
}

void IniFile::InsertLine(std::size_t at, std::string text) {
  // The last line may have no end; it is given one so the inserted line starts a line of its own.
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = lineEnd_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), lineEnd_});
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  const Section* found = FirstSection(section);
  if (found == nullptr) {
    // A blank line is added before a new section unless the file is empty or already ends in a
    // blank line.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) InsertLine(lines_.size(), "");
    std::string header;  // built by appends: GCC 12 at -O3 misreports "[" + text + "]"
    header.append("[").append(section).append("]");
    InsertLine(lines_.size(), header);
    InsertLine(lines_.size(), std::string(key) + "=" + std::string(value));
  } else {
    if (const Key* existing = KeyIn(*found, key)) {
      std::string& text = lines_[existing->line].text;
      // Only the part after the first '=' is replaced: "Port = 5" written with 7 becomes "Port
      // =7", keeping the key's spelling.
      text.replace(text.find('=') + 1, std::string::npos, value);
    } else {
      // The new key goes after the section's last key line, which is the header when the section
      // has no keys.
      InsertLine(found->lastLine + 1, std::string(key) + "=" + std::string(value));
    }
  }
  // Inserted lines shift every later line number, so the index must be rebuilt before the next
  // lookup.
  Reindex();
}

void IniFile::EraseSection(std::string_view section) {
  const std::string folded = FoldIniName(Trim(section));
  // Every section with this name is erased, last first, so the line ranges of earlier ones stay
  // valid while later ones go.
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
    if (it->folded != folded) continue;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(it->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(it->endLine));
  }
  Reindex();
}

}  // namespace kv
