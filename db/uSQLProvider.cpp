#include "uSQLProvider.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "uAnsi.h"

std::string TSQLProvider::NullIfEmpty(const std::string& value, const std::string& sql) const {
  return value.empty() ? " Null " : sql;
}

std::string TMSSQLProvider::DateTimeMSecToSQL(TDateTime value) const {
  return "Convert(datetime, " +
         QuotedStr(FormatDateTime("yyyy.mm.dd hh:nn:ss.zzz", value, InvariantFormatSettings())) +
         ", 120)";
}

std::string TMSSQLProvider::DateTimeToSQL(TDateTime value) const {
  return "Convert(datetime, " +
         QuotedStr(FormatDateTime("yyyy.mm.dd hh:nn:ss", value, InvariantFormatSettings())) +
         ", 120)";
}

std::string TMSSQLProvider::BoolToSQL(bool value) const {
  return value ? "1" : "0";
}

std::string TMSSQLProvider::StringToSQL(const std::string& value) const {
  return QuotedStr(value);
}

namespace {

// d with ten decimals as to_chars writes it (the exact value rounded half to
// even), for |d| below 2^30, the nutrient values: the digits from the exact
// product of d's binary mantissa and 10^10, without the general conversion.
// False for any other value.
bool TenDecimals(double d, std::string& text) {
  const double magnitude = std::fabs(d);
  if (!(magnitude < 1073741824.0)) return false;  // also NaN
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;  // magnitude = mantissa / 2^shift, shift > 23
  using u128 = unsigned __int128;
  const u128 product = static_cast<u128>(mantissa) * 10000000000ULL;  // below 2^87
  uint64_t scaled = 0;
  if (shift < 128) {
    u128 quotient = product >> shift;
    const u128 rest = product - (quotient << shift);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
    scaled = static_cast<uint64_t>(quotient);
  }
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, scaled).ptr;
  std::string_view all(digits, static_cast<size_t>(end - digits));
  text.clear();
  if (std::signbit(d)) text += '-';
  if (all.size() <= 10) {
    text += "0.";
    text.append(10 - all.size(), '0');
    text += all;
  } else {
    text.append(all.substr(0, all.size() - 10));
    text += '.';
    text.append(all.substr(all.size() - 10));
  }
  return true;
}

}  // namespace

std::string TMSSQLProvider::FloatToSQL(long double value) const {
  // "%8.10f" with "." whatever LC_NUMERIC says: to_chars never consults the locale.
  std::string fast;
  if (static_cast<long double>(static_cast<double>(value)) == value &&
      TenDecimals(static_cast<double>(value), fast))
    return fast;
  char buf[6000];
  // A value that is a double (every caller's) takes the shortest exact path;
  // the digits are the same, the long double path goes through sprintf.
  const double d = static_cast<double>(value);
  auto res = static_cast<long double>(d) == value
                 ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 10)
                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 10);
  std::string text(buf, res.ec == std::errc() ? res.ptr : buf);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // INF, NAN
  if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string TMSSQLProvider::DateToSQL(TDateTime value) const {
  return "Convert(datetime, " + QuotedStr(FormatDateTime("yyyymmdd", value)) + ", 112)";
}

std::string TMSSQLProvider::DateExprToString(const std::string& expr) const {
  return "Convert(VARCHAR(8)," + expr + ",112)";
}

std::string TMSSQLProvider::YearExpr(const std::string& expr) const {
  return "DATEPART(year," + expr + ")";
}

std::string TMSSQLProvider::MonthExpr(const std::string& expr) const {
  return "DATEPART(month," + expr + ")";
}

std::string TMSSQLProvider::UpperExpr(const std::string& expr) const {
  return "UPPER(CONVERT(VARCHAR(255)," + expr + "))";
}
