#include "FileOpener.h"

#include "AppServices.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <glib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

std::string FailureOf(const QByteArray& Program, const TProgramEnd& End) {
  if (End.Signal == 0 && End.ExitStatus == 0) return {};
  std::string Text = Program.toStdString();
  if (End.Signal != 0)
    Text += " was ended by signal " + std::to_string(End.Signal) + " (" + strsignal(End.Signal) + ")";
  else
    Text += " ended with status " + std::to_string(End.ExitStatus);
  if (!End.Message.empty()) Text += ": " + End.Message;
  return Text;
}

namespace {

// Runs in the program's process before it starts: a session of its own, so
// that the end of the terminal this program was started from does not end
// it. Only async-signal-safe calls may be made here.
void StartSession(gpointer) { setsid(); }

std::string Trimmed(std::string Text) {
  const char* const Blanks = " \t\r\n";
  Text.erase(0, Text.find_first_not_of(Blanks));
  Text.erase(Text.find_last_not_of(Blanks) + 1);
  return Text;
}

// The last TProgramEnd::MessageLimit bytes of the file File.
std::string TailOf(int File) {
  struct stat Info {};
  if (fstat(File, &Info) != 0) return {};
  const off_t Start = std::max<off_t>(0, Info.st_size - off_t(TProgramEnd::MessageLimit));
  std::string Tail(std::size_t(Info.st_size - Start), '\0');
  const ssize_t Read = pread(File, Tail.data(), Tail.size(), Start);
  Tail.resize(Read > 0 ? std::size_t(Read) : 0);
  return Tail;
}

// Watches one started program through a descriptor of its process, which
// becomes readable when it ends; neither polls nor blocks.
class TProgramWatch : public QObject {
public:
  TProgramWatch(pid_t Pid, int ProcessFile, int ErrorFile,
                std::function<void(const TProgramEnd&)> OnEnd, QObject* Owner)
      : QObject(Owner), FPid(Pid), FProcessFile(ProcessFile), FErrorFile(ErrorFile),
        FOnEnd(std::move(OnEnd)), FNotifier(ProcessFile, QSocketNotifier::Read, this) {
    connect(&FNotifier, &QSocketNotifier::activated, this, &TProgramWatch::ProgramEnded);
  }
  ~TProgramWatch() override {
    if (!FReaped) waitpid(FPid, nullptr, WNOHANG);
    close(FProcessFile);
    close(FErrorFile);
  }
  TProgramWatch(const TProgramWatch&) = delete;
  TProgramWatch& operator=(const TProgramWatch&) = delete;

private:
  void ProgramEnded() {
    int Status = 0;
    if (waitpid(FPid, &Status, WNOHANG) != FPid) return;
    FReaped = true;
    FNotifier.setEnabled(false);
    const std::string Written = TailOf(FErrorFile);
    std::fwrite(Written.data(), 1, Written.size(), stderr);
    const TProgramEnd End{WIFEXITED(Status) ? WEXITSTATUS(Status) : 0,
                          WIFSIGNALED(Status) ? WTERMSIG(Status) : 0, Trimmed(Written)};
    // OnEnd may show a box and wait for the user, and the watch may go
    // meanwhile: nothing of it is touched after this.
    const auto OnEnd = std::move(FOnEnd);
    deleteLater();
    OnEnd(End);
  }

  const pid_t FPid;
  const int FProcessFile;
  const int FErrorFile;
  std::function<void(const TProgramEnd&)> FOnEnd;
  QSocketNotifier FNotifier;
  bool FReaped = false;
};

}  // namespace

// QProcess takes its arguments and folder as text, which cannot carry a
// file name that is not valid in the locale's encoding; GLib takes bytes.
// The program's standard error is a file in memory, not a pipe: a program
// that it starts in turn inherits it and may outlive this one, and would be
// stopped by a pipe that nobody reads any more.
std::string StartWatched(const TOpenRequest& Request, QObject* Owner,
                         std::function<void(const TProgramEnd&)> OnEnd) {
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Request.Program.constData()));
  for (const QByteArray& Argument : Request.Arguments)
    Argv.push_back(const_cast<char*>(Argument.constData()));
  Argv.push_back(nullptr);
  const int ErrorFile = memfd_create("standard error", MFD_CLOEXEC);
  if (ErrorFile < 0) return std::string("Cannot keep the program's messages: ") + strerror(errno);
  GError* Error = nullptr;
  GPid Pid = 0;
  if (!g_spawn_async_with_fds(Request.WorkingDirectory.constData(), Argv.data(), nullptr,
                              GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                              StartSession, nullptr, &Pid, -1, -1, ErrorFile, &Error)) {
    close(ErrorFile);
    const std::string Reason = Error->message;
    g_error_free(Error);
    return Reason;
  }
  // Through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open
  // without C linkage.
  const int ProcessFile = int(syscall(SYS_pidfd_open, Pid, 0));
  if (ProcessFile < 0) {
    // Kernels before 5.3: the program runs, but nobody hears how it ends.
    qWarning("Cannot watch %s: %s", Request.Program.constData(), strerror(errno));
    close(ErrorFile);
    return {};
  }
  new TProgramWatch(Pid, ProcessFile, ErrorFile, std::move(OnEnd), Owner);
  return {};
}

void OpenWithDesktop(const TOpenRequest& Request) {
  const QString File = QString::fromLocal8Bit(Request.Arguments.value(0));
  const auto Report = [File](const std::string& Reason) {
    ShowErrorReport(QStringLiteral("Cannot open %1: %2").arg(File, QString::fromStdString(Reason)));
  };
  const std::string Error =
      StartWatched(Request, QCoreApplication::instance(), [Report, Program = Request.Program](const TProgramEnd& End) {
        const std::string Failure = FailureOf(Program, End);
        if (!Failure.empty()) Report(Failure);
      });
  if (!Error.empty()) Report(Error);
}
