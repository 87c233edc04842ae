#pragma once
// The tree of the work ahead: the look-ahead's one record of it (LookAhead.h
// states the design). Its root is a folder on the walk's path; the folders
// on that path down to the walk's own each own the folders claimed from
// them, in listing order, which own theirs. A folder with work to give says
// so (HasTests, HasFolders) and keeps its place in each; each folder counts
// the folders with work of either kind in its part of the tree, itself
// included, so that a helper looking for work passes the parts without any
// at one look. Beside it only what the walk hands over and waits for (Hand),
// served first.
//
// The lock's contract. No lock of its own: every member, node and job is
// used under the look-ahead's lock, save the files and folders a helper
// opens and reads for the task it claimed, which are its own until it
// takes the lock again to share them. The budget follows the tree: Folders,
// Reading and ListingBytes are raised where a folder is claimed (and as its
// chunks are read) and lowered only in SetState; Jobs counts the tests
// begun and not yet taken or dropped; Descriptors is raised where a folder
// or a test is claimed and where the walk hands a file over, and lowered
// where a claim comes to nothing and when a descriptor closes (a folder's,
// by whoever lets go of it last: Counted).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DirectoryListing.h"
#include "FileContent.h"
#include "LookAhead.h"
#include "LookAheadBudget.h"
#include "WalkRules.h"

class TAheadTree {
public:
  // A content test, begun by a helper, or handed over by the walk.
  struct TJob {
    enum TState { jsQueued, jsRunning, jsDone, jsStopped };
    std::size_t Match = 0;  // its number among its folder's matches
    std::string Name;
    unsigned char Type = 0;
    std::shared_ptr<TFileHandle> Dir;  // the folder, for a test begun ahead
    // The file: handed over with the job, or opened by the helper; its
    // stamp stays when it is closed.
    TOpenedFile File;
    // The walk waits for it now, so a change of the file during the test is
    // as when the walk reads it itself.
    bool ForTheWalk = false;
    // Not a test: the listing of the walk's folder, whose file system may
    // hang, read from File for the walk.
    bool ListFolder = false;
    std::shared_ptr<const TDirectoryListing> Listing;
    TState State = jsQueued;
    std::size_t Blocks = 0;        // blocks or chunks after the first: events the walk owes
    std::uint64_t Generation = 0;  // of the text it is tested with
    TContentAnswer Answer{TContentAnswer::coAbsent};
  };

  // A folder the look-ahead knows.
  struct TNode : std::enable_shared_from_this<TNode> {
    enum TState { nsReading, nsRead, nsTaken, nsNotRead, nsDropped };
    TState State = nsReading;
    std::string Name;  // as listed in its parent
    unsigned char Type = 0;
    const char* From = nullptr;  // its entry in the parent's listing
    // The parent's descriptor, to open it and, while it has work to give,
    // to check that it is still there.
    std::shared_ptr<TFileHandle> ParentDir;
    TStamp Stamp{};
    std::shared_ptr<const TDirectoryListing> Listing;
    std::size_t Chunks = 0;  // chunks read after the first: events the walk owes
    std::size_t Bytes = 0;   // of its listing, in the budget while it is ahead
    std::shared_ptr<TFileHandle> Dir;  // while it has work to give
    // It has tests to begin, subfolders to claim (SetWork).
    bool HasTests = false, HasFolders = false;
    // The folders with either in its part of the tree, through Parent:
    // the folder it was claimed from, or the one above it on the walk's
    // path, while it is in the tree.
    std::size_t TestsBelow = 0, FoldersBelow = 0;
    TNode* Parent = nullptr;
    TWalkRules::TFilePlace TestPlace;
    std::size_t Matches = 0;  // matches passed to tests so far
    TDirectoryListing::TIterator FolderPlace;
    std::deque<std::shared_ptr<TJob>> Jobs;       // begun, by match
    std::deque<std::shared_ptr<TNode>> Children;  // claimed, in listing order
  };

  // A piece of work a helper took: a folder to read or a job to do.
  struct TTask {
    std::shared_ptr<TNode> Folder;
    std::shared_ptr<TJob> Job;
    // The folder it opens in, and that folder's parent while it is known
    // (for a folder a helper read, not one on the walk's path).
    std::shared_ptr<TNode> In;
    std::shared_ptr<TFileHandle> Above;
  };

  // A chunk of listing: what a folder being read counts in the budget from
  // the moment it is claimed, and then for every chunk read.
  static constexpr std::size_t ChunkBytes = 32 * 1024;

  // Work is offered where it follows Rules, within Budget; Work is notified
  // once for each piece that appears.
  TAheadTree(const TWalkRules& Rules, TAheadBudget& Budget, std::condition_variable& Work);

  // ---- the helpers' side

  // The first piece of work in the walk's order, claimed into *Claimed; or
  // only whether there may be some, when Claimed is null (a piece that turns
  // out to have nothing left then wakes a helper for nothing, once).
  bool FindTask(TTask* Claimed);
  // The folder Node was read: its listing waits for the walk, and its work
  // (the tests with WithTests) is offered.
  void Share(TNode& Node, TFileHandle Dir, const TStamp& Stamp,
             std::shared_ptr<const TDirectoryListing> Listing, bool WithTests);
  // Node is not read ahead: the walk meets the same entry and decides for
  // itself.
  void LeaveToWalk(TNode& Node) { SetState(Node, TNode::nsNotRead); }
  // Node is no folder: it leaves the tree, where it would cost memory for
  // every file ahead.
  static void Forget(TNode& Parent, const TNode& Node);
  // The folder Task opens in was moved away since it was read: nothing more
  // is opened in it, and the task goes back to the walk.
  void Misplaced(TTask& Task);

  // ---- the walk's side

  // The folder the walk is in, when the tree knows it.
  TNode* WalkFolder() const;
  // The folder claimed from the walk's folder at its entry From, when there
  // is one; the others claimed before it the walk has passed.
  std::shared_ptr<TNode> Claimed(const char* From);
  // The folder claimed from the walk's folder at its entry From, when there
  // is one, left where it is.
  TNode* Approached(const char* From) const;
  // The descriptor of Node, read ahead and kept open for the walk, which
  // enters it without opening it: Node's own when nothing else of the
  // look-ahead uses it, else a copy (invalid when none could be made).
  TFileHandle HandOver(TNode& Node);
  // The walk enters Node, read ahead: it joins the walk's path.
  void Take(std::shared_ptr<TNode> Node);
  // The walk enters a folder the tree has no part in.
  void EnterUnknown() { ++FWalkDepth; }
  // The helpers start part-way: the folders on the walk's path offer the
  // subfolders its passes have still to enter, the deepest last.
  void Seed(std::vector<TLookAhead::TPathFolder> Path);
  // The walk entered the open folder Dir, whose listing it has from
  // elsewhere: the helpers work ahead from it (its tests too, with
  // WithTests), and it joins the walk's path (as the root of a new one when
  // the walk has left the last). Gives its node.
  std::shared_ptr<TNode> Register(const TStamp& Stamp, int Dir,
                                  std::shared_ptr<const TDirectoryListing> Listing,
                                  bool WithTests);
  void Leave();
  // The test begun for the Match-th match of the walk's folder, taken out
  // of the tree; null when none was begun, and then none is.
  std::shared_ptr<TJob> TakeJob(std::size_t Match);
  // Has the walk's open file (or folder) File worked out by a helper; the
  // job comes first in the walk's order.
  std::shared_ptr<TJob> Hand(TOpenedFile File);
  // Every node of the tree lets go of its work: Tests, or all of it.
  void StopTests();
  void ReleaseHeld();
  // The search is over and no helper works any more: everything is let go
  // of now rather than when a late helper lets go.
  void Clear();

  // Node and everything below it are passed by the walk: nothing of theirs
  // is done any more.
  void Drop(TNode& Node);

private:
  bool FindIn(TNode& Node, TTask* Claimed);
  std::optional<TTask> ClaimTest(TNode& Node);
  std::optional<TTask> ClaimFolder(TNode& Node);
  void OfferWork(TNode& Node, bool WithTests, TDirectoryListing::TIterator FolderPlace);
  template <class TVisit>
  void ForEachNode(TNode& Node, TVisit&& Visit);
  void SetWork(TNode& Node, bool Tests, bool Folders);
  void EndTests(TNode& Node);
  void CloseTests(TNode& Node);
  void CloseFolders(TNode& Node);
  void ReleaseIfIdle(TNode& Node);
  void SetState(TNode& Node, TNode::TState State);
  std::shared_ptr<TFileHandle> Counted(TFileHandle Dir);

  const TWalkRules& FRules;
  TAheadBudget& FBudget;
  std::condition_variable& FWork;
  std::deque<std::shared_ptr<TJob>> FHanded;
  // The folders on the walk's path from the root (at depth FPathBase) down.
  std::vector<std::shared_ptr<TNode>> FPath;
  std::size_t FPathBase = 0;
  std::size_t FWalkDepth = 0;
};
