#pragma once
// For tests only: named points where a test may hold a thread of the
// look-ahead (LookAhead.h), to force one interleaving of the walk and the
// helpers instead of waiting for the scheduler to find it, and switches
// that make the helpers' work independent of the clock and the CPUs.

#include <cstddef>

// The points, each reached with no lock held.
enum class TPausePoint {
  ppWalkAsks,      // the walk, before asking for a listing
  ppWalkAnswers,   // the walk, before asking for a content test's answer
  ppWalkWaits,     // the walk, about to wait for a helper
  ppHelperTakes,   // a helper, before it takes its next piece of work
  ppHelperReads,   // a helper, about to open and read a folder or a file
  ppReaderChunk,   // a helper, between chunks of a listing
  ppReaderShared,  // a helper, having shared a folder it read
  ppWorkerBlock,   // a helper, between blocks of a file
  ppStopping,      // the walk, having told the helpers to stop
  ppHelperEnds,    // a helper, ending
};

class TLookAheadSeam {
public:
  virtual ~TLookAheadSeam() = default;
  // Called at every pause point by the thread that reaches it.
  virtual void At(TPausePoint Point) = 0;
  // True: before each listing it asks for, the walk first waits until the
  // helpers can do no more (no work they may take, none at work), so that
  // what they supply does not depend on the scheduler.
  virtual bool Settle() const { return false; }
  // True: every listing counts as slow (helpers start at the first folder
  // of a search by name), and every helper the search may have starts at
  // once.
  virtual bool EveryHelperAtOnce() const { return false; }
  // True: every listing and content test counts as slow, as on a disk that
  // is not in memory; helpers start by the program's own rule.
  virtual bool EveryReadWaits() const { return false; }
  // True: a walk waiting for a helper offers the window its events every
  // 10 ms even when the helper made no progress, as in the program; off in
  // tests by default, so that the events the window sees never depend on
  // the clock.
  virtual bool OffersWhileStuck() const { return false; }
  // True: every file system counts as one whose reads may never answer.
  virtual bool EveryFileSystemMayHang() const { return false; }
  // The bound of the listings read ahead, smaller in a test than a test
  // could fill.
  virtual std::size_t ListingBytesAhead() const;
};

// Sets the seam of the searches started from now on; nullptr for none. The
// seam must outlive the helpers of those searches (each reaches ppHelperEnds).
void SetLookAheadSeam(TLookAheadSeam* Seam);
