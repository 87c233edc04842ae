// A search with helper threads must look to the window exactly like one
// without: the same calls in the same order (hits, status texts, events),
// the same captions, abort reads, unread files counted at the same points
// and the same errors, whatever the user does meanwhile.

#include "FolderSearch.h"
#include "WorkAhead.h"

#include "RecordingWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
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
  return Outcome;
}

class WorkAheadTest : public testing::TestWithParam<TScenario> {
protected:
  static void SetUpTestSuite() {
    Fixture = new TTempDir;
    BuildFixture(Fixture->Path());
  }
  static void TearDownTestSuite() {
    delete Fixture;
    Fixture = nullptr;
  }
  static TTempDir* Fixture;
};

TTempDir* WorkAheadTest::Fixture = nullptr;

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
