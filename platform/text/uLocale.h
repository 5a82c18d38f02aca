#pragma once
// Regional settings and the conversions that depend on them. The user's
// settings come from the environment's locale (LC_ALL, then LC_NUMERIC /
// LC_TIME, then LANG) through Qt's locale data, so LC_NUMERIC=de_DE gives ","
// without any system locale installed.

#include <string>
#include <string_view>

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

struct TFormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  // Patterns in the tokens of FormatDateTime ("dd.mm.yyyy", "hh:nn:ss").
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
};

// The user's settings, read once; ReloadFormatSettings reads the environment again.
const TFormatSettings& FormatSettings();
void ReloadFormatSettings();
// The fixed settings of locale 1033 (English, United States).
const TFormatSettings& InvariantFormatSettings();

TDateTime Now();
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);

// Formats with the tokens yyyy, yy, m, mm, d, dd, h, hh, n, nn, s, ss, z, zzz
// (letter case ignored; m/mm right after h/hh means minutes), ":" the time
// separator, "/" the date separator, text in quotes literally.
std::string FormatDateTime(std::string_view format, TDateTime dt,
                           const TFormatSettings& settings = FormatSettings());
// Short date, a blank, long time.
std::string DateTimeToStr(TDateTime dt);

// Decimal numbers by the regional decimal separator, no thousands separators;
// blanks around the number are allowed.
bool TryStrToFloat(std::string_view s, double& value,
                   const TFormatSettings& settings = FormatSettings());
// Raises EConvertError "'s' is not a valid floating point value".
double StrToFloat(std::string_view s, const TFormatSettings& settings = FormatSettings());
// 32-bit decimal integers; leading blanks allowed.
bool TryStrToInt(std::string_view s, int& value);
bool TryStrToInt64(std::string_view s, long long& value);
// Raises EConvertError "'s' is not a valid integer value".
int StrToInt(std::string_view s);
// Up to 15 significant digits, the regional decimal separator.
std::string FloatToStr(double value);
