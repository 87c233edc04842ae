#pragma once
// The hits of one search as two lists of lines, and the two result files
// they are saved to.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An ordered list of byte-string lines; duplicates allowed, never sorted.
class TStringList {
public:

  // Appends Line. Throws EOutOfMemory when there is no room for it.
  void Add(std::string_view Line);
  int Count() const { return static_cast<int>(FLineStarts.size()); }
  // Line Index (0-based), without its line end.
  std::string Strings(int Index) const;

  // Creates FileName, or truncates it when it exists, and writes every line
  // followed by CR LF, the last one too; an empty list gives an empty file.
  // Throws EFCreateError with FileName when the file cannot be created and
  // EWriteError when the write does not complete.
  void SaveToFile(const std::string& FileName) const;

private:
  // The lines as they go to disk, each with its CR LF, in blocks that are
  // filled and never moved: a growing list copies no text, and saving
  // writes the blocks as they are.
  std::vector<std::string> FBlocks;
  // Where each line starts in its block, and the first line of each block:
  // a few bytes per line, which matters at a hundred thousand hits.
  std::vector<std::uint32_t> FLineStarts;
  std::vector<std::size_t> FBlockFirstLines;
};

// Line n of each list describes the same hit: its full path, and its name.
struct TResultLists {
  TStringList slResults;
  TStringList slNames;
};

inline constexpr const char* ResultsFileName = "SearchResults.txt";
inline constexpr const char* NamesFileName = "SearchResultsNoPath.txt";

// Saves slResults to "SearchResults.txt", then slNames to
// "SearchResultsNoPath.txt", both in the current folder. When the first
// save throws, the second file is left as it was.
void SaveResultFiles(const TResultLists& Lists);
