/*
 * Turns what the client parsed into display text: offer replies as an aligned table or a JSON
 * object, and product information as labelled lines. Every text field goes through the caller's
 * toUtf8 decoder first, so the same code serves texts that came over either link. FormatOfferReply
 * gathers rows, header first, and FormatTable sizes each column to its widest DisplayWidth. That
 * width counts terminal cells rather than bytes, so rows holding wide characters still line up.
 */
#include "app/client/Report.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace kv::client {

namespace {

// Terminal cells of a UTF-8 text: East Asian characters are two cells wide.
std::size_t DisplayWidth(std::string_view utf8) {
  // Reads the lead byte of each sequence to learn its length: 0xC0 and up starts two bytes, 0xE0
  // three, 0xF0 four. Three- and four-byte sequences count two cells and all others one, so "aé中"
  // is 1+2+3 bytes and 1+1+2 = 4 cells.
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    width += length >= 3 ? 2 : 1;
    i += length;
  }
  return width;
}

std::string Padded(const std::string& text, std::size_t width) {
  const std::size_t used = DisplayWidth(text);
  // Pads to the column width and adds two spaces as the gap before the next column; a text already
  // wider is not cut. With width 6, "中文" (4 cells) gets 2 pad spaces, then the gap.
  return text + std::string(used < width ? width - used : 0, ' ') + "  ";
}

std::string FormatTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length: the width list grows to the longest row seen, and new columns
    // start at 0.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line = "  ";
    // Each line starts with a two-space indent; the padding and gap after its last cell are
    // trimmed off below.
    for (std::size_t c = 0; c < row.size(); ++c) line += Padded(row[c], widths[c]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
  }
  return table;
}

std::string JoinCodesForDisplay(const std::vector<std::string>& codes, TextDecoder toUtf8) {
  std::string joined;
  for (const auto& code : codes) joined += (joined.empty() ? "" : " ") + toUtf8(code);
  // An empty list, or one whose decoded codes are all empty, shows as "(none)".
  return joined.empty() ? "(none)" : joined;
}

}  // namespace

std::string FormatOfferReply(const OfferReply& reply, const std::string& fromAddress,
                             TextDecoder toUtf8) {
  std::ostringstream out;
  out << "server " << toUtf8(reply.serverName) << " at " << fromAddress << " (TCP port "
      << reply.tcpPort << ", UDP port " << reply.udpPort << ")\n";
  std::vector<std::vector<std::string>> rows = {
      {"code", "pool id", "pool caption", "product", "nodes", "in use", "access"}};
  for (const auto& entry : reply.entries) {
    rows.push_back({toUtf8(entry.code), toUtf8(entry.poolId), toUtf8(entry.caption),
                    toUtf8(entry.productName), toUtf8(entry.nodes), toUtf8(entry.inUse),
                    std::string(AccessStateText(entry.state))});
  }
  out << FormatTable(rows);
  return out.str();
}

nlohmann::json OfferReplyJson(const OfferReply& reply, const std::string& fromAddress,
                              std::size_t bytes, TextDecoder toUtf8) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& entry : reply.entries) {
    // Keeps the decoded raw state next to its AccessStateText reading, so a JSON reader gets both;
    // the caller's byte count goes into the top-level object.
    entries.push_back({{"code", toUtf8(entry.code)},
                       {"poolId", toUtf8(entry.poolId)},
                       {"caption", toUtf8(entry.caption)},
                       {"product", toUtf8(entry.productName)},
                       {"nodes", toUtf8(entry.nodes)},
                       {"inUse", toUtf8(entry.inUse)},
                       {"state", toUtf8(entry.state)},
                       {"access", std::string(AccessStateText(entry.state))}});
  }
  return {{"server", toUtf8(reply.serverName)},
          {"address", fromAddress},
          {"tcpPort", reply.tcpPort},
          {"udpPort", reply.udpPort},
          {"bytes", bytes},
          {"entries", std::move(entries)}};
}

std::string FormatProductInformation(const ProductInformation& info, TextDecoder toUtf8) {
  std::ostringstream out;
  out << "  product:     " << toUtf8(info.productCode) << "\n"
      << "  pool:        " << toUtf8(info.poolId) << "\n"
      << "  serial:      " << toUtf8(info.serial) << "\n"
      << "  mode:        " << toUtf8(info.modeName) << "\n"
      << "  reserved:    " << toUtf8(info.reserved) << "\n"
      << "  extensions:  " << JoinCodesForDisplay(info.extensions, toUtf8) << "\n";
  if (info.dataSets.empty()) out << "  data sets:   (none)\n";
  for (std::size_t i = 0; i < info.dataSets.size(); ++i) {
    const auto& dataSet = info.dataSets[i];
    out << (i == 0 ? "  data sets:   " : "               ") << toUtf8(dataSet.code)
        << " (specialities " << JoinCodesForDisplay(dataSet.specialities, toUtf8) << ")\n";
  }
  return out.str();
}

std::string DumpJson(const nlohmann::json& value, int indent) {
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing; indent -1, the
  // default, gives one compact line.
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kv::client
