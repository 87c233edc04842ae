#pragma once
// The hits of one search as the two result files, written while the search
// runs and put in place of the earlier files when it has completed.
//
// What holds, where the current folder can make new files:
// - After SaveResultFiles returns, both files hold the new lists and are on
//   the disk: their data, and their names wherever the file system lets a
//   folder be flushed (not some network file systems), survive a power cut.
// - Each new file's data is on the disk before it replaces the old file, so
//   after a crash or a power cut at any moment either result file is whole:
//   the old one or the new one, never empty or cut.
// - The two files are replaced one after the other. A crash (or a power cut)
//   between the two leaves the new SearchResults.txt beside the old
//   SearchResultsNoPath.txt (and the hidden files below); the next save
//   replaces both.
// - A save that fails, or a search that ends without saving, leaves the
//   earlier files as they were, with one exception: a save that fails on
//   the second file puts the first one back where the file system can swap
//   names, but where it can only rename, the old first file is gone by then
//   and the new one stays.
// - A file in the making has no name where the file system can make unnamed
//   files (ext4, XFS, Btrfs, tmpfs), and a hidden one,
//   ".SearchResults.txt.NNN.tmp", for the last moments before it replaces
//   the old file, and from the start elsewhere (FAT, NFS, CIFS, FUSE). A
//   search ended by SIGINT, SIGTERM or SIGHUP removes its hidden files
//   (unless the program ignores or handles that signal itself); one
//   killed otherwise, or cut off by a power cut, leaves them, and the next
//   search removes them as it starts its result files in that folder (a
//   replaced old file still under such a name too). A hidden file that
//   another running search holds in the making stays.
//
// Where the current folder refuses new files (for want of permission, not of
// space) but a result file of that name exists, is a regular file and may
// be written, that file is rewritten in place instead (never through a
// link, never into a FIFO). That gives up: a crash, a power cut, a full disk
// or a write error while it is rewritten leaves it cut or part old and part
// new; SearchResults.txt is rewritten before SearchResultsNoPath.txt is even
// opened, so a names file that cannot be written leaves the new results
// beside the old names; and the lines wait in memory, not on the disk, until
// the save.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TLeftoverMark;

// One result file in the making. Lines go through a buffer to a file of
// their own, and reach the disk as they grow.
//
// A file that cannot be created, or a write that fails, does not end the
// search: it is remembered and reported when the file is completed at the
// end of the search, the point where saving a file always reports.
class TResultFile {
public:
  // Starts the file that will replace FileName, a name in the current folder,
  // after removing FileName's leftover hidden files there.
  explicit TResultFile(std::string FileName);
  // Removes the file in the making unless it has replaced FileName, or else
  // the old file it replaced; the old file's blocks are freed on another
  // thread (see WaitForReleasedFiles in ResultFileCalls.h).
  ~TResultFile();
  TResultFile(const TResultFile&) = delete;
  TResultFile& operator=(const TResultFile&) = delete;

  // Appends Line followed by CR LF. Never throws.
  void Add(std::string_view Line);

  // Writes out what is buffered, starts writing the rest of the file to the
  // disk and gives it a hidden name beside FileName, ready for Replace(). A
  // file rewritten in place is rewritten here instead, and is on the disk
  // when this returns. Throws EFCreateError with FileName when the file
  // could not be created, when a folder holds FileName, or when an existing
  // file of that name may not be written (in place: is a link, a FIFO or
  // anything but a regular file); EWriteError when a write did not complete
  // (in place: or the flush to the disk).
  void Complete();
  // Waits until the completed file is on the disk. Throws EWriteError when
  // the flush did not complete.
  void WaitUntilOnDisk();
  // Waits until the completed file is on the disk (if WaitUntilOnDisk() has
  // not), puts it in FileName's place, swapping names with an old file of
  // that name (renaming over it where the file system cannot swap), and
  // waits until the folder's names are on the disk. A link of that name is
  // replaced, never its target, and a FIFO of that name is replaced too.
  // Throws EFCreateError with FileName when neither the swap nor the rename
  // succeeds; EWriteError when the file or the folder could not be flushed
  // (the old file is then put back). Does nothing for a file rewritten in
  // place.
  void Replace();
  // Undoes Replace(): the old file gets its name back, where the names were
  // swapped, and FileName is free again where there was no old file. Never
  // throws; a folder that refuses leaves the new file in place.
  void Restore() noexcept;

private:
  enum class TState { rsWriting, rsCannotCreate, rsWriteFailed, rsCompleted, rsReplaced };

  void OpenInFolder();
  bool CreateNamed(const std::string& Name);
  void Append(std::string_view Bytes);
  void Flush();
  void Write(std::string_view Bytes);
  void NameTemporaryFile();
  void RewriteInPlace();
  void SyncFolder();

  std::string FFileName;
  TState FState = TState::rsWriting;
  // The current folder, where the file lands even if the process moves.
  int FFolder = -1;
  // The file the lines go to: in the folder, or in memory for a file
  // rewritten in place.
  int FFd = -1;
  bool FInPlace = false;
  // The hidden name; FNameHeld while it holds a file of ours: the new file
  // before Replace(), the old one after a swap.
  std::string FTemporaryName;
  bool FNameHeld = false;
  std::unique_ptr<TLeftoverMark> FMark;
  // The old file, held across the swap so that removing its name does not
  // free its blocks on this thread; -1 when there was none.
  int FOld = -1;
  bool FSwapped = false;
  bool FOnDisk = false;
  // Bytes written to FFd, and how many of them were sent to the disk.
  long long FWritten = 0;
  long long FWrittenBack = 0;
  std::unique_ptr<char[]> FBuffer;
  std::size_t FBuffered = 0;
};

inline constexpr const char* ResultsFileName = "SearchResults.txt";
inline constexpr const char* NamesFileName = "SearchResultsNoPath.txt";

// True for the hidden name of a result file in the making (see above): a
// search of the current folder neither lists nor reads such a file.
bool IsResultFileInTheMaking(std::string_view Name);

// Line n of each file describes the same hit: its full path, and its name.
// Every line, the last one too, ends with CR LF; no hits give empty files.
struct TResultLists {
  TResultFile slResults{ResultsFileName};
  TResultFile slNames{NamesFileName};
};

// Completes slResults, then slNames, waits until both are on the disk, and
// only then replaces slResults, then slNames. The first error, in that order
// (a file's create error, then its write errors, the flush to the disk
// among them), is thrown; a failure to replace slNames puts slResults back
// (see above for where it cannot).
void SaveResultFiles(TResultLists& Lists);
