/*
 * Passes each message to the registered writers, which filter it by level; the file writer appends
 * what it accepts as one formatted line. A new log starts at level 3, so nothing is written until
 * SetLevel lowers it, and a writer takes over the log's level when it is added. GlobalLog is
 * created by InitLogUnit, which does nothing if it already exists, and DoneLogUnit resets it to
 * null so that it can be created again.
 */
#include "uLog.h"

#include <algorithm>
#include <cstring>

#include "uFiles.h"
#include "uLocale.h"

TLog* GlobalLog = nullptr;

void InitLogUnit() {
  if (!GlobalLog) GlobalLog = new TLog();
}

void DoneLogUnit() {
  delete GlobalLog;
  GlobalLog = nullptr;
}

TLogWriter::TLogWriter(std::string target) {
  // During construction this runs TLogWriter's own SetTarget, even if a subclass overrides it.
  SetTarget(std::move(target));
}

// Level 1 messages, such as those from EnterMethod and ExitMethod, pass only a writer at level 1.
bool TLogWriter::Accepts(uint8_t level) const {
  switch (FLevel) {
    case 2:
      return level == 2;
    case 0:
      return level == 0 || level == 2;
    case 1:
      return level <= 2;
    default:
      return false;
  }
}

void TLogWriter::FormatLine(std::string& message, const std::string& method,
                            const std::string& user, const std::string& machine) const {
  std::string line;
  line.reserve(message.size() + 64);
  if (FTimeStamp) {
    line += FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
    line += ": ";
  }
  line += message;
  if (!method.empty()) line += " (Method: " + method + ")";
  if (!user.empty()) line += " (User: " + user + ")";
  if (!machine.empty()) line += " (Machine: " + machine + ")";
  message = std::move(line);
}

void TFileLogWriter::Clear() {
  DeleteFile(FTarget);
}

void TFileLogWriter::WriteLine(int /*count*/, const std::string& method, const std::string& message,
                               uint8_t level, const std::string& user, const std::string& machine) {
  // Tested first, so a refused message costs no formatting and no file access.
  if (!Accepts(level)) return;
  std::string line = message;
  FormatLine(line, method, user, machine);
  line += "\r\n";
  int error = 0;
  if (!AppendToFile(FTarget, line, &error)) NoteWriteFailure(FTarget, std::strerror(error));
}

TLog::TLog() {
  SetLevel(3);
}

TLog::~TLog() {
  ClearWriters();
}

// Ends because RemoveWriter takes the front entry out each time.
void TLog::ClearWriters() {
  while (!FWriters.empty()) RemoveWriter(FWriters.front());
}

int TLog::AddWriter(TLogWriter* writer, bool owned) {
  auto it = std::find(FWriters.begin(), FWriters.end(), writer);
  if (it != FWriters.end()) return static_cast<int>(it - FWriters.begin());
  writer->FLevel = FLevel;
  FWriters.push_back(writer);
  writer->FOwned = owned;
  return static_cast<int>(FWriters.size()) - 1;
}

void TLog::RemoveWriter(TLogWriter* writer) {
  auto it = std::find(FWriters.begin(), FWriters.end(), writer);
  // The entry leaves the list before the writer is freed, so the list keeps no dangling pointer.
  if (it != FWriters.end()) FWriters.erase(it);
  if (writer && writer->FOwned) delete writer;
}

void TLog::EnterMethod(const std::string& method) {
  Write(method, "Enter method", 1);
}

void TLog::ExitMethod(const std::string& method) {
  Write(method, "Exit method", 1);
}

void TLog::Add(const std::string& message, uint8_t level, const std::string& user,
               const std::string& machine) {
  Write(std::string(), message, level, user, machine);
}

void TLog::Write(const std::string& method, const std::string& message, uint8_t level,
                 const std::string& user, const std::string& machine) {
  // Counts every message, including those no writer accepts.
  ++FCount;
  // An empty name keeps the stored one: after a message with user "A", one without a user still
  // shows "(User: A)".
  if (!user.empty()) FUser = user;
  if (!machine.empty()) FMachine = machine;
  for (TLogWriter* w : FWriters) w->WriteLine(FCount, method, message, level, FUser, FMachine);
}

void TLog::SetLevel(uint8_t level) {
  FLevel = level;
  for (TLogWriter* w : FWriters) w->FLevel = level;
}
