/*
 * Loads the served pools from a JSON file whose "pools" list gives each pool an id, an optional
 * serial, and either fixed product kinds or a description with per-product node counts and
 * information texts. LoadPoolFile reads the bytes, LoadPoolText parses them, and PoolReader reads
 * each pool into an inventory and catalogue of its own, converting texts from UTF-8 to GBK. The
 * first error stops the load and leaves the caller's inventory and catalogue as they were.
 * Problems that only drop part of the data become warnings, and the result replaces the caller's
 * state only after every pool was read.
 */
#include "model/PoolFile.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/TextCodec.h"
#include "model/ModuleCatalogue.h"
#include "model/PoolInventory.h"

namespace kv {

namespace {

using nlohmann::json;

// A `products` entry of a described pool.
struct ProductSource {
  // Compared exactly with each described product's stored code, so letter case must match.
  std::string code;   // as written
  std::string nodes;  // decimal text
  std::string info;   // GBK
  // Set when a described product takes this entry; entries left unset are warned about.
  bool used = false;
};

// The text of member `name` in GBK: empty when absent, nullopt when not a string.
std::optional<std::string> TextMember(const json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end()) return std::string();
  // Absent and wrong-typed members are told apart so that callers can treat a missing text as
  // empty yet reject, say, a number.
  if (!member->is_string()) return std::nullopt;
  return Utf8ToGbk(member->get_ref<const std::string&>());
}

// The node count as decimal text: "0" when absent, nullopt when not a non-negative integer.
std::optional<std::string> NodeCount(const json& object) {
  const auto member = object.find("nodes");
  if (member == object.end()) return std::string("0");
  // The parser stores integers written without a minus as unsigned, so 5 gives "5" while -1 and
  // 2.5 are refused.
  if (!member->is_number_unsigned()) return std::nullopt;
  return std::to_string(member->get<std::uint64_t>());
}

bool IsProductCode(const std::string& code) {
  // Exactly two bytes, each printable ASCII other than space: "QD" passes, while "Q ", "QDX" and
  // any non-ASCII byte fail.
  return code.size() == 2 && code[0] > ' ' && code[0] < 0x7f && code[1] > ' ' && code[1] < 0x7f;
}

std::string Indexed(std::string_view name, std::size_t index) {
  return std::string(name) + "[" + std::to_string(index) + "]";
}

// Reads the pools of one file into an inventory and a catalogue of its own, so that a failed
// load leaves the server's untouched. Messages name the file, the pool and the field.
class PoolReader {
 public:
  PoolReader(std::string_view fileName, const ConfigStore& config)
      : fileName_(fileName), config_(config) {}

  Status ReadPools(const json& pools) {
    for (std::size_t i = 0; i < pools.size(); ++i) {
      // moreToCome is true for all but the last pool; with three pools, only the third gets false.
      // The first failing pool ends the whole read.
      if (Status status = ReadPool(pools[i], i, i + 1 < pools.size()); !status) return status;
    }
    return {};
  }

  // Filled while reading and moved out by LoadPoolText only on success.
  PoolInventory inventory;
  // Each described pool empties the dictionaries before reading its description, so after the load
  // they hold those of the last described pool.
  ModuleCatalogue catalogue;
  std::vector<std::string> warnings;

 private:
  Status ReadPool(const json& entry, std::size_t index, bool moreToCome);
  Status ReadProducts(const json& entry, PoolRecord& pool);
  Status ReadFixed(const json& fixed, PoolRecord& pool);
  Status ReadDescribed(const json& entry, PoolRecord& pool);
  Status ReadProductSources(const json& entry, std::vector<ProductSource>& sources);
  void BuildDescribedProducts(PoolRecord& pool, std::vector<ProductSource>& sources) const;

  // For file "p.json", the third pool with id A1 and field serial, this gives p.json: pools[2] (id
  // "A1"): serial.
  std::string Where(std::string_view field) const {
    std::string where = fileName_ + ": " + Indexed("pools", index_);
    where += id_.empty() ? " (no id)" : " (id \"" + id_ + "\")";
    if (!field.empty()) where += ": " + std::string(field);
    return where;
  }
  // Fail ends the load through the returned Status; Warn only records the message, and reading
  // goes on.
  Status Fail(std::string_view field, std::string_view problem) const {
    return Status::Error(ErrorCode::kPoolFile, Where(field) + ": " + std::string(problem));
  }
  void Warn(std::string_view field, std::string_view problem) {
    warnings.push_back(Where(field) + ": " + std::string(problem));
  }

  std::string fileName_;
  const ConfigStore& config_;
  // index_ and id_ describe the pool ReadPool is on, so messages raised deep in its reads still
  // name it.
  std::size_t index_ = 0;
  std::string id_;  // UTF-8, of the pool being read
};

Status PoolReader::ReadPool(const json& entry, std::size_t index, bool moreToCome) {
  index_ = index;
  // Cleared before the id is checked, so a failure there says "(no id)" instead of naming the
  // previous pool.
  id_.clear();
  if (!entry.is_object()) return Fail("", "not an object");
  const auto id = entry.find("id");
  if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    return Fail("id", "missing (a non-empty text is required)");
  }
  id_ = id->get_ref<const std::string&>();
  const auto serial = TextMember(entry, "serial");
  if (!serial) return Fail("serial", "not a text");

  // The stored id is GBK; id_ stays UTF-8 for messages.
  auto pool = std::make_unique<PoolRecord>();
  pool->PoolId = Utf8ToGbk(id_);
  pool->SerialNumber = *serial;
  if (Status status = ReadProducts(entry, *pool); !status) return status;

  // An empty fixed list adds no products and so counts as not fixed.
  const bool fixedKinds = entry.contains("fixed") && pool->ProductList.Count() > 0;
  // A refused pool is only warned about, so later pools still load; pool is empty after this call
  // either way.
  if (!inventory.AddLoadedPool(std::move(pool), moreToCome, fixedKinds, config_)) {
    Warn("id", "an earlier pool has the same id; this pool is not served");
  }
  return {};
}

// Fills the pool's products from its fixed kinds or from its description.
Status PoolReader::ReadProducts(const json& entry, PoolRecord& pool) {
  const bool fixed = entry.contains("fixed");
  const bool described = entry.contains("description");
  // Presence alone decides, so even a null member counts; a pool with neither key has no products
  // but is still added.
  if (fixed && described) {
    return Fail("fixed", "a pool has either fixed products or a description, not both");
  }
  if (!described && entry.contains("products")) {
    Warn("products", "ignored: only the products of a description take entries from it");
  }
  if (fixed) return ReadFixed(entry.at("fixed"), pool);
  if (described) return ReadDescribed(entry, pool);
  return {};
}

Status PoolReader::ReadFixed(const json& fixed, PoolRecord& pool) {
  if (!fixed.is_array()) return Fail("fixed", "not a list");
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    const json& item = fixed[i];
    const std::string field = Indexed("fixed", i);
    if (!item.is_object()) return Fail(field, "not an object");
    const auto kind = item.find("kind");
    if (kind == item.end() || !kind->is_string()) return Fail(field + ".kind", "missing");
    const std::string& code = kind->get_ref<const std::string&>();
    // The kind is matched exactly, so "qd" is unknown; the product's InfoText is composed from the
    // pool's GBK id and serial.
    auto product = ModuleCatalogue::BuildFixedProduce(code, pool.PoolId, pool.SerialNumber);
    if (!product) return Fail(field + ".kind", "unknown fixed kind \"" + code + "\" (QD or QS)");
    const auto nodes = NodeCount(item);
    if (!nodes) return Fail(field + ".nodes", "not a non-negative integer");
    product->Nodes = *nodes;
    // Checked after the node count, so a repeated kind with a bad node count still fails the load.
    if (pool.ProductList.Contains(code)) {
      Warn(field, "kind " + code + " is listed already; only the first is served");
      continue;
    }
    pool.ProductList.Append(code, std::move(product));
  }
  return {};
}

Status PoolReader::ReadDescribed(const json& entry, PoolRecord& pool) {
  const auto description = TextMember(entry, "description");
  if (!description) return Fail("description", "not a text");
  std::vector<ProductSource> sources;
  if (Status status = ReadProductSources(entry, sources); !status) return status;

  // Stored before reading, so the catalogue reads the pool's own copy of the text.
  pool.DictionaryInfo = *description;
  if (const int stop = catalogue.CreateDictionary(pool.DictionaryInfo, pool); stop != 0) {
    // The stop is a byte position counted from 1; the groups before it stay read.
    Warn("description", "no group begins at byte " + std::to_string(stop) +
                            " (a group begins with *, #, $ or %); the rest is not read");
  }
  BuildDescribedProducts(pool, sources);
  // Sources matching no product, and repeats of a code already taken, stay unused and are warned
  // about here.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i].used) {
      Warn(Indexed("products", i),
           "code \"" + sources[i].code + "\" names no product of the description");
    }
  }
  return {};
}

Status PoolReader::ReadProductSources(const json& entry, std::vector<ProductSource>& sources) {
  const auto products = entry.find("products");
  // Without a products member, the described products get no node count or text from the file, and
  // no warnings are raised.
  if (products == entry.end()) return {};
  if (!products->is_array()) return Fail("products", "not a list");
  for (std::size_t i = 0; i < products->size(); ++i) {
    const json& item = (*products)[i];
    const std::string field = Indexed("products", i);
    if (!item.is_object()) return Fail(field, "not an object");
    const auto code = item.find("code");
    if (code == item.end() || !code->is_string() ||
        !IsProductCode(code->get_ref<const std::string&>())) {
      return Fail(field + ".code", "not a product code of two characters");
    }
    const auto nodes = NodeCount(item);
    if (!nodes) return Fail(field + ".nodes", "not a non-negative integer");
    const auto info = TextMember(item, "info");
    if (!info) return Fail(field + ".info", "not a text");
    sources.push_back({code->get_ref<const std::string&>(), *nodes, *info});
  }
  return {};
}

// Each product of the description takes its node count and product information text from the
// first `products` entry of its stored code (a product described as SZ is matched by QD).
void PoolReader::BuildDescribedProducts(PoolRecord& pool,
                                        std::vector<ProductSource>& sources) const {
  for (auto& entry : pool.ProductList) {
    // Products of a description are appended with an object, so this dereference holds.
    ProductRecord& product = *entry.object;
    // The first source of the code wins and the loop breaks, leaving later ones unused.
    for (ProductSource& source : sources) {
      if (source.code != product.ProductCode) continue;
      source.used = true;
      product.Nodes = source.nodes;
      product.InfoText = source.info;
      break;
    }
    // Runs even when no source matched, on whatever InfoText the product already has.
    catalogue.BuildProduceLists(product, product.InfoText);
  }
}

// The parser's message without its "[json.exception...] " prefix; it gives line and column.
std::string ParseProblem(const json::exception& error) {
  std::string_view what = error.what();
  if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  return std::string(what);
}

}  // namespace

PoolFileResult LoadPoolText(std::string_view text, std::string_view fileName,
                            const ConfigStore& config, PoolInventory& inventory,
                            ModuleCatalogue& catalogue) {
  const std::string file(fileName);
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& error) {  // a parse error, or a number out of range
    return {.status =
                Status::Error(ErrorCode::kPoolFile, file + ": bad JSON: " + ParseProblem(error))};
  }
  if (!root.is_object())
    return {.status = Status::Error(ErrorCode::kPoolFile, file + ": not a JSON object")};
  const auto pools = root.find("pools");
  if (pools == root.end() || !pools->is_array()) {
    return {.status = Status::Error(ErrorCode::kPoolFile, file + ": pools: missing or not a list")};
  }
  PoolReader reader(file, config);
  // On any error, the caller's inventory and catalogue are not touched.
  if (Status status = reader.ReadPools(*pools); !status) return {.status = status};
  inventory.Clear();
  inventory.PoolList = std::move(reader.inventory.PoolList);
  inventory.InvalidateIndex();
  catalogue = std::move(reader.catalogue);
  // Success carries a default status and the warnings gathered.
  return {.warnings = std::move(reader.warnings)};
}

PoolFileResult LoadPoolFile(const std::filesystem::path& file, const ConfigStore& config,
                            PoolInventory& inventory, ModuleCatalogue& catalogue) {
  const std::string name = file.string();
  std::error_code error;
  // The error_code overload does not throw; failures other than a missing file fall through to the
  // open below and are reported there.
  const auto status = std::filesystem::status(file, error);
  // A missing file is not an error: the caller's inventory and catalogue are emptied and
  // fileMissing is set.
  if (status.type() == std::filesystem::file_type::not_found) {
    inventory.Clear();
    catalogue.Clear();
    return {.fileMissing = true};
  }
  if (status.type() == std::filesystem::file_type::directory) {
    return {.status =
                Status::Error(ErrorCode::kPoolFile, name + ": cannot be read: it is a folder")};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const std::string reason = std::error_code(errno, std::generic_category()).message();
    return {.status = Status::Error(ErrorCode::kPoolFile, name + ": cannot be read: " + reason)};
  }
  // Binary mode keeps the bytes unchanged, line ends included, for the parser.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // bad() catches a read failure partway; reaching the end of the file alone does not set it.
  if (in.bad()) return {.status = Status::Error(ErrorCode::kPoolFile, name + ": cannot be read")};
  return LoadPoolText(text, name, config, inventory, catalogue);
}

}  // namespace kv
