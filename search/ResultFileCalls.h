#pragma once
// The system calls through which the result files reach the disk, gathered
// in one table so that a test can make one of them fail or record the order
// they come in. The program never changes them; a test that does puts the
// table back when it ends.

#include <sys/types.h>

struct TResultFileCalls {
  // A file with no name in Folder (open with O_TMPFILE).
  int (*OpenUnnamed)(int Folder);
  // A new file of that name in Folder, failing when the name is taken.
  int (*CreateNamed)(int Folder, const char* Name);
  // Gives the unnamed file Fd the name Name in Folder, failing when the name
  // is taken.
  int (*GiveName)(int Fd, int Folder, const char* Name);
  // Starts writing Bytes from Offset out to the disk without waiting.
  int (*StartWriteBack)(int Fd, off_t Offset, off_t Bytes);
  // Waits until the file's data is on the disk (fdatasync).
  int (*SyncData)(int Fd);
  // Swaps the files of two names in Folder.
  int (*Exchange)(int Folder, const char* From, const char* To);
  // Renames From to To in Folder, over a file To may hold.
  int (*Rename)(int Folder, const char* From, const char* To);
  // Waits until Folder's names are on the disk (fsync).
  int (*SyncFolder)(int Folder);
};

extern TResultFileCalls ResultFileCalls;

// Waits until every old file that a save replaced has been let go.
void WaitForReleasedFiles();
