#pragma once
// Helpers of the database layer's tests: the lines written to GlobalLog, and
// the statements a connection sent (through its statement trace).

#include <string>
#include <vector>

#include "TestSupport.h"
#include "uADODB.h"
#include "uLog.h"

namespace dbtest {

// Collects "method|message" of every GlobalLog line of level <= 1 while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<std::string>& Lines() const;
  bool Contains(const std::string& line) const;
  // Every line as one text (to search for secrets).
  std::string Text() const;

 private:
  class Writer;
  Writer* FWriter;
};

// The command texts the program hands the connection while this lives.
class CommandLog {
 public:
  explicit CommandLog(TADOConnection& connection);
  ~CommandLog();
  // The commands since the last call.
  std::vector<std::string> Take();

 private:
  TADOConnection& FConnection;
  std::vector<std::string> FCommands;
};

}  // namespace dbtest
