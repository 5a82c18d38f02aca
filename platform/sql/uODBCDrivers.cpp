/*
 * Walks the ODBC driver manager's list of installed drivers one entry at a time and returns their
 * names, converted by ExternalToAnsi.
 */
#include "uODBCDrivers.h"

#include <sql.h>
#include <sqlext.h>

#include "uAnsi.h"

std::vector<std::string> InstalledOdbcDrivers() {
  std::vector<std::string> drivers;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return drivers;
  // Must precede SQLDrivers, which the driver manager refuses on an environment without a declared
  // ODBC version.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[512];
  SQLCHAR attributes[2048];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  // SQL_NO_DATA and a failure both end the loop; names read so far are kept.
  while (SQL_SUCCEEDED(SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                  sizeof attributes, &attributesLength))) {
    direction = SQL_FETCH_NEXT;
    const std::string driver(reinterpret_cast<const char*>(name));
    if (!driver.empty()) drivers.push_back(ExternalToAnsi(driver));
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return drivers;
}
