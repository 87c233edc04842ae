#pragma once
// The folder search: walks a folder (and, on request, every subfolder below
// it, depth-first), lists each file whose name matches one of the masks and,
// with the window's Grep box checked, whose contents hold the window's text.

#include <chrono>
#include <deque>
#include <string>
#include <sys/types.h>
#include <vector>

#include "DirectoryListing.h"
#include "FileContent.h"
#include "PathText.h"
#include "ResultLists.h"
#include "SearchErrors.h"
#include "SearchWindow.h"

class TFolderSearch {
public:
  TFolderSearch(TSearchWindow& Window, TResultLists& Lists);

  // Searches Folder (with or without a trailing "/") for the ";"-separated
  // Masks, and every subfolder below it when Recurse is set.
  //
  // In each folder: the caption becomes "Searching - " + DirectoryPart of the
  // folder; then every mask runs over the folder's entries that are not
  // folders (hidden files, FIFOs and the like included), in listing order, a
  // file matched by two masks being a hit twice; then, with Recurse, the
  // subfolders are searched one by one in listing order. Names beginning with
  // "." are not searched as folders; a link to a folder is followed unless
  // that folder is already being searched further up the path.
  //
  // A hit goes to the window, then to slResults (full path), then to slNames
  // (name), then the status text becomes "<count> files found." and the
  // window processes its events. The Grep box and the text are read afresh
  // for every matching file, and the window processes its events before each
  // content test and at least every 50 ms in between.
  //
  // The abort flag is read only between the entries of a subfolder pass (the
  // first entry is always handled), so an abort lets the current folder's
  // files run to the end; without Recurse it is never read.
  //
  // A folder that does not exist or cannot be read yields nothing. Throws
  // EFOpenError when a file cannot be opened for the content test and
  // EReadError when it cannot be read, ending the whole search; the window's
  // and the lists' own errors pass through.
  void SearchFolder(const std::string& Folder, const std::string& Masks, bool Recurse);

private:
  void SearchOpenFolder(int Dir, std::size_t Depth);
  void SearchFiles(int Dir, const TDirectoryListing& Listing);
  void SearchSubfolders(int Dir, const TDirectoryListing& Listing, std::size_t Depth);
  void EnterSubfolder(int Dir, const char* Name, bool ThroughLink, std::size_t Depth);
  bool IsOnPath(int Folder);
  void ConsiderFile(int Dir, const char* Name, TEntryKind Kind, std::size_t BaseLength);
  void AddHit(std::size_t BaseLength);
  void ShowCaption();
  void KeepWindowLive();
  void ProcessMessages();

  TSearchWindow& FWindow;
  TResultLists& FLists;
  std::vector<std::string> FMasks;
  bool FRecurse = false;
  // The folder being searched, then each entry's full path built on it.
  std::string FPath;
  // One listing buffer per depth, kept for reuse; a deque, because a listing
  // holds on to its buffer while deeper levels are added.
  std::deque<TListingBuffer> FListings;
  // The open folders of the current path; their device and inode are only
  // looked up once a link needs checking against them.
  struct TPathFolder {
    int Fd;
    bool Known = false;
    dev_t Device = 0;
    ino_t Inode = 0;
  };
  std::vector<TPathFolder> FOnPath;
  // The caption or status text being passed to the window, kept so that
  // building it allocates nothing once it has grown.
  std::string FText;
  TContentSearcher FContent;
  std::chrono::steady_clock::time_point FLastEvents;
};
