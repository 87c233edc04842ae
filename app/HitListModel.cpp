#include "HitListModel.h"

#include <QSize>

THitListModel::THitListModel(int RowHeight, QObject* Parent)
    : QAbstractListModel(Parent), FRowHeight(RowHeight) {}

void THitListModel::Append(std::string FullPath) { FPaths.push_back(std::move(FullPath)); }

void THitListModel::Flush() {
  if (FShown == Count()) return;
  beginInsertRows(QModelIndex(), FShown, Count() - 1);
  FShown = Count();
  endInsertRows();
}

void THitListModel::Clear() {
  beginResetModel();
  FPaths.clear();
  FShown = 0;
  endResetModel();
}

int THitListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FShown;
}

QVariant THitListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= FShown) return {};
  if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole)
    return QString::fromLocal8Bit(Path(Index.row()));
  if (Role == Qt::SizeHintRole) return QSize(0, FRowHeight);
  return {};
}
