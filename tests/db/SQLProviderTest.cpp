// The SQL Server dialect: literals whatever the workstation's locale says.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "uLocale.h"
#include "uSQLProvider.h"

using testsupport::ScopedEnv;

namespace {

TEST(SQLProvider, FloatToSQLIgnoresTheGermanDecimalComma) {
  {
    ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
    // LC_ALL overrides LC_NUMERIC, so a value set on the machine would hide the German setting; it
    // is removed for the length of the scope.
    ScopedEnv all("LC_ALL", std::nullopt);
    // The settings are read from the environment only on this call, so it has to follow both
    // changes.
    ReloadFormatSettings();
    ASSERT_EQ(FormatSettings().DecimalSeparator, ',');
    // The C library too, where a German locale is installed.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // The old name was copied into a string first, because a later setlocale call may overwrite
    // the buffer it returned. Where the locale is not installed, this call fails and changes
    // nothing.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
      long double Value;
      const char* Text;
    } cases[] = {
        {1234.5L, "1234.5000000000"},     {1.0L / 3.0L, "0.3333333333"},
        {-2.0L, "-2.0000000000"},         {0.0L, "0.0000000000"},
        {1.5L, "1.5000000000"},           {123456789012.125L, "123456789012.1250000000"},
        {0.00000000006L, "0.0000000001"}, {-0.25L, "-0.2500000000"},
    };
    // 0.00000000006 is six tenths of a unit in the tenth decimal and rounds up to 0.0000000001.
    for (const Case& c : cases) EXPECT_EQ(TMSSQLProvider().FloatToSQL(c.Value), c.Text);
    EXPECT_EQ(TMSSQLProvider().FloatToSQL(1e20L), "100000000000000000000.0000000000");
    std::setlocale(LC_NUMERIC, old.c_str());
  }
  // Runs after the scope has put the environment back, so later tests get the usual settings.
  ReloadFormatSettings();
}

// Every double writes the digits of its exact value rounded half to even,
// whichever way the provider takes: values of every size, exact ties at the
// tenth decimal, signs, zeros, and the ends of the nutrient range.
TEST(SQLProvider, FloatToSQLWritesTheExactValueRoundedHalfToEven) {
  // The reference: to_chars ignores the locale and rounds the exact binary value. The largest
  // double needs 309 digits before the point, so 400 characters are enough.
  auto general = [](double d) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 10);
    return std::string(buf, res.ptr);
  };
  // Odd multiples of 2^-11 are exact ties. 2^-11 is 0.00048828125 and goes down to the even
  // 0.0004882812; three times that is 0.00146484375 and goes up to 0.0014648438.
  std::vector<double> values = {0.0,
                                -0.0,
                                -1e-12,
                                std::ldexp(1.0, -11),
                                3 * std::ldexp(1.0, -11),
                                -5 * std::ldexp(1.0, -11),
                                std::nextafter(1073741824.0, 0.0),
                                1073741824.0,
                                -1073741823.9999999,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                0.00000000005,
                                0.7434689934};
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(4711);
  for (int i = 0; i < 200000; ++i) {
    // A mantissa and an exponent over the whole range, and ties: odd
    // multiples of 2^-k with k around the tenth decimal.
    const double mantissa = std::uniform_real_distribution<double>(0.5, 1.0)(rng);
    // With the mantissa this spans sizes from about 4e-19, which print as zero, to about 1e12.
    const int exponent = std::uniform_int_distribution<int>(-60, 40)(rng);
    const double sign = (rng() & 1) ? -1.0 : 1.0;
    values.push_back(sign * std::ldexp(mantissa, exponent));
    const auto odd = static_cast<double>((rng() % 1000000) * 2 + 1);
    values.push_back(sign * std::ldexp(odd, -std::uniform_int_distribution<int>(30, 40)(rng)));
    // Amounts with three decimals, up to 99999.999.
    values.push_back(sign * static_cast<double>(rng() % 100000000) / 1000);
  }
  const TMSSQLProvider provider;
  size_t wrong = 0;
  // Counts each mismatch but prints only the first five, in hexadecimal too, as that form shows
  // the double exactly.
  for (double d : values)
    if (provider.FloatToSQL(d) != general(d) && ++wrong <= 5)
      ADD_FAILURE() << std::hexfloat << d << ": " << provider.FloatToSQL(d) << " instead of "
                    << general(d);
  EXPECT_EQ(wrong, 0u);
}

TEST(SQLProvider, DatesAndExpressions) {
  // Binding to a const reference keeps the temporary provider alive to the end of the test, and
  // the calls go through the base class.
  const TSQLProvider& sql = TMSSQLProvider();
  const TDateTime moment = EncodeDateTime(2024, 1, 31, 13, 45, 7, 0);
  EXPECT_EQ(sql.DateTimeToSQL(moment), "Convert(datetime, '2024.01.31 13:45:07', 120)");
  EXPECT_EQ(sql.DateTimeMSecToSQL(EncodeDateTime(2024, 1, 31, 13, 45, 7, 5)),
            "Convert(datetime, '2024.01.31 13:45:07.005', 120)");
  EXPECT_EQ(sql.DateToSQL(moment), "Convert(datetime, '20240131', 112)");
  // Midnight gives the same text as 13:45:07 above: the time of day is dropped.
  EXPECT_EQ(sql.DateToSQL(EncodeDateTime(2024, 1, 31, 0, 0, 0, 0)),
            "Convert(datetime, '20240131', 112)");
  EXPECT_EQ(sql.BoolToSQL(true), "1");
  EXPECT_EQ(sql.BoolToSQL(false), "0");
  EXPECT_EQ(sql.StringToSQL("it's"), "'it''s'");
  EXPECT_EQ(sql.StringToSQL(""), "''");
  EXPECT_EQ(sql.DateExprToString("d"), "Convert(VARCHAR(8),d,112)");
  EXPECT_EQ(sql.YearExpr("d"), "DATEPART(year,d)");
  EXPECT_EQ(sql.MonthExpr("d"), "DATEPART(month,d)");
  EXPECT_EQ(sql.UpperExpr("n"), "UPPER(CONVERT(VARCHAR(255),n))");
  // The first argument decides and the second, an SQL expression already, is passed on as it is.
  EXPECT_EQ(sql.NullIfEmpty("", "'x'"), " Null ");
  EXPECT_EQ(sql.NullIfEmpty("x", "'x'"), "'x'");
}

TEST(SQLProvider, DateTimesDoNotFollowTheUserLocale) {
  {
    ScopedEnv time("LC_TIME", "de_DE.UTF-8");
    ScopedEnv all("LC_ALL", std::nullopt);
    ReloadFormatSettings();
    // Single-digit parts show the zero padding, and day 1 with month 12 would reveal a swapped
    // order.
    EXPECT_EQ(TMSSQLProvider().DateTimeToSQL(EncodeDateTime(2024, 12, 1, 3, 4, 5, 0)),
              "Convert(datetime, '2024.12.01 03:04:05', 120)");
  }
  ReloadFormatSettings();
}

}  // namespace
