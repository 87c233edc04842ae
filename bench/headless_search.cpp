// headless_search FOLDER MASKS [--recurse] [--grep TEXT]
//
// Runs the folder search with no window: the same search and result files as
// the Search command, for scripts, tests and benchmarks. Prints the final
// status text on success; on an error prints the error report's text as the
// last line on standard error, writes no result files and exits with 1. When
// files could not be read for the content test, the search still completes
// (exit 0, both result files written) and the last line on standard error
// says how many, naming the first one and the reason.

#include "FolderSearch.h"
#include "Wildcard.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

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
};

std::optional<TArguments> ParseArguments(int Argc, char** Argv) {
  if (Argc < 3) return std::nullopt;
  TArguments Result;
  Result.Folder = Argv[1];
  Result.Masks = Argv[2];
  for (int i = 3; i < Argc; ++i) {
    const std::string Option = Argv[i];
    if (Option == "--recurse") Result.Recurse = true;
    else if (Option == "--grep" && i + 1 < Argc) Result.Grep = Argv[++i];
    else return std::nullopt;
  }
  return Result;
}

}  // namespace

int main(int Argc, char** Argv) {
  UseUtf8FileNames();
  const auto Arguments = ParseArguments(Argc, Argv);
  if (!Arguments) {
    std::cerr << "usage: headless_search FOLDER MASKS [--recurse] [--grep TEXT]\n";
    return 2;
  }
  THeadlessWindow Window(Arguments->Grep);
  TResultLists Lists;
  TFolderSearch Search(Window, Lists);
  try {
    Search.SearchFolder(Arguments->Folder, Arguments->Masks, Arguments->Recurse);
    SaveResultFiles(Lists);
  } catch (const std::exception&) {
    std::cerr << ErrorReportText(CurrentErrorMessage()) << std::endl;
    return 1;
  }
  std::cout << FoundText(Window.HitCount()) << std::endl;
  if (Search.UnreadFiles().Count > 0)
    std::cerr << ErrorReportText(UnreadFilesMessage(Search.UnreadFiles())) << std::endl;
  return 0;
}
