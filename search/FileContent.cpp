#include "FileContent.h"

#include "SearchErrors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t BlockSize = 256 * 1024;

// Reads up to Size bytes, retrying interrupted calls; returns the count,
// which is short only at the end of the file.
std::size_t ReadBlock(int Fd, char* Into, std::size_t Size) {
  for (;;) {
    const ssize_t Read = read(Fd, Into, Size);
    if (Read >= 0) return static_cast<std::size_t>(Read);
    if (errno != EINTR) throw EReadError();
  }
}

}  // namespace

bool FileContainsText(const std::string& FileName, const std::string& Text) {
  TContentSearcher Searcher;
  const TEntryKind Kind = ResolveKind(AT_FDCWD, FileName.c_str(), DT_UNKNOWN);
  return Searcher.Contains(AT_FDCWD, FileName.c_str(), Kind, FileName, Text);
}

bool TContentSearcher::Contains(int Dir, const char* Name, TEntryKind Kind,
                                const std::string& FullPath, std::string_view Text) {
  // Opening a FIFO, socket or device could block or fail for reasons that say
  // nothing about the search, and none of them holds file contents to match.
  // The check after opening catches one that replaced a file in between.
  if (Kind == TEntryKind::ekSpecial) return false;
  TFileHandle File(openat(Dir, Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!File.IsOpen()) throw EFOpenError(FullPath);
  struct stat Info;
  if (fstat(File.Get(), &Info) != 0) throw EReadError();
  if (!S_ISREG(Info.st_mode)) return false;
  const auto FileSize = static_cast<std::size_t>(Info.st_size);
  if (Text.empty() || Text.size() > FileSize) return false;
  return Search(File.Get(), FileSize, Text);
}

char* TContentSearcher::BufferFor(std::size_t Size) {
  if (FBufferSize < Size) {
    try {
      FBuffer.reset(new char[Size]);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    FBufferSize = Size;
  }
  return FBuffer.get();
}

bool TContentSearcher::Search(int Fd, std::size_t FileSize, std::string_view Text) {
  // Each block keeps the last Text.size() - 1 bytes of the one before, so a
  // match that straddles two reads is still found.
  const std::size_t Carry = Text.size() - 1;
  const std::size_t Block = std::max(BlockSize, Text.size());
  char* Buffer = BufferFor(Carry + Block);
  std::size_t Kept = 0;
  std::size_t Total = 0;
  for (bool First = true;; First = false) {
    if (!First && OnBlock) OnBlock();
    const std::size_t Read = ReadBlock(Fd, Buffer + Kept, Block);
    Total += Read;
    const std::size_t Filled = Kept + Read;
    if (memmem(Buffer, Filled, Text.data(), Text.size())) return true;
    // A short read ends a regular file once its size is reached; checking
    // the size saves the extra read that would only return zero.
    if (Read == 0 || (Read < Block && Total >= FileSize)) return false;
    Kept = std::min(Carry, Filled);
    std::memmove(Buffer, Buffer + Filled - Kept, Kept);
  }
}
