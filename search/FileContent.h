#pragma once
// The content test: does a file hold a given byte sequence?

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>

#include "DirectoryListing.h"

// The answer of one content test: the text is there or not, or the file
// could not be opened or read, SystemError then holding the system's reason
// (an errno value), or the caller stopped the test part-way (see OnBlock).
struct TContentAnswer {
  enum TOutcome { coAbsent, coFound, coCannotOpen, coCannotRead, coStopped };
  TOutcome Outcome;
  int SystemError = 0;
};

// A file opened for the content test, its size and its stamp when it was
// opened.
struct TOpenedFile {
  TFileHandle File;
  std::size_t Size = 0;
  TStamp Stamp{};
  // Whether the open file is still as it was when it was opened.
  bool IsUnchanged() const;
};

// The content test of the folder search, with one read buffer reused across
// many files. Files are named relative to an open folder, and a file that
// cannot be opened or read is an answer, not an error.
class TContentSearcher {
public:
  // What one read takes of a file (or the text's length, when longer).
  static constexpr std::size_t BlockSize = 256 * 1024;

  // Called between blocks of a long file, so a caller can keep its window
  // live; returning false leaves the file there, answered coStopped.
  std::function<bool()> OnBlock;

  // coFound when the bytes of the file Name in the open folder Dir (or
  // AT_FDCWD), of the kind Kind the caller has resolved already, contain the
  // bytes of Text as one contiguous, case-sensitive sequence (zero bytes and
  // line ends are ordinary bytes). coAbsent for an empty Text, a zero-length
  // file, a Text longer than the file, or anything but a regular file (a
  // FIFO, socket or device is never opened, so it never blocks). Only the
  // bytes up to the size the file had when it was opened are read, so a
  // file that grows meanwhile cannot hold the test. coCannotOpen or
  // coCannotRead, with the reason, when the file cannot be opened or reading
  // fails part-way. Memory stays bounded whatever the file's size: the file
  // is read in blocks.
  TContentAnswer Contains(int Dir, const char* Name, TEntryKind Kind, std::string_view Text);

  // Contains in two steps, so that one thread may open a file and another
  // read it. Open opens the file Name into File and says nothing, or gives
  // the answer when no reading is needed (not a regular file, an empty Text
  // or one longer than the file) or the file cannot be opened.
  static std::optional<TContentAnswer> Open(int Dir, const char* Name, TEntryKind Kind,
                                            std::string_view Text, TOpenedFile& File);
  // Reads the file Open opened for Text, in blocks.
  TContentAnswer Search(const TOpenedFile& File, std::string_view Text);
  // Whether a file of Size bytes is read in more than one block for Text:
  // only then is OnBlock ever called.
  static bool TakesBlocks(std::size_t Size, std::size_t TextSize);

private:
  // Where a block of up to Block bytes is read to: aligned, with room for
  // Carry bytes just before it, in FBuffer, grown to fit.
  char* ReadTarget(std::size_t Carry, std::size_t Block);

  std::unique_ptr<char[]> FBuffer;
  std::size_t FBufferSize = 0;
};
