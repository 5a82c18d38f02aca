#pragma once
// The T-SQL bridge for SQLite: rewrites the few SQL Server forms that the
// program's statements use into SQLite's dialect, and nothing else. It works
// on tokens, so string literals, quoted names and comments are never changed.
//
//   table hints "with (nolock)", "with (rowlock)"      removed
//   SELECT TOP n ...                                   ... LIMIT n
//   Convert(datetime, 'yyyy.mm.dd hh:nn:ss[.zzz]', 120) 'yyyy-mm-dd hh:nn:ss[.zzz]'
//   Convert(datetime, 'yyyymmdd', 112)                 'yyyy-mm-dd 00:00:00'
//   DATEPART(year|month, x)                            CAST(strftime('%Y'|'%m', x) AS INTEGER)
//   CONVERT(VARCHAR(n), x)                             substr(CAST(x AS TEXT),1,n)
//   Convert(VARCHAR(8), x, 112)                        strftime('%Y%m%d',x)
//   INSERT/DELETE ... OUTPUT INSERTED.*|DELETED.* ...  ... RETURNING *
//   set lock_timeout N                                 PRAGMA busy_timeout = N (N < 0: no limit)
//   set deadlock_priority low, set implicit_transactions off   (nothing: empty result)
//   CREATE TABLE ... VARCHAR/CHAR/NVARCHAR/NCHAR(n)    ... COLLATE NOCASE
//
// A form whose arguments do not have the shape above is left as it is, so
// SQLite reports it instead of running something else.

#include <string>
#include <string_view>

// The statement in SQLite's dialect; empty when SQLite has nothing to do for it.
std::string TSqlToSQLite(std::string_view statement);
// The same without a copy for the many statements that stay as they are: the
// statement itself, or its rewritten form in buffer.
const std::string& TSqlToSQLite(const std::string& statement, std::string& buffer);
