#include "ResultLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace {

constexpr std::string_view Suffix = ".tmp";
constexpr std::size_t MaxDigits = 10;

// True when Name in Folder is the file open as Fd.
bool NameLeadsTo(int Folder, const char* Name, int Fd) {
  struct stat ByName, ByFd;
  return fstatat(Folder, Name, &ByName, AT_SYMLINK_NOFOLLOW) == 0 && fstat(Fd, &ByFd) == 0 &&
         ByName.st_dev == ByFd.st_dev && ByName.st_ino == ByFd.st_ino;
}

// Removes Name when it is a regular file nobody holds as in the making. The
// shared lock is held across the removal, so the owner of a file just made
// cannot take its lock before the name is gone and then learns of it.
void RemoveIfStale(int Folder, const char* Name) {
  const int Fd = openat(Folder, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) return;
  struct stat Info;
  if (fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && flock(Fd, LOCK_SH | LOCK_NB) == 0 &&
      NameLeadsTo(Folder, Name, Fd))
    unlinkat(Folder, Name, 0);
  close(Fd);
}

// The names the signal handler removes. A slot is filled, then published by
// State; the handler reads only published slots, so it needs no lock.
enum TSlotState : int { ssFree, ssComing, ssMade };
struct TSlot {
  std::atomic<int> State{ssFree};
  int Folder = -1;
  int Fd = -1;  // for a coming name, the file it will lead to, if known
  char Name[NAME_MAX + 1] = {};
};
constexpr int SlotCount = 8;
TSlot Slots[SlotCount];
static_assert(std::atomic<int>::is_always_lock_free);

// The rule for a name not made yet is TLeftoverMark's (ResultLeftovers.h).
void RemoveIfComingHere(const TSlot& Slot) {
  if (Slot.Fd < 0) {
    RemoveIfStale(Slot.Folder, Slot.Name);
  } else if (NameLeadsTo(Slot.Folder, Slot.Name, Slot.Fd)) {
    unlinkat(Slot.Folder, Slot.Name, 0);
  }
}
// Guards the filling and emptying of slots between threads; the handler
// never takes it.
std::mutex SlotsLock;

void RemoveMarkedAndDie(int Signal) {
  const int SavedErrno = errno;
  for (const TSlot& Slot : Slots) {
    const int State = Slot.State.load(std::memory_order_acquire);
    if (State == ssMade) unlinkat(Slot.Folder, Slot.Name, 0);
    if (State == ssComing) RemoveIfComingHere(Slot);
  }
  errno = SavedErrno;
  // SA_RESETHAND has put the default action back; the signal, blocked while
  // this runs, takes it as soon as the handler returns.
  raise(Signal);
}

void InstallHandlers() {
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction Current;
    if (sigaction(Signal, nullptr, &Current) != 0 || Current.sa_handler != SIG_DFL ||
        (Current.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction Action = {};
    Action.sa_handler = RemoveMarkedAndDie;
    Action.sa_flags = SA_RESETHAND;
    sigfillset(&Action.sa_mask);
    sigaction(Signal, &Action, nullptr);
  }
}

}  // namespace

std::string TemporaryName(std::string_view FileName, unsigned Number) {
  return "." + std::string(FileName) + "." + std::to_string(Number) + std::string(Suffix);
}

bool IsTemporaryNameOf(std::string_view Name, std::string_view FileName) {
  if (Name.size() < 2 + FileName.size() + Suffix.size() || Name[0] != '.') return false;
  Name.remove_prefix(1);
  if (!Name.starts_with(FileName)) return false;
  Name.remove_prefix(FileName.size());
  if (Name[0] != '.' || !Name.ends_with(Suffix)) return false;
  const std::string_view Digits = Name.substr(1, Name.size() - 1 - Suffix.size());
  return !Digits.empty() && Digits.size() <= MaxDigits &&
         Digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool HoldAsInTheMaking(int Folder, const char* Name, int Fd) {
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  return Name == nullptr || NameLeadsTo(Folder, Name, Fd);
}

void RemoveStaleLeftovers(int Folder, std::string_view FileName) {
  const int Listed = openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Listed < 0) return;
  DIR* const Listing = fdopendir(Listed);
  if (Listing == nullptr) {
    close(Listed);
    return;
  }
  while (const dirent* Entry = readdir(Listing))
    if (IsTemporaryNameOf(Entry->d_name, FileName)) RemoveIfStale(Folder, Entry->d_name);
  closedir(Listing);
}

TLeftoverMark::TLeftoverMark(int Folder, const std::string& Name, int Fd) {
  if (Name.size() > NAME_MAX) return;
  const int SavedErrno = errno;
  const std::lock_guard Lock(SlotsLock);
  for (int i = 0; i < SlotCount; ++i) {
    TSlot& Slot = Slots[i];
    if (Slot.State.load(std::memory_order_relaxed) != ssFree) continue;
    Slot.Folder = Folder;
    Slot.Fd = Fd;
    std::memcpy(Slot.Name, Name.c_str(), Name.size() + 1);
    Slot.State.store(ssComing, std::memory_order_release);
    FSlot = i;
    InstallHandlers();
    break;
  }
  errno = SavedErrno;
}

void TLeftoverMark::Made() {
  if (FSlot >= 0) Slots[FSlot].State.store(ssMade, std::memory_order_release);
}

TLeftoverMark::~TLeftoverMark() {
  if (FSlot < 0) return;
  const int SavedErrno = errno;
  const std::lock_guard Lock(SlotsLock);
  Slots[FSlot].State.store(ssFree, std::memory_order_release);
  errno = SavedErrno;
}
