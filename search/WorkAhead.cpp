#include "WorkAhead.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t FoldersAhead = 64;
constexpr std::size_t BytesAhead = 8 * 1024 * 1024;
constexpr std::size_t FilesAhead = 4096;
constexpr std::size_t ScoutDepth = 32;
// The helpers hold at most ScoutDepth + FoldersAhead folders and one file per
// worker open: with a lower limit of open files they could take the walk's.
constexpr rlim_t OpenFilesNeeded = 1024;
// How far past the walk's place in a folder's tests a file is looked for:
// enough to pass a few files that changed kind meanwhile.
constexpr std::size_t AnswerLookAhead = 8;
// What a listing holds per entry besides its name, roughly.
constexpr std::size_t EntryOverhead = 24;

std::atomic<TWorkAheadSeam*> Seam{nullptr};

// The folders the scout reads: those at most ScoutDepth below the start.
bool InReach(std::size_t Depth) { return Depth <= ScoutDepth; }

}  // namespace

void SetWorkAheadSeam(TWorkAheadSeam* NewSeam) { Seam = NewSeam; }

unsigned TWorkAhead::HelperThreads() {
  cpu_set_t Cpus;
  if (sched_getaffinity(0, sizeof Cpus, &Cpus) != 0) return 0;
  rlimit Limit;
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur < OpenFilesNeeded) return 0;
  const int Count = CPU_COUNT(&Cpus);
  return Count > 1 ? static_cast<unsigned>(Count - 1) : 0;
}

// What the walk and the helpers share, and the helpers' own loops.
//
// The lock's contract. FLock guards every member from FStop down to
// FAwaited; the others are constant while the helpers run or belong to one
// thread, as marked. Invariants, whenever FLock is free:
// - FFolders holds the folders read ahead and not yet taken, in the walk's
//   order; FBytesAhead and FJobsAhead are the sums of their Bytes and of
//   their Jobs' sizes (raised in Share, lowered in Take and Drop, nowhere
//   else).
// - A job goes jsQueued -> jsRunning -> jsDone or jsDropped, or jsQueued
//   -> jsTaken; the walk marks any state jsTaken once it has its answer or
//   passed it. Every jsQueued job of a folder in FFolders or FCurrent is in
//   FQueue; FQueue may also hold jobs since taken, which are skipped.
//   FRunning counts the jsRunning jobs.
// - FReading is set exactly while the scout reads the folder FReadingKey,
//   and FReadingChunks counts its chunks after the first so far.
// - A folder in FSeen has been claimed by the scout; one in FTakenBack was
//   read by the walk before the scout claimed it.
// Condition variables, each with one predicate that its waiter and every
// notifier use:
// - FScoutWake: the scout, waiting for room ahead (ScoutMayGo).
// - FWorkerWake: the workers, waiting for a job (WorkerMayGo).
// - FProgress: the walk, waiting for work a helper has begun (WalkMayGo on
//   *FAwaited); every change that could make it true calls WakeWalk.
class TWorkAhead::TShared {
public:
  TShared(unsigned Helpers, TFileHandle Root, const TWalkRules& Rules, const std::string& Text,
          std::function<void()> OnWait);
  ~TShared();

  std::optional<TDirectoryListing> TakeListing(const TFolderStamp& Folder, std::size_t Depth);
  std::optional<TContentAnswer> TakeAnswer(std::string_view Name, std::string_view Text);

private:
  // The content test of one regular file, queued ahead.
  struct TJob {
    enum TState { jsQueued, jsRunning, jsDone, jsDropped, jsTaken };
    std::string Name;
    TState State = jsQueued;
    std::size_t Blocks = 0;  // blocks begun after the first: events the walk owes
    std::uint64_t Generation = 0;  // of the text it is tested with, once begun
    TContentAnswer Answer{TContentAnswer::coAbsent};
  };
  // A folder read ahead, in the walk's order; its jobs never change in
  // number once it is shared.
  struct TFolder {
    TFolderStamp Stamp;
    TDirectoryListing Listing;
    std::size_t Chunks = 0;  // chunks read after the first: events the walk owes
    std::size_t Bytes = 0;   // what it counts in FBytesAhead while ahead
    std::shared_ptr<TFileHandle> Dir;  // open while its files are to be tested
    std::vector<TJob> Jobs;
    std::size_t NextJob = 0;  // the walk's place among the jobs
  };
  struct TSubfolder {
    std::string Name;
    unsigned char Type;
  };
  // A folder on the scout's path and the subfolders it has still to read.
  struct TScoutFrame {
    std::shared_ptr<TFileHandle> Dir;
    std::size_t Depth;
    std::vector<TSubfolder> Subfolders;
    std::size_t Next = 0;
  };
  // What the walk waits for.
  struct TAwaited {
    enum TKind { awFolder, awJob, awSettled } Kind;
    TFolderId Folder{};
    const TJob* Job = nullptr;
    std::size_t Offered = 0;  // chunks or blocks whose events it has offered
  };
  enum class TClaim { clRead, clSeen, clStop };

  void StartThreads(unsigned Helpers, TFileHandle Root);
  void Stop();
  void Pause(TPausePoint Point) const;

  bool ScoutMayGo() const;
  bool WorkerMayGo() const;
  bool WalkMayGo(const TAwaited& Awaited) const;
  bool Settled() const;
  bool HasRoom() const;
  bool IsBeingRead(TFolderId Key) const;
  void WakeWalk();

  void Scout(std::shared_ptr<TFileHandle> Root);
  bool ReadAhead(std::shared_ptr<TFileHandle> Dir, std::size_t Depth);
  TClaim ClaimReading(TFolderId Key);
  bool CountChunk();
  TScoutFrame Subfolders(std::shared_ptr<TFileHandle> Dir, std::size_t Depth,
                         const TFolder& Folder) const;
  void QueueJobs(TFolder& Folder, int Dir) const;
  bool Share(std::shared_ptr<TFolder> Folder, std::shared_ptr<TFileHandle> Dir);
  void Adopt(std::shared_ptr<TFolder> Folder);
  void ScoutEnded();

  void Work();
  bool RunNextJob(TContentSearcher& Searcher, std::unique_lock<std::mutex>& Lock,
                  TJob** Current = nullptr);
  void RunJob(TContentSearcher& Searcher, TFolder& Folder, TJob& Job,
              std::unique_lock<std::mutex>& Lock);

  void Wait(const TAwaited& Awaited, std::unique_lock<std::mutex>& Lock);
  TDirectoryListing Take(std::size_t Offered, std::unique_lock<std::mutex>& Lock);
  void Drop(std::size_t Count);
  void LeaveCurrent();
  void UseText(std::string_view Text);
  TJob* FindJob(TFolder& Folder, std::string_view Name);
  void Offer(std::size_t Count, std::unique_lock<std::mutex>& Lock);

  // Constant while the helpers run.
  const TWalkRules& FRules;
  const std::function<void()> FOnWait;
  TWorkAheadSeam* const FSeam;

  std::mutex FLock;
  std::condition_variable FScoutWake;
  std::condition_variable FWorkerWake;
  std::condition_variable FProgress;
  bool FStop = false;
  std::deque<std::shared_ptr<TFolder>> FFolders;
  std::size_t FBytesAhead = 0;
  std::size_t FJobsAhead = 0;
  std::deque<std::pair<std::shared_ptr<TFolder>, std::size_t>> FQueue;
  std::size_t FRunning = 0;
  std::shared_ptr<const std::string> FText;  // the text the walk last asked with
  std::uint64_t FGeneration = 0;
  // The walk's folder: the one it last asked for, the folder read ahead for
  // it (when there is one) and the regular files it has asked about in it.
  TFolderStamp FWalkAt{};
  std::shared_ptr<TFolder> FCurrent;
  std::size_t FAsked = 0;
  TFolderSet FSeen;
  TFolderSet FTakenBack;
  bool FReading = false;
  TFolderId FReadingKey{};
  std::size_t FReadingChunks = 0;
  bool FScoutWaits = false;
  bool FScoutEnded = false;
  const TAwaited* FAwaited = nullptr;

  // The scout's own. A deque: frames stay where they are while deeper ones
  // come and go.
  std::deque<TScoutFrame> FPath;
  TListingBuffer FBuffer;
  // The searchers of the scout and the walk, for the files they test while
  // they wait. Each tests only files of one block: a longer one would hold
  // the scout from reading ahead, or the walk from offering its events; it
  // is left to a worker, or to the walk at its own point.
  TContentSearcher FScoutSearcher;
  TContentSearcher FWalkSearcher;

  std::vector<std::thread> FThreads;
};

TWorkAhead::TShared::TShared(unsigned Helpers, TFileHandle Root, const TWalkRules& Rules,
                             const std::string& Text, std::function<void()> OnWait)
    : FRules(Rules), FOnWait(std::move(OnWait)), FSeam(Seam),
      FText(std::make_shared<const std::string>(Text)) {
  FScoutSearcher.OnBlock = [] { return false; };
  FWalkSearcher.OnBlock = [] { return false; };
  StartThreads(Helpers, std::move(Root));
}

TWorkAhead::TShared::~TShared() { Stop(); }

// A thread that cannot be started leaves its work to the walk.
void TWorkAhead::TShared::StartThreads(unsigned Helpers, TFileHandle Root) {
  FThreads.reserve(Helpers);
  try {
    FThreads.emplace_back(&TShared::Scout, this, std::make_shared<TFileHandle>(std::move(Root)));
    for (unsigned i = 1; i < Helpers; ++i) FThreads.emplace_back(&TShared::Work, this);
  } catch (const std::system_error&) {
    if (FThreads.empty()) ScoutEnded();
  }
}

void TWorkAhead::TShared::Stop() {
  {
    const std::lock_guard Lock(FLock);
    FStop = true;
  }
  Pause(TPausePoint::ppStopping);
  FScoutWake.notify_all();
  FWorkerWake.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
}

void TWorkAhead::TShared::Pause(TPausePoint Point) const {
  if (FSeam) FSeam->At(Point);
}

// ---- the predicates, FLock held

bool TWorkAhead::TShared::ScoutMayGo() const { return FStop || HasRoom(); }

bool TWorkAhead::TShared::WorkerMayGo() const { return FStop || !FQueue.empty(); }

// The walk looks again when what it waits for moved on, or when it can test
// a queued file meanwhile.
bool TWorkAhead::TShared::WalkMayGo(const TAwaited& Awaited) const {
  switch (Awaited.Kind) {
    case TAwaited::awSettled: return !FQueue.empty() || Settled();
    case TAwaited::awFolder:
      return !FQueue.empty() || !IsBeingRead(Awaited.Folder) || FReadingChunks > Awaited.Offered;
    case TAwaited::awJob:
      return !FQueue.empty() || Awaited.Job->State != TJob::jsRunning ||
             Awaited.Job->Blocks > Awaited.Offered;
  }
  return true;
}

bool TWorkAhead::TShared::Settled() const {
  return FQueue.empty() && FRunning == 0 && (FScoutEnded || (FScoutWaits && !ScoutMayGo()));
}

bool TWorkAhead::TShared::HasRoom() const {
  return FFolders.size() < FoldersAhead && FBytesAhead < BytesAhead && FJobsAhead < FilesAhead &&
         FQueue.size() < FilesAhead;
}

bool TWorkAhead::TShared::IsBeingRead(TFolderId Key) const {
  return FReading && FReadingKey == Key;
}

void TWorkAhead::TShared::WakeWalk() {
  if (FAwaited && WalkMayGo(*FAwaited)) FProgress.notify_one();
}

// ---- the scout

// A failure here (memory, say) only ends the work ahead: the walk meets the
// same folder itself and fails, or not, at its own point.
void TWorkAhead::TShared::Scout(std::shared_ptr<TFileHandle> Root) {
  try {
    bool Going = ReadAhead(std::move(Root), 0);
    while (Going && !FPath.empty()) {
      TScoutFrame& Frame = FPath.back();
      if (Frame.Next == Frame.Subfolders.size()) {
        FPath.pop_back();
        continue;
      }
      const TSubfolder& Sub = Frame.Subfolders[Frame.Next++];
      const std::shared_ptr<TFileHandle> Dir = Frame.Dir;
      const std::size_t Depth = Frame.Depth + 1;
      if (!TWalkRules::IsFolder(Dir->Get(), {Sub.Name, Sub.Type})) continue;
      auto Child = std::make_shared<TFileHandle>(OpenFolder(Dir->Get(), Sub.Name.c_str()));
      if (Child->IsOpen()) Going = ReadAhead(std::move(Child), Depth);
    }
  } catch (...) {
  }
  ScoutEnded();
}

// Reads the open folder Dir, Depth below the start, unless read before,
// shares it with its jobs and puts it on the scout's path; false when the
// search has ended.
bool TWorkAhead::TShared::ReadAhead(std::shared_ptr<TFileHandle> Dir, std::size_t Depth) {
  const std::optional<TFolderStamp> Stamp = StampOf(Dir->Get());
  if (!Stamp) return true;
  switch (ClaimReading(Stamp->Id)) {
    case TClaim::clStop: return false;
    case TClaim::clSeen: return true;
    case TClaim::clRead: break;
  }
  auto Folder = std::make_shared<TFolder>();
  Folder->Stamp = *Stamp;
  Folder->Listing = TDirectoryListing(Dir->Get(), FBuffer, [this] { return CountChunk(); });
  for (const TDirEntry& Entry : Folder->Listing) Folder->Bytes += Entry.Name.size() + EntryOverhead;
  TScoutFrame Frame = Subfolders(Dir, Depth, *Folder);
  QueueJobs(*Folder, Dir->Get());
  if (!Share(std::move(Folder), std::move(Dir))) return false;
  Pause(TPausePoint::ppScoutShared);
  FPath.push_back(std::move(Frame));
  return true;
}

// Waits for room ahead of the walk, testing queued files meanwhile, and
// claims the folder Key for reading.
TWorkAhead::TShared::TClaim TWorkAhead::TShared::ClaimReading(TFolderId Key) {
  Pause(TPausePoint::ppScoutClaims);
  std::unique_lock Lock(FLock);
  while (!ScoutMayGo()) {
    if (RunNextJob(FScoutSearcher, Lock)) continue;
    FScoutWaits = true;
    WakeWalk();
    FScoutWake.wait(Lock, [&] { return ScoutMayGo(); });
    FScoutWaits = false;
  }
  if (FStop) return TClaim::clStop;
  if (!FSeen.Add(Key)) return TClaim::clSeen;
  FReading = true;
  FReadingKey = Key;
  FReadingChunks = 0;
  return TClaim::clRead;
}

// Between chunks of a listing: false ends the reading.
bool TWorkAhead::TShared::CountChunk() {
  Pause(TPausePoint::ppScoutChunk);
  const std::lock_guard Lock(FLock);
  if (FStop) return false;
  ++FReadingChunks;
  WakeWalk();
  return true;
}

// The subfolders the walk would enter below Folder, within the scout's reach.
TWorkAhead::TShared::TScoutFrame TWorkAhead::TShared::Subfolders(std::shared_ptr<TFileHandle> Dir,
                                                                 std::size_t Depth,
                                                                 const TFolder& Folder) const {
  TScoutFrame Frame{std::move(Dir), Depth, {}, 0};
  if (!FRules.Recurse() || !InReach(Depth + 1)) return Frame;
  for (const TDirEntry& Entry : Folder.Listing)
    if (TWalkRules::IsCandidate(Entry)) Frame.Subfolders.push_back({std::string(Entry.Name), Entry.Type});
  return Frame;
}

// The content tests the walk will ask for, in its order, up to FilesAhead:
// the walk tests the rest of a bigger folder itself.
void TWorkAhead::TShared::QueueJobs(TFolder& Folder, int Dir) const {
  FRules.FilePass(Folder.Listing, [&](const TDirEntry& Entry, bool Matches) {
    if (Matches && TWalkRules::IsRegularFile(Dir, Entry))
      Folder.Jobs.push_back({std::string(Entry.Name)});
    return Folder.Jobs.size() < FilesAhead;
  });
}

// Puts a folder read ahead before the walk; false when the search has ended.
bool TWorkAhead::TShared::Share(std::shared_ptr<TFolder> Folder, std::shared_ptr<TFileHandle> Dir) {
  const bool HasJobs = !Folder->Jobs.empty();
  {
    const std::lock_guard Lock(FLock);
    FReading = false;
    if (FStop) return false;
    Folder->Chunks = FReadingChunks;
    if (HasJobs) Folder->Dir = std::move(Dir);
    if (FTakenBack.Contains(Folder->Stamp.Id)) {
      Adopt(std::move(Folder));
    } else {
      FBytesAhead += Folder->Bytes;
      FJobsAhead += Folder->Jobs.size();
      for (std::size_t i = 0; i < Folder->Jobs.size(); ++i) FQueue.emplace_back(Folder, i);
      FFolders.push_back(std::move(Folder));
    }
    WakeWalk();
  }
  if (HasJobs) FWorkerWake.notify_all();
  return true;
}

// A folder the walk read itself: its listing is not needed, but its tests
// are while the walk is still among its files (those it has asked about are
// passed). FLock held.
void TWorkAhead::TShared::Adopt(std::shared_ptr<TFolder> Folder) {
  if (FCurrent || !Folder->Stamp.IsSameAs(FWalkAt)) return;
  Folder->Listing = TDirectoryListing();
  for (std::size_t i = 0; i < Folder->Jobs.size(); ++i) {
    if (i < FAsked) Folder->Jobs[i].State = TJob::jsTaken;
    else FQueue.emplace_back(Folder, i);
  }
  Folder->NextJob = std::min(FAsked, Folder->Jobs.size());
  FCurrent = std::move(Folder);
}

void TWorkAhead::TShared::ScoutEnded() {
  const std::lock_guard Lock(FLock);
  FReading = false;
  FScoutEnded = true;
  WakeWalk();
}

// ---- the workers

// A worker's searcher counts the blocks of its file, for the walk to offer
// their events when it waits for the answer, and leaves the file when the
// search ends.
void TWorkAhead::TShared::Work() {
  TContentSearcher Searcher;
  TJob* Current = nullptr;
  Searcher.OnBlock = [&] {
    Pause(TPausePoint::ppWorkerBlock);
    const std::lock_guard Lock(FLock);
    if (FStop) return false;
    ++Current->Blocks;
    WakeWalk();
    return true;
  };
  std::unique_lock Lock(FLock);
  for (;;) {
    FWorkerWake.wait(Lock, [&] { return WorkerMayGo(); });
    if (FStop) return;
    RunNextJob(Searcher, Lock, &Current);
  }
}

// Runs the first job not begun (pointing *Current to it, when given), Lock
// held on entry and exit; false when there is none.
bool TWorkAhead::TShared::RunNextJob(TContentSearcher& Searcher, std::unique_lock<std::mutex>& Lock,
                                     TJob** Current) {
  while (!FQueue.empty()) {
    const auto [Folder, Index] = std::move(FQueue.front());
    FQueue.pop_front();
    TJob& Job = Folder->Jobs[Index];
    if (Job.State != TJob::jsQueued) continue;
    if (Current) *Current = &Job;
    RunJob(Searcher, *Folder, Job, Lock);
    return true;
  }
  return false;
}

// Tests the file of Job with the walk's current text, Lock held on entry and
// exit but not meanwhile. A test left part-way or failed (memory, say)
// leaves the file to the walk.
void TWorkAhead::TShared::RunJob(TContentSearcher& Searcher, TFolder& Folder, TJob& Job,
                                 std::unique_lock<std::mutex>& Lock) {
  Job.State = TJob::jsRunning;
  Job.Generation = FGeneration;
  ++FRunning;
  const std::shared_ptr<const std::string> Text = FText;
  const std::shared_ptr<TFileHandle> Dir = Folder.Dir;
  Lock.unlock();
  std::optional<TContentAnswer> Answer;
  try {
    Answer = Searcher.Contains(Dir->Get(), Job.Name.c_str(), TEntryKind::ekRegular, *Text);
  } catch (...) {
  }
  Lock.lock();
  --FRunning;
  const bool Usable = Answer && Answer->Outcome != TContentAnswer::coStopped;
  Job.State = Usable ? TJob::jsDone : TJob::jsDropped;
  if (Usable) Job.Answer = *Answer;
  WakeWalk();
}

// ---- the walk's questions

// Waits until WalkMayGo(Awaited); Lock held on entry and exit.
void TWorkAhead::TShared::Wait(const TAwaited& Awaited, std::unique_lock<std::mutex>& Lock) {
  if (FSeam) {
    Lock.unlock();
    Pause(TPausePoint::ppWalkWaits);
    Lock.lock();
  }
  FAwaited = &Awaited;
  FProgress.wait(Lock, [&] { return WalkMayGo(Awaited); });
  FAwaited = nullptr;
}

// The scout reads folders in the walk's order. The walk takes the folder it
// needs when it was read, waits (testing queued files meanwhile) while the
// scout reads it, and reads it itself when the scout has not begun it: the
// scout passed it, is not going there (too deep, ended), or has not got
// there yet (then the folders ahead, which the walk has passed by, are
// dropped, and the scout meets it as read).
std::optional<TDirectoryListing> TWorkAhead::TShared::TakeListing(const TFolderStamp& Folder,
                                                                  std::size_t Depth) {
  Pause(TPausePoint::ppWalkAsks);
  std::unique_lock Lock(FLock);
  LeaveCurrent();
  if (FSeam && FSeam->Settle())
    while (!Settled())
      if (!RunNextJob(FWalkSearcher, Lock)) Wait({TAwaited::awSettled}, Lock);
  FWalkAt = Folder;
  FAsked = 0;
  const TFolderId Key = Folder.Id;
  std::size_t Offered = 0;
  while (InReach(Depth)) {
    const auto Found = std::find_if(FFolders.begin(), FFolders.end(),
                                    [&](const auto& Ahead) { return Ahead->Stamp.Id == Key; });
    if (Found != FFolders.end()) {
      Drop(static_cast<std::size_t>(Found - FFolders.begin()));
      if (FFolders.front()->Stamp.IsSameAs(Folder)) return Take(Offered, Lock);
      Drop(1);
      break;
    }
    if (IsBeingRead(Key)) {
      if (FReadingChunks > Offered) {
        // Counted under the lock: the scout goes on reading once it is let go.
        Offer(FReadingChunks - std::exchange(Offered, FReadingChunks), Lock);
      } else if (!RunNextJob(FWalkSearcher, Lock)) {
        Wait({TAwaited::awFolder, Key, nullptr, Offered}, Lock);
      }
      continue;
    }
    if (!FSeen.Contains(Key) && !FScoutEnded) {
      FTakenBack.Add(Key);
      Drop(FFolders.size());
    }
    break;
  }
  return std::nullopt;
}

// Hands the walk the front folder's listing; the walk has offered Offered
// of the events it owes for it.
TDirectoryListing TWorkAhead::TShared::Take(std::size_t Offered,
                                            std::unique_lock<std::mutex>& Lock) {
  FCurrent = std::move(FFolders.front());
  FFolders.pop_front();
  FBytesAhead -= FCurrent->Bytes;
  FJobsAhead -= FCurrent->Jobs.size();
  TDirectoryListing Listing = std::move(FCurrent->Listing);
  const std::size_t Owed = FCurrent->Chunks - Offered;
  FScoutWake.notify_one();
  Offer(Owed, Lock);
  return Listing;
}

// Drops the first Count folders ahead, which the walk has passed by: their
// jobs not begun are not run, and each closes once a running one ends.
void TWorkAhead::TShared::Drop(std::size_t Count) {
  if (Count == 0) return;
  for (std::size_t i = 0; i < Count; ++i) {
    TFolder& Folder = *FFolders.front();
    for (TJob& Job : Folder.Jobs)
      if (Job.State == TJob::jsQueued) Job.State = TJob::jsTaken;
    FJobsAhead -= Folder.Jobs.size();
    FBytesAhead -= Folder.Bytes;
    Folder.Dir.reset();
    FFolders.pop_front();
  }
  FScoutWake.notify_one();
}

// The walk leaves its folder: the tests it did not ask for are not run.
void TWorkAhead::TShared::LeaveCurrent() {
  if (!FCurrent) return;
  for (TJob& Job : FCurrent->Jobs)
    if (Job.State == TJob::jsQueued) Job.State = TJob::jsTaken;
  FCurrent->Dir.reset();
  FCurrent.reset();
}

std::optional<TContentAnswer> TWorkAhead::TShared::TakeAnswer(std::string_view Name,
                                                              std::string_view Text) {
  std::unique_lock Lock(FLock);
  UseText(Text);
  ++FAsked;
  const std::shared_ptr<TFolder> Folder = FCurrent;
  TJob* Job = Folder ? FindJob(*Folder, Name) : nullptr;
  if (!Job) return std::nullopt;
  // One not begun, or begun with another text, is the walk's to test, and
  // the events of its blocks are the walk's own.
  if (Job->State == TJob::jsQueued || Job->Generation != FGeneration) {
    Job->State = TJob::jsTaken;
    return std::nullopt;
  }
  // While a helper tests the file, the walk offers the events it would
  // have offered itself, and tests files further on.
  std::size_t Offered = 0;
  for (;;) {
    if (Job->Blocks > Offered) {
      Offer(Job->Blocks - std::exchange(Offered, Job->Blocks), Lock);
    } else if (Job->State != TJob::jsRunning) {
      break;
    } else if (!RunNextJob(FWalkSearcher, Lock)) {
      Wait({TAwaited::awJob, {}, Job, Offered}, Lock);
    }
  }
  const bool Usable = Job->State == TJob::jsDone;
  Job->State = TJob::jsTaken;
  if (!Usable) return std::nullopt;
  return Job->Answer;
}

// A text other than the last makes every answer worked out before unusable.
void TWorkAhead::TShared::UseText(std::string_view Text) {
  if (*FText == Text) return;
  FText = std::make_shared<const std::string>(Text);
  ++FGeneration;
}

// The job of the file Name at the walk's place in Folder, passing the few
// before it that the walk did not ask for.
TWorkAhead::TShared::TJob* TWorkAhead::TShared::FindJob(TFolder& Folder, std::string_view Name) {
  const std::size_t Last = std::min(Folder.Jobs.size(), Folder.NextJob + AnswerLookAhead);
  for (std::size_t i = Folder.NextJob; i < Last; ++i) {
    if (Folder.Jobs[i].Name != Name) continue;
    for (std::size_t Passed = Folder.NextJob; Passed < i; ++Passed)
      if (Folder.Jobs[Passed].State == TJob::jsQueued) Folder.Jobs[Passed].State = TJob::jsTaken;
    Folder.NextJob = i + 1;
    return &Folder.Jobs[i];
  }
  return nullptr;
}

// Offers the window Count events, Lock held on entry and exit but not
// meanwhile.
void TWorkAhead::TShared::Offer(std::size_t Count, std::unique_lock<std::mutex>& Lock) {
  if (Count == 0) return;
  Lock.unlock();
  for (std::size_t i = 0; i < Count; ++i) FOnWait();
  Lock.lock();
}

// ---- the walk's side

TWorkAhead::TWorkAhead(unsigned Helpers, int Root, const TWalkRules& Rules, const std::string& Text,
                       std::function<void()> OnWait) {
  if (Helpers == 0) return;
  // A handle of its own, not a duplicate: the two must not share a reading position.
  TFileHandle Own = OpenFolder(Root, ".");
  if (!Own.IsOpen()) return;
  FShared = std::make_unique<TShared>(Helpers, std::move(Own), Rules, Text, std::move(OnWait));
}

TWorkAhead::~TWorkAhead() = default;

std::optional<TDirectoryListing> TWorkAhead::TakeListing(const TFolderStamp& Folder,
                                                         std::size_t Depth) {
  if (!FShared) return std::nullopt;
  std::optional<TDirectoryListing> Listing = FShared->TakeListing(Folder, Depth);
  ++(Listing ? FCounts.ListingsAhead : FCounts.ListingsByWalk);
  return Listing;
}

std::optional<TContentAnswer> TWorkAhead::TakeAnswer(std::string_view Name, TEntryKind Kind,
                                                     std::string_view Text) {
  // The helpers test regular files only: the others cost the walk no reading.
  if (!FShared || Kind != TEntryKind::ekRegular) return std::nullopt;
  const std::optional<TContentAnswer> Answer = FShared->TakeAnswer(Name, Text);
  ++(Answer ? FCounts.AnswersAhead : FCounts.AnswersByWalk);
  return Answer;
}
