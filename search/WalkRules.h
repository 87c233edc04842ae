#pragma once
// The rules that decide what the folder search visits and in which order,
// stated once: the walk follows them, and the helpers that work ahead of it
// (LookAhead.h) ask them which entries count instead of restating them. A
// rule stated twice could drift and leave the helpers reading what the walk
// never asks for.
//
// The order: in each folder, the file pass (every mask in turn over every
// entry, in listing order), then, with Recurse, the subfolder pass (every
// entry in listing order, each subfolder searched whole before the next).
// No depth limit: every folder below the start is reached.

#include <cstddef>
#include <optional>
#include <string_view>

#include "DirectoryListing.h"
#include "ResultLists.h"
#include "Wildcard.h"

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

  // Where a file pass has got to: the mask and the next entry it looks at.
  struct TFilePlace {
    std::size_t Mask = 0;
    TDirectoryListing::TIterator Next;
  };
  // The file pass one match at a time, for those that work ahead of it:
  // the next entry from Place (begun at {0, Listing.begin()}) that the file
  // pass finds matching, in the same order; nothing at its end. The n-th
  // match found this way is the n-th for which FilePass says Matches.
  std::optional<TDirEntry> NextMatch(const TDirectoryListing& Listing, TFilePlace& Place) const;

  // The kind of a matching entry in the folder Dir as a content test sees
  // it (links count as what they point to), or nothing when it is a
  // folder: a folder is never a hit, whatever its name.
  static std::optional<TEntryKind> HitKind(int Dir, const TDirEntry& Entry);

  // Whether there is a subfolder pass at all.
  bool Recurse() const { return FRecurse; }

  // The subfolder pass from Next on: calls Seen(Entry) for every entry it
  // looks at (names beginning with "." are passed by unseen: ".", ".." and
  // hidden folders), Seen returning false to end the pass there, and
  // returns the first that may be a folder by its listing type (folder,
  // link or unknown), Next then pointing past it; nothing at the end. The
  // entry returned is entered when IsFolder says so, links to folders
  // included.
  template <class TSeen>
  static std::optional<TDirEntry> NextSubfolder(const TDirectoryListing& Listing,
                                                TDirectoryListing::TIterator& Next, TSeen&& Seen) {
    for (const TDirectoryListing::TIterator End = Listing.end(); Next != End;) {
      const TDirEntry Entry = *Next;
      ++Next;
      if (!IsSeen(Entry)) continue;
      if (!Seen(Entry)) return std::nullopt;
      if (IsCandidate(Entry)) return Entry;
    }
    return std::nullopt;
  }
  static bool IsFolder(int Dir, const TDirEntry& Entry);

private:
  static bool IsSeen(const TDirEntry& Entry) { return !Entry.Name.starts_with('.'); }
  static bool IsCandidate(const TDirEntry& Entry);
  bool Matches(std::size_t Mask, std::string_view Name) const {
    return !IsDotOrDotDot(Name) && FMasks.Matches(Mask, Name) &&
           !(Name[0] == '.' && IsResultFileInTheMaking(Name));
  }

  TMaskList FMasks;
  bool FRecurse;
};
