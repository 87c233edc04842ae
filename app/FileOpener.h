#pragma once
// Opens a file with the program the desktop associates with its type.

#include <QByteArray>
#include <QList>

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

// Starts the request detached (the program outlives this one, in a session
// of its own, and leaves no child behind), never through a shell, with every
// byte as given; a program named without "/" is looked for in PATH as the
// shell looks for a command. Returns an empty string once the program runs,
// or else why it could not be started (GLib's words, in UTF-8: the step that
// failed, with the system's reason), such as "Failed to execute child
// process “xdg-open” (No such file or directory)" or "Failed to change to
// directory “/gone” (No such file or directory)".
[[nodiscard]] std::string StartDetached(const TOpenRequest& Request);

// StartDetached, with the error report telling the user when the program
// could not be started.
void OpenWithDesktop(const TOpenRequest& Request);
