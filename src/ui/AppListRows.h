// The rows of a pool page's application list: per product its caption, its extensions on one
// row, then each data set with its specialities on the row below.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "service/PageView.h"

namespace kv {

// Names joined by "、"; a comma inside a name becomes "、" too.
QString JoinNames(const std::vector<std::string>& gbkNames);

// The texts of the application list, one per row, in order.
QStringList AppListRows(const PoolView& pool);

}  // namespace kv
