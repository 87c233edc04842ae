#pragma once
// TBrowseFolder: a non-visual component through which the user picks a folder
// in our modal folder-browse dialog. Around the plain dialog it places the
// dialog over the active window, pre-selects Directory, enables OK only for a
// folder with a path, can show the highlighted path in the status line, can
// add one extra push button or check box, and raises three events.

#include "BrowseDialog.h"
#include "ItemIDList.h"

#include <QAbstractButton>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

enum TBrowseInfoFlags : std::uint8_t {
  bfFileSysDirsOnly,
  bfDontGoBelowDomain,
  bfStatusText,
  bfFileSysAncestors,
  bfBrowseForComputer,
  bfBrowseForPrinter,
};

// A set of TBrowseInfoFlags in one byte: bit n stands for the member n.
class TBrowseInfoFlagSet {
public:
  constexpr TBrowseInfoFlagSet() = default;
  constexpr TBrowseInfoFlagSet(std::initializer_list<TBrowseInfoFlags> Members) {
    for (TBrowseInfoFlags Member : Members) FBits |= Bit(Member);
  }
  constexpr bool Contains(TBrowseInfoFlags Member) const { return FBits & Bit(Member); }
  friend constexpr bool operator==(TBrowseInfoFlagSet, TBrowseInfoFlagSet) = default;

private:
  static constexpr std::uint8_t Bit(TBrowseInfoFlags Member) { return std::uint8_t(1u << Member); }
  std::uint8_t FBits = 0;
};

enum TCustomButtonType : std::uint8_t { btPushButton, btCheckBox };

enum TSHFolders : std::uint8_t {
  foDesktop,
  foDesktopExpanded,
  foPrograms,
  foControlPanel,
  foPrinters,
  foPersonal,
  foFavorites,
  foStartup,
  foRecent,
  foSendto,
  foRecycleBin,
  foStartMenu,
  foDesktopDirectory,
  foMyComputer,
  foNetwork,
  foNetworkNeighborhood,
  foFonts,
  foTemplates,
};

// The dialog itself, through which a handler steers it (SelectPath,
// SetStatusText, EnableOK, accept, reject). Valid during the call only.
using TBrowseDialogHandle = TBrowseDialog*;

using TBrowserInitializedEvent = std::function<void(QObject* Sender, TBrowseDialogHandle DialogHandle)>;
// ItemIDList belongs to the dialog and is valid during the call only.
using TSelectionChangedEvent =
    std::function<void(QObject* Sender, TBrowseDialogHandle DialogHandle,
                       const TItemIDList& ItemIDList, const QString& Directory)>;
using TCustomButtonClickEvent = std::function<void(QObject* Sender, TBrowseDialogHandle DialogHandle)>;

// The dialog's flags word for Flags: the OR of each member's option bit.
unsigned BrowseDialogFlags(TBrowseInfoFlagSet Flags);

// Top-left corner for a dialog of size Dialog over the window frame
// Foreground: centred horizontally, its top a quarter of the window's height
// below the window's top; the dialog's height plays no part. Halves and
// quarters truncate toward zero.
QPoint PlaceOver(const QRect& Foreground, const QSize& Dialog);

class TBrowseFolder : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Directory READ Directory WRITE SetDirectory)
  Q_PROPERTY(QString Title READ Title WRITE SetTitle)
  Q_PROPERTY(TBrowseInfoFlagSet Flags READ Flags WRITE SetFlags)
  Q_PROPERTY(bool ShowPathInStatusArea READ ShowPathInStatusArea WRITE SetShowPathInStatusArea)
  Q_PROPERTY(TSHFolders RootFolder READ RootFolder WRITE SetRootFolder)
  Q_PROPERTY(bool CustomButtonVisible READ CustomButtonVisible WRITE SetCustomButtonVisible)
  Q_PROPERTY(bool CustomButtonEnabled READ CustomButtonEnabled WRITE SetCustomButtonEnabled)
  Q_PROPERTY(QString CustomButtonCaption READ CustomButtonCaption WRITE SetCustomButtonCaption)
  Q_PROPERTY(int CustomButtonWidth READ CustomButtonWidth WRITE SetCustomButtonWidth)
  Q_PROPERTY(TCustomButtonType CustomButtonType READ CustomButtonType WRITE SetCustomButtonType)
  Q_PROPERTY(bool CustomButtonChecked READ CustomButtonChecked WRITE SetCustomButtonChecked)
  Q_PROPERTY(bool SyncCustomButton READ SyncCustomButton WRITE SetSyncCustomButton)

public:
  // The extra button's width when none or a width below 1 is set.
  static constexpr int DefaultCustomButtonWidth = 75;
  // The extra button's place and height in the dialog's client area.
  static constexpr QPoint CustomButtonPos{12, 270};
  static constexpr int CustomButtonHeight = 23;

  explicit TBrowseFolder(QObject* AOwner);

  // Shows the dialog modally. Returns true when the user confirmed a folder
  // with OK; then Directory and CurrentDirectory hold its path (empty for an
  // item without one). Returns false on Cancel or the close box, leaving
  // Directory as it was and CurrentDirectory at the last highlighted item.
  bool Execute();

  // The path of the item the dialog last reported as highlighted; empty at
  // first and for an item without a path. Set to Directory by OK.
  const QString& CurrentDirectory() const { return FCurrentDirectory; }
  // CurrentDirectory as the bytes the system takes, which differ from its
  // text where a folder's name is not valid text.
  const QByteArray& CurrentDirectoryPath() const { return FCurrentDirectoryPath; }

  const QString& Directory() const { return FDirectory; }
  void SetDirectory(const QString& Value) { FDirectory = Value; }
  const QString& Title() const { return FTitle; }
  void SetTitle(const QString& Value) { FTitle = Value; }
  TBrowseInfoFlagSet Flags() const { return FFlags; }
  void SetFlags(TBrowseInfoFlagSet Value) { FFlags = Value; }
  bool ShowPathInStatusArea() const { return FShowPathInStatusArea; }
  void SetShowPathInStatusArea(bool Value) { FShowPathInStatusArea = Value; }
  TSHFolders RootFolder() const { return FRootFolder; }
  void SetRootFolder(TSHFolders Value) { FRootFolder = Value; }
  bool CustomButtonVisible() const { return FCustomButtonVisible; }
  void SetCustomButtonVisible(bool Value) { FCustomButtonVisible = Value; }
  bool CustomButtonEnabled() const { return FCustomButtonEnabled; }
  // Also enables or disables the extra button of an open dialog.
  void SetCustomButtonEnabled(bool Value);
  const QString& CustomButtonCaption() const { return FCustomButtonCaption; }
  // Also relabels the extra button of an open dialog.
  void SetCustomButtonCaption(const QString& Value);
  int CustomButtonWidth() const { return FCustomButtonWidth; }
  // Stores Value, or DefaultCustomButtonWidth when Value is below 1. An open
  // dialog's button keeps its width until the next dialog.
  void SetCustomButtonWidth(int Value);
  TCustomButtonType CustomButtonType() const { return FCustomButtonType; }
  void SetCustomButtonType(TCustomButtonType Value) { FCustomButtonType = Value; }
  // The check box's tick when a dialog opens; the user's tick after OK.
  bool CustomButtonChecked() const { return FCustomButtonChecked; }
  void SetCustomButtonChecked(bool Value) { FCustomButtonChecked = Value; }
  bool SyncCustomButton() const { return FSyncCustomButton; }
  void SetSyncCustomButton(bool Value) { FSyncCustomButton = Value; }

  TBrowserInitializedEvent OnInitialized;
  TSelectionChangedEvent OnSelectionChanged;
  TCustomButtonClickEvent OnCustomButtonClick;

private:
  QWidget* OwnerWindow() const;
  void DialogInitialized(TBrowseDialog* Dialog, QWidget* Foreground);
  void CreateCustomButton(TBrowseDialog* Dialog);
  void DialogConfirming();
  void DialogSelectionChanged(TBrowseDialog* Dialog, const TItemIDList& Item);

  QString FDirectory;
  QString FTitle;
  TBrowseInfoFlagSet FFlags{bfFileSysDirsOnly, bfStatusText};
  bool FShowPathInStatusArea = false;
  TSHFolders FRootFolder = foDesktopExpanded;
  bool FCustomButtonVisible = false;
  bool FCustomButtonEnabled = true;
  QString FCustomButtonCaption;
  int FCustomButtonWidth = DefaultCustomButtonWidth;
  TCustomButtonType FCustomButtonType = btPushButton;
  bool FCustomButtonChecked = false;
  bool FSyncCustomButton = false;
  QString FCurrentDirectory;
  QByteArray FCurrentDirectoryPath;
  // The extra button of the open dialog; null when no dialog shows one.
  QPointer<QAbstractButton> FCustomButton;
};
