#include "FileContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The alignment of the place each block is read to. The kernel's copy of a
// read into memory is slower when the destination is not aligned (a plain
// allocation starts 16 bytes into a page): on some CPUs several times
// slower, and that copy is a large part of a search of files in memory. So
// every block lands on one aligned place and the bytes carried from the
// block before go just before it, instead of the block going after them.
constexpr std::size_t ReadAlignment = 64;

// Reads up to Size bytes, retrying interrupted calls; returns the count,
// which is short only at the end of the file, or -1 with errno set.
ssize_t ReadBlock(int Fd, char* Into, std::size_t Size) {
  for (;;) {
    const ssize_t Read = read(Fd, Into, Size);
    if (Read >= 0 || errno != EINTR) return Read;
  }
}

TContentAnswer Failed(TContentAnswer::TOutcome Outcome) { return {Outcome, errno}; }

}  // namespace

bool TOpenedFile::IsUnchanged() const {
  struct stat Info;
  return fstat(File.Get(), &Info) == 0 && StampOf(Info).IsSameAs(Stamp);
}

TContentAnswer TContentSearcher::Contains(int Dir, const char* Name, TEntryKind Kind,
                                          std::string_view Text) {
  TOpenedFile File;
  if (const std::optional<TContentAnswer> Answer = Open(Dir, Name, Kind, Text, File)) return *Answer;
  return Search(File, Text);
}

std::optional<TContentAnswer> TContentSearcher::Open(int Dir, const char* Name, TEntryKind Kind,
                                                     std::string_view Text, TOpenedFile& File) {
  // Opening a FIFO, socket or device could block or fail for reasons that say
  // nothing about the search, and none of them holds file contents to match.
  // The check after opening catches one that replaced a file in between.
  if (Kind == TEntryKind::ekSpecial) return TContentAnswer{TContentAnswer::coAbsent};
  File.File = TFileHandle(openat(Dir, Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!File.File.IsOpen()) return Failed(TContentAnswer::coCannotOpen);
  struct stat Info;
  if (fstat(File.File.Get(), &Info) != 0) return Failed(TContentAnswer::coCannotRead);
  File.Stamp = StampOf(Info);
  if (!S_ISREG(Info.st_mode)) return TContentAnswer{TContentAnswer::coAbsent};
  File.Size = static_cast<std::size_t>(Info.st_size);
  if (Text.empty() || Text.size() > File.Size) return TContentAnswer{TContentAnswer::coAbsent};
  return std::nullopt;
}

bool TContentSearcher::TakesBlocks(std::size_t Size, std::size_t TextSize) {
  return Size > std::max(TContentSearcher::BlockSize, TextSize);
}

char* TContentSearcher::ReadTarget(std::size_t Carry, std::size_t Block) {
  const std::size_t Size = Carry + ReadAlignment - 1 + Block;
  if (FBufferSize < Size) {
    FBuffer.reset(new char[Size]);
    FBufferSize = Size;
  }
  const std::uintptr_t AfterCarry = reinterpret_cast<std::uintptr_t>(FBuffer.get()) + Carry;
  return reinterpret_cast<char*>((AfterCarry + ReadAlignment - 1) & ~(ReadAlignment - 1));
}

TContentAnswer TContentSearcher::Search(const TOpenedFile& File, std::string_view Text) {
  const int Fd = File.File.Get();
  const std::size_t FileSize = File.Size;
  // Each block keeps the last Text.size() - 1 bytes of the one before, so a
  // match that straddles two reads is still found.
  const std::size_t Carry = Text.size() - 1;
  const std::size_t Block = std::max(TContentSearcher::BlockSize, Text.size());
  char* const Target = ReadTarget(Carry, Block);
  std::size_t Kept = 0;
  // Reading stops at the size seen at opening: a file that grows meanwhile
  // (a log being written) would otherwise hold the search for as long as it
  // grows.
  for (std::size_t Left = FileSize; Left > 0;) {
    if (Left < FileSize && OnBlock && !OnBlock()) return {TContentAnswer::coStopped};
    const ssize_t Read = ReadBlock(Fd, Target, std::min(Block, Left));
    if (Read < 0) return Failed(TContentAnswer::coCannotRead);
    if (Read == 0) break;  // the file shrank
    Left -= static_cast<std::size_t>(Read);
    const char* const Start = Target - Kept;
    const std::size_t Filled = Kept + static_cast<std::size_t>(Read);
    if (memmem(Start, Filled, Text.data(), Text.size())) return {TContentAnswer::coFound};
    Kept = std::min(Carry, Filled);
    std::memmove(Target - Kept, Start + Filled - Kept, Kept);
  }
  return {TContentAnswer::coAbsent};
}
