/*
 * Converts GBK to UTF-8 by cutting the text at bytes below 0x40, which are copied as they are, and
 * converting each run between them through a memo that is emptied once it reaches kMaxRemembered.
 * A text equal to the previous one reuses its whole result.
 */
#include "net/Utf8Encoder.h"

#include "core/TextCodec.h"

namespace kv {

namespace {

// Bytes below 0x40 are single-byte characters in GBK and never trail bytes.
bool IsCut(char c) { return static_cast<unsigned char>(c) < 0x40; }

}  // namespace

void Utf8Encoder::Convert(std::string_view gbk, std::string& out) {
  // An empty text never takes the shortcut, so an empty lastText_ cannot stand for a result.
  if (!lastText_.empty() && gbk == lastText_) {
    out = lastResult_;
    return;
  }
  out.clear();
  out.reserve(gbk.size() + gbk.size() / 2);
  std::size_t at = 0;
  while (at < gbk.size()) {
    if (IsCut(gbk[at])) {
      out += gbk[at++];
      continue;
    }
    std::size_t end = at;
    while (end < gbk.size() && !IsCut(gbk[end])) ++end;
    AppendPiece(gbk.substr(at, end - at), out);
    at = end;
  }
  lastText_ = gbk;
  lastResult_ = out;
}

void Utf8Encoder::AppendPiece(std::string_view piece, std::string& out) {
  if (IsAscii(piece)) {
    out += piece;
    return;
  }
  if (const auto found = memo_.find(piece); found != memo_.end()) {
    out += found->second;
    return;
  }
  // Past the bound every entry goes at once, and later pieces are converted afresh as they come.
  if (memo_.size() >= kMaxRemembered) memo_.clear();
  const auto [inserted, ignored] = memo_.emplace(std::string(piece), GbkToUtf8(piece));
  out += inserted->second;
}

}  // namespace kv
