#pragma once
// Opens a file with the program the desktop associates with its type.

#include <QString>
#include <QStringList>

// How a hit is opened: the program, its arguments and its working folder.
struct TOpenRequest {
  QString Program;
  QStringList Arguments;
  QString WorkingDirectory;
};

// The request for FullPath: xdg-open with the absolute path as its only
// argument (an absolute path never reads as an option), started in the
// file's folder. A path without a folder part opens relative to the current
// folder.
TOpenRequest OpenRequestFor(const QString& FullPath);

// Starts the request detached, never through a shell. Whether the program
// could be started is not reported: the desktop shows its own complaint.
void StartDetached(const TOpenRequest& Request);
