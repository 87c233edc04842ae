#include "ResultLists.h"

#include "DirectoryListing.h"
#include "ResultFileCalls.h"
#include "ResultLeftovers.h"
#include "SearchErrors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr std::string_view LineEnd = "\r\n";
// Big enough that writing costs a system call per some thousand hits.
constexpr std::size_t BufferSize = 64 * 1024;
// How much the file grows before its write-back is started: the flush at the
// save then waits for little more than this.
constexpr long long WriteBackStep = 2 * 1024 * 1024;
constexpr int NameAttempts = 100;

// An unnamed file needs the process's own /proc entry to be given its name
// later; without one it is not made.
int OpenUnnamed(int Folder) {
  if (access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return openat(Folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

int CreateNamed(int Folder, const char* Name) {
  return openat(Folder, Name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int GiveName(int Fd, int Folder, const char* Name) {
  const std::string Unnamed = "/proc/self/fd/" + std::to_string(Fd);
  return linkat(AT_FDCWD, Unnamed.c_str(), Folder, Name, AT_SYMLINK_FOLLOW);
}

int StartWriteBack(int Fd, off_t Offset, off_t Bytes) {
  return sync_file_range(Fd, Offset, Bytes, SYNC_FILE_RANGE_WRITE);
}

int Exchange(int Folder, const char* From, const char* To) {
  return renameat2(Folder, From, Folder, To, RENAME_EXCHANGE);
}

int Rename(int Folder, const char* From, const char* To) {
  return renameat(Folder, From, Folder, To);
}

// Runs Make, which makes the hidden name Name in Folder and returns whether
// it did, with the name marked for the signal handler from before it exists
// (see TLeftoverMark: Fd is the file being given the name, or -1). Returns
// the mark once the name is made, else null with errno as Make left it.
template <typename TMake>
std::unique_ptr<TLeftoverMark> MakeMarked(int Folder, const std::string& Name, int Fd,
                                          TMake Make) {
  auto Mark = std::make_unique<TLeftoverMark>(Folder, Name, Fd);
  if (!Make()) return nullptr;
  Mark->Made();
  return Mark;
}

// Runs Create with fresh hidden names beside FileName until one is not
// taken yet; returns the name it succeeded with, or "" when it failed.
template <typename TCreate>
std::string WithFreshName(const std::string& FileName, TCreate Create) {
  std::random_device Random;
  for (int Attempt = 0; Attempt < NameAttempts; ++Attempt) {
    const std::string Name = TemporaryName(FileName, Random());
    if (Create(Name)) return Name;
    if (errno != EEXIST) break;
  }
  return {};
}

// True when FileName cannot be taken over by a new file: a folder holds the
// name, or an existing file of that name may not be written, which would
// have refused to be truncated too.
bool NameRefusesNewFile(int Folder, const std::string& FileName) {
  struct stat Info;
  if (fstatat(Folder, FileName.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(Info.st_mode)) return true;
  return S_ISREG(Info.st_mode) && faccessat(Folder, FileName.c_str(), W_OK, 0) != 0;
}

bool WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t Written = write(Fd, Bytes.data(), Bytes.size());
    if (Written < 0 && errno == EINTR) continue;
    // A write that makes no progress is a full disk as surely as an error.
    if (Written <= 0) return false;
    Bytes.remove_prefix(static_cast<std::size_t>(Written));
  }
  return true;
}

// FileName opened for rewriting: a regular file, never reached through a
// link, and never a FIFO (O_NONBLOCK makes opening one without a reader
// fail instead of wait); not open otherwise.
TFileHandle OpenForRewrite(int Folder, const std::string& FileName) {
  TFileHandle File(openat(Folder, FileName.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat Info;
  if (File.IsOpen() && (fstat(File.Get(), &Info) != 0 || !S_ISREG(Info.st_mode))) File.Close();
  return File;
}

// Copies all of From over the start of To and cuts To to that length.
bool CopyOver(int From, int To, char* Buffer) {
  for (off_t Offset = 0;;) {
    const ssize_t Read = pread(From, Buffer, BufferSize, Offset);
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) return false;
    if (Read == 0) return ftruncate(To, Offset) == 0;
    const std::string_view Bytes(Buffer, static_cast<std::size_t>(Read));
    if (lseek(To, Offset, SEEK_SET) != Offset || !WriteAll(To, Bytes)) return false;
    Offset += Read;
  }
}

// Closing the last hold on a replaced file frees its blocks, tens of
// milliseconds for a big one: one thread does that for every save, so that
// the window does not wait for it. It lives as long as the process, whose
// end waits for it.
class TFileReleaser {
public:
  ~TFileReleaser() {
    {
      const std::lock_guard Lock(FLock);
      FEnding = true;
    }
    FChanged.notify_all();
    if (FThread.joinable()) FThread.join();
  }

  // Closes Fd on the releasing thread, or here when no thread can be had.
  void Release(int Fd) {
    std::unique_lock Lock(FLock);
    if (!FThread.joinable()) {
      try {
        FThread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        Lock.unlock();
        close(Fd);
        return;
      }
    }
    FWaiting.push_back(Fd);
    FChanged.notify_all();
  }

  void WaitUntilIdle() {
    std::unique_lock Lock(FLock);
    FChanged.wait(Lock, [this] { return FWaiting.empty() && !FClosing; });
  }

private:
  void Run() {
    std::unique_lock Lock(FLock);
    for (;;) {
      FChanged.wait(Lock, [this] { return FEnding || !FWaiting.empty(); });
      if (FWaiting.empty()) return;
      const int Fd = FWaiting.front();
      FWaiting.pop_front();
      FClosing = true;
      Lock.unlock();
      close(Fd);
      Lock.lock();
      FClosing = false;
      FChanged.notify_all();
    }
  }

  std::mutex FLock;
  // The releasing thread waits on it for work or the end; WaitUntilIdle for
  // the work to be done.
  std::condition_variable FChanged;
  std::deque<int> FWaiting;  // guarded by FLock
  bool FClosing = false;     // guarded by FLock
  bool FEnding = false;      // guarded by FLock
  std::thread FThread;
};

TFileReleaser& FileReleaser() {
  static TFileReleaser Releaser;
  return Releaser;
}

}  // namespace

TResultFileCalls ResultFileCalls = {OpenUnnamed, CreateNamed, GiveName, StartWriteBack,
                                    fdatasync,   Exchange,    Rename,   fsync};

void WaitForReleasedFiles() { FileReleaser().WaitUntilIdle(); }

bool IsResultFileInTheMaking(std::string_view Name) {
  return IsTemporaryNameOf(Name, ResultsFileName) || IsTemporaryNameOf(Name, NamesFileName);
}

TResultFile::TResultFile(std::string FileName)
    : FFileName(std::move(FileName)), FBuffer(new char[BufferSize]) {
  FFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be entered but not read is still one to save into.
  if (FFolder < 0) FFolder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FFolder >= 0) OpenInFolder();
  if (FFd < 0) FState = TState::rsCannotCreate;
}

bool TResultFile::CreateNamed(const std::string& Name) {
  FMark = MakeMarked(FFolder, Name, -1, [&] {
    FFd = ResultFileCalls.CreateNamed(FFolder, Name.c_str());
    return FFd >= 0;
  });
  if (!FMark) return false;
  if (HoldAsInTheMaking(FFolder, Name.c_str(), FFd)) return true;
  FMark.reset();
  close(std::exchange(FFd, -1));
  errno = EEXIST;
  return false;
}

TResultFile::~TResultFile() {
  if (FNameHeld) unlinkat(FFolder, FTemporaryName.c_str(), 0);
  FMark.reset();
  if (FOld >= 0) FileReleaser().Release(FOld);
  if (FFd >= 0) close(FFd);
  if (FFolder >= 0) close(FFolder);
}

void TResultFile::OpenInFolder() {
  RemoveStaleLeftovers(FFolder, FFileName);
  FFd = ResultFileCalls.OpenUnnamed(FFolder);
  if (FFd >= 0) {
    HoldAsInTheMaking(FFolder, nullptr, FFd);
    return;
  }
  FTemporaryName =
      WithFreshName(FFileName, [this](const std::string& Name) { return CreateNamed(Name); });
  if (!FTemporaryName.empty()) {
    FNameHeld = true;
    return;
  }
  // Only a folder that refuses new files has its result files rewritten;
  // on a full disk, say, the earlier files stay whole instead.
  if (errno != EACCES && errno != EPERM) return;
  FInPlace = true;
  FFd = memfd_create(FFileName.c_str(), MFD_CLOEXEC);
}

void TResultFile::Add(std::string_view Line) {
  Append(Line);
  Append(LineEnd);
}

void TResultFile::Append(std::string_view Bytes) {
  if (FBuffered + Bytes.size() > BufferSize) Flush();
  if (FState != TState::rsWriting) return;
  if (Bytes.size() > BufferSize) {
    Write(Bytes);
    return;
  }
  std::memcpy(FBuffer.get() + FBuffered, Bytes.data(), Bytes.size());
  FBuffered += Bytes.size();
}

void TResultFile::Flush() {
  Write({FBuffer.get(), FBuffered});
  FBuffered = 0;
}

void TResultFile::Write(std::string_view Bytes) {
  if (FState != TState::rsWriting) return;
  if (!WriteAll(FFd, Bytes)) {
    FState = TState::rsWriteFailed;
    return;
  }
  FWritten += static_cast<long long>(Bytes.size());
  if (FInPlace || FWritten - FWrittenBack < WriteBackStep) return;
  // Only a head start: the flush at the save waits for all of it and reports
  // what did not reach the disk.
  ResultFileCalls.StartWriteBack(FFd, FWrittenBack, FWritten - FWrittenBack);
  FWrittenBack = FWritten;
}

void TResultFile::Complete() {
  if (FState == TState::rsCannotCreate) throw EFCreateError(FFileName);
  if (FInPlace) {
    RewriteInPlace();
    return;
  }
  if (NameRefusesNewFile(FFolder, FFileName)) throw EFCreateError(FFileName);
  Flush();
  if (FState == TState::rsWriteFailed) throw EWriteError();
  if (FWritten > FWrittenBack)
    ResultFileCalls.StartWriteBack(FFd, FWrittenBack, FWritten - FWrittenBack);
  NameTemporaryFile();
  FState = TState::rsCompleted;
}

void TResultFile::WaitUntilOnDisk() {
  if (FInPlace || FOnDisk) return;
  if (ResultFileCalls.SyncData(FFd) != 0) throw EWriteError();
  FOnDisk = true;
}

void TResultFile::NameTemporaryFile() {
  if (FNameHeld) return;
  FTemporaryName = WithFreshName(FFileName, [this](const std::string& Name) {
    FMark = MakeMarked(FFolder, Name, FFd, [&] {
      return ResultFileCalls.GiveName(FFd, FFolder, Name.c_str()) == 0;
    });
    return FMark != nullptr;
  });
  if (FTemporaryName.empty()) throw EFCreateError(FFileName);
  FNameHeld = true;
}

void TResultFile::RewriteInPlace() {
  TFileHandle Target = OpenForRewrite(FFolder, FFileName);
  if (!Target.IsOpen()) throw EFCreateError(FFileName);
  Flush();
  if (FState == TState::rsWriteFailed || !CopyOver(FFd, Target.Get(), FBuffer.get()) ||
      ResultFileCalls.SyncData(Target.Get()) != 0 || !Target.Close())
    throw EWriteError();
  FState = TState::rsCompleted;
}

void TResultFile::Replace() {
  if (FInPlace) return;
  WaitUntilOnDisk();
  // Swapping keeps the old file under the hidden name, so that a save whose
  // second replacement fails can put it back.
  const int Old = openat(FFolder, FFileName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const char* const Hidden = FTemporaryName.c_str();
  if (ResultFileCalls.Exchange(FFolder, Hidden, FFileName.c_str()) == 0) {
    FSwapped = true;
  } else if (ResultFileCalls.Rename(FFolder, Hidden, FFileName.c_str()) == 0) {
    FNameHeld = false;
    FMark.reset();
  } else {
    if (Old >= 0) close(Old);
    throw EFCreateError(FFileName);
  }
  FOld = Old;
  FState = TState::rsReplaced;
  try {
    SyncFolder();
  } catch (const EWriteError&) {
    Restore();
    throw;
  }
}

void TResultFile::SyncFolder() {
  // A folder opened only as a path (one we may not read) cannot be flushed,
  // nor can a folder on some network file systems; their names reach the
  // disk with the file system's next commit.
  if (ResultFileCalls.SyncFolder(FFolder) != 0 && errno != EBADF && errno != EINVAL)
    throw EWriteError();
}

void TResultFile::Restore() noexcept {
  if (FState != TState::rsReplaced) return;
  const char* const Hidden = FTemporaryName.c_str();
  if (FSwapped) {
    if (ResultFileCalls.Exchange(FFolder, FFileName.c_str(), Hidden) != 0) return;
    FSwapped = false;
  } else if (FOld < 0) {
    if (ResultFileCalls.Rename(FFolder, FFileName.c_str(), Hidden) != 0) return;
    FNameHeld = true;
  } else {
    return;
  }
  FState = TState::rsCompleted;
  ResultFileCalls.SyncFolder(FFolder);
}

void SaveResultFiles(TResultLists& Lists) {
  Lists.slResults.Complete();
  try {
    Lists.slNames.Complete();
  } catch (const EFinderError&) {
    // A write of the results file that did not reach the disk is the
    // earlier error.
    Lists.slResults.WaitUntilOnDisk();
    throw;
  }
  // The write-back of both files' last parts has started, so one flush to
  // the disk mostly covers the other.
  Lists.slResults.WaitUntilOnDisk();
  Lists.slNames.WaitUntilOnDisk();
  Lists.slResults.Replace();
  try {
    Lists.slNames.Replace();
  } catch (const EFinderError&) {
    Lists.slResults.Restore();
    throw;
  }
}
