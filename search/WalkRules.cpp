/*
 * Sorts listing entries by the walk's rules, and steps through the file pass with its place kept
 * by the caller between calls.
 */
#include "WalkRules.h"

#include <dirent.h>

bool TWalkRules::IsCandidate(const TDirEntry& Entry) {
  return Entry.Type == DT_DIR || Entry.Type == DT_LNK || Entry.Type == DT_UNKNOWN;
}

bool TWalkRules::IsFolder(int Dir, const TDirEntry& Entry) {
  return ResolveKind(Dir, Entry.Name.data(), Entry.Type) == TEntryKind::ekFolder;
}

std::optional<TDirEntry> TWalkRules::NextMatch(const TDirectoryListing& Listing,
                                               TFilePlace& Place) const {
  // Each mask starts the listing again: under "*.txt;a*" the name a.txt is returned twice.
  for (; Place.Mask < FMasks.Size(); ++Place.Mask, Place.Next = Listing.begin()) {
    while (Place.Next != Listing.end()) {
      const TDirEntry Entry = *Place.Next;
      // Moves on before the test, so the next call resumes past a returned match instead of
      // finding it again.
      ++Place.Next;
      if (Matches(Place.Mask, Entry.Name)) return Entry;
    }
  }
  return std::nullopt;
}

std::optional<TEntryKind> TWalkRules::HitKind(int Dir, const TDirEntry& Entry) {
  const TEntryKind Kind = ResolveKind(Dir, Entry.Name.data(), Entry.Type);
  if (Kind == TEntryKind::ekFolder) return std::nullopt;
  return Kind;
}
