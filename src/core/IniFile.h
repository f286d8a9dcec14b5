// An INI document kept as its lines, so that a rewrite keeps every byte it does not change.
// Section and key names match without letter case (ASCII letters only; the trail bytes of GBK
// characters are never folded) and are trimmed of outer blanks. Of several sections or keys of
// one name, the first counts, as with the platform's profile functions. Values read lose their
// outer blanks. Lines starting with ";" are comments; lines that are neither a section header nor
// "key=value" are kept but mean nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/TextUtil.h"

namespace kv {

// The name folded for comparison: ASCII letters lowered, GBK double-byte characters unchanged.
std::string FoldIniName(std::string_view name);

class IniFile {
 public:
  using Entry = std::pair<std::string, std::string>;  // key as written, value trimmed

  // Any bytes parse; line ends may be CRLF or LF.
  static IniFile Parse(std::string_view bytes);
  // The document's bytes: unchanged lines exactly as parsed, new lines with the document's own
  // line end (CRLF for a document that had none).
  std::string Serialise() const;

  // The value of the first key `key` in the first section `section`; nullptr when missing.
  const std::string* Find(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key) const;
  // Decimal or 0x hexadecimal with an optional sign, within int; anything else reads as 0.
  int ReadInteger(std::string_view section, std::string_view key) const;
  // The keys of the first section `section` in file order, a repeated key once (first value).
  std::vector<Entry> SectionEntries(std::string_view section) const;
  // Calls visit(key, value) for what SectionEntries would hold, in the same order, copying
  // nothing.
  template <typename Visit>
  void ForEachEntry(std::string_view section, Visit&& visit) const {
    const Section* found = FirstSection(Trim(section));
    if (found == nullptr) return;
    for (const Key& key : found->keys) {
      visit(std::string_view(key.name), std::string_view(key.value));
    }
  }

  // Whether Write can store these texts so that they read back: names not empty, no line breaks
  // anywhere, no "=" in a key, no "]" in a section name (the byte 0x5D that ends a GBK
  // character such as 沒 is no "]" and is allowed).
  static bool CanWrite(std::string_view section, std::string_view key, std::string_view value);
  // Replaces the value of an existing key in place (the key keeps its spelling), or adds the key
  // after the last key of the section, or adds the section at the end. Requires CanWrite.
  void Write(std::string_view section, std::string_view key, std::string_view value);
  // Removes every section of this name with all its lines.
  void EraseSection(std::string_view section);

 private:
  struct Line {
    std::string text;  // without the line end
    std::string end;   // "\r\n", "\n" or "" for a last line without one
  };
  struct Key {
    std::string folded;
    std::string name;
    std::string value;
    std::size_t line;
  };
  struct Section {
    std::string folded;
    std::size_t header;     // line of "[name]"
    std::size_t lastLine;   // last line of a key (the header when none)
    std::size_t endLine;    // one past the section's last line
    std::vector<Key> keys;  // first occurrences only, file order
  };

  void Reindex();
  // The first section of this name (any letter case).
  const Section* FirstSection(std::string_view name) const;
  // The key of this name (any letter case) in `section`, or nullptr.
  static const Key* KeyIn(const Section& section, std::string_view name);
  void InsertLine(std::size_t at, std::string text);

  std::vector<Line> lines_;
  std::vector<Section> sections_;
  std::string lineEnd_ = "\r\n";
  bool byteOrderMark_ = false;
};

// The integer rule of the readers (see ReadInteger); false when `text` is not an integer.
bool ParseIniInteger(std::string_view text, int& value);

}  // namespace kv
