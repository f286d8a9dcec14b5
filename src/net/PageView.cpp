/*
 * Turns the lock inventory into plain view data for a front end or the status reply. A pool view
 * holds one product view per product, and each product view holds its requesting and connected
 * client rows, its extensions, and its data sets with their speciality names. Entries whose object
 * is null are skipped at every level, so a view can hold fewer rows than its list holds entries.
 */
#include "net/PageView.h"

#include "model/DataType.h"
#include "model/LockInventory.h"

namespace kv {

namespace {

void AddClientRows(const KeyedList<TClientBaseInfo>& clients, std::vector<ClientRow>& rows) {
  rows.reserve(static_cast<std::size_t>(clients.Count()));
  for (const auto& entry : clients) {
    if (!entry.object) continue;
    rows.push_back({entry.object->HostName, entry.object->IP, entry.object->MAC});
  }
}

DataSetRow BuildDataSetRow(const TDataSet& dataSet) {
  DataSetRow row{dataSet.DataSetName, {}};
  for (const auto& entry : dataSet.SpecialityList) {
    if (entry.object) row.specialityNames.push_back(entry.object->SpecialityName);
  }
  return row;
}

ProductView BuildProductView(const TProduce& product) {
  ProductView view;
  view.code = product.ProceduceId;
  view.name = product.ProceduceName;
  view.mode = product.ModeName;
  view.nodes = product.NetNodes;
  view.caption = ProductCaption(product);
  AddClientRows(product.RequestList, view.requesting);
  AddClientRows(product.LinkedList, view.connected);
  for (const auto& entry : product.ExtendList) {
    if (entry.object)
      view.extensions.emplace_back(entry.object->ExtendId, entry.object->ExtendName);
  }
  for (const auto& entry : product.DataSetList) {
    if (entry.object) view.dataSets.push_back(BuildDataSetRow(*entry.object));
  }
  return view;
}

}  // namespace

// The caption is the name followed by the mode, then in parentheses the linked count text. The
// request count text and a "+" come before it only when requests exist.
std::string ProductCaption(const TProduce& product) {
  std::string caption = product.ProceduceName + product.ModeName + "(";
  if (!product.RequestList.Empty()) caption += product.GetReqestCounts() + "+";
  caption += product.GetLinkedCounts() + ")";
  return caption;
}

PoolView BuildPoolView(const LockInventory& pools, int index) {
  PoolView view;
  // An index out of range, or one that points at an empty slot, yields a default-constructed view
  // with no products.
  if (index < 0 || index >= pools.Count() || !pools.At(index)) return view;
  const TLockInfo& pool = *pools.At(index);
  view.index = index;
  view.id = pool.LockId;
  view.caption = pool.Caption;
  view.products.reserve(static_cast<std::size_t>(pool.ProductList.Count()));
  for (const auto& entry : pool.ProductList) {
    if (entry.object) view.products.push_back(BuildProductView(*entry.object));
  }
  return view;
}

}  // namespace kv
