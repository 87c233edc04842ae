#pragma once
// The look-ahead: helper threads that work ahead of the folder search, in its
// own order and by its own rules (WalkRules.h), so that the walk finds the
// folders it enters already listed and the files it tests already answered.
// This is the one statement of its design; the README says what a user gets.
// Its parts: the tree of the work ahead and its states (LookAheadTree.h),
// what may be held ahead (LookAheadBudget.h), when helpers start and which
// are stuck (LookAheadPace.h), and what the walk and the helpers share, with
// its lock (LookAheadShared.h; the walk's side in LookAhead.cpp, the
// helpers' in LookAheadHelpers.cpp).
//
// One record. The work ahead is a tree of folders: the folders on the walk's
// path, and below each the subfolders claimed from it, in listing order.
// Every folder read offers the content tests of its file pass, then the
// reading of its subfolders; a helper walks the tree from the walk's folder
// up its path and takes the first piece it may, so all work goes in exactly
// the order the walk will come to it. Each folder is listed once, by a helper
// or by the walk, and the listing goes to the walk; each file is tested once
// (again when the text changed, or the file). Tests are offered only while
// the Grep box is checked; unchecking it stops them. Besides the tree, only
// what the walk hands over and waits for (where reads may hang, below).
//
// Relative, never by path: a helper opens a folder with openat from the open
// folder it was listed in, after the listing's type (or fstatat, for a link
// or an unknown type) said it is a folder, and reads it only when the search
// has not met it already (device and inode). A folder above or inside the
// tree that is renamed or replaced by a link meanwhile is never followed
// there. And before a helper opens anything in a folder it read, it checks
// that the folder is still where the walk will meet it (its name in its
// parent leads to the same device and inode); once moved, nothing more is
// opened in it, so nothing the walk would not reach is.
//
// The walk decides. It takes a listing only for the folder it would open at
// that name, unchanged since it was read (device, inode, size and times, by
// its own look), and then the helper's descriptor of it too (Approach); an
// answer only for the very file it would test now, worked out with the text
// it asks with, and unchanged since the test began (TakeAnswer). It waits
// only for work a helper has begun, offering the window the events it would
// have offered doing that work itself; anything else it does itself. Hits,
// their order, captions, events, abort points and unread files are the
// walk's own.
//
// Threads. None starts up front. Helpers are added, one at a time up to the
// search's limit (at most MaxHelpers, not tied to the CPUs: a helper waiting
// for the device is not working), while the walk waits for the device: most
// of its last listings and content tests came slower than from memory (read
// by the walk, or waited for while a helper was at them), as the clock alone
// tells (LookAheadPace.h). So a tree in memory is searched by the
// walk alone. A helper is woken for each piece of work that appears.
//
// Hangs. A read that never answers (a hung network or FUSE mount) holds a
// helper, never the search. While the walk waits for a read that has not
// moved on, it offers the window its events every 10 ms; an abort, or the
// window closing, ends the wait there and the search with it
// (WhileStuck), the work waited for yielding nothing. No work is handed to
// helpers that are all stuck in such reads: another starts, up to the limit.
// On file systems whose reads may hang (network and FUSE ones, known from
// statfs), the walk reads nothing itself while a helper can: every listing
// and every content test goes to a helper, one starting for it if need be.
// The search ends without waiting for a helper inside a read; state it
// shares with such a helper is its own (a copy of the rules), and the
// files handed over are closed at the stop.
//
// Bounds, whatever the tree: at most FoldersAhead folders being read or read
// and not yet taken by the walk, ListingBytesAhead bytes of their listings
// (a folder counts a chunk from the moment it is claimed and every chunk as
// it is read; past the bound, folders being read stop until one is left,
// which may pass it alone), JobsAhead content tests begun and not yet
// taken. Only folders are kept ahead: an entry whose listing gives no type
// is asked what it is by the helper that claimed it, and let go of at once
// when it is no folder. Descriptors: a folder stays open while it has work
// to give (tests or subfolders to read) and, once read, until the walk takes
// it over; a file while it is tested or handed over. Every one is counted
// from the moment it is claimed until it is closed, whoever closes it, and
// the look-ahead holds at most DescriptorsAhead, and never more than the
// limit of open files less FilesForTheWalk (no helper at all below that). A
// test ahead that finds no descriptor left is no answer: the walk tests that
// file itself. The walk, out of descriptors, makes the look-ahead let go of
// its folders (ReleaseHeld). Memory besides: the set of the folders met,
// which grows with the tree as the walk's own would.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DirectoryListing.h"
#include "FileContent.h"
#include "WalkRules.h"

class TLookAhead {
public:
  static constexpr unsigned MaxHelpers = 8;
  static constexpr std::size_t FoldersAhead = 256;
  static constexpr std::size_t ListingBytesAhead = 32 * 1024 * 1024;
  static constexpr std::size_t JobsAhead = 4096;
  static constexpr std::size_t DescriptorsAhead = 300;
  static constexpr std::size_t FilesForTheWalk = 48;

  // What the walk does where it would have done the work itself.
  struct TWalkCalls {
    // Between chunks of a listing: offers the window its events.
    std::function<void()> OfferEvents;
    // Between blocks of a file: offers the events and reads the abort flag;
    // false once the search is aborted.
    std::function<bool()> BetweenBlocks;
    // While a read the walk waits for has not answered for a while: offers
    // the events; false once the search is to end there (aborted, or the
    // window closed), leaving the work waited for.
    std::function<bool()> WhileStuck;
  };

  // A folder on the walk's path, handed over when helpers start part-way
  // through a search: its listing, the entry its subfolder pass looks at
  // next (null at the end) and a descriptor of its own (or none).
  struct TPathFolder {
    std::shared_ptr<const TDirectoryListing> Listing;
    const char* Next;
    TFileHandle Dir;
  };
  // The walk's path, the deepest folder last; asked for once at most.
  using TPath = std::function<std::vector<TPathFolder>()>;

  // Helpers for a search by Rules, at most HelperLimit of them (0: none
  // ever, the walk works alone). With Content, tests are offered from the
  // start, with Text.
  TLookAhead(const TWalkRules& Rules, unsigned HelperLimit, bool Content, const std::string& Text,
             TWalkCalls Calls);
  // Stops the helpers and waits for those not inside a read.
  ~TLookAhead();
  TLookAhead(const TLookAhead&) = delete;
  TLookAhead& operator=(const TLookAhead&) = delete;

  // The walk comes to the entry Name of its folder, open as Parent, to
  // enter it (Enter follows): when a helper read that folder and the walk's
  // own look finds that the name still leads to it, unchanged since, gives
  // the helper's descriptor of it (or a copy) and Stamp, so that the walk
  // enters it without opening it again; nothing when the walk must open it.
  TFileHandle Approach(int Parent, const char* Name, std::optional<TStamp>& Stamp);
  // The walk enters the open folder Dir, whose stamp is Stamp, from the
  // entry named From of the folder it is in (null for the start folder).
  // Gives its listing: read ahead (ReadAhead then set), waited for while a
  // helper reads it, or read here through Buffer (by a helper, where reads
  // may hang); nothing when the walk entered the folder before (through a
  // link, a bind mount or a loop), as each folder is searched once, or gave
  // up waiting for it. Path is asked for when helpers start here.
  std::shared_ptr<const TDirectoryListing> Enter(const TStamp& Stamp, int Dir,
                                                 const char* From, TListingBuffer& Buffer,
                                                 const TPath& Path, bool& ReadAhead);
  // The walk leaves the folder it entered last.
  void Leave();

  // The answer for the Match-th matching entry of the walk's folder (its
  // file pass counts from 0), the file Name in the open folder Dir, when a
  // helper worked it out with Text, waiting while one is at it, and the
  // file is the one the helper tested, unchanged since (device, inode,
  // size, modification and change time: taken when it was opened, checked
  // after the read and by the walk's own look now); nothing when the walk
  // must test the file. coStopped when the search was aborted meanwhile.
  std::optional<TContentAnswer> TakeAnswer(int Dir, std::string_view Name, std::size_t Match,
                                           std::string_view Text);
  // The walk's own test of the file Name of kind Kind in the open folder
  // Dir, through Own; where reads may hang, a helper reads it and the walk
  // waits.
  TContentAnswer Test(int Dir, const char* Name, TEntryKind Kind, std::string_view Text,
                      TContentSearcher& Own);

  // The Grep box is unchecked: the tests ahead stop at their next block and
  // none begins until the walk asks for an answer again.
  void StopTests();

  // Lets go of the folders held open for work ahead (the walk, out of
  // descriptors, needs them): their tests and subfolders not begun are left
  // to the walk.
  void ReleaseHeld();

  // What the helpers have done so far: folders they read, helpers started.
  std::size_t FoldersRead() const;
  unsigned HelpersStarted() const;

private:
  class TShared;
  std::shared_ptr<TShared> FShared;
};
