#pragma once
// How values and a few expressions are written in the SQL dialect of the
// database server, so that the workstation's locale never leaks into a
// statement. TSQLProvider is the abstract dialect (operations in a fixed
// order, kept for a future second dialect); TMSSQLProvider is SQL Server's.
// Neither has state: use a temporary, TMSSQLProvider().FloatToSQL(x).

#include <string>

#include "uLocale.h"

class TSQLProvider {
 public:
  virtual ~TSQLProvider() = default;

  virtual std::string DateTimeMSecToSQL(TDateTime value) const = 0;
  virtual std::string DateTimeToSQL(TDateTime value) const = 0;
  virtual std::string BoolToSQL(bool value) const = 0;
  virtual std::string StringToSQL(const std::string& value) const = 0;
  virtual std::string FloatToSQL(long double value) const = 0;
  virtual std::string DateToSQL(TDateTime value) const = 0;
  virtual std::string DateExprToString(const std::string& expr) const = 0;
  virtual std::string YearExpr(const std::string& expr) const = 0;
  virtual std::string MonthExpr(const std::string& expr) const = 0;
  virtual std::string UpperExpr(const std::string& expr) const = 0;
  // " Null " when value is empty, else sql unchanged.
  virtual std::string NullIfEmpty(const std::string& value, const std::string& sql) const;
};

class TMSSQLProvider final : public TSQLProvider {
 public:
  // Convert(datetime, 'yyyy.mm.dd hh:nn:ss.zzz', 120), fixed US settings.
  std::string DateTimeMSecToSQL(TDateTime value) const override;
  // Convert(datetime, 'yyyy.mm.dd hh:nn:ss', 120), fixed US settings.
  std::string DateTimeToSQL(TDateTime value) const override;
  std::string BoolToSQL(bool value) const override;
  // Quoted, inner quotes doubled.
  std::string StringToSQL(const std::string& value) const override;
  // Ten decimals, "." as separator, whatever the locale: 1.5 -> 1.5000000000.
  std::string FloatToSQL(long double value) const override;
  // Convert(datetime, 'yyyymmdd', 112)
  std::string DateToSQL(TDateTime value) const override;
  std::string DateExprToString(const std::string& expr) const override;
  std::string YearExpr(const std::string& expr) const override;
  std::string MonthExpr(const std::string& expr) const override;
  std::string UpperExpr(const std::string& expr) const override;
};
