// headless_search FOLDER MASKS [--recurse] [--grep TEXT] [--helpers N] [--counts]
//
// Runs the folder search with no window: the same search and result files as
// the Search command, for scripts, tests and benchmarks. Prints the final
// status text on success; on an error prints the error report's text as the
// last line on standard error, writes no result files and exits with 1. When
// files could not be read for the content test, or folders could not be
// opened for want of descriptors, the search still completes (exit 0, both
// result files written) and the last line on standard error says how many,
// naming the first one and the reason. --helpers sets the most helper
// threads the search may start to work ahead of it (by default as many as
// it ever starts, TLookAhead::MaxHelpers; 0: none, the walk works alone); a
// count above that is a usage error. --counts prints, first on standard
// error, what the walk took from its helpers and did itself.

#include "FolderSearch.h"
#include "LookAhead.h"
#include "Wildcard.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

class THeadlessWindow : public TSearchWindow {
public:
  explicit THeadlessWindow(std::optional<std::string> Grep) : FGrep(std::move(Grep)) {}

  bool GrepChecked() override { return FGrep.has_value(); }
  std::string TextToFind() override { return FGrep.value_or(std::string()); }
  bool AbortRequested() override { return false; }
  // Only the count is kept: the paths go straight to the result files.
  void AddHit(const std::string&) override { ++FHits; }
  int HitCount() override { return FHits; }
  void SetStatusText(const std::string&) override {}
  void SetCaption(const std::string&) override {}
  void ProcessMessages() override {}

private:
  std::optional<std::string> FGrep;
  int FHits = 0;
};

struct TArguments {
  std::string Folder;
  std::string Masks;
  bool Recurse = false;
  std::optional<std::string> Grep;
  std::optional<unsigned> Helpers;
  bool Counts = false;
};

bool ParseHelpers(std::string_view Text, std::optional<unsigned>& Count) {
  unsigned Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size()) return false;
  if (Value > TLookAhead::MaxHelpers) return false;
  Count = Value;
  return true;
}

std::optional<TArguments> ParseArguments(int Argc, char** Argv) {
  if (Argc < 3) return std::nullopt;
  TArguments Result;
  Result.Folder = Argv[1];
  Result.Masks = Argv[2];
  for (int i = 3; i < Argc; ++i) {
    const std::string Option = Argv[i];
    if (Option == "--recurse") Result.Recurse = true;
    else if (Option == "--counts") Result.Counts = true;
    else if (Option == "--grep" && i + 1 < Argc) Result.Grep = Argv[++i];
    else if (Option != "--helpers" || i + 1 == Argc || !ParseHelpers(Argv[++i], Result.Helpers))
      return std::nullopt;
  }
  return Result;
}

void PrintCounts(const TLookAheadCounts& Counts) {
  std::cerr << "listings: " << Counts.ListingsAhead << " read ahead, " << Counts.ListingsByWalk
            << " by the walk; content tests: " << Counts.AnswersAhead << " worked out ahead, "
            << Counts.AnswersByWalk << " by the walk; helpers: " << Counts.Helpers << ", "
            << Counts.FoldersRead << " folders read\n";
}

}  // namespace

int main(int Argc, char** Argv) {
  UseUtf8FileNames();
  const auto Arguments = ParseArguments(Argc, Argv);
  if (!Arguments) {
    std::cerr << "usage: headless_search FOLDER MASKS [--recurse] [--grep TEXT] [--helpers N]"
                 " [--counts]\n";
    return 2;
  }
  THeadlessWindow Window(Arguments->Grep);
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  if (Arguments->Helpers) Search.SetHelperLimit(*Arguments->Helpers);
  try {
    Search.SearchFolder(Arguments->Folder, Arguments->Masks, Arguments->Recurse);
    if (Arguments->Counts) PrintCounts(Search.LookAheadCounts());
    SaveResultFiles(Lists);
  } catch (const std::exception&) {
    std::cerr << ErrorReportText(CurrentErrorMessage()) << std::endl;
    return 1;
  }
  std::cout << FoundText(Window.HitCount()) << std::endl;
  const std::string Unread = UnreadFilesMessage(Search.UnreadFiles());
  if (!Unread.empty()) std::cerr << ErrorReportText(Unread) << std::endl;
  return 0;
}
