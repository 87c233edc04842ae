#include "FileOpener.h"

#include "AppServices.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

TFilePlace PlaceOf(std::string_view Path) {
  const fs::path File = fs::absolute(fs::path(std::string(Path)));
  return {File.native(), File.parent_path().native()};
}

TOpenRequest OpenRequestFor(std::string_view Path) {
  const TFilePlace Place = PlaceOf(Path);
  return {QByteArrayLiteral("xdg-open"), {QByteArray::fromStdString(Place.File)},
          QByteArray::fromStdString(Place.Folder)};
}

std::string FindProgram(std::string_view Program, std::string_view SearchPath) {
  if (Program.empty()) return {};
  if (Program.find('/') != std::string_view::npos) return std::string(Program);
  for (;;) {
    const auto End = SearchPath.find(':');
    const std::string_view Folder = SearchPath.substr(0, End);
    const std::string Candidate =
        (Folder.empty() ? std::string(".") : std::string(Folder)) + "/" + std::string(Program);
    struct stat Status {};
    if (::stat(Candidate.c_str(), &Status) == 0 && S_ISREG(Status.st_mode) &&
        ::access(Candidate.c_str(), X_OK) == 0)
      return Candidate;
    if (End == std::string_view::npos) return {};
    SearchPath.remove_prefix(End + 1);
  }
}

pid_t WaitForChild(pid_t Child, TWaitPid Wait) {
  pid_t Result;
  do Result = Wait(Child, nullptr, 0);
  while (Result < 0 && errno == EINTR);
  return Result;
}

namespace {

// The search path of the C library's exec functions when PATH is unset.
std::string SearchPath() {
  if (const char* Path = std::getenv("PATH")) return Path;
  std::string Default(::confstr(_CS_PATH, nullptr, 0), '\0');
  ::confstr(_CS_PATH, Default.data(), Default.size());
  Default.pop_back();
  return Default;
}

// What a process of the start reports through the pipe when it gives up.
enum TStartStep : int { ssFork, ssFolder, ssExec };
struct TStartError {
  TStartStep Step;
  int Errno;
};

// Async-signal-safe: only write.
void SendStartError(int Pipe, TStartStep Step) {
  const TStartError Error{Step, errno};
  (void)!::write(Pipe, &Error, sizeof Error);
}

// The error a process of the start sent, or nothing when the program ran
// (the pipe closed on exec).
std::optional<TStartError> ReadStartError(int Pipe) {
  TStartError Error{};
  ssize_t Got;
  do Got = ::read(Pipe, &Error, sizeof Error);
  while (Got < 0 && errno == EINTR);
  if (Got != sizeof Error) return std::nullopt;
  return Error;
}

std::string StartErrorText(const TStartError& Error, const std::string& Program,
                           const char* Folder) {
  const std::string Reason = std::strerror(Error.Errno);
  switch (Error.Step) {
    case ssFolder: return std::string("cannot enter ") + Folder + ": " + Reason;
    case ssExec: return "cannot run " + Program + ": " + Reason;
    case ssFork: break;
  }
  return "cannot start a process: " + Reason;
}

}  // namespace

// QProcess takes its arguments and folder as text, which cannot carry a
// file name that is not valid in the locale's encoding; hence fork and exec.
// The middle process ends at once and is reaped here, so the program runs on
// as a child of init, as with a detached start. A copy of a threaded process
// may only make async-signal-safe calls: everything is found and built
// before fork, and the child only changes folder, calls execv and reports
// its errno through a pipe that closes itself on a successful exec.
std::string StartDetached(const TOpenRequest& Request) {
  const std::string Program = FindProgram(Request.Program.toStdString(), SearchPath());
  if (Program.empty()) return Request.Program.toStdString() + " was not found in PATH";
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Request.Program.constData()));
  for (const QByteArray& Argument : Request.Arguments)
    Argv.push_back(const_cast<char*>(Argument.constData()));
  Argv.push_back(nullptr);
  const char* const Folder = Request.WorkingDirectory.constData();

  int Pipe[2];
  if (::pipe2(Pipe, O_CLOEXEC) != 0)
    return StartErrorText({ssFork, errno}, Program, Folder);
  const pid_t Middle = ::fork();
  if (Middle == 0) {
    ::close(Pipe[0]);
    const pid_t Child = ::fork();
    if (Child == 0) {
      ::setsid();
      if (::chdir(Folder) != 0) {
        SendStartError(Pipe[1], ssFolder);
      } else {
        ::execv(Program.c_str(), Argv.data());
        SendStartError(Pipe[1], ssExec);
      }
      ::_exit(127);
    }
    if (Child < 0) SendStartError(Pipe[1], ssFork);
    ::_exit(0);
  }
  const TStartError ForkError{ssFork, errno};
  ::close(Pipe[1]);
  const std::optional<TStartError> Error =
      Middle > 0 ? ReadStartError(Pipe[0]) : std::optional(ForkError);
  ::close(Pipe[0]);
  if (Middle > 0) WaitForChild(Middle, ::waitpid);
  return Error ? StartErrorText(*Error, Program, Folder) : std::string();
}

void OpenWithDesktop(const TOpenRequest& Request) {
  const std::string Error = StartDetached(Request);
  if (!Error.empty())
    ShowErrorReport(QStringLiteral("Cannot open %1: %2")
                        .arg(QString::fromLocal8Bit(Request.Arguments.value(0)),
                             QString::fromLocal8Bit(Error)));
}
