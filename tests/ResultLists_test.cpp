#include "ResultLists.h"

#include "SearchErrors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the test body in a fresh temporary folder, as the result files land
// in the current folder.
class InTempFolder : public testing::Test {
protected:
  void SetUp() override {
    FPrevious = fs::current_path();
    fs::current_path(FDir.Path());
  }
  void TearDown() override { fs::current_path(FPrevious); }
  TTempDir FDir;

private:
  fs::path FPrevious;
};

// Every name in the current folder, sorted: what a failed save must leave.
std::vector<std::string> FolderEntries() {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(".")) Names.push_back(Entry.path().filename());
  std::sort(Names.begin(), Names.end());
  return Names;
}

void AddHits(TResultLists& Lists, int Count) {
  for (int i = 0; i < Count; ++i) {
    const std::string Name = "hit" + std::to_string(i) + ".txt";
    Lists.slResults.Add("/data/" + Name);
    Lists.slNames.Add(Name);
  }
}

// The error text that saving one hit throws, "" when it throws nothing.
std::string SaveError(const std::function<void(TResultLists&)>& Fill = {}) {
  TResultLists Lists;
  if (Fill) Fill(Lists);
  else AddHits(Lists, 1);
  try {
    SaveResultFiles(Lists);
  } catch (const EFinderError& Error) {
    return Error.what();
  }
  return {};
}

struct TSaveCase {
  std::string Description;
  std::vector<std::string> Lines;
  std::string Bytes;
};

// Names the case in test output instead of dumping its bytes.

class ResultFileTest : public InTempFolder, public testing::WithParamInterface<TSaveCase> {};

TEST_P(ResultFileTest, WritesEveryLineWithCrLf) {
  TResultFile File("out.txt");
  for (const auto& Line : GetParam().Lines) File.Add(Line);
  File.Complete();
  File.Replace();
  EXPECT_EQ(ReadFile("out.txt"), GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    All, ResultFileTest,
    testing::ValuesIn(std::vector<TSaveCase>{
        {"Empty", {}, ""},
        {"OneLine", {"/tmp/a.txt"}, "/tmp/a.txt\r\n"},
        {"Duplicates", {"a", "a", "b"}, "a\r\na\r\nb\r\n"},
        {"EmptyLine", {""}, "\r\n"},
        {"RawBytes", {"caf\xC3\xA9", "\xFF\xFE"}, "caf\xC3\xA9\r\n\xFF\xFE\r\n"},
    }),
    [](const auto& Info) { return Info.param.Description; });

TEST_F(InTempFolder, ManyLongLinesKeepTheirOrder) {
  TResultFile File("out.txt");
  std::string Expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string Line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x');
    File.Add(Line);
    Expected += Line + "\r\n";
  }
  File.Add(std::string(600 * 1024, 'y'));  // longer than the write buffer
  Expected += std::string(600 * 1024, 'y') + "\r\n";
  File.Add("last");
  Expected += "last\r\n";
  File.Complete();
  File.Replace();
  EXPECT_EQ(ReadFile("out.txt"), Expected);
}

TEST_F(InTempFolder, SaveReplacesLongerFile) {
  WriteFile(fs::current_path() / "out.txt", std::string(1000, 'z'));
  {
    TResultFile File("out.txt");
    File.Add("short");
    File.Complete();
    File.Replace();
    EXPECT_EQ(ReadFile("out.txt"), "short\r\n");
  }
  // The old file, kept under the hidden name in case the save is undone,
  // went with the file, leaving nothing behind.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.txt"});
}

TEST_F(InTempFolder, SaveResultFilesWritesBothFilesAndNothingElse) {
  EXPECT_EQ(SaveError([](TResultLists& Lists) {
              Lists.slResults.Add("/data/a.txt");
              Lists.slNames.Add("a.txt");
            }),
            "");
  EXPECT_EQ(ReadFile("SearchResults.txt"), "/data/a.txt\r\n");
  EXPECT_EQ(ReadFile("SearchResultsNoPath.txt"), "a.txt\r\n");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"SearchResults.txt", "SearchResultsNoPath.txt"}));
}

TEST_F(InTempFolder, NoHitsGiveEmptyFilesReplacingEarlierOnes) {
  WriteFile(fs::current_path() / ResultsFileName, "earlier\r\n");
  EXPECT_EQ(SaveError([](TResultLists&) {}), "");
  EXPECT_EQ(ReadFile("SearchResults.txt"), "");
  EXPECT_EQ(ReadFile("SearchResultsNoPath.txt"), "");
}

TEST_F(InTempFolder, ListsNeverSavedLeaveTheFolderAsItWas) {
  WriteFile(fs::current_path() / ResultsFileName, "earlier\r\n");
  {
    TResultLists Lists;
    AddHits(Lists, 100000);
  }
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"SearchResults.txt"});
  EXPECT_EQ(ReadFile("SearchResults.txt"), "earlier\r\n");
}

struct TRefusedCase {
  std::string Description;
  std::vector<std::string> Tree;  // what is in the folder before the save
  std::string Error;
};


class RefusedSaveTest : public InTempFolder, public testing::WithParamInterface<TRefusedCase> {};

// Whatever refuses the save, the message names the result file, and the
// folder keeps exactly what it had: no file half-replaced, no temporary file.
TEST_P(RefusedSaveTest, NamesTheResultFileAndChangesNothing) {
  BuildTree(".", GetParam().Tree);
  for (const char* Name : {ResultsFileName, NamesFileName})
    if (!fs::exists(fs::symlink_status(Name))) WriteFile(fs::current_path() / Name, "earlier\r\n");
  const std::vector<std::string> Before = FolderEntries();
  EXPECT_EQ(SaveError(), GetParam().Error);
  EXPECT_EQ(FolderEntries(), Before);
  for (const char* Name : {ResultsFileName, NamesFileName})
    if (fs::is_regular_file(fs::symlink_status(Name))) {
      EXPECT_EQ(ReadFile(Name), "earlier\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, RefusedSaveTest,
    testing::ValuesIn(std::vector<TRefusedCase>{
        {"FolderNamedLikeResults", {"SearchResults.txt/"}, "Cannot create file SearchResults.txt"},
        {"FolderNamedLikeNames", {"SearchResultsNoPath.txt/"},
         "Cannot create file SearchResultsNoPath.txt"},
        {"ResultsFileErrorComesFirst", {"SearchResultsNoPath.txt/", "SearchResults.txt/"},
         "Cannot create file SearchResults.txt"},
    }),
    [](const auto& Info) { return Info.param.Description; });

TEST_F(InTempFolder, FolderThatCannotTakeFilesIsACreateErrorOfTheResultsFile) {
  const fs::path Gone = FDir.Path() / "gone";
  fs::create_directory(Gone);
  fs::current_path(Gone);
  fs::remove(Gone);
  EXPECT_EQ(SaveError(), "Cannot create file SearchResults.txt");
}

TEST_F(InTempFolder, LinkOfThatNameIsReplacedNotWrittenThrough) {
  WriteFile(fs::current_path() / "target.txt", "kept\r\n");
  fs::create_symlink("target.txt", ResultsFileName);
  fs::create_symlink("missing/names.txt", NamesFileName);
  EXPECT_EQ(SaveError(), "");
  EXPECT_EQ(ReadFile("target.txt"), "kept\r\n");
  EXPECT_FALSE(fs::exists("missing"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ResultsFileName)));
  EXPECT_EQ(ReadFile(ResultsFileName), "/data/hit0.txt\r\n");
  EXPECT_EQ(ReadFile(NamesFileName), "hit0.txt\r\n");
}

TEST_F(InTempFolder, FifoOfThatNameIsReplacedWithoutWaiting) {
  ASSERT_EQ(mkfifo(ResultsFileName, 0666), 0);
  // Far more than a pipe holds: writing into the FIFO would wait forever.
  EXPECT_EQ(SaveError([](TResultLists& Lists) { AddHits(Lists, 20000); }), "");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ResultsFileName)));
  EXPECT_EQ(ReadFile(ResultsFileName).size(), fs::file_size(ResultsFileName));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"SearchResults.txt", "SearchResultsNoPath.txt"}));
}

TEST_F(InTempFolder, FullDiskIsAWriteErrorAtSaveAndKeepsEarlierFiles) {
  WriteFile(fs::current_path() / ResultsFileName, "earlier\r\n");
  WriteFile(fs::current_path() / NamesFileName, "earlier names\r\n");
  std::string Error;
  {
    const TFileSizeLimit Limit(4096);
    Error = SaveError([](TResultLists& Lists) { AddHits(Lists, 20000); });
  }
  EXPECT_EQ(Error, "Stream write error");
  EXPECT_EQ(ReadFile(ResultsFileName), "earlier\r\n");
  EXPECT_EQ(ReadFile(NamesFileName), "earlier names\r\n");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"SearchResults.txt", "SearchResultsNoPath.txt"}));
}

TEST_F(InTempFolder, FullDiskForTheNamesFileKeepsTheResultsFileToo) {
  WriteFile(fs::current_path() / ResultsFileName, "earlier\r\n");
  std::string Error;
  {
    const TFileSizeLimit Limit(200 * 1024);
    // Short paths and long names: only the names file outgrows the limit...
    Error = SaveError([](TResultLists& Lists) {
      for (int i = 0; i < 1000; ++i) {
        Lists.slResults.Add("p");
        Lists.slNames.Add(std::string(300, 'n'));
      }
    });
  }
  // ...so the names file fails, and the results file is not replaced alone.
  EXPECT_EQ(Error, "Stream write error");
  EXPECT_EQ(ReadFile(ResultsFileName), "earlier\r\n");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"SearchResults.txt"});
}

}  // namespace
