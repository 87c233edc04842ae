#include "BrowseDialog.h"

#include "FolderTree.h"

#include <QLabel>
#include <QPushButton>

namespace {

constexpr int Margin = 12;
constexpr int ButtonTop = 270;
constexpr QSize ButtonSize{75, 23};
constexpr int TreeTop = 42;
constexpr int StatusTop = 244;

// A screen reader reads a line by the text it shows; an empty line is named
// for what it is, so that no control of the dialog goes unnamed.
void SetLine(QLabel* Line, const QString& Text, const QString& EmptyName) {
  Line->setText(Text);
  Line->setAccessibleName(Text.isEmpty() ? EmptyName : QString());
}

}  // namespace

bool CanConfirm(unsigned Flags, const TItemIDList& Item) {
  if (Flags & bifBrowseForPrinter) return false;
  if (Flags & bifBrowseForComputer) return Item.Kind() == TItemKind::ikComputer;
  if (Flags & (bifReturnOnlyFsDirs | bifReturnFsAncestors)) return Item.HasPath();
  return true;
}

TBrowseDialog::TBrowseDialog(QWidget* Owner, const QString& Title, unsigned Flags,
                             const std::optional<TItemIDList>& Root)
    : QDialog(Owner),
      FFlags(Flags),
      FTitleLabel(new QLabel(this)),
      FTree(new TFolderTree(this)),
      FStatusLabel(new QLabel(this)),
      FOKButton(new QPushButton(tr("OK"), this)),
      FCancelButton(new QPushButton(tr("Cancel"), this)) {
  setWindowTitle(tr("Browse for Folder"));
  setModal(true);
  setFixedSize(ClientSize);
  const int InnerWidth = ClientSize.width() - 2 * Margin;

  FTitleLabel->setObjectName(QStringLiteral("TitleLabel"));
  SetLine(FTitleLabel, Title, tr("Title"));
  FTitleLabel->setWordWrap(true);
  FTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FTitleLabel->setGeometry(Margin, 8, InnerWidth, TreeTop - 8 - 4);

  const bool HasStatus = Flags & bifStatusText;
  FTree->setObjectName(QStringLiteral("FolderTree"));
  FTree->setGeometry(Margin, TreeTop, InnerWidth, (HasStatus ? StatusTop : ButtonTop) - 4 - TreeTop);
  FTree->SetRoot(Root);
  // The title says what to pick, so it names the tree for a screen reader.
  // Not as the title's buddy: that would turn an "&" of the title into a
  // mnemonic and change what it shows.
  FTree->setAccessibleName(Title.isEmpty() ? tr("Folders") : Title);
  // The header is hidden, yet a screen reader meets its one column, which
  // would be called by its number.
  FTree->setHeaderLabel(FTree->accessibleName());

  FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  FStatusLabel->setGeometry(Margin, StatusTop, InnerWidth, 20);
  FStatusLabel->setVisible(HasStatus);
  SetStatusText(QString());

  FCancelButton->setObjectName(QStringLiteral("CancelButton"));
  FCancelButton->setGeometry(QRect(QPoint(ClientSize.width() - Margin - ButtonSize.width(), ButtonTop), ButtonSize));
  FOKButton->setObjectName(QStringLiteral("OKButton"));
  FOKButton->setGeometry(QRect(FCancelButton->pos() - QPoint(ButtonSize.width() + 8, 0), ButtonSize));
  FOKButton->setDefault(true);
  FOKButton->setEnabled(CanConfirm(FFlags, SelectedItem()));

  connect(FOKButton, &QPushButton::clicked, this, &TBrowseDialog::accept);
  connect(FCancelButton, &QPushButton::clicked, this, &TBrowseDialog::reject);
  connect(FTree, &QTreeWidget::currentItemChanged, this, &TBrowseDialog::ReportSelection);
  setTabOrder(FTree, FOKButton);
  setTabOrder(FOKButton, FCancelButton);
  FTree->setFocus();
}

bool TBrowseDialog::SelectPath(const QString& Path) { return FTree->SelectPath(Path); }

void TBrowseDialog::SetStatusText(const QString& Text) { SetLine(FStatusLabel, Text, tr("Status")); }

void TBrowseDialog::EnableOK(bool Enabled) { FOKButton->setEnabled(Enabled); }

TItemIDList TBrowseDialog::SelectedItem() const { return TFolderTree::ItemOf(FTree->currentItem()); }

void TBrowseDialog::accept() {
  if (!CanConfirm(FFlags, SelectedItem())) return;
  if (OnConfirming) OnConfirming(this);
  QDialog::accept();
}

void TBrowseDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FInitializeQueued) return;
  FInitializeQueued = true;
  // Queued, so that it runs inside the dialog's event loop, where a handler
  // may already close the dialog.
  QMetaObject::invokeMethod(this, &TBrowseDialog::Initialize, Qt::QueuedConnection);
}

void TBrowseDialog::Initialize() {
  if (OnInitialized) OnInitialized(this);
  if (isVisible() && !FSelectionReported) ReportSelection(FTree->currentItem());
}

void TBrowseDialog::ReportSelection(QTreeWidgetItem* Current) {
  if (!Current) return;
  FSelectionReported = true;
  const TItemIDList Item = TFolderTree::ItemOf(Current);
  FOKButton->setEnabled(CanConfirm(FFlags, Item));
  if (OnSelectionChanged) OnSelectionChanged(this, Item);
}
