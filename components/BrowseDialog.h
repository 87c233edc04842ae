#pragma once
// Our folder-browse dialog: a title, a tree of folders, an optional status
// line, OK and Cancel, at a fixed size. Whoever opens it steers it through a
// few operations (select a path, set the status text, enable OK) and hears
// from it once it is set up and on every change of the highlighted item.

#include "ItemIDList.h"

#include <QDialog>
#include <QSize>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class TFolderTree;
class QTreeWidgetItem;

// Option bits of the dialog's flags word.
enum TBrowseDialogFlag : unsigned {
  // OK confirms only an item with a file-system path.
  bifReturnOnlyFsDirs = 0x0001,
  // The tree holds no network domains, so this changes nothing.
  bifDontGoBelowDomain = 0x0002,
  // Shows the status line between the tree and the buttons.
  bifStatusText = 0x0004,
  // OK confirms only an item with a file-system path (every ancestor in our
  // tree that is not virtual is a folder).
  bifReturnFsAncestors = 0x0008,
  // OK confirms only the Computer node.
  bifBrowseForComputer = 0x1000,
  // The tree holds no printers, so OK confirms nothing.
  bifBrowseForPrinter = 0x2000,
};

// Whether a dialog with the flags word Flags lets OK confirm Item.
bool CanConfirm(unsigned Flags, const TItemIDList& Item);

class TBrowseDialog : public QDialog {
  Q_OBJECT

public:
  // The client area is this size, so that an extra button at (12, 270) with
  // the height 23 sits level with OK and Cancel.
  static constexpr QSize ClientSize{320, 305};

  // A modal dialog owned by Owner (may be null), with Title above the tree,
  // the flags word Flags and the tree's root Root (none: the whole tree).
  TBrowseDialog(QWidget* Owner, const QString& Title, unsigned Flags,
                const std::optional<TItemIDList>& Root);

  // Called once the dialog is shown and its event loop runs, before the first
  // selection is reported. A handler may close the dialog.
  std::function<void(TBrowseDialog* Dialog)> OnInitialized;
  // Called on every change of the highlighted item, and for the root item
  // after OnInitialized when nothing else was highlighted by then.
  std::function<void(TBrowseDialog* Dialog, const TItemIDList& Item)> OnSelectionChanged;
  // Called when OK is pressed and is about to confirm, before the dialog closes.
  std::function<void(TBrowseDialog* Dialog)> OnConfirming;

  // Highlights the folder at Path, opening the tree down to it. Returns false
  // and changes nothing when Path is not an existing folder inside the tree.
  bool SelectPath(const QString& Path);
  // Shows Text in the status line (nothing shows without bifStatusText).
  void SetStatusText(const QString& Text);
  // Enables or disables OK (and with it the Enter key).
  void EnableOK(bool Enabled);

  // The highlighted item; after OK, the confirmed one.
  TItemIDList SelectedItem() const;
  QPushButton* OKButton() const { return FOKButton; }

  // OK: confirms the highlighted item if the flags allow it, else does nothing.
  void accept() override;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void Initialize();
  void ReportSelection(QTreeWidgetItem* Current);

  const unsigned FFlags;
  QLabel* const FTitleLabel;
  TFolderTree* const FTree;
  QLabel* const FStatusLabel;
  QPushButton* const FOKButton;
  QPushButton* const FCancelButton;
  bool FInitializeQueued = false;
  bool FSelectionReported = false;
};
