#include "ResultLists.h"

#include "ResultFileCalls.h"
#include "SearchErrors.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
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
  TTempDir FDir;

private:
  const TCurrentFolder FInDir{FDir.Path()};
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


// The system calls of the save, replaced by a test and put back after it.
// Real holds the calls the seams pass on to; Log what they saw.
class SeamedSave : public InTempFolder {
protected:
  void SetUp() override {
    Real = ResultFileCalls;
    Log.clear();
    Calls = 0;
    Opened = 0;
  }
  void TearDown() override { ResultFileCalls = Real; }

  void WriteEarlierFiles() {
    WriteFile(fs::current_path() / ResultsFileName, "earlier\r\n");
    WriteFile(fs::current_path() / NamesFileName, "earlier names\r\n");
  }
  void ExpectEarlierFiles() {
    EXPECT_EQ(ReadFile(ResultsFileName), "earlier\r\n");
    EXPECT_EQ(ReadFile(NamesFileName), "earlier names\r\n");
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"SearchResults.txt", "SearchResultsNoPath.txt"}));
  }

  static int NoUnnamedFiles(int) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static int NoNewFiles(int, const char*) {
    errno = EACCES;
    return -1;
  }
  static int Refused(int, const char*, const char*) {
    errno = EIO;
    return -1;
  }

  static inline TResultFileCalls Real;
  static inline std::vector<std::string> Log;
  // How often a seam was called, for one that fails at a given call.
  static inline int Calls = 0;
  static inline int Opened = 0;
};

TEST_F(SeamedSave, BothFilesAreOnTheDiskBeforeEitherReplacesItsName) {
  WriteEarlierFiles();
  ResultFileCalls.SyncData = [](int Fd) {
    Log.push_back("flush file");
    return Real.SyncData(Fd);
  };
  ResultFileCalls.Exchange = [](int Folder, const char* From, const char* To) {
    Log.push_back(std::string("swap ") + To);
    return Real.Exchange(Folder, From, To);
  };
  ResultFileCalls.SyncFolder = [](int Folder) {
    Log.push_back("flush folder");
    return Real.SyncFolder(Folder);
  };
  EXPECT_EQ(SaveError(), "");
  EXPECT_EQ(Log, (std::vector<std::string>{"flush file", "flush file", "swap SearchResults.txt",
                                           "flush folder", "swap SearchResultsNoPath.txt",
                                           "flush folder"}));
  EXPECT_EQ(ReadFile(ResultsFileName), "/data/hit0.txt\r\n");
}

// The write-back of a growing file starts as it grows, in one run from its
// start, so the flush at the save waits only for the last few MiB.
TEST_F(SeamedSave, WriteBackStartsAsTheFileGrows) {
  static std::vector<std::pair<off_t, off_t>> Ranges;
  Ranges.clear();
  ResultFileCalls.StartWriteBack = [](int Fd, off_t Offset, off_t Bytes) {
    Ranges.emplace_back(Offset, Bytes);
    return Real.StartWriteBack(Fd, Offset, Bytes);
  };
  TResultFile File("out.txt");
  const std::string Line(1022, 'x');
  const off_t Written = 10 * 1024 * 1024;
  for (off_t Bytes = 0; Bytes < Written; Bytes += 1024) File.Add(Line);
  ASSERT_FALSE(Ranges.empty());
  off_t Started = 0;
  for (const auto& [Offset, Bytes] : Ranges) {
    EXPECT_EQ(Offset, Started);
    Started += Bytes;
  }
  EXPECT_LE(Written - Started, 3 * 1024 * 1024);
}

struct TFailedReplaceCase {
  std::string Description;
  bool EarlierFiles;  // whether the save has old files to replace
  TResultFileCalls (*Failing)(TResultFileCalls);
  std::string Error;
};

class FailedReplaceTest : public SeamedSave, public testing::WithParamInterface<TFailedReplaceCase> {
public:
  // The calls with Call failing its Nth time, counted by Calls.
  template <auto TResultFileCalls::*Call, int N>
  static TResultFileCalls FailingAt(TResultFileCalls Table) {
    Table.*Call = [](auto... Arguments) {
      if (++Calls == N) {
        errno = EIO;
        return -1;
      }
      return (Real.*Call)(Arguments...);
    };
    return Table;
  }
  // Two errors: the results file's flush, and a names file that cannot be
  // made; the first one in the order of the save is reported.
  static TResultFileCalls ResultsFlushAndNamesCreateFail(TResultFileCalls Table) {
    Table = FailingAt<&TResultFileCalls::SyncData, 1>(Table);
    Table.OpenUnnamed = [](int Folder) {
      return ++Opened == 1 ? Real.OpenUnnamed(Folder) : NoUnnamedFiles(Folder);
    };
    Table.CreateNamed = [](int, const char*) {
      errno = ENOSPC;
      return -1;
    };
    return Table;
  }
  static TResultFileCalls NamesNotReplaced(TResultFileCalls Table) {
    Table.Exchange = [](int Folder, const char* From, const char* To) {
      return std::strcmp(To, NamesFileName) == 0 ? Refused(Folder, From, To)
                                                 : Real.Exchange(Folder, From, To);
    };
    Table.Rename = [](int Folder, const char* From, const char* To) {
      return std::strcmp(To, NamesFileName) == 0 ? Refused(Folder, From, To)
                                                 : Real.Rename(Folder, From, To);
    };
    return Table;
  }
};

// A save that fails once a file was flushed or replaced leaves the folder as
// it was: the earlier files, or none where there were none.
TEST_P(FailedReplaceTest, LeavesTheFolderAsItWas) {
  if (GetParam().EarlierFiles) WriteEarlierFiles();
  ResultFileCalls = GetParam().Failing(ResultFileCalls);
  EXPECT_EQ(SaveError(), GetParam().Error);
  if (GetParam().EarlierFiles) ExpectEarlierFiles();
  else EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
}

using TCalls = TResultFileCalls;
INSTANTIATE_TEST_SUITE_P(
    All, FailedReplaceTest,
    testing::ValuesIn(std::vector<TFailedReplaceCase>{
        {"FlushOfTheNamesFile", true, FailedReplaceTest::FailingAt<&TCalls::SyncData, 2>,
         "Stream write error"},
        {"FolderFlushAfterTheFirstSwap", true,
         FailedReplaceTest::FailingAt<&TCalls::SyncFolder, 1>, "Stream write error"},
        {"FolderFlushAfterTheSecondSwap", true,
         FailedReplaceTest::FailingAt<&TCalls::SyncFolder, 2>, "Stream write error"},
        {"SecondReplacement", true, FailedReplaceTest::NamesNotReplaced,
         "Cannot create file SearchResultsNoPath.txt"},
        {"SecondReplacementWithNoEarlierFiles", false, FailedReplaceTest::NamesNotReplaced,
         "Cannot create file SearchResultsNoPath.txt"},
        {"FlushOfTheResultsFileBeforeACreateErrorOfTheNamesFile", true,
         FailedReplaceTest::ResultsFlushAndNamesCreateFail, "Stream write error"},
        {"FolderFlushWithNoEarlierFiles", false,
         FailedReplaceTest::FailingAt<&TCalls::SyncFolder, 2>, "Stream write error"},
    }),
    [](const auto& Info) { return Info.param.Description; });

// Where the file system cannot make unnamed files, the files in the making
// have hidden names from the start, which a search passes over.
TEST_F(SeamedSave, WithoutUnnamedFilesTheFilesInTheMakingAreHidden) {
  ResultFileCalls.OpenUnnamed = NoUnnamedFiles;
  {
    TResultLists Lists;
    AddHits(Lists, 3);
    const std::vector<std::string> InTheMaking = FolderEntries();
    EXPECT_EQ(InTheMaking.size(), 2u);
    for (const std::string& Name : InTheMaking) EXPECT_TRUE(IsResultFileInTheMaking(Name)) << Name;
    SaveResultFiles(Lists);
  }
  EXPECT_EQ(ReadFile(ResultsFileName), "/data/hit0.txt\r\n/data/hit1.txt\r\n/data/hit2.txt\r\n");
  EXPECT_EQ(ReadFile(NamesFileName), "hit0.txt\r\nhit1.txt\r\nhit2.txt\r\n");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"SearchResults.txt", "SearchResultsNoPath.txt"}));
}

struct TNameCase {
  std::string Description;
  std::string Name;
  bool InTheMaking;
};

class InTheMakingTest : public testing::TestWithParam<TNameCase> {};

TEST_P(InTheMakingTest, KnowsTheHiddenNames) {
  EXPECT_EQ(IsResultFileInTheMaking(GetParam().Name), GetParam().InTheMaking);
}

INSTANTIATE_TEST_SUITE_P(
    All, InTheMakingTest,
    testing::ValuesIn(std::vector<TNameCase>{
        {"Results", ".SearchResults.txt.123.tmp", true},
        {"Names", ".SearchResultsNoPath.txt.4294967295.tmp", true},
        {"OneDigit", ".SearchResults.txt.0.tmp", true},
        {"ResultFileItself", "SearchResults.txt", false},
        {"NotHidden", "SearchResults.txt.123.tmp", false},
        {"NoNumber", ".SearchResults.txt..tmp", false},
        {"NotANumber", ".SearchResults.txt.12a.tmp", false},
        {"ElevenDigits", ".SearchResults.txt.12345678901.tmp", false},
        {"MoreAfter", ".SearchResults.txt.5.tmp.bak", false},
        {"OtherFile", ".other.txt.5.tmp", false},
        {"CaseDiffers", ".searchresults.txt.5.tmp", false},
        {"Short", ".tmp", false},
    }),
    [](const auto& Info) { return Info.param.Description; });

// Hidden files left by a save that died go with the next save; anything else
// stays, and so does a hidden file that another save holds in the making.
TEST_F(SeamedSave, NextSaveRemovesLeftoversAndNothingElse) {
  const std::vector<std::string> Kept = {
      ".SearchResults.txt.12a.tmp",   "SearchResults.txt.5.tmp", ".SearchResults.txt..tmp",
      ".SearchResults.txt.5.tmp.bak", ".other.txt.5.tmp",        "x.SearchResults.txt.5.tmp",
      ".SearchResults.txt.7.tmp/",    ".SearchResults.txt.8.tmp -> .SearchResults.txt.9.tmp"};
  BuildTree(".", Kept);
  BuildTree(".", {".SearchResults.txt.123.tmp", ".SearchResultsNoPath.txt.4294967295.tmp",
                  ".SearchResults.txt.9.tmp"});
  const int Held = open(".SearchResults.txt.9.tmp", O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(Held, LOCK_EX), 0);
  EXPECT_EQ(SaveError(), "");
  close(Held);
  std::vector<std::string> Expected = {".SearchResults.txt.9.tmp", "SearchResults.txt",
                                       "SearchResultsNoPath.txt"};
  for (const std::string& Entry : Kept)
    Expected.push_back(Entry.substr(0, std::min(Entry.find('/'), Entry.find(' '))));
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(FolderEntries(), Expected);
}

// The death tests fork, so that the child saves into this test's folder: the
// thread that lets go of old files is idle by then and holds no lock.
class SignalTest : public SeamedSave, public testing::WithParamInterface<int> {};

// A search ended by one of these signals leaves no hidden file behind, and
// the signal still ends the process as it would have.
TEST_P(SignalTest, RemovesTheFilesInTheMaking) {
  const int Signal = GetParam();
  WriteEarlierFiles();
  WaitForReleasedFiles();
  EXPECT_EXIT(
      {
        std::signal(Signal, SIG_DFL);
        ResultFileCalls.OpenUnnamed = NoUnnamedFiles;
        TResultLists Lists;
        AddHits(Lists, 20000);
        raise(Signal);
      },
      testing::KilledBySignal(Signal), "");
  ExpectEarlierFiles();
}

INSTANTIATE_TEST_SUITE_P(All, SignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& Info) { return std::string(sigabbrev_np(Info.param)); });

struct TComingNameCase {
  std::string Description;
  TResultFileCalls (*Seamed)(TResultFileCalls);
  std::size_t HiddenLeft;  // hidden names that stay: another save's
};

// A signal in the moment a hidden name is made, by the save's own calls.
class ComingNameTest : public SeamedSave, public testing::WithParamInterface<TComingNameCase> {
public:
  // Where the file system cannot make unnamed files: the signal comes as
  // the file is created with its name.
  static TResultFileCalls SignalAsCreated(TResultFileCalls Table) {
    Table.OpenUnnamed = NoUnnamedFiles;
    Table.CreateNamed = [](int Folder, const char* Name) {
      const int Fd = Real.CreateNamed(Folder, Name);
      raise(SIGTERM);
      return Fd;
    };
    return Table;
  }
  static TResultFileCalls SignalBeforeCreated(TResultFileCalls Table) {
    Table.OpenUnnamed = NoUnnamedFiles;
    Table.CreateNamed = [](int Folder, const char* Name) {
      raise(SIGTERM);
      return Real.CreateNamed(Folder, Name);
    };
    return Table;
  }
  // Another save holds a file of the very name being created.
  static TResultFileCalls SignalAsAnotherHoldsTheName(TResultFileCalls Table) {
    Table.OpenUnnamed = NoUnnamedFiles;
    Table.CreateNamed = [](int Folder, const char* Name) {
      HoldAsAnother(Folder, Name);
      raise(SIGTERM);
      return Real.CreateNamed(Folder, Name);
    };
    return Table;
  }
  // An unnamed file: the signal comes as the completed file is given its
  // hidden name.
  static TResultFileCalls SignalAsNamed(TResultFileCalls Table) {
    Table.GiveName = [](int Fd, int Folder, const char* Name) {
      const int Result = Real.GiveName(Fd, Folder, Name);
      raise(SIGTERM);
      return Result;
    };
    return Table;
  }
  static TResultFileCalls SignalAsAnotherHoldsTheGivenName(TResultFileCalls Table) {
    Table.GiveName = [](int Fd, int Folder, const char* Name) {
      HoldAsAnother(Folder, Name);
      raise(SIGTERM);
      return Real.GiveName(Fd, Folder, Name);
    };
    return Table;
  }

private:
  // A file of that name, locked in the making through an open file of its
  // own, as another process's save holds it.
  static void HoldAsAnother(int Folder, const char* Name) {
    const int Fd = openat(Folder, Name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    flock(Fd, LOCK_EX);
  }
};

// The signal handler knows a hidden name before it exists: the save's own
// name goes with the signal however close they come, a name not there yet
// is passed over, and another save's file of that name stays.
TEST_P(ComingNameTest, SignalLeavesNoNameOfItsOwn) {
  WriteEarlierFiles();
  WaitForReleasedFiles();
  EXPECT_EXIT(
      {
        std::signal(SIGTERM, SIG_DFL);
        ResultFileCalls = GetParam().Seamed(ResultFileCalls);
        SaveError();
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(ReadFile(ResultsFileName), "earlier\r\n");
  EXPECT_EQ(ReadFile(NamesFileName), "earlier names\r\n");
  const std::vector<std::string> Entries = FolderEntries();
  EXPECT_EQ(std::count_if(Entries.begin(), Entries.end(), IsResultFileInTheMaking),
            static_cast<long>(GetParam().HiddenLeft));
  EXPECT_EQ(Entries.size(), 2 + GetParam().HiddenLeft);
}

INSTANTIATE_TEST_SUITE_P(
    All, ComingNameTest,
    testing::ValuesIn(std::vector<TComingNameCase>{
        {"AsCreated", ComingNameTest::SignalAsCreated, 0},
        {"BeforeCreated", ComingNameTest::SignalBeforeCreated, 0},
        {"AsAnotherHoldsTheName", ComingNameTest::SignalAsAnotherHoldsTheName, 1},
        {"AsNamed", ComingNameTest::SignalAsNamed, 0},
        {"AsAnotherHoldsTheGivenName", ComingNameTest::SignalAsAnotherHoldsTheGivenName, 1},
    }),
    [](const auto& Info) { return Info.param.Description; });

// A crash between the two swaps leaves the new results beside the old
// names, with the old results file and the new names file under hidden
// names; the next save replaces both and removes the hidden files.
TEST_F(SeamedSave, NextSaveMendsACrashBetweenTheSwaps) {
  WriteEarlierFiles();
  WaitForReleasedFiles();
  EXPECT_EXIT(
      {
        ResultFileCalls.Exchange = [](int Folder, const char* From, const char* To) {
          if (std::strcmp(To, NamesFileName) == 0) raise(SIGKILL);
          return Real.Exchange(Folder, From, To);
        };
        SaveError();
      },
      testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(ReadFile(ResultsFileName), "/data/hit0.txt\r\n");
  EXPECT_EQ(ReadFile(NamesFileName), "earlier names\r\n");
  EXPECT_EQ(FolderEntries().size(), 4u);

  EXPECT_EQ(SaveError([](TResultLists& Lists) { AddHits(Lists, 2); }), "");
  EXPECT_EQ(ReadFile(NamesFileName), "hit0.txt\r\nhit1.txt\r\n");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"SearchResults.txt", "SearchResultsNoPath.txt"}));
}

// A folder that takes no new files: the result files of those names are
// rewritten where they are.
class InPlaceSave : public SeamedSave {
protected:
  void SetUp() override {
    SeamedSave::SetUp();
    ResultFileCalls.OpenUnnamed = NoUnnamedFiles;
    ResultFileCalls.CreateNamed = NoNewFiles;
  }
};

TEST_F(InPlaceSave, RewritesTheFilesWhereTheyAre) {
  WriteFile(fs::current_path() / ResultsFileName, std::string(100000, 'z'));
  WriteFile(fs::current_path() / NamesFileName, "earlier names\r\n");
  ASSERT_EQ(link(ResultsFileName, "other name"), 0);
  EXPECT_EQ(SaveError([](TResultLists& Lists) { AddHits(Lists, 20000); }), "");
  std::string Results, Names;
  for (int i = 0; i < 20000; ++i) {
    Results += "/data/hit" + std::to_string(i) + ".txt\r\n";
    Names += "hit" + std::to_string(i) + ".txt\r\n";
  }
  EXPECT_EQ(ReadFile(ResultsFileName), Results);
  EXPECT_EQ(ReadFile(NamesFileName), Names);
  // The same file was rewritten, so its other name shows the new lines too.
  EXPECT_EQ(ReadFile("other name"), Results);
  EXPECT_EQ(FolderEntries(),
            (std::vector<std::string>{"SearchResults.txt", "SearchResultsNoPath.txt", "other name"}));
}

TEST_F(InPlaceSave, NeverWritesThroughALink) {
  WriteFile(fs::current_path() / "target.txt", "kept\r\n");
  fs::create_symlink("target.txt", ResultsFileName);
  WriteFile(fs::current_path() / NamesFileName, "earlier names\r\n");
  EXPECT_EQ(SaveError(), "Cannot create file SearchResults.txt");
  EXPECT_EQ(ReadFile("target.txt"), "kept\r\n");
  EXPECT_EQ(ReadFile(NamesFileName), "earlier names\r\n");
}

// Both a FIFO that nobody reads and one that somebody does are refused
// without waiting.
TEST_F(InPlaceSave, NeverWritesIntoAFifo) {
  ASSERT_EQ(mkfifo(ResultsFileName, 0666), 0);
  WriteFile(fs::current_path() / NamesFileName, "earlier names\r\n");
  EXPECT_EQ(SaveError(), "Cannot create file SearchResults.txt");
  const int Reader = open(ResultsFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  EXPECT_EQ(SaveError(), "Cannot create file SearchResults.txt");
  close(Reader);
  EXPECT_EQ(ReadFile(NamesFileName), "earlier names\r\n");
}

TEST_F(InPlaceSave, AMissingFileCannotBeCreated) {
  WriteFile(fs::current_path() / ResultsFileName, "earlier\r\n");
  EXPECT_EQ(SaveError(), "Cannot create file SearchResultsNoPath.txt");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"SearchResults.txt"});
}

// A folder that cannot take a new file because it is full is no folder that
// refuses new files: its earlier files are not put at risk.
TEST_F(SeamedSave, FullFolderKeepsTheEarlierFiles) {
  WriteEarlierFiles();
  ResultFileCalls.OpenUnnamed = NoUnnamedFiles;
  ResultFileCalls.CreateNamed = [](int, const char*) {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(SaveError(), "Cannot create file SearchResults.txt");
  ExpectEarlierFiles();
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Saves of every kind, one after the other, each replacing the last: once
// the old files are let go, no descriptor is left open.
TEST_F(SeamedSave, RepeatedSavesLeakNoDescriptor) {
  WaitForReleasedFiles();
  const std::size_t Before = OpenDescriptors();
  for (int i = 0; i < 30; ++i) {
    ResultFileCalls = Real;
    if (i % 3 >= 1) ResultFileCalls.OpenUnnamed = NoUnnamedFiles;
    if (i % 3 == 2) ResultFileCalls.CreateNamed = NoNewFiles;
    ASSERT_EQ(SaveError([i](TResultLists& Lists) { AddHits(Lists, i); }), "") << i;
  }
  WaitForReleasedFiles();
  EXPECT_EQ(OpenDescriptors(), Before);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"SearchResults.txt", "SearchResultsNoPath.txt"}));
}

}  // namespace
