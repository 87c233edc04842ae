#include "Form1.h"

#include "AppServices.h"
#include "BrowseFolder.h"
#include "CanvasLabel.h"
#include "ElapsedTime.h"
#include "FolderSearch.h"
#include "GradientCaption.h"
#include "HitItemDelegate.h"
#include "HitListModel.h"
#include "HitListView.h"
#include "ResultLists.h"
#include "SearchErrors.h"
#include "ThreadTimerObject.h"
#include "WineFonts.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>

#include <iterator>

namespace {

constexpr int ClientWidth = 499;
constexpr int ClientHeight = 246;
constexpr int ListRowHeight = 13;
// How often a running search really lets the window handle its events: often
// enough that Abort, the close box and the Grep box answer at once. With the
// CPUs busy, a stretch of the search and a pass both take longer than their
// own time; at 20 ms the window then went 50 ms and more without events. A
// pass costs the same however many hits are listed, and a search of 200,000
// hits takes no longer measurably with passes twice as often.
constexpr qint64 EventIntervalMs = 10;

const char* const MaskPresets[] = {
    "*.pas;*.dpr;*.dfm", "*.doc;*.xls", "*.txt", "*.exe;*.dll", "*.jpg;*.bmp;*.ico",
    "*.dbf;*.dbt;*.mdx;*.ndx", "*.zip", "*.hlp", "*.htm", "*.pdf"};

template <typename TWidget>
TWidget* Named(TWidget* Widget, const char* Name, int Left, int Top, int Width, int Height) {
  Widget->setObjectName(QLatin1String(Name));
  Widget->setGeometry(Left, Top, Width, Height);
  return Widget;
}

// The box's editor is a control of its own in the focus chain, placed where
// it is created. Created later than the box, it would sit at the chain's end,
// just before the first control, and Shift+Tab from the folder box would
// jump to the mask box.
QComboBox* EditableComboBox(QWidget* Parent) {
  auto* Box = new QComboBox(Parent);
  Box->setEditable(true);
  return Box;
}

std::string Bytes(const QString& Text) { return Text.toLocal8Bit().toStdString(); }

QString FoundCountText(int Count) { return QString::fromLatin1(FoundText(Count)); }

}  // namespace

const QString TForm1::AppTitle = QStringLiteral("File Finder");

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent),
      Label1(Named(new QLabel(QStringLiteral("Start in Folder"), this), "Label1", 8, 8, 68, 13)),
      edFolder(Named(new QLineEdit(this), "edFolder", 8, 24, 257, 21)),
      Button2(Named(new QPushButton(QStringLiteral("..."), this), "Button2", 272, 24, 25, 21)),
      Label2(Named(new QLabel(QStringLiteral("File Mask(s)"), this), "Label2", 312, 8, 56, 13)),
      cbMask(Named(EditableComboBox(this), "cbMask", 312, 24, 177, 21)),
      CheckBox1(Named(new QCheckBox(QStringLiteral("Include Sub Folders"), this), "CheckBox1",
                      8, 56, 129, 17)),
      Label3(Named(new QLabel(QStringLiteral("Text to Find"), this), "Label3", 312, 56, 58, 13)),
      CheckBox2(Named(new QCheckBox(QStringLiteral("Grep"), this), "CheckBox2", 264, 72, 41, 17)),
      Edit1(Named(new QLineEdit(this), "Edit1", 312, 72, 177, 21)),
      lblNumberFound(Named(new QLabel(this), "lblNumberFound", 8, 88, 3, 13)),
      ListBox1(Named(new THitListView(ListRowHeight, this), "ListBox1", 8, 104, 481, 105)),
      Label4(Named(new TCanvasLabel(this), "Label4", 10, 220, 68, 13)),
      Button1(Named(new QPushButton(QStringLiteral("Search"), this), "Button1", 156, 216, 89, 25)),
      Button3(Named(new QPushButton(QStringLiteral("Abort"), this), "Button3", 255, 216, 89, 25)),
      Timer1(new TThreadTimer(this)),
      BrowseFolder1(new TBrowseFolder(this)),
      RxGradientCaption1(new TGradientCaption(this)),
      ListBox1Items(new THitListModel(ListRowHeight, this)) {
  SetMessageOwner(this);
  SetUpControls();
  SetUpFolderBox();
  SetTabOrder();
  NameControlsForScreenReaders();

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(edFolder, &QLineEdit::textEdited, this, [this] { FFolderPath.reset(); });
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  // Return in a box presses Search, as on a form with a default button; the
  // button is disabled while a search runs, and a click then does nothing.
  // The list's Return opens its hit, and the open list of presets takes
  // Return for itself.
  for (QLineEdit* Box : {edFolder, cbMask->lineEdit(), Edit1})
    connect(Box, &QLineEdit::returnPressed, Button1, &QPushButton::click);
  // On every change of the tick, not only a click: a screen reader's or other
  // assistive tool's "toggle" must enable the text box as a click does.
  connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
  Timer1->SetOnTimerInterval([this](QObject* Sender) { Timer1Timer(Sender); });
  // The list's own signals do not fit its handlers: doubleClicked comes only
  // on an item and for any button, activated also on a single click where
  // the desktop opens items so. A double-click anywhere in the list opens
  // the selected hit, as on the platform this window was drawn for, and only
  // the left button's does; so the raw mouse and key events are caught here.
  ListBox1->installEventFilter(this);
  ListBox1->viewport()->installEventFilter(this);

  FormCreate();
}

TForm1::~TForm1() {
  // The clock's thread must be gone before the controls it reports to.
  Timer1->SetEnabled(false);
}

void TForm1::SetUpControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(ClientWidth, ClientHeight);
  setFont(WineFont(QStringLiteral("Tahoma"), 11));
  RxGradientCaption1->setObjectName(QStringLiteral("RxGradientCaption1"));
  RxGradientCaption1->SetFormCaption(AppTitle);
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());

  // Labels size themselves to their captions, so that no font cuts one.
  for (QLabel* Label : {Label1, Label2, Label3}) Label->adjustSize();
  Button2->setToolTip(QStringLiteral("Browse for folder"));
  cbMask->setInsertPolicy(QComboBox::NoInsert);
  cbMask->setCompleter(nullptr);
  for (const char* Preset : MaskPresets) cbMask->addItem(QLatin1String(Preset));
  cbMask->setCurrentIndex(-1);
  cbMask->setEditText(QString());
  cbMask->setToolTip(QStringLiteral("Can search on multiple file masks"));
  CheckBox2->setToolTip(QStringLiteral("Enable search for text in files"));
  // Qt's indicator sits further from its text than the classic one; closer
  // spacing keeps "Grep" whole in its narrow box.
  CheckBox2->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  Edit1->setToolTip(QStringLiteral("Case sensitive"));
  Edit1->setEnabled(false);
  Edit1->setAutoFillBackground(true);
  Button1->setToolTip(QStringLiteral("Start search"));
  for (QPushButton* Button : {Button1, Button2, Button3}) {
    Button->setAutoDefault(false);
    Button->setDefault(false);
  }

  ListBox1->setModel(ListBox1Items);
  ListBox1->setItemDelegate(new THitItemDelegate(ListBox1));
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A long path keeps its file name in view; its tool-tip shows it whole.
  ListBox1->setTextElideMode(Qt::ElideMiddle);

  Label4->SetCaption(ElapsedText(0));

  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->SetInterval(1000);
  BrowseFolder1->setObjectName(QStringLiteral("BrowseFolder1"));
  BrowseFolder1->SetFlags({bfFileSysDirsOnly, bfStatusText});
  edFolder->setFocus();
  CheckBox2Click();
}

void TForm1::SetTabOrder() {
  QWidget* const Order[] = {edFolder, Button2,  cbMask, CheckBox1, Button1,
                            ListBox1, CheckBox2, Edit1, Button3};
  for (size_t I = 1; I < std::size(Order); ++I) setTabOrder(Order[I - 1], Order[I]);
}

// A screen reader names each box after the caption above it (its buddy; the
// captions hold no mnemonic, so none changes). The list and "..." have no
// caption that tells a listener what they are, so they get a name of their own.
void TForm1::NameControlsForScreenReaders() {
  Label1->setBuddy(edFolder);
  Label2->setBuddy(cbMask);
  Label3->setBuddy(Edit1);
  // The mask box's editor and its list of presets are controls of their own
  // to a screen reader.
  cbMask->lineEdit()->setAccessibleName(Label2->text());
  cbMask->view()->setAccessibleName(Label2->text());
  Button2->setAccessibleName(Button2->toolTip());
  // Else the tool-tip is the description too, and the name is heard twice.
  Button2->setAccessibleDescription(QStringLiteral("Picks the start folder in a folder dialog"));
  ListBox1->setAccessibleName(QStringLiteral("Files found"));
  // The clock is named by the time it shows.
  Label4->setAccessibleDescription(QStringLiteral("Elapsed time"));
}

void TForm1::FormCreate() {
  QPalette TipPalette = QToolTip::palette();
  TipPalette.setColor(QPalette::ToolTipBase, ColorToRGB(clAqua));
  // The theme's tool-tip text is meant for its own tool-tip colour; a dark
  // theme's near-white cannot be read on aqua.
  TipPalette.setColor(QPalette::ToolTipText, ColorToRGB(clBlack));
  QToolTip::setPalette(TipPalette);
  bAbort = false;
  Button3->setEnabled(false);
  Timer1->SetEnabled(true);
}

void TForm1::Button1Click() {
  try {
    RunSearchCommand();
  } catch (const std::exception&) {
    ReturnToIdle();
    ShowErrorReport(QString::fromLocal8Bit(CurrentErrorMessage()));
  }
  FResults.reset();
  if (FCloseRequested) close();
}

void TForm1::RunSearchCommand() {
  if (edFolder->text().isEmpty()) {
    Say(QStringLiteral("Please select a search folder."));
    return;
  }
  if (cbMask->currentText().isEmpty()) {
    Say(QStringLiteral("Please type a file mask(s) into the file masks box."));
    return;
  }
  if (Edit1->text().isEmpty() && CheckBox2->isChecked()) {
    Say(QStringLiteral("Please enter text to find."));
    return;
  }
  FResults = std::make_unique<TResultLists>();
  FUnread = {};
  ListBox1Items->Clear();
  Button1->setEnabled(false);
  SetNumberFound(FoundCountText(0));
  Button3->setEnabled(true);
  iElapsed = 0;
  Label4->SetCaption(ElapsedText(0));
  bTiming = true;
  ProcessAllMessages();
  TWaitCursor Hourglass;
  ShowFoundCount();

  SearchFolder(FolderToSearch(), Bytes(cbMask->currentText()), CheckBox1->isChecked());

  ShowEveryHit();
  Hourglass.Restore();
  StopSearchState();
  Say(QStringLiteral("Search completed in - ") + ElapsedText(iElapsed));
  const std::string Unread = UnreadFilesMessage(FUnread);
  if (!Unread.empty()) Say(QString::fromLocal8Bit(Unread), TMessageKind::mkError);
  ShowIdleButtons();
  SaveResultFiles(*FResults);
}

// After an error has ended a search the window must not stay stuck in its
// searching state: the user gets the idle window back, with the hits found
// so far still listed. No result files are written for such a search.
void TForm1::ReturnToIdle() {
  ShowEveryHit();
  StopSearchState();
  ShowIdleButtons();
}

void TForm1::ShowEveryHit() {
  ShowPendingSearchState();
  ListBox1Items->Flush();
  ShowFoundCount();
}

void TForm1::StopSearchState() {
  RxGradientCaption1->SetFormCaption(AppTitle);
  bAbort = false;
  bTiming = false;
}

void TForm1::ShowIdleButtons() {
  Button1->setEnabled(true);
  Button3->setEnabled(false);
}

void TForm1::SearchFolder(const std::string& Folder, const std::string& Masks, bool Recurse) {
  TFolderSearch Search(*this, *FResults);
  Search.SearchFolder(Folder, Masks, Recurse);
  FUnread = Search.UnreadFiles();
}

// The count is the window's status to a screen reader, which hears each
// new count; Qt 6.4's label tells nobody that its text changed.
void TForm1::SetNumberFound(const QString& Text) {
  if (Text == lblNumberFound->text()) return;
  lblNumberFound->setText(Text);
  lblNumberFound->adjustSize();
  QAccessibleEvent NameChanged(lblNumberFound, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&NameChanged);
}

void TForm1::ShowFoundCount() { SetNumberFound(FoundCountText(ListBox1Items->Count())); }

void TForm1::ShowPendingSearchState() {
  if (FPendingStatus) SetNumberFound(QString::fromLocal8Bit(*FPendingStatus));
  if (FPendingCaption) RxGradientCaption1->SetFormCaption(QString::fromLocal8Bit(*FPendingCaption));
  FPendingStatus.reset();
  FPendingCaption.reset();
}

// New hits cost the list the same however many it shows, so each pass hands
// over all found so far.
void TForm1::ProcessAllMessages() {
  // Counted from the start of a pass, so that a long pass is not followed by
  // a full interval more.
  FSinceEvents.start();
  ShowPendingSearchState();
  ListBox1Items->Flush();
  QCoreApplication::processEvents();
}

void TForm1::Button2Click() {
  BrowseFolder1->Execute();
  SetFolder(BrowseFolder1->CurrentDirectoryPath().toStdString());
}

void TForm1::Button3Click() {
  bAbort = true;
  bTiming = false;
  Say(QStringLiteral("Search aborted."));
}

void TForm1::CheckBox2Click() {
  const bool Grep = CheckBox2->isChecked();
  Edit1->setEnabled(Grep);
  QPalette Colours = Edit1->palette();
  const QPalette& Application = QApplication::palette();
  // Every colour group alike, so that the disabled box shows the face colour.
  Colours.setColor(QPalette::Base, Grep ? Application.color(QPalette::Base)
                                        : Application.color(QPalette::Button));
  Edit1->setPalette(Colours);
}

void TForm1::Timer1Timer(QObject*) {
  if (bTiming) ++iElapsed;
  // Never waits for the UI thread; a request still queued when the window
  // goes is dropped with it.
  QMetaObject::invokeMethod(this, [this] { ShowElapsed(); }, Qt::QueuedConnection);
}

void TForm1::ShowElapsed() { Label4->SetCaption(ElapsedText(iElapsed)); }

void TForm1::Say(const QString& Text, TMessageKind Kind) {
  if (FCloseRequested) return;
  if (Kind == TMessageKind::mkError) ShowErrorReport(Text);
  else ShowMessage(Text);
}

// A close during a search lets the search run to its end; the program ends
// once the results are written.
void TForm1::closeEvent(QCloseEvent* Event) {
  if (!Searching()) {
    Event->accept();
    return;
  }
  FCloseRequested = true;
  Event->ignore();
}

// Escape presses Abort, as on a form with a cancel button; Abort is disabled
// while no search runs, so Escape then does nothing, and unlike a dialog's
// it never closes the window, which would lose the hits. Return and Enter
// press the button in focus, as Space does (and as in GTK and KDE
// programs): Qt's buttons leave them to a dialog's default button, and this
// window has none. A key pressed in a box reaches the window too, but then
// no button has the focus.
void TForm1::keyPressEvent(QKeyEvent* Event) {
  const bool Return = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  auto* const FocusedButton = qobject_cast<QPushButton*>(focusWidget());
  if (Event->matches(QKeySequence::Cancel)) Button3->click();
  else if (Return && FocusedButton && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
    FocusedButton->click();
  else QWidget::keyPressEvent(Event);
}

bool TForm1::GrepChecked() { return CheckBox2->isChecked(); }

std::string TForm1::TextToFind() { return Bytes(Edit1->text()); }

bool TForm1::AbortRequested() { return bAbort; }

bool TForm1::CloseRequested() { return FCloseRequested; }

void TForm1::AddHit(const std::string& FullPath) { ListBox1Items->Append(FullPath); }

int TForm1::HitCount() { return ListBox1Items->Count(); }

void TForm1::SetStatusText(const std::string& Text) { FPendingStatus = Text; }

void TForm1::SetCaption(const std::string& Text) { FPendingCaption = Text; }

void TForm1::ProcessMessages() {
  if (FSinceEvents.isValid() && FSinceEvents.elapsed() < EventIntervalMs) return;
  ProcessAllMessages();
}
