#include "OpenFolders.h"

#include "TestSupport.h"
#include "WalkRules.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::size_t OpenDescriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

TFolderId IdOf(int Dir) { return StampOf(Dir)->Id; }

// Folders named "d", one in the other, Depth deep below Root.
void BuildChain(const fs::path& Root, int Depth) {
  fs::path Chain = Root;
  for (int Level = 0; Level < Depth; ++Level) Chain /= "d";
  fs::create_directories(Chain);
}

// Enters a chain of Depth folders named "d" below the start folder Path,
// as the walk would, noting each folder's identity in Ids and in MostOpen
// the most descriptors open at once above Before. False when a folder
// cannot be opened.
bool EnterChain(TOpenFolders& Open, std::string& Path, std::vector<TFolderId>& Ids, int Depth,
                std::size_t Before, std::size_t& MostOpen) {
  TFileHandle Start = OpenFolder(AT_FDCWD, Path.c_str());
  if (!Start.IsOpen()) return false;
  Ids.push_back(IdOf(Start.Get()));
  Open.Enter(std::move(Start), Ids.back(), Path.size());
  for (int Level = 0; Level < Depth; ++Level) {
    TFileHandle Sub = OpenFolder(Open.Handle(Path), "d");
    if (!Sub.IsOpen()) return false;
    Path += "d/";
    Ids.push_back(IdOf(Sub.Get()));
    Open.Enter(std::move(Sub), Ids.back(), Path.size());
    MostOpen = std::max(MostOpen, OpenDescriptors() - Before);
  }
  return true;
}

// Leaves the deepest folder and comes back to its parent as the walk does;
// false when the parent cannot be opened or is another folder. Notes in
// MostOpen the most descriptors open at once above Before.
bool LeaveAndComeBack(TOpenFolders& Open, std::string& Path, std::vector<TFolderId>& Ids,
                      std::size_t Before, std::size_t& MostOpen) {
  Open.Leave();
  Path.resize(Path.size() - 2);
  Ids.pop_back();
  const int Back = Open.Handle(Path);
  MostOpen = std::max(MostOpen, OpenDescriptors() - Before);
  return Back >= 0 && IdOf(Back) == Ids.back();
}

// Down a chain three times as deep as the folders held and back up, as the
// walk goes: never more open than the start folder, HeldFolders below it and
// the folder just left, and each folder reopened on the way up (one step up
// from the folder left, once the held ones are passed) is the one entered.
TEST(OpenFolders, DeepChainKeepsFewOpenAndComesBackToEachFolder) {
  TTempDir Dir;
  const int Depth = 3 * TOpenFolders::HeldFolders;
  BuildChain(Dir.Path(), Depth);
  const std::size_t Before = OpenDescriptors();
  std::size_t MostOpen = 0;
  std::vector<TFolderId> Ids;
  {
    TOpenFolders Open;
    std::string Path = Dir.Sub("");
    ASSERT_TRUE(EnterChain(Open, Path, Ids, Depth, Before, MostOpen));
    for (int Level = Depth; Level > 0; --Level)
      ASSERT_TRUE(LeaveAndComeBack(Open, Path, Ids, Before, MostOpen)) << "level " << Level - 1;
  }
  EXPECT_LE(MostOpen, TOpenFolders::HeldFolders + 2);
  EXPECT_GT(MostOpen, TOpenFolders::HeldFolders);  // folders are held, not reopened each time
  EXPECT_EQ(OpenDescriptors(), Before);
}

// A walk out of descriptors at the bottom of a chain three times as deep as
// the folders held lets go of every folder but the deepest; coming back up
// it needs no more than two open at once (the folder left, and its parent
// opened again), and each folder it comes back to is the one entered, the
// start folder included.
TEST(OpenFolders, AfterReleaseOnlyTheDeepestIsOpenAndEachFolderIsFoundAgain) {
  TTempDir Dir;
  const int Depth = 3 * TOpenFolders::HeldFolders;
  BuildChain(Dir.Path(), Depth);
  const std::size_t Before = OpenDescriptors();
  std::size_t MostOpen = 0;
  {
    TOpenFolders Open;
    std::string Path = Dir.Sub("");
    std::vector<TFolderId> Ids;
    ASSERT_TRUE(EnterChain(Open, Path, Ids, Depth, Before, MostOpen));
    Open.ReleaseHeld();
    EXPECT_EQ(OpenDescriptors(), Before + 1);
    MostOpen = 0;
    for (int Level = Depth; Level > 0; --Level)
      ASSERT_TRUE(LeaveAndComeBack(Open, Path, Ids, Before, MostOpen)) << "level " << Level - 1;
  }
  EXPECT_EQ(MostOpen, 2u);
  EXPECT_EQ(OpenDescriptors(), Before);
}

struct TStartCase {
  std::string Description;
  bool Relative;
};

// Runs in a fresh temporary folder, the current folder while it runs.
class ReleasedStartTest : public testing::TestWithParam<TStartCase> {
protected:
  TTempDir FDir;
  const TCurrentFolder FInDir{FDir.Path()};
};

// Released with nothing open above the folder it comes back to (neither the
// folder just left nor the start folder), the walk finds that folder by
// its whole path from the current folder, where the start folder's path
// leads whether it was given relative or not.
TEST_P(ReleasedStartTest, FolderIsFoundByItsPathFromTheCurrentFolder) {
  const int Depth = 3 * TOpenFolders::HeldFolders;
  BuildChain("start", Depth);
  const std::size_t Before = OpenDescriptors();
  std::size_t MostOpen = 0;
  {
    TOpenFolders Open;
    std::string Path = GetParam().Relative ? "start/" : FDir.Sub("start/");
    std::vector<TFolderId> Ids;
    ASSERT_TRUE(EnterChain(Open, Path, Ids, Depth, Before, MostOpen));
    MostOpen = 0;
    // Up past the folders held, so that the folder the walk is in is closed.
    for (std::size_t Level = 0; Level <= TOpenFolders::HeldFolders; ++Level) {
      Open.Leave();
      Path.resize(Path.size() - 2);
      Ids.pop_back();
    }
    Open.ReleaseHeld();
    EXPECT_EQ(OpenDescriptors(), Before);
    const int Back = Open.Handle(Path);
    ASSERT_GE(Back, 0);
    EXPECT_EQ(IdOf(Back), Ids.back());
    EXPECT_EQ(OpenDescriptors(), Before + 1);
    while (Ids.size() > 1) ASSERT_TRUE(LeaveAndComeBack(Open, Path, Ids, Before, MostOpen));
  }
  EXPECT_EQ(MostOpen, 2u);
  EXPECT_EQ(OpenDescriptors(), Before);
}

INSTANTIATE_TEST_SUITE_P(All, ReleasedStartTest,
                         testing::ValuesIn(std::vector<TStartCase>{{"Absolute", false},
                                                                   {"Relative", true}}),
                         [](const auto& Info) { return Info.param.Description; });

}  // namespace
