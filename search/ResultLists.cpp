#include "ResultLists.h"

#include "DirectoryListing.h"
#include "SearchErrors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::size_t BlockSize = 256 * 1024;

void WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t Written = write(Fd, Bytes.data(), Bytes.size());
    if (Written < 0 && errno == EINTR) continue;
    // A write that makes no progress is a full disk as surely as an error.
    if (Written <= 0) throw EWriteError();
    Bytes.remove_prefix(static_cast<std::size_t>(Written));
  }
}

template <typename TVector>
void MakeRoomForOneMore(TVector& Vector) {
  if (Vector.size() == Vector.capacity()) Vector.reserve(std::max<std::size_t>(16, 2 * Vector.size()));
}

}  // namespace

void TStringList::Add(std::string_view Line) {
  const std::size_t Needed = Line.size() + LineEnd.size();
  const bool NewBlock =
      FBlocks.empty() || FBlocks.back().capacity() - FBlocks.back().size() < Needed;
  // Everything that can fail is taken first, so a refused line leaves the
  // list as it was.
  std::string Block;
  try {
    if (NewBlock) {
      Block.reserve(std::max(BlockSize, Needed));
      MakeRoomForOneMore(FBlocks);
      MakeRoomForOneMore(FBlockFirstLines);
    }
    MakeRoomForOneMore(FLineStarts);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  if (NewBlock) {
    FBlocks.push_back(std::move(Block));
    FBlockFirstLines.push_back(FLineStarts.size());
  }
  FLineStarts.push_back(static_cast<std::uint32_t>(FBlocks.back().size()));
  // Within the reserved capacity: no allocation, and no earlier line moves.
  FBlocks.back().append(Line).append(LineEnd);
}

std::string TStringList::Strings(int Index) const {
  const auto Line = static_cast<std::size_t>(Index);
  if (Line >= FLineStarts.size()) throw std::out_of_range("TStringList::Strings");
  const auto After = std::upper_bound(FBlockFirstLines.begin(), FBlockFirstLines.end(), Line);
  const auto Block = static_cast<std::size_t>(After - FBlockFirstLines.begin()) - 1;
  const bool LastInBlock = After == FBlockFirstLines.end() ? Line + 1 == FLineStarts.size()
                                                           : Line + 1 == *After;
  const std::size_t End = LastInBlock ? FBlocks[Block].size() : FLineStarts[Line + 1];
  return FBlocks[Block].substr(FLineStarts[Line], End - FLineStarts[Line] - LineEnd.size());
}

void TStringList::SaveToFile(const std::string& FileName) const {
  TFileHandle File(open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!File.IsOpen()) throw EFCreateError(FileName);
  for (const std::string& Block : FBlocks) WriteAll(File.Get(), Block);
  // Some file systems report a failed write only when the file is closed.
  if (!File.Close()) throw EWriteError();
}

void SaveResultFiles(const TResultLists& Lists) {
  Lists.slResults.SaveToFile(ResultsFileName);
  Lists.slNames.SaveToFile(NamesFileName);
}
