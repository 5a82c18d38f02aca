#pragma once
// A new SQLite database file made in one go: a script of SQLite statements
// and rows for some of its tables run in one transaction on a temporary file
// beside the target, which takes the target's name only when everything is
// in it. A failure leaves no file behind; an existing file is never replaced.

#include <string>
#include <vector>

// Rows for one table; every value is bound as UTF-8 text.
struct TSQLiteTableRows {
  std::string Table;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// path is Windows-1252, script and rows UTF-8. Missing parent directories are
// created. Raises EFCreateError when the file exists already ("... exists
// already") or cannot be written, EDBEngineError when a statement fails; the
// message names the file and the reason.
void CreateSQLiteDatabase(const std::string& path, const std::string& script,
                          const std::vector<TSQLiteTableRows>& data);
