#pragma once
// Opens a file with the program the desktop associates with its type.

#include <QByteArray>
#include <QList>

#include <sys/types.h>

#include <string>
#include <string_view>

// A file's absolute path and the folder that holds it, as bytes (a file
// name need not be valid text). A relative path is taken from the current
// folder.
struct TFilePlace {
  std::string File;
  std::string Folder;
};
TFilePlace PlaceOf(std::string_view Path);

// How a hit is opened: the program, its arguments and its working folder, as
// the bytes the system takes.
struct TOpenRequest {
  QByteArray Program;
  QList<QByteArray> Arguments;
  QByteArray WorkingDirectory;
};

// The request for Path: xdg-open with the absolute path as its only
// argument (an absolute path never reads as an option), started in the
// file's folder.
TOpenRequest OpenRequestFor(std::string_view Path);

// The file that runs for Program, found as the shell finds a command: a
// name holding "/" stands for itself, any other name is looked for in the
// folders of SearchPath (a PATH value; an empty entry is the current
// folder) and the first executable regular file of that name is it. Empty
// when there is none.
std::string FindProgram(std::string_view Program, std::string_view SearchPath);

// Waits for the child process Child to end, as Wait (waitpid) does, and
// waits again when a signal interrupts the wait. Returns what Wait last did.
using TWaitPid = pid_t (*)(pid_t, int*, int);
pid_t WaitForChild(pid_t Child, TWaitPid Wait);

// Starts the request detached (the program outlives this one and leaves no
// child behind), never through a shell, with every byte as given; the
// program is looked for in PATH before anything is started. Returns an
// empty string once the program runs, or else why it could not be started.
[[nodiscard]] std::string StartDetached(const TOpenRequest& Request);

// StartDetached, with the error report telling the user when the program
// could not be started.
void OpenWithDesktop(const TOpenRequest& Request);
