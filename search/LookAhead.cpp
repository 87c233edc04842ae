#include "LookAheadShared.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A chunk of listing (32 KiB) read from memory takes a few microseconds;
// one that waits for the device at least as long as the device answers,
// about 50 us on a fast disk.
constexpr std::chrono::nanoseconds SlowChunk = 40us;
// The folders read ahead that wake a walk waiting for one of them, and the
// blocks of a file that wake a walk waiting for its test.
constexpr std::size_t FoldersPerWake = 8;
constexpr std::size_t BlocksPerWake = 8;
// A block of a file (256 KiB) read from memory and searched takes about a
// tenth of a millisecond; one from the disk waits for it at least twice as
// long.
constexpr std::chrono::nanoseconds SlowBlock = 200us;

bool IsSlowTest(std::chrono::nanoseconds Took, std::size_t Bytes) {
  return Took > SlowBlock * static_cast<std::int64_t>(1 + Bytes / TContentSearcher::BlockSize);
}
// How often a walk waiting for a read offers events: as often as the window
// takes them, so that a helper slowed down by a busy machine leaves the
// window no longer without events than the walk's own read would.
constexpr std::chrono::milliseconds OfferEvery = 10ms;

std::atomic<TLookAheadSeam*> Seam{nullptr};

std::chrono::nanoseconds Now() { return std::chrono::steady_clock::now().time_since_epoch(); }

bool IsSlow(std::chrono::nanoseconds Took, std::size_t Bytes) {
  return Took > SlowChunk * static_cast<std::int64_t>(1 + Bytes / TAheadTree::ChunkBytes);
}

}  // namespace

void SetLookAheadSeam(TLookAheadSeam* NewSeam) { Seam = NewSeam; }

std::size_t TLookAheadSeam::ListingBytesAhead() const { return TLookAhead::ListingBytesAhead; }

TLookAhead::TShared::TShared(const TWalkRules& Rules, unsigned HelperLimit, bool Content,
                             const std::string& Text, TWalkCalls Calls)
    : FRules(Rules), FHelperLimit(std::min(HelperLimit, MaxHelpers)),
      FSeam(Seam), FCalls(std::move(Calls)),
      FBudget(FSeam ? FSeam->ListingBytesAhead() : ListingBytesAhead),
      FTree(FRules, FBudget, FWork), FContent(Content),
      FText(std::make_shared<const std::string>(Text)) {}

void TLookAhead::TShared::Pause(TPausePoint Point) const {
  if (FSeam) FSeam->At(Point);
}

void TLookAhead::TShared::Unlocked(std::unique_lock<std::mutex>& Lock, TPausePoint Point) const {
  if (!FSeam) return;
  Lock.unlock();
  FSeam->At(Point);
  Lock.lock();
}

std::size_t TLookAhead::TShared::FoldersRead() const {
  const std::lock_guard Lock(FLock);
  return FFoldersRead;
}

unsigned TLookAhead::TShared::HelpersStarted() const {
  const std::lock_guard Lock(FLock);
  return FHelpers;
}

void TLookAhead::TShared::Stop() {
  std::unique_lock Lock(FLock);
  FStop = true;
  FTestsStopped = true;
  FCalls = {};
  FWork.notify_all();
  Lock.unlock();
  Pause(TPausePoint::ppStopping);
  Lock.lock();
  FEnded.wait(Lock, [&] { return HelpersGone(); });
  // What is left belongs to no one once the helpers are gone: folders
  // release their descriptors now rather than when a late helper lets go.
  FTree.Clear();
}

// ---- the predicates, FLock held

bool TLookAhead::TShared::WalkMayGo(const TAwaited& Awaited) {
  switch (Awaited.Kind) {
    case TAwaited::awSettled: return Settled();
    case TAwaited::awFolder:
      // Once its folder is read, a walk by name sleeps on until a few more
      // are, or none is being read: each wake-up costs as much as a
      // listing. A walk with files to test has work in the folder at once.
      return Awaited.Folder->Chunks > Awaited.Offered ||
             (Awaited.Folder->State != TNode::nsReading &&
              (FContent || FBudget.Folders - FBudget.Reading >= FoldersPerWake ||
               FBudget.Reading == 0));
    case TAwaited::awJob:
      // The events of a few blocks at a time: a block takes well under a
      // millisecond, a wake-up as long as a small file's test.
      return (Awaited.Job->State != TJob::jsQueued && Awaited.Job->State != TJob::jsRunning) ||
             Awaited.Job->Blocks >= Awaited.Offered + BlocksPerWake;
  }
  return true;
}

// The helpers can do no more: every one started is waiting for work, and
// there is none they may take.
bool TLookAhead::TShared::Settled() {
  return FIdle == FLive && !HelperMayGo();
}

void TLookAhead::TShared::WakeWalk() {
  if (FAwaited && WalkMayGo(*FAwaited)) FProgress.notify_one();
}

// ---- the walk's side

// Waits until WalkMayGo(Awaited), or, where the program may, until a read
// has not answered for a while, offering the window its events then: whether
// the walk goes on waiting or gives up. FLock held on entry and exit.
TLookAhead::TShared::TWaited TLookAhead::TShared::Wait(TAwaited& Awaited,
                                                      std::unique_lock<std::mutex>& Lock) {
  Unlocked(Lock, TPausePoint::ppWalkWaits);
  FAwaited = &Awaited;
  TWaited Waited = wdMovedOn;
  if (Awaited.Kind != TAwaited::awSettled && (!FSeam || FSeam->OffersWhileStuck())) {
    if (!FProgress.wait_for(Lock, OfferEvery, [&] { return WalkMayGo(Awaited); })) {
      FAwaited = nullptr;
      Lock.unlock();
      const bool Going = FCalls.WhileStuck();
      Lock.lock();
      Waited = Going ? wdStuck : wdGivenUp;
      if (!Going) FTestsStopped = true;
    }
  } else {
    FProgress.wait(Lock, [&] { return WalkMayGo(Awaited); });
  }
  FAwaited = nullptr;
  return Waited;
}

// Offers the window Count events; FLock held on entry and exit but not
// meanwhile.
void TLookAhead::TShared::Offer(std::size_t Count, std::unique_lock<std::mutex>& Lock) {
  if (Count == 0) return;
  Lock.unlock();
  for (std::size_t i = 0; i < Count; ++i) FCalls.OfferEvents();
  Lock.lock();
}

// The same for blocks of a file; false once the search is aborted.
bool TLookAhead::TShared::OfferBlocks(std::size_t Count, std::unique_lock<std::mutex>& Lock) {
  bool Going = true;
  Lock.unlock();
  for (std::size_t i = 0; i < Count && Going; ++i) Going = FCalls.BetweenBlocks();
  Lock.lock();
  if (!Going) FTestsStopped = true;
  return Going;
}

// Where a test asks for it, the walk first waits until the helpers can do
// no more, so that what they supply does not depend on the scheduler. FLock
// held.
void TLookAhead::TShared::SettleIfAsked(std::unique_lock<std::mutex>& Lock) {
  if (!FSeam || !FSeam->Settle() || FHelpers == 0) return;
  TAwaited Settling{TAwaited::awSettled};
  while (!Settled()) Wait(Settling, Lock);
}

TFileHandle TLookAhead::TShared::Approach(int Parent, const char* Name,
                                          std::optional<TStamp>& Stamp) {
  std::unique_lock Lock(FLock);
  SettleIfAsked(Lock);
  TNode* Read = FTree.Approached(Name);
  if (!Read || Read->State != TNode::nsRead || !Read->Dir) return TFileHandle();
  // Only the walk takes a folder read out of that state, and it holds on.
  const std::shared_ptr<TNode> Node = Read->shared_from_this();
  Lock.unlock();
  struct stat Info;
  const bool Looked = fstatat(Parent, Name, &Info, 0) == 0;
  Lock.lock();
  if (!Looked || !StampOf(Info).IsSameAs(Node->Stamp) || !Node->Dir) return TFileHandle();
  Stamp = StampOf(Info);
  return FTree.HandOver(*Node);
}

std::shared_ptr<const TDirectoryListing> TLookAhead::TShared::Enter(
    const TStamp& Stamp, int Dir, const char* From, TListingBuffer& Buffer,
    const TPath& Path, bool& ReadAhead) {
  Pause(TPausePoint::ppWalkAsks);
  std::unique_lock Lock(FLock);
  SettleIfAsked(Lock);
  if (!EnterOnce(Stamp.Id)) return nullptr;
  ReadAhead = false;
  FHereMayHang =
      (FSeam && FSeam->EveryFileSystemMayHang()) || FPace.MayHangAt(Stamp.Id.Device, Dir);
  std::shared_ptr<TNode> Node = From ? FTree.Claimed(From) : nullptr;
  std::size_t Offered = 0;
  const std::chrono::nanoseconds Start = Now();
  bool Waited = false;
  while (Node && Node->State == TNode::nsReading) {
    if (Node->Chunks > Offered) {
      Offer(Node->Chunks - std::exchange(Offered, Node->Chunks), Lock);
      continue;
    }
    Waited = true;
    TAwaited Awaited{TAwaited::awFolder, Node.get(), nullptr, Offered};
    if (Wait(Awaited, Lock) == wdGivenUp) {
      FTree.Drop(*Node);
      return nullptr;
    }
  }
  if (!Node || Node->State == TNode::nsNotRead) {
    // Read where a link led the helpers first: it is the walk's now.
    std::shared_ptr<TNode> ReadAt = ReadWhere(Stamp.Id);
    if (ReadAt && ReadAt->State == TNode::nsRead) Node = std::move(ReadAt);
  }
  if (Node && Node->State == TNode::nsRead && Node->Stamp.IsSameAs(Stamp)) {
    ReadAhead = true;
    if (IsCold(Waited && IsSlow(Now() - Start, Node->Listing->Size()))) AddHelper();
    return Take(std::move(Node), Offered, Lock);
  }
  if (Node) FTree.Drop(*Node);
  if (FHereMayHang && MayHand()) {
    bool GivenUp = false;
    std::shared_ptr<const TDirectoryListing> Listing = ListHanded(Dir, GivenUp, Lock);
    if (GivenUp) return nullptr;
    if (Listing) return Adopt(Stamp, Dir, std::move(Listing), false, Path, Lock);
  }
  return ReadHere(Stamp, Dir, Buffer, Path, Lock);
}

// Has a helper read the open folder Dir for the walk, which waits: its
// listing; nothing when no helper took it up in time or the walk gave up
// (GivenUp). FLock held on entry and exit.
std::shared_ptr<const TDirectoryListing> TLookAhead::TShared::ListHanded(
    int Dir, bool& GivenUp, std::unique_lock<std::mutex>& Lock) {
  TOpenedFile Own;
  Own.File = TFileHandle(fcntl(Dir, F_DUPFD_CLOEXEC, 0));
  if (!Own.File.IsOpen()) return nullptr;
  const std::shared_ptr<TJob> Job = FTree.Hand(std::move(Own));
  Job->ListFolder = true;
  const std::optional<TContentAnswer> Answer = AwaitJob(*Job, Lock);
  GivenUp = Answer && Answer->Outcome == TContentAnswer::coStopped;
  return Job->Listing;
}

// Job waits in the queue while every helper is stuck in a read: another
// starts, if one may.
void TLookAhead::TShared::StartAnotherFor(const TJob& Job) {
  if (Job.State == TJob::jsQueued && FPace.AllStuck(FIdle)) AddHelper();
}

// False when the walk entered the folder Id before.
bool TLookAhead::TShared::EnterOnce(TFolderId Id) {
  const std::lock_guard MetLock(FMetLock);
  return !std::exchange(FMet[Id].Entered, true);
}

// The folder Id as a helper read it, when it is still known.
std::shared_ptr<TLookAhead::TShared::TNode> TLookAhead::TShared::ReadWhere(TFolderId Id) {
  const std::lock_guard MetLock(FMetLock);
  return FMet[Id].ReadAt.lock();
}

// Hands the walk the listing of Node, read ahead; the walk has offered
// Offered of the events it owes for it. Node joins the walk's path.
std::shared_ptr<const TDirectoryListing> TLookAhead::TShared::Take(std::shared_ptr<TNode> Node,
                                                                   std::size_t Offered,
                                                                   std::unique_lock<std::mutex>& Lock) {
  std::shared_ptr<const TDirectoryListing> Listing = Node->Listing;
  const std::size_t Owed = Node->Chunks - Offered;
  FTree.Take(std::move(Node));
  Offer(Owed, Lock);
  return Listing;
}

// Notes how the walk's last listing or answer came (TAheadPace::IsCold),
// where the test seam may say otherwise.
bool TLookAhead::TShared::IsCold(bool Slow) {
  if (FSeam && FSeam->EveryReadWaits()) Slow = true;
  return FPace.IsCold(Slow) || (FSeam && FSeam->EveryHelperAtOnce());
}

// Reads the walk's folder here, and starts helpers when the walk waits for
// the device; FLock held on entry and exit but not while reading.
std::shared_ptr<const TDirectoryListing> TLookAhead::TShared::ReadHere(
    const TStamp& Stamp, int Dir, TListingBuffer& Buffer, const TPath& Path,
    std::unique_lock<std::mutex>& Lock) {
  Lock.unlock();
  const std::chrono::nanoseconds Start = Now();
  auto Listing = std::make_shared<const TDirectoryListing>(Dir, Buffer, [&] {
    FCalls.OfferEvents();
    return true;
  });
  const bool Cold = IsCold(IsSlow(Now() - Start, Listing->Size()));
  Lock.lock();
  return Adopt(Stamp, Dir, std::move(Listing), Cold, Path, Lock);
}

// The walk has the listing of its folder, read by itself or for it: helpers
// start when it waits for the device (Cold), and work ahead from there.
// FLock held on entry and exit, but not while the walk's path is asked for.
std::shared_ptr<const TDirectoryListing> TLookAhead::TShared::Adopt(
    const TStamp& Stamp, int Dir, std::shared_ptr<const TDirectoryListing> Listing, bool Cold,
    const TPath& Path, std::unique_lock<std::mutex>& Lock) {
  Lock.unlock();
  // Only the walk starts helpers, so it may read their number unlocked.
  std::vector<TPathFolder> Seeds;
  if (Cold && FHelpers == 0 && FHelperLimit > 0 && FBudget.DescriptorBound > 0 && Path)
    Seeds = Path();
  Lock.lock();
  if (Cold) {
    const bool First = FHelpers == 0;
    do AddHelper();
    while (FSeam && FSeam->EveryHelperAtOnce() && FHelpers < FHelperLimit &&
           FBudget.MayOpen());
    if (First && FHelpers > 0) FTree.Seed(std::move(Seeds));
  }
  if (FHelpers > 0) Register(Stamp, Dir, Listing);
  else FTree.EnterUnknown();
  return Listing;
}

// The walk has its folder's listing from elsewhere than the tree: the
// helpers know where it was read. FLock held.
void TLookAhead::TShared::Register(const TStamp& Stamp, int Dir,
                                   std::shared_ptr<const TDirectoryListing> Listing) {
  std::shared_ptr<TNode> Node = FTree.Register(Stamp, Dir, std::move(Listing), TestsWanted());
  const std::lock_guard MetLock(FMetLock);
  FMet[Stamp.Id].ReadAt = std::move(Node);
}

void TLookAhead::TShared::ReleaseHeld() {
  const std::lock_guard Lock(FLock);
  FTree.ReleaseHeld();
}

void TLookAhead::TShared::Leave() {
  const std::lock_guard Lock(FLock);
  FTree.Leave();
}

// Only the walk writes FContent, so it may read it unlocked.
void TLookAhead::TShared::StopTests() {
  if (!FContent) return;
  const std::lock_guard Lock(FLock);
  FContent = false;
  ++FGeneration;
  FTree.StopTests();
}

// A text other than the last makes every answer worked out before unusable.
void TLookAhead::TShared::UseText(std::string_view Text) {
  if (*FText == Text) return;
  FText = std::make_shared<const std::string>(Text);
  ++FGeneration;
}

std::optional<TContentAnswer> TLookAhead::TShared::TakeAnswer(int Dir, std::string_view Name,
                                                              std::size_t Match,
                                                              std::string_view Text) {
  std::shared_ptr<TJob> Job;
  std::optional<TContentAnswer> Answer = AwaitAnswer(Match, Text, Job);
  if (!Answer || Answer->Outcome == TContentAnswer::coStopped) return Answer;
  // The walk's own look at the file it would test now: the answer stands
  // for it only when it is the very file, unchanged since the test began.
  struct stat Info;
  if (Job->Name != Name || fstatat(Dir, Job->Name.c_str(), &Info, 0) != 0 ||
      !StampOf(Info).IsSameAs(Job->File.Stamp))
    return std::nullopt;
  return Answer;
}

// The answer a helper worked out for the Match-th match of the walk's
// folder with Text, waited for; Job then is its test.
std::optional<TContentAnswer> TLookAhead::TShared::AwaitAnswer(std::size_t Match,
                                                               std::string_view Text,
                                                               std::shared_ptr<TJob>& Job) {
  Pause(TPausePoint::ppWalkAnswers);
  std::unique_lock Lock(FLock);
  FContent = true;
  UseText(Text);
  Job = FTree.TakeJob(Match);
  if (!Job) return std::nullopt;
  // Begun with another text: the walk tests the file with its own.
  if (Job->Generation != FGeneration) return std::nullopt;
  return AwaitJob(*Job, Lock);
}

TContentAnswer TLookAhead::TShared::Test(int Dir, const char* Name, TEntryKind Kind,
                                         std::string_view Text, TContentSearcher& Own) {
  const std::chrono::nanoseconds Start = Now();
  TOpenedFile File;
  if (const std::optional<TContentAnswer> Answer = Own.Open(Dir, Name, Kind, Text, File))
    return *Answer;
  // Where reads always answer, the walk reads a file it comes to itself,
  // offering events between blocks as it goes, and takes no lock.
  if (!FHereMayHang) {
    const TContentAnswer Answer = Own.Search(File, Text);
    if (IsCold(IsSlowTest(Now() - Start, File.Size))) {
      const std::lock_guard Lock(FLock);
      AddHelper();
    }
    return Answer;
  }
  std::unique_lock Lock(FLock);
  if (!MayHand()) {
    Lock.unlock();
    return Own.Search(File, Text);
  }
  UseText(Text);
  const std::shared_ptr<TJob> Job = FTree.Hand(std::move(File));
  if (const std::optional<TContentAnswer> Answer = AwaitJob(*Job, Lock)) return *Answer;
  // The helper failed (memory, say): the walk tries for itself.
  Lock.unlock();
  return Own.Contains(Dir, Name, Kind, Text);
}

// Waits for Job, offering the events of its blocks or chunks: its answer,
// nothing when the walk must do the work after all, or coStopped once the
// search is aborted or given up. FLock held on entry and exit.
std::optional<TContentAnswer> TLookAhead::TShared::AwaitJob(TJob& Job,
                                                            std::unique_lock<std::mutex>& Lock) {
  std::size_t Offered = 0;
  const std::chrono::nanoseconds Start = Now();
  bool Waited = false;
  for (;;) {
    if (Job.Blocks > Offered) {
      const std::size_t Count = Job.Blocks - std::exchange(Offered, Job.Blocks);
      if (Job.ListFolder) Offer(Count, Lock);
      else if (!OfferBlocks(Count, Lock)) break;
      continue;
    }
    if (FTestsStopped) break;
    switch (Job.State) {
      case TJob::jsQueued:
      case TJob::jsRunning: break;
      default:
        if (Waited && IsCold(IsSlowTest(Now() - Start, Offered * TContentSearcher::BlockSize)))
          AddHelper();
        if (Job.State == TJob::jsDone) return Job.Answer;
        return std::nullopt;
    }
    TAwaited Awaited{TAwaited::awJob, nullptr, &Job, Offered};
    const TWaited Outcome = Wait(Awaited, Lock);
    if (Outcome == wdGivenUp) break;
    if (Outcome == wdStuck) StartAnotherFor(Job);
    Waited = true;
  }
  return TContentAnswer{TContentAnswer::coStopped};
}

// ---- the walk's handle

TLookAhead::TLookAhead(const TWalkRules& Rules, unsigned HelperLimit, bool Content,
                       const std::string& Text, TWalkCalls Calls)
    : FShared(std::make_shared<TShared>(Rules, HelperLimit, Content, Text, std::move(Calls))) {}

TLookAhead::~TLookAhead() { FShared->Stop(); }

TFileHandle TLookAhead::Approach(int Parent, const char* Name, std::optional<TStamp>& Stamp) {
  return FShared->Approach(Parent, Name, Stamp);
}

std::shared_ptr<const TDirectoryListing> TLookAhead::Enter(const TStamp& Stamp, int Dir,
                                                           const char* From,
                                                           TListingBuffer& Buffer,
                                                           const TPath& Path, bool& ReadAhead) {
  return FShared->Enter(Stamp, Dir, From, Buffer, Path, ReadAhead);
}

void TLookAhead::Leave() { FShared->Leave(); }

void TLookAhead::ReleaseHeld() { FShared->ReleaseHeld(); }

void TLookAhead::StopTests() { FShared->StopTests(); }

std::optional<TContentAnswer> TLookAhead::TakeAnswer(int Dir, std::string_view Name,
                                                     std::size_t Match, std::string_view Text) {
  return FShared->TakeAnswer(Dir, Name, Match, Text);
}

TContentAnswer TLookAhead::Test(int Dir, const char* Name, TEntryKind Kind, std::string_view Text,
                                TContentSearcher& Own) {
  return FShared->Test(Dir, Name, Kind, Text, Own);
}

std::size_t TLookAhead::FoldersRead() const { return FShared->FoldersRead(); }

unsigned TLookAhead::HelpersStarted() const { return FShared->HelpersStarted(); }
