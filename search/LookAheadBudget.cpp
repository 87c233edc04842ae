/*
 * Fixes the descriptor bound once, at construction, from the soft limit of open files.
 */
#include "LookAheadBudget.h"

#include <sys/resource.h>

#include <algorithm>

namespace {

std::size_t DescriptorsUnderTheLimit() {
  rlimit Limit;
  // A bound of 0 keeps MayOpen false, so no helper starts.
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return 0;
  if (Limit.rlim_cur == RLIM_INFINITY) return TLookAhead::DescriptorsAhead;
  // Keeps the unsigned subtraction below from wrapping; a limit of 256 gives 208.
  if (Limit.rlim_cur <= TLookAhead::FilesForTheWalk) return 0;
  return std::min<std::size_t>(TLookAhead::DescriptorsAhead,
                               Limit.rlim_cur - TLookAhead::FilesForTheWalk);
}

}  // namespace

TAheadBudget::TAheadBudget(std::size_t Listing)
    : DescriptorBound(DescriptorsUnderTheLimit()), ListingBound(Listing) {}
