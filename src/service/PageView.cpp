/*
 * Builds read-only views of one pool from the inventory for the front ends, optionally joining
 * each workstation row with the registry's last-heard time and the administrator's note.
 * BuildPoolView copies the pool's fields and turns each product into a ProductView through
 * BuildProductView. That function fills the requesting and connected rows with AddClientRows and
 * copies extensions and data sets. Null list entries are skipped at every level. Each pool view
 * also carries seat totals over the whole inventory, counted directly from the records by
 * ServerSeats.
 */
#include "service/PageView.h"

#include "history/WorkstationNotes.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "model/Records.h"

namespace kv {

namespace {

// Either source may be null; the matching row field then stays at its default: the epoch for
// lastHeard, an empty note.
struct RowSources {
  const ClientRegistry* registry = nullptr;
  const WorkstationNotes* notes = nullptr;
};

void AddClientRows(const KeyedList<WorkstationEntry>& clients, const RowSources& sources,
                   std::vector<ClientRow>& rows) {
  // Count() may include null entries that the loop skips, so this is only a capacity hint.
  rows.reserve(static_cast<std::size_t>(clients.Count()));
  for (const auto& entry : clients) {
    if (!entry.object) continue;
    const WorkstationEntry& client = *entry.object;
    // The registry is looked up by IP and the notes by MAC; a host the registry does not know gets
    // the epoch as lastHeard.
    const WorkstationRecord* record =
        sources.registry ? sources.registry->FindClient(client.IP) : nullptr;
    rows.push_back({.hostName = client.HostName,
                    .ip = client.IP,
                    .mac = client.MAC,
                    .since = client.Since,
                    .lastHeard = record ? record->LastHeard : TimePoint{},
                    .noteUtf8 = sources.notes ? sources.notes->Find(client.MAC) : std::string()});
  }
}

DataSetRow BuildDataSetRow(const DataSetModule& dataSet) {
  DataSetRow row{dataSet.DataSetName, {}};
  for (const auto& entry : dataSet.SpecialityList) {
    if (entry.object) row.specialityNames.push_back(entry.object->SpecialityName);
  }
  return row;
}

ProductView BuildProductView(const ProductRecord& product, const RowSources& sources) {
  ProductView view;
  view.code = product.ProductCode;
  view.name = product.ProductName;
  view.mode = product.ModeName;
  view.nodes = product.Nodes;
  // The same text the pool information window shows, so the views and the window agree.
  view.caption = ProductCaption(product);
  view.draining = product.draining;
  AddClientRows(product.PendingList, sources, view.requesting);
  AddClientRows(product.SeatList, sources, view.connected);
  for (const auto& entry : product.ExtendList) {
    if (entry.object)
      view.extensions.emplace_back(entry.object->ExtendId, entry.object->ExtendName);
  }
  for (const auto& entry : product.DataSetList) {
    if (entry.object) view.dataSets.push_back(BuildDataSetRow(*entry.object));
  }
  return view;
}

// As the pages count them: the connected rows of every product of every pool.
SeatCount ServerSeats(const PoolInventory& pools) {
  SeatCount seats;
  for (int i = 0; i < pools.Count(); ++i) {
    if (!pools.At(i)) continue;
    for (const auto& entry : pools.At(i)->ProductList) {
      if (!entry.object) continue;
      // Only non-null seat entries count as in use; every non-null product adds its node count,
      // whether or not its seats are used.
      for (const auto& linked : entry.object->SeatList) seats.inUse += linked.object ? 1 : 0;
      seats.nodes += NodeCount(entry.object->Nodes);
    }
  }
  return seats;
}

}  // namespace

// Counted from the view: connected rows already leave out null seat entries, so for one pool this
// agrees with what ServerSeats counts for it.
SeatCount PoolSeats(const PoolView& pool) {
  SeatCount seats;
  for (const ProductView& product : pool.products) {
    seats.inUse += static_cast<int>(product.connected.size());
    seats.nodes += NodeCount(product.nodes);
  }
  return seats;
}

// Worked case: name "CAD", mode "Net", one request pending and three seats give "CADNet(1+3)" when
// the count texts are the plain numbers; with no request pending it is "CADNet(3)".
std::string ProductCaption(const ProductRecord& product) {
  std::string caption = product.ProductName + product.ModeName + "(";
  if (!product.PendingList.Empty()) caption += product.PendingCountText() + "+";
  caption += product.SeatCountText() + ")";
  return caption;
}

PoolView BuildPoolView(const PoolInventory& pools, int index, const ClientRegistry* registry,
                       const WorkstationNotes* notes) {
  PoolView view;
  // A bad index or an empty slot gives the default view: index -1, no products and zero
  // serverSeats.
  if (index < 0 || index >= pools.Count() || !pools.At(index)) return view;
  const PoolRecord& pool = *pools.At(index);
  view.index = index;
  view.id = pool.PoolId;
  view.caption = pool.Caption;
  view.draining = pool.draining;
  view.products.reserve(static_cast<std::size_t>(pool.ProductList.Count()));
  for (const auto& entry : pool.ProductList) {
    if (entry.object)
      view.products.push_back(
          BuildProductView(*entry.object, {.registry = registry, .notes = notes}));
  }
  // Totals for every pool, not just this one, so each pool's view can also show the server-wide
  // figures.
  view.serverSeats = ServerSeats(pools);
  return view;
}

}  // namespace kv
