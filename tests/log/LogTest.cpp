#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uLog.h"

#include <regex>

using testsupport::ReadLines;
using testsupport::StripTimeStamp;
using testsupport::TempDir;

namespace {
// Collects accepted lines in memory, with the file writer's filter and format.
class MemoryWriter : public TLogWriter {
 public:
  using TLogWriter::TLogWriter;
  void Clear() override { Lines.clear(); }
  void WriteLine(int, const std::string& method, const std::string& message, uint8_t level,
                 const std::string& user, const std::string& machine) override {
    if (!Accepts(level)) return;
    std::string line = message;
    FTimeStamp = false;
    FormatLine(line, method, user, machine);
    Lines.push_back(line);
  }
  std::vector<std::string> Lines;
};
}  // namespace

TEST(Log, WriterLevelsFilterMessages) {
  // writer level -> accepted message levels 0..3
  const std::pair<int, std::string> table[] = {
      {0, "1010"}, {1, "1110"}, {2, "0010"}, {3, "0000"}, {4, "0000"}};
  for (const auto& [level, expected] : table) {
    MemoryWriter w("");
    TLog log;
    log.AddWriter(&w, false);
    log.SetLevel(static_cast<uint8_t>(level));
    std::string got;
    for (int m = 0; m < 4; ++m) got += w.Accepts(static_cast<uint8_t>(m)) ? '1' : '0';
    EXPECT_EQ(got, expected) << "writer level " << level;
    log.RemoveWriter(&w);
  }
}

TEST(Log, SetLevelReachesAllWritersAndAddingTwiceKeepsFirst) {
  TLog log;
  auto* a = new MemoryWriter("a");
  auto* b = new MemoryWriter("b");
  EXPECT_EQ(log.AddWriter(a, true), 0);
  EXPECT_EQ(log.AddWriter(b, true), 1);
  EXPECT_EQ(a->Level(), 3);
  log.SetLevel(1);
  EXPECT_EQ(a->Level(), 1);
  EXPECT_EQ(b->Level(), 1);
  EXPECT_EQ(log.AddWriter(a, false), 0);
  EXPECT_TRUE(a->Owned());  // the second call's flag has no effect
}

TEST(Log, LineFormatAndStickyUser) {
  TLog log;
  MemoryWriter w("");
  log.AddWriter(&w, false);
  log.SetLevel(1);
  log.Write("", "first", 2, "U", "");
  log.Write("", "second", 2, "", "M");
  log.EnterMethod("TX.Create");
  log.ExitMethod("TX.Create");
  ASSERT_EQ(w.Lines.size(), 4u);
  EXPECT_EQ(w.Lines[0], "first (User: U)");
  EXPECT_EQ(w.Lines[1], "second (User: U) (Machine: M)");
  EXPECT_EQ(w.Lines[2], "Enter method (Method: TX.Create) (User: U) (Machine: M)");
  EXPECT_EQ(w.Lines[3], "Exit method (Method: TX.Create) (User: U) (Machine: M)");
  EXPECT_EQ(log.Count(), 4);
  log.RemoveWriter(&w);
}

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
  EXPECT_NO_THROW(log.Add("lost", 2));
  log.AddWriter(std::make_unique<TFileLogWriter>(dir.File("ok.txt")));
  log.SetLevel(2);
  log.Add("kept", 2);
  EXPECT_EQ(ReadLines(dir.File("ok.txt")).size(), 1u);
}
