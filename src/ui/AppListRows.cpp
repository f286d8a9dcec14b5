/*
 * Turns a pool view into the text rows of the application list. For each product it adds its
 * caption, then one row with its extensions, then two rows for each data set: its name, and its
 * specialities (or an empty row when there are none). GBK names are converted with FromGbk and
 * joined by JoinNames.
 */
#include "ui/AppListRows.h"

#include "ui/UiText.h"

namespace kv {

QString JoinNames(const std::vector<std::string>& gbkNames) {
  QString joined;
  for (const std::string& name : gbkNames) joined += FromGbk(name) + QLatin1Char(',');
  // Removes the trailing comma; with no names the string stays empty.
  joined.chop(1);
  joined.replace(QLatin1Char(','), QStringLiteral("、"));
  return joined;
}

QStringList AppListRows(const PoolView& pool) {
  const QString item = QStringLiteral("   * ");
  const QString specialities = QStringLiteral("    ——");
  QStringList rows;
  for (const ProductView& product : pool.products) {
    rows << FromGbk(product.caption);
    std::vector<std::string> extensions;
    for (const auto& [id, name] : product.extensions) {
      // "#B" and "#0" are placeholders of the catalogue, not extensions.
      if (id != "#B" && id != "#0") extensions.push_back(name);
    }
    if (!extensions.empty()) rows << item + JoinNames(extensions);
    for (const DataSetRow& dataSet : product.dataSets) {
      rows << item + FromGbk(dataSet.name);
      // The empty row is still added, so that every data set always takes exactly two rows.
      rows << (dataSet.specialityNames.empty() ? QString()
                                               : specialities + JoinNames(dataSet.specialityNames));
    }
  }
  return rows;
}

}  // namespace kv
