// The records of the pool and client model: pools, products, modules, clients and their
// connection contexts. Plain records with public lists; ownership follows containment and is
// held by the lists' unique pointers, so nothing is freed by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "model/Connection.h"
#include "model/KeyedList.h"
#include "model/PairCounts.h"

namespace kv {

class ProductLabel {
 public:
  std::string ProductCode;  // product code, unique within its pool
  std::string ProductName;  // display name
};

class ExtensionModule {
 public:
  std::string ExtendId;
  std::string ExtendName;
};

class SpecialityModule {
 public:
  std::string SpecialityId;
  std::string SpecialityName;
  CodeList DataSet;  // the data sets this speciality belongs to (speciality dictionary only)
};

class DataSetModule {
 public:
  std::string DataSetId;
  std::string DataSetName;
  KeyedList<SpecialityModule> SpecialityList;
};

// The host description: the entry object of a product's PendingList and SeatList, and the base
// of the client record.
class WorkstationEntry {
 public:
  std::string HostName;
  std::string MAC;
  std::string IP;          // equal to the key the object is stored under
  int UDPPort = 0;         // the port the registering caller passed
  TimePoint OnlineTime{};  // product-list entry: when the request was made or last renewed
  // Product-list entry: when the request was made (PendingList) or the seat granted
  // (SeatList); client record: when the host was first seen.
  TimePoint Since{};
};

class ProductRecord : public ProductLabel {
 public:
  // Its host lists grow with the number of workstations.
  ProductRecord() {
    SeatList.IndexKeys();
    PendingList.IndexKeys();
  }

  std::string Nodes = "0";
  std::string InfoText;  // the product information text sent to a granted workstation
  std::string ModeName;
  KeyedList<ExtensionModule> ExtendList;
  KeyedList<DataSetModule> DataSetList;
  KeyedList<SpecialityModule> SpecialityList;  // no operation adds entries to it
  KeyedList<WorkstationEntry> SeatList;        // host IP -> connected workstation
  KeyedList<WorkstationEntry> PendingList;     // host IP -> workstation with a pending request
  // Gone from the pool file at a reload while seats were held: kept, neither offered nor
  // connectable, until its last seat ends.
  bool draining = false;

  std::string SeatCountText() const { return std::to_string(SeatList.Count()); }
  std::string PendingCountText() const { return std::to_string(PendingList.Count()); }

  // Empties the texts and frees every object of the five lists; the entries stay, objectless.
  void ClearAllData() {
    ProductCode.clear();
    ProductName.clear();
    InfoText.clear();
    ModeName.clear();
    Nodes = "0";
    ExtendList.ClearObjects();
    DataSetList.ClearObjects();
    SpecialityList.ClearObjects();
    SeatList.ClearObjects();
    PendingList.ClearObjects();
  }
};

// A pool id with product codes: in a connection context, what was confirmed over the connection
// for one pool (codes without objects, each held once).
class PoolHold {
 public:
  std::string PoolId;
  std::string SerialNumber;
  CodeList ProductList;
};

// The pool record. It owns its products.
class PoolRecord {
 public:
  std::string PoolId;        // key in the inventory, in the configuration and the MAC section
  std::string SerialNumber;  // third field of every product information text of the pool
  KeyedList<ProductRecord> ProductList;
  std::string DictionaryInfo;  // the pool description the products were built from
  std::string Caption;
  // Gone from the pool file at a reload while seats were held: see ProductRecord::draining.
  bool draining = false;

  void ClearAllData() {
    PoolId.clear();
    DictionaryInfo.clear();
    Caption.clear();
    ProductList.Clear();
  }
};

// One TCP connection of a host over which it confirmed a connect.
class ConnectionContext {
 public:
  std::weak_ptr<Connection> Link;  // not owned
  PeerId Peer;                     // kept so the connection can be named after it is gone
  std::string ClientInfo;          // the connection's peer key
  KeyedList<PoolHold> Holds;       // pool id -> product codes confirmed over it, each once
  bool IsOnline = true;
  std::uint64_t Serial = 0;  // unique per context: tells a context from a later one of the same key
};

// The client record of one host IP.
class WorkstationRecord : public WorkstationEntry {
 public:
  KeyedList<ProductLabel> ClaimList;         // untrimmed pool id -> claim (product code and name)
  KeyedList<ConnectionContext> ContextList;  // peer key -> connection context
  // How many claims of ClaimList name each pair, keyed "pool id \001 product code" (exact).
  // Kept by the registry in step with ClaimList, so that a message naming thousands of pairs
  // never walks every claim for each of them.
  PairCounts ClaimCounts;
  TimePoint LastHeard{};  // the host's last command, keep-alive or probe answer
};

}  // namespace kv
