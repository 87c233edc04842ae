#pragma once
// What the look-ahead may hold ahead of the walk, and what it holds: the
// folders and their listings, the content tests, the descriptors. No lock
// of its own: the look-ahead's lock guards every count (LookAheadTree.h says
// where each is raised and lowered), save Descriptors, which a folder's
// descriptor also lowers when its last holder lets go of it, wherever that
// is: it alone is atomic.

#include <atomic>
#include <cstddef>

#include "LookAhead.h"

struct TAheadBudget {
  // The descriptors under the limit of open files now (DescriptorsAhead at
  // most, the limit less FilesForTheWalk, none below that), and ListingBound
  // bytes of listings.
  explicit TAheadBudget(std::size_t ListingBound);

  const std::size_t DescriptorBound;
  const std::size_t ListingBound;

  std::size_t Folders = 0;       // being read or read, and not yet taken
  std::size_t Reading = 0;       // of those, being read
  std::size_t ListingBytes = 0;  // of their listings
  std::size_t Jobs = 0;          // content tests begun and not yet taken
  std::atomic<std::size_t> Descriptors{0};  // held or reserved

  bool MayOpen() const { return Descriptors < DescriptorBound; }
  bool MayBeginTest() const { return Jobs < TLookAhead::JobsAhead && MayOpen(); }
  bool MayClaimFolder() const {
    return Folders < TLookAhead::FoldersAhead && ListingBytes < ListingBound && MayOpen();
  }
};
