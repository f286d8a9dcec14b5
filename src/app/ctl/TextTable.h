// Tables for people on a terminal: columns padded by display width, so Chinese names (two
// columns a character) line up, and texts from outside cleaned of control characters, which
// could otherwise move the cursor or recolour the terminal.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Columns that UTF-8 text takes on a terminal: East Asian wide characters 2, combining marks 0.
std::size_t DisplayWidth(std::string_view utf8);

// `utf8` with control characters, direction overrides and malformed bytes replaced by "?".
std::string PrintableText(std::string_view utf8);

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headers);
  void AlignRight(std::size_t column);
  // Cells are cleaned with PrintableText.
  void AddRow(std::vector<std::string> cells);
  bool Empty() const { return rows_.empty(); }
  // The header, then the rows; columns two blanks apart, no blanks at the end of a line.
  void Print(std::ostream& out, std::string_view indent = "") const;

 private:
  std::vector<std::string> headers_;
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace kv
