/*
 * Packs path bytes end to end into blocks and answers a Qt view from them. A row is first queued
 * by recording its start and copying its bytes, then announced by a flush. Reading runs the other
 * way: the row number picks a block, the recorded start picks the place in it. Count() includes
 * queued rows, while the view's calls stop at FShown.
 */
#include "HitListModel.h"

#include "SearchErrors.h"

#include <QSize>

#include <algorithm>
#include <new>

namespace {

// A few dozen blocks at a million hits; a path longer than a block gets a
// block of its own.
constexpr std::size_t BlockSize = 1024 * 1024;

}  // namespace

THitListModel::THitListModel(int RowHeight, QObject* Parent)
    : QAbstractListModel(Parent), FRowHeight(RowHeight) {}

void THitListModel::Append(std::string_view FullPath) {
  const bool NewBlock =
      FBlocks.empty() || FBlocks.back().Capacity - FBlocks.back().Size < FullPath.size();
  // Everything that can fail is taken first, so a refused hit leaves the
  // list as it was.
  try {
    std::unique_ptr<char[]> Bytes;
    const std::size_t Capacity = std::max(BlockSize, FullPath.size());
    if (NewBlock) {
      // With the room reserved, the push_back of the block below cannot throw, so no start is ever
      // left without its block.
      FBlocks.reserve(FBlocks.size() + 1);
      Bytes = std::make_unique_for_overwrite<char[]>(Capacity);
    }
    // The start goes in before the block, because Count() - 1 is then already the new row's
    // number.
    FStarts.push_back(NewBlock ? 0 : static_cast<std::uint32_t>(FBlocks.back().Size));
    if (NewBlock) FBlocks.push_back({std::move(Bytes), Capacity, 0, Count() - 1});
  } catch (const std::bad_alloc&) {
    throw EListInsertError();
  }
  TBlock& Block = FBlocks.back();
  std::copy(FullPath.begin(), FullPath.end(), Block.Bytes.get() + Block.Size);
  Block.Size += FullPath.size();
}

std::size_t THitListModel::BlockOf(int Row) const {
  // Finds the first block that starts past Row; the one before it holds Row. With first rows 0,
  // 9000 and 18000, row 9000 gives 2 - 1 = 1. Row must exist.
  const auto After = std::upper_bound(FBlocks.begin(), FBlocks.end(), Row,
                                      [](int R, const TBlock& Block) { return R < Block.FirstRow; });
  return static_cast<std::size_t>(After - FBlocks.begin()) - 1;
}

std::string_view THitListModel::Path(int Row) const {
  const std::size_t Index = BlockOf(Row);
  const TBlock& Block = FBlocks[Index];
  const int Next = Row + 1;
  // Starts are relative to their own block, so the last path in a block ends at the block's Size,
  // not at the next row's start.
  const bool LastInBlock =
      Next == Count() || (Index + 1 < FBlocks.size() && FBlocks[Index + 1].FirstRow == Next);
  const std::size_t Begin = FStarts[static_cast<std::size_t>(Row)];
  const std::size_t End = LastInBlock ? Block.Size : FStarts[static_cast<std::size_t>(Next)];
  return {Block.Bytes.get() + Begin, End - Begin};
}

QString THitListModel::PathText(int Row) const {
  const std::string_view Bytes = Path(Row);
  return QString::fromLocal8Bit(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
}

void THitListModel::Flush() {
  // With nothing queued, the range below would end before it begins.
  if (FShown == Count()) return;
  beginInsertRows(QModelIndex(), FShown, Count() - 1);
  FShown = Count();
  endInsertRows();
}

void THitListModel::Clear() {
  beginResetModel();
  FBlocks.clear();
  FStarts.clear();
  FShown = 0;
  endResetModel();
}

QModelIndex THitListModel::index(int Row, int Column, const QModelIndex& Parent) const {
  const bool Valid = !Parent.isValid() && Column == 0 && Row >= 0 && Row < FShown;
  return Valid ? createIndex(Row, Column) : QModelIndex();
}

int THitListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FShown;
}

QVariant THitListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= FShown) return {};
  // A screen reader reads the whole path, however the row shortens it.
  if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole || Role == Qt::AccessibleTextRole)
    return PathText(Index.row());
  if (Role == Qt::SizeHintRole) return QSize(0, FRowHeight);
  return {};
}
