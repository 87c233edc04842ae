/*
 * Shows folders as a tree whose nodes carry their kind, display path, native path and a populated
 * mark as item data. SetRoot builds the root and any virtual nodes at once, while a folder is
 * listed by Populate on its first expansion. SelectPath starts from the deepest node already
 * present that contains the target and goes down from there, filling each level on the way.
 * Display paths serve for matching and captions, native paths for reaching the disk.
 */
#include "FolderTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeWidgetItemIterator>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// irPopulated is unset on a new node and then reads as false, so a folder counts as not yet
// listed.
enum TItemRole { irKind = Qt::UserRole, irPath, irNativePath, irPopulated };

// The slash added to the prefix keeps "/home/al" from passing as an ancestor of "/home/alice"; "/"
// already ends in one and is used as it is.
bool IsAncestorOrSelf(const QString& Ancestor, const QString& Path) {
  if (Path == Ancestor) return true;
  const QString Prefix = Ancestor.endsWith(QLatin1Char('/')) ? Ancestor : Ancestor + QLatin1Char('/');
  return Path.startsWith(Prefix);
}

QString ChildPath(const QString& Parent, const QString& Name) {
  return Parent.endsWith(QLatin1Char('/')) ? Parent + Name : Parent + QLatin1Char('/') + Name;
}

// "/" has no file name, so the whole path becomes its caption.
QString CaptionOf(const QString& Path) {
  const QString Name = QFileInfo(Path).fileName();
  return Name.isEmpty() ? Path : Name;
}

// Only volumes a person would browse: real devices and network shares, not
// the kernel's pseudo file systems or files bind-mounted into a container.
bool IsBrowsableVolume(const QStorageInfo& Volume) {
  // "/" is left out because AddComputerChildren adds it itself.
  if (!Volume.isValid() || Volume.rootPath() == QLatin1String("/")) return false;
  if (!QFileInfo(Volume.rootPath()).isDir()) return false;
  const QByteArray Device = Volume.device();
  const QByteArray Type = Volume.fileSystemType();
  return Device.startsWith("/dev/") || Type.startsWith("nfs") || Type == "cifs" ||
         Type == "smb3" || Type.startsWith("fuse.");
}

// A cheap guess made without listing Path: most file systems count a folder's
// subfolders in its link count (2 + their number); others report 1, and
// then only expanding the folder tells.
bool MayHaveSubfolders(const QByteArray& Path) {
  struct stat Status {};
  // A failed stat also counts as "may have", which leaves the answer to Populate when the node is
  // expanded.
  return ::stat(Path.constData(), &Status) != 0 || Status.st_nlink != 2;
}

// The subfolders of the folder at Path, hidden ones left out, sorted by name
// ignoring case; each by its name's bytes, which need not be valid text.
QList<QByteArray> SubfolderNames(const QByteArray& Path) {
  QList<QByteArray> Names;
  std::error_code Error;
  // Errors end the loop instead of throwing: an unreadable folder gives an empty list, and a
  // failure halfway keeps the names found so far.
  for (fs::directory_iterator Entry(Path.toStdString(), Error), End; !Error && Entry != End;
       Entry.increment(Error)) {
    const std::string Name = Entry->path().filename().native();
    // A separate error code, so that an entry whose type cannot be read is skipped without ending
    // the listing.
    std::error_code NotAFolder;
    if (!Name.starts_with('.') && Entry->is_directory(NotAFolder))
      Names << QByteArray::fromStdString(Name);
  }
  // The names are decoded only for comparing; the list keeps the raw bytes.
  std::sort(Names.begin(), Names.end(), [](const QByteArray& A, const QByteArray& B) {
    return QString::fromLocal8Bit(A).compare(QString::fromLocal8Bit(B), Qt::CaseInsensitive) < 0;
  });
  return Names;
}

QByteArray ChildNativePath(const QByteArray& Parent, const QByteArray& Name) {
  return Parent.endsWith('/') ? Parent + Name : Parent + '/' + Name;
}

}  // namespace

TFolderTree::TFolderTree(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemExpanded, this, &TFolderTree::Populate);
}

TItemIDList TFolderTree::ItemOf(const QTreeWidgetItem* Item) {
  if (!Item) return TItemIDList::Desktop();
  switch (static_cast<TItemKind>(Item->data(0, irKind).toInt())) {
    case TItemKind::ikDesktop: return TItemIDList::Desktop();
    case TItemKind::ikComputer: return TItemIDList::Computer();
    case TItemKind::ikFolder: break;
  }
  return TItemIDList::Folder(Item->data(0, irPath).toString(),
                             Item->data(0, irNativePath).toByteArray());
}

// The node returned has no parent yet: the caller must insert it into the tree, which then owns
// it.
QTreeWidgetItem* TFolderTree::NewItem(const TItemIDList& Item, const QString& Caption) {
  auto* Node = new QTreeWidgetItem(QStringList(Caption));
  Node->setData(0, irKind, static_cast<int>(Item.Kind()));
  Node->setData(0, irPath, Item.Path());
  Node->setData(0, irNativePath, Item.NativePath());
  // The virtual nodes have no path to examine and are expandable from the start.
  const bool Expandable = !Item.HasPath() || MayHaveSubfolders(Item.NativePath());
  Node->setChildIndicatorPolicy(Expandable ? QTreeWidgetItem::ShowIndicator
                                           : QTreeWidgetItem::DontShowIndicator);
  return Node;
}

QTreeWidgetItem* TFolderTree::AddItem(QTreeWidgetItem* Parent, const TItemIDList& Item,
                                      const QString& Caption) {
  QTreeWidgetItem* Node = NewItem(Item, Caption);
  if (Parent) {
    Parent->addChild(Node);
  } else {
    addTopLevelItem(Node);
  }
  return Node;
}

void TFolderTree::AddComputerChildren(QTreeWidgetItem* Computer) {
  // Marked as populated because the node has no path: Populate would find nothing to list and take
  // its indicator away.
  Computer->setData(0, irPopulated, true);
  AddItem(Computer, TItemIDList::Folder(QStringLiteral("/")), QStringLiteral("/"));
  for (const QStorageInfo& Volume : QStorageInfo::mountedVolumes()) {
    if (IsBrowsableVolume(Volume))
      AddItem(Computer, TItemIDList::Folder(Volume.rootPath()), Volume.rootPath());
  }
}

void TFolderTree::AddDesktopChildren(QTreeWidgetItem* Desktop) {
  Desktop->setData(0, irPopulated, true);
  AddItem(Desktop, TItemIDList::Folder(QDir::homePath()), tr("Home"));
  const QString DesktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The second test avoids showing the home folder twice when it also serves as the desktop
  // folder.
  if (QFileInfo(DesktopFolder).isDir() && DesktopFolder != QDir::homePath())
    AddItem(Desktop, TItemIDList::Folder(DesktopFolder), tr("Desktop"));
  AddComputerChildren(AddItem(Desktop, TItemIDList::Computer(), tr("Computer")));
}

void TFolderTree::SetRoot(const std::optional<TItemIDList>& Root) {
  clear();
  const TItemIDList Item = Root.value_or(TItemIDList::Desktop());
  QTreeWidgetItem* RootNode = nullptr;
  switch (Item.Kind()) {
    case TItemKind::ikDesktop:
      RootNode = AddItem(nullptr, Item, tr("Desktop"));
      AddDesktopChildren(RootNode);
      break;
    case TItemKind::ikComputer:
      RootNode = AddItem(nullptr, Item, tr("Computer"));
      AddComputerChildren(RootNode);
      break;
    case TItemKind::ikFolder:
      RootNode = AddItem(nullptr, Item, CaptionOf(Item.Path()));
      break;
  }
  // Blocking signals also silences itemExpanded, so Populate does not run for the expansion below;
  // the Desktop node has its children by then.
  const QSignalBlocker Quiet(this);
  setCurrentItem(RootNode);
  if (!Root) RootNode->setExpanded(true);
}

void TFolderTree::Populate(QTreeWidgetItem* Item) {
  // A folder is listed once. Collapsing and expanding it again does not read the disk, so later
  // changes there show only after SetRoot rebuilds the tree.
  if (Item->data(0, irPopulated).toBool()) return;
  Item->setData(0, irPopulated, true);
  const QString Path = Item->data(0, irPath).toString();
  const QByteArray NativePath = Item->data(0, irNativePath).toByteArray();
  const QList<QByteArray> Names = SubfolderNames(NativePath);
  QList<QTreeWidgetItem*> Children;
  Children.reserve(Names.size());
  for (const QByteArray& Name : Names) {
    const QString Caption = QString::fromLocal8Bit(Name);
    // The native path grows from the raw bytes, not the caption, so a name that does not decode
    // cleanly still leads to its folder.
    Children << NewItem(TItemIDList::Folder(ChildPath(Path, Caption), ChildNativePath(NativePath, Name)),
                        Caption);
  }
  // One insertion for the lot: the view relays out once, not once per child.
  Item->addChildren(Children);
  // Corrects the guess made in NewItem, for instance for a link count of 1 on a folder without
  // subfolders.
  if (Names.isEmpty()) Item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

// The longest matching path wins: for "/home/al/docs", a node "/home/al" beats "/". Among equal
// paths the first in tree order stays. Virtual nodes are passed over, and null means that no node
// contains Path.
QTreeWidgetItem* TFolderTree::DeepestAncestorOf(const QString& Path) const {
  QTreeWidgetItem* Best = nullptr;
  qsizetype BestLength = -1;
  for (QTreeWidgetItemIterator It(const_cast<TFolderTree*>(this)); *It; ++It) {
    const QString ItemPath = (*It)->data(0, irPath).toString();
    if (!ItemPath.isEmpty() && ItemPath.length() > BestLength && IsAncestorOrSelf(ItemPath, Path)) {
      Best = *It;
      BestLength = ItemPath.length();
    }
  }
  return Best;
}

QTreeWidgetItem* TFolderTree::ChildFolder(QTreeWidgetItem* Parent, const QString& Name) {
  // Does nothing if the expansion has already filled the node; otherwise the search below would
  // miss listed folders and add them again.
  Populate(Parent);
  const QString Path = ChildPath(Parent->data(0, irPath).toString(), Name);
  for (int i = 0; i < Parent->childCount(); ++i) {
    if (Parent->child(i)->data(0, irPath).toString() == Path) return Parent->child(i);
  }
  // A hidden folder is not listed, but a caller may still name it.
  Parent->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  // This name comes from the caller as text, not from a listing, so its bytes have to be encoded
  // here.
  const QByteArray NativePath =
      ChildNativePath(Parent->data(0, irNativePath).toByteArray(), QFile::encodeName(Name));
  return AddItem(Parent, TItemIDList::Folder(Path, NativePath), Name);
}

bool TFolderTree::SelectPath(const QString& Path) {
  if (Path.isEmpty() || !QFileInfo(Path).isDir()) return false;
  // Node paths are absolute and have no trailing slash, so the target is brought to the same form
  // before comparing.
  const QString Target = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
  QTreeWidgetItem* Item = DeepestAncestorOf(Target);
  if (!Item) return false;
  // With the node "/home/al" and the target "/home/al/docs/x", Rest is "/docs/x" and the loop
  // visits "docs", then "x". If the node is the target itself, Rest is empty and the node is
  // selected directly.
  const QString Rest = Target.mid(Item->data(0, irPath).toString().length());
  for (const QString& Name : Rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    Item->setExpanded(true);
    Item = ChildFolder(Item, Name);
  }
  setCurrentItem(Item);
  scrollToItem(Item);
  return true;
}
