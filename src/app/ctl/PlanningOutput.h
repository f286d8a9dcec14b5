// kvserverctl report --by: the planning figures as a table for people or as CSV (English column
// names, one row per period and product).
#pragma once

#include <ostream>

#include "history/PlanningFigures.h"

namespace kv {

void PrintPlanningTable(const PlanningReport& report, std::ostream& out);
void PrintPlanningCsv(const PlanningReport& report, std::ostream& out);

}  // namespace kv
