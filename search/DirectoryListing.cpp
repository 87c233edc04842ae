/*
 * Reads a folder's raw directory records in chunks and lets callers walk them in place. The
 * constructor fetches each chunk and has MeasureNames store every name's length inside its record,
 * which the iterator later reads back. Descriptors are held by a move-only owner, and entry kinds
 * come from the listing's type byte where that suffices. Stamps combine identity, size and times,
 * so a caller can tell whether something it read has changed since.
 */
#include "DirectoryListing.h"

#include "DirectoryListingTesting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
  // Cleared even when close() fails: Linux has released the number by then, and closing it again
  // could hit a descriptor opened meanwhile.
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
  // Flags of 0 make fstatat() follow links, so a link gets its target's kind and a dangling one
  // ends as unreadable.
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
  // The shift keeps equal hashes from cancelling out: 5 and 5 give 5 ^ 10 = 15, not 0.
  return std::hash<ino_t>()(Id.Inode) ^ (std::hash<dev_t>()(Id.Device) << 1);
}

namespace {

bool SameTime(const timespec& A, const timespec& B) {
  return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

}  // namespace

bool TStamp::IsSameAs(const TStamp& Other) const {
  return Id == Other.Id && Size == Other.Size && SameTime(Modified, Other.Modified) &&
         SameTime(Changed, Other.Changed);
}

TStamp StampOf(const struct stat& Info) {
  return {{Info.st_dev, Info.st_ino}, Info.st_size, Info.st_mtim, Info.st_ctim};
}

std::optional<TStamp> StampOf(int Fd) {
  struct stat Info;
  if (fstat(Fd, &Info) != 0) return std::nullopt;
  return StampOf(Info);
}

namespace {

// About a thousand entries of ordinary names per system call: reading them
// takes well under a millisecond, and room for the longest name is left
// many times over.
constexpr std::size_t ChunkSize = 32 * 1024;

// The length of a record's name, kept where the listing's offset was: the
// search never asks a folder for an offset, and so measures each name once.
constexpr std::size_t NameLengthAt = offsetof(struct dirent64, d_off);

std::unique_ptr<char[]> NewChunk(std::size_t Size) { return std::unique_ptr<char[]>(new char[Size]); }

std::atomic<bool> Untyped{false};

void MeasureNames(char* Data, std::size_t Size) {
  const bool NoTypes = Untyped;
  for (char* Record = Data; Record < Data + Size;) {
    // Overwriting the type makes ResolveKind ask the file system for this entry.
    if (NoTypes) Record[offsetof(struct dirent64, d_type)] = DT_UNKNOWN;
    const std::size_t Length = std::strlen(Record + offsetof(struct dirent64, d_name));
    std::memcpy(Record + NameLengthAt, &Length, sizeof Length);
    unsigned short RecordLength;
    std::memcpy(&RecordLength, Record + offsetof(struct dirent64, d_reclen), sizeof RecordLength);
    Record += RecordLength;
  }
}

}  // namespace

void SetUntypedListings(bool NoTypes) { Untyped = NoTypes; }

// The first chunk is read into the reused buffer and kept at its size, as
// most folders take one; every later one is read where it stays.
TDirectoryListing::TDirectoryListing(int Dir, TListingBuffer& Buffer,
                                     const std::function<bool()>& BetweenChunks) {
  if (!Buffer.Data) Buffer.Data = NewChunk(ChunkSize);
  for (;;) {
    std::unique_ptr<char[]> Chunk = FChunks.empty() ? nullptr : NewChunk(ChunkSize);
    char* Into = Chunk ? Chunk.get() : Buffer.Data.get();
    const ssize_t Read = getdents64(Dir, Into, ChunkSize);
    if (Read <= 0) break;
    const auto Size = static_cast<std::size_t>(Read);
    MeasureNames(Into, Size);
    if (!Chunk) {
      // The shared buffer is overwritten by the next folder read through it, so the listing needs
      // its own copy, trimmed to the bytes returned.
      Chunk = NewChunk(Size);
      std::memcpy(Chunk.get(), Into, Size);
    }
    // Evaluated before the push, so an empty FChunks marks the first chunk. The chunk is stored
    // even when stopping, so no entry already read is lost.
    const bool Stop = !FChunks.empty() && BetweenChunks && !BetweenChunks();
    FChunks.push_back({std::move(Chunk), Size});
    FSize += Size;
    if (Stop) break;
  }
}

TDirectoryListing::TIterator TDirectoryListing::begin() const {
  if (FChunks.empty()) return {};
  return {FChunks.front().Data.get(), FChunks.data(), &FChunks.back()};
}

TDirectoryListing::TIterator TDirectoryListing::end() const {
  if (FChunks.empty()) return {};
  const TChunk& Last = FChunks.back();
  return {Last.Data.get() + Last.Size, &Last, &Last};
}

TDirEntry TDirectoryListing::TIterator::operator*() const {
  unsigned char Type;
  std::memcpy(&Type, FRecord + offsetof(struct dirent64, d_type), sizeof Type);
  std::size_t Length;
  std::memcpy(&Length, FRecord + NameLengthAt, sizeof Length);
  return {std::string_view(Name(), Length), Type};
}

const char* TDirectoryListing::TIterator::Name() const {
  return FRecord + offsetof(struct dirent64, d_name);
}

TDirectoryListing::TIterator& TDirectoryListing::TIterator::operator++() {
  unsigned short Length;
  std::memcpy(&Length, FRecord + offsetof(struct dirent64, d_reclen), sizeof Length);
  FRecord += Length;
  // Stored chunks are never empty, so the step lands on a real record. With chunks of 96 and 48
  // bytes, offset 96 of the first becomes offset 0 of the second; offset 48 of the last stays put
  // and equals end().
  if (FChunk != FLast && FRecord == FChunk->Data.get() + FChunk->Size) {
    ++FChunk;
    FRecord = FChunk->Data.get();
  }
  return *this;
}
