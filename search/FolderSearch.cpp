#include "FolderSearch.h"

#include "DirectoryListing.h"
#include "FileContent.h"
#include "OpenFolders.h"
#include "PathText.h"
#include "WalkRules.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

namespace {

// The window is offered its events this often while entries are matched,
// besides the other fixed points: a few microseconds of work apart.
constexpr std::size_t EntriesPerEvents = 256;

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
  // has got. Its handle is kept in FOpen, at the same depth.
  struct TFrame {
    std::size_t ParentLength;  // the path before this folder's name
    std::size_t PathLength;    // the path of this folder, "/" included
    TDirectoryListing Listing;
    TDirectoryListing::TIterator Next;
    bool Fetched = false;      // the subfolder pass has handled an entry
  };

  void EnterFolder(TFileHandle Dir, std::size_t ParentLength);
  void SearchFiles(TFrame& Folder);
  void ConsiderFile(TFrame& Folder, const TDirEntry& Entry);
  TContentAnswer TestContent(const char* Name, TEntryKind Kind, std::string_view Text);
  void NoteUnread(int SystemError);
  void NoteUnopened(int SystemError);
  bool EnterNextSubfolder(TFrame& Folder);
  void EnterSubfolder(const char* Name);
  template <class TAttempt>
  bool LacksDescriptors(TAttempt Attempt);
  void ReleaseSpareDescriptors();
  void PopFolder();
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
  TFolderSet FSearched;
  TListingBuffer FListingBuffer;
  // Offers the window its events; handed to everything that works for the
  // walk for long (waiting for a helper, and, as FBetweenChunks, reading a
  // listing or testing a file, where the walk always goes on afterwards).
  std::function<void()> FOfferEvents;
  std::function<bool()> FBetweenChunks;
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
  FBetweenChunks = [this] {
    FWindow.ProcessMessages();
    return true;
  };
  FContent.OnBlock = FBetweenChunks;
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
  if (!Dir.IsOpen()) {
    if (IsOutOfDescriptors(errno)) NoteUnopened(errno);
    return;
  }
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
                : TDirectoryListing(Dir.Get(), FListingBuffer, FBetweenChunks);
  // The entries stay where they are when the listing moves into the frame.
  const TDirectoryListing::TIterator First = Listing.begin();
  TFrame& Folder =
      FFrames.emplace_back(TFrame{ParentLength, FPath.size(), std::move(Listing), First});
  FOpen.Enter(std::move(Dir), Stamp->Id, FPath.size());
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
  const TEntryKind Kind = ResolveKind(FOpen.Deepest(), Entry.Name.data(), Entry.Type);
  if (Kind == TEntryKind::ekFolder) return;
  FPath.append(Entry.Name);
  bool Hit = true;
  if (FWindow.GrepChecked()) {
    const std::string Text = FWindow.TextToFind();
    FWindow.ProcessMessages();
    const std::chrono::nanoseconds Start = FSearch.FProbe.Now();
    const std::optional<TContentAnswer> Ahead = FAhead->TakeAnswer(Entry.Name, Kind, Text);
    const TContentAnswer Answer = Ahead ? *Ahead : TestContent(Entry.Name.data(), Kind, Text);
    if (FReadAhead) FReadAhead->Tested(Start, [this] { return WalkPlaces(); });
    if (Answer.Outcome == TContentAnswer::coCannotOpen ||
        Answer.Outcome == TContentAnswer::coCannotRead)
      NoteUnread(Answer.SystemError);
    Hit = Answer.Outcome == TContentAnswer::coFound;
  }
  if (Hit) AddHit(Folder.PathLength);
  FPath.resize(Folder.PathLength);
}

// The walk's own test of the file Name in the deepest folder.
TContentAnswer TFolderSearch::TWalk::TestContent(const char* Name, TEntryKind Kind,
                                                 std::string_view Text) {
  TContentAnswer Answer{TContentAnswer::coAbsent};
  LacksDescriptors([&] {
    Answer = FContent.Contains(FOpen.Deepest(), Name, Kind, Text);
    return Answer.Outcome == TContentAnswer::coCannotOpen && IsOutOfDescriptors(Answer.SystemError);
  });
  return Answer;
}

void TFolderSearch::TWalk::NoteUnread(int SystemError) { FUnread.Note(FPath, SystemError); }

// The folder at FPath could not be opened for want of descriptors.
void TFolderSearch::TWalk::NoteUnopened(int SystemError) {
  FUnread.Folders.Note(AddBackslash(FPath), SystemError);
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
    int Dir = -1;
    const bool Starved = LacksDescriptors([&] {
      Dir = FOpen.Handle(FPath);
      return Dir < 0 && IsOutOfDescriptors(errno);
    });
    if (Dir < 0) {
      if (Starved) NoteUnopened(errno);
      return false;
    }
    if (!TWalkRules::IsFolder(Dir, Entry)) continue;
    ++Folder.Next;
    EnterSubfolder(Entry.Name.data());
    return true;
  }
  return false;
}

void TFolderSearch::TWalk::EnterSubfolder(const char* Name) {
  TFileHandle Sub;
  const bool Starved = LacksDescriptors([&] {
    Sub = OpenFolder(FOpen.Deepest(), Name);
    return !Sub.IsOpen() && IsOutOfDescriptors(errno);
  });
  const int Error = errno;
  const std::size_t ParentLength = FPath.size();
  FPath.append(Name);
  if (Starved) NoteUnopened(Error);
  ShowCaption();
  FWindow.ProcessMessages();
  if (Sub.IsOpen()) EnterFolder(std::move(Sub), ParentLength);
  else FPath.resize(ParentLength);
}

// Runs Attempt, which opens something and says whether it failed for want
// of a descriptor; when it did, runs it once more after letting go of every
// descriptor the walk can spare. True when it failed so both times (errno,
// or the answer Attempt keeps, still saying why).
template <class TAttempt>
bool TFolderSearch::TWalk::LacksDescriptors(TAttempt Attempt) {
  if (!Attempt()) return false;
  ReleaseSpareDescriptors();
  return Attempt();
}

// Everything the walk holds open but the folder it is in; what it let go of
// is opened again when needed.
void TFolderSearch::TWalk::ReleaseSpareDescriptors() { FOpen.ReleaseHeld(); }

// The folder left stays open as the way back to its parent (see OpenFolders.h).
void TFolderSearch::TWalk::PopFolder() {
  FOpen.Leave();
  FPath.resize(FFrames.back().ParentLength);
  FFrames.pop_back();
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
