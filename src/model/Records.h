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

class TProduceBaseInfo {
 public:
  std::string ProceduceId;    // product code, unique within its pool
  std::string ProceduceName;  // display name
};

class TExtend {
 public:
  std::string ExtendId;
  std::string ExtendName;
};

class TSpeciality {
 public:
  std::string SpecialityId;
  std::string SpecialityName;
  CodeList DataSet;  // the data sets this speciality belongs to (speciality dictionary only)
};

class TDataSet {
 public:
  std::string DataSetId;
  std::string DataSetName;
  KeyedList<TSpeciality> SpecialityList;
};

// The host description: the entry object of a product's RequestList and LinkedList, and the base
// of the client record.
class TClientBaseInfo {
 public:
  std::string HostName;
  std::string MAC;
  std::string IP;          // equal to the key the object is stored under
  int UDPPort = 0;         // the port the registering caller passed
  TimePoint OnlineTime{};  // product-list entry: when the request was made or last renewed
  // Product-list entry: when the request was made (RequestList) or the seat granted
  // (LinkedList); client record: when the host was first seen.
  TimePoint Since{};
};

class TProduce : public TProduceBaseInfo {
 public:
  // Its host lists grow with the number of workstations.
  TProduce() {
    LinkedList.IndexKeys();
    RequestList.IndexKeys();
  }

  std::string NetNodes = "0";
  std::string ProduceInfo;  // the product information text sent to a granted workstation
  std::string ModeName;
  KeyedList<TExtend> ExtendList;
  KeyedList<TDataSet> DataSetList;
  KeyedList<TSpeciality> SpecialityList;   // no operation adds entries to it
  KeyedList<TClientBaseInfo> LinkedList;   // host IP -> connected workstation
  KeyedList<TClientBaseInfo> RequestList;  // host IP -> workstation with a pending request
  // Gone from the pool file at a reload while seats were held: kept, neither offered nor
  // connectable, until its last seat ends.
  bool draining = false;

  std::string GetLinkedCounts() const { return std::to_string(LinkedList.Count()); }
  std::string GetReqestCounts() const { return std::to_string(RequestList.Count()); }

  // Empties the texts and frees every object of the five lists; the entries stay, objectless.
  void ClearAllData() {
    ProceduceId.clear();
    ProceduceName.clear();
    ProduceInfo.clear();
    ModeName.clear();
    NetNodes = "0";
    ExtendList.ClearObjects();
    DataSetList.ClearObjects();
    SpecialityList.ClearObjects();
    LinkedList.ClearObjects();
    RequestList.ClearObjects();
  }
};

// A pool id with product codes: in a connection context, what was confirmed over the connection
// for one pool (codes without objects, each held once).
class TLockBaseInfo {
 public:
  std::string LockId;
  std::string SerialNumber;
  CodeList ProductList;
};

// The pool record. It owns its products.
class TLockInfo {
 public:
  std::string LockId;        // key in the inventory, in the configuration and the MAC section
  std::string SerialNumber;  // third field of every product information text of the pool
  KeyedList<TProduce> ProductList;
  std::string DictionaryInfo;  // the pool description the products were built from
  std::string Caption;
  // Gone from the pool file at a reload while seats were held: see TProduce::draining.
  bool draining = false;

  void ClearAllData() {
    LockId.clear();
    DictionaryInfo.clear();
    Caption.clear();
    ProductList.Clear();
  }
};

// One TCP connection of a host over which it confirmed a connect.
class TIndyContext {
 public:
  std::weak_ptr<Connection> RtcCon;       // not owned
  PeerId Peer;                            // kept so the connection can be named after it is gone
  std::string ClientInfo;                 // the connection's peer key
  KeyedList<TLockBaseInfo> LockBaseInfo;  // pool id -> product codes confirmed over it, each once
  bool IsOnLine = true;
  std::uint64_t Serial = 0;  // unique per context: tells a context from a later one of the same key
};

// The client record of one host IP.
class TClientInfo : public TClientBaseInfo {
 public:
  KeyedList<TProduceBaseInfo> ServerList;  // untrimmed pool id -> claim (product code and name)
  KeyedList<TIndyContext> SocketList;      // peer key -> connection context
  // How many claims of ServerList name each pair, keyed "pool id \001 product code" (exact).
  // Kept by the registry in step with ServerList, so that a message naming thousands of pairs
  // never walks every claim for each of them.
  PairCounts ClaimCounts;
  TimePoint LastHeard{};  // the host's last command, keep-alive or probe answer
};

}  // namespace kv
