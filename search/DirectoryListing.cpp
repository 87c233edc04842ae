#include "DirectoryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

TFileHandle::~TFileHandle() { Close(); }

TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept {
  if (this != &Other) {
    Close();
    FFd = Other.FFd;
    Other.FFd = -1;
  }
  return *this;
}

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

TFileHandle OpenFolder(int Dir, const char* Name) {
  return TFileHandle(openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool IsDotOrDotDot(std::string_view Name) { return Name == "." || Name == ".."; }

std::size_t TFolderIdHash::operator()(const TFolderId& Id) const {
  return std::hash<ino_t>()(Id.Inode) ^ (std::hash<dev_t>()(Id.Device) << 1);
}

namespace {

// About a thousand entries of ordinary names per system call: reading them
// takes well under a millisecond, and room for the longest name is left
// many times over.
constexpr std::size_t ChunkSize = 32 * 1024;
constexpr std::size_t BigListing = 1024 * 1024;

void MakeRoom(TListingBuffer& Buffer, std::size_t Used) {
  if (Buffer.Size - Used >= ChunkSize) return;
  const std::size_t Size = Buffer.Size ? 2 * Buffer.Size : 2 * ChunkSize;
  std::unique_ptr<char[]> Larger(new char[Size]);
  if (Used) std::memcpy(Larger.get(), Buffer.Data.get(), Used);
  Buffer.Data = std::move(Larger);
  Buffer.Size = Size;
}

}  // namespace

TDirectoryListing::TDirectoryListing(int Dir, TListingBuffer& Buffer,
                                     const std::function<bool()>& BetweenChunks) {
  std::size_t Used = 0;
  for (;;) {
    MakeRoom(Buffer, Used);
    const ssize_t Read = getdents64(Dir, Buffer.Data.get() + Used, ChunkSize);
    if (Read <= 0) break;
    const bool Stop = Used && BetweenChunks && !BetweenChunks();
    Used += static_cast<std::size_t>(Read);
    if (Stop) break;
  }
  FSize = Used;
  // A big listing takes the buffer itself: copying megabytes into fresh
  // pages would hold the caller as long as reading them did.
  if (Used > BigListing) {
    FData = std::move(Buffer.Data);
    Buffer.Size = 0;
    return;
  }
  FData.reset(new char[Used]);
  if (Used) std::memcpy(FData.get(), Buffer.Data.get(), Used);
}

TDirEntry TDirectoryListing::TIterator::operator*() const {
  unsigned char Type;
  std::memcpy(&Type, FRecord + offsetof(struct dirent64, d_type), sizeof Type);
  const char* Name = FRecord + offsetof(struct dirent64, d_name);
  return {std::string_view(Name, std::strlen(Name)), Type};
}

const char* TDirectoryListing::TIterator::Name() const {
  return FRecord + offsetof(struct dirent64, d_name);
}

TDirectoryListing::TIterator& TDirectoryListing::TIterator::operator++() {
  unsigned short Length;
  std::memcpy(&Length, FRecord + offsetof(struct dirent64, d_reclen), sizeof Length);
  FRecord += Length;
  return *this;
}
