/*
 * Runs the modal folder picker and carries its outcome back into the component. Execute keeps the
 * dialog on its stack and blocks in exec; meanwhile the dialog calls back for placement,
 * pre-selection and the extra button, and again when the highlight changes. Those highlight calls
 * overwrite the current-directory fields even if the user then cancels, whereas Execute writes
 * FDirectory only after an accepted exec.
 */
#include "BrowseFolder.h"

#include "SpecialFolders.h"
#include "StatusText.h"
#include "WineFonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include <array>

namespace {

// The dialog's option bit of each TBrowseInfoFlags member, by ordinal.
constexpr std::array<unsigned, 6> OptionBits{bifReturnOnlyFsDirs, bifDontGoBelowDomain,
                                             bifStatusText,       bifReturnFsAncestors,
                                             bifBrowseForComputer, bifBrowseForPrinter};

// The classic default control font, "MS Sans Serif" at 8 points (96 dpi).
constexpr int DefaultFontPixelHeight = 11;

}  // namespace

unsigned BrowseDialogFlags(TBrowseInfoFlagSet Flags) {
  unsigned Word = 0;
  // The table is indexed by ordinal, so its order must match the enum. The default set holds
  // ordinals 0 and 2: 0x0001 | 0x0004 = 0x0005.
  for (std::size_t Member = 0; Member < OptionBits.size(); ++Member) {
    if (Flags.Contains(static_cast<TBrowseInfoFlags>(Member))) Word |= OptionBits[Member];
  }
  return Word;
}

QPoint PlaceOver(const QRect& Foreground, const QSize& Dialog) {
  // A 320-wide dialog over an 800x600 frame at (100, 100) gets x = 100 + 400 - 160 = 340 and y =
  // 100 + 150 = 250.
  return QPoint(Foreground.x() + Foreground.width() / 2 - Dialog.width() / 2,
                Foreground.y() + Foreground.height() / 4);
}

TBrowseFolder::TBrowseFolder(QObject* AOwner) : QObject(AOwner) {}

QWidget* TBrowseFolder::OwnerWindow() const {
  const auto* Owner = qobject_cast<QWidget*>(parent());
  return Owner ? Owner->window() : nullptr;
}

bool TBrowseFolder::Execute() {
  // Read before the dialog shows, as the dialog itself becomes the active
  // window. With no window of ours active, the owner window stands in.
  QWidget* const Owner = OwnerWindow();
  // The QPointer turns null if that window is destroyed before the queued handler runs; the dialog
  // is then not moved.
  const QPointer<QWidget> Foreground = QApplication::activeWindow() ? QApplication::activeWindow() : Owner;
  TBrowseDialog Dialog(Owner, FTitle, BrowseDialogFlags(FFlags), SpecialFolderRoot(FRootFolder));
  Dialog.OnInitialized = [this, Foreground](TBrowseDialog* Sender) { DialogInitialized(Sender, Foreground); };
  Dialog.OnSelectionChanged = [this](TBrowseDialog* Sender, const TItemIDList& Item) {
    DialogSelectionChanged(Sender, Item);
  };
  if (Dialog.exec() != QDialog::Accepted) return false;
  FDirectory = Dialog.SelectedItem().Path();
  FCurrentDirectory = FDirectory;
  FCurrentDirectoryPath = Dialog.SelectedItem().NativePath();
  return true;
}

void TBrowseFolder::DialogInitialized(TBrowseDialog* Dialog, QWidget* Foreground) {
  if (Foreground) Dialog->move(PlaceOver(Foreground->frameGeometry(), Dialog->frameGeometry().size()));
  // Comes before the button is created: a changed highlight reports at once through
  // DialogSelectionChanged, which may update the FCustomButtonEnabled that CreateCustomButton
  // reads.
  Dialog->SelectPath(FDirectory);
  if (FCustomButtonVisible) CreateCustomButton(Dialog);
  if (OnInitialized) OnInitialized(this, Dialog);
}

void TBrowseFolder::CreateCustomButton(TBrowseDialog* Dialog) {
  QAbstractButton* Button = nullptr;
  if (FCustomButtonType == btCheckBox) {
    Button = new QCheckBox(Dialog);
    Button->setChecked(FCustomButtonChecked);
  } else {
    Button = new QPushButton(Dialog);
  }
  Button->setObjectName(QStringLiteral("CustomButton"));
  Button->setText(FCustomButtonCaption);
  Button->setGeometry(QRect(CustomButtonPos, QSize(FCustomButtonWidth, CustomButtonHeight)));
  Button->setFont(WineFont(QStringLiteral("MS Sans Serif"), DefaultFontPixelHeight));
  Button->setEnabled(FCustomButtonEnabled);
  // Qt keeps a child added to an already visible parent hidden until it is shown.
  Button->show();
  connect(Button, &QAbstractButton::clicked, this, [this, Dialog] {
    if (OnCustomButtonClick) OnCustomButtonClick(this, Dialog);
  });
  // Hooked only along with a button, so a dialog without one leaves FCustomButtonChecked alone.
  Dialog->OnConfirming = [this](TBrowseDialog*) { DialogConfirming(); };
  // The dialog owns the button; once both are destroyed this pointer clears itself and the setters
  // merely store.
  FCustomButton = Button;
}

void TBrowseFolder::DialogConfirming() {
  // The user's tick counts only when confirmed; Cancel leaves the property.
  if (FCustomButtonType == btCheckBox) FCustomButtonChecked = FCustomButton && FCustomButton->isChecked();
}

void TBrowseFolder::DialogSelectionChanged(TBrowseDialog* Dialog, const TItemIDList& Item) {
  FCurrentDirectory = Item.Path();
  FCurrentDirectoryPath = Item.NativePath();
  if (FShowPathInStatusArea) Dialog->SetStatusText(ShortenPathForStatus(FCurrentDirectory));
  // The dialog has just set OK by its flags, so this call decides the button's final state; accept
  // tests the flags again.
  Dialog->EnableOK(Item.HasPath());
  // Using the setter changes the property too, so the next dialog starts from the last state.
  if (FSyncCustomButton) SetCustomButtonEnabled(Item.HasPath());
  if (OnSelectionChanged) OnSelectionChanged(this, Dialog, Item, FCurrentDirectory);
}

void TBrowseFolder::SetCustomButtonEnabled(bool Value) {
  FCustomButtonEnabled = Value;
  if (FCustomButton) FCustomButton->setEnabled(Value);
}

void TBrowseFolder::SetCustomButtonCaption(const QString& Value) {
  FCustomButtonCaption = Value;
  if (FCustomButton) FCustomButton->setText(Value);
}

void TBrowseFolder::SetCustomButtonWidth(int Value) {
  FCustomButtonWidth = Value > 0 ? Value : DefaultCustomButtonWidth;
}
