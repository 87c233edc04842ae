#include "ResultLists.h"

#include "SearchErrors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs the test body in a fresh temporary folder, as the result files land
// in the current folder.
class InTempFolder : public testing::Test {
protected:
  void SetUp() override {
    FPrevious = std::filesystem::current_path();
    std::filesystem::current_path(FDir.Path());
  }
  void TearDown() override { std::filesystem::current_path(FPrevious); }
  TTempDir FDir;

private:
  std::filesystem::path FPrevious;
};

struct TSaveCase {
  std::string Description;
  std::vector<std::string> Lines;
  std::string Bytes;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TSaveCase& Case, std::ostream* Out) { *Out << Case.Description; }

class SaveToFileTest : public InTempFolder, public testing::WithParamInterface<TSaveCase> {};

TEST_P(SaveToFileTest, WritesEveryLineWithCrLf) {
  TStringList List;
  for (const auto& Line : GetParam().Lines) List.Add(Line);
  List.SaveToFile("out.txt");
  EXPECT_EQ(ReadFile("out.txt"), GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    All, SaveToFileTest,
    testing::ValuesIn(std::vector<TSaveCase>{
        {"Empty", {}, ""},
        {"OneLine", {"/tmp/a.txt"}, "/tmp/a.txt\r\n"},
        {"Duplicates", {"a", "a", "b"}, "a\r\na\r\nb\r\n"},
        {"EmptyLine", {""}, "\r\n"},
        {"RawBytes", {"caf\xC3\xA9", "\xFF\xFE"}, "caf\xC3\xA9\r\n\xFF\xFE\r\n"},
    }),
    [](const auto& Info) { return Info.param.Description; });

TEST(TStringList, KeepsLinesInOrder) {
  TStringList List;
  List.Add("first");
  List.Add("");
  List.Add("third");
  ASSERT_EQ(List.Count(), 3);
  EXPECT_EQ(List.Strings(0), "first");
  EXPECT_EQ(List.Strings(1), "");
  EXPECT_EQ(List.Strings(2), "third");
}

TEST_F(InTempFolder, ManyLongLinesKeepTheirOrderInListAndFile) {
  TStringList List;
  std::string Expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string Line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x');
    List.Add(Line);
    Expected += Line + "\r\n";
  }
  List.Add(std::string(600 * 1024, 'y'));  // longer than any storage block
  Expected += std::string(600 * 1024, 'y') + "\r\n";
  ASSERT_EQ(List.Count(), 5001);
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(List.Strings(i), std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x'));
  EXPECT_EQ(List.Strings(5000).size(), 600u * 1024);
  List.SaveToFile("out.txt");
  EXPECT_EQ(ReadFile(FDir.Path() / "out.txt"), Expected);
}

TEST_F(InTempFolder, SaveTruncatesLongerFile) {
  WriteFile(FDir.Path() / "out.txt", std::string(1000, 'z'));
  TStringList List;
  List.Add("short");
  List.SaveToFile("out.txt");
  EXPECT_EQ(ReadFile("out.txt"), "short\r\n");
}

TEST_F(InTempFolder, SaveResultFilesWritesBothFiles) {
  TResultLists Lists;
  Lists.slResults.Add("/data/a.txt");
  Lists.slNames.Add("a.txt");
  SaveResultFiles(Lists);
  EXPECT_EQ(ReadFile("SearchResults.txt"), "/data/a.txt\r\n");
  EXPECT_EQ(ReadFile("SearchResultsNoPath.txt"), "a.txt\r\n");
}

TEST_F(InTempFolder, FolderInTheWayCannotBeCreatedAndSecondFileIsLeftAlone) {
  std::filesystem::create_directory("SearchResults.txt");
  WriteFile(FDir.Path() / "SearchResultsNoPath.txt", "earlier\r\n");
  TResultLists Lists;
  Lists.slResults.Add("/data/a.txt");
  Lists.slNames.Add("a.txt");
  try {
    SaveResultFiles(Lists);
    FAIL() << "nothing thrown";
  } catch (const EFCreateError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Cannot create file SearchResults.txt");
  }
  EXPECT_EQ(ReadFile("SearchResultsNoPath.txt"), "earlier\r\n");
}

TEST(TStringList, FullDiskIsAWriteError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TStringList List;
  List.Add("line");
  try {
    List.SaveToFile("/dev/full");
    FAIL() << "nothing thrown";
  } catch (const EWriteError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Stream write error");
  }
}

}  // namespace
