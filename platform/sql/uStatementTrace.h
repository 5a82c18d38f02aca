#pragma once

#include <fstream>
#include <string>
#include <string_view>

// The statement trace: every statement as the engine received it, one line
// each, in a form the sqlite3 shell replays. Closed, it records nothing.
class TStatementTrace {
 public:
  // An empty path closes the trace. Raises EFCreateError.
  void Open(const std::string& path);
  void Flush();
  bool IsOpen() const { return FFile.is_open(); }
  // The statement (Windows-1252) as one script line, UTF-8.
  void Statement(std::string_view sql);

 private:
  std::ofstream FFile;
};
