#include "UnreadFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct TMessageCase {
  std::string Description;
  std::size_t Files;
  std::size_t Folders;
  std::string Message;
};

// Counts Count paths in Tally, the first one First, each for want of
// descriptors.
void NoteMany(TUnreadTally& Tally, std::size_t Count, const std::string& First) {
  for (std::size_t i = 0; i < Count; ++i) Tally.Note(i == 0 ? First : "/later", EMFILE);
}

class UnreadFilesMessageTest : public testing::TestWithParam<TMessageCase> {};

// The files' sentence is the same whether folders follow or not; the
// folders' sentence follows it.
TEST_P(UnreadFilesMessageTest, CountsFilesThenFolders) {
  TUnreadFiles Unread;
  NoteMany(Unread, GetParam().Files, "/t/a.txt");
  NoteMany(Unread.Folders, GetParam().Folders, "/t/sub/");
  EXPECT_EQ(UnreadFilesMessage(Unread), GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(
    All, UnreadFilesMessageTest,
    testing::ValuesIn(std::vector<TMessageCase>{
        {"Nothing", 0, 0, ""},
        {"OneFile", 1, 0, "1 file could not be read: /t/a.txt: Too many open files"},
        {"Files", 3, 0, "3 files could not be read. The first: /t/a.txt: Too many open files"},
        {"OneFolder", 0, 1, "1 folder could not be opened: /t/sub/: Too many open files"},
        {"Folders", 0, 2,
         "2 folders could not be opened. The first: /t/sub/: Too many open files"},
        {"Both", 2, 1,
         "2 files could not be read. The first: /t/a.txt: Too many open files. "
         "1 folder could not be opened: /t/sub/: Too many open files"},
    }),
    [](const auto& Info) { return Info.param.Description; });

// The first path noted stays the first, with its own reason.
TEST(UnreadTally, KeepsTheFirstPathAndReason) {
  TUnreadTally Tally;
  Tally.Note("/first", ENOENT);
  Tally.Note("/second", EMFILE);
  EXPECT_EQ(Tally.Count, 2u);
  EXPECT_EQ(Tally.FirstPath, "/first");
  EXPECT_EQ(Tally.FirstReason, "No such file or directory");
}

}  // namespace
