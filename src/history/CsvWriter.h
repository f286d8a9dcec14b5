// CSV for spreadsheets (RFC 4180): fields separated by commas, rows ended by CRLF, a field
// quoted when it holds a comma, a quote or a line break. A field that a spreadsheet would run as
// a formula (starting with =, +, -, @, a tab or a carriage return) gets a leading apostrophe: a
// computer name is chosen by whoever runs the workstation.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

std::string CsvField(std::string_view text);
void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields);

}  // namespace kv
