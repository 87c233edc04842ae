#include "DirectoryListing.h"
#include "FolderSearch.h"

#include "PathText.h"
#include "RecordingWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every hit's path relative to Root, in the order found.
std::vector<std::string> Relative(const std::vector<std::string>& Hits, const std::string& Root) {
  std::vector<std::string> Result;
  for (const auto& Hit : Hits) Result.push_back(Hit.substr(Root.size() + 1));
  return Result;
}

std::vector<std::string> Sorted(std::vector<std::string> Names) {
  std::sort(Names.begin(), Names.end());
  return Names;
}

// The walk's rules are tested with no helpers; LookAhead_test compares the
// helpers' searches with these.
class TAloneSearch : public TFolderSearch {
public:
  TAloneSearch(TSearchWindow& Window, TResultLists& Lists) : TFolderSearch(Window, Lists) {
    SetHelperLimit(0);
  }
};

// Runs one search of Folder with Window as the window, as the Search
// command does, and returns the files it could not read.
TUnreadFiles SearchWith(TSearchWindow& Window, const std::string& Folder, const std::string& Masks,
                        bool Recurse) {
  TResultLists Lists;
  TAloneSearch Search(Window, Lists);
  Search.SearchFolder(Folder, Masks, Recurse);
  return Search.UnreadFiles();
}

struct TWalkCase {
  std::string Description;
  std::vector<std::string> Tree;
  std::string Masks;
  bool Recurse;
  std::vector<std::string> Expected;  // sorted, relative to the root
};

class FolderSearchRulesTest : public testing::TestWithParam<TWalkCase> {};

TEST_P(FolderSearchRulesTest, FindsExactlyTheseFiles) {
  const auto& Case = GetParam();
  TTempDir Dir;
  BuildTree(Dir.Path(), Case.Tree);
  TRecordingWindow Window;
  SearchWith(Window, Dir.Path().string(), Case.Masks, Case.Recurse);
  EXPECT_EQ(Sorted(Relative(Window.Hits, Dir.Path().string())), Case.Expected);
}

std::vector<TWalkCase> WalkCases() {
  return {
      {"HiddenFileIsListed", {".h.txt", "a.txt"}, "*.txt", false, {".h.txt", "a.txt"}},
      {"FolderMatchingMaskIsNotListed", {"d.txt/"}, "*.txt", false, {}},
      {"SubfoldersOnlyWithRecurse", {"s/a.txt"}, "*.txt", false, {}},
      {"SubfoldersToAnyDepth", {"s/t/u/a.txt"}, "*.txt", true, {"s/t/u/a.txt"}},
      {"HiddenFolderIsNotSearched", {".hid/a.txt", "s/.h2/b.txt"}, "*.txt", true, {}},
      {"OverlappingMasksListTwice", {"a.txt", "b.pas"}, "*.txt;*.*", false,
       {"a.txt", "a.txt", "b.pas"}},
      {"BlanksAroundMasks", {"a.pas", "b.dfm", "c.dpr"}, "*.pas; *.dfm", false,
       {"a.pas", "b.dfm"}},
      {"TrailingSeparatorAddsNoMask", {"a.txt"}, "*.txt;", false, {"a.txt"}},
      {"EmptyMasksFindNothing", {"a.txt"}, ";  ;", false, {}},
      {"CaseIgnored", {"A.TXT", "b.Txt"}, "*.txt", false, {"A.TXT", "b.Txt"}},
      {"LinkToFileIsListed", {"t.dat", "l.txt -> t.dat"}, "*.txt", false, {"l.txt"}},
      {"DanglingLinkIsListed", {"l.txt -> missing"}, "*.txt", false, {"l.txt"}},
      {"LinkToFolderIsNotListedAsFile", {"real/", "l.txt -> real"}, "*.txt", false, {}},
      {"LinkToFolderIsFollowed", {".real/a.txt", "link -> .real"}, "*.txt", true,
       {"link/a.txt"}},
      {"LinkToParentIsNotEnteredAgain", {"a/x.txt", "a/b/up -> .."}, "*.txt", true, {"a/x.txt"}},
      {"LinkToItselfIsNotEnteredAgain", {"x.txt", "self -> ."}, "*.txt", true, {"x.txt"}},
      {"EmptyMaskPiecesAreSkipped", {"a.txt"}, ";;;;*.txt;;;", false, {"a.txt"}},
      {"ResultFilesInTheMakingAreNotListed",
       {".SearchResults.txt.123.tmp", ".SearchResultsNoPath.txt.7.tmp", ".SearchResults.txt.tmp"},
       "*", false, {".SearchResults.txt.tmp"}},
  };
}

INSTANTIATE_TEST_SUITE_P(All, FolderSearchRulesTest, testing::ValuesIn(WalkCases()),
                         [](const auto& Info) { return Info.param.Description; });

TEST(FolderSearch, EachMaskRunsOverTheFilesInListingOrder) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"p1.pas", "t1.txt", "p2.pas", "t2.txt", "t3.txt", "p3.pas"});
  TRecordingWindow Window;
  SearchWith(Window, Dir.Path().string(), "*.txt;*.pas", false);
  std::vector<std::string> Expected;
  for (const char* Extension : {".txt", ".pas"})
    for (const auto& Name : ListingOrder(Dir.Path()))
      if (fs::path(Name).extension() == Extension) Expected.push_back(Name);
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()), Expected);
}

TEST(FolderSearch, FilesFirstThenEachSubfolderCompletely) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"a/f1.txt", "a/b/f2.txt", "c/f3.txt", "r.txt"});
  TRecordingWindow Window;
  SearchWith(Window, Dir.Path().string(), "*.txt", true);
  std::vector<std::string> Expected = {"r.txt"};
  for (const auto& Name : ListingOrder(Dir.Path())) {
    if (Name == "a") Expected.insert(Expected.end(), {"a/f1.txt", "a/b/f2.txt"});
    if (Name == "c") Expected.push_back("c/f3.txt");
  }
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()), Expected);
}

TEST(FolderSearch, HitGoesToWindowListsAndStatusThenEvents) {
  TTempDir Dir;
  TTempDir Saved;  // the result files land in the current folder
  BuildTree(Dir.Path(), {"a.txt", "b.txt"});
  TRecordingWindow Window;
  const fs::path Previous = fs::current_path();
  fs::current_path(Saved.Path());
  {
    TResultLists Lists;
    TAloneSearch(Window, Lists).SearchFolder(Dir.Sub(""), "*.txt", false);
    SaveResultFiles(Lists);
  }
  fs::current_path(Previous);
  const std::vector<std::string> Protocol = {"hit", "status", "events", "hit", "status", "events"};
  EXPECT_EQ(Window.Calls, Protocol);
  EXPECT_EQ(Window.Status, "2 files found.");
  ASSERT_EQ(Window.Hits.size(), 2u);
  const std::string Base = AddBackslash(Dir.Path().string());
  std::string Results, Names;
  for (const std::string& Hit : Window.Hits) {
    ASSERT_EQ(Hit.substr(0, Base.size()), Base);
    Results += Hit + "\r\n";
    Names += Hit.substr(Base.size()) + "\r\n";
  }
  EXPECT_EQ(ReadFile(Saved.Path() / ResultsFileName), Results);
  EXPECT_EQ(ReadFile(Saved.Path() / NamesFileName), Names);
}

struct TCaptionCase {
  std::string Description;
  std::string Folder;                 // relative to the temporary root
  std::vector<std::string> Captions;  // after "Searching - " + the root
};

class FolderSearchCaptionTest : public testing::TestWithParam<TCaptionCase> {};

TEST_P(FolderSearchCaptionTest, ShowsDirectoryPartOfEveryFolder) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"top/sub/"});
  const std::string Root = Dir.Path().string();
  TRecordingWindow Window;
  SearchWith(Window, Root + GetParam().Folder, "*.txt", true);
  std::vector<std::string> Expected;
  for (const std::string& Caption : GetParam().Captions)
    Expected.push_back("Searching - " + Root + Caption);
  EXPECT_EQ(Window.Captions, Expected);
}

INSTANTIATE_TEST_SUITE_P(
    All, FolderSearchCaptionTest,
    testing::ValuesIn(std::vector<TCaptionCase>{
        {"WithoutSlashShowsTheParent", "/top", {"", "/top"}},
        {"WithSlashShowsTheFolder", "/top/", {"/top", "/top"}},
    }),
    [](const auto& Info) { return Info.param.Description; });

TEST(FolderSearch, MissingFolderFindsNothingQuietly) {
  TTempDir Dir;
  TRecordingWindow Window;
  EXPECT_EQ(UnreadFilesMessage(SearchWith(Window, Dir.Sub("missing"), "*.*", true)), "");
  EXPECT_TRUE(Window.Hits.empty());
  EXPECT_EQ(Window.Captions, std::vector<std::string>{"Searching - " + Dir.Path().string()});
}

TEST(FolderSearch, GrepListsOnlyFilesHoldingTheText) {
  TTempDir Dir;
  WriteFile(Dir.Sub("yes.txt"), "one NEEDLE here");
  WriteFile(Dir.Sub("no.txt"), "one needle here");
  WriteFile(Dir.Sub("yes.dat"), "NEEDLE");
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "NEEDLE";
  SearchWith(Window, Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()), std::vector<std::string>{"yes.txt"});
  // Events before each of the two content tests, and after the one hit.
  EXPECT_EQ(Window.EventCalls, 3);
}

TEST(FolderSearch, GrepBoxIsReadAfreshForEveryFile) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"a.txt", "b.txt"});
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "absent";
  // The user unticks Grep while the first file is being tested.
  Window.OnProcessMessages = [&] { Window.Grep = false; };
  SearchWith(Window, Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Window.Hits.size(), 1u);
}

TEST(FolderSearch, EmptyTextMatchesNoFurtherFile) {
  TTempDir Dir;
  WriteFile(Dir.Sub("a.txt"), "x");
  WriteFile(Dir.Sub("b.txt"), "x");
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "x";
  Window.OnProcessMessages = [&] { Window.Text.clear(); };
  SearchWith(Window, Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Window.Hits.size(), 1u);
}

// A file that goes between its listing and its content test: no hit, the
// search goes on, and the file is counted with the system's reason.
TEST(FolderSearch, FileGoneBeforeContentTestIsCountedAndSearchGoesOn) {
  TTempDir Dir;
  WriteFile(Dir.Sub("a.txt"), "x");
  WriteFile(Dir.Sub("b.txt"), "x");
  const std::string First = ListingOrder(Dir.Path()).front();
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "x";
  bool Removed = false;
  Window.OnProcessMessages = [&] {
    if (!std::exchange(Removed, true)) fs::remove(Dir.Sub(First));
  };
  TResultLists Lists;
  // The walk's own test: a helper could have read the file before it went.
  TAloneSearch Search(Window, Lists);
  Search.SearchFolder(Dir.Path().string(), "*.txt", false);
  const std::string Other = First == "a.txt" ? "b.txt" : "a.txt";
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()), std::vector<std::string>{Other});
  EXPECT_EQ(Search.UnreadFiles().Count, 1u);
  EXPECT_EQ(Search.UnreadFiles().FirstPath, Dir.Path().string() + "/" + First);
  EXPECT_EQ(Search.UnreadFiles().FirstReason, "No such file or directory");
  EXPECT_EQ(UnreadFilesMessage(Search.UnreadFiles()),
            "1 file could not be read: " + Dir.Path().string() + "/" + First +
                ": No such file or directory");
}

TEST(FolderSearch, DanglingLinksAreCountedNotHits) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"l1.txt -> missing", "l2.txt -> missing", "l3.txt -> missing"});
  WriteFile(Dir.Sub("real.txt"), "x");
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "x";
  TResultLists Lists;
  TAloneSearch Search(Window, Lists);
  Search.SearchFolder(Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()), std::vector<std::string>{"real.txt"});
  EXPECT_EQ(Search.UnreadFiles().Count, 3u);
  std::string First;
  for (const auto& Name : ListingOrder(Dir.Path()))
    if (First.empty() && Name != "real.txt") First = Name;
  EXPECT_EQ(UnreadFilesMessage(Search.UnreadFiles()),
            "3 files could not be read. The first: " + Dir.Path().string() + "/" + First +
                ": No such file or directory");
  // A later search starts counting afresh.
  Search.SearchFolder(Dir.Sub("real.txt/.."), "real.txt", false);
  EXPECT_EQ(Search.UnreadFiles().Count, 0u);
  EXPECT_EQ(UnreadFilesMessage(Search.UnreadFiles()), "");
}

TEST(FolderSearch, FifoIsListedButNeverBlocksGrep) {
  TTempDir Dir;
  ASSERT_EQ(mkfifo(Dir.Sub("pipe.txt").c_str(), 0600), 0);
  TRecordingWindow Window;
  TResultLists Lists;
  TAloneSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Window.Hits.size(), 1u);
  Window.Hits.clear();
  Window.Grep = true;
  Window.Text = "x";
  TAloneSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
  EXPECT_TRUE(Window.Hits.empty());
}

TEST(FolderSearch, AbortSetBeforehandStillHandlesFirstSubfolderOnly) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"s1/x.txt", "s2/x.txt", "s3/x.txt", "r1.txt", "r2.txt"});
  TRecordingWindow Window;
  Window.Abort = true;
  SearchWith(Window, Dir.Path().string(), "*.txt", true);
  std::vector<std::string> Expected = {"r1.txt", "r2.txt"};
  // The subfolder pass handles its first entry (a file does nothing there),
  // then reads the flag and stops.
  const std::string First = ListingOrder(Dir.Path()).front();
  if (First[0] == 's') Expected.push_back(First + "/x.txt");
  EXPECT_EQ(Sorted(Relative(Window.Hits, Dir.Path().string())), Sorted(Expected));
}

TEST(FolderSearch, AbortDuringFilesLetsTheFolderFinish) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"a.txt", "b.txt", "c.txt"});
  TRecordingWindow Window;
  Window.OnProcessMessages = [&] { Window.Abort = true; };
  SearchWith(Window, Dir.Path().string(), "*.txt", true);
  EXPECT_EQ(Window.Hits.size(), 3u);
}

TEST(FolderSearch, AbortIsNeverReadWithoutRecurse) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"a.txt", "s/b.txt"});
  TRecordingWindow Window;
  SearchWith(Window, Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Window.AbortReads, 0);
}

// A walk without hits still offers the window its events: in every folder
// it enters, and every few hundred entries of a big folder.
TEST(FolderSearch, LongWalkWithoutHitsStillProcessesEvents) {
  TTempDir Dir;
  std::vector<std::string> Tree;
  for (int i = 0; i < 20; ++i) Tree.push_back("d" + std::to_string(i) + "/");
  BuildTree(Dir.Path(), Tree);
  TRecordingWindow Window;
  SearchWith(Window, Dir.Path().string(), "*.txt", true);
  EXPECT_TRUE(Window.Hits.empty());
  EXPECT_GE(Window.EventCalls, 4);
  EXPECT_GE(Window.EventCalls, 20);
}

// 600 entries give events twice in the mask pass; a thousand empty mask
// pieces cost no pass of their own.
TEST(FolderSearch, BigFolderOffersEventsAndEmptyMasksCostNothing) {
  TTempDir Dir;
  for (int i = 0; i < 598; ++i) WriteFile(Dir.Sub("f" + std::to_string(i) + ".dat"), "");
  const auto EventsFor = [&](const std::string& Masks) {
    TRecordingWindow Window;
    SearchWith(Window, Dir.Path().string(), Masks, false);
    return Window.EventCalls;
  };
  EXPECT_EQ(EventsFor("*.none"), 2);
  EXPECT_EQ(EventsFor(std::string(1000, ';') + "*.none"), 2);
}

TEST(DirectoryListing, BigFolderIsReadInChunksWithEventsBetween) {
  TTempDir Dir;
  const std::string LongName(200, 'n');
  for (int i = 0; i < 1000; ++i) WriteFile(Dir.Sub(LongName + std::to_string(i)), "");
  TFileHandle Folder(open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
  TListingBuffer Buffer;
  int Between = 0;
  const TDirectoryListing Listing(Folder.Get(), Buffer, [&] { return ++Between > 0; });
  int Entries = 0;
  for (const TDirEntry& Entry : Listing) Entries += IsDotOrDotDot(Entry.Name) ? 0 : 1;
  EXPECT_EQ(Entries, 1000);
  // 1000 records of over 200 bytes do not fit one chunk of 32 KiB.
  EXPECT_GE(Between, 5);
}

// A folder met a second time, by its own name or through a link, is
// searched once: whichever the listing names first.
TEST(FolderSearch, FolderMetTwiceIsSearchedOnce) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"real/a.txt", "link -> real"});
  TRecordingWindow Window;
  SearchWith(Window, Dir.Path().string(), "*.txt", true);
  std::string First;
  for (const auto& Name : ListingOrder(Dir.Path()))
    if (First.empty()) First = Name;
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()), std::vector<std::string>{First + "/a.txt"});
  EXPECT_EQ(Window.Captions.size(), 3u);
}

// From below, a link to an ancestor above the start folder leads back into
// the start folder through plain folders: it is not searched again.
TEST(FolderSearch, LinkAboveTheStartLeadsNowhereTwice) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"x/s/f.txt", "x/s/a/up -> ../.."});
  TRecordingWindow Window;
  SearchWith(Window, Dir.Sub("x/s"), "*.txt", true);
  EXPECT_EQ(Window.Hits, std::vector<std::string>{Dir.Sub("x/s") + "/f.txt"});
}

// Deeper than the folders the walk holds open, with a branch the walk comes
// back to: the folder is opened again and its other branch searched.
// Two branches below "top": the first in listing order 40 folders deep down
// to "deep.txt", the later one holding "later.txt". Paths relative to Root.
struct TDeepBranches {
  std::string DeepFolder;
  std::string LaterBranch;
};
TDeepBranches BuildDeepBranches(const fs::path& Root) {
  BuildTree(Root, {"top/p/", "top/q/"});
  const std::vector<std::string> Order = ListingOrder(Root / "top");
  TDeepBranches Tree{"top/" + Order[0], "top/" + Order[1]};
  for (int Level = 0; Level < 40; ++Level) Tree.DeepFolder += "/d";
  BuildTree(Root, {Tree.DeepFolder + "/deep.txt", Tree.LaterBranch + "/later.txt"});
  return Tree;
}

TEST(FolderSearch, DeepPathComesBackToItsBranches) {
  TTempDir Dir;
  const TDeepBranches Tree = BuildDeepBranches(Dir.Path());
  BuildTree(Dir.Path(), {"top/z.txt"});
  TRecordingWindow Window;
  SearchWith(Window, Dir.Path().string(), "*.txt", true);
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()),
            (std::vector<std::string>{"top/z.txt", Tree.DeepFolder + "/deep.txt",
                                      Tree.LaterBranch + "/later.txt"}));
}

// Coming back up through a link: the step up from the linked folder leads to
// its real parent, not to the folder the walk came from, so the walk finds
// its way by the path and still searches the later branch. Deep enough that
// the folders above the link were closed meanwhile.
TEST(FolderSearch, WayBackThroughALinkFindsTheLaterBranch) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"top/a -> ../.ta", "top/b -> ../.tb"});
  const std::vector<std::string> Links = ListingOrder(Dir.Path() / "top");
  const std::string First = Links[0] == "a" ? ".ta" : ".tb";
  const std::string Second = First == ".ta" ? ".tb" : ".ta";
  BuildTree(Dir.Path(), {First + "/m/", First + "/n/"});
  const std::vector<std::string> Branches = ListingOrder(Dir.Path() / First);
  std::string Deep = First + "/" + Branches[0];
  for (int Level = 0; Level < 14; ++Level) Deep += "/d";
  BuildTree(Dir.Path(), {Deep + "/deep.txt", First + "/" + Branches[1] + "/leaf.txt",
                         Second + "/hit.txt"});
  TRecordingWindow Window;
  SearchWith(Window, Dir.Path().string(), "*.txt", true);
  const std::string Via = "top/" + Links[0] + Deep.substr(First.size());
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()),
            (std::vector<std::string>{Via + "/deep.txt",
                                      "top/" + Links[0] + "/" + Branches[1] + "/leaf.txt",
                                      "top/" + Links[1] + "/hit.txt"}));
}

// A folder replaced while the walk is deeper down is not the one it listed:
// its remaining subfolders are skipped quietly.
TEST(FolderSearch, FolderReplacedMeanwhileIsLeftQuietly) {
  TTempDir Dir;
  const TDeepBranches Tree = BuildDeepBranches(Dir.Path());
  TRecordingWindow Window;
  Window.OnProcessMessages = [&] {
    if (Window.Hits.size() != 1 || fs::exists(Dir.Sub("old"))) return;
    fs::rename(Dir.Sub("top"), Dir.Sub("old"));
    BuildTree(Dir.Path(), {Tree.LaterBranch + "/later.txt"});
  };
  EXPECT_EQ(UnreadFilesMessage(SearchWith(Window, Dir.Path().string(), "*.txt", true)), "");
  EXPECT_EQ(Relative(Window.Hits, Dir.Path().string()),
            std::vector<std::string>{Tree.DeepFolder + "/deep.txt"});
}

struct TLowLimitCase {
  std::string Description;
  bool Grep;
};

class LowLimitTest : public testing::TestWithParam<TLowLimitCase> {
protected:
  void SetUp() override {
    BuildChainWithBranches(FDir.Path());
    FWindow.Grep = GetParam().Grep;
    FWindow.Text = "NEEDLE";
  }
  // Searches the tree, the result files started, with only Free
  // descriptors left to open.
  TUnreadFiles SearchWithFree(int Free) {
    TResultLists Lists;
    TAloneSearch Search(FWindow, Lists);
    const TOpenFileLimit Limit(Free);
    Search.SearchFolder(FDir.Path().string(), "*.txt", true);
    return Search.UnreadFiles();
  }
  TTempDir FDir;
  TRecordingWindow FWindow;
};

// Two descriptors are all the walk needs: the folder it is in and what it
// opens there. Every hit is found, in the order found without a limit.
TEST_P(LowLimitTest, TwoDescriptorsFindEveryHit) {
  TRecordingWindow Unlimited;
  Unlimited.Grep = FWindow.Grep;
  Unlimited.Text = FWindow.Text;
  SearchWith(Unlimited, FDir.Path().string(), "*.txt", true);
  ASSERT_EQ(Unlimited.Hits.size(), 80u);
  EXPECT_EQ(UnreadFilesMessage(SearchWithFree(2)), "");
  EXPECT_EQ(FWindow.Hits, Unlimited.Hits);
}

// With one, the start folder opens and nothing in it does: by name its
// file is a hit, with Grep it cannot be read; either way its two folders
// cannot be opened, and the user is told.
TEST_P(LowLimitTest, OneDescriptorTellsWhatCouldNotBeOpened) {
  const std::string Root = FDir.Path().string();
  const std::string First = ListingOrder(FDir.Path()).front() == "a" ? "a" : "b";
  const std::string Folders =
      "2 folders could not be opened. The first: " + Root + "/" + First + "/: Too many open files";
  const TUnreadFiles Unread = SearchWithFree(1);
  EXPECT_EQ(Unread.Folders.Count, 2u);
  if (GetParam().Grep) {
    EXPECT_TRUE(FWindow.Hits.empty());
    EXPECT_EQ(UnreadFilesMessage(Unread),
              "1 file could not be read: " + Root + "/f.txt: Too many open files. " + Folders);
  } else {
    EXPECT_EQ(FWindow.Hits, std::vector<std::string>{Root + "/f.txt"});
    EXPECT_EQ(UnreadFilesMessage(Unread), Folders);
  }
}

INSTANTIATE_TEST_SUITE_P(All, LowLimitTest,
                         testing::ValuesIn(std::vector<TLowLimitCase>{{"ByName", false},
                                                                      {"WithGrep", true}}),
                         [](const auto& Info) { return Info.param.Description; });

}  // namespace
