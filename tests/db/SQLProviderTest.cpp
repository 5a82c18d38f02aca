// The SQL Server dialect: literals whatever the workstation's locale says.
#include <gtest/gtest.h>

#include <clocale>

#include "TestSupport.h"
#include "uLocale.h"
#include "uSQLProvider.h"

using testsupport::ScopedEnv;

namespace {

TEST(SQLProvider, FloatToSQLIgnoresTheGermanDecimalComma) {
  {
    ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
    ScopedEnv all("LC_ALL", std::nullopt);
    ReloadFormatSettings();
    ASSERT_EQ(FormatSettings().DecimalSeparator, ',');
    // The C library too, where a German locale is installed.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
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
    for (const Case& c : cases) EXPECT_EQ(TMSSQLProvider().FloatToSQL(c.Value), c.Text);
    EXPECT_EQ(TMSSQLProvider().FloatToSQL(1e20L), "100000000000000000000.0000000000");
    std::setlocale(LC_NUMERIC, old.c_str());
  }
  ReloadFormatSettings();
}

TEST(SQLProvider, DatesAndExpressions) {
  const TSQLProvider& sql = TMSSQLProvider();
  const TDateTime moment = EncodeDateTime(2024, 1, 31, 13, 45, 7, 0);
  EXPECT_EQ(sql.DateTimeToSQL(moment), "Convert(datetime, '2024.01.31 13:45:07', 120)");
  EXPECT_EQ(sql.DateTimeMSecToSQL(EncodeDateTime(2024, 1, 31, 13, 45, 7, 5)),
            "Convert(datetime, '2024.01.31 13:45:07.005', 120)");
  EXPECT_EQ(sql.DateToSQL(moment), "Convert(datetime, '20240131', 112)");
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
  EXPECT_EQ(sql.NullIfEmpty("", "'x'"), " Null ");
  EXPECT_EQ(sql.NullIfEmpty("x", "'x'"), "'x'");
}

TEST(SQLProvider, DateTimesDoNotFollowTheUserLocale) {
  {
    ScopedEnv time("LC_TIME", "de_DE.UTF-8");
    ScopedEnv all("LC_ALL", std::nullopt);
    ReloadFormatSettings();
    EXPECT_EQ(TMSSQLProvider().DateTimeToSQL(EncodeDateTime(2024, 12, 1, 3, 4, 5, 0)),
              "Convert(datetime, '2024.12.01 03:04:05', 120)");
  }
  ReloadFormatSettings();
}

}  // namespace
