#pragma once
// The hidden names a result file has while it is made, where its file system
// cannot make unnamed files, and the removal of such files when a save could
// not remove them itself.
//
// A file of this process that has a hidden name holds an exclusive flock(2)
// from before the name is given until the file is gone, so that another
// process saving into the same folder tells a file in the making from one
// left behind by a save that died.

#include <string>
#include <string_view>

// ".FileName.Number.tmp".
std::string TemporaryName(std::string_view FileName, unsigned Number);
// True when Name is ".FileName.N.tmp" with N one to ten decimal digits.
bool IsTemporaryNameOf(std::string_view Name, std::string_view FileName);

// Locks Fd, just created as Name in Folder, as a file in the making. False
// when the name no longer leads to Fd's file or the lock is held elsewhere:
// another process took the new file for a leftover and removes it, so the
// caller tries another name. A file system that cannot lock lets it pass.
// Name is null for a file that has no name yet.
bool HoldAsInTheMaking(int Folder, const char* Name, int Fd);

// Removes from Folder every regular file named like FileName's temporary
// files that no process holds as in the making: the leftovers of saves that
// were killed or lost their power. Nothing else is touched; a folder that
// cannot be listed is left as it is.
void RemoveStaleLeftovers(int Folder, std::string_view FileName);

// While it lives, Name in Folder is removed when SIGINT, SIGTERM or SIGHUP
// ends the process; the signal then takes its default action. A signal the
// process ignores or handles itself is left alone. Where every slot is taken
// (more than eight hidden files at once) the name is not marked, and the
// next save's RemoveStaleLeftovers removes the file instead.
//
// The mark is made before the name, so that no moment passes with the name
// there and unmarked. Until Made(), a signal removes the name only when it
// is this process's: when it leads to the file Fd, the file being given the
// name, or, with Fd -1 for a file being created with its name, when it is a
// regular file that no process holds in the making (as RemoveStaleLeftovers
// would). A name that is not there yet, or that another process holds, stays.
// Neither making nor dropping a mark changes errno.
class TLeftoverMark {
public:
  TLeftoverMark(int Folder, const std::string& Name, int Fd);
  ~TLeftoverMark();
  // The name is made and leads to this process's file: from now on a signal
  // removes it, whichever of its files it leads to (the old result file,
  // after a swap).
  void Made();
  TLeftoverMark(const TLeftoverMark&) = delete;
  TLeftoverMark& operator=(const TLeftoverMark&) = delete;

private:
  int FSlot = -1;
};
