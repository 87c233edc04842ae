#pragma once
// Reading folders the way the search needs them: each folder read once into
// a buffer that is reused, entry types taken from the listing itself, and
// everything opened relative to the parent folder.

#include <cstddef>
#include <memory>
#include <string_view>

// Owns one file descriptor and closes it; -1 means none.
class TFileHandle {
public:
  explicit TFileHandle(int Fd = -1) : FFd(Fd) {}
  ~TFileHandle();
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Get() const { return FFd; }
  bool IsOpen() const { return FFd >= 0; }
  // Closes the descriptor now; false when closing reported an error.
  bool Close();

private:
  int FFd;
};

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

// Memory for one listing, kept for reuse. Left uninitialised, so that only
// the pages a listing really fills are ever touched.
struct TListingBuffer {
  std::unique_ptr<char[]> Data;
  std::size_t Size = 0;
};

// A whole folder's entries, read at once into a buffer the caller keeps for
// reuse. A folder that cannot be read (or stops reading part-way) yields the
// entries read so far, which may be none.
class TDirectoryListing {
public:
  TDirectoryListing(int Dir, TListingBuffer& Buffer);

  std::size_t End() const { return FUsed; }
  // The entry at Offset (0 for the first) and, through Offset, where the
  // next one starts. Offsets stay valid while the buffer is not reused.
  TDirEntry At(std::size_t& Offset) const;

private:
  void Grow(std::size_t Size);

  TListingBuffer& FBuffer;
  std::size_t FUsed = 0;
};
