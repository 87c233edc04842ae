#include "OpenFolders.h"

#include <climits>
#include <optional>
#include <string>

#include "WalkRules.h"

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
  std::string_view Rest = Path.substr(FFolders[Above].PathLength,
                                      FFolders[Index].PathLength - FFolders[Above].PathLength);
  int From = FFolders[Above].Dir.Get();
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
  const std::optional<TFolderStamp> Stamp = StampOf(Dir.Get());
  if (!Stamp || Stamp->Id != FFolders[Index].Id) return false;
  FFolders[Index].Dir = std::move(Dir);
  Hold(Index);
  return true;
}
