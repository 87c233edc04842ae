#pragma once
// The hits shown in the result list. A search appends hits far faster than a
// person can read them, so appends are collected and handed to the view in
// batches: a hit costs the same at the 200,000th as at the 10th, with no
// relayout per hit. The paths are kept as the bytes the file system gave and
// converted only when a row is drawn.

#include <QAbstractListModel>

#include <string>
#include <vector>

class THitListModel : public QAbstractListModel {
  Q_OBJECT

public:
  explicit THitListModel(int RowHeight, QObject* Parent = nullptr);

  // Queues a hit; it reaches the view at the next Flush().
  void Append(std::string FullPath);
  // Shown and queued hits together: the list's item count.
  int Count() const { return static_cast<int>(FPaths.size()); }
  // The raw bytes of a hit's full path.
  const std::string& Path(int Row) const { return FPaths.at(static_cast<size_t>(Row)); }
  // Hands the queued hits to the view in one insertion.
  void Flush();
  void Clear();

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;

private:
  const int FRowHeight;
  std::vector<std::string> FPaths;
  int FShown = 0;  // rows the view knows of; the rest are queued
};
