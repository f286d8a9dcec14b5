/*
 * Implements the checks of the settings dialog's fields: an integer parser that reads decimal and
 * hexadecimal forms, an IPv4 check by a PCRE2 pattern compiled once, a port range check, and a
 * QString wrapper over the core MAC normalizer.
 */
#include "ui/InputChecks.h"

// Selects PCRE2's 8-bit code units; it must come before the include, and the subjects are passed
// as UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <limits>
#include <memory>
#include <string>

#include "core/MacAddress.h"

namespace kv {

namespace {

constexpr char kServerIpPattern[] =
    R"(^(\d{1,2}|1\d\d|2[0-4]\d|25[0-5])\.(\d{1,2}|1\d\d|2[0-4]\d|25[0-5])\.)"
    R"((\d{1,2}|1\d\d|2[0-4]\d|25[0-5])\.(\d{1,2}|1\d\d|2[0-4]\d|25[0-5])$)";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

const pcre2_code* ServerIpCode() {
  // Compiled on first use (a function-local static, initialised once even across threads) and
  // freed at exit. If compilation fails the pointer is null, and IsValidServerIp then rejects
  // every text.
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return std::unique_ptr<pcre2_code, CodeDeleter>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kServerIpPattern), PCRE2_ZERO_TERMINATED, 0,
                      &error, &offset, nullptr));
  }();
  return code.get();
}

int DigitValue(QChar c, int base) {
  int value = -1;
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) value = c.unicode() - '0';
  if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) value = c.unicode() - 'a' + 10;
  if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) value = c.unicode() - 'A' + 10;
  // A letter that is valid in hexadecimal is rejected in base 10: 'a' gives 10, which is not below
  // 10, so the result is -1.
  return value < base ? value : -1;
}

}  // namespace

std::optional<int> ParseIntText(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i++] == QLatin1Char('-');
  }
  int base = 10;
  if (i < text.size() && text[i] == QLatin1Char('$')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // Stops as soon as the magnitude passes 4294967295, so the long long never overflows; eight
    // hexadecimal digits always fit.
    if (value > std::numeric_limits<unsigned int>::max()) return std::nullopt;
  }
  if (negative) value = -value;
  // Decimal values must fit a signed int: 2147483648 is rejected, while -2147483648 passes.
  if (base == 10 &&
      (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())) {
    return std::nullopt;
  }
  // 0xFFFFFFFF passes the check above and becomes -1 here.
  return static_cast<int>(static_cast<unsigned int>(value));  // hexadecimal wraps, as it does there
}

bool IsValidServerIp(const QString& text) {
  const pcre2_code* code = ServerIpCode();
  if (!code) return false;
  const QByteArray subject = text.toUtf8();
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(code, nullptr));
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                             static_cast<PCRE2_SIZE>(subject.size()), 0, 0, match.get(), nullptr);
  return rc >= 0;
}

bool IsPortInRange(int port) { return port >= 1 && port <= 65535; }

std::optional<QString> NormalizedMac(const QString& text) {
  const std::optional<std::string> normalized = kv::NormalizedMac(text.toStdString());
  if (!normalized) return std::nullopt;
  return QString::fromStdString(*normalized);
}

}  // namespace kv
