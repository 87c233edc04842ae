// The hit list's view: rows added cost nothing per row already listed, and
// keys, clicks and scrolling land where they land in Qt's own list view with
// rows of one height, which the view stands in for.

#include "HitListView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <memory>

// Drives THitListView and a stock QListView with the same input and compares the outcome, so Qt's
// own behaviour is the expected value and hardly any row numbers are written out. TViews builds
// both views over one TCountingModel; the _data slots supply the cases, and the slot of the same
// name plays each case on one view, then on the other, before comparing. Each view gets its own
// selection model from setModel, so current row and selection stay separate, while the shared
// model lets their indexes be compared directly. The cost test stands apart: it uses the new view
// alone and reads the model's index counter.
class HitListViewTest : public QObject {
  Q_OBJECT

private slots:
  void AddedRowsCostNothingPerRowListed();
  void KeysMoveAsInQtsListView_data();
  void KeysMoveAsInQtsListView();
  void ClicksSelectAsInQtsListView_data();
  void ClicksSelectAsInQtsListView();
  void ScrollingShowsRowsAsQtsListView_data();
  void ScrollingShowsRowsAsQtsListView();
  void ScrollBarCountsRowsAsQtsListView_data();
  void ScrollBarCountsRowsAsQtsListView();
};

namespace {

constexpr int RowHeight = 13;
constexpr int ListWidth = 481;
// Deliberately no multiple of RowHeight: eight rows take 104 pixels, so a row is cut off at the
// lower edge and the rounding of "rows per page" matters.
constexpr int ListHeight = 105;

// Rows of one height named by their numbers; counts the indexes it makes,
// which is how a view reaches each row.
class TCountingModel : public QAbstractListModel {
public:
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override {
    return Parent.isValid() ? 0 : FRows;
  }
  // Counts here because index() is virtual: calls from the view and from the test itself both pass
  // through it, so a test must read the counter before making indexes of its own.
  QModelIndex index(int Row, int Column = 0, const QModelIndex& Parent = QModelIndex()) const override {
    ++IndexesMade;
    return QAbstractListModel::index(Row, Column, Parent);
  }
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (Role == Qt::DisplayRole) return QString::number(Index.row());
    if (Role == Qt::SizeHintRole) return QSize(0, RowHeight);
    return {};
  }
  // Count must be at least 1, since beginInsertRows takes the first and last new row inclusively:
  // adding 10000 to 100000 rows announces 100000 to 109999. FRows may change only between the
  // begin and end calls, or views see a row count that disagrees with the signals.
  void Add(int Count) {
    beginInsertRows(QModelIndex(), FRows, FRows + Count - 1);
    FRows += Count;
    endInsertRows();
  }

  // Mutable because index() is const.
  mutable long IndexesMade = 0;

private:
  int FRows = 0;
};

// The view under test and Qt's list view set up as the window set it up
// before, side by side in one shown window, over one model.
struct TViews {
  explicit TViews(int Rows) {
    Hits = new THitListView(RowHeight, &Window);
    Qts = new QListView(&Window);
    Qts->setUniformItemSizes(true);
    Qts->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The cast gives both list entries one type, without which the loop's initializer list could
    // not be deduced.
    for (QListView* View : {static_cast<QListView*>(Hits), Qts}) {
      View->setModel(&Model);
      View->setSelectionMode(QAbstractItemView::SingleSelection);
      View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    Hits->setGeometry(0, 0, ListWidth, ListHeight);
    Qts->setGeometry(ListWidth, 0, ListWidth, ListHeight);
    // Rows come after setModel, so both views learn of them through the insertion signals, as with
    // hits arriving during a search. Zero is skipped because Add cannot announce an empty range.
    if (Rows > 0) Model.Add(Rows);
    Window.resize(2 * ListWidth, ListHeight);
    Window.show();
    Window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Window));
    QApplication::processEvents();
  }

  // Each view is handed the focus before it is used, as from the keyboard,
  // so that both start from the same current row.
  static void Focus(QListView* View) {
    View->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }

  // Declared before Window so that it is destroyed after it: Window deletes its child views while
  // the model they point to still exists.
  TCountingModel Model;
  QWidget Window;
  // Owned by Window as their parent, like Qts; never deleted here.
  THitListView* Hits;
  QListView* Qts;
};

// Gives -1 when the view has no current index.
int CurrentRow(const QListView& View) { return View.currentIndex().row(); }

}  // namespace

// Qt's list view records the place of every row whenever rows come, a
// million times over at a million hits; this view looks at the rows in view.
void HitListViewTest::AddedRowsCostNothingPerRowListed() {
  TCountingModel Model;
  QWidget Window;
  auto* View = new THitListView(RowHeight, &Window);
  View->setModel(&Model);
  View->setGeometry(0, 0, ListWidth, ListHeight);
  Model.Add(100000);
  Window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Window));
  QApplication::processEvents();
  // Reset only after the first showing, so that the initial layout and painting are not counted.
  Model.IndexesMade = 0;
  for (int Hand = 0; Hand < 10; ++Hand) {
    Model.Add(10000);
    // Lets the layout and repaint that a view puts off until the event loop run inside the
    // measured stretch.
    QApplication::processEvents();
  }
  // Ten hands add 100000 rows, so even one index per new row would exceed the limit a hundredfold.
  // The check precedes the calls below, which make indexes themselves.
  QVERIFY2(Model.IndexesMade < 1000, qPrintable(QString::number(Model.IndexesMade)));
  View->scrollToBottom();
  QVERIFY(View->viewport()->rect().contains(View->visualRect(Model.index(199999))));
}

// Expected rows are not listed, as Qt's view supplies them. The 50-row cases scroll, the 10-row
// case lets Page Down run into the last row, and with 3 rows there is nothing to scroll. "End, Up,
// Home" visits rows 999, 998 and 0.
void HitListViewTest::KeysMoveAsInQtsListView_data() {
  QTest::addColumn<int>("Rows");
  // Keys are kept as int and cast back for keyClick; QFETCH must name the same type and column as
  // declared here.
  QTest::addColumn<QList<int>>("Keys");
  QTest::newRow("Down") << 50 << QList<int>{Qt::Key_Down};
  QTest::newRow("Down, Down, Up") << 50 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up};
  QTest::newRow("Up at the top") << 50 << QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Up};
  QTest::newRow("Page Down") << 50 << QList<int>{Qt::Key_Down, Qt::Key_PageDown};
  QTest::newRow("Page Down thrice, Page Up")
      << 50 << QList<int>{Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown,
                          Qt::Key_PageUp};
  QTest::newRow("Page Up near the top")
      << 50 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_PageUp};
  QTest::newRow("Page Down past the end")
      << 10 << QList<int>{Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageDown};
  QTest::newRow("End") << 1000 << QList<int>{Qt::Key_End};
  QTest::newRow("End, Page Up") << 1000 << QList<int>{Qt::Key_End, Qt::Key_PageUp};
  QTest::newRow("End, Up, Home") << 1000 << QList<int>{Qt::Key_End, Qt::Key_Up, Qt::Key_Home};
  QTest::newRow("Left and Right stay") << 50 << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Left};
  QTest::newRow("all rows in view") << 3 << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown};
}

void HitListViewTest::KeysMoveAsInQtsListView() {
  QFETCH(int, Rows);
  QFETCH(QList<int>, Keys);
  TViews Views(Rows);
  for (QListView* View : {static_cast<QListView*>(Views.Hits), Views.Qts}) {
    TViews::Focus(View);
    for (const int Key : Keys) QTest::keyClick(View, static_cast<Qt::Key>(Key));
  }
  QCOMPARE(CurrentRow(*Views.Hits), CurrentRow(*Views.Qts));
  QCOMPARE(Views.Hits->verticalScrollBar()->value(), Views.Qts->verticalScrollBar()->value());
  // visualRect is relative to each view's viewport, so the rectangles can be equal although the
  // views stand side by side.
  QCOMPARE(Views.Hits->visualRect(Views.Hits->currentIndex()),
           Views.Qts->visualRect(Views.Qts->currentIndex()));
  QCOMPARE(Views.Hits->selectionModel()->selectedRows(), Views.Qts->selectionModel()->selectedRows());
}

void HitListViewTest::ClicksSelectAsInQtsListView_data() {
  QTest::addColumn<int>("Rows");
  QTest::addColumn<int>("Scrolled");
  QTest::addColumn<QPoint>("At");
  QTest::newRow("first row") << 50 << 0 << QPoint(5, 2);
  // With row 0 at the top, row 2 covers y 26 to 38 and row 3 starts at 39, so these two cases pin
  // the boundary between neighbours.
  QTest::newRow("a row's last pixel") << 50 << 0 << QPoint(400, 3 * RowHeight - 1);
  QTest::newRow("the next row's first pixel") << 50 << 0 << QPoint(400, 3 * RowHeight);
  // The bar counts rows, so at 17 the point y = 40 lies in the fourth row shown (40 / 13 = 3),
  // which is row 20.
  QTest::newRow("scrolled") << 50 << 17 << QPoint(20, 40);
  // Three rows end at y = 38, so this click hits no row; both views must agree on what it leaves
  // selected and current.
  QTest::newRow("beside the rows") << 3 << 0 << QPoint(20, 80);
}

void HitListViewTest::ClicksSelectAsInQtsListView() {
  QFETCH(int, Rows);
  QFETCH(int, Scrolled);
  QFETCH(QPoint, At);
  TViews Views(Rows);
  for (QListView* View : {static_cast<QListView*>(Views.Hits), Views.Qts}) {
    TViews::Focus(View);
    View->verticalScrollBar()->setValue(Scrolled);
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, At);
  }
  QCOMPARE(Views.Hits->indexAt(At), Views.Qts->indexAt(At));
  QCOMPARE(Views.Hits->selectionModel()->selectedRows(), Views.Qts->selectionModel()->selectedRows());
  QCOMPARE(CurrentRow(*Views.Hits), CurrentRow(*Views.Qts));
}

void HitListViewTest::ScrollingShowsRowsAsQtsListView_data() {
  QTest::addColumn<int>("Row");
  QTest::addColumn<int>("Hint");
  // Starting from 20, rows 0 to 8 lie above the view and the others below. Those near either end
  // cannot all take the requested position, because the bar stops at its limits.
  for (const int Row : {0, 5, 6, 7, 8, 40, 990, 999})
    for (const auto Hint : {QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
                            QAbstractItemView::PositionAtBottom, QAbstractItemView::PositionAtCenter})
      QTest::addRow("row %d, hint %d", Row, int(Hint)) << Row << int(Hint);
}

void HitListViewTest::ScrollingShowsRowsAsQtsListView() {
  QFETCH(int, Row);
  QFETCH(int, Hint);
  TViews Views(1000);
  for (QListView* View : {static_cast<QListView*>(Views.Hits), Views.Qts}) {
    View->verticalScrollBar()->setValue(20);
    View->scrollTo(Views.Model.index(Row), static_cast<QAbstractItemView::ScrollHint>(Hint));
  }
  QCOMPARE(Views.Hits->verticalScrollBar()->value(), Views.Qts->verticalScrollBar()->value());
  // The neighbours reveal a shifted layout. Beside rows 0 and 999 one of them does not exist, and
  // both views must then give the same rectangle for an invalid index.
  for (const int Shown : {Row, Row + 1, Row - 1})
    QCOMPARE(Views.Hits->visualRect(Views.Model.index(Shown)), Views.Qts->visualRect(Views.Model.index(Shown)));
}

void HitListViewTest::ScrollBarCountsRowsAsQtsListView_data() {
  QTest::addColumn<int>("Rows");
  // 7, 8 and 9 rows take 91, 104 and 117 pixels, around the point where a list 105 high begins to
  // scroll.
  for (const int Rows : {0, 1, 7, 8, 9, 1000}) QTest::addRow("%d rows", Rows) << Rows;
}

void HitListViewTest::ScrollBarCountsRowsAsQtsListView() {
  QFETCH(int, Rows);
  TViews Views(Rows);
  const QScrollBar* Hits = Views.Hits->verticalScrollBar();
  const QScrollBar* Qts = Views.Qts->verticalScrollBar();
  QCOMPARE(Hits->maximum(), Qts->maximum());
  QCOMPARE(Hits->isVisible(), Qts->isVisible());
  // The page step is compared only where there is something to scroll.
  if (Hits->maximum() > 0) QCOMPARE(Hits->pageStep(), Qts->pageStep());
}

QTEST_MAIN(HitListViewTest)
#include "HitListView_test.moc"
