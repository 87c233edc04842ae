#pragma once
// The folder tree of the folder-browse dialog. Under the virtual Desktop it
// holds the home folder, the desktop folder and the virtual Computer node,
// which holds "/" and the mounted volumes. A folder lists its subfolders only
// when it is first expanded, so opening the dialog never walks a disk.

#include "ItemIDList.h"

#include <QTreeWidget>

#include <optional>

class TFolderTree : public QTreeWidget {
  Q_OBJECT

public:
  explicit TFolderTree(QWidget* Parent);

  // Fills the tree for Root and makes the root item current without a
  // selection-change signal. No root shows the Desktop expanded; the Desktop
  // item shows it collapsed; a folder or the Computer node shows only that
  // part of the tree.
  void SetRoot(const std::optional<TItemIDList>& Root);

  // Makes the folder at Path current, expanding the tree down to it (hidden
  // folders on the way are added). Returns false, changing nothing, when Path
  // is not an existing folder or lies outside the tree's root.
  bool SelectPath(const QString& Path);

  // The item that Item stands for; the Desktop for null.
  static TItemIDList ItemOf(const QTreeWidgetItem* Item);

private:
  static QTreeWidgetItem* NewItem(const TItemIDList& Item, const QString& Caption);
  QTreeWidgetItem* AddItem(QTreeWidgetItem* Parent, const TItemIDList& Item, const QString& Caption);
  void AddComputerChildren(QTreeWidgetItem* Computer);
  void AddDesktopChildren(QTreeWidgetItem* Desktop);
  void Populate(QTreeWidgetItem* Item);
  QTreeWidgetItem* DeepestAncestorOf(const QString& Path) const;
  QTreeWidgetItem* ChildFolder(QTreeWidgetItem* Parent, const QString& Name);
};
