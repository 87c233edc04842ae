#pragma once
// Work done for the folder search ahead of it, on the other CPUs the process
// may run on: a scout thread reads folders in the walk's own order, by the
// walk's own rules (WalkRules.h), and queues the content tests of their
// matching regular files, in that order; it tests them itself when it is far
// enough ahead, and so do further worker threads and the walk while it waits.
//
// The walk stays the only one that decides anything: it asks for a folder's
// listing and for a file's answer, and does the work itself when there is
// none. So hits, their order, captions, events, abort points and unread
// files are the walk's own whatever the helpers manage; an answer worked out
// with a text other than the one the walk asks with is never used, and a
// listing is used only for the same folder unchanged since it was read
// (device, inode, change time and size). Only a file changed or removed
// while the search runs may be answered as it was when read ahead, a moment
// before the walk came to it.
//
// The walk never waits for work a helper has not begun: a folder the scout
// has not started reading the walk reads itself (the scout, coming to it,
// still reads it for what lies below, and its queued tests serve the walk if
// it is still there); a file no helper has begun the walk tests itself. It
// waits only for a folder being read or a file being tested, offering the
// window the events it would have offered doing that work itself.
//
// Bounded whatever the tree: at most FoldersAhead folders, BytesAhead bytes
// of listings and FilesAhead content tests are kept ahead of the walk; the
// scout reads folders at most ScoutDepth below the start and leaves deeper
// ones to the walk; a folder ahead stays open only while it has files to test.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DirectoryListing.h"
#include "FileContent.h"
#include "WalkRules.h"

// What the walk of one search took from the helpers and did itself.
struct TWorkAheadCounts {
  std::size_t ListingsAhead = 0;   // listings read ahead and taken
  std::size_t ListingsByWalk = 0;  // listings the walk read itself
  std::size_t AnswersAhead = 0;    // content tests worked out ahead and taken
  std::size_t AnswersByWalk = 0;   // regular files the walk tested itself
};

// Named points where a test may hold a thread, to force one interleaving of
// the walk and the helpers instead of waiting for the scheduler to find it.
enum class TPausePoint {
  ppWalkAsks,     // the walk, before asking for a listing
  ppWalkWaits,    // the walk, about to wait for a helper
  ppScoutClaims,  // the scout, before it claims the next folder to read
  ppScoutChunk,   // the scout, between chunks of a listing
  ppScoutShared,  // the scout, after sharing a folder
  ppWorkerBlock,  // a worker, between blocks of a file
  ppStopping,     // the walk, having told the helpers to stop
};

// For tests: called at every pause point, with no lock held, by the thread
// that reaches it. Settle() true makes the walk, before each listing it asks
// for, first wait until the helpers can do no more (the scout out of room or
// ended, every queued test done), so that what they supply does not depend
// on the scheduler.
class TWorkAheadSeam {
public:
  virtual ~TWorkAheadSeam() = default;
  virtual void At(TPausePoint Point) = 0;
  virtual bool Settle() const { return false; }
};

// Sets the seam of the searches started from now on; nullptr for none.
void SetWorkAheadSeam(TWorkAheadSeam* Seam);

class TWorkAhead {
public:
  // The helper threads worth starting: the CPUs this process may run on,
  // less the one the walk runs on (0 when pinned to one CPU), and none when
  // the limit of open files is too low to spare the helpers' own.
  static unsigned HelperThreads();

  // With Helpers of 0, starts nothing and every question is answered with
  // nothing. Otherwise starts a scout and Helpers - 1 workers over the open
  // folder Root (the start folder, left open by the caller), by Rules (which
  // must outlive this), testing files for Text until the walk asks with
  // another. OnWait is called where the walk would have offered its events
  // had it done the work itself: between chunks of a listing and between
  // blocks of a file.
  TWorkAhead(unsigned Helpers, int Root, const TWalkRules& Rules, const std::string& Text,
             std::function<void()> OnWait);
  // Stops the helpers (a long file or folder is left part-way) and waits for them.
  ~TWorkAhead();
  TWorkAhead(const TWorkAhead&) = delete;
  TWorkAhead& operator=(const TWorkAhead&) = delete;

  // The listing of Folder, Depth folders below the start folder and the next
  // one the walk searches, when it was read ahead (waiting while the scout
  // reads it); nothing when the walk must read it. Folders read ahead of it
  // that the walk passed by are dropped.
  std::optional<TDirectoryListing> TakeListing(const TFolderStamp& Folder, std::size_t Depth);

  // The answer for the file Name, of kind Kind, in the folder last asked for
  // with TakeListing, when it was worked out ahead with Text (waiting while a
  // helper is at it); nothing when the walk must test the file itself. Text
  // becomes the text the helpers use from now on.
  std::optional<TContentAnswer> TakeAnswer(std::string_view Name, TEntryKind Kind,
                                           std::string_view Text);

  const TWorkAheadCounts& Counts() const { return FCounts; }

private:
  class TShared;
  std::unique_ptr<TShared> FShared;
  TWorkAheadCounts FCounts;
};
