#pragma once
// SQLite's ODBC driver as a stand-in for SQL Server: where its library lies,
// and the same library under a name of no SQLite driver.

#include <filesystem>
#include <string>

namespace odbctest {

// The library of SQLite's ODBC driver (Debian: libsqliteodbc), or empty.
inline std::string SQLiteOdbcLibrary() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator("/usr/lib", ec)) {
    const fs::path lib = dir.path() / "odbc" / "libsqlite3odbc.so";
    if (fs::exists(lib, ec)) return lib.string();
  }
  return {};
}

// A link named "standin-odbc.so" in dir to that library: the driver manager
// loads it by path, and nothing in its name says SQLite.
inline std::string StandInDriver(const std::string& dir) {
  const std::string link = dir + "standin-odbc.so";
  std::filesystem::create_symlink(SQLiteOdbcLibrary(), link);
  return link;
}

}  // namespace odbctest
