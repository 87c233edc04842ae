#include "FolderSearch.h"

#include "Wildcard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <iterator>

namespace {

// Checked against the clock this often while a folder's entries are matched,
// which keeps the check itself out of the profile.
constexpr std::size_t EntriesPerClockCheck = 256;
// Comfortably below the 50 ms the window may wait, since checks come only
// every few milliseconds.
constexpr auto EventInterval = std::chrono::milliseconds(30);

bool IsHidden(std::string_view Name) { return !Name.empty() && Name.front() == '.'; }

}  // namespace

TFolderSearch::TFolderSearch(TSearchWindow& Window, TResultLists& Lists)
    : FWindow(Window), FLists(Lists) {
  FContent.OnBlock = [this] { KeepWindowLive(); };
}

void TFolderSearch::SearchFolder(const std::string& Folder, const std::string& Masks,
                                 bool Recurse) {
  FMasks = SplitMasks(Masks);
  FRecurse = Recurse;
  FPath = Folder;
  FOnPath.clear();
  FLastEvents = std::chrono::steady_clock::now();
  ShowCaption();
  TFileHandle Dir(open(AddBackslash(Folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!Dir.IsOpen()) return;
  FOnPath.push_back({Dir.Get()});
  SearchOpenFolder(Dir.Get(), 0);
}

void TFolderSearch::SearchOpenFolder(int Dir, std::size_t Depth) {
  KeepWindowLive();
  AppendBackslash(FPath);
  if (FListings.size() <= Depth) FListings.resize(Depth + 1);
  const TDirectoryListing Listing(Dir, FListings[Depth]);
  SearchFiles(Dir, Listing);
  if (FRecurse) SearchSubfolders(Dir, Listing, Depth);
}

void TFolderSearch::SearchFiles(int Dir, const TDirectoryListing& Listing) {
  const std::size_t BaseLength = FPath.size();
  std::size_t Seen = 0;
  for (const std::string& Mask : FMasks) {
    for (std::size_t Offset = 0; Offset < Listing.End();) {
      const TDirEntry Entry = Listing.At(Offset);
      if (++Seen % EntriesPerClockCheck == 0) KeepWindowLive();
      if (IsDotOrDotDot(Entry.Name) || !MatchesMask(Mask, Entry.Name)) continue;
      const TEntryKind Kind = ResolveKind(Dir, Entry.Name.data(), Entry.Type);
      if (Kind != TEntryKind::ekFolder) ConsiderFile(Dir, Entry.Name.data(), Kind, BaseLength);
    }
  }
  FPath.resize(BaseLength);
}

void TFolderSearch::SearchSubfolders(int Dir, const TDirectoryListing& Listing,
                                     std::size_t Depth) {
  bool First = true;
  std::size_t Seen = 0;
  for (std::size_t Offset = 0; Offset < Listing.End();) {
    const TDirEntry Entry = Listing.At(Offset);
    // Hidden entries are not listed at all here, so they are not "fetched"
    // and the abort flag is not read for them.
    if (IsHidden(Entry.Name)) continue;
    if (!First && FWindow.AbortRequested()) return;
    First = false;
    if (++Seen % EntriesPerClockCheck == 0) KeepWindowLive();
    if (ResolveKind(Dir, Entry.Name.data(), Entry.Type) == TEntryKind::ekFolder)
      EnterSubfolder(Dir, Entry.Name.data(), Entry.Type != DT_DIR, Depth);
  }
}

void TFolderSearch::EnterSubfolder(int Dir, const char* Name, bool ThroughLink,
                                   std::size_t Depth) {
  TFileHandle Sub(openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::size_t BaseLength = FPath.size();
  FPath.append(Name);
  ShowCaption();
  // Only a link can lead back to a folder further up; checking plain
  // folders too would cost a system call each.
  if (Sub.IsOpen() && !(ThroughLink && IsOnPath(Sub.Get()))) {
    FOnPath.push_back({Sub.Get()});
    SearchOpenFolder(Sub.Get(), Depth + 1);
    FOnPath.pop_back();
  }
  FPath.resize(BaseLength);
}

bool TFolderSearch::IsOnPath(int Folder) {
  struct stat Info;
  if (fstat(Folder, &Info) != 0) return false;
  for (TPathFolder& OnPath : FOnPath) {
    struct stat PathInfo;
    if (!OnPath.Known && fstat(OnPath.Fd, &PathInfo) == 0) {
      OnPath = {OnPath.Fd, true, PathInfo.st_dev, PathInfo.st_ino};
    }
    if (OnPath.Known && OnPath.Device == Info.st_dev && OnPath.Inode == Info.st_ino) return true;
  }
  return false;
}

void TFolderSearch::ConsiderFile(int Dir, const char* Name, TEntryKind Kind,
                                 std::size_t BaseLength) {
  FPath.resize(BaseLength);
  FPath.append(Name);
  if (FWindow.GrepChecked()) {
    const std::string Text = FWindow.TextToFind();
    ProcessMessages();
    if (!FContent.Contains(Dir, Name, Kind, FPath, Text)) return;
  }
  AddHit(BaseLength);
}

void TFolderSearch::AddHit(std::size_t BaseLength) {
  FWindow.AddHit(FPath);
  FLists.slResults.Add(FPath);
  FLists.slNames.Add(std::string_view(FPath).substr(BaseLength));
  char Count[16];
  const auto Converted = std::to_chars(std::begin(Count), std::end(Count), FWindow.HitCount());
  FText.assign(Count, Converted.ptr).append(" files found.");
  FWindow.SetStatusText(FText);
  ProcessMessages();
}

void TFolderSearch::ShowCaption() {
  FText.assign("Searching - ").append(FPath, 0, DirectoryPartLength(FPath));
  FWindow.SetCaption(FText);
}

void TFolderSearch::KeepWindowLive() {
  if (std::chrono::steady_clock::now() - FLastEvents >= EventInterval) ProcessMessages();
}

void TFolderSearch::ProcessMessages() {
  FWindow.ProcessMessages();
  FLastEvents = std::chrono::steady_clock::now();
}
