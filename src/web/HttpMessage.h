// A request and a response of the web page as our routes see them, free of any HTTP library: the
// server turns what it reads into a WebRequest and writes back the WebResponse it is given.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// The value of `name` in `fields` (names compared without letter case); empty when absent.
std::string FieldValue(const HttpFields& fields, std::string_view name);
bool HasField(const HttpFields& fields, std::string_view name);

struct WebRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query
  HttpFields headers;
  HttpFields params;  // the query's, then the form body's
  std::string remoteAddress;
  bool secure = false;  // came over HTTPS

  std::string Header(std::string_view name) const { return FieldValue(headers, name); }
  std::string Param(std::string_view name) const { return FieldValue(params, name); }
  bool HasParam(std::string_view name) const { return HasField(params, name); }
};

struct WebResponse {
  int status = 200;
  std::string contentType{};
  std::string body{};
  HttpFields headers{};

  void SetContent(std::string content, std::string type) {
    body = std::move(content);
    contentType = std::move(type);
  }
  // Replaces any earlier value of `name`.
  void SetHeader(std::string_view name, std::string value);
  std::string Header(std::string_view name) const { return FieldValue(headers, name); }
};

}  // namespace kv
