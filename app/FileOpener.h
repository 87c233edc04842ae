#pragma once
// Opens a file with the program the desktop associates with its type.

#include <QByteArray>
#include <QList>

#include <string_view>

// How a hit is opened: the program, its arguments and its working folder, as
// the bytes the system takes (a file name need not be valid text).
struct TOpenRequest {
  QByteArray Program;
  QList<QByteArray> Arguments;
  QByteArray WorkingDirectory;
};

// The request for FullPath: xdg-open with the absolute path as its only
// argument (an absolute path never reads as an option), started in the
// file's folder. A relative path is taken from the current folder.
TOpenRequest OpenRequestFor(std::string_view FullPath);

// Starts the request detached (the program outlives this one and leaves no
// child behind), never through a shell, with every byte as given. Whether
// the program could be started is not reported: the desktop shows its own
// complaint.
void StartDetached(const TOpenRequest& Request);
