/*
 * Places rows by arithmetic instead of a stored layout: the vertical scroll bar's value is the
 * number of the top row, and every row is FRowHeight pixels high. Painting and selection turn
 * rectangles into row ranges, hit-testing turns a point into a row, and visualRect() goes from a
 * row back to pixels, so they agree on where a row lies. Changes to the row count reach the scroll
 * bar through updateGeometries(). Several overrides call QAbstractItemView directly, passing over
 * QListView, whose versions work from its own layout.
 */
#include "HitListView.h"

#include <QHoverEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace {

// Rounds down, also below zero, where a point above the first row lies.
int FloorDivide(int Numerator, int Denominator) {
  // Division in C++ rounds toward zero: -5 / 20 is 0, and as 0 * 20 > -5 the result becomes -1. An
  // exact -20 / 20 stays -1. Denominator must be above 0.
  const int Quotient = Numerator / Denominator;
  return Quotient * Denominator > Numerator ? Quotient - 1 : Quotient;
}

}  // namespace

THitListView::THitListView(int RowHeight, QWidget* Parent)
    : QListView(Parent), FRowHeight(RowHeight) {
  // The bar's value is read as a row number throughout, so the mode must not be per pixel.
  setVerticalScrollMode(ScrollPerItem);
}

// Without a model there are no rows, so RowsIn() gives an empty range and paintEvent() never gets
// as far as using the model.
int THitListView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int THitListView::FirstRowInView() const { return verticalScrollBar()->value(); }

int THitListView::RowsPerPage() const { return viewport()->height() / FRowHeight; }

int THitListView::RowAtY(int Y) const {
  const int Number = FirstRowInView() + FloorDivide(Y, FRowHeight);
  return Number >= 0 && Number < RowCount() ? Number : -1;
}

std::pair<int, int> THitListView::RowsIn(const QRect& Area) const {
  // A rectangle dragged upward or to the left can have a negative size, which would swap its
  // edges. Clamping makes the range empty outside the rows: with 3 rows of 20 pixels and the first
  // at the top, an area from y 80 to 99 gives {4, 2}.
  const QRect Rect = Area.normalized();
  return {std::max(FirstRowInView() + FloorDivide(Rect.top(), FRowHeight), 0),
          std::min(FirstRowInView() + FloorDivide(Rect.bottom(), FRowHeight), RowCount() - 1)};
}

QModelIndex THitListView::Row(int Number) const {
  return model() ? model()->index(Number, modelColumn(), rootIndex()) : QModelIndex();
}

QRect THitListView::visualRect(const QModelIndex& Index) const {
  // An empty rectangle means the index has no place in this list, which scrollTo() relies on. A
  // row scrolled out of view still gets one, above or below the viewport.
  if (!Index.isValid() || Index.parent() != rootIndex() || Index.column() != modelColumn())
    return {};
  return {0, (Index.row() - FirstRowInView()) * FRowHeight, viewport()->width(), FRowHeight};
}

QModelIndex THitListView::indexAt(const QPoint& Point) const {
  if (Point.x() < 0 || Point.x() >= viewport()->width()) return {};
  const int Number = RowAtY(Point.y());
  return Number < 0 ? QModelIndex() : Row(Number);
}

void THitListView::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
  const QRect Place = visualRect(Index);
  if (!Place.isValid()) return;
  // In a viewport lower than one row the page would be 0, and Number - Page + 1 would scroll just
  // past the row asked for.
  const int Page = std::max(RowsPerPage(), 1);
  const int First = FirstRowInView();
  const int Number = Index.row();
  const bool Above = Number < First;
  // The bottom edge is tested, so a row cut off at the lower end also counts as below.
  const bool Below = Place.bottom() > viewport()->rect().bottom();
  if (Hint == EnsureVisible && !Above && !Below) {
    viewport()->update(Place);
    return;
  }
  // With a page of 10, row 25 goes to the bottom with Top 16 and to the centre with Top 21. The
  // scroll bar clamps a Top outside its range, so a negative one needs no check here.
  int Top = First;
  if (Hint == PositionAtTop || (Hint == EnsureVisible && Above)) Top = Number;
  else if (Hint == PositionAtBottom || (Hint == EnsureVisible && Below)) Top = Number - Page + 1;
  else if (Hint == PositionAtCenter) Top = Number - (Page - 1) / 2;
  verticalScrollBar()->setValue(Top);
}

void THitListView::doItemsLayout() { QAbstractItemView::doItemsLayout(); }

void THitListView::rowsInserted(const QModelIndex& Parent, int Start, int End) {
  QAbstractItemView::rowsInserted(Parent, Start, End);
  // The range must grow first. The row numbered first plus page may be partly visible at the
  // bottom, hence the <= below; rows inserted further up shift what is shown and repaint as well.
  updateGeometries();
  if (Start <= FirstRowInView() + RowsPerPage()) viewport()->update();
}

int THitListView::verticalOffset() const { return FirstRowInView() * FRowHeight; }

// The vertical scroll bar counts rows.
void THitListView::scrollContentsBy(int Dx, int Dy) { viewport()->scroll(Dx, Dy * FRowHeight); }

void THitListView::updateGeometries() {
  const int Rows = RowCount();
  const int Page = RowsPerPage();
  QScrollBar* const Bar = verticalScrollBar();
  Bar->setSingleStep(1);
  Bar->setPageStep(Rows > Page ? Page : Rows + 1);
  // The highest value puts the last row at the end of a full page: 25 rows at 10 a page give 0 to
  // 15, and at 15 rows 15 to 24 show.
  Bar->setRange(0, std::max(Rows - Page, 0));
  horizontalScrollBar()->setRange(0, 0);
  QAbstractItemView::updateGeometries();
}

void THitListView::paintEvent(QPaintEvent* Event) {
  QStyleOptionViewItem Option;
  initViewItemOption(&Option);
  QPainter Painter(viewport());
  const QModelIndex Current = currentIndex();
  const bool Focus = (hasFocus() || viewport()->hasFocus()) && Current.isValid();
  // Kept so that each row starts from the same state; otherwise one row's selected, focus or
  // disabled flags would carry over to the next.
  const QStyle::State State = Option.state;
  const auto [First, Last] = RowsIn(Event->rect());
  for (int Number = First; Number <= Last; ++Number) {
    const QModelIndex Index = Row(Number);
    Option.rect = visualRect(Index);
    Option.state = State;
    if (selectionModel() && selectionModel()->isSelected(Index)) Option.state |= QStyle::State_Selected;
    if ((State & QStyle::State_Enabled) && !(model()->flags(Index) & Qt::ItemIsEnabled))
      Option.state &= ~QStyle::State_Enabled;
    Option.palette.setCurrentColorGroup(Option.state & QStyle::State_Enabled ? QPalette::Normal
                                                                              : QPalette::Disabled);
    if (Focus && Index == Current) Option.state |= QStyle::State_HasFocus;
    Option.state.setFlag(QStyle::State_MouseOver, Index == FHovered);
    itemDelegateForIndex(Index)->paint(&Painter, Option, Index);
  }
}

int THitListView::PageUpFrom(int Current) const {
  // Where no more than one row fits, a page is a single row, so the key still moves the cursor.
  if (FRowHeight >= viewport()->height()) return std::max(Current - 1, 0);
  // The first row below the one a page above the current row's bottom.
  const int Limit = (Current + 1) * FRowHeight - 1 - viewport()->height();
  return Limit < 0 ? 0 : Limit / FRowHeight + 1;
}

int THitListView::PageDownFrom(int Current) const {
  if (FRowHeight >= viewport()->height()) return std::min(Current + 1, RowCount() - 1);
  // The last row that ends within a page of the current row's top.
  return std::min(Current + viewport()->height() / FRowHeight - 1, RowCount() - 1);
}

QModelIndex THitListView::moveCursor(CursorAction Action, Qt::KeyboardModifiers) {
  const int Rows = RowCount();
  if (Rows == 0) return {};
  const QModelIndex Current = currentIndex();
  // With no current row, any key that moves the cursor goes to the first row.
  if (!Current.isValid()) return Row(0);
  const int Number = Current.row();
  switch (Action) {
    case MoveUp:
    case MovePrevious: return Row(std::max(Number - 1, 0));
    case MoveDown:
    case MoveNext: return Row(std::min(Number + 1, Rows - 1));
    case MovePageUp: return Row(PageUpFrom(Number));
    case MovePageDown: return Row(PageDownFrom(Number));
    case MoveHome: return Row(0);
    case MoveEnd: return Row(Rows - 1);
    default: return Current;  // one column: left and right go nowhere
  }
}

// Every row in Rect, given in viewport coordinates; none for a rectangle
// beside the rows, which clears the selection.
void THitListView::setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Command) {
  if (!selectionModel()) return;
  const auto [First, Last] = RowsIn(Rect);
  QItemSelection Selection;
  if (First <= Last) Selection.select(Row(First), Row(Last));
  selectionModel()->select(Selection, Command);
}

void THitListView::TellScreenReaders(QAccessible::Event Kind, const QModelIndex& Index) {
  if (!QAccessible::isActive() || !Index.isValid()) return;
  QAccessibleEvent Event(this, Kind);
  // The child is named by its row number, so nothing has to be looked up in a layout.
  Event.setChild(Index.row());
  QAccessible::updateAccessibility(&Event);
}

// Screen readers hear of the current and the selected row as from Qt's list
// view, whose own notes ask for its laid-out rows.
void THitListView::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  if (hasFocus()) TellScreenReaders(QAccessible::Focus, Current);
  QAbstractItemView::currentChanged(Current, Previous);
}

void THitListView::selectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) {
  // value(0) gives an invalid index for an empty list, which TellScreenReaders() drops; of several
  // rows, the first is reported.
  TellScreenReaders(QAccessible::SelectionAdd, Selected.indexes().value(0));
  TellScreenReaders(QAccessible::SelectionRemove, Deselected.indexes().value(0));
  QAbstractItemView::selectionChanged(Selected, Deselected);
}

bool THitListView::viewportEvent(QEvent* Event) {
  if (Event->type() == QEvent::HoverEnter || Event->type() == QEvent::HoverMove)
    FHovered = indexAt(static_cast<QHoverEvent*>(Event)->position().toPoint());
  else if (Event->type() == QEvent::HoverLeave || Event->type() == QEvent::Leave)
    FHovered = QPersistentModelIndex();
  // The base class comes last, so a repaint it asks for already finds the new FHovered.
  return QListView::viewportEvent(Event);
}
