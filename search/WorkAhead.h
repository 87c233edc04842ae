#pragma once
// Work done for the folder search ahead of it, on the other CPUs the process
// may run on: a scout thread reads folders in the walk's own order (the same
// rules: hidden names are not folders, links to folders are followed, each
// folder once) and queues the content tests of their matching regular files,
// in that order; it tests them itself when it is far enough ahead, and so do
// further worker threads and the walk while it waits.
//
// The walk stays the only one that decides anything: it asks for a folder's
// listing and for a file's answer, and does the work itself when there is
// none. So hits, their order, captions, events, abort points and unread
// files are the walk's own whatever the helpers manage; an answer worked out
// with a text other than the one the walk asks with is never used. Only a
// file changed or removed while the search runs may be answered as it was
// when read ahead, a moment before the walk came to it.
//
// Bounded whatever the tree: at most FoldersAhead folders, BytesAhead bytes
// of listings and FilesAhead content tests are kept ahead of the walk; the
// scout holds at most ScoutDepth folders open on its path and leaves deeper
// ones to the walk; a folder ahead stays open only while it has files to test.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DirectoryListing.h"
#include "FileContent.h"

class TWorkAhead {
public:
  // The helper threads worth starting: the CPUs this process may run on,
  // less the one the walk runs on (0 when pinned to one CPU), and none when
  // the limit of open files is too low to spare the helpers' own.
  static unsigned HelperThreads();

  // With Helpers of 0, starts nothing and every question is answered with
  // nothing. Otherwise starts a scout and Helpers - 1 workers over the open
  // folder Root (the start folder, left open by the caller), for the masks
  // (none empty) and the subfolder choice of the search, testing files for
  // Text until the walk asks with another. OnWait is called
  // where the walk would have offered its events had it done the work
  // itself: between chunks of a listing and between blocks of a file.
  TWorkAhead(unsigned Helpers, int Root, const std::vector<std::string>& Masks, bool Recurse,
             const std::string& Text, std::function<void()> OnWait);
  // Stops the helpers (a long file or folder is left part-way) and waits for them.
  ~TWorkAhead();
  TWorkAhead(const TWorkAhead&) = delete;
  TWorkAhead& operator=(const TWorkAhead&) = delete;

  // The listing of Folder, Depth folders below the
  // start folder and the next one the walk searches, when it was read ahead
  // (waiting for the scout to read it, when it is coming); nothing when the
  // walk must read it. Folders read ahead of it that the walk passed by are
  // dropped.
  std::optional<TDirectoryListing> TakeListing(TFolderId Folder, std::size_t Depth);

  // The answer for the file Name, of kind Kind, in the folder last asked for
  // with TakeListing, when it was worked out ahead with Text (waiting while a
  // worker is at it); nothing when the walk must test the file itself. Text
  // becomes the text the workers use from now on.
  std::optional<TContentAnswer> TakeAnswer(std::string_view Name, TEntryKind Kind,
                                           std::string_view Text);

private:
  class TShared;
  std::unique_ptr<TShared> FShared;
};
