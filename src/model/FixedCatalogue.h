// The built-in catalogue of the two fixed product kinds, QD and QS: products whose extensions,
// data sets and specialities are known to the server rather than described by their pool. The
// module catalogue builds their products from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FixedModule {
  std::string code;
  std::string name;  // GBK
};

struct FixedDataSet {
  std::string code;
  std::string name;                       // GBK
  std::vector<FixedModule> specialities;  // in the order the workstations expect
};

struct FixedKind {
  std::string code;
  std::string name;                     // GBK
  std::string modeName;                 // GBK
  std::vector<FixedModule> extensions;  // SH, then #B
  std::vector<FixedDataSet> dataSets;
};

// The fixed kind whose code equals `kind` exactly, or null. Built on first use and never changed
// afterwards, so it may be read from any thread.
const FixedKind* FindFixedKind(std::string_view kind);

// The name that an "@"-separated table gives `code`: the text after the code's first occurrence,
// up to the next "@" or the table's end; empty when the table lacks the code. The table must be
// UTF-8 (in GBK a trail byte can look like a code letter or an "@").
std::string NameFromTable(std::string_view table, std::string_view code);

}  // namespace kv
