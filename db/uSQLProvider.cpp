#include "uSQLProvider.h"

#include <charconv>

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

std::string TMSSQLProvider::FloatToSQL(long double value) const {
  // "%8.10f" with "." whatever LC_NUMERIC says: to_chars never consults the locale.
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
