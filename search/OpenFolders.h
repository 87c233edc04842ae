#pragma once
// The folders on the walk's path, from the start folder down to the deepest,
// and which of them are open, so that neither a deep tree nor a low limit of
// open files costs a hit. Two rules hold:
//
// 1. Open are the start folder throughout, at most HeldFolders of the
//    folders below it (the most recently entered or reopened), and the
//    folder just left, kept as the way back to its parent; after
//    ReleaseHeld, only the deepest folder, until the walk opens more.
// 2. A closed folder is opened again when it is needed: first one ".." step
//    up from the folder just left, else openat down from the nearest open
//    folder above it (or from the current folder by the whole path, when
//    none above is open), through pieces of the path shorter than PATH_MAX.
//    It is used only when its device and inode are those it was entered
//    with; otherwise Handle says -1 and the walk skips the rest of that
//    folder.

#include <cstddef>
#include <deque>
#include <string_view>

#include "DirectoryListing.h"

// True for the system's errors that say no descriptor is left to open a
// file with: the process's limit (EMFILE) or the whole system's (ENFILE).
bool IsOutOfDescriptors(int SystemError);

class TOpenFolders {
public:
  // Folders held open below the start folder.
  static constexpr std::size_t HeldFolders = 15;

  TOpenFolders() = default;
  TOpenFolders(const TOpenFolders&) = delete;
  TOpenFolders& operator=(const TOpenFolders&) = delete;

  // Enters the open folder Dir, known as Id, as the deepest; the walk's path
  // up to it ("/" included) is PathLength bytes long. The first folder
  // entered is the start folder.
  void Enter(TFileHandle Dir, TFolderId Id, std::size_t PathLength);
  // Leaves the deepest folder.
  void Leave();
  // The deepest folder's descriptor as it is: open from Enter until deeper
  // folders displace it.
  int Deepest() const { return FFolders.back().Dir.Get(); }
  // The descriptor of the folder Depth below the start folder (0: the start
  // folder itself) as it is: -1 while it is closed.
  int At(std::size_t Depth) const { return FFolders[Depth].Dir.Get(); }
  // The deepest folder's descriptor, opened again when it was closed; Path
  // is the walk's path, the deepest folder's included. -1 when it cannot be
  // opened, errno then saying why, or is no longer the folder entered
  // (errno ESTALE).
  int Handle(std::string_view Path);
  // Closes every folder held open but the deepest: the start folder, those
  // held below it and the folder just left. For a walk that has run out of
  // descriptors; each is opened again when the walk comes back to it.
  void ReleaseHeld();

private:
  struct TFolder {
    TFolderId Id;
    std::size_t PathLength;
    TFileHandle Dir;
  };

  void Hold(std::size_t Index);
  bool Reopen(std::size_t Index, std::string_view Path);
  bool Adopt(std::size_t Index, TFileHandle Dir);

  // A deque: folders stay where they are while deeper ones come and go.
  std::deque<TFolder> FFolders;
  // The indexes of the folders held open below the start folder, shallowest
  // first: a full ring displaces the shallowest, whose folder is closed.
  std::deque<std::size_t> FHeld;
  // The folder just left, still open, and its parent's index.
  TFileHandle FLeft;
  std::size_t FLeftParent = 0;
};
