#pragma once
// The list that shows the hits: a list view whose rows all have one height,
// so that where a row is follows from its number alone. Qt's own list view
// records every row's place and records them all again whenever rows are
// added: 5 to 10 ms at 200,000 hits, 35 to 45 ms on a busy machine, and
// the window answers nothing meanwhile, while a search is still adding more. Here adding rows
// costs the same at the millionth as at the tenth, and painting, hit-testing
// and the keys look only at the rows in view. It behaves as Qt's list view in
// its list mode, one column, flowing top to bottom, scrolled a row at a step:
// the same keys move the cursor as far, a click beside the rows selects
// nothing, and a screen reader sees the same list of rows.

#include <QAccessible>
#include <QListView>
#include <QPersistentModelIndex>

#include <utility>

class THitListView : public QListView {
public:
  // RowHeight is the height of every row in pixels (above 0).
  THitListView(int RowHeight, QWidget* Parent = nullptr);

  QRect visualRect(const QModelIndex& Index) const override;
  QModelIndex indexAt(const QPoint& Point) const override;
  void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;
  // Rows are never laid out one by one; only the scroll bars follow the count.
  void doItemsLayout() override;

protected:
  // New rows only move the scroll bar, unless they come into view.
  void rowsInserted(const QModelIndex& Parent, int Start, int End) override;
  int verticalOffset() const override;
  void scrollContentsBy(int Dx, int Dy) override;
  void updateGeometries() override;
  void paintEvent(QPaintEvent* Event) override;
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
  void setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Command) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void selectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) override;
  bool viewportEvent(QEvent* Event) override;

private:
  int RowCount() const;
  int FirstRowInView() const;
  // Rows wholly inside the viewport.
  int RowsPerPage() const;
  // The row at Y in viewport coordinates, or -1 where there is none.
  int RowAtY(int Y) const;
  // The first and last row that Area, in viewport coordinates, touches;
  // the first is past the last when it touches none.
  std::pair<int, int> RowsIn(const QRect& Area) const;
  QModelIndex Row(int Number) const;
  int PageUpFrom(int Current) const;
  int PageDownFrom(int Current) const;
  void TellScreenReaders(QAccessible::Event Kind, const QModelIndex& Index);

  const int FRowHeight;
  // The row under the mouse, for styles that draw it so.
  QPersistentModelIndex FHovered;
};
