#pragma once
// The hits shown in the result list. A search appends hits far faster than a
// person can read them, so appends are collected and handed to the view in
// batches: a hit costs the same at the 200,000th as at the 10th, with no
// relayout per hit. The paths are kept in one block as the bytes the file
// system gave, with no allocation per hit, and converted only when a row is
// drawn.

#include <QAbstractListModel>

#include <cstddef>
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
  int Count() const { return static_cast<int>(FEnds.size()); }
  // The raw bytes of a hit's full path; Row must be below Count().
  std::string_view Path(int Row) const;
  // The same path as text for the screen.
  QString PathText(int Row) const;
  // Hands the queued hits to the view in one insertion.
  void Flush();
  void Clear();

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;

private:
  const int FRowHeight;
  std::vector<char> FText;         // every path, one after the other
  std::vector<std::size_t> FEnds;  // where each path ends in FText
  int FShown = 0;  // rows the view knows of; the rest are queued
};
