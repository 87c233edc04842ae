#include "ResultLists.h"

#include "SearchErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr std::string_view LineEnd = "\r\n";
// Big enough that writing costs a system call per some thousand hits.
constexpr std::size_t BufferSize = 64 * 1024;
constexpr int NameAttempts = 100;

// A file with no name in the current folder, or -1 where the file system
// cannot make one or the name could not be given to it later (that takes
// the process's own /proc entry).
int OpenUnnamedFile() {
  if (access("/proc/self/fd", X_OK) != 0) return -1;
  return open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// Runs Create with fresh hidden names beside FileName until one is not
// taken yet; returns the name it succeeded with, or "" when it failed.
template <typename TCreate>
std::string WithFreshName(const std::string& FileName, TCreate Create) {
  std::random_device Random;
  for (int Attempt = 0; Attempt < NameAttempts; ++Attempt) {
    const std::string Name = "." + FileName + "." + std::to_string(Random()) + ".tmp";
    if (Create(Name)) return Name;
    if (errno != EEXIST) break;
  }
  return {};
}

// True when FileName cannot be taken over by a new file: a folder holds the
// name, or an existing file of that name may not be written, which would
// have refused to be truncated too.
bool NameRefusesNewFile(const std::string& FileName) {
  struct stat Info;
  if (lstat(FileName.c_str(), &Info) != 0) return false;
  if (S_ISDIR(Info.st_mode)) return true;
  return S_ISREG(Info.st_mode) && access(FileName.c_str(), W_OK) != 0;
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

// Closes Fd on a thread of its own, or here when no thread can be had.
void CloseAside(int Fd) {
  try {
    std::thread([Fd] { close(Fd); }).detach();
  } catch (const std::system_error&) {
    close(Fd);
  }
}

// Swaps the files of two names, then removes New's old file by its new
// name; false when Name holds no file yet (or the system cannot swap). A
// rename over an existing file makes ext4 write the whole new file out
// inside the call, which for a big result file keeps the window waiting;
// a swap does not.
bool SwapNames(const std::string& New, const std::string& Name) {
  if (renameat2(AT_FDCWD, New.c_str(), AT_FDCWD, Name.c_str(), RENAME_EXCHANGE) != 0) return false;
  unlink(New.c_str());
  return true;
}

}  // namespace

TResultFile::TResultFile(std::string FileName)
    : FFileName(std::move(FileName)), FBuffer(new char[BufferSize]) {
  FFd = OpenUnnamedFile();
  if (FFd < 0) {
    FTemporaryName = WithFreshName(FFileName, [this](const std::string& Name) {
      FFd = open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      return FFd >= 0;
    });
  }
  if (FFd < 0) FState = TState::rsCannotCreate;
}

TResultFile::~TResultFile() {
  if (FFd >= 0) close(FFd);
  if (!FTemporaryName.empty() && FState != TState::rsReplaced) unlink(FTemporaryName.c_str());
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
  if (FState == TState::rsWriting && !WriteAll(FFd, Bytes)) FState = TState::rsWriteFailed;
}

void TResultFile::Complete() {
  if (FState == TState::rsCannotCreate || NameRefusesNewFile(FFileName))
    throw EFCreateError(FFileName);
  Flush();
  if (FState == TState::rsWriteFailed) throw EWriteError();
  NameTemporaryFile();
  // Some file systems report a failed write only when the file is closed.
  if (close(std::exchange(FFd, -1)) != 0) throw EWriteError();
}

void TResultFile::NameTemporaryFile() {
  if (!FTemporaryName.empty()) return;
  const std::string Unnamed = "/proc/self/fd/" + std::to_string(FFd);
  FTemporaryName = WithFreshName(FFileName, [&Unnamed](const std::string& Name) {
    return linkat(AT_FDCWD, Unnamed.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
  if (FTemporaryName.empty()) throw EFCreateError(FFileName);
}

void TResultFile::Replace() {
  // The old file is held across the swap, so that removing its name does
  // not free its blocks (tens of milliseconds for a big one); it is let go
  // on a thread of its own, so that the window does not wait for it.
  const int Old = open(FFileName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const bool Replaced = SwapNames(FTemporaryName, FFileName) ||
                        rename(FTemporaryName.c_str(), FFileName.c_str()) == 0;
  if (Old >= 0) CloseAside(Old);
  if (!Replaced) throw EFCreateError(FFileName);
  FState = TState::rsReplaced;
}

TResultLists::TResultLists() : slResults(ResultsFileName), slNames(NamesFileName) {}

void SaveResultFiles(TResultLists& Lists) {
  Lists.slResults.Complete();
  Lists.slNames.Complete();
  Lists.slResults.Replace();
  Lists.slNames.Replace();
}
