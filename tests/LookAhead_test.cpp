// A search with helper threads must look to the window exactly like one
// without: the same calls in the same order (hits, status texts, events),
// the same captions, abort reads, unread files counted at the same points
// and the same errors, whatever the user does meanwhile. And the helpers
// must do their work once, in the walk's order, from the folders the walk
// reaches.

#include "FolderSearch.h"
#include "LookAhead.h"
#include "DirectoryListingTesting.h"
#include "LookAheadTesting.h"

#include "RecordingWindow.h"
#include "SharedTreeTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One helper (the count on two CPUs), and more helpers than this machine
// has CPUs: they interleave with the walk however the scheduler likes, and
// the outcome must not care.
constexpr unsigned HelperLimits[] = {1, 3};
constexpr std::size_t Never = std::numeric_limits<std::size_t>::max();

// A tree with whatever makes the work uneven or the walk's rules matter:
// many small folders, a path deeper than the walk holds open, links in
// loops and to a folder met elsewhere, dangling links (unreadable), a FIFO,
// hidden files and folders, files of several blocks and a folder of several
// chunks.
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
  // The search runs to its end: every folder a helper reads is one the
  // walk comes to.
  bool Whole = true;
  bool Grep = true;
  std::string Text = "NEEDLE";
  bool Abort = false;
  bool Recurse = true;
  std::size_t RefuseAt = Never;
  // What the user does at the Event-th offer of events (counted from 1).
  std::function<void(TRecordingWindow& Window, int Event)> User = {};
};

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
  TLookAheadCounts Counts;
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

// Every folder a helper read went to the walk, which read no folder twice.
void ExpectEachFolderListedOnce(const TOutcome& Outcome) {
  EXPECT_EQ(Outcome.Counts.FoldersRead, Outcome.Counts.ListingsAhead);
}

TOutcome SearchWith(const TScenario& Scenario, const fs::path& Root, unsigned HelperLimit) {
  TRefusingWindow Window;
  Window.Grep = Scenario.Grep;
  Window.Text = Scenario.Text;
  Window.Abort = Scenario.Abort;
  Window.RefuseAt = Scenario.RefuseAt;
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  Search.SetHelperLimit(HelperLimit);
  TOutcome Outcome;
  int Event = 0;
  Window.OnProcessMessages = [&] {
    Outcome.UnreadAtEvents.push_back(Search.UnreadFiles().Count);
    if (Scenario.User) Scenario.User(Window, ++Event);
    // Lets the helpers get ahead; the outcome never depends on it.
    if (HelperLimit > 0) std::this_thread::yield();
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
  Outcome.Counts = Search.LookAheadCounts();
  return Outcome;
}

using P = TPausePoint;

// A seam that records which thread reached which point how often, and holds
// a thread at a chosen arrival until other points have been reached (or the
// search stops the helpers, so that a test that goes wrong fails instead of
// hanging). Actions run on the arriving thread before its arrival counts.
// It lives until every helper it saw start has ended.
class TScript : public TLookAheadSeam {
public:
  struct THold {
    TPausePoint At;
    int Arrival;  // 1 for the first
    std::vector<TPausePoint> Until;
    int Times = 1;  // how often each of Until must have been reached
  };
  std::vector<THold> Holds;
  std::map<std::pair<TPausePoint, int>, std::function<void()>> Actions;
  // Runs at every point, on the arriving thread, before anything else.
  std::function<void()> Everywhere;
  bool SettleFirst = false;
  bool AllHelpers = false;
  bool OffersEvents = false;
  bool MayHang = false;
  bool Cold = false;
  std::size_t ListingBound = TLookAhead::ListingBytesAhead;
  // Holds keep their threads through the stop, until Release.
  bool HoldThroughStop = false;

  TScript() { SetLookAheadSeam(this); }
  ~TScript() override {
    SetLookAheadSeam(nullptr);
    std::unique_lock Lock(FLock);
    FChanged.wait(Lock, [&] { return FEnded == FStarted; });
  }

  void At(TPausePoint Point) override {
    if (Everywhere) Everywhere();
    std::unique_lock Lock(FLock);
    const int Arrival = FArrivals[Point] + 1;
    if (Point == P::ppHelperTakes && FSeenHelpers.insert(std::this_thread::get_id()).second)
      ++FStarted;
    if (const auto Action = Actions.find({Point, Arrival}); Action != Actions.end()) {
      Lock.unlock();
      Action->second();
      Lock.lock();
    }
    FArrivals[Point] = Arrival;
    if (Point == P::ppHelperEnds) ++FEnded;
    FChanged.notify_all();
    for (const THold& Hold : Holds)
      if (Hold.At == Point && Hold.Arrival == Arrival)
        FChanged.wait(Lock, [&] {
          if (FArrivals[P::ppStopping] > 0 && !HoldThroughStop) return true;
          for (const TPausePoint Other : Hold.Until)
            if (FArrivals[Other] < Hold.Times) return false;
          return true;
        });
  }
  bool Settle() const override { return SettleFirst; }
  bool EveryHelperAtOnce() const override { return AllHelpers; }
  bool OffersWhileStuck() const override { return OffersEvents; }
  bool EveryFileSystemMayHang() const override { return MayHang; }
  bool EveryReadWaits() const override { return Cold; }
  std::size_t ListingBytesAhead() const override { return ListingBound; }

  int Arrivals(TPausePoint Point) {
    const std::lock_guard Lock(FLock);
    return FArrivals[Point];
  }
  // Waits until Point has been reached Times times.
  void WaitFor(TPausePoint Point, int Times = 1) {
    std::unique_lock Lock(FLock);
    FChanged.wait(Lock, [&] { return FArrivals[Point] >= Times; });
  }
  // Lets go of the threads held through the stop.
  void Release() {
    const std::lock_guard Lock(FLock);
    HoldThroughStop = false;
    FChanged.notify_all();
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::map<TPausePoint, int> FArrivals;
  std::set<std::thread::id> FSeenHelpers;
  int FStarted = 0;
  int FEnded = 0;
};

// How the helpers are let loose in a differential run.
struct TMode {
  const char* Name;
  bool Cold;        // every read counts as slow: helpers start by the program's rule
  bool AllHelpers;  // every helper at once, the tree taken for cold
  bool Settle;
  bool MayHang = false;  // every listing and test goes to a helper
};
constexpr TMode Modes[] = {{"as in the program, cold", true, false, false},
                           {"every helper at once", false, true, false},
                           {"every helper at once, settled", false, true, true},
                           {"on file systems that may hang", false, false, false, true}};

class LookAheadTest : public TSharedTreeTest<TScenario, BuildFixture> {};

TEST_P(LookAheadTest, WindowSeesTheSameAsWithoutHelpers) {
  const TOutcome Alone = SearchWith(GetParam(), Fixture->Path(), 0);
  EXPECT_EQ(Alone.Counts.Helpers, 0u);
  for (const TMode& Mode : Modes)
    for (const unsigned Limit : HelperLimits) {
      SCOPED_TRACE(std::string(Mode.Name) + ", at most " + std::to_string(Limit) + " helpers");
      TScript Script;
      Script.AllHelpers = Mode.AllHelpers;
      Script.SettleFirst = Mode.Settle;
      Script.MayHang = Mode.MayHang;
      Script.Cold = Mode.Cold;
      const TOutcome Threaded = SearchWith(GetParam(), Fixture->Path(), Limit);
      ExpectSame(Threaded, Alone);
      if (GetParam().Whole) {
        ExpectEachFolderListedOnce(Threaded);
        // A folder alone is too little for the rule to start one.
        if (GetParam().Recurse) {
          EXPECT_GT(Threaded.Counts.Helpers, 0u);
        }
      }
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
      {.Description = "AbortBeforehand",
       .Whole = false, .Abort = true},
      {.Description = "AbortEarly",
       .Whole = false,
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event == 5) Window.Abort = true;
       }},
      {.Description = "AbortLater",
       .Whole = false,
       .User = [](TRecordingWindow& Window, int Event) {
         if (Event == 150) Window.Abort = true;
       }},
      {.Description = "AbortInsideALongFile",
       .Whole = false,
       .User = [](TRecordingWindow& Window, int) {
         if (Window.Captions.size() > 1 && Window.Captions.back().ends_with("/big")) Window.Abort = true;
       }},
      {.Description = "ListRefusesAHit",
       .Whole = false, .RefuseAt = 20},
  };
}

INSTANTIATE_TEST_SUITE_P(All, LookAheadTest, testing::ValuesIn(Scenarios()),
                         [](const auto& Info) { return Info.param.Description; });

// Every file holds OLD or NEW; the text changes from OLD to NEW part-way.
// A file tested before the change holds OLD, one tested after it NEW: the
// hit added right after the change may be either (its text was read
// before), every later one holds NEW.
TEST(LookAhead, FilesTestedAfterAChangeOfTextUseTheNewText) {
  TTempDir Dir;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 10; ++j)
      WriteFile(Dir.Path() / ("f" + std::to_string(i)) / ("g" + std::to_string(j) + ".txt"),
                (i + j) % 2 ? "OLD" : "NEW");
  for (const unsigned Limit : {0u, HelperLimits[0], HelperLimits[1]}) {
    TScript Script;
    Script.AllHelpers = true;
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
    Search.SetHelperLimit(Limit);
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

// With the helpers made to do all they can before every folder the walk
// asks for, they supply most of its listings and answers: a rule of the
// walk that they did not follow would leave the work to the walk.
TEST_F(LookAheadTest, HelpersSupplyMostListingsAndAnswers) {
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Fixture->Path(), 0);
  for (const bool Grep : {true, false})
    for (const unsigned Limit : HelperLimits) {
      SCOPED_TRACE(std::string(Grep ? "grep, " : "names, ") + std::to_string(Limit) + " helpers");
      TScript Script;
      Script.SettleFirst = true;
      Script.AllHelpers = true;
      const TOutcome Threaded = SearchWith({.Description = "", .Grep = Grep}, Fixture->Path(), Limit);
      if (Grep) ExpectSame(Threaded, Alone);
      ExpectEachFolderListedOnce(Threaded);
      const TLookAheadCounts& Counts = Threaded.Counts;
      // All but the start folder, which the walk reads before anything.
      EXPECT_EQ(Counts.ListingsByWalk, 1u);
      EXPECT_GT(Counts.ListingsAhead, 50u);
      if (Grep) {
        EXPECT_GT(Counts.AnswersAhead, 4 * Counts.AnswersByWalk);
      }
    }
}

// Files of several blocks, with one helper: a test of more than one block
// is answered ahead too, and the walk reads none of them itself.
TEST(LookAhead, LongFilesAreAnsweredAheadByOneHelper) {
  TTempDir Dir;
  for (int i = 0; i < 12; ++i)
    WriteFile(Dir.Path() / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i) + ".txt"),
              std::string(700 * 1024, 'x') + (i % 4 ? "OTHER" : "NEEDLE"));
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Dir.Path(), 0);
  TScript Script;
  Script.SettleFirst = true;
  Script.AllHelpers = true;
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 1);
  ExpectSame(Threaded, Alone);
  EXPECT_EQ(Threaded.Counts.Helpers, 1u);
  EXPECT_EQ(Threaded.Counts.AnswersAhead, 12u);
  EXPECT_EQ(Threaded.Counts.AnswersByWalk, 0u);
}

// ---- forced interleavings

// Files with long names: the folder's listing takes several chunks.
void BuildWideFolder(const fs::path& Folder, int Files = 300) {
  const std::string LongName(200, 'n');
  for (int i = 0; i < Files; ++i)
    WriteFile(Folder / (LongName + std::to_string(i) + ".txt"), i % 5 ? "OTHER" : "NEEDLE");
}

// The walk asks for a folder while a helper is part-way through reading it:
// the walk waits for it (offering the events of its chunks) instead of
// reading it again.
TEST(LookAheadSeam, WalkWaitsForAFolderBeingRead) {
  TTempDir Dir;
  BuildWideFolder(Dir.Path() / "w");
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Dir.Path(), 0);
  TScript Script;
  Script.AllHelpers = true;
  Script.Holds = {{P::ppWalkAsks, 2, {P::ppReaderChunk}}, {P::ppReaderChunk, 1, {P::ppWalkWaits}}};
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 1);
  ExpectSame(Threaded, Alone);
  EXPECT_GE(Script.Arrivals(P::ppWalkWaits), 1);
  EXPECT_EQ(Threaded.Counts.ListingsAhead, 1u);
  EXPECT_EQ(Threaded.Counts.ListingsByWalk, 1u);
}

// The helpers are held before they take any work: the walk never waits for
// them, reads every folder itself, and the search is the same.
TEST(LookAheadSeam, WalkReadsWhatTheHelpersHaveNotBegun) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"a/x.txt", "a/b/y.txt", "c/z.txt"});
  WriteFile(Dir.Path() / "r.txt", "NEEDLE");
  WriteFile(Dir.Path() / "a" / "n.txt", "NEEDLE");
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Dir.Path(), 0);
  TScript Script;
  Script.AllHelpers = true;
  for (int Helper = 1; Helper <= 3; ++Helper)
    Script.Holds.push_back({P::ppHelperTakes, Helper, {P::ppWalkWaits}});
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 3);
  ExpectSame(Threaded, Alone);
  EXPECT_EQ(Script.Arrivals(P::ppWalkWaits), 0);
  EXPECT_EQ(Threaded.Counts.ListingsAhead, 0u);
  EXPECT_EQ(Threaded.Counts.ListingsByWalk, 4u);
  EXPECT_EQ(Threaded.Counts.AnswersAhead, 0u);
}

// A helper is part-way through a long file when the walk comes to it: the
// walk waits for the answer, offering the events of the file's blocks.
TEST(LookAheadSeam, WalkWaitsForAHelperMidFile) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "s" / "long.txt", std::string(600 * 1024, 'x') + "NEEDLE");
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Dir.Path(), 0);
  TScript Script;
  Script.AllHelpers = true;
  Script.Holds = {{P::ppWalkAsks, 2, {P::ppWorkerBlock}}, {P::ppWorkerBlock, 1, {P::ppWalkWaits}}};
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 2);
  ExpectSame(Threaded, Alone);
  EXPECT_GE(Script.Arrivals(P::ppWalkWaits), 1);
  EXPECT_EQ(Threaded.Counts.AnswersAhead, 1u);
  EXPECT_EQ(Threaded.Counts.AnswersByWalk, 0u);
}

// Where reads may never answer, a long file of the walk's own folder is
// read by a helper, and the walk waits, offering the events of its blocks.
TEST(LookAheadSeam, WalkHandsItsFilesToAHelperWhereReadsMayHang) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "long.txt", std::string(600 * 1024, 'x') + "NEEDLE");
  const TOutcome Alone = SearchWith({.Description = "Grep"}, Dir.Path(), 0);
  TScript Script;
  Script.MayHang = true;
  const TOutcome Threaded = SearchWith({.Description = "Grep"}, Dir.Path(), 1);
  ExpectSame(Threaded, Alone);
  // Its blocks were read by a helper.
  EXPECT_GE(Script.Arrivals(P::ppWorkerBlock), 2);
}

// A window whose text changes after the helpers took it: nothing they work
// out is used.
class TTextChangingWindow : public TRecordingWindow {
public:
  std::string TextToFind() override { return Reads++ == 0 ? "NEEDLE" : "OTHER"; }
  int Reads = 0;
};

// The user aborts while one helper is part-way through a folder and another
// part-way through a file: both leave their work at once.
TEST(LookAheadSeam, StopLeavesAFolderAndAFilePartWay) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "a" / "long.txt", std::string(1024 * 1024, 'x') + "NEEDLE");
  // The subfolder pass reads the abort flag from its second entry on: the
  // folder of the long file must come first, so that the wide folder is
  // not entered.
  std::string Wide = "w0";
  BuildWideFolder(Dir.Path() / Wide);
  for (int i = 1; ListingOrder(Dir.Path()).front() != "a"; ++i) {
    fs::rename(Dir.Path() / Wide, Dir.Path() / ("w" + std::to_string(i)));
    Wide = "w" + std::to_string(i);
  }
  TScript Script;
  Script.AllHelpers = true;
  Script.Holds = {{P::ppReaderChunk, 1, {P::ppStopping}}, {P::ppWorkerBlock, 1, {P::ppStopping}}};
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "NEEDLE";
  // On its way into the first folder, the walk finds both helpers part-way.
  Window.OnProcessMessages = [&] {
    Script.WaitFor(P::ppReaderChunk);
    Script.WaitFor(P::ppWorkerBlock);
    Window.Abort = true;
  };
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  Search.SetHelperLimit(2);
  Search.SearchFolder(Dir.Path().string(), "*.txt", true);
  EXPECT_TRUE(Window.Hits.empty());
  EXPECT_EQ(Script.Arrivals(P::ppWalkWaits), 0);
  // Let go at the stop, each reads no further chunk or block.
  EXPECT_EQ(Script.Arrivals(P::ppReaderChunk), 1);
  EXPECT_EQ(Script.Arrivals(P::ppWorkerBlock), 1);
}

// Abort pressed during a long file's test ends that test at its next block
// (no hit), and no later file is a hit, not even in a folder entered after
// it: read by the walk itself or by a helper, the window sees the same.
TEST(LookAheadSeam, AbortEndsALongFileAtItsNextBlock) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "long.txt", std::string(4 * 1024 * 1024, 'x') + "NEEDLE");
  WriteFile(Dir.Path() / "z" / "later.txt", "NEEDLE");
  // Its events: before the test, then after the first of its 17 blocks.
  const TScenario Scenario{.Description = "",
                           .User = [](TRecordingWindow& Window, int Event) {
                             if (Event == 2) Window.Abort = true;
                           }};
  TOutcome Alone;
  {
    TScript Script;
    Alone = SearchWith(Scenario, Dir.Path(), 0);
  }
  EXPECT_TRUE(Alone.Hits.empty());
  EXPECT_LE(std::count(Alone.Calls.begin(), Alone.Calls.end(), "events"), 4);
  for (const unsigned Limit : HelperLimits) {
    TScript Script;
    Script.AllHelpers = true;
    ExpectSame(SearchWith(Scenario, Dir.Path(), Limit), Alone);
  }
}

// A read that stops answering part-way through a file (a hung network
// mount) holds only its helper: the walk keeps offering the window its
// events while it waits, Abort ends the search, and the search ends
// without waiting for the helper.
TEST(LookAheadSeam, ReadThatStopsAnsweringHoldsOnlyItsHelper) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "long.txt", std::string(600 * 1024, 'x') + "NEEDLE");
  WriteFile(Dir.Path() / "s" / "later.txt", "NEEDLE");
  TScript Script;
  Script.MayHang = true;
  Script.OffersEvents = true;
  Script.HoldThroughStop = true;
  Script.Holds = {{P::ppWorkerBlock, 1, {P::ppHelperEnds}, 1000}};
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "NEEDLE";
  int Events = 0;
  Window.OnProcessMessages = [&] {
    if (++Events == 5) Window.Abort = true;
  };
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  Search.SetHelperLimit(1);
  Search.SearchFolder(Dir.Path().string(), "*.txt", true);
  EXPECT_TRUE(Window.Hits.empty());
  EXPECT_GE(Events, 5);
  EXPECT_EQ(Script.Arrivals(P::ppHelperEnds), 0);
  Script.Release();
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

// A file is added to a folder after a helper read it and before the walk
// comes to it: the walk reads the folder again and lists the new file.
TEST(LookAheadSeam, FolderChangedAfterItWasReadIsReadAgain) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "s" / "a.txt", "NEEDLE");
  TScript Script;
  Script.AllHelpers = true;
  Script.Actions[{P::ppReaderShared, 1}] = [&] {
    PassChangeTime(Dir.Path() / "s");
    WriteFile(Dir.Path() / "s" / "b.txt", "NEEDLE");
  };
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "NEEDLE";
  // On its way into "s", before it looks at it.
  Window.OnProcessMessages = [&] {
    if (Window.Captions.size() == 2) Script.WaitFor(P::ppReaderShared);
  };
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  Search.SetHelperLimit(1);
  Search.SearchFolder(Dir.Path().string(), "*.txt", true);
  std::vector<std::string> Expected;
  for (const std::string& Name : ListingOrder(Dir.Path() / "s"))
    Expected.push_back((Dir.Path() / "s" / Name).string());
  EXPECT_EQ(Window.Hits, Expected);
  EXPECT_EQ(Search.LookAheadCounts().FoldersRead, 1u);
  EXPECT_EQ(Search.LookAheadCounts().ListingsAhead, 0u);
  EXPECT_EQ(Search.LookAheadCounts().ListingsByWalk, 2u);
}

// The helpers, settled, have read folders the walk will not ask for (they
// went while the walk was on its way): the walk passes them by, they are
// dropped, and the helpers go on from there, so the search is the same.
TEST(LookAheadSeam, FoldersPassedByAreDroppedAndTheHelpersGoOn) {
  const auto Build = [](const fs::path& Root) {
    for (const char* Top : {"p", "q"}) {
      WriteFile(Root / Top / "hit.txt", "NEEDLE");
      for (int i = 0; i < 70; ++i) fs::create_directories(Root / Top / ("g" + std::to_string(i)));
    }
  };
  const auto Search = [&](unsigned Helpers) {
    TTempDir Dir;
    Build(Dir.Path());
    const fs::path First = Dir.Path() / ListingOrder(Dir.Path()).front();
    TScript Script;
    Script.SettleFirst = true;
    Script.AllHelpers = true;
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
    Search.SetHelperLimit(Helpers);
    Search.SearchFolder(Dir.Path().string(), "*.txt", true);
    std::vector<std::string> Hits;
    for (const std::string& Hit : Window.Hits) Hits.push_back(Hit.substr(Dir.Path().string().size()));
    return std::make_tuple(Hits, Window.Calls, Search.LookAheadCounts());
  };
  const auto Alone = Search(0);
  ASSERT_EQ(std::get<0>(Alone).size(), 2u);
  for (const unsigned Limit : HelperLimits) {
    const auto Threaded = Search(Limit);
    EXPECT_EQ(std::get<0>(Threaded), std::get<0>(Alone));
    EXPECT_EQ(std::get<1>(Threaded), std::get<1>(Alone));
    // The second folder's subfolders were read ahead and taken.
    EXPECT_GE(std::get<2>(Threaded).ListingsAhead, 70u);
  }
}

// Watches every folder below Root for being opened.
class TOpenWatch {
public:
  explicit TOpenWatch(const fs::path& Root) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    Watch(Root);
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root))
      if (Entry.is_directory() && !Entry.is_symlink()) Watch(Entry.path());
    // Not those of finding the folders to watch.
    Opened();
  }
  ~TOpenWatch() { close(FFd); }
  TOpenWatch(const TOpenWatch&) = delete;
  TOpenWatch& operator=(const TOpenWatch&) = delete;

  // How many folders were opened or listed since, or only files whose name
  // ends with Suffix.
  int Opened(std::string_view Suffix = {}) const {
    return Count([&](const inotify_event& Event, std::string_view Name) {
      return (Event.mask & (IN_OPEN | IN_ACCESS)) && Name.ends_with(Suffix);
    });
  }
  // How often a folder was opened since, by whichever thread.
  int FoldersOpened() const {
    return Count([](const inotify_event& Event, std::string_view Name) {
      return (Event.mask & IN_OPEN) && Name.empty();
    });
  }

private:
  template <class TCounts>
  int Count(TCounts Counts) const {
    alignas(inotify_event) char Buffer[64 * 1024];
    int Count = 0;
    for (ssize_t Read; (Read = read(FFd, Buffer, sizeof Buffer)) > 0;)
      for (char* At = Buffer; At < Buffer + Read;) {
        const auto* Event = reinterpret_cast<const inotify_event*>(At);
        if (Counts(*Event, Event->len ? Event->name : "")) ++Count;
        At += sizeof(inotify_event) + Event->len;
      }
    return Count;
  }
  void Watch(const fs::path& Folder) {
    ASSERT_GE(inotify_add_watch(FFd, Folder.c_str(), IN_OPEN | IN_ACCESS | IN_ONLYDIR), 0);
  }
  int FFd;
};

// While the start folder B/cur/start is searched, B/cur is renamed and a
// link to a look-alike tree takes its name, before the helpers begin: they
// open every folder from its parent's descriptor and never go there, and
// the hits are those of the tree the search began in.
TEST(LookAheadSeam, ParentSwappedForALinkLeadsNowhere) {
  TTempDir Dir;
  for (const char* Tree : {"cur", "lookalike"})
    for (int i = 0; i < 20; ++i) {
      const fs::path Sub = Dir.Path() / Tree / "start" / ("s" + std::to_string(i));
      WriteFile(Sub / "f.txt", Tree);
      WriteFile(Sub / "t" / "f.txt", Tree);
    }
  const fs::path Start = Dir.Path() / "cur" / "start";
  TOpenWatch Watch(Dir.Path() / "lookalike");
  TScript Script;
  Script.AllHelpers = true;
  for (int Helper = 1; Helper <= static_cast<int>(TLookAhead::MaxHelpers); ++Helper)
    Script.Holds.push_back({P::ppHelperTakes, Helper, {P::ppWalkAnswers}});
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "cur";
  Window.OnProcessMessages = [&] {
    // On the way into the first subfolder.
    if (!fs::exists(Dir.Path() / "moved")) {
      fs::rename(Dir.Path() / "cur", Dir.Path() / "moved");
      fs::create_directory_symlink(Dir.Path() / "lookalike", Dir.Path() / "cur");
    }
    // After the first hit, the helpers having been let go at its test.
    if (Window.Hits.size() == 1) Script.WaitFor(P::ppReaderShared);
  };
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  Search.SetHelperLimit(TLookAhead::MaxHelpers);
  Search.SearchFolder(Start.string(), "*.txt", true);
  EXPECT_EQ(Window.Hits.size(), 40u);
  EXPECT_GT(Search.LookAheadCounts().FoldersRead, 0u);
  EXPECT_EQ(Watch.Opened(), 0);
}

// The walk takes over each folder a helper read with the helper's
// descriptor, after a look of its own: no folder is opened more often than
// by the walk alone.
TEST(LookAheadSeam, WalkTakesOverTheFoldersReadAhead) {
  TTempDir Dir;
  for (const char* Name : {"a/x.txt", "a/b/y.txt", "a/b/c/z.txt", "d/w.txt", "e/f/g/v.txt"})
    WriteFile(Dir.Path() / Name, "NEEDLE");
  TOpenWatch Watch(Dir.Path());
  for (const bool Grep : {false, true}) {
    const TScenario Scenario{.Description = "", .Grep = Grep};
    const TOutcome Alone = SearchWith(Scenario, Dir.Path(), 0);
    const int OpenedAlone = Watch.FoldersOpened();
    for (const unsigned Limit : HelperLimits) {
      SCOPED_TRACE(std::string(Grep ? "grep, " : "names, ") + std::to_string(Limit) + " helpers");
      TScript Script;
      Script.SettleFirst = true;
      Script.AllHelpers = true;
      const TOutcome Threaded = SearchWith(Scenario, Dir.Path(), Limit);
      ExpectSame(Threaded, Alone);
      EXPECT_EQ(Threaded.Counts.ListingsByWalk, 1u);
      EXPECT_EQ(Watch.FoldersOpened(), OpenedAlone);
    }
  }
}

// ---- open files

class TOpenFilesLimit {
public:
  explicit TOpenFilesLimit(rlim_t Count) {
    getrlimit(RLIMIT_NOFILE, &FOld);
    rlimit Low = FOld;
    Low.rlim_cur = Count;
    if (setrlimit(RLIMIT_NOFILE, &Low) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~TOpenFilesLimit() { setrlimit(RLIMIT_NOFILE, &FOld); }
  TOpenFilesLimit(const TOpenFilesLimit&) = delete;
  TOpenFilesLimit& operator=(const TOpenFilesLimit&) = delete;

private:
  rlimit FOld{};
};

// A tree deeper than the walk holds open, with helpers reading ahead under
// low limits of open files: every hit is found, as without them, and no
// helper starts where the limit leaves the walk nothing to spare.
TEST(LookAhead, EveryHitUnderALowLimitOfOpenFiles) {
  TTempDir Tree;
  fs::path Deep = Tree.Path();
  for (int Level = 0; Level < 120; ++Level) {
    Deep /= "d";
    WriteFile(Deep / "n.txt", "NEEDLE");
    for (int j = 0; j < 3; ++j) WriteFile(Deep / ("b" + std::to_string(j)) / "m.txt", "NEEDLE");
  }
  for (const bool Grep : {false, true}) {
    SCOPED_TRACE(Grep ? "grep" : "names");
    const TScenario Scenario{.Description = "", .Grep = Grep};
    const TOutcome Alone = SearchWith(Scenario, Tree.Path(), 0);
    ASSERT_EQ(Alone.Hits.size(), 4u * 120u);
    for (const rlim_t Limit : {rlim_t{40}, rlim_t{64}}) {
      SCOPED_TRACE("limit " + std::to_string(Limit));
      TScript Script;
      Script.AllHelpers = true;
      const TOpenFilesLimit Low(Limit);
      const TOutcome Ahead = SearchWith(Scenario, Tree.Path(), TLookAhead::MaxHelpers);
      ExpectSame(Ahead, Alone);
      if (Limit <= TLookAhead::FilesForTheWalk) EXPECT_EQ(Ahead.Counts.Helpers, 0u);
      else EXPECT_GT(Ahead.Counts.FoldersRead, 0u);
    }
  }
}


// The descriptors this process holds open now; 0 when there is none left
// to look with.
std::size_t OpenDescriptors() {
  std::error_code Error;
  std::size_t Count = 0;
  for (fs::directory_iterator Entry("/proc/self/fd", Error), End; !Error && Entry != End;
       Entry.increment(Error))
    ++Count;
  return Error || Count == 0 ? 0 : Count - 1;  // not the listing's own
}

// The descriptors the look-ahead may hold under the limit of open files.
std::size_t LookAheadBudget() {
  rlimit Limit;
  getrlimit(RLIMIT_NOFILE, &Limit);
  if (Limit.rlim_cur == RLIM_INFINITY) return TLookAhead::DescriptorsAhead;
  if (Limit.rlim_cur <= TLookAhead::FilesForTheWalk) return 0;
  return std::min<std::size_t>(TLookAhead::DescriptorsAhead,
                               Limit.rlim_cur - TLookAhead::FilesForTheWalk);
}

// The most descriptors seen open.
class TDescriptorPeak {
public:
  void Look() {
    // One look at a time: each would see the other's.
    const std::lock_guard Lock(FLock);
    FPeak = std::max(FPeak, OpenDescriptors());
  }
  std::size_t Peak() {
    const std::lock_guard Lock(FLock);
    return FPeak;
  }

private:
  std::mutex FLock;
  std::size_t FPeak = 0;
};

// Folders of ten folders of a file of two blocks (sparse, so that they cost
// no disk), every tenth holding the text at its end.
void BuildLongFiles(const fs::path& Folder, int Count) {
  for (int i = 0; i < Count; ++i) {
    const fs::path File =
        Folder / ("d" + std::to_string(i / 10)) / ("s" + std::to_string(i % 10)) / "f.txt";
    WriteFile(File, "");
    fs::resize_file(File, TContentSearcher::BlockSize + 4096);
    if (i % 10 == 0) {
      FILE* Out = fopen(File.c_str(), "ab");
      fputs("NEEDLE", Out);
      fclose(Out);
    }
  }
}

// However many folders and files the helpers may open ahead, the
// look-ahead holds no more descriptors than its budget (the walk's own few
// besides), and a limit of open files costs no hit at any level.
TEST(LookAhead, DescriptorsStayWithinTheBudget) {
  TTempDir Dir;
  BuildLongFiles(Dir.Path(), 400);
  for (const bool Grep : {true, false}) {
  const TScenario Scenario{.Description = "", .Grep = Grep};
  const TOutcome Alone = SearchWith(Scenario, Dir.Path(), 0);
  ASSERT_EQ(Alone.Hits.size(), Grep ? 40u : 400u);
  // Not the look-ahead's: the result files in the making, each with its
  // folder, and the walk's own (the folders of its path here, the folder
  // just left and the file it tests).
  constexpr std::size_t ForTheWalk = 4 + 5;
  // Descriptors left free (0: the machine's own limit); the fewest leave
  // the search its own and the watch one to look with.
  for (const int Free : {0, static_cast<int>(ForTheWalk) + 1, 40, 50, 52, 56, 60, 100, 1000})
    for (const unsigned Helpers : HelperLimits) {
      SCOPED_TRACE(std::string(Grep ? "grep, " : "names, ") + std::to_string(Free) + " free, " +
                   std::to_string(Helpers) + " helpers");
      const std::size_t Before = OpenDescriptors();
      TDescriptorPeak Peak;
      // At every point a thread of the search reaches; the first helper's
      // first block waits until the walk waits, which meanwhile takes
      // whatever tests it may.
      TScript Script;
      Script.AllHelpers = true;
      Script.Holds = {{P::ppWorkerBlock, 1, {P::ppWalkWaits}}};
      Script.Everywhere = [&] { Peak.Look(); };
      std::optional<TOpenFileLimit> Low;
      if (Free) Low.emplace(Free);
      const std::size_t Budget = LookAheadBudget();
      const TOutcome Ahead = SearchWith(Scenario, Dir.Path(), Helpers);
      Low.reset();
      ExpectSame(Ahead, Alone);
      EXPECT_LE(Peak.Peak(), Before + Budget + ForTheWalk);
    }
  }
}


// A helper that runs out of descriptors testing a file ahead gives no
// answer: the walk, which can let go of what it holds, tests the file
// itself and finds the hit.
TEST(LookAheadSeam, OutOfDescriptorsAheadIsNoAnswer) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "s" / "a.txt", "NEEDLE");
  TScript Script;
  Script.AllHelpers = true;
  Script.SettleFirst = true;
  // The helper reads "s", then tests its file while the walk, which has
  // opened "s", settles: no descriptor is left meanwhile.
  Script.Holds = {{P::ppWalkAsks, 2, {P::ppHelperTakes}, 2}};
  std::optional<TOpenFileLimit> NoneLeft;
  Script.Actions[{P::ppHelperReads, 2}] = [&] { NoneLeft.emplace(0); };
  Script.Actions[{P::ppHelperTakes, 3}] = [&] { NoneLeft.reset(); };
  const TOutcome Threaded = SearchWith({.Description = ""}, Dir.Path(), 1);
  EXPECT_EQ(Threaded.Hits, std::vector<std::string>{(Dir.Path() / "s" / "a.txt").string()});
  EXPECT_EQ(Threaded.Unread, 0u);
  EXPECT_EQ(Threaded.Counts.ListingsAhead, 1u);
  EXPECT_EQ(Threaded.Counts.AnswersByWalk, 1u);
}


// The Grep box is unchecked on the way into the first subfolder, before the
// helpers have begun: they go on reading folders, but open no file.
TEST(LookAheadSeam, GrepUncheckedStopsTheTestsAhead) {
  TTempDir Dir;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 3; ++j)
      WriteFile(Dir.Path() / ("w" + std::to_string(i)) / ("f" + std::to_string(j) + ".txt"), "NEEDLE");
  TOpenWatch Watch(Dir.Path());
  TScript Script;
  Script.AllHelpers = true;
  for (int Helper = 1; Helper <= 3; ++Helper)
    Script.Holds.push_back({P::ppHelperTakes, Helper, {P::ppWalkAsks}, 2});
  const TScenario Scenario{.Description = "",
                           .User = [](TRecordingWindow& Window, int) { Window.Grep = false; }};
  const TOutcome Threaded = SearchWith(Scenario, Dir.Path(), 3);
  EXPECT_EQ(Threaded.Hits.size(), 90u);
  EXPECT_GT(Threaded.Counts.ListingsAhead, 0u);
  EXPECT_EQ(Watch.Opened(".txt"), 0);
}


// Both files of "z" are tested ahead; then, before the walk takes the
// answers, one gains the text and the other loses it (a log that grows, a
// file written anew): the walk tests both again and lists what they hold now.
TEST(LookAheadSeam, AnswerMadeStaleAfterTheTestIsNotTaken) {
  TTempDir Dir;
  const fs::path Gone = Dir.Path() / "z" / "gone.txt";
  const fs::path Late = Dir.Path() / "z" / "late.txt";
  WriteFile(Gone, "NEEDLE");
  WriteFile(Late, "OTHER");
  TScript Script;
  Script.AllHelpers = true;
  Script.SettleFirst = true;
  Script.Actions[{P::ppWalkAnswers, 1}] = [&] {
    PassChangeTime(Gone);
    WriteFile(Gone, "OTHERS");
    FILE* Log = fopen(Late.c_str(), "ab");
    fputs(" NEEDLE", Log);
    fclose(Log);
  };
  const TOutcome Threaded = SearchWith({.Description = ""}, Dir.Path(), 1);
  EXPECT_EQ(Threaded.Hits, std::vector<std::string>{Late.string()});
  EXPECT_EQ(Threaded.Counts.ListingsAhead, 1u);
  EXPECT_EQ(Threaded.Counts.AnswersAhead, 0u);
}


// ---- the bounds of the work ahead

// The helpers do all they may before the walk enters each folder; what
// they had done when the walk went on from its first subfolder: folders
// they read, and folders and files they began to read.
struct TAhead {
  int Read = 0;
  int Began = 0;
};
TAhead AheadOfTheFirstSubfolder(const fs::path& Root, bool Grep, TScript& Script) {
  Script.AllHelpers = true;
  Script.SettleFirst = true;
  TAhead Ahead;
  const auto Note = [&] {
    if (Ahead.Began) return;
    Ahead.Read = Script.Arrivals(P::ppReaderShared);
    Ahead.Began = Script.Arrivals(P::ppHelperReads);
  };
  Script.Actions[{P::ppWalkAsks, 3}] = Note;
  Script.Actions[{P::ppWalkAnswers, 1}] = Note;
  SearchWith({.Description = "", .Grep = Grep}, Root, 3);
  return Ahead;
}

// Once FoldersAhead folders wait for the walk, no helper reads another; the
// walk, taking the first, makes room for one more.
TEST(LookAheadBounds, FoldersAhead) {
  TTempDir Dir;
  for (int i = 0; i < 300; ++i) fs::create_directories(Dir.Path() / ("d" + std::to_string(i)));
  TScript Script;
  const TAhead Ahead = AheadOfTheFirstSubfolder(Dir.Path(), false, Script);
  EXPECT_GE(Ahead.Read, static_cast<int>(TLookAhead::FoldersAhead));
  EXPECT_LE(Ahead.Read, static_cast<int>(TLookAhead::FoldersAhead) + 1);
}

// Tests begun ahead stop at JobsAhead: here all in the folder the walk
// comes to, which it has not begun to test when it enters it.
TEST(LookAheadBounds, JobsAhead) {
  TTempDir Dir;
  for (int i = 0; i < static_cast<int>(TLookAhead::JobsAhead) + 500; ++i)
    WriteFile(Dir.Path() / "t" / ("f" + std::to_string(i) + ".txt"), "x");
  TScript Script;
  const TAhead Ahead = AheadOfTheFirstSubfolder(Dir.Path(), true, Script);
  EXPECT_EQ(Ahead.Read, 1);
  EXPECT_EQ(Ahead.Began - 1, static_cast<int>(TLookAhead::JobsAhead));
}

// The listings ahead stay within their bound, folders being read included:
// two folders, each past the bound alone, read at once: one is left to the
// walk, and no other is begun while the one read waits for the walk.
TEST(LookAheadBounds, ListingBytesAhead) {
  TTempDir Dir;
  for (int i = 0; i < 10; ++i) BuildWideFolder(Dir.Path() / ("w" + std::to_string(i)), 400);
  TScript Script;
  Script.ListingBound = 64 * 1024;
  Script.Holds = {{P::ppReaderChunk, 1, {P::ppHelperReads}, 2}};
  const TAhead Ahead = AheadOfTheFirstSubfolder(Dir.Path(), false, Script);
  // And one more once the walk took the first.
  EXPECT_LE(Ahead.Read, 2);
}

// Heap in use now, in every arena.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

// A folder of many files whose listing gives no types: the helpers ask what
// each entry is before it takes any memory of theirs, so the search holds
// little more than without them.
TEST(LookAheadBounds, UntypedListingCostsNoMemoryPerFile) {
  TTempDir Dir;
  for (int i = 0; i < 20000; ++i) WriteFile(Dir.Path() / "many" / ("f" + std::to_string(i)), "");
  SetUntypedListings(true);
  const auto PeakHeap = [&](unsigned Helpers) {
    std::size_t Peak = 0;
    std::mutex PeakLock;
    const auto Note = [&] {
      const std::lock_guard Lock(PeakLock);
      Peak = std::max(Peak, HeapInUse());
    };
    const std::size_t Before = HeapInUse();
    {
      TScript Script;
      Script.AllHelpers = true;
      Script.Everywhere = Note;
      TRecordingWindow Window;
      Window.OnProcessMessages = Note;
      TResultLists Lists;
      TFolderSearch Search(Window, Lists);
      Search.SetHelperLimit(Helpers);
      Search.SearchFolder(Dir.Path().string(), "*.txt", true);
    }
    return Peak - std::min(Peak, Before);
  };
  const std::size_t Alone = PeakHeap(0);
  const std::size_t Ahead = PeakHeap(3);
  SetUntypedListings(false);
  EXPECT_LE(Ahead, Alone + 2 * 1024 * 1024);
}


// A folder is moved out of the tree right after its helper read it: the
// helper opens nothing more in it, not its files, not its subfolders, and
// the walk, which no longer meets it, lists what is still in the tree.
TEST(LookAheadSeam, FolderMovedOutAfterItsListingIsLeftAlone) {
  TTempDir Dir;
  const fs::path Tree = Dir.Path() / "tree";
  WriteFile(Tree / "a.txt", "NEEDLE");
  for (const char* Name : {"m/f.txt", "m/s1/g.txt", "m/s2/h.txt"}) WriteFile(Tree / Name, "NEEDLE");
  TOpenWatch Watch(Tree / "m");
  for (const bool Grep : {false, true}) {
    SCOPED_TRACE(Grep ? "grep" : "names");
    TScript Script;
    Script.AllHelpers = true;
    Script.Actions[{P::ppReaderShared, 1}] = [&] {
      Watch.Opened();
      fs::rename(Tree / "m", Dir.Path() / "away");
    };
    // The walk, at its first event, is still in the start folder.
    const TScenario Scenario{.Description = "",
                             .Grep = Grep,
                             .User = [&](TRecordingWindow&, int) { Script.WaitFor(P::ppReaderShared); }};
    const TOutcome Threaded = SearchWith(Scenario, Tree, 1);
    EXPECT_EQ(Threaded.Hits, std::vector<std::string>{(Tree / "a.txt").string()});
    EXPECT_EQ(Watch.Opened(), 0);
    fs::rename(Dir.Path() / "away", Tree / "m");
  }
}


// ---- reads that never answer

struct THang {
  std::string Description;
  // The helper's read that never answers.
  int Read;
  bool MayHang;  // every file system counts as one that may hang
  const char* Mask = "x.txt";
  bool Grep = false;
};

class HangTest : public testing::TestWithParam<THang> {};

// A helper's read never answers while the walk waits for it: the window
// keeps getting its events, and Abort, or closing the window, ends the
// search there, without the work waited for and without the helper.
TEST_P(HangTest, AbortAndCloseEndTheWait) {
  const THang& Hang = GetParam();
  TTempDir Dir;
  WriteFile(Dir.Path() / "w" / "x.txt", "NEEDLE");
  WriteFile(Dir.Path() / "small.txt", "NEEDLE");
  for (const bool Close : {false, true}) {
    SCOPED_TRACE(Close ? "close" : "abort");
    TScript Script;
    Script.AllHelpers = !Hang.MayHang;
    Script.MayHang = Hang.MayHang;
    Script.OffersEvents = true;
    Script.HoldThroughStop = true;
    // The walk comes to "w" only once the read has begun.
    Script.Holds = {{P::ppHelperReads, Hang.Read, {P::ppHelperEnds}, 1000},
                    {P::ppWalkAsks, 2, {P::ppHelperReads}, Hang.Read}};
    TRecordingWindow Window;
    Window.Grep = Hang.Grep;
    Window.Text = "NEEDLE";
    int Events = 0;
    Window.OnProcessMessages = [&] {
      if (Script.Arrivals(P::ppHelperReads) >= Hang.Read && ++Events == 3)
        (Close ? Window.Close : Window.Abort) = true;
    };
    TResultLists Lists;
    TFolderSearch Search(Window, Lists);
    Search.SetHelperLimit(1);
    Search.SearchFolder(Dir.Path().string(), Hang.Mask, true);
    EXPECT_TRUE(Window.Hits.empty());
    EXPECT_GE(Events, 3);
    EXPECT_EQ(Script.Arrivals(P::ppHelperEnds), 0);
    Script.Release();
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, HangTest,
    testing::Values(THang{"FolderReadAhead", 1, false},
                    THang{"ListingOnAFileSystemThatMayHang", 1, true},
                    THang{"SmallFileOnAFileSystemThatMayHang", 2, true, "small.txt", true}),
    [](const auto& Info) { return Info.param.Description; });


// Where reads may hang, the one helper is stuck in a test it began with
// the text before the user changed it; the walk hands the file over for the
// new text. Nobody takes it up, so once the helper has not moved on for a
// while another starts and does; with no other allowed, the walk waits on,
// and Abort ends the search.
TEST(LookAheadSeam, AllHelpersStuckStartsAnother) {
  TTempDir Dir;
  WriteFile(Dir.Path() / "a.txt", "OTHER");
  for (const unsigned Limit : {2u, 1u}) {
    SCOPED_TRACE(std::to_string(Limit) + " helpers at most");
    TScript Script;
    Script.MayHang = true;
    Script.OffersEvents = true;
    Script.HoldThroughStop = true;
    // The first read is the start folder's listing, the second the test
    // ahead, begun before the walk asks for its answer.
    Script.Holds = {{P::ppHelperReads, 2, {P::ppHelperEnds}, 1000},
                    {P::ppWalkAnswers, 1, {P::ppHelperReads}, 2}};
    TTextChangingWindow Window;
    Window.Grep = true;
    // Offered every 10 ms of waiting: a second, well past the time a read
    // takes to count as stuck.
    int Events = 0;
    Window.OnProcessMessages = [&] {
      if (++Events == 100) Window.Abort = true;
    };
    TResultLists Lists;
    TFolderSearch Search(Window, Lists);
    Search.SetHelperLimit(Limit);
    Search.SearchFolder(Dir.Path().string(), "*.txt", true);
    Script.Release();
    EXPECT_EQ(Search.LookAheadCounts().Helpers, Limit);
    if (Limit == 2) {
      EXPECT_EQ(Window.Hits, std::vector<std::string>{(Dir.Path() / "a.txt").string()});
    } else {
      EXPECT_TRUE(Window.Hits.empty());
    }
  }
}

}  // namespace
