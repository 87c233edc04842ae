#include "FolderSearch.h"

#include "DirectoryListing.h"
#include "FileContent.h"
#include "PathText.h"
#include "WalkRules.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

namespace {

// The window is offered its events this often while entries are matched,
// besides the other fixed points: a few microseconds of work apart.
constexpr std::size_t EntriesPerEvents = 256;
// Folders held open below the start folder. A deeper path reopens the folders
// it comes back to, so neither a deep tree nor a low limit of open files
// costs a hit.
constexpr std::size_t HeldFolders = 15;

// The frames below the start folder whose folders are open, shallowest
// first; the start folder's stays open throughout and is not among them.
// Pushing onto a full ring displaces the shallowest, whose folder the
// caller closes: so at most HeldFolders are open.
class TOpenFolders {
public:
  // Holds frame Index as the deepest open one; returns the frame displaced,
  // when the ring was full.
  std::optional<std::size_t> Push(std::size_t Index) {
    std::optional<std::size_t> Displaced;
    if (FHeld.size() == HeldFolders) {
      Displaced = FHeld.front();
      FHeld.pop_front();
    }
    FHeld.push_back(Index);
    return Displaced;
  }
  // Forgets frame Index, which is going, if it is held.
  void Forget(std::size_t Index) {
    if (!FHeld.empty() && FHeld.back() == Index) FHeld.pop_back();
  }
  // The deepest frame whose folder is open: 0, the start folder, when none
  // below it is.
  std::size_t Deepest() const { return FHeld.empty() ? 0 : FHeld.back(); }

private:
  std::deque<std::size_t> FHeld;
};

}  // namespace

// One search: everything it keeps lives as long as it runs, and the helpers
// stop however it ends.
class TFolderSearch::TWalk {
public:
  // Unread and Counts are the searcher's, kept up to date as the walk goes;
  // Search is the searcher itself, for its reading ahead.
  TWalk(TSearchWindow& Window, TResultLists& Lists, TUnreadFiles& Unread, TWorkAheadCounts& Counts,
        const std::string& Folder, const std::string& Masks, bool Recurse, TFolderSearch& Search);
  ~TWalk();
  TWalk(const TWalk&) = delete;
  TWalk& operator=(const TWalk&) = delete;
  void Run(unsigned Helpers);

private:
  // A folder on the walk's path: its listing and how far its subfolder pass
  // has got. Its handle may be closed to keep the number of open folders
  // bounded; it is opened again when needed.
  struct TFrame {
    std::size_t ParentLength;  // the path before this folder's name
    std::size_t PathLength;    // the path of this folder, "/" included
    TFolderId Id;
    TFileHandle Dir;
    TDirectoryListing Listing;
    TDirectoryListing::TIterator Next;
    bool Fetched = false;      // the subfolder pass has handled an entry
  };

  void EnterFolder(TFileHandle Dir, std::size_t ParentLength);
  void SearchFiles(TFrame& Folder);
  void ConsiderFile(TFrame& Folder, const TDirEntry& Entry);
  void NoteUnread(int SystemError);
  bool EnterNextSubfolder(TFrame& Folder);
  void EnterSubfolder(TFrame& Folder, const char* Name);
  void Hold(std::size_t Index);
  void PopFolder();
  int Handle(std::size_t Index);
  bool Reopen(std::size_t Index);
  bool Adopt(std::size_t Index, TFileHandle Dir);
  void AddHit(std::size_t BaseLength);
  void ShowCaption();
  void CountEntry();
  std::vector<TWalkPlace> WalkPlaces() const;

  TSearchWindow& FWindow;
  TResultLists& FLists;
  TUnreadFiles& FUnread;
  TWorkAheadCounts& FCounts;
  const TWalkRules FRules;
  // The folder being searched, then each entry's full path built on it.
  std::string FPath;
  // A deque: frames stay where they are while deeper ones come and go.
  std::deque<TFrame> FFrames;
  TOpenFolders FOpen;
  // The folder the walk came back from, still open, and its parent's frame.
  TFileHandle FLeft;
  std::size_t FLeftParent = 0;
  TFolderSet FSearched;
  TListingBuffer FListingBuffer;
  // Offers the window its events; handed to everything that works for the
  // walk for long (reading a listing, testing a file, waiting for a helper).
  std::function<void()> FOfferEvents;
  // The caption or status text being passed to the window, kept so that
  // building it allocates nothing once it has grown.
  std::string FText;
  TContentSearcher FContent;
  std::size_t FEntriesSeen = 0;
  // The searcher's: it shows what the reading ahead has done.
  TFolderSearch& FSearch;
  // Present while a search with Recurse runs, unless told to use no helper.
  std::optional<TReadAhead> FReadAhead;
  // Last, so that the helpers stop before anything they use goes.
  std::optional<TWorkAhead> FAhead;
};

TFolderSearch::TFolderSearch(TSearchWindow& Window, TResultLists& Lists)
    : FWindow(Window), FLists(Lists), FHelperThreads(TWorkAhead::HelperThreads()) {}

void TFolderSearch::SearchFolder(const std::string& Folder, const std::string& Masks,
                                 bool Recurse) {
  FUnread = {};
  FCounts = {};
  FReadAheadCounts = {};
  TWalk(FWindow, FLists, FUnread, FCounts, Folder, Masks, Recurse, *this).Run(FHelperThreads);
}

TFolderSearch::TReadAheadCounts TFolderSearch::ReadAheadCounts() const {
  if (!FReadAhead) return FReadAheadCounts;
  return {FReadAhead->FoldersRead(), FReadAhead->FilesAsked()};
}

TFolderSearch::TWalk::TWalk(TSearchWindow& Window, TResultLists& Lists, TUnreadFiles& Unread,
                            TWorkAheadCounts& Counts, const std::string& Folder,
                            const std::string& Masks, bool Recurse, TFolderSearch& Search)
    : FWindow(Window), FLists(Lists), FUnread(Unread), FCounts(Counts), FRules(Masks, Recurse),
      FPath(Folder), FSearch(Search) {
  FOfferEvents = [this] { FWindow.ProcessMessages(); };
  FContent.OnBlock = [this] {
    FWindow.ProcessMessages();
    return true;
  };
}

// However the search ends.
TFolderSearch::TWalk::~TWalk() {
  if (FAhead) FCounts = FAhead->Counts();
  if (!FReadAhead) return;
  FSearch.FReadAheadCounts = FSearch.ReadAheadCounts();
  FSearch.FReadAhead = nullptr;
}

void TFolderSearch::TWalk::Run(unsigned Helpers) {
  ShowCaption();
  TFileHandle Dir = OpenFolder(AT_FDCWD, AddBackslash(FPath).c_str());
  if (!Dir.IsOpen()) return;
  // Reading folders ahead pays only when files are read too: helpers start
  // for a search with the Grep box checked, beginning with its text.
  if (!FWindow.GrepChecked()) Helpers = 0;
  FAhead.emplace(Helpers, Dir.Get(), FRules, Helpers > 0 ? FWindow.TextToFind() : std::string(),
                 FOfferEvents);
  if (FRules.Recurse() && FSearch.FReadAheadAllowed) {
    FSearch.FReadAhead = &FReadAhead.emplace(FRules, FWindow.GrepChecked(), FSearch.FProbe);
  }
  EnterFolder(std::move(Dir), FPath.size());
  while (!FFrames.empty()) {
    if (!EnterNextSubfolder(FFrames.back())) PopFolder();
  }
}

// Pushes the open folder Dir, whose path is FPath, and searches its files;
// a folder searched before is left alone.
void TFolderSearch::TWalk::EnterFolder(TFileHandle Dir, std::size_t ParentLength) {
  const std::optional<TFolderStamp> Stamp = StampOf(Dir.Get());
  if (!Stamp || !FSearched.Add(Stamp->Id)) {
    FPath.resize(ParentLength);
    return;
  }
  AppendBackslash(FPath);
  const std::chrono::nanoseconds Start = FSearch.FProbe.Now();
  std::optional<TDirectoryListing> ReadAhead = FAhead->TakeListing(*Stamp, FFrames.size());
  TDirectoryListing Listing =
      ReadAhead ? std::move(*ReadAhead)
                : TDirectoryListing(Dir.Get(), FListingBuffer, [this] {
                    FWindow.ProcessMessages();
                    return true;
                  });
  // The entries stay where they are when the listing moves into the frame.
  const TDirectoryListing::TIterator First = Listing.begin();
  TFrame& Folder = FFrames.emplace_back(
      TFrame{ParentLength, FPath.size(), Stamp->Id, std::move(Dir), std::move(Listing), First});
  Hold(FFrames.size() - 1);
  if (FReadAhead)
    FReadAhead->Entered(Stamp->Id, Start, Folder.Listing.Size(), [this] { return WalkPlaces(); });
  SearchFiles(Folder);
  if (!FRules.Recurse()) Folder.Next = Folder.Listing.end();
}

void TFolderSearch::TWalk::SearchFiles(TFrame& Folder) {
  FRules.FilePass(Folder.Listing, [&](const TDirEntry& Entry, bool Matches) {
    CountEntry();
    if (Matches) ConsiderFile(Folder, Entry);
    return true;
  });
}

void TFolderSearch::TWalk::ConsiderFile(TFrame& Folder, const TDirEntry& Entry) {
  const TEntryKind Kind = ResolveKind(Folder.Dir.Get(), Entry.Name.data(), Entry.Type);
  if (Kind == TEntryKind::ekFolder) return;
  FPath.append(Entry.Name);
  bool Hit = true;
  if (FWindow.GrepChecked()) {
    const std::string Text = FWindow.TextToFind();
    FWindow.ProcessMessages();
    const std::chrono::nanoseconds Start = FSearch.FProbe.Now();
    const std::optional<TContentAnswer> Ahead = FAhead->TakeAnswer(Entry.Name, Kind, Text);
    const TContentAnswer Answer =
        Ahead ? *Ahead : FContent.Contains(Folder.Dir.Get(), Entry.Name.data(), Kind, Text);
    if (FReadAhead) FReadAhead->Tested(Start, [this] { return WalkPlaces(); });
    if (Answer.Outcome == TContentAnswer::coCannotOpen ||
        Answer.Outcome == TContentAnswer::coCannotRead)
      NoteUnread(Answer.SystemError);
    Hit = Answer.Outcome == TContentAnswer::coFound;
  }
  if (Hit) AddHit(Folder.PathLength);
  FPath.resize(Folder.PathLength);
}

void TFolderSearch::TWalk::NoteUnread(int SystemError) {
  if (FUnread.Count++ > 0) return;
  FUnread.FirstPath = FPath;
  FUnread.FirstReason = std::strerror(SystemError);
}

// Runs the subfolder pass of Folder, the deepest on the path, up to the next
// subfolder that is entered; false when the pass is over.
bool TFolderSearch::TWalk::EnterNextSubfolder(TFrame& Folder) {
  const TDirectoryListing::TIterator End = Folder.Listing.end();
  for (; Folder.Next != End; ++Folder.Next) {
    const TDirEntry Entry = *Folder.Next;
    // Unseen entries are not "fetched" and the abort flag is not read for them.
    if (!TWalkRules::IsSeen(Entry)) continue;
    if (Folder.Fetched && FWindow.AbortRequested()) return false;
    Folder.Fetched = true;
    CountEntry();
    if (!TWalkRules::IsCandidate(Entry)) continue;
    const int Dir = Handle(FFrames.size() - 1);
    if (Dir < 0) return false;
    if (!TWalkRules::IsFolder(Dir, Entry)) continue;
    ++Folder.Next;
    EnterSubfolder(Folder, Entry.Name.data());
    return true;
  }
  return false;
}

void TFolderSearch::TWalk::EnterSubfolder(TFrame& Folder, const char* Name) {
  TFileHandle Sub = OpenFolder(Folder.Dir.Get(), Name);
  const std::size_t ParentLength = FPath.size();
  FPath.append(Name);
  ShowCaption();
  FWindow.ProcessMessages();
  if (Sub.IsOpen()) EnterFolder(std::move(Sub), ParentLength);
  else FPath.resize(ParentLength);
}

// Keeps the folder of frame Index open, closing the shallowest other one
// when too many are.
void TFolderSearch::TWalk::Hold(std::size_t Index) {
  if (Index == 0) return;
  if (const std::optional<std::size_t> Displaced = FOpen.Push(Index))
    FFrames[*Displaced].Dir.Close();
}

// The folder left stays open as the way back to its parent (see Reopen).
void TFolderSearch::TWalk::PopFolder() {
  const std::size_t Top = FFrames.size() - 1;
  FOpen.Forget(Top);
  FLeft = std::move(FFrames[Top].Dir);
  FLeftParent = Top - 1;
  FPath.resize(FFrames[Top].ParentLength);
  FFrames.pop_back();
}

// The open folder of frame Index, the deepest on the path, opened again when
// it was closed; -1 when it cannot be, or is no longer the same folder.
int TFolderSearch::TWalk::Handle(std::size_t Index) {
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
bool TFolderSearch::TWalk::Reopen(std::size_t Index) {
  if (FLeft.IsOpen() && FLeftParent == Index && Adopt(Index, OpenFolder(FLeft.Get(), "..")))
    return true;
  const std::size_t Above = FOpen.Deepest();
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
bool TFolderSearch::TWalk::Adopt(std::size_t Index, TFileHandle Dir) {
  if (!Dir.IsOpen()) return false;
  const std::optional<TFolderStamp> Stamp = StampOf(Dir.Get());
  if (!Stamp || Stamp->Id != FFrames[Index].Id) return false;
  FFrames[Index].Dir = std::move(Dir);
  Hold(Index);
  return true;
}

void TFolderSearch::TWalk::AddHit(std::size_t BaseLength) {
  FWindow.AddHit(FPath);
  FLists.slResults.Add(FPath);
  FLists.slNames.Add(std::string_view(FPath).substr(BaseLength));
  FormatFoundText(FWindow.HitCount(), FText);
  FWindow.SetStatusText(FText);
  FWindow.ProcessMessages();
}

void TFolderSearch::TWalk::ShowCaption() {
  FText.assign("Searching - ").append(FPath, 0, DirectoryPartLength(FPath));
  FWindow.SetCaption(FText);
}

// Where the walk is, for reading ahead: the deepest folders on its path and
// the entries each may still enter as subfolders, by the walk's rules.
std::vector<TWalkPlace> TFolderSearch::TWalk::WalkPlaces() const {
  std::vector<TWalkPlace> Places;
  const std::size_t Count = std::min(FFrames.size(), TReadAhead::SeedPlaces);
  for (std::size_t i = FFrames.size() - Count; i < FFrames.size(); ++i) {
    const TFrame& Folder = FFrames[i];
    TWalkPlace Place{FPath.substr(0, Folder.PathLength), {}};
    for (auto It = Folder.Next; It != Folder.Listing.end(); ++It) {
      if (Place.Subfolders.size() == TReadAhead::SeedSubfolders) break;
      const TDirEntry Entry = *It;
      if (TWalkRules::IsCandidate(Entry)) Place.Subfolders.emplace_back(Entry.Name);
    }
    Places.push_back(std::move(Place));
  }
  return Places;
}

void TFolderSearch::TWalk::CountEntry() {
  if (++FEntriesSeen % EntriesPerEvents == 0) FWindow.ProcessMessages();
}
