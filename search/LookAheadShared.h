#pragma once
// The look-ahead's state, shared by the walk and its helpers: the walk's
// side is in LookAhead.cpp, the helpers' in LookAheadHelpers.cpp. For
// those two files alone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "LookAhead.h"
#include "LookAheadBudget.h"
#include "LookAheadPace.h"
#include "LookAheadTesting.h"
#include "LookAheadTree.h"

// What the walk and the helpers share.
//
// The lock's contract. FLock guards every member from FStop down, and the
// tree with all its nodes and jobs (LookAheadTree.h, which says how the
// budget follows it); those above FStop are constant while the helpers run.
// Condition variables, each with one predicate that its waiter and every
// notifier use:
// - FWork: the helpers, waiting for work (HelperMayGo); notified once for
//   each piece of work that appears, and for all at the stop.
// - FProgress: the walk, waiting for work a helper has begun or for the
//   helpers to settle (WalkMayGo on *FAwaited); every change that could make
//   it true calls WakeWalk.
// - FEnded: the walk at the end of the search, waiting until every helper
//   has ended or is inside a read (HelpersGone).
class TLookAhead::TShared : public std::enable_shared_from_this<TShared> {
public:
  TShared(const TWalkRules& Rules, unsigned HelperLimit, bool Content, const std::string& Text,
          TWalkCalls Calls);

  void Stop();
  TFileHandle Approach(int Parent, const char* Name, std::optional<TStamp>& Stamp);
  std::shared_ptr<const TDirectoryListing> Enter(const TStamp& Stamp, int Dir,
                                                 const char* From, TListingBuffer& Buffer,
                                                 const TPath& Path, bool& ReadAhead);
  void Leave();
  void ReleaseHeld();
  void StopTests();
  std::optional<TContentAnswer> TakeAnswer(int Dir, std::string_view Name, std::size_t Match,
                                           std::string_view Text);
  TContentAnswer Test(int Dir, const char* Name, TEntryKind Kind, std::string_view Text,
                      TContentSearcher& Own);

  std::size_t FoldersRead() const;
  unsigned HelpersStarted() const;

private:
  using TJob = TAheadTree::TJob;
  using TNode = TAheadTree::TNode;
  using TTask = TAheadTree::TTask;
  // What the walk waits for.
  struct TAwaited {
    enum TKind { awFolder, awJob, awSettled } Kind;
    const TNode* Folder = nullptr;
    const TJob* Job = nullptr;
    std::size_t Offered = 0;  // chunks or blocks whose events it has offered
  };

  void Pause(TPausePoint Point) const;
  void Unlocked(std::unique_lock<std::mutex>& Lock, TPausePoint Point) const;

  bool HelperMayGo();
  bool WalkMayGo(const TAwaited& Awaited);
  bool Settled();
  bool HelpersGone() const { return FLive == FInRead; }
  void WakeWalk();

  bool AddHelper();
  bool MayHand();
  void NoteProgress();

  // The helpers.
  void Help(unsigned Number);
  void ReadFolder(TTask& Task, TListingBuffer& Buffer, std::unique_lock<std::mutex>& Lock);
  bool Claim(TNode& Node, TFolderId Id);
  bool IsInPlace(const TTask& Task, std::unique_lock<std::mutex>& Lock);
  void RunJob(TJob& Job, TContentSearcher& Searcher, TListingBuffer& Buffer,
              std::unique_lock<std::mutex>& Lock);
  TContentAnswer TestAhead(TJob& Job, TContentSearcher& Searcher, const std::string& Text);

  // The walk's side.
  enum TWaited { wdMovedOn, wdStuck, wdGivenUp };
  TWaited Wait(TAwaited& Awaited, std::unique_lock<std::mutex>& Lock);
  void SettleIfAsked(std::unique_lock<std::mutex>& Lock);
  std::shared_ptr<const TDirectoryListing> ListHanded(int Dir, bool& GivenUp,
                                                      std::unique_lock<std::mutex>& Lock);
  void StartAnotherFor(const TJob& Job);
  std::shared_ptr<const TDirectoryListing> Adopt(const TStamp& Stamp, int Dir,
                                                 std::shared_ptr<const TDirectoryListing> Listing,
                                                 bool Cold, const TPath& Path,
                                                 std::unique_lock<std::mutex>& Lock);
  void Offer(std::size_t Count, std::unique_lock<std::mutex>& Lock);
  bool OfferBlocks(std::size_t Count, std::unique_lock<std::mutex>& Lock);
  bool EnterOnce(TFolderId Id);
  std::shared_ptr<TNode> ReadWhere(TFolderId Id);
  std::shared_ptr<const TDirectoryListing> Take(std::shared_ptr<TNode> Node, std::size_t Offered,
                                                std::unique_lock<std::mutex>& Lock);
  std::shared_ptr<const TDirectoryListing> ReadHere(const TStamp& Stamp, int Dir,
                                                    TListingBuffer& Buffer, const TPath& Path,
                                                    std::unique_lock<std::mutex>& Lock);
  bool IsCold(bool Slow);
  void Register(const TStamp& Stamp, int Dir,
                std::shared_ptr<const TDirectoryListing> Listing);
  bool TestsWanted() const { return FContent && !FTestsStopped; }
  std::optional<TContentAnswer> AwaitAnswer(std::size_t Match, std::string_view Text,
                                            std::shared_ptr<TJob>& Job);
  std::optional<TContentAnswer> AwaitJob(TJob& Job, std::unique_lock<std::mutex>& Lock);
  void UseText(std::string_view Text);

  // Constant while the helpers run. The rules are a copy: detached helpers
  // may outlive the walk.
  const TWalkRules FRules;
  const unsigned FHelperLimit;
  TLookAheadSeam* const FSeam;
  // The walk's alone, and let go of at the stop: they reach into the walk.
  TWalkCalls FCalls;

  // Every folder met so far: the helpers read each at most once and the
  // walk enters each at most once, however it is reached (a link, a bind
  // mount, a loop). Guarded by FMetLock alone, so that a helper claims a
  // folder without taking FLock; taken after FLock where both are held.
  struct TMet {
    std::weak_ptr<TNode> ReadAt;  // where it was read, while that is known
    bool Entered = false;         // by the walk
  };
  std::mutex FMetLock;
  std::unordered_map<TFolderId, TMet, TFolderIdHash> FMet;

  mutable std::mutex FLock;
  std::condition_variable FWork;
  std::condition_variable FProgress;
  std::condition_variable FEnded;
  bool FStop = false;
  // Read by the helpers between blocks without the lock: set once, by the
  // walk, when the search is aborted.
  std::atomic<bool> FTestsStopped{false};
  TAheadBudget FBudget;
  TAheadTree FTree;
  unsigned FHelpers = 0;  // started
  unsigned FLive = 0;     // not yet ended
  unsigned FIdle = 0;     // waiting for work
  unsigned FInRead = 0;   // inside a read of a folder or a file
  std::size_t FFoldersRead = 0;
  // Files are tested: the Grep box was checked at the start or when the
  // walk last asked for an answer.
  bool FContent;
  std::shared_ptr<const std::string> FText;
  std::uint64_t FGeneration = 0;
  TAwaited* FAwaited = nullptr;

  TAheadPace FPace;

  // The walk's own: whether reads may never answer in the folder it is in.
  bool FHereMayHang = false;
};

