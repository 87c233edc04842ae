#pragma once
// The folder search: walks a folder (and, on request, every subfolder below
// it, depth-first), lists each file whose name matches one of the masks and,
// with the window's Grep box checked, whose contents hold the window's text.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

#include "DirectoryListing.h"
#include "FileContent.h"
#include "PathText.h"
#include "ResultLists.h"
#include "SearchErrors.h"
#include "SearchWindow.h"
#include "WorkAhead.h"

// The files a content test could not open or read: how many, and the first
// one's full path and the system's reason for it.
struct TUnreadFiles {
  std::size_t Count = 0;
  std::string FirstPath;
  std::string FirstReason;
};

// What the user is told about them: "1 file could not be read: PATH: REASON"
// or "N files could not be read. The first: PATH: REASON". Empty when no
// file was left unread.
std::string UnreadFilesMessage(const TUnreadFiles& Files);

// Cuts a path back to the length it had when the mark was made, when the
// mark goes: what a scope appends to the path is gone after it. A mark moved
// into a longer-lived owner (a folder on the walk's stack) cuts the path
// when that owner goes.
class TPathMark {
public:
  explicit TPathMark(std::string& Path) : FPath(&Path), FLength(Path.size()) {}
  TPathMark(TPathMark&& Other) noexcept : FPath(Other.FPath), FLength(Other.FLength) {
    Other.FPath = nullptr;
  }
  TPathMark& operator=(TPathMark&&) = delete;
  ~TPathMark() {
    if (FPath) FPath->resize(FLength);
  }

private:
  std::string* FPath;
  std::size_t FLength;
};

class TFolderSearch {
public:
  TFolderSearch(TSearchWindow& Window, TResultLists& Lists);
  ~TFolderSearch();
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
  // The abort flag is read only between the entries of a subfolder pass (the
  // first entry is always handled), so an abort lets the current folder's
  // files run to the end; without Recurse it is never read.
  //
  // Depth costs neither hits nor the stack: the walk keeps its folders on a
  // stack of its own and holds at most a few of them open, opening the
  // others again (and checking they are the same) when it comes back to them
  // with work left.
  //
  // A folder that does not exist or cannot be read yields nothing. A file
  // that cannot be opened or read for the content test is no hit; it is
  // counted in UnreadFiles() and the search goes on. The window's and the
  // lists' own errors, and running out of memory, end the search.
  void SearchFolder(const std::string& Folder, const std::string& Masks, bool Recurse);

  // The files the last SearchFolder could not read for the content test.
  const TUnreadFiles& UnreadFiles() const { return FUnread; }

  // Threads that work ahead of a search with the Grep box checked at its
  // start (see WorkAhead.h), by default one for each further CPU the process
  // may run on; 0 keeps the search on the caller's thread alone. Nothing the
  // window sees depends on it.
  void SetHelperThreads(unsigned Count) { FHelperThreads = Count; }

private:
  // A folder on the walk's path: its listing and how far its subfolder pass
  // has got. Its handle may be closed to keep the number of open folders
  // bounded; it is opened again when needed.
  struct TFrame {
    TPathMark Mark;          // cuts the path back to the parent's when the frame goes
    std::size_t PathLength;  // the path of this folder, "/" included
    TFolderId Id;
    TFileHandle Dir;
    TDirectoryListing Listing;
    TDirectoryListing::TIterator Next;
    bool Fetched = false;    // the subfolder pass has handled an entry
  };

  void EnterFolder(TFileHandle Dir, TPathMark Mark);
  void SearchFiles(TFrame& Folder);
  void ConsiderFile(TFrame& Folder, const TDirEntry& Entry);
  void NoteUnread(int SystemError);
  bool EnterNextSubfolder(TFrame& Folder);
  void EnterSubfolder(TFrame& Folder, const char* Name);
  void Hold(std::size_t Index);
  void PopFolder();
  int Handle(std::size_t Index);
  bool Reopen(std::size_t Index);
  bool Adopt(std::size_t Index, TFileHandle Dir);
  void AddHit(std::size_t BaseLength);
  void ShowCaption();
  void CountEntry();

  TSearchWindow& FWindow;
  TResultLists& FLists;
  std::vector<std::string> FMasks;
  bool FRecurse = false;
  // The folder being searched, then each entry's full path built on it.
  std::string FPath;
  std::vector<TFrame> FFrames;
  // Indices of the frames below the root whose folder is open, shallowest
  // first; the root's stays open throughout.
  std::deque<std::size_t> FHeld;
  // The folder the walk came back from, still open, and its parent's frame.
  TFileHandle FLeft;
  std::size_t FLeftParent = 0;
  std::unordered_set<TFolderId, TFolderIdHash> FSearched;
  TListingBuffer FListingBuffer;
  // Offers the window its events; handed to everything that works for the
  // walk for long (reading a listing, testing a file, waiting for a helper).
  std::function<void()> FOfferEvents;
  // The caption or status text being passed to the window, kept so that
  // building it allocates nothing once it has grown.
  std::string FText;
  TContentSearcher FContent;
  std::size_t FEntriesSeen = 0;
  TUnreadFiles FUnread;
  unsigned FHelperThreads = TWorkAhead::HelperThreads();
  // Present while SearchFolder runs.
  std::optional<TWorkAhead> FAhead;
};
