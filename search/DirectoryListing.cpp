#include "DirectoryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

TFileHandle::~TFileHandle() { Close(); }

bool TFileHandle::Close() {
  if (FFd < 0) return true;
  const int Result = close(FFd);
  FFd = -1;
  return Result == 0;
}

TEntryKind ResolveKind(int Dir, const char* Name, unsigned char Type) {
  switch (Type) {
    case DT_DIR: return TEntryKind::ekFolder;
    case DT_REG: return TEntryKind::ekRegular;
    case DT_LNK:
    case DT_UNKNOWN: break;
    default: return TEntryKind::ekSpecial;
  }
  struct stat Info;
  if (fstatat(Dir, Name, &Info, 0) != 0) return TEntryKind::ekUnreadable;
  if (S_ISDIR(Info.st_mode)) return TEntryKind::ekFolder;
  if (S_ISREG(Info.st_mode)) return TEntryKind::ekRegular;
  return TEntryKind::ekSpecial;
}

bool IsDotOrDotDot(std::string_view Name) { return Name == "." || Name == ".."; }

namespace {

constexpr std::size_t InitialListingSize = 32 * 1024;
// getdents64 needs room for at least one entry of the longest name.
constexpr std::size_t MinimumFreeSpace = 8 * 1024;

}  // namespace

TDirectoryListing::TDirectoryListing(int Dir, TListingBuffer& Buffer) : FBuffer(Buffer) {
  if (FBuffer.Size < InitialListingSize) Grow(InitialListingSize);
  for (;;) {
    if (FBuffer.Size - FUsed < MinimumFreeSpace) Grow(FBuffer.Size * 2);
    const ssize_t Read = getdents64(Dir, FBuffer.Data.get() + FUsed, FBuffer.Size - FUsed);
    if (Read <= 0) break;
    FUsed += static_cast<std::size_t>(Read);
  }
}

void TDirectoryListing::Grow(std::size_t Size) {
  std::unique_ptr<char[]> Larger(new char[Size]);
  if (FUsed) std::memcpy(Larger.get(), FBuffer.Data.get(), FUsed);
  FBuffer.Data = std::move(Larger);
  FBuffer.Size = Size;
}

TDirEntry TDirectoryListing::At(std::size_t& Offset) const {
  const char* Record = FBuffer.Data.get() + Offset;
  unsigned short Length;
  unsigned char Type;
  std::memcpy(&Length, Record + offsetof(struct dirent64, d_reclen), sizeof Length);
  std::memcpy(&Type, Record + offsetof(struct dirent64, d_type), sizeof Type);
  Offset += Length;
  const char* Name = Record + offsetof(struct dirent64, d_name);
  return {std::string_view(Name, std::strlen(Name)), Type};
}
