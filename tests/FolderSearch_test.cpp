#include "FolderSearch.h"

#include "RecordingWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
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

struct TWalkCase {
  std::string Description;
  std::vector<std::string> Tree;
  std::string Masks;
  bool Recurse;
  std::vector<std::string> Expected;  // sorted, relative to the root
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TWalkCase& Case, std::ostream* Out) { *Out << Case.Description; }

class FolderSearchRulesTest : public testing::TestWithParam<TWalkCase> {};

TEST_P(FolderSearchRulesTest, FindsExactlyTheseFiles) {
  const auto& Case = GetParam();
  TTempDir Dir;
  BuildTree(Dir.Path(), Case.Tree);
  TRecordingWindow Window;
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), Case.Masks, Case.Recurse);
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
      {"LinkToFolderIsFollowed", {"real/a.txt", "link -> real"}, "*.txt", true,
       {"link/a.txt", "real/a.txt"}},
      {"LinkToParentIsNotEnteredAgain", {"a/x.txt", "a/b/up -> .."}, "*.txt", true, {"a/x.txt"}},
      {"LinkToItselfIsNotEnteredAgain", {"x.txt", "self -> ."}, "*.txt", true, {"x.txt"}},
  };
}

INSTANTIATE_TEST_SUITE_P(All, FolderSearchRulesTest, testing::ValuesIn(WalkCases()),
                         [](const auto& Info) { return Info.param.Description; });

TEST(FolderSearch, EachMaskRunsOverTheFilesInListingOrder) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"p1.pas", "t1.txt", "p2.pas", "t2.txt", "t3.txt", "p3.pas"});
  TRecordingWindow Window;
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt;*.pas", false);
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
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", true);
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
    TFolderSearch(Window, Lists).SearchFolder(Dir.Sub(""), "*.txt", false);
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

TEST(FolderSearch, CaptionShowsDirectoryPartOfEveryFolder) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"top/sub/"});
  const std::string Root = Dir.Path().string();
  for (const std::string& Folder : {Root + "/top", Root + "/top/"}) {
    TRecordingWindow Window;
    TResultLists Lists;
    TFolderSearch(Window, Lists).SearchFolder(Folder, "*.txt", true);
    const std::vector<std::string> Expected = {"Searching - " + DirectoryPart(Folder),
                                               "Searching - " + Root + "/top"};
    EXPECT_EQ(Window.Captions, Expected);
  }
}

TEST(FolderSearch, MissingFolderFindsNothingQuietly) {
  TTempDir Dir;
  TRecordingWindow Window;
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Sub("missing"), "*.*", true);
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
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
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
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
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
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Window.Hits.size(), 1u);
}

TEST(FolderSearch, FileGoneBeforeContentTestEndsSearch) {
  TTempDir Dir;
  WriteFile(Dir.Sub("a.txt"), "x");
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "x";
  Window.OnProcessMessages = [&] { fs::remove(Dir.Sub("a.txt")); };
  TResultLists Lists;
  try {
    TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
    FAIL() << "nothing thrown";
  } catch (const EFOpenError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Cannot open file " + Dir.Path().string() + "/a.txt");
  }
  EXPECT_TRUE(Window.Hits.empty());
}

TEST(FolderSearch, DanglingLinkCannotBeOpenedForGrep) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"l.txt -> missing"});
  TRecordingWindow Window;
  Window.Grep = true;
  Window.Text = "x";
  TResultLists Lists;
  EXPECT_THROW(TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false),
               EFOpenError);
}

TEST(FolderSearch, FifoIsListedButNeverBlocksGrep) {
  TTempDir Dir;
  ASSERT_EQ(mkfifo(Dir.Sub("pipe.txt").c_str(), 0600), 0);
  TRecordingWindow Window;
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Window.Hits.size(), 1u);
  Window.Hits.clear();
  Window.Grep = true;
  Window.Text = "x";
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
  EXPECT_TRUE(Window.Hits.empty());
}

TEST(FolderSearch, AbortSetBeforehandStillHandlesFirstSubfolderOnly) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"s1/x.txt", "s2/x.txt", "s3/x.txt", "r1.txt", "r2.txt"});
  TRecordingWindow Window;
  Window.Abort = true;
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", true);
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
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", true);
  EXPECT_EQ(Window.Hits.size(), 3u);
}

TEST(FolderSearch, AbortIsNeverReadWithoutRecurse) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"a.txt", "s/b.txt"});
  TRecordingWindow Window;
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", false);
  EXPECT_EQ(Window.AbortReads, 0);
}

// A window whose caption is slow to set, so that a walk without hits takes
// a while: the search must still let it process its events.
class TSlowCaptionWindow : public TRecordingWindow {
public:
  void SetCaption(const std::string& NewText) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TRecordingWindow::SetCaption(NewText);
  }
};

TEST(FolderSearch, LongWalkWithoutHitsStillProcessesEvents) {
  TTempDir Dir;
  std::vector<std::string> Tree;
  for (int i = 0; i < 20; ++i) Tree.push_back("d" + std::to_string(i) + "/");
  BuildTree(Dir.Path(), Tree);
  TSlowCaptionWindow Window;
  TResultLists Lists;
  TFolderSearch(Window, Lists).SearchFolder(Dir.Path().string(), "*.txt", true);
  EXPECT_TRUE(Window.Hits.empty());
  // 21 folders at 20 ms or more each: well over 400 ms without a hit.
  EXPECT_GE(Window.EventCalls, 4);
}

}  // namespace
