#pragma once
// A small log dispatcher: messages with a level, an optional method name and
// optional user and machine names go to every writer of the log; each writer
// filters by its own level and formats the line.
//
// Levels: a writer at level 0 writes messages of level 0 and 2, at level 1
// levels 0 to 2, at level 2 only level 2, at 3 or higher nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TLogWriter {
 public:
  explicit TLogWriter(std::string target);
  virtual ~TLogWriter() = default;

  virtual void SetTarget(std::string target) { FTarget = std::move(target); }
  virtual void Clear() = 0;
  virtual void WriteLine(int count, const std::string& method, const std::string& message,
                         uint8_t level, const std::string& user, const std::string& machine) = 0;

  bool Accepts(uint8_t level) const;
  // Builds the output line, without the line end, into message.
  void FormatLine(std::string& message, const std::string& method, const std::string& user,
                  const std::string& machine) const;

  const std::string& Target() const { return FTarget; }
  uint8_t Level() const { return FLevel; }
  bool Owned() const { return FOwned; }

 protected:
  friend class TLog;
  bool FOwned = false;
  bool FTimeStamp = true;
  std::string FTarget;
  uint8_t FLevel = 3;
};

// Appends each accepted line (CR LF ended, bytes unchanged) to the file
// FTarget, opening and closing it per line, through the user's own links only
// (OpenForWriting). A line that cannot be written is noted as the file's write
// failure (NoteWriteFailure), for the run to end as failed.
class TFileLogWriter : public TLogWriter {
 public:
  using TLogWriter::TLogWriter;
  void Clear() override;
  void WriteLine(int count, const std::string& method, const std::string& message, uint8_t level,
                 const std::string& user, const std::string& machine) override;
};

class TLog {
 public:
  TLog();
  virtual ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  virtual void ClearWriters();
  // Adds the writer (owned: the log frees it on removal). A writer already in
  // the list keeps its level and owned flag; its index is returned.
  virtual int AddWriter(TLogWriter* writer, bool owned);
  int AddWriter(std::unique_ptr<TLogWriter> writer) { return AddWriter(writer.release(), true); }
  virtual void RemoveWriter(TLogWriter* writer);
  virtual void EnterMethod(const std::string& method);
  virtual void ExitMethod(const std::string& method);
  virtual void Add(const std::string& message, uint8_t level, const std::string& user = {},
                   const std::string& machine = {});
  virtual void Write(const std::string& method, const std::string& message, uint8_t level,
                     const std::string& user = {}, const std::string& machine = {});

  void SetLevel(uint8_t level);
  uint8_t Level() const { return FLevel; }
  int Count() const { return FCount; }
  int WriterCount() const { return static_cast<int>(FWriters.size()); }
  TLogWriter* Writer(int i) const { return FWriters[static_cast<size_t>(i)]; }

 private:
  std::string FUser;
  std::string FMachine;
  uint8_t FLevel = 3;
  std::vector<TLogWriter*> FWriters;
  int FCount = 0;
};

// The process-wide log of the framework's diagnostics. Made by InitLogUnit at
// start-up and freed by DoneLogUnit at shutdown; never null in between.
extern TLog* GlobalLog;
void InitLogUnit();
void DoneLogUnit();
