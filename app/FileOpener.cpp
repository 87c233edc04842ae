#include "FileOpener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

TOpenRequest OpenRequestFor(std::string_view FullPath) {
  const fs::path File = fs::absolute(fs::path(std::string(FullPath)));
  return {QByteArrayLiteral("xdg-open"), {QByteArray::fromStdString(File.native())},
          QByteArray::fromStdString(File.parent_path().native())};
}

// QProcess takes its arguments and folder as text, which cannot carry a
// file name that is not valid in the locale's encoding; hence fork and exec.
// The middle process ends at once and is reaped here, so the program runs on
// as a child of init, as with a detached start.
void StartDetached(const TOpenRequest& Request) {
  // Everything the child needs is built first: after fork only calls that
  // are safe in a copy of a threaded process may run.
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Request.Program.constData()));
  for (const QByteArray& Argument : Request.Arguments)
    Argv.push_back(const_cast<char*>(Argument.constData()));
  Argv.push_back(nullptr);
  const char* const Folder = Request.WorkingDirectory.constData();

  const pid_t Middle = fork();
  if (Middle == 0) {
    if (fork() == 0) {
      setsid();
      if (chdir(Folder) == 0) execvp(Argv[0], Argv.data());
      _exit(127);
    }
    _exit(0);
  }
  if (Middle > 0) waitpid(Middle, nullptr, 0);
}
