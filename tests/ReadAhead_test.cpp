// Reading a cold tree ahead: when it starts (decided from what the walk's
// listings show, through a probe the tests set), that the window sees
// exactly what it sees without it, and that it keeps within the open files
// the walk leaves it.

#include "FolderSearch.h"
#include "ReadAhead.h"

#include "RecordingWindow.h"
#include "SharedTreeTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ---- the decision, listing by listing

struct TListing {
  std::chrono::nanoseconds Took;
  std::size_t Bytes;
  bool Slept;
};

struct TDecisionCase {
  std::string Description;
  std::vector<TListing> Listings;
  bool Cold;
};

class ColdDetectorTest : public testing::TestWithParam<TDecisionCase> {};

TEST_P(ColdDetectorTest, DecidesFromTheWalksListings) {
  long Sleeps = 0;
  TColdDetector Detector(Sleeps);
  bool Cold = false;
  for (const TListing& Listing : GetParam().Listings) {
    if (Listing.Slept) ++Sleeps;
    Cold = Detector.Cold(Listing.Took, Listing.Bytes, [&] { return Sleeps; });
  }
  EXPECT_EQ(Cold, GetParam().Cold);
}

constexpr std::size_t Small = 600;
constexpr std::size_t TenChunks = 10 * 32 * 1024;

INSTANTIATE_TEST_SUITE_P(
    All, ColdDetectorTest,
    testing::Values(
        TDecisionCase{"InMemory", {{5us, Small, false}, {8us, Small, false}, {6us, Small, false}},
                      false},
        TDecisionCase{"ThreeWaitsInARow",
                      {{5us, Small, false}, {2ms, Small, true}, {300us, Small, true}, {1ms, Small, true}},
                      true},
        // Put aside by the system, not waiting for the device: slow, no sleep.
        TDecisionCase{"SlowWithoutSleeping",
                      {{3ms, Small, false}, {4ms, Small, false}, {3ms, Small, false}, {5ms, Small, false}},
                      false},
        // A sleep that took no time is no wait for the device.
        TDecisionCase{"QuickSleeps", {{5us, Small, true}, {6us, Small, true}, {5us, Small, true}}, false},
        TDecisionCase{"WaitsBrokenByAListingInMemory",
                      {{2ms, Small, true}, {2ms, Small, true}, {5us, Small, false}, {2ms, Small, true}},
                      false},
        // Ten chunks read from memory take longer than one read from the device.
        TDecisionCase{"BigFoldersInMemory",
                      {{600us, TenChunks, true}, {700us, TenChunks, true}, {650us, TenChunks, true}},
                      false},
        TDecisionCase{"BigFoldersFromTheDevice",
                      {{9ms, TenChunks, true}, {12ms, TenChunks, true}, {8ms, TenChunks, true}},
                      true}),
    [](const auto& Info) { return Info.param.Description; });

// ---- searches

// Every listing takes a millisecond and every thread sleeps during it: a
// tree on a slow device, on every thread. Safe to share between threads.
TColdProbe ColdProbe() {
  auto Ticks = std::make_shared<std::atomic<long>>(0);
  return {[Ticks] { return std::chrono::nanoseconds(Ticks->fetch_add(1) * 1'000'000); },
          [Ticks] { return Ticks->load(); }};
}

// Listings that take no time: a tree in memory.
TColdProbe WarmProbe() {
  return {[] { return std::chrono::nanoseconds(0); }, [] { return 0L; }};
}

// Slow listings without a sleep: a walk the system keeps putting aside.
TColdProbe PreemptedProbe() {
  auto Ticks = std::make_shared<std::atomic<long>>(0);
  return {[Ticks] { return std::chrono::nanoseconds(Ticks->fetch_add(1) * 1'000'000); },
          [] { return 0L; }};
}

// Folders wide and deep enough that the walk is still far from the end when
// it decides, with files to match in each, hidden folders and a link back up.
void BuildFixture(const fs::path& Root) {
  for (int i = 0; i < 40; ++i) {
    const fs::path Top = Root / ("t" + std::to_string(i));
    WriteFile(Top / "a.txt", i % 2 ? "NEEDLE" : "OTHER");
    WriteFile(Top / "b.dat", "NEEDLE");
    for (int j = 0; j < 3; ++j)
      WriteFile(Top / ("s" + std::to_string(j)) / "c.txt", (i + j) % 3 ? "OTHER" : "xx NEEDLE");
    WriteFile(Top / ".h" / "d.txt", "NEEDLE");
  }
  fs::path Deep = Root / "deep";
  for (int Level = 0; Level < 60; ++Level) {
    Deep /= "d";
    WriteFile(Deep / "n.txt", Level % 2 ? "NEEDLE" : "OTHER");
  }
  BuildTree(Root, {"t3/up -> ..", "t5/s0/again -> ../../t7"});
}

struct TOutcome {
  std::vector<std::string> Hits;
  std::vector<std::string> Captions;
  std::vector<std::string> Calls;
  std::string Status;
  TFolderSearch::TReadAheadCounts ReadAhead;
};

// Searches Root with Probe. When WaitForReadAhead is set, the walk stops at
// its events once it has entered a few folders, until the threads have read
// a folder (and asked for a file, with Grep): whatever the scheduler does,
// they have then worked while the walk went on.
TOutcome SearchWith(const fs::path& Root, bool Grep, TColdProbe Probe, bool ReadAhead,
                    bool WaitForReadAhead) {
  TRecordingWindow Window;
  Window.Grep = Grep;
  Window.Text = "NEEDLE";
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  if (!ReadAhead) Search.SetHelperThreads(0);
  Search.SetColdProbe(std::move(Probe));
  bool Waited = false;
  Window.OnProcessMessages = [&] {
    if (!WaitForReadAhead || Waited || Window.Captions.size() < 6) return;
    for (;;) {
      const TFolderSearch::TReadAheadCounts Counts = Search.ReadAheadCounts();
      if (Counts.Folders > 0 && (!Grep || Counts.Files > 0)) break;
      std::this_thread::yield();
    }
    Waited = true;
  };
  Search.SearchFolder(Root.string(), "*.txt;*.dat", true);
  return {Window.Hits, Window.Captions, Window.Calls, Window.Status, Search.ReadAheadCounts()};
}

class ReadAheadTest : public TSharedTreeTest<bool, BuildFixture> {};

void ExpectSame(const TOutcome& Ahead, const TOutcome& Alone) {
  EXPECT_EQ(Ahead.Hits, Alone.Hits);
  EXPECT_EQ(Ahead.Captions, Alone.Captions);
  EXPECT_EQ(Ahead.Calls, Alone.Calls);
  EXPECT_EQ(Ahead.Status, Alone.Status);
}

TEST_P(ReadAheadTest, ColdTreeIsReadAheadAndTheWindowSeesTheSame) {
  const bool Grep = GetParam();
  const TOutcome Alone = SearchWith(Fixture->Path(), Grep, ColdProbe(), false, false);
  EXPECT_EQ(Alone.ReadAhead.Folders, 0u);
  ASSERT_FALSE(Alone.Hits.empty());
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const TOutcome Ahead = SearchWith(Fixture->Path(), Grep, ColdProbe(), true, true);
    ExpectSame(Ahead, Alone);
    EXPECT_GT(Ahead.ReadAhead.Folders, 0u);
    if (Grep) EXPECT_GT(Ahead.ReadAhead.Files, 0u);
    else EXPECT_EQ(Ahead.ReadAhead.Files, 0u);
  }
}

TEST_P(ReadAheadTest, WarmTreeStartsNoThread) {
  const TOutcome Outcome = SearchWith(Fixture->Path(), GetParam(), WarmProbe(), true, false);
  EXPECT_EQ(Outcome.ReadAhead.Folders, 0u);
  ExpectSame(Outcome, SearchWith(Fixture->Path(), GetParam(), WarmProbe(), false, false));
}

TEST_P(ReadAheadTest, WalkPutAsideStartsNoThread) {
  const TOutcome Outcome = SearchWith(Fixture->Path(), GetParam(), PreemptedProbe(), true, false);
  EXPECT_EQ(Outcome.ReadAhead.Folders, 0u);
}

INSTANTIATE_TEST_SUITE_P(All, ReadAheadTest, testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Grep" : "Names"; });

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

struct TLimitCase {
  rlim_t Limit;
  unsigned Threads;
};

// Two open files for each thread (a folder and a file), and the rest for
// the walk: at least 48.
TEST(ReadAhead, ThreadsLeaveTheWalkItsOpenFiles) {
  for (const TLimitCase Case : {TLimitCase{20, 0}, TLimitCase{49, 0}, TLimitCase{54, 3},
                                TLimitCase{64, 8}, TLimitCase{4096, 8}}) {
    const TOpenFilesLimit Limit(Case.Limit);
    EXPECT_EQ(TReadAhead::Threads(), Case.Threads) << Case.Limit;
  }
}

// A tree deeper than the walk holds open, cold, under a limit of 64 open
// files: the threads read ahead and every hit is found, as without them.
TEST(ReadAhead, EveryHitUnderALowLimitOfOpenFiles) {
  TTempDir Tree;
  fs::path Deep = Tree.Path();
  for (int Level = 0; Level < 120; ++Level) {
    Deep /= "d";
    WriteFile(Deep / "n.txt", "NEEDLE");
    for (int j = 0; j < 3; ++j) WriteFile(Deep / ("b" + std::to_string(j)) / "m.txt", "NEEDLE");
  }
  for (const bool Grep : {false, true}) {
    SCOPED_TRACE(Grep ? "grep" : "names");
    const TOutcome Alone = SearchWith(Tree.Path(), Grep, ColdProbe(), false, false);
    ASSERT_EQ(Alone.Hits.size(), 4u * 120u);
    const TOpenFilesLimit Limit(64);
    const TOutcome Ahead = SearchWith(Tree.Path(), Grep, ColdProbe(), true, true);
    ExpectSame(Ahead, Alone);
    EXPECT_GT(Ahead.ReadAhead.Folders, 0u);
  }
}

}  // namespace
