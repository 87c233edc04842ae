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

// Down a chain three times as deep as the folders held and back up, as the
// walk goes: never more open than the start folder, HeldFolders below it and
// the folder just left, and each folder reopened on the way up (one step up
// from the folder left, once the held ones are passed) is the one entered.
TEST(OpenFolders, DeepChainKeepsFewOpenAndComesBackToEachFolder) {
  TTempDir Dir;
  const int Depth = 3 * TOpenFolders::HeldFolders;
  std::string Chain;
  for (int Level = 0; Level < Depth; ++Level) Chain += "d/";
  fs::create_directories(Dir.Path() / Chain);
  const std::size_t Before = OpenDescriptors();
  std::size_t MostOpen = 0;
  std::vector<TFolderId> Ids;
  {
    TOpenFolders Open;
    std::string Path = Dir.Sub("");
    TFileHandle Start = OpenFolder(AT_FDCWD, Path.c_str());
    Ids.push_back(IdOf(Start.Get()));
    Open.Enter(std::move(Start), Ids.back(), Path.size());
    for (int Level = 0; Level < Depth; ++Level) {
      TFileHandle Sub = OpenFolder(Open.Handle(Path), "d");
      ASSERT_TRUE(Sub.IsOpen());
      Path += "d/";
      Ids.push_back(IdOf(Sub.Get()));
      Open.Enter(std::move(Sub), Ids.back(), Path.size());
      MostOpen = std::max(MostOpen, OpenDescriptors() - Before);
    }
    for (int Level = Depth; Level > 0; --Level) {
      Open.Leave();
      Path.resize(Path.size() - 2);
      Ids.pop_back();
      const int Back = Open.Handle(Path);
      ASSERT_GE(Back, 0) << "level " << Level - 1;
      EXPECT_EQ(IdOf(Back), Ids.back()) << "level " << Level - 1;
      MostOpen = std::max(MostOpen, OpenDescriptors() - Before);
    }
  }
  EXPECT_LE(MostOpen, TOpenFolders::HeldFolders + 2);
  EXPECT_GT(MostOpen, TOpenFolders::HeldFolders);  // folders are held, not reopened each time
  EXPECT_EQ(OpenDescriptors(), Before);
}

}  // namespace
