#pragma once
// The folder search: walks a folder (and, on request, every subfolder below
// it, depth-first), lists each file whose name matches one of the masks and,
// with the window's Grep box checked, whose contents hold the window's text.


#include <cstddef>
#include <string>

#include "ResultLists.h"
#include "SearchErrors.h"
#include "SearchWindow.h"
#include "UnreadFiles.h"

// What the walk of one search took from its helpers and did itself.
struct TLookAheadCounts {
  std::size_t ListingsAhead = 0;   // listings read ahead by a helper and taken
  std::size_t ListingsByWalk = 0;  // listings the walk read itself
  std::size_t AnswersAhead = 0;    // content tests worked out ahead and taken
  std::size_t AnswersByWalk = 0;   // regular files the walk tested (or handed over) itself
  std::size_t FoldersRead = 0;     // folders the helpers read, taken or not
  unsigned Helpers = 0;            // helper threads started
};

class TFolderSearch {
public:
  TFolderSearch(TSearchWindow& Window, TResultLists& Lists);
  TFolderSearch(const TFolderSearch&) = delete;
  TFolderSearch& operator=(const TFolderSearch&) = delete;

  // Searches Folder (with or without a trailing "/") for the ";"-separated
  // Masks, and every subfolder below it when Recurse is set.
  //
  // In each folder: the caption becomes "Searching - " + the directory part of
  // the folder (DirectoryPartLength); then every mask runs over the folder's
  // entries that are not folders (hidden files, FIFOs and the like included), in
  // listing order, a file matched by two masks being a hit twice (empty masks
  // are skipped: they match nothing); then, with Recurse, the subfolders are
  // searched one by one in listing order. Names beginning with "." are not
  // searched as folders. Links to folders are followed, but every folder is
  // searched at most once per search, known by its device and inode: one met
  // again (through a link, a bind mount or a loop) gets its caption and is
  // skipped.
  //
  // A hit goes to the window, then to slResults (full path), then to slNames
  // (name), then the status text becomes FoundText(HitCount()) and the
  // window processes its events. The Grep box and the text are read afresh
  // for every matching file, and the window processes its events before each
  // content test and at the other fixed points SearchWindow.h names.
  //
  // The abort flag is read between the entries of a subfolder pass (the
  // first entry is always handled), so an abort lets the current folder's
  // files run to the end; by name alone and without Recurse it is never
  // read. With the Grep box checked it is also read before every content
  // test and between the blocks of a long file: once it is set, the file
  // being read is left at its next block and no later file is a hit, so an
  // abort never waits for a file, however big. Nor for a read that never
  // answers (a hung network or FUSE mount), when the helpers do the reading
  // (see LookAhead.h): an abort, or the window closing, while the walk waits
  // for such a read ends the search there, the folder or file waited for
  // yielding nothing.
  //
  // Depth costs neither hits nor the stack: the walk keeps its folders on a
  // stack of its own and holds at most a few of them open, opening the
  // others again (and checking they are the same) when it comes back to them
  // with work left.
  //
  // Nor does a low limit of open files: when a folder or file cannot be
  // opened because no descriptor is left (EMFILE, ENFILE), the walk closes
  // every folder it holds but the one it is in and tries once more. Two
  // descriptors are all it needs: the folder it is in, and the subfolder or
  // file it opens there.
  //
  // A folder that does not exist or cannot be read yields nothing; one that
  // still cannot be opened for want of descriptors is counted in
  // UnreadFiles().Folders, and the search goes on. A file that cannot be
  // opened or read for the content test is no hit; it is counted in
  // UnreadFiles() and the search goes on. The window's and the lists' own
  // errors, and running out of memory, end the search.
  void SearchFolder(const std::string& Folder, const std::string& Masks, bool Recurse);

  // The files the last SearchFolder could not read for the content test,
  // and the folders it could not open for want of descriptors.
  const TUnreadFiles& UnreadFiles() const { return FUnread; }

  // The most helper threads a search may start to work ahead of it (see
  // LookAhead.h, which starts them as the search needs them); 0 keeps the
  // search on the caller's thread alone. Nothing the window sees depends on
  // it.
  void SetHelperLimit(unsigned Count) { FHelperLimit = Count; }

  // What the last SearchFolder took from its helpers and did itself.
  const TLookAheadCounts& LookAheadCounts() const { return FCounts; }

private:
  class TWalk;  // one search, and all it keeps while it runs

  TSearchWindow& FWindow;
  TResultLists& FLists;
  unsigned FHelperLimit;
  TUnreadFiles FUnread;
  TLookAheadCounts FCounts;
};
