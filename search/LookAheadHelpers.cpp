#include "LookAheadShared.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The helper's own number, for the helper threads.
thread_local unsigned Me = 0;

}  // namespace

// A helper needs a descriptor of its own to do anything; one that cannot be
// started leaves its work to the walk. FLock held.
bool TLookAhead::TShared::AddHelper() {
  if (FStop || FHelpers >= FHelperLimit || !FBudget.MayOpen()) return false;
  const unsigned Number = FPace.AddHelper();
  try {
    std::thread(&TShared::Help, shared_from_this(), Number).detach();
  } catch (const std::system_error&) {
    FPace.RemoveLast();
    return false;
  }
  ++FHelpers;
  ++FLive;
  return true;
}

// Whether a helper will come to work the walk hands over: one waits for
// work, one is at work that moves on, or one more can be started. FLock
// held.
bool TLookAhead::TShared::MayHand() { return !FPace.AllStuck(FIdle) || AddHelper(); }

// The calling helper's read moved on. FLock held.
void TLookAhead::TShared::NoteProgress() { FPace.MovedOn(Me); }

bool TLookAhead::TShared::HelperMayGo() {
  return FStop || FTree.FindTask(nullptr);
}

// A failure here (memory, say) only ends the helper: the walk does the same
// work at its own point and fails, or not, there.
void TLookAhead::TShared::Help(unsigned Number) {
  Me = Number;
  Pause(TPausePoint::ppHelperTakes);
  TListingBuffer Buffer;
  TContentSearcher Searcher;
  std::unique_lock Lock(FLock);
  try {
    for (;;) {
      TTask Task;
      while (!FStop) {
        if (FTree.FindTask(&Task)) break;
        ++FIdle;
        WakeWalk();
        FWork.wait(Lock, [&] { return HelperMayGo(); });
        --FIdle;
      }
      if (FStop) break;
      if (!IsInPlace(Task, Lock)) FTree.Misplaced(Task);
      else if (Task.Folder) ReadFolder(Task, Buffer, Lock);
      else RunJob(*Task.Job, Searcher, Buffer, Lock);
      WakeWalk();
      Unlocked(Lock, TPausePoint::ppHelperTakes);
    }
  } catch (...) {
    if (!Lock.owns_lock()) Lock.lock();
  }
  FPace.Ended(Me);
  --FLive;
  FEnded.notify_all();
  WakeWalk();
  Lock.unlock();
  Pause(TPausePoint::ppHelperEnds);
}

// Whether the folder Task opens in is still where the walk will meet it:
// its name in its parent leads to it. The folders on the walk's path are
// the walk's own. FLock held on entry and exit but not meanwhile.
bool TLookAhead::TShared::IsInPlace(const TTask& Task, std::unique_lock<std::mutex>& Lock) {
  if (!Task.Above) return true;
  Lock.unlock();
  struct stat Info;
  const bool There = fstatat(Task.Above->Get(), Task.In->Name.c_str(), &Info, 0) == 0 &&
                     TFolderId{Info.st_dev, Info.st_ino} == Task.In->Stamp.Id;
  Lock.lock();
  return There;
}

// Opens the folder of Task from its parent and reads it, unless it is no
// folder, cannot be opened or was met before; FLock held on entry and exit.
void TLookAhead::TShared::ReadFolder(TTask& Task, TListingBuffer& Buffer,
                                     std::unique_lock<std::mutex>& Lock) {
  TNode& Node = *Task.Folder;
  const std::shared_ptr<TFileHandle> Parent = Node.ParentDir;
  ++FInRead;
  NoteProgress();
  Lock.unlock();
  Pause(TPausePoint::ppHelperReads);
  bool Read = false;
  bool Folder = false;
  try {
    TFileHandle Dir;
    std::optional<TStamp> Stamp;
    Folder = TWalkRules::IsFolder(Parent->Get(), {Node.Name, Node.Type});
    if (Folder) {
      Dir = OpenFolder(Parent->Get(), Node.Name.c_str());
      if (Dir.IsOpen()) Stamp = StampOf(Dir.Get());
    }
    if (Stamp && Claim(Node, Stamp->Id)) {
      TDirectoryListing Listing(Dir.Get(), Buffer, [&] {
        Pause(TPausePoint::ppReaderChunk);
        const std::lock_guard ChunkLock(FLock);
        if (FStop || Node.State != TNode::nsReading) return false;
        // Past the bound, the folders being read stop until one is left.
        if (FBudget.ListingBytes > FBudget.ListingBound && FBudget.Reading > 1) {
          FTree.LeaveToWalk(Node);
          WakeWalk();
          return false;
        }
        ++Node.Chunks;
        NoteProgress();
        Node.Bytes += TAheadTree::ChunkBytes;
        FBudget.ListingBytes += TAheadTree::ChunkBytes;
        WakeWalk();
        return true;
      });
      // Made before the lock is taken again: the others wait for it.
      auto Shared = std::make_shared<const TDirectoryListing>(std::move(Listing));
      Lock.lock();
      Read = !FStop && Node.State == TNode::nsReading;
      if (Read) {
        FTree.Share(Node, std::move(Dir), *Stamp, std::move(Shared), TestsWanted());
        ++FFoldersRead;
        WakeWalk();
      }
    }
    if (!Lock.owns_lock()) Lock.lock();
  } catch (...) {
    // Memory, say: the folder is left to the walk, which fails or not at
    // its own point.
    if (!Lock.owns_lock()) Lock.lock();
    Read = false;
  }
  --FInRead;
  FPace.OutOfRead(Me);
  if (!Read && Node.State == TNode::nsReading) FTree.LeaveToWalk(Node);
  // Only folders stay in the tree: an entry that is none (its listing type
  // was unknown) would cost memory for every file ahead.
  if (!Folder) TAheadTree::Forget(*Task.In, Node);
  // The reservation passed to the folder's descriptor, if it was shared.
  if (!Read) --FBudget.Descriptors;
  if (Read) Unlocked(Lock, TPausePoint::ppReaderShared);
}

// Claims the folder Id for Node to read, unless it was met before.
bool TLookAhead::TShared::Claim(TNode& Node, TFolderId Id) {
  const std::lock_guard MetLock(FMetLock);
  const auto [Place, New] = FMet.try_emplace(Id);
  if (New) Place->second.ReadAt = Node.weak_from_this();
  return New;
}

// Works out Job: tests its file with the walk's latest text, or reads the
// folder's listing; FLock held on entry and exit but not meanwhile. A test
// left part-way or failed (memory, say), or one of a file that changed
// meanwhile, leaves the file to the walk.
void TLookAhead::TShared::RunJob(TJob& Job, TContentSearcher& Searcher, TListingBuffer& Buffer,
                                 std::unique_lock<std::mutex>& Lock) {
  Job.State = TJob::jsRunning;
  Job.Generation = FGeneration;
  const std::shared_ptr<const std::string> Text = FText;
  const bool Opened = Job.File.File.IsOpen();
  // FLock held.
  const auto MovedOn = [&] {
    ++Job.Blocks;
    NoteProgress();
    WakeWalk();
  };
  Searcher.OnBlock = [&] {
    Pause(TPausePoint::ppWorkerBlock);
    if (FTestsStopped) return false;
    const std::lock_guard BlockLock(FLock);
    // The walk will not ask with this text.
    if (Job.Generation != FGeneration) return false;
    MovedOn();
    return true;
  };
  ++FInRead;
  NoteProgress();
  Lock.unlock();
  Pause(TPausePoint::ppHelperReads);
  std::optional<TContentAnswer> Answer;
  std::shared_ptr<const TDirectoryListing> Listing;
  try {
    if (Job.ListFolder) {
      Listing = std::make_shared<const TDirectoryListing>(Job.File.File.Get(), Buffer, [&] {
        Pause(TPausePoint::ppReaderChunk);
        if (FTestsStopped) return false;
        const std::lock_guard ChunkLock(FLock);
        MovedOn();
        return true;
      });
      if (!FTestsStopped) Answer = TContentAnswer{TContentAnswer::coAbsent};
    } else {
      Answer = Opened ? Searcher.Search(Job.File, *Text) : TestAhead(Job, Searcher, *Text);
    }
  } catch (...) {
  }
  // A test ahead answers only for a file it opened and that stayed as it
  // was: one it could not open (no descriptor left, say) the walk, which
  // can let go of what it holds, tries itself.
  const bool Unchanged = Job.ForTheWalk || (Job.File.File.IsOpen() && Job.File.IsUnchanged());
  Job.File.File.Close();
  Lock.lock();
  --FInRead;
  FPace.OutOfRead(Me);
  --FBudget.Descriptors;
  TJob::TState State = TJob::jsStopped;
  if (Answer && Answer->Outcome != TContentAnswer::coStopped && Unchanged) {
    State = TJob::jsDone;
    Job.Answer = *Answer;
    Job.Listing = std::move(Listing);
  }
  Job.State = State;
  Job.Dir.reset();
  WakeWalk();
}

// A test begun ahead: only of a regular file, links to one included; the
// walk's own test answers the rest, which cost it no reading. The file is
// opened into Job, so that its stamp goes with the answer.
TContentAnswer TLookAhead::TShared::TestAhead(TJob& Job, TContentSearcher& Searcher,
                                              const std::string& Text) {
  const TDirEntry Entry{Job.Name, Job.Type};
  const std::optional<TEntryKind> Kind = TWalkRules::HitKind(Job.Dir->Get(), Entry);
  // Not opened, so no answer the walk takes: it looks at the file itself.
  if (Kind != TEntryKind::ekRegular) return {TContentAnswer::coAbsent};
  if (const std::optional<TContentAnswer> Answer =
          TContentSearcher::Open(Job.Dir->Get(), Job.Name.c_str(), *Kind, Text, Job.File))
    return *Answer;
  return Searcher.Search(Job.File, Text);
}
