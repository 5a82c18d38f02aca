#include "uSQLProvider.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased >= 1023 + 30) return false;  // 2^30 and above, infinities, NaN
  // |d| = mantissa / 2^shift; a subnormal has no implicit leading bit.
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int shift = 1074;
  if (biased != 0) {
    mantissa |= uint64_t{1} << 52;
    shift = 1075 - biased;  // above 22
  }
  using u128 = unsigned __int128;
  const u128 product = static_cast<u128>(mantissa) * 10000000000ULL;  // below 2^87
  uint64_t scaled = 0;
  if (shift < 128) {
    u128 quotient = product >> shift;
    const u128 rest = product - (quotient << shift);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
    scaled = static_cast<uint64_t>(quotient);  // below 2^30 * 10^10 < 2^64
  }
  // Written from the right, two digits a step: ten decimals, the point, the
  // whole part.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = end;
  uint64_t decimals = scaled % 10000000000ULL, whole = scaled / 10000000000ULL;
  for (int i = 0; i < 5; ++i, decimals /= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (decimals % 100), 2);
  }
  *--p = '.';
  for (; whole >= 100; whole /= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (whole % 100), 2);
  }
  if (whole >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * whole, 2);
  } else {
    *--p = static_cast<char>('0' + whole);
  }
  if (bits >> 63) *--p = '-';
  text.assign(p, static_cast<size_t>(end - p));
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
