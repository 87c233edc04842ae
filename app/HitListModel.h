#pragma once
// The hits shown in the result list. A search appends hits far faster than a
// person can read them, so appends are collected and handed to the view in
// batches: a hit costs the same at the 200,000th as at the 10th, with no
// relayout per hit. The paths are kept as the bytes the file system gave,
// one after the other in large blocks that are filled and never moved, and
// converted only when a row is drawn: a hit costs its bytes and four more,
// and a growing list never copies what it holds.

#include <QAbstractListModel>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

class THitListModel : public QAbstractListModel {
  Q_OBJECT

public:
  explicit THitListModel(int RowHeight, QObject* Parent = nullptr);

  // Queues a hit; it reaches the view at the next Flush(). Throws
  // EListInsertError, leaving the list as it was, when there is no room.
  void Append(std::string_view FullPath);
  // Shown and queued hits together: the list's item count.
  int Count() const { return static_cast<int>(FStarts.size()); }
  // The raw bytes of a hit's full path; Row must be below Count().
  std::string_view Path(int Row) const;
  // The same path as text for the screen.
  QString PathText(int Row) const;
  // Hands the queued hits to the view in one insertion.
  void Flush();
  void Clear();

  // Answered without virtual calls: the view asks for one for every row it
  // paints or hit-tests.
  QModelIndex index(int Row, int Column = 0, const QModelIndex& Parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;

private:
  struct TBlock {
    std::unique_ptr<char[]> Bytes;
    std::size_t Capacity;
    std::size_t Size;
    int FirstRow;  // the row whose path starts the block
  };
  std::size_t BlockOf(int Row) const;

  const int FRowHeight;
  std::vector<TBlock> FBlocks;
  // Where each row's path starts in its block. A deque grows by small
  // pages, never by copying all it holds.
  std::deque<std::uint32_t> FStarts;
  int FShown = 0;  // rows the view knows of; the rest are queued
};
