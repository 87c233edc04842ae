#pragma once
// The hits of one search as the two result files, written while the search
// runs. Each file is written to a temporary file of its own in the current
// folder and replaces its name only when both are complete, so an error, a
// full disk or a crash leaves the earlier files whole, and no temporary file
// is left behind.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// One result file in the making. Lines go through a buffer to a temporary
// file in the current folder. The file has no name at all until it is
// complete, so even a crash leaves nothing behind; where the file system
// cannot make such a file, it has a hidden name from the start, removed
// again on any error.
//
// A file that cannot be created, or a write that fails, does not end the
// search: it is remembered and reported when the file is completed at the
// end of the search, the point where saving a file always reports.
class TResultFile {
public:
  // Creates the temporary file for FileName, a name in the current folder.
  explicit TResultFile(std::string FileName);
  // Removes the temporary file unless it has replaced FileName.
  ~TResultFile();
  TResultFile(const TResultFile&) = delete;
  TResultFile& operator=(const TResultFile&) = delete;

  // Appends Line followed by CR LF. Never throws.
  void Add(std::string_view Line);

  // Writes out what is buffered and gives the file a temporary name beside
  // FileName, ready for Replace(). Throws EFCreateError with FileName when
  // the file could not be created, when a folder holds FileName, or when an
  // existing file of that name may not be written; EWriteError when a write
  // did not complete.
  void Complete();
  // Puts the completed file in FileName's place (swapping names with an old
  // file of that name, which then goes). A link of that name is
  // replaced, never its target, and a FIFO of that name is replaced too.
  // Throws EFCreateError with FileName when the rename fails.
  void Replace();

private:
  enum class TState { rsWriting, rsCannotCreate, rsWriteFailed, rsReplaced };

  void Append(std::string_view Bytes);
  void Flush();
  void Write(std::string_view Bytes);
  void NameTemporaryFile();

  std::string FFileName;
  TState FState = TState::rsWriting;
  int FFd = -1;
  // The hidden name the file has while it waits to replace FFileName; a
  // file whose system cannot create unnamed files has it from the start.
  std::string FTemporaryName;
  std::unique_ptr<char[]> FBuffer;
  std::size_t FBuffered = 0;
};

inline constexpr const char* ResultsFileName = "SearchResults.txt";
inline constexpr const char* NamesFileName = "SearchResultsNoPath.txt";

// Line n of each file describes the same hit: its full path, and its name.
// Every line, the last one too, ends with CR LF; no hits give empty files.
struct TResultLists {
  TResultLists();

  TResultFile slResults;  // "SearchResults.txt"
  TResultFile slNames;    // "SearchResultsNoPath.txt"
};

// Completes slResults, then slNames, and only then renames both over their
// names. The first error, in that order, is thrown; the earlier result
// files then stay as they were, and no temporary file is left behind.
void SaveResultFiles(TResultLists& Lists);
