// Runs the built headless_search program as a user would, in a fresh folder.

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
  int ExitCode;
  std::string Out;
  std::string Err;
};

std::string Quote(const std::string& Text) {
  std::string Result = "'";
  for (char C : Text) Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Result + "'";
}

// Runs the harness with Arguments in the folder WorkDir.
TRun RunHarness(const fs::path& WorkDir, const std::vector<std::string>& Arguments) {
  std::string Command = "cd " + Quote(WorkDir.string()) + " && " + Quote(HEADLESS_SEARCH);
  for (const auto& Argument : Arguments) Command += " " + Quote(Argument);
  Command += " 2>" + Quote((WorkDir / "stderr").string());
  FILE* Pipe = popen(Command.c_str(), "r");
  if (!Pipe) throw std::runtime_error("popen failed");
  std::string Out;
  char Buffer[4096];
  for (std::size_t Read; (Read = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Out.append(Buffer, Read);
  const int Status = pclose(Pipe);
  TRun Result{WEXITSTATUS(Status), Out, ReadFile(WorkDir / "stderr")};
  fs::remove(WorkDir / "stderr");
  return Result;
}

class HeadlessSearch : public testing::Test {
protected:
  void SetUp() override {
    WriteFile(FTree.Sub("a.txt"), "plain");
    WriteFile(FTree.Sub("sub/b.TXT"), "has NEEDLE_7f3a");
    WriteFile(FTree.Sub("sub/c.log"), "has NEEDLE_7f3a");
  }
  TTempDir FTree;
  TTempDir FWork;
};

TEST_F(HeadlessSearch, WritesBothResultFilesAndPrintsCount) {
  const TRun Run = RunHarness(FWork.Path(), {FTree.Path().string(), "*.txt", "--recurse"});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "2 files found.\n");
  const std::string Root = FTree.Path().string();
  EXPECT_EQ(ReadFile(FWork.Path() / "SearchResults.txt"),
            Root + "/a.txt\r\n" + Root + "/sub/b.TXT\r\n");
  EXPECT_EQ(ReadFile(FWork.Path() / "SearchResultsNoPath.txt"), "a.txt\r\nb.TXT\r\n");
}

TEST_F(HeadlessSearch, GrepKeepsOnlyFilesWithTheText) {
  const TRun Run = RunHarness(FWork.Path(),
                              {FTree.Path().string(), "*.txt;*.log", "--recurse", "--grep", "NEEDLE_7f3a"});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "2 files found.\n");
  EXPECT_EQ(ReadFile(FWork.Path() / "SearchResultsNoPath.txt"), "b.TXT\r\nc.log\r\n");
}

TEST_F(HeadlessSearch, NoHitsGivesEmptyFiles) {
  WriteFile(FWork.Path() / "SearchResults.txt", "earlier\r\n");
  const TRun Run = RunHarness(FWork.Path(), {FTree.Path().string(), "*.none"});
  EXPECT_EQ(Run.Out, "0 files found.\n");
  EXPECT_EQ(ReadFile(FWork.Path() / "SearchResults.txt"), "");
  EXPECT_EQ(ReadFile(FWork.Path() / "SearchResultsNoPath.txt"), "");
}

TEST_F(HeadlessSearch, UnopenableFileEndsWithErrorAndNoResultFiles) {
  fs::create_symlink("missing", FTree.Path() / "z.txt");
  const TRun Run = RunHarness(FWork.Path(), {FTree.Path().string(), "*.txt", "--grep", "x"});
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(Run.Err, "Cannot open file " + FTree.Path().string() + "/z.txt.\n");
  EXPECT_FALSE(fs::exists(FWork.Path() / "SearchResults.txt"));
  EXPECT_FALSE(fs::exists(FWork.Path() / "SearchResultsNoPath.txt"));
}

TEST_F(HeadlessSearch, FolderInPlaceOfResultFileCannotBeCreated) {
  fs::create_directory(FWork.Path() / "SearchResults.txt");
  const TRun Run = RunHarness(FWork.Path(), {FTree.Path().string(), "*.txt"});
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Err, "Cannot create file SearchResults.txt.\n");
  EXPECT_FALSE(fs::exists(FWork.Path() / "SearchResultsNoPath.txt"));
}

}  // namespace
