#pragma once
// Reading folders the way the search needs them: each folder read once, in
// chunks, entry types taken from the listing itself, and everything opened
// relative to the parent folder.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>
#include <sys/types.h>
#include <time.h>

struct stat;

// Owns one file descriptor and closes it; -1 means none. Moving hands the
// descriptor over and leaves the source empty.
class TFileHandle {
public:
  explicit TFileHandle(int Fd = -1) : FFd(Fd) {}
  ~TFileHandle();
  TFileHandle(TFileHandle&& Other) noexcept : FFd(Other.FFd) { Other.FFd = -1; }
  TFileHandle& operator=(TFileHandle&& Other) noexcept;

  int Get() const { return FFd; }
  bool IsOpen() const { return FFd >= 0; }
  // Closes the descriptor now; false when closing reported an error.
  bool Close();

private:
  int FFd;
};

// Opens the folder Name below the open folder Dir (or AT_FDCWD) for reading
// its listing; the handle is not open when that fails.
TFileHandle OpenFolder(int Dir, const char* Name);

// What an entry is, as far as the search cares: a folder, a regular file,
// a FIFO, socket or device, or a name that cannot be examined (a dangling
// link, say), which the search treats as a file. A link counts as what it
// points to.
enum class TEntryKind { ekFolder, ekRegular, ekSpecial, ekUnreadable };

// One entry of a listing: its name (NUL-terminated, without any path) and the
// type byte of the listing (DT_*), which may be DT_UNKNOWN or DT_LNK.
struct TDirEntry {
  std::string_view Name;
  unsigned char Type;
};

// The kind of entry Name in the folder Dir, given its listing type: asks
// the file system only when the type is a link or unknown.
TEntryKind ResolveKind(int Dir, const char* Name, unsigned char Type);

// True for the names a listing returns for the folder itself and its parent.
bool IsDotOrDotDot(std::string_view Name);

// A folder as the search knows it, whatever the path it was reached by.
struct TFolderId {
  dev_t Device;
  ino_t Inode;
  bool operator==(const TFolderId&) const = default;
};
struct TFolderIdHash {
  std::size_t operator()(const TFolderId& Id) const;
};

// A file or folder as it was when looked at: what was read of it (a
// listing, an answer about its contents) stands for it only while it is
// unchanged.
struct TStamp {
  TFolderId Id;
  off_t Size;
  timespec Modified;
  timespec Changed;
  bool IsSameAs(const TStamp& Other) const;
};
TStamp StampOf(const struct stat& Info);
// The stamp of the open file or folder Fd; nothing when it cannot be
// examined.
std::optional<TStamp> StampOf(int Fd);

// Memory that a listing's first chunk is read into, kept for reuse from
// folder to folder. Left uninitialised, so that only the pages a listing
// fills are touched.
struct TListingBuffer {
  std::unique_ptr<char[]> Data;
};

// A whole folder's entries in listing order, "." and ".." included, walked
// with a range: for (const TDirEntry& Entry : Listing). The listing keeps
// its own copy of exactly the bytes it needs, so a deep path of listings
// costs little; a big folder's chunks stay where they were read, so it
// grows without copying what it holds. Each name is measured once, when it
// is read. Iterators stay valid while the listing lives, moves included.
class TDirectoryListing {
  struct TChunk {
    std::unique_ptr<char[]> Data;
    std::size_t Size;
  };

public:
  class TIterator {
  public:
    TIterator() = default;
    TDirEntry operator*() const;
    TIterator& operator++();
    bool operator==(const TIterator& Other) const { return FRecord == Other.FRecord; }
    // The entry's name as *it gives it, without measuring it: a place in
    // the listing that a caller may compare with other names of it.
    const char* Name() const;

  private:
    friend class TDirectoryListing;
    TIterator(const char* Record, const TChunk* Chunk, const TChunk* Last)
        : FRecord(Record), FChunk(Chunk), FLast(Last) {}
    const char* FRecord = nullptr;
    const TChunk* FChunk = nullptr;
    const TChunk* FLast = nullptr;
  };

  TDirectoryListing() = default;
  // Reads the folder Dir, a chunk of entries per system call (the first
  // through Buffer), calling BetweenChunks (when set) after each chunk but
  // the first: a folder of a million entries never holds its caller for
  // long, and BetweenChunks returning false ends the reading there. A
  // folder that cannot be read (or stops reading part-way) yields the
  // entries read so far, which may be none.
  TDirectoryListing(int Dir, TListingBuffer& Buffer, const std::function<bool()>& BetweenChunks);

  TIterator begin() const;
  TIterator end() const;
  // The bytes the system returned for the folder.
  std::size_t Size() const { return FSize; }

private:
  std::vector<TChunk> FChunks;
  std::size_t FSize = 0;
};
