#include "FolderSearch.h"

#include "Wildcard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

// The window is offered its events this often while entries are matched,
// besides the other fixed points: a few microseconds of work apart.
constexpr std::size_t EntriesPerEvents = 256;
// Folders held open below the start folder. A deeper path reopens the folders
// it comes back to, so neither a deep tree nor a low limit of open files
// costs a hit.
constexpr std::size_t HeldFolders = 15;

std::vector<std::string> NonEmptyMasks(std::string_view Masks) {
  std::vector<std::string> Result = SplitMasks(Masks);
  std::erase_if(Result, [](const std::string& Mask) { return Mask.empty(); });
  return Result;
}

}  // namespace

std::string UnreadFilesMessage(const TUnreadFiles& Files) {
  if (Files.Count == 0) return {};
  const std::string First = Files.FirstPath + ": " + Files.FirstReason;
  if (Files.Count == 1) return "1 file could not be read: " + First;
  return std::to_string(Files.Count) + " files could not be read. The first: " + First;
}

TFolderSearch::TFolderSearch(TSearchWindow& Window, TResultLists& Lists)
    : FWindow(Window), FLists(Lists) {
  FOfferEvents = [this] { FWindow.ProcessMessages(); };
  FContent.OnBlock = FOfferEvents;
}

// Deepest first, so that each frame's mark cuts the path its parent left.
TFolderSearch::~TFolderSearch() {
  while (!FFrames.empty()) PopFolder();
}

void TFolderSearch::SearchFolder(const std::string& Folder, const std::string& Masks,
                                 bool Recurse) {
  while (!FFrames.empty()) PopFolder();
  FLeft.Close();
  FMasks = NonEmptyMasks(Masks);
  FRecurse = Recurse;
  FPath = Folder;
  FSearched.clear();
  FEntriesSeen = 0;
  FUnread = {};
  ShowCaption();
  TFileHandle Dir = OpenFolder(AT_FDCWD, AddBackslash(Folder).c_str());
  if (!Dir.IsOpen()) return;
  // Reading folders ahead pays only when files are read too: helpers start
  // for a search with the Grep box checked, beginning with its text.
  const unsigned Helpers = FHelperThreads > 0 && FWindow.GrepChecked() ? FHelperThreads : 0;
  FAhead.emplace(Helpers, Dir.Get(), FMasks, Recurse,
                 Helpers > 0 ? FWindow.TextToFind() : std::string(), FOfferEvents);
  // The helpers stop however the walk ends.
  struct TStopAhead {
    std::optional<TWorkAhead>& Ahead;
    ~TStopAhead() { Ahead.reset(); }
  } StopAhead{FAhead};
  EnterFolder(std::move(Dir), TPathMark(FPath));
  while (!FFrames.empty()) {
    if (!EnterNextSubfolder(FFrames.back())) PopFolder();
  }
}

// Pushes the open folder Dir, whose path is FPath, and searches its files;
// a folder searched before is left alone.
void TFolderSearch::EnterFolder(TFileHandle Dir, TPathMark Mark) {
  struct stat Info;
  if (fstat(Dir.Get(), &Info) != 0) return;
  const TFolderId Id{Info.st_dev, Info.st_ino};
  if (!FSearched.insert(Id).second) return;
  AppendBackslash(FPath);
  std::optional<TDirectoryListing> ReadAhead = FAhead->TakeListing(Id, FFrames.size());
  TDirectoryListing Listing =
      ReadAhead ? std::move(*ReadAhead) : TDirectoryListing(Dir.Get(), FListingBuffer, FOfferEvents);
  // The entries stay where they are when the listing moves into the frame.
  const TDirectoryListing::TIterator First = Listing.begin();
  FFrames.push_back({std::move(Mark), FPath.size(), Id, std::move(Dir), std::move(Listing), First});
  TFrame& Folder = FFrames.back();
  Hold(FFrames.size() - 1);
  SearchFiles(Folder);
  if (!FRecurse) Folder.Next = Folder.Listing.end();
}

void TFolderSearch::SearchFiles(TFrame& Folder) {
  for (const std::string& Mask : FMasks) {
    for (const TDirEntry& Entry : Folder.Listing) {
      CountEntry();
      if (!IsDotOrDotDot(Entry.Name) && MatchesMask(Mask, Entry.Name)) ConsiderFile(Folder, Entry);
    }
  }
}

void TFolderSearch::ConsiderFile(TFrame& Folder, const TDirEntry& Entry) {
  const TEntryKind Kind = ResolveKind(Folder.Dir.Get(), Entry.Name.data(), Entry.Type);
  if (Kind == TEntryKind::ekFolder) return;
  const TPathMark Mark(FPath);
  FPath.append(Entry.Name);
  if (FWindow.GrepChecked()) {
    const std::string Text = FWindow.TextToFind();
    FWindow.ProcessMessages();
    const std::optional<TContentAnswer> Ahead = FAhead->TakeAnswer(Entry.Name, Kind, Text);
    const TContentAnswer Answer =
        Ahead ? *Ahead : FContent.Contains(Folder.Dir.Get(), Entry.Name.data(), Kind, Text);
    if (Answer.Outcome == TContentAnswer::coCannotOpen ||
        Answer.Outcome == TContentAnswer::coCannotRead)
      NoteUnread(Answer.SystemError);
    if (Answer.Outcome != TContentAnswer::coFound) return;
  }
  AddHit(Folder.PathLength);
}

void TFolderSearch::NoteUnread(int SystemError) {
  if (FUnread.Count++ > 0) return;
  FUnread.FirstPath = FPath;
  FUnread.FirstReason = std::strerror(SystemError);
}

// Runs the subfolder pass of Folder, the deepest on the path, up to the next
// subfolder that is entered; false when the pass is over.
bool TFolderSearch::EnterNextSubfolder(TFrame& Folder) {
  const TDirectoryListing::TIterator End = Folder.Listing.end();
  for (; Folder.Next != End; ++Folder.Next) {
    const TDirEntry Entry = *Folder.Next;
    // Hidden entries are not listed at all here, so they are not "fetched"
    // and the abort flag is not read for them.
    if (IsHidden(Entry.Name)) continue;
    if (Folder.Fetched && FWindow.AbortRequested()) return false;
    Folder.Fetched = true;
    CountEntry();
    if (!MayBeFolder(Entry.Type)) continue;
    const int Dir = Handle(FFrames.size() - 1);
    if (Dir < 0) return false;
    if (ResolveKind(Dir, Entry.Name.data(), Entry.Type) != TEntryKind::ekFolder) continue;
    ++Folder.Next;
    // Entering may grow the stack, which moves the frames: Folder is not
    // touched after this.
    EnterSubfolder(Folder, Entry.Name.data());
    return true;
  }
  return false;
}

void TFolderSearch::EnterSubfolder(TFrame& Folder, const char* Name) {
  TFileHandle Sub = OpenFolder(Folder.Dir.Get(), Name);
  TPathMark Mark(FPath);
  FPath.append(Name);
  ShowCaption();
  FWindow.ProcessMessages();
  if (Sub.IsOpen()) EnterFolder(std::move(Sub), std::move(Mark));
}

// Keeps the folder of frame Index open, closing the shallowest other one
// when too many are.
void TFolderSearch::Hold(std::size_t Index) {
  if (Index == 0) return;
  if (FHeld.size() == HeldFolders) {
    FFrames[FHeld.front()].Dir.Close();
    FHeld.pop_front();
  }
  FHeld.push_back(Index);
}

// The folder left stays open as the way back to its parent (see Reopen).
void TFolderSearch::PopFolder() {
  const std::size_t Top = FFrames.size() - 1;
  if (!FHeld.empty() && FHeld.back() == Top) FHeld.pop_back();
  FLeft = std::move(FFrames[Top].Dir);
  FLeftParent = Top - 1;
  FFrames.pop_back();
}

// The open folder of frame Index, the deepest on the path, opened again when
// it was closed; -1 when it cannot be, or is no longer the same folder.
int TFolderSearch::Handle(std::size_t Index) {
  TFrame& Folder = FFrames[Index];
  if (!Folder.Dir.IsOpen() && !Reopen(Index)) return -1;
  return Folder.Dir.Get();
}

// Opens frame Index again and checks that it is the folder that was
// searched: one step up from the subfolder just left when that is open (so
// a deep tree with branches at every level costs one step per folder), else
// down from the nearest open folder on the path, through pieces of the path
// short enough for the system. The step up leads elsewhere when the
// subfolder was reached through a link; the check then fails and the path
// is taken.
bool TFolderSearch::Reopen(std::size_t Index) {
  if (FLeft.IsOpen() && FLeftParent == Index &&
      Adopt(Index, OpenFolder(FLeft.Get(), "..")))
    return true;
  const std::size_t Above = FHeld.empty() ? 0 : FHeld.back();
  std::string_view Rest = std::string_view(FPath).substr(
      FFrames[Above].PathLength, FFrames[Index].PathLength - FFrames[Above].PathLength);
  int From = FFrames[Above].Dir.Get();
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

// Makes Dir the open folder of frame Index when it is that folder.
bool TFolderSearch::Adopt(std::size_t Index, TFileHandle Dir) {
  struct stat Info;
  if (!Dir.IsOpen() || fstat(Dir.Get(), &Info) != 0 ||
      TFolderId{Info.st_dev, Info.st_ino} != FFrames[Index].Id)
    return false;
  FFrames[Index].Dir = std::move(Dir);
  Hold(Index);
  return true;
}

void TFolderSearch::AddHit(std::size_t BaseLength) {
  FWindow.AddHit(FPath);
  FLists.slResults.Add(FPath);
  FLists.slNames.Add(std::string_view(FPath).substr(BaseLength));
  FormatFoundText(FWindow.HitCount(), FText);
  FWindow.SetStatusText(FText);
  FWindow.ProcessMessages();
}

void TFolderSearch::ShowCaption() {
  FText.assign("Searching - ").append(FPath, 0, DirectoryPartLength(FPath));
  FWindow.SetCaption(FText);
}

void TFolderSearch::CountEntry() {
  if (++FEntriesSeen % EntriesPerEvents == 0) FWindow.ProcessMessages();
}
