/*
 * Drives TLog and its file writers and compares the files they leave in a temporary folder. A
 * message enters through Add, Write or the method calls, and the level decides whether it reaches
 * a file; the lines are read back and mostly compared without their time stamps. A new log has
 * level 3, which lets nothing through, so tests that expect lines call SetLevel first. Each test
 * builds its own TLog, so no level, user or count carries over.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uLog.h"

#include <regex>

using testsupport::ReadLines;
using testsupport::StripTimeStamp;
using testsupport::TempDir;

namespace {
// The lines of a log file without their time stamps.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  for (const std::string& l : ReadLines(file)) lines.push_back(StripTimeStamp(l));
  return lines;
}
}  // namespace

// The level is not a plain threshold: 1 lets messages 0, 1 and 2 pass, 0 drops 1 and 3, 2 keeps
// only its own, and a message of level 3 is written in no row.
TEST(Log, WriterLevelsFilterMessages) {
  // writer level -> the messages of levels 0..3 that reach the file
  const std::pair<int, std::vector<std::string>> table[] = {{0, {"level 0", "level 2"}},
                                                            {1, {"level 0", "level 1", "level 2"}},
                                                            {2, {"level 2"}},
                                                            {3, {}},
                                                            {4, {}}};
  for (const auto& [level, expected] : table) {
    TempDir dir;
    TLog log;
    log.AddWriter(std::make_unique<TFileLogWriter>(dir.File("run.txt")));
    log.SetLevel(static_cast<uint8_t>(level));
    for (int m = 0; m < 4; ++m) log.Add("level " + std::to_string(m), static_cast<uint8_t>(m));
    EXPECT_EQ(Lines(dir.File("run.txt")), expected) << "writer level " << level;
  }
}

TEST(Log, SetLevelReachesAllWritersAndAddingTwiceKeepsFirst) {
  TempDir dir;
  TLog log;
  auto* a = new TFileLogWriter(dir.File("a.txt"));
  auto* b = new TFileLogWriter(dir.File("b.txt"));
  EXPECT_EQ(log.AddWriter(a, true), 0);
  EXPECT_EQ(log.AddWriter(b, true), 1);
  log.Add("dropped", 2);  // a new log's level 3 reached both
  log.SetLevel(1);
  // Adding a again returns its old index 0, and the single trace line in a.txt below shows that it
  // was not attached twice.
  EXPECT_EQ(log.AddWriter(a, false), 0);
  EXPECT_TRUE(a->Owned());  // the second call's flag has no effect
  log.Add("trace", 1);
  EXPECT_EQ(Lines(dir.File("a.txt")), std::vector<std::string>{"trace"});
  EXPECT_EQ(Lines(dir.File("b.txt")), std::vector<std::string>{"trace"});
}

TEST(Log, LineFormatAndStickyUser) {
  TempDir dir;
  TLog log;
  log.AddWriter(std::make_unique<TFileLogWriter>(dir.File("run.txt")));
  log.SetLevel(1);
  log.Write("", "first", 2, "U", "");
  // An empty user or machine keeps the last one given: U stays on this line, and U and M both stay
  // on the method lines.
  log.Write("", "second", 2, "", "M");
  log.EnterMethod("TX.Create");
  log.ExitMethod("TX.Create");
  EXPECT_EQ(Lines(dir.File("run.txt")),
            (std::vector<std::string>{"first (User: U)", "second (User: U) (Machine: M)",
                                      "Enter method (Method: TX.Create) (User: U) (Machine: M)",
                                      "Exit method (Method: TX.Create) (User: U) (Machine: M)"}));
  EXPECT_EQ(log.Count(), 4);
  // Every line stamped and ended by CR LF, none in between.
  const std::string raw = testsupport::ReadFile(dir.File("run.txt"));
  EXPECT_TRUE(
      std::regex_match(raw, std::regex(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: [^\r\n]*\r\n){4})")))
      << raw;
}

// Both messages count although a new log's level 3 would keep them out of a file.
TEST(Log, MessageWithoutWritersOnlyCounts) {
  TLog log;
  log.Add("x", 2);
  log.Add("y", 0);
  EXPECT_EQ(log.Count(), 2);
}

TEST(FileLogWriter, CreatesFileOnFirstAcceptedLineOnly) {
  TempDir dir;
  std::string f = dir.File("run.txt");
  TLog log;
  log.AddWriter(std::make_unique<TFileLogWriter>(f));
  log.Add("filtered", 2);  // log level 3: nothing accepted
  EXPECT_FALSE(testsupport::Exists(f));
  log.SetLevel(2);
  log.Add("dropped", 1);
  EXPECT_FALSE(testsupport::Exists(f));
  log.Add("Import DGE/PC 1.0 gestartet", 2);
  // The byte 0xB5 must come back as it is, not as a two-byte UTF-8 sequence.
  log.Add("\xB5g", 2);
  std::string raw = testsupport::ReadFile(f);
  EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
  auto lines = ReadLines(f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: .*)")));
  EXPECT_EQ(StripTimeStamp(lines[0]), "Import DGE/PC 1.0 gestartet");
  EXPECT_EQ(StripTimeStamp(lines[1]), "\xB5g");
}

TEST(FileLogWriter, UnwritableTargetLosesLinesSilently) {
  TempDir dir;
  TLog log;
  log.SetLevel(2);
  log.AddWriter(std::make_unique<TFileLogWriter>(dir.File("missing/dir/x.txt")));
  // The folder missing/dir does not exist, so the file cannot be opened. Add must swallow that,
  // and the failing writer must not keep the next one from getting its line.
  EXPECT_NO_THROW(log.Add("lost", 2));
  log.AddWriter(std::make_unique<TFileLogWriter>(dir.File("ok.txt")));
  log.SetLevel(2);
  log.Add("kept", 2);
  EXPECT_EQ(ReadLines(dir.File("ok.txt")).size(), 1u);
}
