// A search with helper threads must look to the window exactly like one
// without: the same calls in the same order (hits, status texts, events),
// the same captions, abort reads, unread files counted at the same points
// and the same errors, whatever the user does meanwhile.

#include "FolderSearch.h"
#include "WorkAhead.h"

#include "RecordingWindow.h"
#include "SharedTreeTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scout alone, and a scout with workers (more threads than this machine
// has CPUs): they interleave with the walk however the scheduler likes, and
// the outcome must not care.
constexpr unsigned HelperCounts[] = {1, 3};
constexpr std::size_t Never = std::numeric_limits<std::size_t>::max();

// A tree with whatever makes the work uneven or the walk's rules matter:
// many small folders, a path deeper than the helpers go and than the walk
// holds open, links in loops and to a folder met elsewhere, dangling links
// (unreadable), a FIFO, hidden files and folders, files of several blocks
// and a folder of several chunks.
void BuildFixture(const fs::path& Root) {
  WriteFile(Root / "a.txt", "NEEDLE");
  WriteFile(Root / "b.txt", "OTHER");
  WriteFile(Root / "c.dat", "NEEDLE OTHER");
  WriteFile(Root / ".hidden.txt", "NEEDLE");
  WriteFile(Root / ".h" / "x.txt", "NEEDLE");
  const char* const Contents[] = {"xx NEEDLE", "OTHER", "NEEDLE OTHER"};
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 3; ++j)
      WriteFile(Root / ("w" + std::to_string(i)) / ("f" + std::to_string(j) + ".txt"),
                Contents[(i + j) % 3]);
  fs::path Deep = Root / "deep";
  for (int Level = 0; Level < 40; ++Level) {
    Deep /= "d";
    WriteFile(Deep / "n.txt", Level % 2 ? "NEEDLE" : "OTHER");
  }
  BuildTree(Root, {"loops/up -> ..", "loops/self -> .", "loops/w1 -> ../w1",
                   "loops/gone.txt -> missing", "loops/gone2.dat -> missing",
                   "deep/d/back -> ../.."});
  mkfifo((Root / "loops" / "pipe.txt").c_str(), 0600);
  WriteFile(Root / "big" / "long.txt", std::string(600 * 1024, 'x') + "NEEDLE");
  WriteFile(Root / "big" / "long2.txt", std::string(600 * 1024, 'x') + "OTHER");
  const std::string LongName(200, 'n');
  for (int i = 0; i < 300; ++i)
    WriteFile(Root / "wide" / (LongName + std::to_string(i) + ".txt"), i % 5 ? "OTHER" : "NEEDLE");
}

// A window whose hit list refuses the hit at RefuseAt, as a full list would.
class TRefusingWindow : public TRecordingWindow {
public:
  std::size_t RefuseAt = Never;
  void AddHit(const std::string& FullPath) override {
    if (Hits.size() == RefuseAt) throw EListInsertError();
    TRecordingWindow::AddHit(FullPath);
  }
};

struct TScenario {
  std::string Description;
  bool Grep = true;
  std::string Text = "NEEDLE";
  bool Abort = false;
  bool Recurse = true;
  std::size_t RefuseAt = Never;
  // What the user does at the Event-th offer of events (counted from 1).
  std::function<void(TRecordingWindow& Window, int Event)> User = {};
};

void PrintTo(const TScenario& Scenario, std::ostream* Out) { *Out << Scenario.Description; }

struct TOutcome {
  std::vector<std::string> Hits;
  std::vector<std::string> Captions;
  std::vector<std::string> Calls;
  std::string Status;
  int AbortReads = 0;
  std::vector<std::size_t> UnreadAtEvents;
  std::size_t Unread = 0;
  std::string FirstUnread;
  std::string Error;
  TWorkAheadCounts Counts;
};

void ExpectSame(const TOutcome& Threaded, const TOutcome& Alone) {
  EXPECT_EQ(Threaded.Hits, Alone.Hits);
  EXPECT_EQ(Threaded.Captions, Alone.Captions);
  EXPECT_EQ(Threaded.Calls, Alone.Calls);
  EXPECT_EQ(Threaded.Status, Alone.Status);
  EXPECT_EQ(Threaded.AbortReads, Alone.AbortReads);
  EXPECT_EQ(Threaded.UnreadAtEvents, Alone.UnreadAtEvents);
  EXPECT_EQ(Threaded.Unread, Alone.Unread);
  EXPECT_EQ(Threaded.FirstUnread, Alone.FirstUnread);
  EXPECT_EQ(Threaded.Error, Alone.Error);
}

TOutcome SearchWith(const TScenario& Scenario, const fs::path& Root, unsigned HelperCount) {
  TRefusingWindow Window;
  Window.Grep = Scenario.Grep;
  Window.Text = Scenario.Text;
  Window.Abort = Scenario.Abort;
  Window.RefuseAt = Scenario.RefuseAt;
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  Search.SetHelperThreads(HelperCount);
  TOutcome Outcome;
  int Event = 0;
  Window.OnProcessMessages = [&] {
    Outcome.UnreadAtEvents.push_back(Search.UnreadFiles().Count);
    if (Scenario.User) Scenario.User(Window, ++Event);
    // Lets the helpers get ahead; the outcome never depends on it.
    if (HelperCount > 0) std::this_thread::yield();
  };
  try {
    Search.SearchFolder(Root.string(), "*.txt;*.dat", Scenario.Recurse);
  } catch (const std::exception& Error) {
    Outcome.Error = Error.what();
  }
  Outcome.Hits = Window.Hits;
  Outcome.Captions = Window.Captions;
  Outcome.Calls = Window.Calls;
  Outcome.Status = Window.Status;
  Outcome.AbortReads = Window.AbortReads;
  Outcome.Unread = Search.UnreadFiles().Count;
  Outcome.FirstUnread = UnreadFilesMessage(Search.UnreadFiles());
  Outcome.Counts = Search.WorkAheadCounts();
  return Outcome;
}

class WorkAheadTest : public TSharedTreeTest<TScenario, BuildFixture> {};

TEST_P(WorkAheadTest, WindowSeesTheSameAsWithoutHelpers) {
  const TOutcome Alone = SearchWith(GetParam(), Fixture->Path(), 0);
  for (const unsigned HelperCount : HelperCounts)
    for (int Round = 0; Round < 2; ++Round) {
      SCOPED_TRACE(std::to_string(HelperCount) + " helpers, round " + std::to_string(Round));
      ExpectSame(SearchWith(GetParam(), Fixture->Path(), HelperCount), Alone);
    }
}

std::vector<TScenario> Scenarios() {
  return {
      {.Description = "NamesOnly", .Grep = false},
      {.Description = "Grep"},
      {.Description = "GrepWithoutRecurse", .Recurse = false},
      {.Description = "TextChangesOnce",
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event == 40) Window.Text = "OTHER";
       }},
      {.Description = "TextChangesOften",
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event % 7 == 0) Window.Text = Window.Text == "NEEDLE" ? "OTHER" : "NEEDLE";
       }},
      {.Description = "TextCleared",
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event == 50) Window.Text.clear();
       }},
      {.Description = "GrepOffThenOn",
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event == 30) Window.Grep = false;
         if (Event == 90) Window.Grep = true;
       }},
      {.Description = "GrepOnLater",
       .Grep = false,
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event == 25) Window.Grep = true;
       }},
      {.Description = "AbortBeforehand", .Abort = true},
      {.Description = "AbortEarly",
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event == 5) Window.Abort = true;
       }},
      {.Description = "AbortLater",
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event == 150) Window.Abort = true;
       }},
      {.Description = "ListRefusesAHit", .RefuseAt = 20},
  };
}

INSTANTIATE_TEST_SUITE_P(All, WorkAheadTest, testing::ValuesIn(Scenarios()),
                         [](const auto& Info) { return Info.param.Description; });

// Every file holds OLD or NEW; the text changes from OLD to NEW part-way.
// A file tested before the change holds OLD, one tested after it NEW: the
// hit added right after the change may be either (its text was read
// before), every later one holds NEW.
TEST(WorkAhead, FilesTestedAfterAChangeOfTextUseTheNewText) {
  TTempDir Dir;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 10; ++j)
      WriteFile(Dir.Path() / ("f" + std::to_string(i)) / ("g" + std::to_string(j) + ".txt"),
                (i + j) % 2 ? "OLD" : "NEW");
  for (const unsigned HelperCount : {0u, HelperCounts[0], HelperCounts[1]}) {
    TRecordingWindow Window;
    Window.Grep = true;
    Window.Text = "OLD";
    std::size_t HitsAtChange = Never;
    int Event = 0;
    Window.OnProcessMessages = [&] {
      if (++Event != 60) return;
      Window.Text = "NEW";
      HitsAtChange = Window.Hits.size();
    };
    TResultLists Lists;
    TFolderSearch Search(Window, Lists);
    Search.SetHelperThreads(HelperCount);
    Search.SearchFolder(Dir.Path().string(), "*.txt", true);
    ASSERT_NE(HitsAtChange, Never);
    ASSERT_GT(Window.Hits.size(), HitsAtChange + 1);
    for (std::size_t i = 0; i < Window.Hits.size(); ++i) {
      if (i < HitsAtChange) {
        EXPECT_EQ(ReadFile(Window.Hits[i]), "OLD") << i;
      } else if (i > HitsAtChange) {
        EXPECT_EQ(ReadFile(Window.Hits[i]), "NEW") << i;
      }
    }
  }
}

// ---- forced interleavings

using P = TPausePoint;

// A seam that records which thread reached which point how often, and holds
// a thread at a chosen arrival until other points have been reached (or the
// search stops the helpers, so that a test that goes wrong fails instead of
// hanging). Actions run on the arriving thread before its arrival counts.
class TScript : public TWorkAheadSeam {
public:
  struct THold {
    TPausePoint At;
    int Arrival;  // 1 for the first
    std::vector<TPausePoint> Until;
    int Times = 1;  // how often each of Until must have been reached
  };
  std::vector<THold> Holds;
  std::map<std::pair<TPausePoint, int>, std::function<void()>> Actions;
  bool SettleFirst = false;

  TScript() { SetWorkAheadSeam(this); }
  ~TScript() override { SetWorkAheadSeam(nullptr); }

  void At(TPausePoint Point) override {
    std::unique_lock Lock(FLock);
    const int Arrival = FArrivals[Point] + 1;
    if (const auto Action = Actions.find({Point, Arrival}); Action != Actions.end()) {
      Lock.unlock();
      Action->second();
      Lock.lock();
    }
    FArrivals[Point] = Arrival;
    FChanged.notify_all();
    for (const THold& Hold : Holds)
      if (Hold.At == Point && Hold.Arrival == Arrival)
        FChanged.wait(Lock, [&] {
          if (FArrivals[P::ppStopping] > 0) return true;
          for (const TPausePoint Other : Hold.Until)
            if (FArrivals[Other] < Hold.Times) return false;
          return true;
        });
  }
  bool Settle() const override { return SettleFirst; }

  int Arrivals(TPausePoint Point) {
    const std::lock_guard Lock(FLock);
    return FArrivals[Point];
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::map<TPausePoint, int> FArrivals;
};

// With the helpers made to do all they can before every folder the walk
// asks for, they supply most of its listings and answers: a rule of the
// walk that the scout did not follow would leave them to the walk.
TEST_F(WorkAheadTest, HelpersSupplyMostListingsAndAnswers) {
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Fixture->Path(), 0);
  for (const unsigned HelperCount : HelperCounts) {
    SCOPED_TRACE(std::to_string(HelperCount) + " helpers");
    TScript Script;
    Script.SettleFirst = true;
    const TOutcome Threaded = SearchWith({.Description = "Grep"}, Fixture->Path(), HelperCount);
    ExpectSame(Threaded, Alone);
    const TWorkAheadCounts& Counts = Threaded.Counts;
    // All but the folders deeper than the scout goes.
    EXPECT_GT(Counts.ListingsAhead, 4 * Counts.ListingsByWalk);
    EXPECT_GT(Counts.AnswersAhead, 4 * Counts.AnswersByWalk);
  }
}

// Files with long names: the folder's listing takes several chunks.
void BuildWideFolder(const fs::path& Folder, int Files = 300) {
  const std::string LongName(200, 'n');
  for (int i = 0; i < Files; ++i)
    WriteFile(Folder / (LongName + std::to_string(i) + ".txt"), i % 5 ? "OTHER" : "NEEDLE");
}

// The walk asks for the start folder while the scout is part-way through
// reading it: the walk waits for it (offering the events of its chunks)
// instead of reading it again.
TEST(WorkAheadSeam, WalkWaitsForAFolderBeingRead) {
  TTempDir Dir;
  BuildWideFolder(Dir.Path());
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Dir.Path(), 0);
  TScript Script;
  Script.Holds = {{P::ppWalkAsks, 1, {P::ppScoutChunk}}, {P::ppScoutChunk, 1, {P::ppWalkWaits}}};
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 1);
  ExpectSame(Threaded, Alone);
  EXPECT_GE(Script.Arrivals(P::ppWalkWaits), 1);
  EXPECT_EQ(Threaded.Counts.ListingsAhead, 1u);
  EXPECT_EQ(Threaded.Counts.ListingsByWalk, 0u);
}

// The scout is held before it begins any folder: the walk never waits for
// it, reads every folder itself, and the search is the same.
TEST(WorkAheadSeam, WalkReadsWhatTheScoutHasNotBegun) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"a/x.txt", "a/b/y.txt", "c/z.txt"});
  WriteFile(Dir.Path() / "r.txt", "NEEDLE");
  WriteFile(Dir.Path() / "a" / "n.txt", "NEEDLE");
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Dir.Path(), 0);
  TScript Script;
  Script.Holds = {{P::ppScoutClaims, 1, {P::ppWalkWaits}}};
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 3);
  ExpectSame(Threaded, Alone);
  EXPECT_EQ(Script.Arrivals(P::ppWalkWaits), 0);
  EXPECT_EQ(Threaded.Counts.ListingsAhead, 0u);
  EXPECT_EQ(Threaded.Counts.ListingsByWalk, 4u);
}

// A worker is part-way through a long file when the walk comes to it: the
// walk waits for the answer, offering the events of the file's blocks.
TEST(WorkAheadSeam, WalkWaitsForAWorkerMidFile) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "long.txt", std::string(600 * 1024, 'x') + "NEEDLE");
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Dir.Path(), 0);
  TScript Script;
  Script.Holds = {{P::ppWalkAsks, 1, {P::ppWorkerBlock}}, {P::ppWorkerBlock, 1, {P::ppWalkWaits}}};
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 2);
  ExpectSame(Threaded, Alone);
  EXPECT_GE(Script.Arrivals(P::ppWalkWaits), 1);
  EXPECT_EQ(Threaded.Counts.AnswersAhead, 1u);
  EXPECT_EQ(Threaded.Counts.AnswersByWalk, 0u);
}

// A window whose text changes after the helpers took it: nothing they work
// out is used, so the walk never waits for them.
class TTextChangingWindow : public TRecordingWindow {
public:
  std::string TextToFind() override { return Reads++ == 0 ? "NEEDLE" : "OTHER"; }
  int Reads = 0;
};

// The user aborts while the scout is part-way through a folder and a worker
// part-way through a file: both leave their work at once.
TEST(WorkAheadSeam, StopLeavesAFolderAndAFilePartWay) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "long.txt", std::string(1024 * 1024, 'x') + "NEEDLE");
  // The subfolder pass handles its first entry and then reads the abort
  // flag: the file must come first, so that the wide folder is not entered.
  std::string Wide = "w0";
  BuildWideFolder(Dir.Path() / Wide);
  for (int i = 1; ListingOrder(Dir.Path()).front() != "long.txt"; ++i) {
    fs::rename(Dir.Path() / Wide, Dir.Path() / ("w" + std::to_string(i)));
    Wide = "w" + std::to_string(i);
  }
  TScript Script;
  Script.Holds = {{P::ppWalkAsks, 1, {P::ppScoutChunk, P::ppWorkerBlock}},
                  {P::ppScoutChunk, 1, {P::ppStopping}},
                  {P::ppWorkerBlock, 1, {P::ppStopping}}};
  TTextChangingWindow Window;
  Window.Grep = true;
  Window.Abort = true;
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  Search.SetHelperThreads(2);
  Search.SearchFolder(Dir.Path().string(), "*.txt", true);
  EXPECT_TRUE(Window.Hits.empty());
  EXPECT_EQ(Script.Arrivals(P::ppWalkWaits), 0);
  // Let go at the stop, each reads no further chunk or block.
  EXPECT_EQ(Script.Arrivals(P::ppScoutChunk), 1);
  EXPECT_EQ(Script.Arrivals(P::ppWorkerBlock), 1);
}

// Waits until the system clock used for change times has passed the change
// time of Folder, so that a change made now shows in it.
void PassChangeTime(const fs::path& Folder) {
  struct stat Info;
  ASSERT_EQ(stat(Folder.c_str(), &Info), 0);
  timespec Now;
  do {
    clock_gettime(CLOCK_REALTIME_COARSE, &Now);
  } while (Now.tv_sec < Info.st_ctim.tv_sec ||
           (Now.tv_sec == Info.st_ctim.tv_sec && Now.tv_nsec <= Info.st_ctim.tv_nsec));
}

// A file is added to a folder after the scout read it and before the walk
// comes to it: the walk reads the folder again and lists the new file.
TEST(WorkAheadSeam, FolderChangedAfterItWasReadIsReadAgain) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "s" / "a.txt", "NEEDLE");
  TScript Script;
  Script.Actions[{P::ppScoutShared, 2}] = [&] {
    PassChangeTime(Dir.Path() / "s");
    WriteFile(Dir.Path() / "s" / "b.txt", "NEEDLE");
  };
  Script.Holds = {{P::ppWalkAsks, 1, {P::ppScoutShared}, 2}};
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 1);
  std::vector<std::string> Expected;
  for (const std::string& Name : ListingOrder(Dir.Path() / "s"))
    Expected.push_back((Dir.Path() / "s" / Name).string());
  EXPECT_EQ(Threaded.Hits, Expected);
  EXPECT_EQ(Threaded.Counts.ListingsAhead, 1u);
  EXPECT_EQ(Threaded.Counts.ListingsByWalk, 1u);
}

// The scout, out of room, holds folders the walk will not ask for (their
// subfolders went while the walk was on its way): the walk drops them and
// reads on, and the scout goes on from there.
TEST(WorkAheadSeam, FoldersPassedByAreDroppedAndTheScoutGoesOn) {
  const auto Build = [](const fs::path& Root) {
    for (const char* Top : {"p", "q"}) {
      WriteFile(Root / Top / "hit.txt", "NEEDLE");
      for (int i = 0; i < 70; ++i) fs::create_directories(Root / Top / ("g" + std::to_string(i)));
    }
  };
  const auto Search = [&](unsigned Helpers, bool Settle) {
    TTempDir Dir;
    Build(Dir.Path());
    const fs::path First = Dir.Path() / ListingOrder(Dir.Path()).front();
    TScript Script;
    Script.SettleFirst = Settle;
    TRecordingWindow Window;
    Window.Grep = true;
    Window.Text = "NEEDLE";
    // On the way into the first folder, its subfolders go.
    Window.OnProcessMessages = [&] {
      if (Window.Captions.size() != 2 || !fs::exists(First / "g0")) return;
      for (int i = 0; i < 70; ++i) fs::remove(First / ("g" + std::to_string(i)));
    };
    TResultLists Lists;
    TFolderSearch Search(Window, Lists);
    Search.SetHelperThreads(Helpers);
    Search.SearchFolder(Dir.Path().string(), "*.txt", true);
    std::vector<std::string> Hits;
    for (const std::string& Hit : Window.Hits) Hits.push_back(Hit.substr(Dir.Path().string().size()));
    return std::make_pair(Hits, Window.Calls);
  };
  const auto Alone = Search(0, false);
  ASSERT_EQ(Alone.first.size(), 2u);
  EXPECT_EQ(Search(1, true), Alone);
  EXPECT_EQ(Search(3, true), Alone);
}

TEST(WorkAhead, PinnedToOneCpuStartsNoHelper) {
  cpu_set_t All;
  ASSERT_EQ(sched_getaffinity(0, sizeof All, &All), 0);
  int First = 0;
  while (!CPU_ISSET(First, &All)) ++First;
  cpu_set_t One;
  CPU_ZERO(&One);
  CPU_SET(First, &One);
  ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
  const unsigned Pinned = TWorkAhead::HelperThreads();
  ASSERT_EQ(sched_setaffinity(0, sizeof All, &All), 0);
  EXPECT_EQ(Pinned, 0u);
}

// The helpers hold folders open; with few files allowed, they could take
// the ones the walk needs, so they are not started.
TEST(WorkAhead, LowLimitOfOpenFilesStartsNoHelper) {
  rlimit Old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Old), 0);
  rlimit Low = Old;
  Low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
  const unsigned Limited = TWorkAhead::HelperThreads();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Old), 0);
  EXPECT_EQ(Limited, 0u);
}

}  // namespace
