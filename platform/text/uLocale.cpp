/*
 * Turns numbers and dates into text and back under regional settings taken from the environment.
 * The settings are built on first use from the environment's locale names and Qt's locale data,
 * then kept in one of two slots behind a mutex, and the formatting and parsing functions read them
 * by reference. Dates travel as a double: encoding and decoding go through whole day numbers, and
 * FormatDateTime decodes once before it walks its pattern. The Try functions report failure by
 * their result and leave the output value untouched; StrToFloat and StrToInt wrap them and throw
 * instead.
 */
#include "uLocale.h"

#include <QLocale>
#include <QString>

#include <sys/time.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "uAnsi.h"
#include "uException.h"

namespace {

// The first variable with text in it wins, so LC_ALL overrides the category and LANG is the last
// resort. A variable set to nothing counts as not set.
std::string EnvLocaleName(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// Codeset and modifier are cut off before Qt sees the name: "de_DE.UTF-8" becomes "de_DE". The
// parameter is a copy, so it can be shortened in place.
QLocale LocaleFromName(std::string name) {
  size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  if (name.empty() || name == "C" || name == "POSIX") return QLocale::c();
  return QLocale(QString::fromStdString(name));
}

// "dd.MM.yyyy" gives '.', "h:mm AP" gives ':'. Characters outside ASCII are passed over because
// the setting is a single char.
char FirstSeparator(const QString& qtFormat, char fallback) {
  for (QChar c : qtFormat)
    if (!c.isLetter() && c != QLatin1Char(' ') && c.unicode() < 0x80) return c.toLatin1();
  return fallback;
}

// Qt date pattern -> the tokens of FormatDateTime.
std::string DatePatternFromQt(const QString& f) {
  // Works on runs of equal characters: "dd.MM.yyyy" splits into dd, a point, MM, a point and yyyy,
  // and becomes dd"."mm"."yyyy. The separators are quoted so that FormatDateTime copies them as
  // they are.
  std::string r;
  for (qsizetype i = 0; i < f.size();) {
    QChar c = f[i];
    qsizetype n = 1;
    while (i + n < f.size() && f[i + n] == c) ++n;
    if (c == QLatin1Char('d') && n <= 2) {
      r.append(static_cast<size_t>(n), 'd');
    } else if (c == QLatin1Char('M') && n <= 2) {
      r.append(static_cast<size_t>(n), 'm');
    } else if (c == QLatin1Char('y')) {
      r += n >= 4 ? "yyyy" : "yy";
    } else if (c.isLetter()) {
      // Day or month names: not part of the short numeric date.
    } else {
      r += '"' + QStringToAnsi(QString(n, c)) + '"';
    }
    i += n;
  }
  return r;
}

TFormatSettings ReadSettings() {
  TFormatSettings s;
  QLocale numeric = LocaleFromName(EnvLocaleName("LC_NUMERIC"));
  QString dp = numeric.decimalPoint();
  // The setting has room for one ASCII character; a locale with a longer or non-ASCII decimal
  // point gets '.'.
  s.DecimalSeparator = dp.size() == 1 && dp[0].unicode() < 0x80 ? dp[0].toLatin1() : '.';
  QLocale time = LocaleFromName(EnvLocaleName("LC_TIME"));
  QString dateFormat = time.dateFormat(QLocale::ShortFormat);
  s.DateSeparator = FirstSeparator(dateFormat, '/');
  s.TimeSeparator = FirstSeparator(time.timeFormat(QLocale::ShortFormat), ':');
  std::string date = DatePatternFromQt(dateFormat);
  // A pattern without numeric day, month and year (the C locale writes the
  // month's name) falls back to the ISO order.
  if (date.find('d') == std::string::npos || date.find('m') == std::string::npos ||
      date.find('y') == std::string::npos)
    date = "yyyy-mm-dd";
  s.ShortDateFormat = date;
  // Only the fallback can equal this text, since a pattern converted from Qt has its separators in
  // quotes.
  if (date == "yyyy-mm-dd") s.DateSeparator = '-';
  s.LongTimeFormat = "hh:nn:ss";
  return s;
}

std::mutex gSettingsLock;
// Two slots used in turn, so a reference a caller still holds to the previous
// settings stays valid after a reload.
TFormatSettings gSettingsSlots[2];
// -1 until the first read; afterwards 0 or 1.
int gCurrentSlot = -1;

// Days from 1970-01-01 for a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end. 1970-01-01 becomes year
  // 1969, era 4, year 369 of the era, day 306 of the year: 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. Without the corrections the last days of a
  // leap year would count toward the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month 0 is March, so 10 and 11 are January and February of the following calendar year. This
  // is why y gains one when m is at most 2.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kEpochShift = 25569;  // 1899-12-30 -> 1970-01-01

// The width is a minimum: 7 in width 2 gives "07", but 2024 would stay "2024". Callers that want
// two digits of a year must reduce it first.
void AppendNumber(std::string& out, int value, int width) {
  std::string digits = IntToStr(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

// The lock covers the first read, so two threads cannot both fill the slot. The reference outlives
// the lock, which works because a reload writes to the other slot.
const TFormatSettings& FormatSettings() {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  if (gCurrentSlot < 0) {
    gSettingsSlots[0] = ReadSettings();
    gCurrentSlot = 0;
  }
  return gSettingsSlots[gCurrentSlot];
}

// A reference handed out earlier survives this reload, but the next one writes its slot again.
// Callers must not keep a reference across two reloads.
void ReloadFormatSettings() {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  const int next = gCurrentSlot < 0 ? 0 : gCurrentSlot ^ 1;
  gSettingsSlots[next] = ReadSettings();
  gCurrentSlot = next;
}

const TFormatSettings& InvariantFormatSettings() {
  static const TFormatSettings s{'.', '/', ':', "m/d/yyyy", "h:nn:ss"};
  return s;
}

// Nothing is range checked; month must be 1 to 12. The time is added to the day number even before
// the start date: 1899-12-29 06:00 is -1 + 0.25 = -0.75.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  long long days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochShift;
  double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  return static_cast<double>(days) + frac;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
  // Rounding to whole milliseconds comes before the split, so a fraction a hair below 0.5 still
  // reads as 12:00:00.000 and not 11:59:59.999.
  long long totalMs = std::llround(dt * 86400000.0);
  long long days = totalMs / 86400000;
  long long ms = totalMs % 86400000;
  // The remainder of a negative value is negative. For -0.75 it is -64800000, which becomes
  // 21600000 (06:00) with the day lowered to -1.
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  CivilFromDays(days - kEpochShift, year, month, day);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  std::string out;
  // Makes m mean minutes after an hour token. Separators and quoted text leave it set, so "hh:mm"
  // works; every other token clears it.
  bool afterHour = false;
  for (size_t i = 0; i < format.size();) {
    char c = AnsiLowerChar(format[i]);
    size_t n = 1;
    while (i + n < format.size() && AnsiLowerChar(format[i + n]) == c) ++n;
    switch (c) {
      case 'y':
        if (n >= 3)
          AppendNumber(out, y, 4);
        else
          AppendNumber(out, y % 100, 2);
        afterHour = false;
        break;
      case 'm':
        if (afterHour)
          AppendNumber(out, mi, n >= 2 ? 2 : 1);
        else
          AppendNumber(out, mo, n >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'd':
        AppendNumber(out, d, n >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'h':
        AppendNumber(out, h, n >= 2 ? 2 : 1);
        afterHour = true;
        break;
      case 'n':
        AppendNumber(out, mi, n >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 's':
        AppendNumber(out, s, n >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'z':
        AppendNumber(out, ms, n >= 3 ? 3 : 1);
        afterHour = false;
        break;
      case ':':
        out.append(n, settings.TimeSeparator);
        break;
      case '/':
        out.append(n, settings.DateSeparator);
        break;
      case '"':
      case '\'': {
        // The literal ends at the same kind of quote that opened it, so the other kind may stand
        // inside. Without a closing quote it runs to the end of the pattern.
        size_t end = format.find(format[i], i + 1);
        if (end == std::string_view::npos) end = format.size();
        out.append(format.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      default:
        out.append(format.substr(i, n));
        break;
    }
    i += n;
  }
  return out;
}

std::string DateTimeToStr(TDateTime dt) {
  const TFormatSettings& fs = FormatSettings();
  return FormatDateTime(fs.ShortDateFormat, dt, fs) + " " +
         FormatDateTime(fs.LongTimeFormat, dt, fs);
}

// Copies the number into a buffer with '.' as the separator, because from_chars ignores locales.
// With ',' as the separator, "1,5" is parsed as "1.5"; ".5" and "5." forms pass too.
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e) return false;
  char buf[128];
  size_t n = 0;
  size_t i = b;
  bool digits = false;
  auto put = [&](char c) {
    // Text that does not fit the buffer is refused, not cut, since a shortened number would be a
    // different number.
    if (n + 1 >= sizeof buf) return false;
    buf[n++] = c;
    return true;
  };
  if (s[i] == '+' || s[i] == '-') {
    // A leading plus is skipped but not copied, as from_chars does not accept one there.
    if (s[i] == '-' && !put('-')) return false;
    ++i;
  }
  while (i < e && s[i] >= '0' && s[i] <= '9') {
    if (!put(s[i++])) return false;
    digits = true;
  }
  if (i < e && s[i] == settings.DecimalSeparator) {
    ++i;
    if (!put('.')) return false;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      if (!put(s[i++])) return false;
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    if (!put('e')) return false;
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) {
      if (!put(s[i++])) return false;
    }
    bool expDigits = false;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      if (!put(s[i++])) return false;
      expDigits = true;
    }
    if (!expDigits) return false;
  }
  if (i != e) return false;
  double v = 0;
  auto res = std::from_chars(buf, buf + n, v);
  if (res.ec != std::errc() || res.ptr != buf + n || !std::isfinite(v)) return false;
  value = v;
  return true;
}

double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  double v;
  if (!TryStrToFloat(s, v, settings))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

bool TryStrToInt64(std::string_view s, long long& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool plus = i < s.size() && s[i] == '+';
  if (plus) ++i;
  if (i >= s.size()) return false;
  long long v = 0;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  // from_chars takes a minus by itself, so after a skipped plus a second sign has to be refused
  // here, or "+-5" would read as -5.
  if (*first == '+' || *first == ' ' || (plus && *first == '-')) return false;
  auto res = std::from_chars(first, last, v);
  if (res.ec != std::errc() || res.ptr != last) return false;
  value = v;
  return true;
}

bool TryStrToInt(std::string_view s, int& value) {
  long long v;
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(std::string_view s) {
  int v;
  if (!TryStrToInt(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

// Fifteen digits hide binary noise: 0.1 + 0.2 gives "0.3". to_chars writes a point in every
// locale, so the separator is exchanged afterwards.
std::string FloatToStr(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string r(buf, res.ptr);
  char sep = FormatSettings().DecimalSeparator;
  if (sep != '.')
    for (char& c : r)
      if (c == '.') c = sep;
  return r;
}
