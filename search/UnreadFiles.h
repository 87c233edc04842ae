#pragma once
// What a search could not read, and what the user is told about it: the
// files its content test could not open or read, and the folders it could
// not open because no descriptor was left (EMFILE, ENFILE). A folder that
// cannot be opened for any other reason (it is gone, or permission is
// denied) yields nothing and is not counted.

#include <cstddef>
#include <string>

// How many, and the first one's full path and the system's reason for it.
struct TUnreadTally {
  std::size_t Count = 0;
  std::string FirstPath;
  std::string FirstReason;

  // Counts Path, which failed with the errno value SystemError; the first
  // one counted is kept.
  void Note(const std::string& Path, int SystemError);
};

// The files (the tally itself) and, in Folders, the folders, each path
// ending in "/".
struct TUnreadFiles : TUnreadTally {
  TUnreadTally Folders;
};

// What the user is told about them: "1 file could not be read: PATH: REASON"
// or "N files could not be read. The first: PATH: REASON"; for folders
// "1 folder could not be opened: PATH: REASON" or "N folders could not be
// opened. The first: PATH: REASON"; with both, the files' sentence, ". "
// and the folders'. Empty when nothing was left unread.
std::string UnreadFilesMessage(const TUnreadFiles& Unread);
