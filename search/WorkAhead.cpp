#include "WorkAhead.h"

#include "Wildcard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

namespace {

constexpr std::size_t FoldersAhead = 64;
constexpr std::size_t BytesAhead = 8 * 1024 * 1024;
constexpr std::size_t FilesAhead = 4096;
constexpr std::size_t ScoutDepth = 32;
// The helpers hold at most ScoutDepth + FoldersAhead folders and one file per
// worker open: with a lower limit of open files they could take the walk's.
constexpr rlim_t OpenFilesNeeded = 1024;
// Moves of the scout (two for each folder it reads) after which the walk
// waiting for it looks again, even if its own folder is not among them.
constexpr std::uint64_t WakeBatch = 16;
// How far past the walk's place in a folder's tests a file is looked for:
// enough to pass a few files that changed kind meanwhile.
constexpr std::size_t AnswerLookAhead = 8;
// What a listing holds per entry besides its name, roughly.
constexpr std::size_t EntryOverhead = 24;

// Thrown inside a listing or a content test to leave it part-way: the search
// has ended, or the file is too long for the walk to test while it waits.
struct TStopped {};

}  // namespace

unsigned TWorkAhead::HelperThreads() {
  cpu_set_t Cpus;
  if (sched_getaffinity(0, sizeof Cpus, &Cpus) != 0) return 0;
  rlimit Limit;
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur < OpenFilesNeeded) return 0;
  const int Count = CPU_COUNT(&Cpus);
  return Count > 1 ? static_cast<unsigned>(Count - 1) : 0;
}

// Everything the walk and the helpers share, under one lock, and the
// helpers' own loops.
class TWorkAhead::TShared {
public:
  TShared(unsigned Helpers, TFileHandle Root, const std::vector<std::string>& Masks, bool Recurse,
          const std::string& Text, std::function<void()> OnWait);
  ~TShared();

  std::optional<TDirectoryListing> TakeListing(TFolderId Key, std::size_t Depth);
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
    TFolderId Key;
    TDirectoryListing Listing;
    std::size_t Chunks = 0;  // chunks read after the first: events the walk owes
    // What it counts in FBytesAhead and FJobsAhead until the walk takes it.
    std::size_t Bytes = 0;
    std::size_t JobsAhead = 0;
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
    std::vector<TSubfolder> Subfolders;
    std::size_t Next = 0;
  };

  void StartThreads(unsigned Helpers, TFileHandle Root);
  void Stop();

  void Scout(std::shared_ptr<TFileHandle> Root);
  void ReadAhead(std::shared_ptr<TFileHandle> Dir);
  bool ClaimReading(TFolderId Key);
  void CountChunk();
  void Moved();
  bool AwaitedMoved(TFolderId Key, std::size_t Offered) const;
  TScoutFrame Subfolders(std::shared_ptr<TFileHandle> Dir, const TFolder& Folder) const;
  void QueueJobs(TFolder& Folder, int Dir);
  void Share(std::shared_ptr<TFolder> Folder, std::shared_ptr<TFileHandle> Dir);
  void ScoutEnded();
  bool HasRoom() const;

  void Work();
  bool RunNextJob(TContentSearcher& Searcher, std::unique_lock<std::mutex>& Lock,
                  TJob** Current = nullptr);
  void RunJob(TContentSearcher& Searcher, TFolder& Folder, TJob& Job,
              std::unique_lock<std::mutex>& Lock);

  TDirectoryListing Take(TFolderId Key, std::size_t Offered, std::unique_lock<std::mutex>& Lock);
  bool HelpAhead(std::unique_lock<std::mutex>& Lock);
  void DropFront();
  void UseText(std::string_view Text);
  TJob* FindJob(TFolder& Folder, std::string_view Name);
  void OfferEvents(std::size_t Count);

  const std::vector<std::string> FMasks;
  const bool FRecurse;
  const std::function<void()> FOnWait;

  std::mutex FLock;
  std::condition_variable FScoutWake;   // room ahead, or the end
  std::condition_variable FWorkerWake;  // a job queued, or the end
  std::condition_variable FProgress;    // what the walk may be waiting for moved on
  bool FStop = false;
  // Folders read ahead, in the walk's order; the front one is the walk's
  // current folder once it has taken it.
  std::deque<std::shared_ptr<TFolder>> FFolders;
  std::shared_ptr<TFolder> FCurrent;
  std::size_t FBytesAhead = 0;
  std::size_t FJobsAhead = 0;
  // Jobs not yet begun, in the walk's order, with their folders.
  std::deque<std::pair<std::shared_ptr<TFolder>, std::size_t>> FQueue;
  std::shared_ptr<const std::string> FText;  // the text the walk last asked with
  std::uint64_t FGeneration = 0;
  // Where the scout is: the folders it has read or is reading, the one it
  // is reading now and the chunks of it read past the first, whether it
  // waits for room ahead or has ended, and a count of its moves.
  std::unordered_set<TFolderId, TFolderIdHash> FSeen;
  bool FReading = false;
  TFolderId FReadingKey{};
  std::size_t FReadingChunks = 0;
  bool FScoutBlocked = false;
  bool FScoutEnded = false;
  std::uint64_t FScoutMoves = 0;
  // What the walk waits for, when it waits for the scout.
  TFolderId FAwaited{};
  std::uint64_t FWakeAt = UINT64_MAX;

  // The scout's own, touched by no other thread.
  std::vector<TScoutFrame> FPath;
  TListingBuffer FBuffer;

  // The searchers of the scout and the walk, for the files they test while
  // they wait. Each tests only files of one block: a longer one would hold
  // the scout from reading ahead, or the walk from offering its events; it
  // is left to a worker, or to the walk at its own point.
  TContentSearcher FScoutSearcher;
  TContentSearcher FWalkSearcher;

  std::vector<std::thread> FThreads;
};

TWorkAhead::TShared::TShared(unsigned Helpers, TFileHandle Root,
                             const std::vector<std::string>& Masks, bool Recurse,
                             const std::string& Text, std::function<void()> OnWait)
    : FMasks(Masks), FRecurse(Recurse), FOnWait(std::move(OnWait)),
      FText(std::make_shared<const std::string>(Text)) {
  FScoutSearcher.OnBlock = [] { throw TStopped{}; };
  FWalkSearcher.OnBlock = [] { throw TStopped{}; };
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
  }
}

void TWorkAhead::TShared::Stop() {
  {
    const std::lock_guard Lock(FLock);
    FStop = true;
  }
  FScoutWake.notify_all();
  FWorkerWake.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
}

// ---- the scout

// A failure here (memory, say) only ends the work ahead: the walk meets the
// same folder itself and fails, or not, at its own point.
void TWorkAhead::TShared::Scout(std::shared_ptr<TFileHandle> Root) {
  try {
    ReadAhead(std::move(Root));
    while (!FPath.empty()) {
      TScoutFrame& Frame = FPath.back();
      if (Frame.Next == Frame.Subfolders.size()) {
        FPath.pop_back();
        continue;
      }
      const TSubfolder& Sub = Frame.Subfolders[Frame.Next++];
      const std::shared_ptr<TFileHandle> Dir = Frame.Dir;
      if (ResolveKind(Dir->Get(), Sub.Name.c_str(), Sub.Type) != TEntryKind::ekFolder) continue;
      auto Child = std::make_shared<TFileHandle>(OpenFolder(Dir->Get(), Sub.Name.c_str()));
      // Reading may grow the path, which moves the frames: Frame and Sub are
      // not touched after this.
      if (Child->IsOpen()) ReadAhead(std::move(Child));
    }
  } catch (...) {
  }
  ScoutEnded();
}

// Reads the open folder Dir, unless read before, shares it with its jobs
// and puts it on the scout's path.
void TWorkAhead::TShared::ReadAhead(std::shared_ptr<TFileHandle> Dir) {
  struct stat Info;
  if (fstat(Dir->Get(), &Info) != 0) return;
  const TFolderId Key{Info.st_dev, Info.st_ino};
  if (!ClaimReading(Key)) return;
  auto Folder = std::make_shared<TFolder>();
  Folder->Key = Key;
  Folder->Listing = TDirectoryListing(Dir->Get(), FBuffer, [this] { CountChunk(); });
  for (const TDirEntry& Entry : Folder->Listing) Folder->Bytes += Entry.Name.size() + EntryOverhead;
  TScoutFrame Frame = Subfolders(Dir, *Folder);
  QueueJobs(*Folder, Dir->Get());
  Share(std::move(Folder), Dir);
  FPath.push_back(std::move(Frame));
}

// Waits for room ahead of the walk; false when the folder Key was read before.
bool TWorkAhead::TShared::ClaimReading(TFolderId Key) {
  std::unique_lock Lock(FLock);
  // Far enough ahead, the scout tests queued files instead.
  while (!FStop && !HasRoom()) {
    if (RunNextJob(FScoutSearcher, Lock)) continue;
    FScoutBlocked = true;
    Moved();
    FScoutWake.wait(Lock, [&] { return FStop || HasRoom(); });
    FScoutBlocked = false;
  }
  if (FStop) throw TStopped{};
  if (!FSeen.insert(Key).second) return false;
  FReading = true;
  FReadingKey = Key;
  FReadingChunks = 0;
  Moved();
  return true;
}

void TWorkAhead::TShared::CountChunk() {
  const std::lock_guard Lock(FLock);
  if (FStop) throw TStopped{};
  ++FReadingChunks;
  Moved();
}

// Counts a move of the scout and wakes the walk when it waits for the
// scout and has a reason to look: its folder read, or a chunk of it, a batch
// of moves (it then finds a few folders ready at once), or a scout that has
// stopped. FLock held.
void TWorkAhead::TShared::Moved() {
  ++FScoutMoves;
  if (FWakeAt == UINT64_MAX) return;
  if (FScoutMoves >= FWakeAt || AwaitedMoved(FAwaited, 0) || FScoutBlocked || FScoutEnded)
    FProgress.notify_one();
}

// True when the folder Key has been shared, or is being read and more than
// Offered chunks of it are in. FLock held.
bool TWorkAhead::TShared::AwaitedMoved(TFolderId Key, std::size_t Offered) const {
  if (FReading && FReadingKey == Key) return FReadingChunks > Offered;
  return !FFolders.empty() && FFolders.back()->Key == Key;
}

// The subfolders the walk would enter below Folder, within the scout's depth.
TWorkAhead::TShared::TScoutFrame TWorkAhead::TShared::Subfolders(std::shared_ptr<TFileHandle> Dir,
                                                                 const TFolder& Folder) const {
  TScoutFrame Frame{std::move(Dir), {}, 0};
  if (!FRecurse || FPath.size() >= ScoutDepth) return Frame;
  for (const TDirEntry& Entry : Folder.Listing)
    if (!IsHidden(Entry.Name) && MayBeFolder(Entry.Type))
      Frame.Subfolders.push_back({std::string(Entry.Name), Entry.Type});
  return Frame;
}

// The content tests the walk will ask for, in its order, up to FilesAhead:
// the walk tests the rest of a bigger folder itself.
void TWorkAhead::TShared::QueueJobs(TFolder& Folder, int Dir) {
  for (const std::string& Mask : FMasks)
    for (const TDirEntry& Entry : Folder.Listing) {
      if (Folder.Jobs.size() == FilesAhead) return;
      if (!IsDotOrDotDot(Entry.Name) && MatchesMask(Mask, Entry.Name) &&
          ResolveKind(Dir, Entry.Name.data(), Entry.Type) == TEntryKind::ekRegular)
        Folder.Jobs.push_back({std::string(Entry.Name)});
    }
}

void TWorkAhead::TShared::Share(std::shared_ptr<TFolder> Folder, std::shared_ptr<TFileHandle> Dir) {
  const bool HasJobs = !Folder->Jobs.empty();
  {
    const std::lock_guard Lock(FLock);
    FReading = false;
    Folder->Chunks = FReadingChunks;
    if (HasJobs) Folder->Dir = std::move(Dir);
    FBytesAhead += Folder->Bytes;
    Folder->JobsAhead = Folder->Jobs.size();
    FJobsAhead += Folder->JobsAhead;
    for (std::size_t i = 0; i < Folder->Jobs.size(); ++i) FQueue.emplace_back(Folder, i);
    FFolders.push_back(std::move(Folder));
    Moved();
  }
  if (HasJobs) FWorkerWake.notify_all();
}

void TWorkAhead::TShared::ScoutEnded() {
  const std::lock_guard Lock(FLock);
  FReading = false;
  FScoutEnded = true;
  Moved();
}

bool TWorkAhead::TShared::HasRoom() const {
  return FFolders.size() < FoldersAhead && FBytesAhead < BytesAhead && FJobsAhead < FilesAhead &&
         FQueue.size() < FilesAhead;
}

// ---- the workers

// A worker's searcher counts the blocks of its file, for the walk to offer
// their events when it waits for the answer, and leaves the file when the
// search ends.
void TWorkAhead::TShared::Work() {
  TContentSearcher Searcher;
  TJob* Current = nullptr;
  Searcher.OnBlock = [&] {
    const std::lock_guard Lock(FLock);
    if (FStop) throw TStopped{};
    ++Current->Blocks;
    FProgress.notify_one();
  };
  std::unique_lock Lock(FLock);
  for (;;) {
    FWorkerWake.wait(Lock, [&] { return FStop || !FQueue.empty(); });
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
// exit but not meanwhile. A failure (memory, say) leaves the file to the walk.
void TWorkAhead::TShared::RunJob(TContentSearcher& Searcher, TFolder& Folder, TJob& Job,
                                 std::unique_lock<std::mutex>& Lock) {
  Job.State = TJob::jsRunning;
  Job.Generation = FGeneration;
  const std::shared_ptr<const std::string> Text = FText;
  const std::shared_ptr<TFileHandle> Dir = Folder.Dir;
  Lock.unlock();
  std::optional<TContentAnswer> Answer;
  try {
    Answer = Searcher.Contains(Dir->Get(), Job.Name.c_str(), TEntryKind::ekRegular, *Text);
  } catch (...) {
  }
  Lock.lock();
  Job.State = Answer ? TJob::jsDone : TJob::jsDropped;
  if (Answer) Job.Answer = *Answer;
  FProgress.notify_one();
}

// ---- the walk's questions

// The scout reads folders in the walk's order, so the walk waits for the
// one it needs, testing queued files meanwhile, rather than read it too and
// leave the scout behind. It reads the folder itself only when the scout
// has passed it, is not going there (too deep, ended), or is held up by
// folders ahead that the walk will not ask for (the tree changed): these are
// dropped, so that the scout can go on.
std::optional<TDirectoryListing> TWorkAhead::TShared::TakeListing(TFolderId Key,
                                                                  std::size_t Depth) {
  std::unique_lock Lock(FLock);
  std::size_t Offered = 0;
  while (Depth <= ScoutDepth) {
    const auto Found = std::find_if(FFolders.begin(), FFolders.end(),
                                    [&](const auto& Folder) { return Folder->Key == Key; });
    if (Found != FFolders.end()) return Take(Key, Offered, Lock);
    const bool BeingRead = FReading && FReadingKey == Key;
    if (BeingRead && FReadingChunks > Offered) {
      // Counted under the lock: the scout goes on reading once it is let go.
      const std::size_t NewChunks = FReadingChunks - std::exchange(Offered, FReadingChunks);
      Lock.unlock();
      OfferEvents(NewChunks);
      Lock.lock();
      continue;
    }
    if (!BeingRead && (FScoutEnded || FSeen.contains(Key))) break;
    if (!BeingRead && FScoutBlocked) {
      while (!FFolders.empty()) DropFront();
      FScoutWake.notify_one();
      break;
    }
    if (HelpAhead(Lock)) continue;
    FAwaited = Key;
    FWakeAt = FScoutMoves + WakeBatch;
    const std::uint64_t Moves = FScoutMoves;
    FProgress.wait(Lock, [&] {
      return FScoutMoves >= FWakeAt || (FScoutMoves != Moves && (FScoutEnded || FScoutBlocked)) ||
             AwaitedMoved(Key, Offered) || !FQueue.empty();
    });
    FWakeAt = UINT64_MAX;
  }
  FCurrent.reset();
  return std::nullopt;
}

// Hands the walk the listing of the folder Key, read ahead, dropping the
// folders before it; the walk has offered Offered of the events it owes.
TDirectoryListing TWorkAhead::TShared::Take(TFolderId Key, std::size_t Offered,
                                            std::unique_lock<std::mutex>& Lock) {
  while (FFolders.front()->Key != Key) DropFront();
  FCurrent = FFolders.front();
  FBytesAhead -= std::exchange(FCurrent->Bytes, 0);
  FJobsAhead -= std::exchange(FCurrent->JobsAhead, 0);
  TDirectoryListing Listing = std::move(FCurrent->Listing);
  const std::size_t Owed = FCurrent->Chunks - Offered;
  Lock.unlock();
  FScoutWake.notify_one();
  OfferEvents(Owed);
  return Listing;
}

std::optional<TContentAnswer> TWorkAhead::TShared::TakeAnswer(std::string_view Name,
                                                              std::string_view Text) {
  std::unique_lock Lock(FLock);
  UseText(Text);
  const std::shared_ptr<TFolder> Folder = FCurrent;
  TJob* Job = Folder ? FindJob(*Folder, Name) : nullptr;
  if (!Job) return std::nullopt;
  // One not begun, or begun with another text, is the walk's to test, and
  // the events of its blocks are the walk's own.
  const bool Begun = Job->State != TJob::jsQueued;
  if (!Begun || Job->Generation != FGeneration) {
    Job->State = TJob::jsTaken;
    return std::nullopt;
  }
  // While a worker tests the file, the walk offers the events it would
  // have offered itself, and tests files further on.
  std::size_t Offered = 0;
  for (;;) {
    if (Job->Blocks > Offered) {
      ++Offered;
      Lock.unlock();
      FOnWait();
      Lock.lock();
    } else if (Job->State != TJob::jsRunning) {
      break;
    } else if (!HelpAhead(Lock)) {
      FProgress.wait(Lock, [&] { return Job->State != TJob::jsRunning || Job->Blocks > Offered; });
    }
  }
  const bool Usable = Job->State == TJob::jsDone;
  Job->State = TJob::jsTaken;
  if (!Usable) return std::nullopt;
  return Job->Answer;
}

// Tests the next queued file, if any, on the walk's thread; false when none
// is queued.
bool TWorkAhead::TShared::HelpAhead(std::unique_lock<std::mutex>& Lock) {
  return RunNextJob(FWalkSearcher, Lock);
}

// Drops the front folder, which the walk has passed: its jobs not begun are
// not run, and it closes once a running one ends.
void TWorkAhead::TShared::DropFront() {
  TFolder& Folder = *FFolders.front();
  for (TJob& Job : Folder.Jobs)
    if (Job.State == TJob::jsQueued) Job.State = TJob::jsTaken;
  FJobsAhead -= Folder.JobsAhead;
  FBytesAhead -= Folder.Bytes;
  Folder.Dir.reset();
  FFolders.pop_front();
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

void TWorkAhead::TShared::OfferEvents(std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) FOnWait();
}

// ---- the walk's side

TWorkAhead::TWorkAhead(unsigned Helpers, int Root, const std::vector<std::string>& Masks,
                       bool Recurse, const std::string& Text, std::function<void()> OnWait) {
  if (Helpers == 0) return;
  // A handle of its own, not a duplicate: the two must not share a reading position.
  TFileHandle Own = OpenFolder(Root, ".");
  if (!Own.IsOpen()) return;
  FShared =
      std::make_unique<TShared>(Helpers, std::move(Own), Masks, Recurse, Text, std::move(OnWait));
}

TWorkAhead::~TWorkAhead() = default;

std::optional<TDirectoryListing> TWorkAhead::TakeListing(TFolderId Folder, std::size_t Depth) {
  if (!FShared) return std::nullopt;
  return FShared->TakeListing(Folder, Depth);
}

std::optional<TContentAnswer> TWorkAhead::TakeAnswer(std::string_view Name, TEntryKind Kind,
                                                     std::string_view Text) {
  // The helpers test regular files only: the others cost the walk no reading.
  if (!FShared || Kind != TEntryKind::ekRegular) return std::nullopt;
  return FShared->TakeAnswer(Name, Text);
}
