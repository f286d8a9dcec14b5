// Immutable views of the pools for the front ends: the window renders them, kvserverctl status
// prints them. Built on the service thread from the inventory and the registry, then handed over
// as shared_ptr<const ...>; the front ends never touch the registry. Texts are GBK.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "model/SeatCount.h"

namespace kv {

class ClientRegistry;
class PoolInventory;
class ProductRecord;
class WorkstationNotes;

struct ClientRow {
  std::string hostName;
  std::string ip;
  std::string mac;
  // Requesting: when the request was made; connected: when the connection was granted. The
  // epoch when not known.
  TimePoint since{};
  TimePoint lastHeard{};   // the host's last command, datagram or probe answer
  std::string noteUtf8{};  // the administrator's note on this MAC (UTF-8); empty when none
};

struct DataSetRow {
  std::string name;
  std::vector<std::string> specialityNames;  // in list order
};

struct ProductView {
  std::string code;
  std::string name;
  std::string mode;
  std::string nodes;
  std::string caption;                // name + mode + "(" [requesting "+"] connected ")"
  std::vector<ClientRow> requesting;  // PendingList order
  std::vector<ClientRow> connected;   // SeatList order
  std::vector<std::pair<std::string, std::string>> extensions;  // id, name, in list order
  std::vector<DataSetRow> dataSets;
  bool draining = false;  // gone from the pool file; kept until its last seat ends
};

struct PoolView {
  int index = -1;  // position in the inventory
  std::string id;
  std::string caption;
  std::vector<ProductView> products;
  bool draining = false;  // gone from the pool file; kept until its last seat ends
  // Every pool of the server together: the seats in use and the node counts.
  SeatCount serverSeats;
};

// The pool's seats: its products' seats in use and node counts added up.
SeatCount PoolSeats(const PoolView& pool);

// The product caption of the pool information window.
std::string ProductCaption(const ProductRecord& product);

// The view of the pool at `index` (an empty view with index -1 when there is none). With the
// registry, the workstations' rows carry when each host was last heard; with the notes, the
// administrator's note on each.
PoolView BuildPoolView(const PoolInventory& pools, int index,
                       const ClientRegistry* registry = nullptr,
                       const WorkstationNotes* notes = nullptr);

}  // namespace kv
