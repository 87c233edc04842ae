#pragma once
// The rules that decide what the folder search visits and in which order,
// stated once: the walk follows them, and the helpers that work ahead of it
// (WorkAhead.h) ask them which entries count instead of restating them. A
// rule stated twice could drift and leave the helpers reading what the walk
// never asks for.
//
// The order: in each folder, the file pass (every mask in turn over every
// entry, in listing order), then, with Recurse, the subfolder pass (every
// entry in listing order, each subfolder searched whole before the next).
// Depth counts folders from the start folder, which is at depth 0.

#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <time.h>
#include <unordered_set>

#include "DirectoryListing.h"
#include "ResultLists.h"
#include "Wildcard.h"

// A folder as the search knows it, and how it was when it was looked at: a
// listing read ahead stands for the folder only while it is unchanged.
struct TFolderStamp {
  TFolderId Id;
  timespec Changed;
  off_t Size;
  bool IsSameAs(const TFolderStamp& Other) const;
};

// The stamp of the open folder Dir; nothing when it cannot be examined.
std::optional<TFolderStamp> StampOf(int Dir);

// The folders a search has entered: each is entered once, however it is
// reached (a link, a bind mount, a loop).
class TFolderSet {
public:
  // True the first time Id is added.
  bool Add(TFolderId Id) { return FIds.insert(Id).second; }
  bool Contains(TFolderId Id) const { return FIds.contains(Id); }

private:
  std::unordered_set<TFolderId, TFolderIdHash> FIds;
};

class TWalkRules {
public:
  TWalkRules(std::string_view Masks, bool Recurse) : FMasks(Masks), FRecurse(Recurse) {}

  // The file pass over Listing: calls Visit(Entry, Matches) for every entry
  // under every mask, Matches saying whether that mask matches its name
  // ("." and ".." never match, nor does a result file of this program in
  // the making, so a search never lists or reads its own growing output), so
  // a name two masks match comes twice. An entry that matches is a hit unless
  // it is a folder. Visit returns false to end the pass early.
  template <class TVisit>
  void FilePass(const TDirectoryListing& Listing, TVisit&& Visit) const {
    for (std::size_t Mask = 0; Mask < FMasks.Size(); ++Mask)
      for (const TDirEntry& Entry : Listing)
        if (!Visit(Entry, Matches(Mask, Entry.Name))) return;
  }

  // Whether there is a subfolder pass at all.
  bool Recurse() const { return FRecurse; }
  // The entries the subfolder pass looks at: names beginning with "." (".",
  // ".." and hidden folders) are passed by unseen.
  static bool IsSeen(const TDirEntry& Entry) { return Entry.Name.empty() || Entry.Name[0] != '.'; }
  // A seen entry that may be a folder by its listing type (folder, link or
  // unknown); it is entered when IsFolder says so, links to folders included.
  static bool IsCandidate(const TDirEntry& Entry);
  static bool IsFolder(int Dir, const TDirEntry& Entry);
  // An entry whose contents may be read ahead of the walk's content test: a
  // regular file, links to one included (the walk's own test answers the
  // rest, which never hold the text).
  static bool IsRegularFile(int Dir, const TDirEntry& Entry);

private:
  bool Matches(std::size_t Mask, std::string_view Name) const {
    return !IsDotOrDotDot(Name) && FMasks.Matches(Mask, Name) &&
           !(Name[0] == '.' && IsResultFileInTheMaking(Name));
  }

  TMaskList FMasks;
  bool FRecurse;
};
