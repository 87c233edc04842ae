// The main window: its controls, the Search command and the window commands,
// driven as a user would, with every message answered through the seam.

#include "AppServices.h"
#include "BrowseDialog.h"
#include "BrowseFolder.h"
#include "CanvasLabel.h"
#include "ElapsedTime.h"
#include "Form1.h"
#include "HitListModel.h"
#include "LookAheadTesting.h"
#include "TestSupport.h"
#include "ThreadTimerObject.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

struct TShownMessage {
  QString Text;
  TMessageKind Kind;
};

// Answers every message at once and keeps what was shown; Action, when set,
// runs while the message is up, as a user acting on it would.
class TMessageRecorder {
public:
  TMessageRecorder() {
    SetMessageHook([this](const QString& Text, TMessageKind Kind) {
      Messages.push_back({Text, Kind});
      if (Action) Action(Text);
    });
  }
  ~TMessageRecorder() { SetMessageHook({}); }
  QStringList Texts() const {
    QStringList Result;
    for (const auto& Message : Messages) Result << Message.Text;
    return Result;
  }
  std::vector<TShownMessage> Messages;
  std::function<void(const QString&)> Action;
};

// A window whose clock stands still, so that elapsed times are exact.
std::unique_ptr<TForm1> QuietForm() {
  auto Form = std::make_unique<TForm1>();
  Form->Timer1->SetEnabled(false);
  return Form;
}

void FillSearch(TForm1& Form, const QString& Folder, const QString& Masks, bool Recurse = false) {
  Form.edFolder->setText(Folder);
  Form.cbMask->setEditText(Masks);
  Form.CheckBox1->setChecked(Recurse);
}

void TurnGrepOn(TForm1& Form, const QString& Text) {
  QTest::mouseClick(Form.CheckBox2, Qt::LeftButton);
  Form.Edit1->setText(Text);
}

QStringList ListedHits(const TForm1& Form) {
  QStringList Hits;
  for (int Row = 0; Row < Form.ListBox1Items->rowCount(); ++Row)
    Hits << Form.ListBox1Items->index(Row).data().toString();
  return Hits;
}

// Reports every change of a window's title, as it happens.
class TTitleSpy : public QObject {
public:
  TTitleSpy(QWidget* Window, std::function<void(const QString&)> OnTitle)
      : QObject(Window), FWindow(Window), FOnTitle(std::move(OnTitle)) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FWindow && Event->type() == QEvent::WindowTitleChange)
      FOnTitle(FWindow->windowTitle());
    return false;
  }

private:
  QWidget* const FWindow;
  std::function<void(const QString&)> FOnTitle;
};

QByteArray Raw(const std::string& Bytes) { return QByteArray::fromStdString(Bytes); }

// Every file system counts as one whose reads may hang, and the second
// read a helper begins (by name: the first folder below the start) does
// not answer until Release; OnHang runs when it begins. Lives until every
// helper has ended.
class THungRead : public TLookAheadSeam {
public:
  explicit THungRead(std::function<void()> OnHang) : FOnHang(std::move(OnHang)) {
    SetLookAheadSeam(this);
  }
  ~THungRead() override {
    SetLookAheadSeam(nullptr);
    Release();
    std::unique_lock Lock(FLock);
    FChanged.wait(Lock, [&] { return FEnded == FStarted.size(); });
  }
  void At(TPausePoint Point) override {
    std::unique_lock Lock(FLock);
    if (Point == TPausePoint::ppHelperTakes) FStarted.insert(std::this_thread::get_id());
    if (Point == TPausePoint::ppHelperEnds) ++FEnded;
    FChanged.notify_all();
    if (Point != TPausePoint::ppHelperReads || ++FReads != 2) return;
    FOnHang();
    FChanged.wait(Lock, [&] { return FReleased; });
  }
  bool OffersWhileStuck() const override { return true; }
  bool EveryFileSystemMayHang() const override { return true; }
  void Release() {
    const std::lock_guard Lock(FLock);
    FReleased = true;
    FChanged.notify_all();
  }

private:
  std::function<void()> FOnHang;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::set<std::thread::id> FStarted;
  std::size_t FEnded = 0;
  int FReads = 0;
  bool FReleased = false;
};

// Opens the hit list's menu on Row the way Trigger names, as a user would,
// and returns it.
QMenu* OpenHitMenu(TForm1& Form, const QString& Trigger, int Row) {
  const QModelIndex Hit = Form.ListBox1Items->index(Row);
  QWidget* const Viewport = Form.ListBox1->viewport();
  if (Trigger == QLatin1String("right click")) {
    const QPoint At = Form.ListBox1->visualRect(Hit).center();
    QTest::mouseClick(Viewport, Qt::RightButton, {}, At);
    // Whether a click alone brings the menu depends on the platform.
    QContextMenuEvent Menu(QContextMenuEvent::Mouse, At, Viewport->mapToGlobal(At));
    if (!QApplication::activePopupWidget()) QApplication::sendEvent(Viewport, &Menu);
  } else {
    Form.ListBox1->setFocus();
    Form.ListBox1->setCurrentIndex(Hit);
    if (Trigger == QLatin1String("menu key")) QTest::keyClick(Form.ListBox1, Qt::Key_Menu);
    else QTest::keyClick(Form.ListBox1, Qt::Key_F10, Qt::ShiftModifier);
  }
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QStringList Captions(const QMenu& Menu) {
  QStringList Texts;
  for (const QAction* Action : Menu.actions())
    if (!Action->isSeparator()) Texts << Action->text();
  return Texts;
}

void Choose(QMenu& Menu, const QString& Caption) {
  for (QAction* Action : Menu.actions())
    if (Action->text() == Caption) Action->trigger();
  Menu.close();
}

// Lets the process take little more memory from the system while it lives
// (neither address space nor data), so that a big allocation fails for
// real. Only in a process whose allocator takes big blocks from the system
// and keeps no spare arenas (see ErrorReturnsToIdle).
class TMemoryLimit {
public:
  TMemoryLimit() {
    long Pages[6] = {};
    std::ifstream Usage("/proc/self/statm");
    for (long& Value : Pages) Usage >> Value;
    const auto PageSize = static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    Limit(RLIMIT_AS, FOldSpace, static_cast<rlim_t>(Pages[0]) * PageSize + SmallNeeds);
    Limit(RLIMIT_DATA, FOldData, static_cast<rlim_t>(Pages[5]) * PageSize + SmallNeeds);
  }
  ~TMemoryLimit() {
    setrlimit(RLIMIT_AS, &FOldSpace);
    setrlimit(RLIMIT_DATA, &FOldData);
  }
  TMemoryLimit(const TMemoryLimit&) = delete;
  TMemoryLimit& operator=(const TMemoryLimit&) = delete;

private:
  // Room for the window's own small allocations. With none, the first one
  // the allocator's leftover free space cannot serve fails, and where that
  // falls varies from run to run: before the search has taken anything, the
  // failure frees nothing, so the error report, which needs memory too,
  // fails as well. Far less than the big allocation needs.
  static constexpr rlim_t SmallNeeds = 1 << 20;

  static void Limit(int Resource, rlimit& Old, rlim_t Bytes) {
    getrlimit(Resource, &Old);
    const rlimit New{Bytes, Old.rlim_max};
    setrlimit(Resource, &New);
  }
  rlimit FOldSpace;
  rlimit FOldData;
};

// The application's palette for as long as it lives.
class TAppPalette {
public:
  explicit TAppPalette(const QPalette& Palette) : FOld(QApplication::palette()) {
    QApplication::setPalette(Palette);
  }
  ~TAppPalette() { QApplication::setPalette(FOld); }
  TAppPalette(const TAppPalette&) = delete;
  TAppPalette& operator=(const TAppPalette&) = delete;

private:
  QPalette FOld;
};

// A dark desktop's palette: light text on dark faces, a window face set
// apart from a button's, and a theme's own tool-tip text.
QPalette DarkPalette() {
  QPalette Dark;
  Dark.setColor(QPalette::Window, QColor(42, 46, 50));
  Dark.setColor(QPalette::Button, QColor(49, 54, 59));
  Dark.setColor(QPalette::Base, QColor(27, 30, 32));
  for (const auto Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                          QPalette::HighlightedText, QPalette::ToolTipText})
    Dark.setColor(Role, QColor(252, 252, 252));
  Dark.setColor(QPalette::Highlight, QColor(61, 174, 233));
  Dark.setColor(QPalette::ToolTipBase, QColor(49, 54, 59));
  return Dark;
}

QPalette PaletteNamed(const QString& Name) {
  return Name == QLatin1String("dark") ? DarkPalette() : QApplication::style()->standardPalette();
}

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: 1 for equal colours, 21 for black on white.
double Contrast(const QColor& A, const QColor& B) {
  const auto Luminance = [](const QColor& Colour) {
    const auto Linear = [](double Channel) {
      return Channel <= 0.04045 ? Channel / 12.92 : std::pow((Channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * Linear(Colour.redF()) + 0.7152 * Linear(Colour.greenF()) +
           0.0722 * Linear(Colour.blueF());
  };
  const double La = Luminance(A);
  const double Lb = Luminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// The colour of the list's Nth row at its right end, beyond any short text.
QColor RowColour(const TForm1& Form, int Row) {
  const QRect Place = Form.ListBox1->visualRect(Form.ListBox1Items->index(Row));
  const QImage Shot = Form.ListBox1->viewport()->grab().toImage();
  return Shot.pixelColor(Place.right() - 3, Place.center().y());
}

// Runs Action at the search's first processing of events, which comes
// before the folder walk starts.
void AtFirstEvents(TForm1& Form, std::function<void()> Action) {
  QMetaObject::invokeMethod(&Form, std::move(Action), Qt::QueuedConnection);
}

}  // namespace

class TForm1Test : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TTempDir> FTree;
  QString FWorkFolder;

  // A shown, active window with a content search for "needle" in "tree",
  // which holds one file with it, filled in; null when the window never
  // became active.
  std::unique_ptr<TForm1> ShownNeedleSearch(const QString& Masks) const {
    WriteFile(FTree->Sub("tree/a.txt"), "needle");
    auto Form = QuietForm();
    Form->show();
    if (!QTest::qWaitForWindowActive(Form.get())) return nullptr;
    FillSearch(*Form, Tree("tree"), Masks);
    TurnGrepOn(*Form, QStringLiteral("needle"));
    return Form;
  }

  QString Tree(const std::string& Relative = "") const {
    return QString::fromLocal8Bit(FTree->Sub(Relative));
  }
  std::string Result(const char* Name) const { return ReadFile(fs::path(FTree->Sub("work")) / Name); }

  // A shown window that has searched the tree for Masks, every open of a hit
  // or folder written down in Opened.
  std::unique_ptr<TForm1> FormWithHits(std::vector<TOpenRequest>& Opened,
                                       const QString& Masks = QStringLiteral("*.txt")) {
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    Form->OpenFile = [&Opened](const TOpenRequest& Request) { Opened.push_back(Request); };
    Form->FolderHandler = [] { return QStringLiteral("org.gnome.Nautilus.desktop"); };
    Form->show();
    if (!QTest::qWaitForWindowActive(Form.get())) return nullptr;
    FillSearch(*Form, Tree("tree"), Masks);
    Form->Button1Click();
    return Form;
  }

private slots:
  // Nothing here may reach a real file manager: without a session bus the
  // folder of a hit opens through the recorded opener.
  void initTestCase() { qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"); }

  void init() {
    FTree = std::make_unique<TTempDir>();
    fs::create_directories(FTree->Sub("work"));
    QDir::setCurrent(Tree("work"));
  }
  void cleanup() { FTree.reset(); }

  void Controls_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("ClassName");
    QTest::addColumn<QRect>("Place");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("Hint");
    QTest::addColumn<bool>("Enabled");
    auto Row = [](const char* Name, const char* ClassName, QRect Place, const char* Caption,
                  const char* Hint, bool Enabled = true) {
      QTest::newRow(Name) << QString(Name) << QString(ClassName) << Place << QString(Caption)
                          << QString(Hint) << Enabled;
    };
    Row("Label1", "QLabel", {8, 8, 68, 13}, "Start in Folder", "");
    Row("edFolder", "QLineEdit", {8, 24, 257, 21}, "", "");
    Row("Button2", "QPushButton", {272, 24, 25, 21}, "...", "Browse for folder");
    Row("Label2", "QLabel", {312, 8, 56, 13}, "File Mask(s)", "");
    Row("cbMask", "QComboBox", {312, 24, 177, 21}, "", "Can search on multiple file masks");
    Row("CheckBox1", "QCheckBox", {8, 56, 129, 17}, "Include Sub Folders", "");
    Row("Label3", "QLabel", {312, 56, 58, 13}, "Text to Find", "");
    Row("CheckBox2", "QCheckBox", {264, 72, 41, 17}, "Grep", "Enable search for text in files");
    Row("Edit1", "QLineEdit", {312, 72, 177, 21}, "", "Case sensitive", false);
    Row("ListBox1", "QListView", {8, 104, 481, 105}, "", "");
    Row("Label4", "TCanvasLabel", {10, 220, 68, 13}, "", "");
    Row("Button1", "QPushButton", {156, 216, 89, 25}, "Search", "Start search");
    Row("Button3", "QPushButton", {255, 216, 89, 25}, "Abort", "", false);
  }
  void Controls() {
    QFETCH(QString, Name);
    QFETCH(QString, ClassName);
    QFETCH(QRect, Place);
    QFETCH(QString, Caption);
    QFETCH(QString, Hint);
    QFETCH(bool, Enabled);
    TForm1 Form;
    auto* Control = Form.findChild<QWidget*>(Name);
    QVERIFY(Control);
    QCOMPARE(QString(Control->metaObject()->className()), ClassName);
    // A label's size is its caption's (LabelsShowTheirWholeCaptions).
    if (Control->inherits("QLabel")) QCOMPARE(Control->pos(), Place.topLeft());
    else QCOMPARE(Control->geometry(), Place);
    QCOMPARE(Control->toolTip(), Hint);
    QCOMPARE(Control->isEnabled(), Enabled);
    if (Control->property("text").isValid() && !Control->inherits("QComboBox"))
      QCOMPARE(Control->property("text").toString(), Caption);
  }

  // Every label is as wide as its caption with the fonts at hand, at any
  // scale, and keeps its place.
  void LabelsShowTheirWholeCaptions_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QPoint>("Place");
    QTest::newRow("Label1") << "Label1" << QPoint(8, 8);
    QTest::newRow("Label2") << "Label2" << QPoint(312, 8);
    QTest::newRow("Label3") << "Label3" << QPoint(312, 56);
    QTest::newRow("lblNumberFound") << "lblNumberFound" << QPoint(8, 88);
  }
  void LabelsShowTheirWholeCaptions() {
    QFETCH(QString, Name);
    QFETCH(QPoint, Place);
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("work"), QStringLiteral("*.none"));
    Form->Button1Click();
    const auto* Label = Form->findChild<QLabel*>(Name);
    QVERIFY(Label);
    QVERIFY(!Label->text().isEmpty());
    const QFontMetrics Metrics = Label->fontMetrics();
    const int Caption = Metrics.horizontalAdvance(Label->text());
    QVERIFY2(Caption <= Label->width(),
             qPrintable(QStringLiteral("%1 wide in %2").arg(Caption).arg(Label->width())));
    QVERIFY(Metrics.height() <= Label->height());
    QCOMPARE(Label->pos(), Place);
  }

  void WindowAndMasks() {
    TForm1 Form;
    QCOMPARE(Form.size(), QSize(499, 246));
    QCOMPARE(Form.minimumSize(), Form.maximumSize());
    QVERIFY(!(Form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(Form.windowTitle(), TForm1::AppTitle);
    QCOMPARE(Form.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(Form.cbMask->currentText(), QString());
    QStringList Presets;
    for (int I = 0; I < Form.cbMask->count(); ++I) Presets << Form.cbMask->itemText(I);
    QCOMPARE(Presets, (QStringList{"*.pas;*.dpr;*.dfm", "*.doc;*.xls", "*.txt", "*.exe;*.dll",
                                   "*.jpg;*.bmp;*.ico", "*.dbf;*.dbt;*.mdx;*.ndx", "*.zip",
                                   "*.hlp", "*.htm", "*.pdf"}));
    QCOMPARE(Form.lblNumberFound->text(), QString());
    QCOMPARE(Form.Label4->Caption(), QStringLiteral("00:00:00"));
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0, 255, 255));
  }

  void TabOrderAndFocus() {
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    QCOMPARE(QApplication::focusWidget(), Form.edFolder);
    const QStringList Expected{"edFolder", "Button2",   "cbMask", "CheckBox1", "Button1",
                               "ListBox1", "CheckBox2", "Edit1",  "Button3"};
    QStringList Order;
    QWidget* Widget = Form.edFolder;
    do {
      if (Expected.contains(Widget->objectName())) Order << Widget->objectName();
      Widget = Widget->nextInFocusChain();
    } while (Widget != Form.edFolder);
    QCOMPARE(Order, Expected);
    for (auto* Button : Form.findChildren<QPushButton*>()) QVERIFY(!Button->isDefault());
  }

  // Shift+Tab walks the same order backwards, through every control that
  // takes the focus, and Tab walks it forwards; disabled ones are passed by.
  void TabKeysWalkTheOrder_data() {
    QTest::addColumn<Qt::Key>("Key");
    QTest::addColumn<QStringList>("Visited");
    QTest::newRow("Tab") << Qt::Key_Tab
                         << QStringList{"Button2", "cbMask",   "CheckBox1", "Button1",
                                        "ListBox1", "CheckBox2", "edFolder"};
    QTest::newRow("Shift+Tab") << Qt::Key_Backtab
                               << QStringList{"CheckBox2", "ListBox1",  "Button1", "CheckBox1",
                                              "cbMask",    "Button2",   "edFolder"};
  }
  void TabKeysWalkTheOrder() {
    QFETCH(Qt::Key, Key);
    QFETCH(QStringList, Visited);
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    QStringList Walk;
    for (int Step = 0; Step < Visited.size(); ++Step) {
      QWidget* Focus = QApplication::focusWidget();
      QTest::keyClick(Focus, Key, Key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      Focus = QApplication::focusWidget();
      while (Focus && Focus->objectName().isEmpty()) Focus = Focus->parentWidget();
      Walk << (Focus ? Focus->objectName() : QString());
    }
    QCOMPARE(Walk, Visited);
  }

  void ApplicationTitleRule_data() {
    QTest::addColumn<QString>("Path");
    QTest::addColumn<QString>("Title");
    QTest::newRow("folder dropped") << "/usr/bin/FileFinder" << "Filefinder";
    QTest::newRow("cut at first dot") << "/opt/My.Finder.exe" << "My";
    QTest::newRow("lower case already") << "finder" << "finder";
  }
  void ApplicationTitleRule() {
    QFETCH(QString, Path);
    QFETCH(QString, Title);
    QCOMPARE(ApplicationTitleFromExecutable(Path), Title);
  }

  void MessageBoxLooks() {
    const auto Plain = BuildMessageBox(QStringLiteral("Hello"), TMessageKind::mkPlain);
    QCOMPARE(Plain->windowTitle(), ApplicationTitle());
    QCOMPARE(Plain->icon(), QMessageBox::NoIcon);
    QCOMPARE(Plain->buttons().size(), 1);
    QCOMPARE(Plain->defaultButton(), Plain->button(QMessageBox::Ok));
    QCOMPARE(Plain->escapeButton(), static_cast<QAbstractButton*>(Plain->button(QMessageBox::Ok)));
    QCOMPARE(BuildMessageBox(QStringLiteral("x"), TMessageKind::mkError)->icon(),
             QMessageBox::Critical);
  }

  void InputMessages_data() {
    QTest::addColumn<QString>("Folder");
    QTest::addColumn<QString>("Masks");
    QTest::addColumn<bool>("Grep");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("no folder") << "" << "" << true << "Please select a search folder.";
    QTest::newRow("no masks") << "/tmp" << "" << true
                              << "Please type a file mask(s) into the file masks box.";
    QTest::newRow("grep without text") << "/tmp" << "*.txt" << true << "Please enter text to find.";
  }
  void InputMessages() {
    QFETCH(QString, Folder);
    QFETCH(QString, Masks);
    QFETCH(bool, Grep);
    QFETCH(QString, Expected);
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Folder, Masks);
    if (Grep) TurnGrepOn(*Form, QString());
    Form->Button1Click();
    QCOMPARE(Recorder.Texts(), QStringList{Expected});
    QVERIFY(Form->Button1->isEnabled());
    QVERIFY(!fs::exists(FTree->Sub("work/SearchResults.txt")));
  }

  // Return or Enter in the folder, mask or text box does what pressing
  // Search does: the search with its messages, or the message about the
  // input that is missing.
  void ReturnInABoxSearches_data() {
    QTest::addColumn<QString>("Box");
    QTest::addColumn<Qt::Key>("Key");
    QTest::addColumn<QString>("Masks");
    QTest::addColumn<QString>("Expected");
    for (const char* Box : {"edFolder", "cbMask", "Edit1"})
      for (const auto& [KeyName, Key] : {std::pair{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}})
        QTest::addRow("%s, %s", Box, KeyName)
            << QString(Box) << Key << "*.txt" << "Search completed in - 00:00:00";
    QTest::newRow("no masks") << "edFolder" << Qt::Key_Return << ""
                              << "Please type a file mask(s) into the file masks box.";
  }
  void ReturnInABoxSearches() {
    QFETCH(QString, Box);
    QFETCH(Qt::Key, Key);
    QFETCH(QString, Masks);
    QFETCH(QString, Expected);
    TMessageRecorder Recorder;
    const auto Form = ShownNeedleSearch(Masks);
    QVERIFY(Form);
    Form->findChild<QWidget*>(Box)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Key);
    QCOMPARE(Recorder.Texts(), QStringList{Expected});
    QCOMPARE(Form->ListBox1Items->Count(), Masks.isEmpty() ? 0 : 1);
  }

  // While a search runs, Search is disabled and Return in a box starts none.
  void ReturnDuringASearchDoesNothing() {
    TMessageRecorder Recorder;
    const auto Form = ShownNeedleSearch(QStringLiteral("*.txt"));
    QVERIFY(Form);
    AtFirstEvents(*Form, [&] {
      for (QWidget* Box : std::initializer_list<QWidget*>{Form->edFolder, Form->cbMask, Form->Edit1})
        QTest::keyClick(Box, Qt::Key_Return);
    });
    Form->Button1Click();
    QCOMPARE(Recorder.Texts(), QStringList{"Search completed in - 00:00:00"});
    QCOMPARE(Result("SearchResultsNoPath.txt"), std::string("a.txt\r\n"));
  }

  // Return in the open list of presets picks the preset and closes the
  // list; it starts no search.
  void ReturnInThePresetsPicksOne() {
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    Form->show();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    FillSearch(*Form, Tree("tree"), QString());
    Form->cbMask->setFocus();
    Form->cbMask->showPopup();
    QAbstractItemView* Presets = Form->cbMask->view();
    QTRY_VERIFY(Presets->isVisible());
    Presets->setCurrentIndex(Presets->model()->index(2, 0));
    QTest::keyClick(Presets, Qt::Key_Return);
    QTRY_VERIFY(!Presets->isVisible());
    QCOMPARE(Form->cbMask->currentText(), QStringLiteral("*.txt"));
    QCOMPARE(Recorder.Texts(), QStringList());
  }

  // Return and Enter press the button in focus, as Space does: Search
  // searches, "..." opens the folder dialog, Abort aborts.
  void ReturnPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("Button");
    QTest::addColumn<Qt::Key>("Key");
    QTest::addColumn<QStringList>("Expected");
    for (const auto& [KeyName, Key] : {std::pair{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}}) {
      QTest::addRow("Search, %s", KeyName) << "Button1" << Key
                                           << QStringList{"Search completed in - 00:00:00"};
      QTest::addRow("..., %s", KeyName) << "Button2" << Key << QStringList{"dialog"};
      QTest::addRow("Abort, %s", KeyName)
          << "Button3" << Key << QStringList{"Search aborted.", "Search completed in - 00:00:00"};
    }
  }
  void ReturnPressesTheFocusedButton() {
    QFETCH(QString, Button);
    QFETCH(Qt::Key, Key);
    QFETCH(QStringList, Expected);
    TMessageRecorder Recorder;
    const auto Form = ShownNeedleSearch(QStringLiteral("*.txt"));
    QVERIFY(Form);
    Form->BrowseFolder1->OnInitialized = [&](QObject*, TBrowseDialog* Dialog) {
      Recorder.Messages.push_back({QStringLiteral("dialog"), TMessageKind::mkPlain});
      Dialog->reject();
    };
    auto* Pressed = Form->findChild<QPushButton*>(Button);
    const auto Press = [&] {
      Pressed->setFocus();
      QTest::keyClick(Pressed, Key, Key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    };
    if (Pressed == Form->Button3) {
      AtFirstEvents(*Form, Press);
      Form->Button1Click();
    } else {
      Press();
    }
    QCOMPARE(Recorder.Texts(), Expected);
  }

  // A box is a child of the window that shows it: the desktop places it over
  // that window (transient for it). Once the window is gone, boxes stand
  // alone.
  void MessageBoxesBelongToTheWindow() {
    auto Form = QuietForm();
    auto Box = BuildMessageBox(QStringLiteral("Hello"), TMessageKind::mkPlain);
    QCOMPARE(Box->parentWidget(), Form.get());
    QVERIFY(Box->isWindow());
    Box.reset();
    Form.reset();
    QCOMPARE(BuildMessageBox(QStringLiteral("Hello"), TMessageKind::mkPlain)->parentWidget(),
             nullptr);
  }

  void TheFolderDialogBelongsToTheWindow() {
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QWindow* Parent = nullptr;
    Form.BrowseFolder1->OnInitialized = [&](QObject*, TBrowseDialog* Dialog) {
      Parent = Dialog->windowHandle()->transientParent();
      Dialog->reject();
    };
    Form.Button2Click();
    QCOMPARE(Parent, Form.windowHandle());
  }

  // What a desktop puts into the folder box: a path as a shell writes it,
  // a file manager's copied location, a raw byte in a URI.
  // TEMP stands for the test's folder, which is the home folder too, and
  // NAME for its name.
  void TheFolderBoxReadsAsADesktopWrites_data() {
    QTest::addColumn<QString>("Typed");
    QTest::newRow("home") << "~/tree";
    QTest::newRow("out of home and back") << "~/../NAME/tree";
    QTest::newRow("file URI") << "file://TEMP/tree";
    QTest::newRow("file URI, percent-encoded") << "file://TEMP/tr%65e";
    QTest::newRow("file URI of localhost") << "file://localhostTEMP/tree";
  }
  void TheFolderBoxReadsAsADesktopWrites() {
    QFETCH(QString, Typed);
    const QDir Temp(Tree());
    Typed.replace(QStringLiteral("TEMP"), Temp.path()).replace(QStringLiteral("NAME"), Temp.dirName());
    WriteFile(FTree->Sub("tree/a.txt"), "");
    const QByteArray OldHome = qgetenv("HOME");
    qputenv("HOME", FTree->Sub("").c_str());
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, QString(), QStringLiteral("*.txt"));
    QTest::keyClicks(Form->edFolder, Typed);
    Form->Button1Click();
    qputenv("HOME", OldHome);
    QCOMPARE(Form->edFolder->text(), Typed);
    QCOMPARE(Form->ListBox1Items->Count(), 1);
    QCOMPARE(Recorder.Texts(), QStringList{"Search completed in - 00:00:00"});
  }

  // A folder dropped from a file manager fills the box with its path, whose
  // bytes are searched; a drop that names no one folder is refused and
  // leaves the box as it was.
  void ADroppedFolderFillsTheBox_data() {
    QTest::addColumn<QByteArray>("UriList");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<bool>("Taken");
    // TEMP stands for the test's folder.
    const QByteArray Uri = "file://TEMP/b%FF";
    QTest::newRow("a URI list") << Uri + "\r\n" << "" << true;
    QTest::newRow("a URI list and its text") << Uri + "\r\n" << "typed" << true;
    QTest::newRow("a URI as text") << QByteArray() << QString::fromLatin1(Uri) + "\n" << true;
    QTest::newRow("two URIs") << Uri + "\r\n" + Uri + "\r\n" << "" << false;
  }
  void ADroppedFolderFillsTheBox() {
    QFETCH(QByteArray, UriList);
    QFETCH(QString, Text);
    QFETCH(bool, Taken);
    const QByteArray Temp = QUrl::fromLocalFile(QDir(Tree()).path()).toEncoded().mid(7);
    UriList.replace("TEMP", Temp);
    Text.replace(QStringLiteral("TEMP"), QString::fromLatin1(Temp));
    const std::string Folder = FTree->Sub("b\xff");
    WriteFile(Folder + "/a.txt", "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, QStringLiteral("/before"), QStringLiteral("*.txt"));
    QMimeData Data;
    if (!UriList.isNull()) Data.setData(QStringLiteral("text/uri-list"), UriList);
    if (!Text.isEmpty()) Data.setText(Text);
    const QPoint At = Form->edFolder->rect().center();
    const Qt::DropActions Offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent Enter(At, Offered, &Data, Qt::LeftButton, {});
    QApplication::sendEvent(Form->edFolder, &Enter);
    QCOMPARE(Enter.isAccepted(), Taken);
    if (!Taken) {
      QCOMPARE(Form->edFolder->text(), QStringLiteral("/before"));
      return;
    }
    QCOMPARE(Enter.dropAction(), Qt::CopyAction);
    QDropEvent Drop(At, Offered, &Data, Qt::LeftButton, {});
    QApplication::sendEvent(Form->edFolder, &Drop);
    QVERIFY(Drop.isAccepted());
    QCOMPARE(Drop.dropAction(), Qt::CopyAction);
    QCOMPARE(Form->edFolder->text(), Tree("b\xff"));
    Form->Button1Click();
    QCOMPARE(Form->ListBox1Items->Count(), 1);
    QCOMPARE(Form->ListBox1Items->Path(0), Folder + "/a.txt");
  }

  // Typing offers the folders that begin so; Return in the offer takes the
  // folder and starts no search.
  void TheFolderBoxOffersFolders() {
    fs::create_directories(FTree->Sub("tree/sub"));
    fs::create_directories(FTree->Sub("trunk"));
    WriteFile(FTree->Sub("tree.txt"), "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    Form->show();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    Form->cbMask->setEditText(QStringLiteral("*.txt"));
    Form->edFolder->setFocus();
    QTest::keyClicks(Form->edFolder, Tree("tre"));
    QCompleter* Completer = Form->edFolder->completer();
    QVERIFY(Completer);
    QTRY_COMPARE(Completer->completionCount(), 1);
    QTRY_VERIFY(Completer->popup()->isVisible());
    QCOMPARE(Completer->currentCompletion(), Tree("tree"));
    QTest::keyClick(Completer->popup(), Qt::Key_Down);
    QTest::keyClick(Completer->popup(), Qt::Key_Return);
    QTRY_VERIFY(!Completer->popup()->isVisible());
    QCOMPARE(Form->edFolder->text(), Tree("tree"));
    QCOMPARE(Recorder.Texts(), QStringList());
  }

  void SearchListsCountsAndSaves() {
    WriteFile(FTree->Sub("tree/a.txt"), "needle");
    WriteFile(FTree->Sub("tree/b.TXT"), "hay");
    WriteFile(FTree->Sub("tree/c.doc"), "needle");
    WriteFile(FTree->Sub("tree/sub/d.txt"), "a needle here");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    QStringList Titles;
    bool HourglassWhileSearching = false;
    bool SearchDisabledWhileSearching = false;
    Form->installEventFilter(new TTitleSpy(Form.get(), [&](const QString& Title) {
      Titles << Title;
      if (!Title.startsWith(QStringLiteral("Searching - "))) return;
      HourglassWhileSearching = QApplication::overrideCursor() &&
                                QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      SearchDisabledWhileSearching = !Form->Button1->isEnabled() && Form->Button3->isEnabled();
    }));
    Recorder.Action = [&](const QString&) {
      // The completion message comes with the cursor and title restored but
      // Search still disabled.
      QVERIFY(!QApplication::overrideCursor() ||
              QApplication::overrideCursor()->shape() != Qt::WaitCursor);
      QCOMPARE(Form->windowTitle(), TForm1::AppTitle);
      QVERIFY(!Form->Button1->isEnabled());
    };
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt; *.doc"), true);
    TurnGrepOn(*Form, QStringLiteral("needle"));
    Form->Button1Click();

    QCOMPARE(Recorder.Texts(), QStringList{"Search completed in - 00:00:00"});
    const QString Base = Tree("tree") + QLatin1Char('/');
    QCOMPARE(ListedHits(*Form), (QStringList{Base + "a.txt", Base + "c.doc", Base + "sub/d.txt"}));
    QCOMPARE(Form->lblNumberFound->text(), QStringLiteral("3 files found."));
    QCOMPARE(Result("SearchResults.txt"),
             (Base + "a.txt\r\n" + Base + "c.doc\r\n" + Base + "sub/d.txt\r\n").toStdString());
    QCOMPARE(Result("SearchResultsNoPath.txt"), std::string("a.txt\r\nc.doc\r\nd.txt\r\n"));
    QVERIFY(HourglassWhileSearching);
    QVERIFY(SearchDisabledWhileSearching);
    QVERIFY(Titles.contains(QStringLiteral("Searching - ") + Tree("tree/sub").section('/', 0, -2)));
    QCOMPARE(Form->windowTitle(), TForm1::AppTitle);
    QVERIFY(Form->Button1->isEnabled());
    QVERIFY(!Form->Button3->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
  }

  void MissingFolderFindsNothing() {
    WriteFile(FTree->Sub("work/SearchResults.txt"), "old\r\n");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("no such folder"), QStringLiteral("*.*"));
    Form->Button1Click();
    QCOMPARE(Form->lblNumberFound->text(), QStringLiteral("0 files found."));
    QCOMPARE(Recorder.Texts(), QStringList{"Search completed in - 00:00:00"});
    QCOMPARE(Result("SearchResults.txt"), std::string());
    QCOMPARE(Result("SearchResultsNoPath.txt"), std::string());
  }

  // Running out of memory ends the search with the error report; the window
  // is idle again and the previous result files stay as they were. Runs in
  // a child process (ErrorReturnsToIdleInChild) whose allocator has one
  // arena and takes every big block from the system, so that a memory limit
  // bites at once.
  void ErrorReturnsToIdle() {
    QProcess Child;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                       QStringLiteral("glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=131072"));
    Environment.insert(QStringLiteral("FORM1_TEST_MEMORY_CHILD"), QStringLiteral("1"));
    Child.setProcessEnvironment(Environment);
    Child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                 QStringLiteral("ErrorReturnsToIdleInChild")});
    QVERIFY(Child.waitForFinished(120000));
    const QString Output = QString::fromLocal8Bit(Child.readAll());
    QVERIFY2(Child.exitCode() == 0, qPrintable(Output));
    QVERIFY2(Output.contains(QStringLiteral("PASS   : TForm1Test::ErrorReturnsToIdleInChild()")),
             qPrintable(Output));
  }

  void ErrorReturnsToIdleInChild() {
    if (qEnvironmentVariableIsEmpty("FORM1_TEST_MEMORY_CHILD"))
      QSKIP("runs in a child process started by ErrorReturnsToIdle");
    WriteFile(FTree->Sub("tree/a.txt"), "needle");
    // A listing of about 8 MiB.
    const int Folder = open(FTree->Sub("tree").c_str(), O_RDONLY | O_DIRECTORY);
    QVERIFY(Folder >= 0);
    for (int i = 0; i < 30000; ++i) {
      const std::string Name = std::string(240, 'n') + std::to_string(i);
      close(openat(Folder, Name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    close(Folder);
    WriteFile(FTree->Sub("work/SearchResults.txt"), "old\r\n");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"));
    TurnGrepOn(*Form, QStringLiteral("needle"));
    {
      const TMemoryLimit NoMoreMemory;
      Form->Button1Click();
    }

    QCOMPARE(Recorder.Messages.size(), size_t(1));
    QCOMPARE(Recorder.Messages[0].Kind, TMessageKind::mkError);
    QCOMPARE(Recorder.Messages[0].Text, QStringLiteral("Out of memory."));
    QVERIFY(Form->Button1->isEnabled());
    QVERIFY(!Form->Button3->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(Form->windowTitle(), TForm1::AppTitle);
    QCOMPARE(Result("SearchResults.txt"), std::string("old\r\n"));
    QVERIFY(!fs::exists(FTree->Sub("work/SearchResultsNoPath.txt")));
  }

  // Files that cannot be read are no hits and the search completes; after
  // the completion message one error report tells how many, the first one
  // and why, and both result files are written.
  void UnreadFilesAreReportedAfterCompletion() {
    WriteFile(FTree->Sub("tree/a.txt"), "needle");
    fs::create_symlink(FTree->Sub("tree/gone"), FTree->Sub("tree/b.txt"));
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"));
    TurnGrepOn(*Form, QStringLiteral("needle"));
    Form->Button1Click();

    QCOMPARE(Recorder.Texts(),
             (QStringList{"Search completed in - 00:00:00",
                          "1 file could not be read: " + Tree("tree/b.txt") +
                              ": No such file or directory."}));
    QCOMPARE(Recorder.Messages[0].Kind, TMessageKind::mkPlain);
    QCOMPARE(Recorder.Messages[1].Kind, TMessageKind::mkError);
    QCOMPARE(ListedHits(*Form), QStringList{Tree("tree/a.txt")});
    QCOMPARE(Form->lblNumberFound->text(), QStringLiteral("1 files found."));
    QCOMPARE(Result("SearchResults.txt"), (Tree("tree/a.txt") + "\r\n").toStdString());
    QCOMPARE(Result("SearchResultsNoPath.txt"), std::string("a.txt\r\n"));
    QVERIFY(Form->Button1->isEnabled());

    // The next search without such files reports nothing more.
    fs::remove(FTree->Sub("tree/b.txt"));
    Recorder.Messages.clear();
    Form->Button1Click();
    QCOMPARE(Recorder.Texts(), QStringList{"Search completed in - 00:00:00"});
  }

  // Under a low limit of open files every hit of a deep tree is listed, in
  // the order found without one, and only the completion is told. The
  // search needs six descriptors besides what the window holds: the two
  // result files in the making with their folder each, the folder being
  // searched and what it opens there.
  void EveryHitUnderALowLimitOfOpenFiles_data() {
    QTest::addColumn<bool>("Grep");
    QTest::newRow("by name") << false;
    QTest::newRow("with grep") << true;
  }
  void EveryHitUnderALowLimitOfOpenFiles() {
    QFETCH(bool, Grep);
    BuildChainWithBranches(FTree->Sub("tree"));
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"), true);
    if (Grep) TurnGrepOn(*Form, QStringLiteral("NEEDLE"));
    // The first search also lets the window open whatever it opens once.
    Form->Button1Click();
    const QStringList Unlimited = ListedHits(*Form);
    QCOMPARE(Unlimited.size(), 80);
    const std::string Results = Result("SearchResults.txt");
    Recorder.Messages.clear();
    {
      const TOpenFileLimit Limit(6);
      Form->Button1Click();
    }
    QCOMPARE(ListedHits(*Form), Unlimited);
    QCOMPARE(Recorder.Texts(), QStringList{"Search completed in - 00:00:00"});
    QCOMPARE(Result("SearchResults.txt"), Results);
  }

  void ResultFileThatCannotBeCreated() {
    fs::create_directories(FTree->Sub("work/SearchResults.txt"));
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("work"), QStringLiteral("*.txt"));
    Form->Button1Click();
    QCOMPARE(Recorder.Texts(), (QStringList{"Search completed in - 00:00:00",
                                            "Cannot create file SearchResults.txt."}));
    QCOMPARE(Recorder.Messages[1].Kind, TMessageKind::mkError);
    QVERIFY(!fs::exists(FTree->Sub("work/SearchResultsNoPath.txt")));
    QVERIFY(Form->Button1->isEnabled());
  }

  // A disk that fills while the search writes its results: the search goes
  // on, the completion message comes first, then the error; the earlier
  // result files stay whole and nothing else is left in the folder.
  void ResultFilesThatFillTheDisk() {
    for (int i = 0; i < 2000; ++i) WriteFile(FTree->Sub("tree/f" + std::to_string(i) + ".txt"), "");
    WriteFile(FTree->Sub("work/SearchResults.txt"), "old\r\n");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"));
    {
      const TFileSizeLimit Limit(16 * 1024);
      Form->Button1Click();
    }
    QCOMPARE(Recorder.Texts(), (QStringList{"Search completed in - 00:00:00", "Stream write error."}));
    QCOMPARE(Form->ListBox1Items->Count(), 2000);
    QCOMPARE(Result("SearchResults.txt"), std::string("old\r\n"));
    QCOMPARE(ListingOrder(FTree->Sub("work")), std::vector<std::string>{"SearchResults.txt"});
  }

  // Abort, pressed while the search runs: the clock stops, the message shows,
  // the walk stops at its next subfolder and the partial results are saved.
  void AbortStopsAtNextSubfolder() {
    WriteFile(FTree->Sub("tree/top.txt"), "");
    for (const char* Folder : {"s1", "s2", "s3"}) WriteFile(FTree->Sub("tree/") + Folder + "/f.txt", "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"), true);
    AtFirstEvents(*Form, [&] {
      Form->Timer1Timer(Form->Timer1);  // one second passes before the abort
      QTest::mouseClick(Form->Button3, Qt::LeftButton);
      Form->Timer1Timer(Form->Timer1);  // and one after it, which no longer counts
    });
    Form->Button1Click();
    QCOMPARE(Recorder.Texts(), (QStringList{"Search aborted.", "Search completed in - 00:00:01"}));
    // The pass stops after the first entry it fetches, which may be a
    // subfolder (searched) or another entry: 1 or 2 of the 4 hits.
    const int Kept = Form->ListBox1Items->Count();
    QVERIFY2(Kept == 1 || Kept == 2, qPrintable(QString::number(Kept)));
    QCOMPARE(Result("SearchResultsNoPath.txt"),
             Kept == 1 ? std::string("top.txt\r\n") : std::string("top.txt\r\nf.txt\r\n"));
  }

  // Escape, wherever the focus is, aborts a running search as Abort does:
  // the same messages, the clock stopped, the partial results saved.
  void EscapeAbortsARunningSearch_data() {
    QTest::addColumn<QString>("Focus");
    for (const char* Control :
         {"edFolder", "Button2", "cbMask", "CheckBox1", "ListBox1", "CheckBox2", "Edit1", "Button3"})
      QTest::newRow(Control) << QString(Control);
  }
  void EscapeAbortsARunningSearch() {
    QFETCH(QString, Focus);
    TMessageRecorder Recorder;
    const auto Form = ShownNeedleSearch(QStringLiteral("*.txt"));
    QVERIFY(Form);
    AtFirstEvents(*Form, [&] {
      Form->Timer1Timer(Form->Timer1);  // one second passes before the abort
      Form->findChild<QWidget*>(Focus)->setFocus();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      Form->Timer1Timer(Form->Timer1);  // and one after it, which no longer counts
    });
    Form->Button1Click();
    QCOMPARE(Recorder.Texts(), (QStringList{"Search aborted.", "Search completed in - 00:00:01"}));
    QVERIFY(fs::exists(FTree->Sub("work/SearchResults.txt")));
  }

  // Without a search, Escape does nothing: no message, and the window with
  // its hits stays open.
  void EscapeWithoutASearchDoesNothing() {
    WriteFile(FTree->Sub("tree/a.txt"), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    TMessageRecorder Recorder;
    for (QWidget* Control : std::initializer_list<QWidget*>{Form->edFolder, Form->cbMask, Form->ListBox1}) {
      Control->setFocus();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    QCOMPARE(Recorder.Texts(), QStringList());
    QVERIFY(Form->isVisible());
    QCOMPARE(Form->ListBox1Items->Count(), 1);
  }

  void ElapsedTexts_data() {
    QTest::addColumn<int>("Seconds");
    QTest::addColumn<QString>("Text");
    QTest::newRow("zero") << 0 << "00:00:00";
    QTest::newRow("75 s") << 75 << "00:01:15";
    QTest::newRow("an hour") << 3600 << "01:00:00";
    QTest::newRow("25 hours wrap") << 90000 + 61 << "01:01:01";
  }
  void ElapsedTexts() {
    QFETCH(int, Seconds);
    QFETCH(QString, Text);
    QCOMPARE(ElapsedText(Seconds), Text);
  }

  // Ticks count while a search is timed, and a pile of display requests
  // shows the latest value once the window processes its events.
  void TicksReachTheLabel() {
    WriteFile(FTree->Sub("tree/a.txt"), "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"));
    AtFirstEvents(*Form, [&] {
      for (int Tick = 0; Tick < 75; ++Tick) Form->Timer1Timer(Form->Timer1);
    });
    Form->Button1Click();
    QCOMPARE(Recorder.Texts(), QStringList{"Search completed in - 00:01:15"});
    QCoreApplication::processEvents();
    QCOMPARE(Form->Label4->Caption(), QStringLiteral("00:01:15"));
    QCOMPARE(Form->ElapsedSeconds(), 75);
  }

  void ClockRunsFromCreation() {
    TForm1 Form;
    QVERIFY(Form.Timer1->Enabled());
    QCOMPARE(Form.Timer1->Interval(), 1000);
    QVERIFY(!Form.Timer1->SynchronizeEvent());
  }

  void GrepToggleKeepsText() {
    TForm1 Form;
    const QColor Face = QApplication::palette().color(QPalette::Button);
    const QColor Window = QApplication::palette().color(QPalette::Base);
    QCOMPARE(Form.Edit1->palette().color(QPalette::Disabled, QPalette::Base), Face);
    TurnGrepOn(Form, QStringLiteral("Needle"));
    QVERIFY(Form.Edit1->isEnabled());
    QCOMPARE(Form.Edit1->palette().color(QPalette::Active, QPalette::Base), Window);
    QTest::mouseClick(Form.CheckBox2, Qt::LeftButton);
    QVERIFY(!Form.Edit1->isEnabled());
    QCOMPARE(Form.Edit1->palette().color(QPalette::Disabled, QPalette::Base), Face);
    QTest::mouseClick(Form.CheckBox2, Qt::LeftButton);
    QCOMPARE(Form.Edit1->text(), QStringLiteral("Needle"));
  }

  // The list reached from the keyboard has its hit selected, and the keys
  // that move select as they go: Return then opens the hit the user sees.
  void KeysSelectAsTheyMove_data() {
    QTest::addColumn<int>("Hits");
    QTest::addColumn<QList<int>>("Keys");
    QTest::addColumn<int>("Opened");
    QTest::newRow("a single hit") << 1 << QList<int>{} << 0;
    QTest::newRow("the first of three") << 3 << QList<int>{} << 0;
    QTest::newRow("Down from the first") << 3 << QList<int>{Qt::Key_Down} << 1;
    QTest::newRow("End") << 3 << QList<int>{Qt::Key_End} << 2;
    QTest::newRow("Home after End") << 3 << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
    QTest::newRow("Up after End") << 3 << QList<int>{Qt::Key_End, Qt::Key_Up} << 1;
  }
  void KeysSelectAsTheyMove() {
    QFETCH(int, Hits);
    QFETCH(QList<int>, Keys);
    QFETCH(int, Opened);
    for (int Hit = 0; Hit < Hits; ++Hit)
      WriteFile(FTree->Sub("tree/" + std::to_string(Hit) + ".txt"), "");
    std::vector<TOpenRequest> Requests;
    auto Form = FormWithHits(Requests);
    QVERIFY(Form);
    Form->Button1->setFocus();
    QTest::keyClick(Form->Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form->ListBox1);
    QVERIFY(Form->ListBox1->selectionModel()->isSelected(Form->ListBox1->currentIndex()));
    for (const int Key : Keys) QTest::keyClick(Form->ListBox1, Qt::Key(Key));
    QTest::keyClick(Form->ListBox1, Qt::Key_Return);
    QCOMPARE(Requests.size(), size_t(1));
    QCOMPARE(Requests[0].Arguments,
             QList<QByteArray>{Raw(std::string(Form->ListBox1Items->Path(Opened)))});
  }

  // A click beside the rows gives the list the focus but selects nothing,
  // so a double-click there opens nothing.
  void AClickBesideTheRowsSelectsNothing() {
    WriteFile(FTree->Sub("tree/a.txt"), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    const QPoint Below(100, Form->ListBox1->viewport()->height() - 5);
    QTest::mouseClick(Form->ListBox1->viewport(), Qt::LeftButton, {}, Below);
    QTest::mouseDClick(Form->ListBox1->viewport(), Qt::LeftButton, {}, Below);
    QVERIFY(!Form->ListBox1->selectionModel()->hasSelection());
    QVERIFY(Opened.empty());
  }

  // The selected hit looks plainly different while the list has the focus,
  // and still stands out from the list's ground while it has not.
  void FocusShowsInTheSelection_data() {
    QTest::addColumn<QString>("Palette");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
  }
  void FocusShowsInTheSelection() {
    QFETCH(QString, Palette);
    const TAppPalette Colours(PaletteNamed(Palette));
    WriteFile(FTree->Sub("tree/a.txt"), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    Form->ListBox1->setFocus();
    QVERIFY(Form->ListBox1->hasFocus());
    const QColor Focused = RowColour(*Form, 0);
    Form->Button1->setFocus();
    const QColor Unfocused = RowColour(*Form, 0);
    const QColor Ground = Form->ListBox1->palette().color(QPalette::Base);
    QVERIFY2(Contrast(Focused, Unfocused) >= 1.5,
             qPrintable(Focused.name() + QStringLiteral(" against ") + Unfocused.name()));
    QVERIFY2(Contrast(Unfocused, Ground) >= 1.5,
             qPrintable(Unfocused.name() + QStringLiteral(" on ") + Ground.name()));
    // The style may shade its highlight a little.
    QVERIFY(Contrast(Focused, QApplication::palette().color(QPalette::Highlight)) < 1.2);
  }

  // A tool-tip shows a path that the list shortens, and none shows where
  // the whole path is in view.
  void ToolTipOnlyForShortenedPaths() {
    WriteFile(FTree->Sub("tree/a.txt"), "");
    WriteFile(FTree->Sub("tree/" + std::string(200, 'n') + ".txt"), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    QCOMPARE(Form->ListBox1Items->rowCount(), 2);
    // Hidden tips go after a while; none is left from before.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    const int LongRow = Form->ListBox1Items->PathText(0).size() > 200 ? 0 : 1;
    for (const int Row : {1 - LongRow, LongRow}) {
      QWidget* const Viewport = Form->ListBox1->viewport();
      const QPoint At = Form->ListBox1->visualRect(Form->ListBox1Items->index(Row)).center();
      QHelpEvent Hover(QEvent::ToolTip, At, Viewport->mapToGlobal(At));
      QApplication::sendEvent(Viewport, &Hover);
      QCOMPARE(QToolTip::isVisible(), Row == LongRow);
    }
    QCOMPARE(QToolTip::text(), Form->ListBox1Items->PathText(LongRow));
    QToolTip::hideText();
  }

  // The aqua tool-tip keeps readable text under a dark theme, whose own
  // tool-tip text is near white.
  void ToolTipsReadableInADarkPalette() {
    const TAppPalette Colours(DarkPalette());
    const QPalette OldTips = QToolTip::palette();
    QToolTip::setPalette(DarkPalette());
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QToolTip::showText(Form.mapToGlobal(QPoint(10, 10)), QStringLiteral("Hint"), &Form);
    QLabel* Tip = nullptr;
    for (QWidget* Widget : QApplication::topLevelWidgets())
      if (Widget->objectName() == QLatin1String("qtooltip_label"))
        Tip = qobject_cast<QLabel*>(Widget);
    QVERIFY(Tip);
    const QColor Ground = Tip->palette().color(Tip->backgroundRole());
    const QColor Text = Tip->palette().color(Tip->foregroundRole());
    QToolTip::hideText();
    QToolTip::setPalette(OldTips);
    QCOMPARE(Ground, QColor(0, 255, 255));
    QVERIFY2(Contrast(Text, Ground) >= 4.5, qPrintable(Text.name() + QStringLiteral(" on aqua")));
  }

  // The clock draws its ground in the window's own colour, in any palette.
  void ClockOnTheWindowsGround_data() {
    QTest::addColumn<QString>("Palette");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
  }
  void ClockOnTheWindowsGround() {
    QFETCH(QString, Palette);
    const TAppPalette Colours(PaletteNamed(Palette));
    TForm1 Form;
    Form.Timer1->SetEnabled(false);
    const QImage Shot = Form.grab().toImage();
    const QRect Clock = Form.Label4->geometry();
    const QColor Window = QApplication::palette().color(QPalette::Window);
    QCOMPARE(Shot.pixelColor(Clock.right(), Clock.top()), Window);
    QCOMPARE(Shot.pixelColor(Clock.left() - 2, Clock.top()), Window);
  }

  void DoubleClickOpensTheSelectedHit() {
    WriteFile(FTree->Sub("tree/a.txt"), "");
    WriteFile(FTree->Sub("tree/b.txt"), "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    std::vector<TOpenRequest> Opened;
    Form->OpenFile = [&](const TOpenRequest& Request) { Opened.push_back(Request); };
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    QTest::mouseDClick(Form->ListBox1->viewport(), Qt::LeftButton);
    QVERIFY(Opened.empty());

    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"));
    Form->Button1Click();
    const QModelIndex Second = Form->ListBox1Items->index(1);
    const QPoint At = Form->ListBox1->visualRect(Second).center();
    QTest::mouseClick(Form->ListBox1->viewport(), Qt::LeftButton, {}, At);
    QTest::mouseDClick(Form->ListBox1->viewport(), Qt::LeftButton, {}, At);
    QCOMPARE(Opened.size(), size_t(1));
    const QString Hit = Second.data().toString();
    QCOMPARE(Opened[0].Program, QByteArray("xdg-open"));
    QCOMPARE(Opened[0].Arguments, QList<QByteArray>{Hit.toLocal8Bit()});
    QCOMPARE(Opened[0].WorkingDirectory, Tree("tree").toLocal8Bit());
  }

  void KeysOpenTheSelectedHit_data() {
    QTest::addColumn<Qt::Key>("Key");
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("Enter") << Qt::Key_Enter;
  }
  void KeysOpenTheSelectedHit() {
    QFETCH(Qt::Key, Key);
    WriteFile(FTree->Sub("tree/a.txt"), "");
    WriteFile(FTree->Sub("tree/b.txt"), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    Form->ListBox1->setFocus();
    Form->ListBox1->selectionModel()->clear();
    QTest::keyClick(Form->ListBox1, Key);
    QVERIFY(Opened.empty());
    Form->ListBox1->setCurrentIndex(Form->ListBox1Items->index(1));
    QTest::keyClick(Form->ListBox1, Key);
    QCOMPARE(Opened.size(), size_t(1));
    QCOMPARE(Opened[0].Arguments, QList<QByteArray>{Raw(std::string(Form->ListBox1Items->Path(1)))});
  }

  void OnlyTheLeftButtonsDoubleClickOpens() {
    WriteFile(FTree->Sub("tree/a.txt"), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    const QPoint At = Form->ListBox1->visualRect(Form->ListBox1Items->index(0)).center();
    QTest::mouseClick(Form->ListBox1->viewport(), Qt::LeftButton, {}, At);
    QTest::mouseDClick(Form->ListBox1->viewport(), Qt::RightButton, {}, At);
    if (QWidget* Menu = QApplication::activePopupWidget()) Menu->close();
    QVERIFY(Opened.empty());
    QTest::mouseDClick(Form->ListBox1->viewport(), Qt::LeftButton, {}, At);
    QCOMPARE(Opened.size(), size_t(1));
  }

  void HitMenuOpensOnTheHit_data() {
    QTest::addColumn<QString>("Trigger");
    QTest::newRow("right click") << "right click";
    QTest::newRow("menu key") << "menu key";
    QTest::newRow("Shift+F10") << "Shift+F10";
  }
  void HitMenuOpensOnTheHit() {
    QFETCH(QString, Trigger);
    WriteFile(FTree->Sub("tree/a.txt"), "");
    WriteFile(FTree->Sub("tree/b.txt"), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    QMenu* Menu = OpenHitMenu(*Form, Trigger, 1);
    QVERIFY(Menu);
    QCOMPARE(Captions(*Menu),
             (QStringList{"Open", "Open Containing Folder", "Copy Path", "Copy Name"}));
    Choose(*Menu, QStringLiteral("Copy Path"));
    QCOMPARE(QGuiApplication::clipboard()->text(), Form->ListBox1Items->PathText(1));
    QVERIFY(!QApplication::activePopupWidget());
  }

  void HitMenuWithoutAHitStaysShut() {
    std::vector<TOpenRequest> Opened;
    fs::create_directories(FTree->Sub("tree"));
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    QTest::keyClick(Form->ListBox1, Qt::Key_Menu);
    const QPoint Below(5, 5);
    QContextMenuEvent Click(QContextMenuEvent::Mouse, Below,
                            Form->ListBox1->viewport()->mapToGlobal(Below));
    QApplication::sendEvent(Form->ListBox1->viewport(), &Click);
    QVERIFY(!QApplication::activePopupWidget());
  }

  // A name that is not valid text is listed with replacement marks, but
  // every command hands over its real bytes; Ctrl+C copies as Copy Path
  // does. A name with a control character is copied quoted as well.
  void HitMenuCommandsUseTheRealBytes_data() {
    QTest::addColumn<QString>("Command");
    QTest::addColumn<QByteArray>("Name");
    QTest::addColumn<QString>("CopiedName");
    for (const char* Command :
         {"Open", "Open Containing Folder", "Copy Path", "Copy Name", "Ctrl+C"}) {
      QTest::addRow("%s", Command) << QString(Command) << QByteArray("b.txt") << "b.txt";
      QTest::addRow("%s, not valid text", Command)
          << QString(Command) << QByteArray("b\xff.txt") << "b\\xff.txt";
      QTest::addRow("%s, ESC", Command)
          << QString(Command) << QByteArray("b\x1b[201~.txt") << "b\\x1b[201~.txt";
    }
  }
  void HitMenuCommandsUseTheRealBytes() {
    QFETCH(QString, Command);
    QFETCH(QByteArray, Name);
    QFETCH(QString, CopiedName);
    const std::string FileName = Name.toStdString();
    WriteFile(FTree->Sub("tree/" + FileName), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    const std::string Path = FTree->Sub("tree/" + FileName);
    QCOMPARE(Form->ListBox1Items->Path(0), Path);
    QCOMPARE(Form->ListBox1Items->index(0).data().toString().contains(QChar::ReplacementCharacter),
             Name.contains('\xff'));
    QGuiApplication::clipboard()->clear();
    if (Command == QLatin1String("Ctrl+C")) {
      Form->ListBox1->setFocus();
      QTest::keyClick(Form->ListBox1, Qt::Key_C, Qt::ControlModifier);
    } else {
      QMenu* Menu = OpenHitMenu(*Form, QStringLiteral("right click"), 0);
      QVERIFY(Menu);
      Choose(*Menu, Command);
    }

    if (Command == QLatin1String("Open")) {
      QCOMPARE(Opened.size(), size_t(1));
      QCOMPARE(Opened[0].Arguments, QList<QByteArray>{Raw(Path)});
      QCOMPARE(Opened[0].WorkingDirectory, Raw(FTree->Sub("tree")));
    } else if (Command == QLatin1String("Open Containing Folder")) {
      QTRY_COMPARE(Opened.size(), size_t(1));
      QCOMPARE(Opened[0].Arguments, QList<QByteArray>{Raw(FTree->Sub("tree"))});
    } else {
      // What was copied, pasted into a shell, names the very file.
      const QString Copied = QGuiApplication::clipboard()->text();
      QVERIFY(!Copied.isEmpty());
      const QString Folder = Command == QLatin1String("Copy Name") ? Tree("tree") : QString();
      QProcess Shell;
      Shell.setWorkingDirectory(Folder);
      Shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("test -f ") + Copied});
      QVERIFY(Shell.waitForFinished());
      QCOMPARE(Shell.exitCode(), 0);
      const QString Copy = Command == QLatin1String("Copy Name") ? CopiedName
                                                                 : Tree("tree/") + CopiedName;
      QCOMPARE(Copied,
               FileName == "b.txt" ? Copy : QStringLiteral("$'") + Copy + QLatin1Char('\''));
    }
  }

  // Without a file manager on the bus, the folder opens with the desktop's
  // folder program, unless that is this program: it would start a second
  // finder instead of showing the folder.
  void ContainingFolderNeverOpensWithThisProgram_data() {
    QTest::addColumn<QString>("Handler");
    QTest::addColumn<bool>("Opens");
    QTest::newRow("a file manager") << "org.gnome.Nautilus.desktop" << true;
    QTest::newRow("none set") << "" << true;
    QTest::newRow("this program") << DesktopEntryName + ".desktop" << false;
  }
  void ContainingFolderNeverOpensWithThisProgram() {
    QFETCH(QString, Handler);
    QFETCH(bool, Opens);
    WriteFile(FTree->Sub("tree/a.txt"), "");
    std::vector<TOpenRequest> Opened;
    auto Form = FormWithHits(Opened);
    QVERIFY(Form);
    Form->FolderHandler = [Handler] { return Handler; };
    TMessageRecorder Recorder;
    QMenu* Menu = OpenHitMenu(*Form, QStringLiteral("right click"), 0);
    QVERIFY(Menu);
    Choose(*Menu, QStringLiteral("Open Containing Folder"));
    QTRY_COMPARE(Opened.size() + Recorder.Messages.size(), size_t(1));
    QCOMPARE(Opened.size(), size_t(Opens));
    if (!Opens) {
      QCOMPARE(Recorder.Messages[0].Kind, TMessageKind::mkError);
      QVERIFY2(Recorder.Messages[0].Text.contains(Tree("tree")), qPrintable(Recorder.Messages[0].Text));
    }
  }

  // A folder whose name is not valid text shows with a replacement mark in
  // the box, but the search uses its bytes, until the user edits the box.
  void FolderOfBytesIsSearched() {
    const std::string Folder = FTree->Sub("b\xff");
    WriteFile(Folder + "/a.txt", "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    Form->SetFolder(Folder);
    QCOMPARE(Form->edFolder->text(), Tree("b\xff"));
    QVERIFY(Form->edFolder->text().contains(QChar::ReplacementCharacter));
    Form->cbMask->setEditText(QStringLiteral("*.txt"));
    Form->Button1Click();
    QCOMPARE(Form->ListBox1Items->Count(), 1);
    QCOMPARE(Form->ListBox1Items->Path(0), Folder + "/a.txt");

    // Once edited, even back to the same text, the box's text is the folder:
    // the name with a replacement mark is no folder.
    QTest::keyClick(Form->edFolder, Qt::Key_End);
    QTest::keyClick(Form->edFolder, Qt::Key_X);
    QTest::keyClick(Form->edFolder, Qt::Key_Backspace);
    QCOMPARE(Form->edFolder->text(), Tree("b\xff"));
    Form->Button1Click();
    QCOMPARE(Form->ListBox1Items->Count(), 0);
  }

  void BrowsedFolderOfBytesIsSearched() {
    const std::string Folder = FTree->Sub("tree/b\xff");
    WriteFile(Folder + "/a.txt", "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    Form->BrowseFolder1->OnInitialized = [&](QObject*, TBrowseDialog* Dialog) {
      QVERIFY(Dialog->SelectPath(Tree("tree")));
      auto* FolderTree = Dialog->findChild<QTreeWidget*>(QStringLiteral("FolderTree"));
      QTreeWidgetItem* Parent = FolderTree->currentItem();
      Parent->setExpanded(true);
      QCOMPARE(Parent->childCount(), 1);
      QCOMPARE(Parent->child(0)->text(0), QString::fromLocal8Bit("b\xff"));
      FolderTree->setCurrentItem(Parent->child(0));
      Dialog->accept();
    };
    Form->Button2Click();
    QCOMPARE(Form->edFolder->text(), Tree("tree/b\xff"));
    Form->cbMask->setEditText(QStringLiteral("*.txt"));
    Form->Button1Click();
    QCOMPARE(Form->ListBox1Items->Count(), 1);
    QCOMPARE(Form->ListBox1Items->Path(0), Folder + "/a.txt");
  }

  void BrowseFillsTheFolderBox() {
    fs::create_directories(FTree->Sub("chosen"));
    fs::create_directories(FTree->Sub("other"));
    TForm1 Form;
    Form.BrowseFolder1->OnInitialized = [&](QObject*, TBrowseDialog* Dialog) {
      Dialog->SelectPath(Tree("chosen"));
      Dialog->accept();
    };
    Form.Button2Click();
    QCOMPARE(Form.edFolder->text(), Tree("chosen"));
    Form.BrowseFolder1->OnInitialized = [&](QObject*, TBrowseDialog* Dialog) {
      Dialog->SelectPath(Tree("other"));
      Dialog->reject();
    };
    Form.Button2Click();
    QCOMPARE(Form.edFolder->text(), Tree("other"));
  }

  // Closing during a search lets it finish: no completion message, the
  // files are written, then the window closes.
  void CloseDuringSearchFinishesFirst() {
    WriteFile(FTree->Sub("tree/a.txt"), "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    Form->show();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"));
    AtFirstEvents(*Form, [&] {
      QVERIFY(!Form->close());
      QVERIFY(Form->isVisible());
    });
    Form->Button1Click();
    QVERIFY(Recorder.Texts().isEmpty());
    QCOMPARE(Result("SearchResultsNoPath.txt"), std::string("a.txt\r\n"));
    QVERIFY(!Form->isVisible());
  }

  // The report of unread files waits for nobody after a close either: the
  // search ends, its files are written and the window closes.
  void CloseDuringGrepWithUnreadFiles() {
    WriteFile(FTree->Sub("tree/a.txt"), "needle");
    fs::create_symlink(FTree->Sub("tree/gone"), FTree->Sub("tree/b.txt"));
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    Form->show();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"));
    TurnGrepOn(*Form, QStringLiteral("needle"));
    AtFirstEvents(*Form, [&] { QVERIFY(!Form->close()); });
    Form->Button1Click();
    QCOMPARE(Recorder.Texts(), QStringList());
    QCOMPARE(Result("SearchResultsNoPath.txt"), std::string("a.txt\r\n"));
    QVERIFY(!Form->isVisible());
  }

  // Closing while the search waits for a read that does not answer (a hung
  // network mount) ends the search there: the hits so far are saved, no
  // message shows and the window closes, the helper left behind.
  void CloseWhileAReadHangsSavesTheHits() {
    WriteFile(FTree->Sub("tree/a.txt"), "");
    WriteFile(FTree->Sub("tree/sub/b.txt"), "");
    TMessageRecorder Recorder;
    auto Form = QuietForm();
    Form->show();
    FillSearch(*Form, Tree("tree"), QStringLiteral("*.txt"), true);
    THungRead Hang([&] {
      QMetaObject::invokeMethod(Form.get(), [&] { Form->close(); }, Qt::QueuedConnection);
    });
    Form->Button1Click();
    Hang.Release();
    QCOMPARE(Recorder.Texts(), QStringList());
    QCOMPARE(Result("SearchResultsNoPath.txt"), std::string("a.txt\r\n"));
    QVERIFY(!Form->isVisible());
  }

  void ClosingWhileTheTimerRunsEndsCleanly() {
    auto Form = std::make_unique<TForm1>();
    Form->show();
    QTest::qWait(50);
    Form.reset();
    QCoreApplication::processEvents();
  }
};

QTEST_MAIN(TForm1Test)
#include "Form1_test.moc"
