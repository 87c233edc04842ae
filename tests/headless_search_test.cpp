// Runs the built headless_search program as a user would, in a fresh folder.

#include "LookAhead.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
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

// A limit of the harness's resources: soft and hard, as the shell's ulimit
// sets them.
struct TLimit {
  int Resource;
  rlim_t Value;
};

// Opened for the harness's output, closed on exec in the harness itself.
int OpenOutput(const fs::path& File) {
  const int Fd = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fd < 0) throw std::runtime_error("cannot create " + File.string());
  return Fd;
}

// Runs the harness with Arguments in the folder WorkDir under Limits, with
// the standard streams as its only descriptors (whatever this test holds),
// so that a limit of open files leaves it exactly what it says. Its output
// goes through files in WorkDir, which are removed again.
TRun RunHarness(const fs::path& WorkDir, const std::vector<std::string>& Arguments,
                const std::vector<TLimit>& Limits = {}) {
  std::vector<std::string> Words = {HEADLESS_SEARCH};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Argv;
  for (std::string& Word : Words) Argv.push_back(Word.data());
  Argv.push_back(nullptr);
  const int Out = OpenOutput(WorkDir / "stdout");
  const int Err = OpenOutput(WorkDir / "stderr");
  const pid_t Child = fork();
  if (Child == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (dup2(Out, STDOUT_FILENO) < 0 || dup2(Err, STDERR_FILENO) < 0) _exit(126);
    close_range(3, ~0U, 0);
    if (chdir(WorkDir.c_str()) != 0) _exit(126);
    for (const TLimit& Limit : Limits) {
      const rlimit Value{Limit.Value, Limit.Value};
      if (setrlimit(Limit.Resource, &Value) != 0) _exit(126);
    }
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  close(Out);
  close(Err);
  if (Child < 0) throw std::runtime_error("fork failed");
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  TRun Result{WEXITSTATUS(Status), ReadFile(WorkDir / "stdout"), ReadFile(WorkDir / "stderr")};
  fs::remove(WorkDir / "stdout");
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

// A file that cannot be opened is no hit and the search completes: count
// and result files as usual, and the report as the last line of stderr.
TEST_F(HeadlessSearch, UnopenableFilesAreReportedAfterACompletedSearch) {
  fs::create_symlink("missing", FTree.Path() / "z.txt");
  WriteFile(FTree.Sub("y.txt"), "x");
  const TRun Run = RunHarness(FWork.Path(), {FTree.Path().string(), "*.txt", "--grep", "x"});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "1 files found.\n");
  EXPECT_EQ(Run.Err, "1 file could not be read: " + FTree.Path().string() +
                         "/z.txt: No such file or directory.\n");
  EXPECT_EQ(ReadFile(FWork.Path() / "SearchResults.txt"), FTree.Path().string() + "/y.txt\r\n");
  EXPECT_EQ(ReadFile(FWork.Path() / "SearchResultsNoPath.txt"), "y.txt\r\n");
}

// Memory running out is not about one file: the search ends with the
// report and writes no result files.
TEST_F(HeadlessSearch, OutOfMemoryEndsWithErrorAndNoResultFiles) {
  // A listing of about 8 MiB, which a 12 MiB address space cannot hold
  // twice.
  const int Folder = open(FTree.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(Folder, 0);
  for (int i = 0; i < 30000; ++i) {
    const std::string Name = std::string(240, 'n') + std::to_string(i);
    close(openat(Folder, Name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  close(Folder);
  const TRun Run = RunHarness(FWork.Path(), {FTree.Path().string(), "*.txt"}, {{RLIMIT_AS, 12000 * 1024}});
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(Run.Err, "Out of memory.\n");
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

struct THelpersCase {
  std::string Description;
  std::string Count;
  int ExitCode;
};

class HeadlessHelpers : public HeadlessSearch, public testing::WithParamInterface<THelpersCase> {};

// More helper threads than a search ever starts are refused as a usage
// error, as is a count that is no number.
TEST_P(HeadlessHelpers, RefusesMoreThanTheSearchEverStarts) {
  const TRun Run =
      RunHarness(FWork.Path(), {FTree.Path().string(), "*.txt", "--helpers", GetParam().Count});
  EXPECT_EQ(Run.ExitCode, GetParam().ExitCode);
  if (GetParam().ExitCode == 2) {
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err.substr(0, 7), "usage: ");
  } else {
    EXPECT_EQ(Run.Out, "1 files found.\n");
  }
}

INSTANTIATE_TEST_SUITE_P(All, HeadlessHelpers,
                         testing::ValuesIn(std::vector<THelpersCase>{
                             {"None", "0", 0},
                             {"TheMost", std::to_string(TLookAhead::MaxHelpers), 0},
                             {"OneMore", std::to_string(TLookAhead::MaxHelpers + 1), 2},
                             {"HundredThousand", "100000", 2},
                             {"LargestUnsigned", "4294967295", 2},
                             {"BeyondUnsigned", "4294967296", 2},
                             {"Negative", "-1", 2},
                         }),
                         [](const auto& Info) { return Info.param.Description; });

// The lowest limit of open files at which every hit is found, as the README
// states it: the three standard streams, the two result files in the making
// and the folder each is made in, the folder being searched and the
// subfolder or file opened there.
constexpr rlim_t LowestLimit = 9;

struct TLimitCase {
  std::string Description;
  rlim_t OpenFiles;
  bool Grep;
};

// The tree lies in the harness's own folder and is named by a relative
// path, so the walk finds the folders it let go of from there.
class HeadlessLowLimit : public testing::TestWithParam<TLimitCase> {
protected:
  void SetUp() override { BuildChainWithBranches(FWork.Path() / "t"); }
  std::vector<std::string> Arguments() const {
    std::vector<std::string> Result = {"t", "*.txt", "--recurse"};
    if (GetParam().Grep) Result.insert(Result.end(), {"--grep", "NEEDLE"});
    return Result;
  }
  TTempDir FWork;
};

// Every hit, in the order found without a limit, and nothing to tell.
TEST_P(HeadlessLowLimit, FindsEveryHit) {
  ASSERT_EQ(RunHarness(FWork.Path(), Arguments()).Out, "80 files found.\n");
  const std::string Unlimited = ReadFile(FWork.Path() / "SearchResults.txt");
  const TRun Run = RunHarness(FWork.Path(), Arguments(), {{RLIMIT_NOFILE, GetParam().OpenFiles}});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "80 files found.\n");
  EXPECT_EQ(Run.Err, "");
  EXPECT_EQ(ReadFile(FWork.Path() / "SearchResults.txt"), Unlimited);
}

INSTANTIATE_TEST_SUITE_P(
    All, HeadlessLowLimit,
    testing::ValuesIn(std::vector<TLimitCase>{
        {"LowestByName", LowestLimit, false},
        {"LowestWithGrep", LowestLimit, true},
        {"TenByName", 10, false},
        {"SixteenWithGrep", 16, true},
        {"TwentyByName", 20, false},
        {"TwentyFourByName", 24, false},
        {"TwentyFourWithGrep", 24, true},
        {"TwentySixByName", 26, false},
    }),
    [](const auto& Info) { return Info.param.Description; });

// One descriptor fewer: the start folder's file is found by name (or cannot
// be read for the content test) and its two folders cannot be opened. The
// search completes and tells so.
TEST(HeadlessBelowLowestLimit, TellsWhatItCouldNotOpen) {
  TTempDir Work;
  BuildChainWithBranches(Work.Path() / "t");
  const std::string First = ListingOrder(Work.Path() / "t").front() == "a" ? "a" : "b";
  const std::string Folders =
      "2 folders could not be opened. The first: t/" + First + "/: Too many open files.\n";
  const std::vector<TLimit> Limit = {{RLIMIT_NOFILE, LowestLimit - 1}};

  TRun Run = RunHarness(Work.Path(), {"t", "*.txt", "--recurse"}, Limit);
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "1 files found.\n");
  EXPECT_EQ(Run.Err, Folders);
  EXPECT_EQ(ReadFile(Work.Path() / "SearchResultsNoPath.txt"), "f.txt\r\n");

  Run = RunHarness(Work.Path(), {"t", "*.txt", "--recurse", "--grep", "NEEDLE"}, Limit);
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "0 files found.\n");
  EXPECT_EQ(Run.Err, "1 file could not be read: t/f.txt: Too many open files. " + Folders);
}

// A folder bound into its own subtree (in a mount namespace of the test's
// own) is searched once. Needs the right to mount; skipped without it.
TEST(HeadlessBindMount, FolderBoundIntoItselfIsSearchedOnce) {
  TTempDir Tree;
  TTempDir Work;
  WriteFile(Tree.Sub("s/f.txt"), "");
  fs::create_directories(Tree.Sub("s/inner"));
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
  const std::string Inner = "mount --bind " + Quote(Tree.Sub("s")) + " " + Quote(Tree.Sub("s/inner")) +
                            " && cd " + Quote(Work.Path().string()) + " && exec " +
                            Quote(HEADLESS_SEARCH) + " " + Quote(Tree.Sub("s")) + " '*.txt' --recurse";
  const int Status = std::system(("unshare -m sh -c " + Quote(Inner) + " >/dev/null").c_str());
  ASSERT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_EQ(ReadFile(Work.Path() / "SearchResults.txt"), Tree.Sub("s") + "/f.txt\r\n");
}

// A chain of folders Depth deep, each named "d", with "f.txt" in every
// 10,000th and, at half depth, five more folders "e0" to "e4" holding
// "g.txt": 15 hits in all. Built and removed one folder at a time relative
// to its parent, since its paths are far longer than the system takes.
class TDeepChain {
public:
  TDeepChain(const fs::path& Root, int Depth) : FRoot(Root) {
    int Dir = open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int Level = 1; Level <= Depth; ++Level) {
      mkdirat(Dir, "d", 0700);
      const int Sub = openat(Dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(Dir);
      Dir = Sub;
      if (Level % 10000 == 0) Touch(Dir, "f.txt");
      if (Level == Depth / 2) {
        for (const char* Name : {"e0", "e1", "e2", "e3", "e4"}) {
          mkdirat(Dir, Name, 0700);
          const int Branch = openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          Touch(Branch, "g.txt");
          close(Branch);
        }
      }
    }
    close(Dir);
  }
  ~TDeepChain() {
    int Dir = open(FRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int Depth = 0;
    for (int Sub; (Sub = openat(Dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++Depth) {
      close(Dir);
      Dir = Sub;
    }
    for (; Depth > 0; --Depth) {
      unlinkat(Dir, "f.txt", 0);
      for (const char* Name : {"e0", "e1", "e2", "e3", "e4"}) {
        const int Branch = openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Branch < 0) continue;
        unlinkat(Branch, "g.txt", 0);
        close(Branch);
        unlinkat(Dir, Name, AT_REMOVEDIR);
      }
      const int Parent = openat(Dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(Dir);
      Dir = Parent;
      unlinkat(Dir, "d", AT_REMOVEDIR);
    }
    close(Dir);
  }

private:
  static void Touch(int Dir, const char* Name) {
    close(openat(Dir, Name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  fs::path FRoot;
};

std::size_t LineCount(const std::string& Text) {
  return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t Count = 0;
  for (auto At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
  return Count;
}

// 100,000 folders deep, with few open files and a small stack allowed: every
// hit is found and the search completes.
TEST(HeadlessDeepTree, EveryHitUnderLowLimits) {
  TTempDir Tree;
  TTempDir Work;
  const TDeepChain Chain(Tree.Path(), 100000);
  const TRun Run = RunHarness(Work.Path(), {Tree.Path().string(), "*.txt", "--recurse"},
                              {{RLIMIT_NOFILE, 64}, {RLIMIT_STACK, 1024 * 1024}});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "15 files found.\n");
  EXPECT_EQ(Run.Err, "");
  // Five hits lie in the branches at half depth, ten along the chain.
  const std::string Names = ReadFile(Work.Path() / "SearchResultsNoPath.txt");
  EXPECT_EQ(Names.size(), 15 * std::string("f.txt\r\n").size());
  EXPECT_EQ(Occurrences(Names, "g.txt\r\n"), 5u);
  EXPECT_EQ(Occurrences(Names, "f.txt\r\n"), 10u);
  EXPECT_EQ(LineCount(ReadFile(Work.Path() / "SearchResults.txt")), 15u);
}

}  // namespace
