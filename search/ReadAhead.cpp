#include "ReadAhead.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A listing read from memory takes a few microseconds per chunk of the
// system's reading (32 KiB); one that waits for the device at least a
// tenth of a millisecond, and on a disk with a head many times that.
constexpr std::chrono::nanoseconds SlowChunk = 100us;
constexpr std::size_t ChunkBytes = 32 * 1024;
constexpr unsigned WaitedInRowCold = 3;
// The threads stop when fewer than a quarter of the last 64 folders they
// read had to wait for the device.
constexpr std::size_t WarmWindow = 64;
constexpr std::size_t WarmWaited = 16;

constexpr unsigned MaxThreads = 8;
// Open files the walk and the rest of the process keep for their own.
constexpr rlim_t WalkFiles = 48;

constexpr std::size_t FoldersAhead = 512;
constexpr std::size_t FileBytesAhead = 64 * 1024 * 1024;
// Asked for of each file: the system's own reading ahead takes over from
// there as the walk reads it. A file counts as at least one page.
constexpr std::size_t FileBytesEach = 2 * 1024 * 1024;
constexpr std::size_t PageBytes = 4096;
constexpr std::size_t NameBytesAhead = 8 * 1024 * 1024;
constexpr std::size_t NameOverhead = 32;
constexpr std::size_t ReadAheadDepth = 32;

// A folder's place in the walk's order: the positions, counted from 1, of
// the subfolders that lead to it from where the threads started. Keys
// compare as the walk meets the folders, a folder before its subfolders.
using TKey = std::vector<std::uint32_t>;

}  // namespace

TColdProbe TColdProbe::System() {
  return {[] { return std::chrono::steady_clock::now().time_since_epoch(); },
          [] {
            rusage Usage;
            return getrusage(RUSAGE_THREAD, &Usage) == 0 ? Usage.ru_nvcsw : 0L;
          }};
}

bool TColdProbe::Slow(std::chrono::nanoseconds Took, std::size_t Bytes) {
  return Took > SlowChunk * static_cast<std::int64_t>(1 + Bytes / ChunkBytes);
}

// Sleeps are counted since the last slow listing: between two, the walk of
// a search by name sleeps for nothing but the device.
bool TColdDetector::Cold(std::chrono::nanoseconds Took, std::size_t Bytes,
                         const std::function<long()>& Sleeps) {
  bool Waited = false;
  if (TColdProbe::Slow(Took, Bytes)) {
    const long Now = Sleeps();
    Waited = Now != std::exchange(FSleeps, Now);
  }
  FWaitedInRow = Waited ? FWaitedInRow + 1 : 0;
  return FWaitedInRow >= WaitedInRowCold;
}

unsigned TReadAhead::Threads() {
  rlimit Limit;
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return 0;
  if (Limit.rlim_cur == RLIM_INFINITY) return MaxThreads;
  if (Limit.rlim_cur < WalkFiles + 2) return 0;
  return static_cast<unsigned>(std::min<rlim_t>(MaxThreads, (Limit.rlim_cur - WalkFiles) / 2));
}

// The threads and everything they share, under one lock.
class TReadAhead::TShared {
public:
  TShared(unsigned Threads, const TWalkRules& Rules, bool Content, TColdProbe Probe);
  ~TShared();

  bool Idle();
  void Seed(std::vector<TWalkPlace> Places);
  bool WalkEntered(TFolderId Folder);

  std::atomic<std::size_t> FoldersRead{0};
  std::atomic<std::size_t> FilesAsked{0};

private:
  // A folder read ahead, or one on the walk's path, and its subfolders
  // still to read.
  struct TNode {
    TKey Key;
    std::string Path;
    std::vector<std::string> Subfolders;
    std::size_t Next = 0;
  };
  struct TTask {
    TKey Key;
    std::string Path;
    std::uint64_t Generation = 0;
  };
  struct TAhead {
    TFolderId Folder;
    std::size_t FileBytes;
  };

  void Run();
  bool HasRoom() const;
  void AddNode(TKey Key, std::string Path, std::vector<std::string> Subfolders);
  std::optional<TTask> NextTask();
  void Read(const TTask& Task, TListingBuffer& Buffer);
  std::size_t AskFiles(int Dir, const TDirectoryListing& Listing);
  bool AskFile(int Dir, const char* Name, std::size_t& Claimed);
  void Forget(std::map<TKey, TAhead>::iterator Folder);

  const TWalkRules FRules;
  const bool FContent;
  const TColdProbe FProbe;

  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::uint64_t FGeneration = 0;  // counts the starts from the walk's place
  unsigned FBusy = 0;
  // Folders with subfolders still to read, by the key of the next one.
  std::map<TKey, std::shared_ptr<TNode>> FOpen;
  std::size_t FNameBytes = 0;
  // Folders read ahead that the walk has not reached, by key and by folder.
  std::map<TKey, TAhead> FAhead;
  std::unordered_map<TFolderId, TKey, TFolderIdHash> FKeyOf;
  std::unordered_set<TFolderId, TFolderIdHash> FSeen;
  // The key of the folder the walk entered last, when it was read ahead.
  TKey FWalkKey;
  bool FWalkKnown = false;
  // The folders read since the last look at whether the tree is warm, and
  // how many of them waited for the device.
  std::size_t FWindowRead = 0;
  std::size_t FWindowWaited = 0;
  // Claimed before asking, so that threads together never pass the bound.
  std::atomic<std::size_t> FFileBytes{0};

  std::vector<std::thread> FThreads;
};

TReadAhead::TShared::TShared(unsigned Threads, const TWalkRules& Rules, bool Content,
                             TColdProbe Probe)
    : FRules(Rules), FContent(Content), FProbe(std::move(Probe)) {
  FThreads.reserve(Threads);
  // A thread that cannot be started only leaves fewer to read ahead.
  try {
    for (unsigned i = 0; i < Threads; ++i) FThreads.emplace_back(&TShared::Run, this);
  } catch (const std::system_error&) {
  }
}

TReadAhead::TShared::~TShared() {
  {
    const std::lock_guard Lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
}

bool TReadAhead::TShared::Idle() {
  const std::lock_guard Lock(FLock);
  return FOpen.empty() && FBusy == 0;
}

// Starts again from the walk's path: its deepest folders' subfolders come
// first, so each place's key is one position deeper, at 0, than the last.
void TReadAhead::TShared::Seed(std::vector<TWalkPlace> Places) {
  {
    const std::lock_guard Lock(FLock);
    ++FGeneration;
    FOpen.clear();
    FNameBytes = 0;
    while (!FAhead.empty()) Forget(FAhead.begin());
    FSeen.clear();
    FWalkKnown = false;
    FWindowRead = FWindowWaited = 0;
    TKey Key;
    for (TWalkPlace& Place : Places) {
      AddNode(Key, std::move(Place.Path), std::move(Place.Subfolders));
      Key.push_back(0);
    }
  }
  FWake.notify_all();
}

// The walk has passed every folder up to the one it entered; false when
// that one was not read ahead.
bool TReadAhead::TShared::WalkEntered(TFolderId Folder) {
  {
    const std::lock_guard Lock(FLock);
    const auto Found = FKeyOf.find(Folder);
    if (Found == FKeyOf.end()) return false;
    FWalkKey = Found->second;
    FWalkKnown = true;
    while (!FAhead.empty() && FAhead.begin()->first <= FWalkKey) Forget(FAhead.begin());
  }
  FWake.notify_all();
  return true;
}

void TReadAhead::TShared::Run() {
  TListingBuffer Buffer;
  std::unique_lock Lock(FLock);
  for (;;) {
    FWake.wait(Lock, [&] { return FStop || (!FOpen.empty() && HasRoom()); });
    if (FStop) return;
    const std::optional<TTask> Task = NextTask();
    if (!Task) continue;
    ++FBusy;
    Lock.unlock();
    // Running out of memory only ends this folder's reading ahead: the walk
    // reads it itself either way.
    try {
      Read(*Task, Buffer);
    } catch (const std::bad_alloc&) {
    }
    Lock.lock();
    --FBusy;
  }
}

bool TReadAhead::TShared::HasRoom() const {
  return FAhead.size() < FoldersAhead && FNameBytes < NameBytesAhead &&
         FFileBytes.load() < FileBytesAhead;
}

void TReadAhead::TShared::AddNode(TKey Key, std::string Path, std::vector<std::string> Subfolders) {
  if (Subfolders.empty()) return;
  for (const std::string& Name : Subfolders) FNameBytes += Name.size() + NameOverhead;
  TKey First = Key;
  First.push_back(1);
  FOpen.emplace(std::move(First), std::make_shared<TNode>(
                                      TNode{std::move(Key), std::move(Path), std::move(Subfolders)}));
}

// The first subfolder in the walk's order not read yet, unless the walk has
// passed it already. FLock held.
std::optional<TReadAhead::TShared::TTask> TReadAhead::TShared::NextTask() {
  const auto First = FOpen.begin();
  TKey Key = First->first;
  const std::shared_ptr<TNode> Node = First->second;
  FOpen.erase(First);
  std::string Name = std::move(Node->Subfolders[Node->Next++]);
  FNameBytes -= Name.size() + NameOverhead;
  if (Node->Next < Node->Subfolders.size()) {
    TKey Next = Node->Key;
    Next.push_back(static_cast<std::uint32_t>(Node->Next + 1));
    FOpen.emplace(std::move(Next), Node);
  }
  if (FWalkKnown && Key <= FWalkKey) return std::nullopt;
  return TTask{std::move(Key), Node->Path + Name + "/", FGeneration};
}

// Reads the folder of Task and asks for its files, then offers its
// subfolders. The folder's path is opened whole: no thread holds a parent open.
void TReadAhead::TShared::Read(const TTask& Task, TListingBuffer& Buffer) {
  const long Sleeps = FProbe.Sleeps();
  const std::chrono::nanoseconds Start = FProbe.Now();
  const TFileHandle Dir = OpenFolder(AT_FDCWD, Task.Path.c_str());
  struct stat Info;
  if (!Dir.IsOpen() || fstat(Dir.Get(), &Info) != 0) return;
  const TFolderId Folder{Info.st_dev, Info.st_ino};
  {
    const std::lock_guard Lock(FLock);
    if (Task.Generation != FGeneration || !FSeen.insert(Folder).second) return;
  }
  const TDirectoryListing Listing(Dir.Get(), Buffer, {});
  std::vector<std::string> Subfolders;
  if (Task.Key.size() < TReadAhead::SeedPlaces + ReadAheadDepth)
    for (const TDirEntry& Entry : Listing)
      if (TWalkRules::IsCandidate(Entry)) Subfolders.emplace_back(Entry.Name);
  const std::size_t FileBytes = FContent ? AskFiles(Dir.Get(), Listing) : 0;
  // Opening the files asked for waits for the device too, when it is cold.
  const bool Waited =
      TColdProbe::Slow(FProbe.Now() - Start, Listing.Size()) && FProbe.Sleeps() != Sleeps;
  FoldersRead.fetch_add(1);
  const std::lock_guard Lock(FLock);
  if (Task.Generation != FGeneration || (FWalkKnown && Task.Key <= FWalkKey)) {
    FFileBytes -= FileBytes;
    return;
  }
  FAhead.emplace(Task.Key, TAhead{Folder, FileBytes});
  FKeyOf.emplace(Folder, Task.Key);
  FWindowWaited += Waited;
  if (++FWindowRead == WarmWindow) {
    // A tree in memory again: the walk needs no help until it waits once more.
    const bool Warm = FWindowWaited < WarmWaited;
    FWindowRead = FWindowWaited = 0;
    if (Warm) {
      FOpen.clear();
      FNameBytes = 0;
      return;
    }
  }
  AddNode(Task.Key, Task.Path, std::move(Subfolders));
}

// Asks the system to start reading the files of the folder the walk will
// test, in its order (a file two masks match is asked for twice); the
// bytes claimed for them.
std::size_t TReadAhead::TShared::AskFiles(int Dir, const TDirectoryListing& Listing) {
  std::size_t Claimed = 0;
  FRules.FilePass(Listing, [&](const TDirEntry& Entry, bool Matches) {
    if (!Matches || !TWalkRules::IsRegularFile(Dir, Entry)) return true;
    return AskFile(Dir, Entry.Name.data(), Claimed);
  });
  return Claimed;
}

// False when the bytes ahead are used up.
bool TReadAhead::TShared::AskFile(int Dir, const char* Name, std::size_t& Claimed) {
  const TFileHandle File(openat(Dir, Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat Info;
  if (!File.IsOpen() || fstat(File.Get(), &Info) != 0 || !S_ISREG(Info.st_mode)) return true;
  const std::size_t Length = std::min(static_cast<std::size_t>(Info.st_size), FileBytesEach);
  const std::size_t Claim = std::max(Length, PageBytes);
  if (FFileBytes.fetch_add(Claim) + Claim > FileBytesAhead) {
    FFileBytes -= Claim;
    return false;
  }
  Claimed += Claim;
  // Only a hint: a file the system will not read ahead is read by the walk.
  if (Length > 0) posix_fadvise(File.Get(), 0, static_cast<off_t>(Length), POSIX_FADV_WILLNEED);
  FilesAsked.fetch_add(1);
  return true;
}

// FLock held.
void TReadAhead::TShared::Forget(std::map<TKey, TAhead>::iterator Folder) {
  FFileBytes -= Folder->second.FileBytes;
  FKeyOf.erase(Folder->second.Folder);
  FAhead.erase(Folder);
}

// ---- the walk's side

TReadAhead::TReadAhead(const TWalkRules& Rules, bool Content, TColdProbe Probe)
    : FRules(Rules), FContent(Content), FProbe(std::move(Probe)), FDetector(FProbe.Sleeps()) {}

TReadAhead::~TReadAhead() = default;

void TReadAhead::Entered(TFolderId Folder, std::chrono::nanoseconds Start, std::size_t Bytes,
                         const TPlaces& Places) {
  const bool Cold = FDetector.Cold(FProbe.Now() - Start, Bytes, FProbe.Sleeps);
  FOutrun = FShared && !FShared->WalkEntered(Folder);
  Note(Cold, Places);
}

void TReadAhead::Tested(std::chrono::nanoseconds Start, const TPlaces& Places) {
  Note(FDetector.Cold(FProbe.Now() - Start, 0, FProbe.Sleeps), Places);
}

void TReadAhead::Note(bool Cold, const TPlaces& Places) {
  if (!Cold) return;
  if (!FShared) {
    const unsigned Count = Threads();
    if (Count == 0) return;
    FShared = std::make_unique<TShared>(Count, FRules, FContent, FProbe);
  } else if (!FOutrun && !FShared->Idle()) {
    return;
  }
  // Started, or started again where the walk is: the threads had stopped,
  // or the walk has overtaken them and waits for folders they never read.
  FShared->Seed(Places());
  FOutrun = false;
  // Three more waits in a row before the walk counts as overtaking them.
  FDetector = TColdDetector(FProbe.Sleeps());
}

std::size_t TReadAhead::FoldersRead() const { return FShared ? FShared->FoldersRead.load() : 0; }

std::size_t TReadAhead::FilesAsked() const { return FShared ? FShared->FilesAsked.load() : 0; }
