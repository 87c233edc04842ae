#pragma once
// Opens a file with the program the desktop associates with its type, and
// tells the user when that fails.

#include <QByteArray>
#include <QList>

#include <functional>
#include <string>
#include <string_view>

class QObject;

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

// How a started program ended: its exit status, or the signal that ended
// it, and the end of what it wrote to its standard error (at most its last
// MessageLimit bytes, blanks and line ends around them cut).
struct TProgramEnd {
  static constexpr std::size_t MessageLimit = 4096;
  int ExitStatus = 0;
  int Signal = 0;  // 0: it exited
  std::string Message;
};

// What the user is told of Program's end, in UTF-8: empty when it exited
// with status 0; else "xdg-open ended with status 4" or "xdg-open was
// ended by signal 9 (Killed)", followed by ": " and its message when it
// wrote one.
std::string FailureOf(const QByteArray& Program, const TProgramEnd& End);

// Starts the request in a session of its own (it outlives this program and
// the terminal this one was started from), never through a shell, with
// every byte as given; a program named without "/" is looked for in PATH
// as the shell looks for a command. Returns an empty string once the
// program runs, or else why it could not be started (GLib's words, in
// UTF-8: the step that failed, with the system's reason), such as "Failed
// to execute child process “xdg-open” (No such file or directory)" or
// "Failed to change to directory “/gone” (No such file or directory)".
//
// Once it runs, it is watched without blocking: when it ends, OnEnd is
// called from the event loop of this thread with how it ended, and the
// program is reaped. What it writes to its standard error is kept for OnEnd
// and then passed on to this program's standard error; a program that it
// starts in turn and that outlives it writes there unread. When Owner is
// destroyed first, OnEnd is never called (the program is reaped if it has
// ended by then, and by the system once this program ends).
[[nodiscard]] std::string StartWatched(const TOpenRequest& Request, QObject* Owner,
                                       std::function<void(const TProgramEnd&)> OnEnd);

// Starts the request, watched for as long as the application lives. The
// error report tells the user, naming the file, when the program could not
// be started or when it ended in failure (FailureOf).
void OpenWithDesktop(const TOpenRequest& Request);
