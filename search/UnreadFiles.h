#pragma once
// The files a search's content test could not open or read, and what the
// user is told about them.

#include <cstddef>
#include <string>

// How many, and the first one's full path and the system's reason for it.
struct TUnreadFiles {
  std::size_t Count = 0;
  std::string FirstPath;
  std::string FirstReason;
};

// What the user is told about them: "1 file could not be read: PATH: REASON"
// or "N files could not be read. The first: PATH: REASON". Empty when no
// file was left unread.
std::string UnreadFilesMessage(const TUnreadFiles& Files);
