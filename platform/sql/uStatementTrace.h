#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "uADODB.h"

// The statement trace: every statement as the engine received it, one line
// each, in a form the sqlite3 shell replays. Closed, it records nothing. The
// file is opened through the user's own links only (OpenForWriting); a line
// that cannot be written is noted as the file's write failure.
class TStatementTrace {
 public:
  TStatementTrace() = default;
  ~TStatementTrace();
  TStatementTrace(const TStatementTrace&) = delete;
  TStatementTrace& operator=(const TStatementTrace&) = delete;

  // An empty path closes the trace. Raises EFCreateError.
  void Open(const std::string& path);
  void Flush();
  bool IsOpen() const { return FFile != nullptr; }
  // The statement (Windows-1252, or UTF-8 already) as one script line, UTF-8.
  void Statement(std::string_view sql, TTextCoding coding = TTextCoding::Ansi);

 private:
  void Close();

  std::FILE* FFile = nullptr;
  std::string FPath;
};
