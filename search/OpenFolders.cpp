#include "OpenFolders.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "WalkRules.h"

bool IsOutOfDescriptors(int SystemError) { return SystemError == EMFILE || SystemError == ENFILE; }

void TOpenFolders::Enter(TFileHandle Dir, TFolderId Id, std::size_t PathLength) {
  FFolders.push_back(TFolder{Id, PathLength, std::move(Dir)});
  Hold(FFolders.size() - 1);
}

void TOpenFolders::Leave() {
  const std::size_t Top = FFolders.size() - 1;
  if (!FHeld.empty() && FHeld.back() == Top) FHeld.pop_back();
  FLeft = std::move(FFolders[Top].Dir);
  FLeftParent = Top - 1;
  FFolders.pop_back();
}

int TOpenFolders::Handle(std::string_view Path) {
  const std::size_t Top = FFolders.size() - 1;
  if (!FFolders[Top].Dir.IsOpen() && !Reopen(Top, Path)) return -1;
  return FFolders[Top].Dir.Get();
}

void TOpenFolders::ReleaseHeld() {
  FLeft.Close();
  if (FFolders.empty()) return;
  const std::size_t Top = FFolders.size() - 1;
  while (!FHeld.empty() && FHeld.front() != Top) {
    FFolders[FHeld.front()].Dir.Close();
    FHeld.pop_front();
  }
  if (Top > 0) FFolders.front().Dir.Close();
}

// Keeps folder Index open; the start folder is open anyway.
void TOpenFolders::Hold(std::size_t Index) {
  if (Index == 0) return;
  if (FHeld.size() == HeldFolders) {
    FFolders[FHeld.front()].Dir.Close();
    FHeld.pop_front();
  }
  FHeld.push_back(Index);
}

// The step up is one open per folder however deep the tree; it leads
// elsewhere when the folder left was reached through a link, and then the
// path is taken.
bool TOpenFolders::Reopen(std::size_t Index, std::string_view Path) {
  if (FLeft.IsOpen() && FLeftParent == Index && Adopt(Index, OpenFolder(FLeft.Get(), "..")))
    return true;
  const std::size_t Above = FHeld.empty() ? 0 : FHeld.back();
  // The start folder was closed to spare a descriptor: the path leads to it
  // from the current folder, which the program never changes.
  const bool AboveOpen = FFolders[Above].Dir.IsOpen();
  const std::size_t OpenLength = AboveOpen ? FFolders[Above].PathLength : 0;
  std::string_view Rest = Path.substr(OpenLength, FFolders[Index].PathLength - OpenLength);
  int From = AboveOpen ? FFolders[Above].Dir.Get() : AT_FDCWD;
  TFileHandle Dir;
  while (!Rest.empty()) {
    // A name is never longer than 255 bytes, so a "/" is always found.
    const std::size_t Cut =
        Rest.size() < PATH_MAX ? Rest.size() : Rest.rfind('/', PATH_MAX - 2) + 1;
    const std::string Piece(Rest.substr(0, Cut));
    Dir = OpenFolder(From, Piece.c_str());
    if (!Dir.IsOpen()) return false;
    From = Dir.Get();
    Rest.remove_prefix(Cut);
  }
  return Adopt(Index, std::move(Dir));
}

// Makes Dir the open folder Index when it is that folder.
bool TOpenFolders::Adopt(std::size_t Index, TFileHandle Dir) {
  if (!Dir.IsOpen()) return false;
  const std::optional<TStamp> Stamp = StampOf(Dir.Get());
  if (!Stamp) return false;
  if (Stamp->Id != FFolders[Index].Id) {
    errno = ESTALE;
    return false;
  }
  FFolders[Index].Dir = std::move(Dir);
  Hold(Index);
  return true;
}
