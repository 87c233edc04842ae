#include "FolderSearch.h"

#include "DirectoryListing.h"
#include "FileContent.h"
#include "LookAhead.h"
#include "OpenFolders.h"
#include "PathText.h"
#include "WalkRules.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The window is offered its events this often while entries are matched,
// besides the other fixed points: a few microseconds of work apart.
constexpr std::size_t EntriesPerEvents = 256;
// The deepest folders of its path that the walk hands its helpers when they
// start part-way: enough for the subfolders it comes to next.
constexpr std::size_t PathForHelpers = 32;

}  // namespace

// One search: everything it keeps lives as long as it runs, and the helpers
// stop however it ends.
class TFolderSearch::TWalk {
public:
  // Unread and Counts are the searcher's, kept up to date as the walk goes.
  TWalk(TSearchWindow& Window, TResultLists& Lists, TUnreadFiles& Unread, TLookAheadCounts& Counts,
        const std::string& Folder, const std::string& Masks, bool Recurse);
  ~TWalk();
  TWalk(const TWalk&) = delete;
  TWalk& operator=(const TWalk&) = delete;
  void Run(unsigned HelperLimit);

private:
  // A folder on the walk's path: its listing and how far its subfolder pass
  // has got. Its handle is kept in FOpen, at the same depth.
  struct TFrame {
    std::size_t ParentLength;  // the path before this folder's name
    std::size_t PathLength;    // the path of this folder, "/" included
    std::shared_ptr<const TDirectoryListing> Listing;
    TDirectoryListing::TIterator Next;
    bool Fetched = false;  // the subfolder pass has handled an entry
  };

  void EnterFolder(TFileHandle Dir, std::size_t ParentLength, const char* From,
                   std::optional<TStamp> Stamp);
  void SearchFiles(TFrame& Folder);
  void ConsiderFile(TFrame& Folder, const TDirEntry& Entry, std::size_t Match);
  bool HoldsText(const TDirEntry& Entry, TEntryKind Kind, std::size_t Match);
  TContentAnswer TestContent(const char* Name, TEntryKind Kind, std::string_view Text);
  bool BetweenBlocks();
  bool WhileStuck();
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
  std::vector<TLookAhead::TPathFolder> PathForHelpers() const;

  TSearchWindow& FWindow;
  TResultLists& FLists;
  TUnreadFiles& FUnread;
  TLookAheadCounts& FCounts;
  const TWalkRules FRules;
  // The folder being searched, then each entry's full path built on it.
  std::string FPath;
  // A deque: frames stay where they are while deeper ones come and go.
  std::deque<TFrame> FFrames;
  TOpenFolders FOpen;
  TListingBuffer FListingBuffer;
  // The caption or status text being passed to the window, kept so that
  // building it allocates nothing once it has grown.
  std::string FText;
  TContentSearcher FContent;
  std::size_t FEntriesSeen = 0;
  // The abort flag was read as set inside a content test: no later file is
  // a hit, and none is read.
  bool FAborted = false;
  // The search ended at a read that does not answer: no further folder is
  // entered either.
  bool FGivenUp = false;
  // Last, so that the helpers stop before anything they use goes.
  std::optional<TLookAhead> FAhead;
};

TFolderSearch::TFolderSearch(TSearchWindow& Window, TResultLists& Lists)
    : FWindow(Window), FLists(Lists), FHelperLimit(TLookAhead::MaxHelpers) {}

void TFolderSearch::SearchFolder(const std::string& Folder, const std::string& Masks,
                                 bool Recurse) {
  FUnread = {};
  FCounts = {};
  TWalk(FWindow, FLists, FUnread, FCounts, Folder, Masks, Recurse).Run(FHelperLimit);
}

TFolderSearch::TWalk::TWalk(TSearchWindow& Window, TResultLists& Lists, TUnreadFiles& Unread,
                            TLookAheadCounts& Counts, const std::string& Folder,
                            const std::string& Masks, bool Recurse)
    : FWindow(Window), FLists(Lists), FUnread(Unread), FCounts(Counts), FRules(Masks, Recurse),
      FPath(Folder) {
  FContent.OnBlock = [this] { return BetweenBlocks(); };
}

// However the search ends.
TFolderSearch::TWalk::~TWalk() {
  if (!FAhead) return;
  FCounts.FoldersRead = FAhead->FoldersRead();
  FCounts.Helpers = FAhead->HelpersStarted();
}

void TFolderSearch::TWalk::Run(unsigned HelperLimit) {
  ShowCaption();
  TFileHandle Dir = OpenFolder(AT_FDCWD, AddBackslash(FPath).c_str());
  if (!Dir.IsOpen()) {
    if (IsOutOfDescriptors(errno)) NoteUnopened(errno);
    return;
  }
  // Tests are offered ahead only for a search with the Grep box checked,
  // beginning with its text.
  const bool Content = FWindow.GrepChecked() && HelperLimit > 0;
  FAhead.emplace(FRules, HelperLimit, Content, Content ? FWindow.TextToFind() : std::string(),
                 TLookAhead::TWalkCalls{[this] { FWindow.ProcessMessages(); },
                                        [this] { return BetweenBlocks(); },
                                        [this] { return WhileStuck(); }});
  EnterFolder(std::move(Dir), FPath.size(), nullptr, std::nullopt);
  while (!FFrames.empty()) {
    if (!EnterNextSubfolder(FFrames.back())) PopFolder();
  }
}

// Pushes the open folder Dir, whose path is FPath and which the walk came to
// from the entry From of the folder it is in, and searches its files; a
// folder searched before is left alone. Stamp is Dir's, when known already.
void TFolderSearch::TWalk::EnterFolder(TFileHandle Dir, std::size_t ParentLength,
                                       const char* From, std::optional<TStamp> Stamp) {
  if (!Stamp) Stamp = StampOf(Dir.Get());
  // No file opened ahead for a text the walk will not ask for.
  if (!FWindow.GrepChecked()) FAhead->StopTests();
  bool ReadAhead = false;
  std::shared_ptr<const TDirectoryListing> Listing;
  if (Stamp)
    Listing = FAhead->Enter(*Stamp, Dir.Get(), From, FListingBuffer,
                            [this] { return PathForHelpers(); }, ReadAhead);
  if (!Listing) {
    FPath.resize(ParentLength);
    return;
  }
  AppendBackslash(FPath);
  ++(ReadAhead ? FCounts.ListingsAhead : FCounts.ListingsByWalk);
  const TDirectoryListing::TIterator First = Listing->begin();
  TFrame& Folder =
      FFrames.emplace_back(TFrame{ParentLength, FPath.size(), std::move(Listing), First});
  FOpen.Enter(std::move(Dir), Stamp->Id, FPath.size());
  SearchFiles(Folder);
  if (!FRules.Recurse()) Folder.Next = Folder.Listing->end();
}

void TFolderSearch::TWalk::SearchFiles(TFrame& Folder) {
  std::size_t Match = 0;
  FRules.FilePass(*Folder.Listing, [&](const TDirEntry& Entry, bool Matches) {
    CountEntry();
    if (Matches) ConsiderFile(Folder, Entry, Match++);
    return true;
  });
}

// The Match-th matching entry of the folder (counted from 0).
void TFolderSearch::TWalk::ConsiderFile(TFrame& Folder, const TDirEntry& Entry,
                                        std::size_t Match) {
  const std::optional<TEntryKind> Kind = TWalkRules::HitKind(FOpen.Deepest(), Entry);
  if (!Kind) return;
  FPath.append(Entry.Name);
  if (!FWindow.GrepChecked() || HoldsText(Entry, *Kind, Match)) AddHit(Folder.PathLength);
  FPath.resize(Folder.PathLength);
}

bool TFolderSearch::TWalk::HoldsText(const TDirEntry& Entry, TEntryKind Kind, std::size_t Match) {
  const std::string Text = FWindow.TextToFind();
  FWindow.ProcessMessages();
  if (FAborted || (FAborted = FWindow.AbortRequested())) return false;
  std::optional<TContentAnswer> Answer;
  if (Kind == TEntryKind::ekRegular) {
    Answer = FAhead->TakeAnswer(FOpen.Deepest(), Entry.Name, Match, Text);
    ++(Answer ? FCounts.AnswersAhead : FCounts.AnswersByWalk);
  }
  if (!Answer) Answer = TestContent(Entry.Name.data(), Kind, Text);
  switch (Answer->Outcome) {
    case TContentAnswer::coFound: return true;
    case TContentAnswer::coAbsent: return false;
    case TContentAnswer::coCannotOpen:
    case TContentAnswer::coCannotRead: NoteUnread(Answer->SystemError); return false;
    case TContentAnswer::coStopped: FAborted = true; return false;
  }
  return false;
}

// The walk's own test of the file Name in the deepest folder (a long one
// handed to a helper).
TContentAnswer TFolderSearch::TWalk::TestContent(const char* Name, TEntryKind Kind,
                                                 std::string_view Text) {
  TContentAnswer Answer{TContentAnswer::coAbsent};
  LacksDescriptors([&] {
    Answer = FAhead->Test(FOpen.Deepest(), Name, Kind, Text, FContent);
    return Answer.Outcome == TContentAnswer::coCannotOpen && IsOutOfDescriptors(Answer.SystemError);
  });
  return Answer;
}

// Between blocks of a file, read here or by a helper the walk waits for.
bool TFolderSearch::TWalk::BetweenBlocks() {
  FWindow.ProcessMessages();
  if (FWindow.AbortRequested()) FAborted = true;
  return !FAborted;
}

// While the walk waits for a read that has not answered for a while: an
// abort, or the window closing, ends the search there, as an abort would.
bool TFolderSearch::TWalk::WhileStuck() {
  FWindow.ProcessMessages();
  if (FWindow.AbortRequested() || FWindow.CloseRequested()) FGivenUp = FAborted = true;
  return !FGivenUp;
}

void TFolderSearch::TWalk::NoteUnread(int SystemError) { FUnread.Note(FPath, SystemError); }

// The folder at FPath could not be opened for want of descriptors.
void TFolderSearch::TWalk::NoteUnopened(int SystemError) {
  FUnread.Folders.Note(AddBackslash(FPath), SystemError);
}

// Runs the subfolder pass of Folder, the deepest on the path, up to the next
// subfolder that is entered; false when the pass is over.
bool TFolderSearch::TWalk::EnterNextSubfolder(TFrame& Folder) {
  // The abort flag is read from the second entry the pass looks at on.
  const auto Seen = [&](const TDirEntry&) {
    if (FGivenUp || (Folder.Fetched && FWindow.AbortRequested())) return false;
    Folder.Fetched = true;
    CountEntry();
    return true;
  };
  while (const std::optional<TDirEntry> Entry =
             TWalkRules::NextSubfolder(*Folder.Listing, Folder.Next, Seen)) {
    int Dir = -1;
    const bool Starved = LacksDescriptors([&] {
      Dir = FOpen.Handle(FPath);
      return Dir < 0 && IsOutOfDescriptors(errno);
    });
    if (Dir < 0) {
      if (Starved) NoteUnopened(errno);
      return false;
    }
    if (!TWalkRules::IsFolder(Dir, *Entry)) continue;
    EnterSubfolder(Entry->Name.data());
    return true;
  }
  return false;
}

// Shows the subfolder Name as the one being searched, then opens and enters
// it; a folder a helper read is taken over as it left it, without a second
// open.
void TFolderSearch::TWalk::EnterSubfolder(const char* Name) {
  const std::size_t ParentLength = FPath.size();
  FPath.append(Name);
  ShowCaption();
  FWindow.ProcessMessages();
  std::optional<TStamp> Stamp;
  TFileHandle Sub = FAhead->Approach(FOpen.Deepest(), Name, Stamp);
  const bool Starved = !Sub.IsOpen() && LacksDescriptors([&] {
    Sub = OpenFolder(FOpen.Deepest(), Name);
    return !Sub.IsOpen() && IsOutOfDescriptors(errno);
  });
  if (Starved) NoteUnopened(errno);
  if (Sub.IsOpen()) EnterFolder(std::move(Sub), ParentLength, Name, Stamp);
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

// Everything the walk holds open but the folder it is in, and the folders
// its helpers hold ahead; what the walk let go of is opened again when
// needed, what the helpers let go of the walk reads itself.
void TFolderSearch::TWalk::ReleaseSpareDescriptors() {
  FOpen.ReleaseHeld();
  FAhead->ReleaseHeld();
}

// The folder left stays open as the way back to its parent (see OpenFolders.h).
void TFolderSearch::TWalk::PopFolder() {
  FOpen.Leave();
  FAhead->Leave();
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

// The deepest folders of the walk's path, for helpers starting part-way:
// each with the entry its subfolder pass comes to next and a descriptor of
// its own, when it is open.
std::vector<TLookAhead::TPathFolder> TFolderSearch::TWalk::PathForHelpers() const {
  std::vector<TLookAhead::TPathFolder> Path;
  const std::size_t Count = std::min(FFrames.size(), ::PathForHelpers);
  for (std::size_t Depth = FFrames.size() - Count; Depth < FFrames.size(); ++Depth) {
    const TFrame& Folder = FFrames[Depth];
    const int Dir = FOpen.At(Depth);
    const char* Next = Folder.Next == Folder.Listing->end() ? nullptr : Folder.Next.Name();
    Path.push_back({Folder.Listing, Next, TFileHandle(Dir < 0 ? -1 : fcntl(Dir, F_DUPFD_CLOEXEC, 0))});
  }
  return Path;
}

void TFolderSearch::TWalk::CountEntry() {
  if (++FEntriesSeen % EntriesPerEvents == 0) FWindow.ProcessMessages();
}
