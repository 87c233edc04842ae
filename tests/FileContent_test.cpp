/*
 * Runs content searches on real files in temporary folders, plus one device, and checks the
 * outcome each search reports. The table cases and the special-file tests go through TestFile,
 * which resolves the kind and asks a fresh searcher, and then through Found, which turns the
 * answer into yes or no. Tests of progress, growth and stopping keep their own searcher, because
 * OnBlock has to be set before Contains is called.
 */
#include "FileContent.h"

#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The edge cases put text around multiples of this size, so they cross a block edge only while the
// searcher's own block edges fall on those multiples.
constexpr std::size_t Block = 256 * 1024;

struct TContentCase {
  // Also serves as the test's name, so it must be unique in the table and hold no blanks or
  // punctuation.
  std::string Description;
  std::string Contents;
  std::string Text;
  bool Expected;
};

// The content test of FileName, its kind resolved as the walk resolves an
// entry whose listing gives no type.
TContentAnswer TestFile(const std::string& FileName, std::string_view Text) {
  TContentSearcher Searcher;
  const TEntryKind Kind = ResolveKind(AT_FDCWD, FileName.c_str(), DT_UNKNOWN);
  return Searcher.Contains(AT_FDCWD, FileName.c_str(), Kind, Text);
}

// A failed open or read is recorded as a test failure but still returns false, so a case expecting
// no match cannot pass because the file was unreadable.
bool Found(const TContentAnswer& Answer) {
  EXPECT_NE(Answer.Outcome, TContentAnswer::coCannotOpen);
  EXPECT_NE(Answer.Outcome, TContentAnswer::coCannotRead);
  return Answer.Outcome == TContentAnswer::coFound;
}

class ContentSearchTest : public testing::TestWithParam<TContentCase> {};

TEST_P(ContentSearchTest, Finds) {
  TTempDir Dir;
  const std::string FileName = Dir.Sub("file");
  WriteFile(FileName, GetParam().Contents);
  EXPECT_EQ(Found(TestFile(FileName, GetParam().Text)), GetParam().Expected);
}

// Position + Text.size() must stay within Size, or the result grows longer than Size. With
// Position = Block - 5, the 11-byte needle has 5 bytes before the edge and 6 after it.
std::string WithTextAt(std::size_t Size, std::size_t Position, const std::string& Text) {
  std::string Contents(Size, 'x');
  Contents.replace(Position, Text.size(), Text);
  return Contents;
}

std::vector<TContentCase> ContentCases() {
  const std::string Needle = "NEEDLE_7f3a";
  // Longer than the read's alignment and not a multiple of it, so the bytes
  // carried before a block span more than one aligned unit.
  const std::string LongText = std::string(99, 'q') + "!";
  // LongText is 100 bytes, so starting at Block - 37 it leaves 37 bytes before the edge and 63
  // after; the second-edge case swaps these. Strings with zero bytes carry an explicit length,
  // since construction from a bare literal would stop at the first zero.
  return {
      {"InTheMiddle", "abc NEEDLE_7f3a def", Needle, true},
      {"Absent", "abc NEEDLE_7f3b def", Needle, false},
      {"CaseSensitive", "abc needle_7f3a", Needle, false},
      {"AtTheVeryStart", "NEEDLE_7f3a...", Needle, true},
      {"AtTheVeryEnd", "...NEEDLE_7f3a", Needle, true},
      {"WholeFile", "NEEDLE_7f3a", Needle, true},
      {"AcrossBlockEdge", WithTextAt(3 * Block, Block - 5, Needle), Needle, true},
      {"AcrossSecondBlockEdge", WithTextAt(3 * Block, 2 * Block - 1, Needle), Needle, true},
      {"EndingAtBlockEdge", WithTextAt(2 * Block, Block - Needle.size(), Needle), Needle, true},
      {"AtTheEndOfLongFile", WithTextAt(3 * Block + 7, 3 * Block + 7 - Needle.size(), Needle),
       Needle, true},
      {"AbsentFromLongFile", std::string(3 * Block + 7, 'x'), Needle, false},
      {"LongTextAcrossBlockEdge", WithTextAt(3 * Block, Block - 37, LongText), LongText, true},
      {"LongTextAcrossSecondBlockEdge", WithTextAt(3 * Block, 2 * Block - 63, LongText), LongText,
       true},
      {"TextLongerThanBlock", WithTextAt(3 * Block, 100, std::string(Block + 10, 'q')),
       std::string(Block + 10, 'q'), true},
      {"EmptyTextNeverMatches", "anything", "", false},
      {"TextLongerThanFile", "NEEDLE", Needle, false},
      {"ZeroLengthFile", "", Needle, false},
      {"AcrossLineEnd", "first\r\nsecond", "t\r\ns", true},
      {"BinaryWithZeroBytes", std::string("\0\x01\xFFNEE\0DLE", 10), std::string("\xFFNEE\0D", 6),
       true},
      {"ZeroBytesAreNotIgnored", std::string("NEE\0DLE", 7), "NEEDLE", false},
  };
}

INSTANTIATE_TEST_SUITE_P(All, ContentSearchTest, testing::ValuesIn(ContentCases()),
                         [](const auto& Info) { return Info.param.Description; });

TEST(TContentSearcher, MissingFileCannotBeOpened) {
  TTempDir Dir;
  const TContentAnswer Answer = TestFile(Dir.Sub("gone.txt"), "x");
  EXPECT_EQ(Answer.Outcome, TContentAnswer::coCannotOpen);
  EXPECT_EQ(Answer.SystemError, ENOENT);
}

TEST(TContentSearcher, FifoNeverBlocksAndNeverMatches) {
  TTempDir Dir;
  const std::string FileName = Dir.Sub("fifo");
  // Nothing opens the writing end, so a plain blocking open for reading would hang the test rather
  // than fail it.
  ASSERT_EQ(mkfifo(FileName.c_str(), 0600), 0);
  EXPECT_FALSE(Found(TestFile(FileName, "x")));
}

TEST(TContentSearcher, SocketNeverMatches) {
  TTempDir Dir;
  const std::string FileName = Dir.Sub("socket");
  const int Socket = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(Socket, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating zero that strcpy writes.
  ASSERT_LT(FileName.size(), sizeof Address.sun_path);
  std::strcpy(Address.sun_path, FileName.c_str());
  ASSERT_EQ(bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
  // A socket's path cannot be opened as a file, and Found rejects coCannotOpen, so the answer has
  // to come from the kind.
  EXPECT_FALSE(Found(TestFile(FileName, "x")));
  close(Socket);
}

// This device never reaches an end and never yields an "x", so reading it until either came would
// not finish.
TEST(TContentSearcher, DeviceNeverMatches) { EXPECT_FALSE(Found(TestFile("/dev/zero", "x"))); }

TEST(TContentSearcher, LinkIsFollowed) {
  TTempDir Dir;
  WriteFile(Dir.Sub("target"), "has NEEDLE inside");
  BuildTree(Dir.Path(), {"link -> target"});
  EXPECT_TRUE(Found(TestFile(Dir.Sub("link"), "NEEDLE")));
}

TEST(TContentSearcher, LongFileLetsCallerProcessEventsBetweenBlocks) {
  TTempDir Dir;
  WriteFile(Dir.Sub("big"), std::string(4 * Block, 'x'));
  TContentSearcher Searcher;
  int Blocks = 0;
  Searcher.OnBlock = [&] { return ++Blocks > 0; };
  EXPECT_EQ(Searcher.Contains(AT_FDCWD, Dir.Sub("big").c_str(), TEntryKind::ekRegular, "NEEDLE")
                .Outcome,
            TContentAnswer::coAbsent);
  // Four blocks have three gaps between them; further calls are allowed.
  EXPECT_GE(Blocks, 3);
}

// A log being written while it is searched: only the bytes it had when it
// was opened are read, so the test ends and the text written later is not
// seen.
TEST(TContentSearcher, FileGrowingWhileReadIsReadUpToItsSizeAtOpening) {
  TTempDir Dir;
  const std::string FileName = Dir.Sub("growing.log");
  WriteFile(FileName, std::string(2 * Block, 'x'));
  TContentSearcher Searcher;
  int Appended = 0;
  Searcher.OnBlock = [&] {
    // The limit of 8 makes a search that chases the growing end finish and fail instead of running
    // forever.
    if (Appended++ < 8) WriteFile(FileName, ReadFile(FileName) + std::string(Block, 'y') + "NEEDLE");
    return true;
  };
  EXPECT_EQ(Searcher.Contains(AT_FDCWD, FileName.c_str(), TEntryKind::ekRegular, "NEEDLE").Outcome,
            TContentAnswer::coAbsent);
  // Two blocks at opening have one gap, so a second call would mean reading went past the original
  // size.
  EXPECT_LE(Appended, 1);
}

TEST(TContentSearcher, CallerStopsALongFilePartWay) {
  TTempDir Dir;
  // The text lies after the last full block, so a search that ignored the stop would report
  // coFound.
  WriteFile(Dir.Sub("big"), std::string(4 * Block, 'x') + "NEEDLE");
  TContentSearcher Searcher;
  int Blocks = 0;
  // True on the first call, false on the second.
  Searcher.OnBlock = [&] { return ++Blocks < 2; };
  EXPECT_EQ(Searcher.Contains(AT_FDCWD, Dir.Sub("big").c_str(), TEntryKind::ekRegular, "NEEDLE")
                .Outcome,
            TContentAnswer::coStopped);
  EXPECT_EQ(Blocks, 2);
}

TEST(TContentSearcher, FileThatCannotBeOpenedIsAnAnswerWithTheReason) {
  TTempDir Dir;
  BuildTree(Dir.Path(), {"dangling -> missing"});
  TContentSearcher Searcher;
  // The link itself exists, so ENOENT here tells of its missing target, and it must be reported
  // even though the kind is already given as unreadable.
  const TContentAnswer Answer =
      Searcher.Contains(AT_FDCWD, Dir.Sub("dangling").c_str(), TEntryKind::ekUnreadable, "x");
  EXPECT_EQ(Answer.Outcome, TContentAnswer::coCannotOpen);
  EXPECT_EQ(Answer.SystemError, ENOENT);
}

}  // namespace
