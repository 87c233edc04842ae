// The folder box takes what a desktop hands it: a path as a shell reads it
// ("~/src"), a file URI copied from a file manager, a folder dropped from
// one; and it offers the folders that begin with what is typed.

#include "Form1.h"

#include "FolderText.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCompleter>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>

void TForm1::SetUpFolderBox() {
  auto* Completer = new QCompleter(edFolder);
  auto* Folders = new QFileSystemModel(Completer);
  // Hidden folders are left out, as the search and the folder dialog leave
  // them out.
  Folders->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
  Folders->setRootPath(QString());
  Completer->setModel(Folders);
  edFolder->setCompleter(Completer);
  // The model reads a folder only once asked for it; the completer asks
  // only for folders the model has read. It reads on a thread of its own.
  connect(edFolder, &QLineEdit::textEdited, Folders, [Folders](const QString& Text) {
    Folders->index(Text.left(Text.lastIndexOf(QLatin1Char('/')) + 1));
  });
  edFolder->installEventFilter(this);
  // After the completer's own filter, so that this one comes first.
  Completer->popup()->installEventFilter(this);
}

// Return in the open list of folders takes the highlighted folder, as in
// the list of mask presets; Qt's completer would pass the key on to the box
// too, which would start a search.
bool TForm1::FolderOfferKeyPress(QEvent* Event) {
  if (Event->type() != QEvent::KeyPress) return false;
  const auto* Key = static_cast<QKeyEvent*>(Event);
  QCompleter* const Completer = edFolder->completer();
  const QModelIndex Highlighted = Completer->popup()->currentIndex();
  if ((Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter) || !Highlighted.isValid())
    return false;
  const auto* Offer = qobject_cast<QAbstractProxyModel*>(Completer->completionModel());
  edFolder->setText(Completer->pathFromIndex(Offer->mapToSource(Highlighted)));
  Completer->popup()->hide();
  return true;
}

void TForm1::SetFolder(const std::string& Path) {
  edFolder->setText(QString::fromLocal8Bit(Path));
  FFolderPath = Path;
}

std::string TForm1::FolderToSearch() const {
  // The box's text decides when it was set some other way.
  if (FFolderPath && edFolder->text() == QString::fromLocal8Bit(*FFolderPath)) return *FFolderPath;
  return FolderOfText(edFolder->text(), HomeFolder());
}

// A drop that names a folder replaces the box's text with it, whatever the
// drop offers besides; any other drop is refused, as no text but a folder
// belongs in the box. Text dragged within the box moves as in any box.
bool TForm1::FolderBoxDragEvent(QEvent* Event) {
  const auto Type = Event->type();
  if (Type != QEvent::DragEnter && Type != QEvent::DragMove && Type != QEvent::Drop) return false;
  auto* Drag = static_cast<QDropEvent*>(Event);
  if (Drag->source() == edFolder) return false;
  const std::optional<std::string> Folder = DroppedFolder(*Drag->mimeData(), HomeFolder());
  // A copy or a link only: a drop taken as a move would let the file
  // manager remove the folder.
  const Qt::DropActions Offered = Drag->possibleActions();
  const Qt::DropAction Action = Offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction;
  if (!Folder || !(Offered & Action)) {
    Drag->ignore();
    return true;
  }
  Drag->setDropAction(Action);
  Drag->accept();
  if (Type == QEvent::Drop) {
    SetFolder(*Folder);
    edFolder->setFocus(Qt::OtherFocusReason);
  }
  return true;
}
