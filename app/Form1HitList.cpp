// The hit list's own commands: a hit opens with the left button's
// double-click or Return, its menu (Open, Open Containing Folder, Copy Path,
// Copy Name) comes with the right button, the menu key or Shift+F10, Ctrl+C
// copies its path, and it drags out to other programs. Every hand-over uses
// the hit's raw bytes.

#include "Form1.h"

#include "AppServices.h"
#include "FileManager.h"
#include "HitListModel.h"
#include "HitTransfer.h"

#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <utility>

int TForm1::SelectedHit() const {
  const QModelIndex Selected = ListBox1->currentIndex();
  if (!Selected.isValid() || !ListBox1->selectionModel()->isSelected(Selected)) return -1;
  return Selected.row();
}

// A list reached from the keyboard shows a selected hit at once, so that
// Return, the menu keys and Ctrl+C act on the row the user sees marked. A
// click selects for itself, and a click beside the rows selects nothing.
void TForm1::SelectHitOnFocus(Qt::FocusReason Reason) {
  if (Reason == Qt::MouseFocusReason || ListBox1->selectionModel()->hasSelection()) return;
  const QModelIndex Current = ListBox1->currentIndex();
  const QModelIndex Hit = Current.isValid() ? Current : ListBox1Items->index(0);
  if (Hit.isValid()) ListBox1->setCurrentIndex(Hit);
}

// Qt tells screen readers that the list's current row has the focus even
// while another control has it, so two controls would seem focused at once.
// The list has no current row while it is out of focus; the row comes back
// with the focus, and the selection stays all along.
void TForm1::ParkHitCursor() {
  FParkedHitCursor = ListBox1->currentIndex();
  ListBox1->selectionModel()->clearCurrentIndex();
}

void TForm1::RestoreHitCursor() {
  if (FParkedHitCursor.isValid())
    ListBox1->selectionModel()->setCurrentIndex(FParkedHitCursor, QItemSelectionModel::NoUpdate);
  FParkedHitCursor = QPersistentModelIndex();
}

void TForm1::CopySelectedPath() {
  const int Row = SelectedHit();
  if (Row >= 0) CopyToClipboard(ListBox1Items->Path(Row));
}

void TForm1::ListBox1DblClick() {
  const int Row = SelectedHit();
  if (Row >= 0) OpenFile(OpenRequestFor(ListBox1Items->Path(Row)));
}

// The menu does not hold the search up, and the list may be cleared while it
// is open: it keeps its own copy of the hit.
void TForm1::ListBox1ContextPopup(const QPoint& At) {
  const int Row = SelectedHit();
  if (Row < 0) return;
  const std::string Path(ListBox1Items->Path(Row));
  auto* Menu = new QMenu(this);
  Menu->setAttribute(Qt::WA_DeleteOnClose);
  Menu->addAction(QStringLiteral("Open"), this, [this, Path] { OpenFile(OpenRequestFor(Path)); });
  Menu->addAction(QStringLiteral("Open Containing Folder"), this,
                  [this, Path] { ShowContainingFolder(Path); });
  Menu->addSeparator();
  Menu->addAction(QStringLiteral("Copy Path"), this, [Path] { CopyToClipboard(Path); });
  Menu->addAction(QStringLiteral("Copy Name"), this,
                  [Path] { CopyToClipboard(FileNamePart(Path)); });
  Menu->popup(At);
}

// Without a file manager on the session bus the folder opens as a hit does,
// unless the desktop would open it with this very program.
void TForm1::ShowContainingFolder(const std::string& Path) {
  const TFilePlace Place = PlaceOf(Path);
  ShowInFileManager(Place.File, this, [this, Folder = Place.Folder] {
    if (FolderHandler() != DesktopEntryName + QStringLiteral(".desktop"))
      OpenFile(OpenRequestFor(Folder));
    else
      ShowErrorReport(QStringLiteral("Cannot show the folder %1: no file manager answered, and "
                                     "the desktop opens folders with this program.")
                          .arg(QString::fromLocal8Bit(Folder)));
  });
}

void TForm1::ShowHitMenuAtSelection() {
  const int Row = SelectedHit();
  if (Row < 0) return;
  const QModelIndex Hit = ListBox1Items->index(Row);
  ListBox1->scrollTo(Hit);
  ListBox1ContextPopup(ListBox1->viewport()->mapToGlobal(ListBox1->visualRect(Hit).bottomLeft()));
}

void TForm1::DragHit(int Row) {
  auto* Drag = new QDrag(this);
  Drag->setMimeData(HitMimeData(ListBox1Items->Path(Row)).release());
  Drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == edFolder) return FolderBoxDragEvent(Event) || QWidget::eventFilter(Watched, Event);
  if (Watched == edFolder->completer()->popup())
    return FolderOfferKeyPress(Event) || QWidget::eventFilter(Watched, Event);
  if (Watched == ListBox1 && Event->type() == QEvent::FocusIn) {
    RestoreHitCursor();
    SelectHitOnFocus(static_cast<QFocusEvent*>(Event)->reason());
  }
  if (Watched == ListBox1 && Event->type() == QEvent::FocusOut) ParkHitCursor();
  if (Watched == ListBox1 && Event->type() == QEvent::KeyPress &&
      HitListKeyPress(*static_cast<QKeyEvent*>(Event)))
    return true;
  // The keys that ask for the menu have opened it already.
  if (Watched == ListBox1 && Event->type() == QEvent::ContextMenu) return true;
  if (Watched == ListBox1->viewport() && HitListMouseEvent(Event)) return true;
  return QWidget::eventFilter(Watched, Event);
}

bool TForm1::HitListKeyPress(const QKeyEvent& Key) {
  const bool Menu = Key.key() == Qt::Key_Menu ||
                    (Key.key() == Qt::Key_F10 && Key.modifiers() == Qt::ShiftModifier);
  if (Menu) ShowHitMenuAtSelection();
  else if (Key.key() == Qt::Key_Return || Key.key() == Qt::Key_Enter) ListBox1DblClick();
  // Qt's own copy would take the shown text, which may have lost bytes.
  else if (Key.matches(QKeySequence::Copy)) CopySelectedPath();
  else return false;
  return true;
}

bool TForm1::HitListMouseEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) ListBox1DblClick();
      return false;
    case QEvent::ContextMenu: {
      const QPoint At = static_cast<QContextMenuEvent*>(Event)->pos();
      const QModelIndex Hit = ListBox1->indexAt(At);
      if (Hit.isValid()) {
        ListBox1->setCurrentIndex(Hit);
        ListBox1ContextPopup(ListBox1->viewport()->mapToGlobal(At));
      }
      return true;
    }
    case QEvent::MouseButtonPress: {
      const auto* Mouse = static_cast<QMouseEvent*>(Event);
      FDragStart = Mouse->position().toPoint();
      FDragRow = Mouse->button() == Qt::LeftButton ? ListBox1->indexAt(FDragStart).row() : -1;
      return false;
    }
    case QEvent::MouseMove: {
      const auto* Mouse = static_cast<QMouseEvent*>(Event);
      if (FDragRow < 0 || !(Mouse->buttons() & Qt::LeftButton) ||
          (Mouse->position().toPoint() - FDragStart).manhattanLength() <
              QApplication::startDragDistance())
        return false;
      const int Row = std::exchange(FDragRow, -1);
      DragHit(Row);
      return true;
    }
    default:
      return false;
  }
}
