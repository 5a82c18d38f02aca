// Every seed of the fuzz corpus and every input that once made a fuzz target
// fail runs again through the same entry functions, in the normal build.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include "FuzzEntries.h"
#include "TestSupport.h"

namespace {

// Lists the files directly in dir, hidden ones too, without descending into subfolders. A missing
// folder gives an empty list, so a target needs no crashes folder.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  QDirIterator it(QString::fromStdString(dir), QDir::Files | QDir::Hidden);
  while (it.hasNext()) files.push_back(it.next().toStdString());
  // Directory order depends on the file system; sorting makes the replay order the same on every
  // run.
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<fuzz::TFuzzTarget> {};

TEST_P(FuzzReplay, CorpusAndReproducersPass) {
  const fuzz::TFuzzTarget target = GetParam();
  const std::string root = testsupport::SourceDir() + "tests/fuzz/";
  const std::vector<std::string> seeds = FilesUnder(root + "corpus/" + target.Name);
  // Expected, not asserted: with no seeds the reproducers still run.
  EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << target.Name;
  std::vector<std::string> files = seeds;
  for (const std::string& f : FilesUnder(root + "crashes/" + target.Name)) files.push_back(f);
  for (const std::string& file : files) {
    const std::string bytes = testsupport::ReadFile(file);
    // TFuzzFinding derives from std::exception, so a finding is reported with its file name and
    // the loop goes on to the next file.
    try {
      target.Entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const std::exception& e) {
      ADD_FAILURE() << file << ": " << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzz::FuzzTargets()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
