#include "HitListModel.h"

#include "SearchErrors.h"

#include <QSize>

#include <new>

THitListModel::THitListModel(int RowHeight, QObject* Parent)
    : QAbstractListModel(Parent), FRowHeight(RowHeight) {}

void THitListModel::Append(std::string_view FullPath) {
  const std::size_t Before = FText.size();
  try {
    FText.insert(FText.end(), FullPath.begin(), FullPath.end());
    FEnds.push_back(FText.size());
  } catch (const std::bad_alloc&) {
    FText.resize(Before);
    throw EListInsertError();
  }
}

std::string_view THitListModel::Path(int Row) const {
  const std::size_t Begin = Row == 0 ? 0 : FEnds[static_cast<std::size_t>(Row) - 1];
  return {FText.data() + Begin, FEnds[static_cast<std::size_t>(Row)] - Begin};
}

QString THitListModel::PathText(int Row) const {
  const std::string_view Bytes = Path(Row);
  return QString::fromLocal8Bit(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
}

void THitListModel::Flush() {
  if (FShown == Count()) return;
  beginInsertRows(QModelIndex(), FShown, Count() - 1);
  FShown = Count();
  endInsertRows();
}

void THitListModel::Clear() {
  beginResetModel();
  FText.clear();
  FEnds.clear();
  FShown = 0;
  endResetModel();
}

int THitListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FShown;
}

QVariant THitListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= FShown) return {};
  if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole)
    return PathText(Index.row());
  if (Role == Qt::SizeHintRole) return QSize(0, FRowHeight);
  return {};
}
