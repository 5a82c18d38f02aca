/*
 * Watches a running GlobalLog or connection from construction to destruction and keeps what passes
 * in a list for tests to compare. LogCapture reads through its Writer, which GlobalLog calls for
 * each line; CommandLog fills its own list from the connection's trace callback. That callback
 * holds this, so the connection has to outlive the CommandLog.
 */
#include "DbTestSupport.h"

#include <algorithm>

namespace dbtest {

class LogCapture::Writer : public TLogWriter {
 public:
  Writer() : TLogWriter("capture") {}
  void Clear() override { Lines.clear(); }
  void WriteLine(int, const std::string& method, const std::string& message, uint8_t level,
                 const std::string&, const std::string&) override {
    if (Accepts(level)) Lines.push_back(method + "|" + message);
  }
  std::vector<std::string> Lines;
};

LogCapture::LogCapture() : FWriter(new Writer) {
  GlobalLog->AddWriter(FWriter, true);
  GlobalLog->SetLevel(1);
}

LogCapture::~LogCapture() {
  GlobalLog->RemoveWriter(FWriter);
  GlobalLog->SetLevel(3);
}

const std::vector<std::string>& LogCapture::Lines() const {
  return FWriter->Lines;
}

bool LogCapture::Contains(const std::string& line) const {
  return std::find(Lines().begin(), Lines().end(), line) != Lines().end();
}

std::string LogCapture::Text() const {
  std::string text;
  for (const auto& l : Lines()) text += l + "\n";
  return text;
}

CommandLog::CommandLog(TADOConnection& connection) : FConnection(connection) {
  FConnection.OnWillExecute = [this](const std::string& text) { FCommands.push_back(text); };
}

CommandLog::~CommandLog() {
  FConnection.OnWillExecute = nullptr;
}

std::vector<std::string> CommandLog::Take() {
  std::vector<std::string> taken;
  // The swap leaves FCommands empty, so the next Take starts from zero.
  taken.swap(FCommands);
  return taken;
}

}  // namespace dbtest
