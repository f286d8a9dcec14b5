#include "net/ControlProtocol.h"

#include <nlohmann/json.hpp>

#include "core/Fields.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"

namespace kv {

namespace {

// Insertion order is kept, so the status reads in the order of its documentation.
using Json = nlohmann::ordered_json;

std::string Dump(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json ClientsJson(const std::vector<ClientRow>& rows) {
  Json list = Json::array();
  for (const ClientRow& row : rows) {
    list.push_back({{"host", GbkToUtf8(row.hostName)},
                    {"ip", GbkToUtf8(row.ip)},
                    {"mac", GbkToUtf8(row.mac)}});
  }
  return list;
}

Json ProductJson(const ProductView& product) {
  return {{"code", GbkToUtf8(product.code)},
          {"name", GbkToUtf8(product.name)},
          {"mode", GbkToUtf8(product.mode)},
          {"nodes", GbkToUtf8(product.nodes)},
          {"caption", GbkToUtf8(product.caption)},
          {"requesting", ClientsJson(product.requesting)},
          {"connected", ClientsJson(product.connected)}};
}

Json PoolJson(const PoolView& pool) {
  Json products = Json::array();
  for (const ProductView& product : pool.products) products.push_back(ProductJson(product));
  return {{"index", pool.index},
          {"id", GbkToUtf8(pool.id)},
          {"caption", GbkToUtf8(pool.caption)},
          {"products", std::move(products)}};
}

ControlRequest Malformed(std::string why) {
  ControlRequest request;
  request.error = std::move(why);
  return request;
}

// The text member `name` of `object`, or nothing when it is missing or not a text.
const std::string* TextMember(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

ControlRequest ParseHint(const Json& object) {
  const std::string* pool = TextMember(object, "pool");
  const std::string* text = TextMember(object, "text");
  if (!pool) return Malformed("hint needs a text member \"pool\"");
  if (!text) return Malformed("hint needs a text member \"text\"");
  ControlRequest request;
  request.command = ControlCommand::Hint;
  request.pool = Utf8ToGbk(*pool);
  request.text = std::string(Trim(Utf8ToGbk(*text)));
  return request;
}

}  // namespace

ControlRequest ParseControlRequest(const std::string& line) {
  const Json object = Json::parse(line, nullptr, false);
  if (object.is_discarded()) return Malformed("the request is not valid JSON");
  if (!object.is_object()) return Malformed("the request is not a JSON object");
  const std::string* command = TextMember(object, "command");
  if (!command) return Malformed("the request has no text member \"command\"");
  if (*command == "hint") return ParseHint(object);
  ControlRequest request;
  if (*command == "status") {
    request.command = ControlCommand::Status;
  } else if (*command == "refresh") {
    request.command = ControlCommand::Refresh;
  } else {
    request.error = "unknown command \"" + *command + "\"";
  }
  return request;
}

std::string StatusJson(const ServerSettings& settings, bool listening, int udpPort, int tcpPort,
                       const std::vector<PoolView>& pools) {
  Json poolList = Json::array();
  for (const PoolView& pool : pools) poolList.push_back(PoolJson(pool));
  const Json status = {{"udpPort", udpPort},
                       {"tcpPort", tcpPort},
                       {"address", GbkToUtf8(settings.AppServerIp)},
                       {"listening", listening},
                       {"pools", std::move(poolList)}};
  return Dump(status);
}

std::string ControlOkReply() { return Dump(Json{{"ok", true}}); }

std::string ControlHintReply(int reached) { return Dump(Json{{"ok", true}, {"reached", reached}}); }

std::string ControlStatusReply(const std::string& statusJson) {
  return Dump(Json{{"ok", true}, {"status", Json::parse(statusJson, nullptr, false)}});
}

std::string ControlErrorReply(std::string_view messageUtf8) {
  return Dump(Json{{"ok", false}, {"error", std::string(messageUtf8)}});
}

std::string StatusRequestLine() { return Dump(Json{{"command", "status"}}); }

std::string HintRequestLine(std::string_view poolUtf8, std::string_view textUtf8) {
  return Dump(
      Json{{"command", "hint"}, {"pool", std::string(poolUtf8)}, {"text", std::string(textUtf8)}});
}

std::string RefreshRequestLine() { return Dump(Json{{"command", "refresh"}}); }

ControlReply ParseControlReply(const std::string& line) {
  ControlReply reply;
  const Json object = Json::parse(line, nullptr, false);
  auto ok = object.is_object() ? object.find("ok") : object.end();
  if (object.is_discarded() || !object.is_object() || ok == object.end() || !ok->is_boolean()) {
    reply.error = "the server sent a malformed reply";
    return reply;
  }
  reply.ok = ok->get<bool>();
  if (!reply.ok) {
    const std::string* error = TextMember(object, "error");
    reply.error = error ? *error : "the server reported an unspecified error";
  }
  if (auto status = object.find("status"); status != object.end()) reply.status = Dump(*status, 2);
  if (auto reached = object.find("reached"); reached != object.end() && reached->is_number_integer()) {
    reply.reached = reached->get<int>();
  }
  return reply;
}

}  // namespace kv
