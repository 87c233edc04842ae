// The folder browser component and its dialog, driven the way a user or an
// event handler drives them: through the dialog's operations and widgets.

#include "BrowseDialog.h"
#include "BrowseFolder.h"
#include "SpecialFolders.h"
#include "StatusText.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <bit>
#include <climits>
#include <cstdint>
#include <functional>

// Drives a folder-picking component by running its modal dialog with a script in place of a user.
// A dialog test hands RunDialog a lambda, which the component calls through OnInitialized while
// Execute is still waiting; the steps act on the widgets, close the dialog, and the test then
// checks what the component kept. The tests of plain functions open no dialog and only compare
// table rows. Tables come from slots named after their test plus _data, and the metatype
// declarations here let those tables carry the component's own types. The tests share one
// temporary home, which initTestCase fills and which has to exist before a folder is looked up.
Q_DECLARE_METATYPE(TBrowseInfoFlagSet)
Q_DECLARE_METATYPE(TSHFolders)
Q_DECLARE_METATYPE(std::optional<TItemIDList>)

namespace {

using TDialogSteps = std::function<void(TBrowseDialog* Dialog)>;

// Runs Execute with Steps as the OnInitialized handler. A dialog that Steps
// leave open is cancelled and fails the test, so no test can hang on it.
bool RunDialog(TBrowseFolder& Folder, const TDialogSteps& Steps) {
  // The handler refers to Steps without copying it and stays installed after Execute has returned,
  // when a lambda passed as a temporary is gone. RunDialog puts a new handler in place on every
  // call, so one component can be run several times, but only through this function.
  Folder.OnInitialized = [&Steps, &Folder](QObject* Sender, TBrowseDialog* Dialog) {
    Steps(Dialog);
    // A failed check inside Steps returns from the steps lambda only, so its closing accept or
    // reject is skipped and control arrives here with the dialog still visible.
    if (Dialog->isVisible()) {
      // Has to come before QFAIL, which returns from this lambda; in the other order Execute would
      // go on waiting for the dialog to close.
      Dialog->reject();
      QFAIL("the dialog was left open");
    }
    QCOMPARE(Sender, &Folder);
  };
  // Returns once the dialog is closed, so a caller can check the component right after this call.
  // The tests expect true after a confirmed dialog and false after a cancelled one.
  return Folder.Execute();
}

// Looks the tree up by object name and type, so renaming the widget in the dialog breaks the tests
// even when nothing a user sees has changed.
QTreeWidget* TreeOf(TBrowseDialog* Dialog) { return Dialog->findChild<QTreeWidget*>("FolderTree"); }

// Highlights the tree item captioned Caption, as a click on it would.
void Highlight(TBrowseDialog* Dialog, const QString& Caption) {
  // Searches the items present in the tree at this moment, at any depth, and takes the first when
  // several share the caption. A failed check here leaves only this helper; the calling steps
  // carry on.
  const auto Found = TreeOf(Dialog)->findItems(Caption, Qt::MatchExactly | Qt::MatchRecursive);
  QVERIFY(!Found.isEmpty());
  TreeOf(Dialog)->setCurrentItem(Found.first());
}

QString StatusTextOf(TBrowseDialog* Dialog) { return Dialog->findChild<QLabel*>("StatusLabel")->text(); }

}  // namespace

// Qt Test finds the private slots through the meta-object, so a new test has to be declared as a
// slot here to run at all. Component tests build their own TBrowseFolder, which leaves FHome as
// the one member the tests share.
class TBrowseFolderTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();

  void statusText_data();
  void statusText();
  void placement_data();
  void placement();
  void optionMapping_data();
  void optionMapping();
  void confirmable_data();
  void confirmable();
  void rootMapping_data();
  void rootMapping();
  void rootsInTheDialog_data();
  void rootsInTheDialog();
  void initialValues();
  void customButtonWidth_data();
  void customButtonWidth();

  void confirmedThenPreselectedNextTime();
  void cancelledAtOnceLeavesBothEmpty();
  void cancelledAfterHighlightingAnotherFolder();
  void noPreselection_data();
  void noPreselection();
  void itemWithoutPath();
  void itemWithoutPathConfirmedWithoutFsFlag();
  void statusTextFollowsSelection();
  void selectionEventAndSync();
  void dialogPlacement_data();
  void dialogPlacement();
  void customButtonIsBuiltAsSet_data();
  void customButtonIsBuiltAsSet();
  void checkBoxTick_data();
  void checkBoxTick();
  void handlerChangesLiveButton();
  void keyboard();
  void mouse();
  void screenshot();

private:
  // Joins with a plain slash and does not check that the path exists. Tests compare the result
  // directly with what the component reports, and noPreselection uses it to name a folder that was
  // never created.
  QString Sub(const QString& Relative) const { return FHome.path() + QLatin1Char('/') + Relative; }

  // The user's home for every test, so that no test sees the real one.
  QTemporaryDir FHome;
};

// Points the environment at the temporary home and fills it. Qt Test calls this slot before the
// others, and a failed check here keeps the rest from running, so no test falls back to the real
// home after a failed setup.
void TBrowseFolderTest::initTestCase() {
  QVERIFY(FHome.isValid());
  qputenv("HOME", QFile::encodeName(FHome.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(Sub(".config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(Sub(".local/share")));
  // mkpath also creates the parents. The long path gives Projects exactly one subfolder, which
  // mouse relies on, and a second entry below Projects would break that test. Vorlagen is a name
  // that can only be found by reading user-dirs.dirs.
  for (const char* Folder : {"Work", "Other", "Documents", "Vorlagen", ".local/share/Trash/files",
                             ".local/share/applications", ".config/autostart",
                             "Projects/a rather long folder name/src/components/browse"}) {
    QVERIFY(QDir().mkpath(Sub(QString::fromLatin1(Folder))));
  }
  QFile UserDirs(Sub(".config/user-dirs.dirs"));
  QVERIFY(UserDirs.open(QIODevice::WriteOnly));
  // C++ leaves $HOME as literal text, so whoever reads the file has to replace it with the home
  // directory before the templates row can match.
  UserDirs.write("# written by the test\nXDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n");
  // Flushes the text to disk; until then a lookup could find the file empty.
  UserDirs.close();
  // Opening for writing is enough to create the file, and it can stay empty: noPreselection only
  // needs a path that exists without being a folder.
  QFile File(Sub("a file.txt"));
  QVERIFY(File.open(QIODevice::WriteOnly));
}

// The expected texts follow a limit of 35 characters. A longer path keeps its start, gets three
// dots, and then as many trailing pieces as fit: the /usr/share row ends at 26 characters because
// adding applications/ would make 39, while the //server row keeps projects/ and comes to exactly
// 35.
void TBrowseFolderTest::statusText_data() {
  QTest::addColumn<QString>("Path");
  QTest::addColumn<QString>("Shown");
  // Longer than the limit by itself, so the rows built on it show what happens when nothing can
  // make the text fit. The last piece is not cut, and replacing the folder a by three dots even
  // lengthens the text from 45 to 47 characters.
  const QString Forty(40, QLatin1Char('x'));
  QTest::newRow("short") << "/home/user" << "/home/user";
  QTest::newRow("exactly 35") << "/home/user/0123456789/0123456789abc" << "/home/user/0123456789/0123456789abc";
  QTest::newRow("drive, 6 pieces, 51 chars")
      << "C:/Program Files/Common Files/System/Something/More" << "C:/.../System/Something/More";
  QTest::newRow("absolute, the first folder becomes the filler")
      << "/usr/share/applications/org.example.App/icons" << "/.../org.example.App/icons";
  QTest::newRow("2 pieces, 43 chars, whole") << "C:/" + Forty << "C:/" + Forty;
  QTest::newRow("3 pieces, 45 chars, grows to 47") << "C:/a/" + Forty << "C:/.../" + Forty;
  QTest::newRow("one long trailing piece is always kept") << "/a/b/c/" + Forty << "/.../" + Forty;
  QTest::newRow("network, two leading separators")
      << "//server/share/projects/finder/components/src" << "/.../projects/finder/components/src";
  QTest::newRow("network, one trailing piece left")
      << "//fileserver.example.org/public/a-rather-long-folder-name-here" << "/.../a-rather-long-folder-name-here";
  QTest::newRow("trailing separator keeps its empty piece")
      << "/home/someone/Projects/finder/components/" << "/.../Projects/finder/components/";
  QTest::newRow("no separator at all") << Forty << Forty;
  // The path has 32 characters but takes 39 bytes in UTF-8, because seven of its letters need two
  // bytes. Counting bytes would put it over 35 and shorten it.
  QTest::newRow("characters, not bytes") << QString::fromUtf8("/home/jürgen/Übersicht/Größe/äöü") << QString::fromUtf8("/home/jürgen/Übersicht/Größe/äöü");
}

void TBrowseFolderTest::statusText() {
  QFETCH(QString, Path);
  QFETCH(QString, Shown);
  QCOMPARE(ShortenPathForStatus(Path), Shown);
}

// The rows agree with x = left + (width − dialog width) / 2 and y = top + height / 4. In the first
// row that is 100 + 80 / 2 = 140 and 50 + 300 / 4 = 125. The dialog's height plays no part, which
// is why 999 changes nothing in the second row.
void TBrowseFolderTest::placement_data() {
  QTest::addColumn<QRect>("Foreground");
  QTest::addColumn<QSize>("Dialog");
  QTest::addColumn<QPoint>("Expected");
  QTest::newRow("centred across, a quarter down") << QRect(100, 50, 400, 300) << QSize(320, 305) << QPoint(140, 125);
  QTest::newRow("odd sizes truncate") << QRect(0, 0, 401, 303) << QSize(321, 999) << QPoint(40, 75);
  // (100 − 321) / 2 is −110 in integer division, so x becomes 10 − 110 = −100. The position is not
  // pulled back to the window's left edge.
  QTest::newRow("dialog wider than the window") << QRect(10, 10, 100, 100) << QSize(321, 305) << QPoint(-100, 35);
  QTest::newRow("negative coordinates") << QRect(-500, -40, 301, 101) << QSize(101, 50) << QPoint(-400, -15);
  // −5 / 2 gives −2 and −7 / 4 gives −1, hence 8 and 9. Rounding down, as a right shift would,
  // gives 7 and 8.
  QTest::newRow("negative extent truncates toward zero") << QRect(10, 10, -5, -7) << QSize(0, 0) << QPoint(8, 9);
}

void TBrowseFolderTest::placement() {
  QFETCH(QRect, Foreground);
  QFETCH(QSize, Dialog);
  QFETCH(QPoint, Expected);
  QCOMPARE(PlaceOver(Foreground, Dialog), Expected);
}

// Word is the flag word made for the dialog and Bits the set's own byte. The two agree for the
// first four members and then part: bfBrowseForComputer is bit 4 of the set but 0x1000 in the
// word, so the set cannot simply be cast to the word.
void TBrowseFolderTest::optionMapping_data() {
  QTest::addColumn<TBrowseInfoFlagSet>("Flags");
  QTest::addColumn<unsigned>("Word");
  QTest::addColumn<int>("Bits");
  QTest::newRow("none") << TBrowseInfoFlagSet{} << 0u << 0;
  QTest::newRow("file-system folders only") << TBrowseInfoFlagSet{bfFileSysDirsOnly} << 0x0001u << 0x01;
  QTest::newRow("not below domain") << TBrowseInfoFlagSet{bfDontGoBelowDomain} << 0x0002u << 0x02;
  QTest::newRow("status text") << TBrowseInfoFlagSet{bfStatusText} << 0x0004u << 0x04;
  QTest::newRow("file-system ancestors") << TBrowseInfoFlagSet{bfFileSysAncestors} << 0x0008u << 0x08;
  QTest::newRow("computer") << TBrowseInfoFlagSet{bfBrowseForComputer} << 0x1000u << 0x10;
  QTest::newRow("printer") << TBrowseInfoFlagSet{bfBrowseForPrinter} << 0x2000u << 0x20;
  QTest::newRow("the main window's") << TBrowseInfoFlagSet{bfFileSysDirsOnly, bfStatusText} << 0x0005u << 0x05;
  QTest::newRow("all")
      << TBrowseInfoFlagSet{bfFileSysDirsOnly, bfDontGoBelowDomain, bfStatusText, bfFileSysAncestors,
                            bfBrowseForComputer, bfBrowseForPrinter}
      << 0x300Fu << 0x3F;
}

void TBrowseFolderTest::optionMapping() {
  QFETCH(TBrowseInfoFlagSet, Flags);
  QFETCH(unsigned, Word);
  QFETCH(int, Bits);
  QCOMPARE(BrowseDialogFlags(Flags), Word);
  // The set is one byte in which bit n stands for the member n.
  static_assert(sizeof(TBrowseInfoFlagSet) == 1);
  // Reads the set's storage itself, so a changed member order or layout is noticed here even if
  // BrowseDialogFlags still gives the right word. The int matches the type of the column.
  QCOMPARE(int(std::bit_cast<std::uint8_t>(Flags)), Bits);
}

// The last three columns tell whether each kind of item may be confirmed. Either file-system flag
// rules out the two items without a path, looking for a computer admits Computer alone, and
// looking for a printer admits none of the three. The casts to unsigned are needed because a value
// must have exactly its column's type.
void TBrowseFolderTest::confirmable_data() {
  QTest::addColumn<unsigned>("Flags");
  QTest::addColumn<bool>("Desktop");
  QTest::addColumn<bool>("Computer");
  QTest::addColumn<bool>("Folder");
  QTest::newRow("no flags") << 0u << true << true << true;
  QTest::newRow("file-system folders only") << unsigned(bifReturnOnlyFsDirs) << false << false << true;
  QTest::newRow("file-system ancestors") << unsigned(bifReturnFsAncestors) << false << false << true;
  QTest::newRow("status text and domain change nothing")
      << unsigned(bifStatusText | bifDontGoBelowDomain) << true << true << true;
  QTest::newRow("computer") << unsigned(bifBrowseForComputer) << false << true << false;
  QTest::newRow("printer") << unsigned(bifBrowseForPrinter) << false << false << false;
}

void TBrowseFolderTest::confirmable() {
  QFETCH(unsigned, Flags);
  QFETCH(bool, Desktop);
  QFETCH(bool, Computer);
  QFETCH(bool, Folder);
  QCOMPARE(CanConfirm(Flags, TItemIDList::Desktop()), Desktop);
  QCOMPARE(CanConfirm(Flags, TItemIDList::Computer()), Computer);
  QCOMPARE(CanConfirm(Flags, TItemIDList::Folder("/tmp")), Folder);
}

// An empty optional means that the folder gives no root of its own. That differs from foDesktop,
// which gives the virtual desktop as an explicit root; rootsInTheDialog shows how the two look on
// screen.
void TBrowseFolderTest::rootMapping_data() {
  QTest::addColumn<TSHFolders>("Folder");
  QTest::addColumn<std::optional<TItemIDList>>("Root");
  const auto At = [this](const char* Relative) {
    return std::optional(TItemIDList::Folder(Sub(QString::fromLatin1(Relative))));
  };
  const std::optional<TItemIDList> None;
  QTest::newRow("desktop expanded: no root") << foDesktopExpanded << None;
  QTest::newRow("desktop: the virtual desktop") << foDesktop << std::optional(TItemIDList::Desktop());
  QTest::newRow("my computer") << foMyComputer << std::optional(TItemIDList::Computer());
  QTest::newRow("personal") << foPersonal << At("Documents");
  QTest::newRow("templates from user-dirs.dirs") << foTemplates << At("Vorlagen");
  QTest::newRow("recycle bin") << foRecycleBin << At(".local/share/Trash/files");
  QTest::newRow("programs") << foPrograms << At(".local/share/applications");
  QTest::newRow("start menu") << foStartMenu << At(".local/share/applications");
  QTest::newRow("startup") << foStartup << At(".config/autostart");
  // A folder that is not on disk gives no root instead of a path to nothing. The two rows hold
  // only as long as initTestCase does not create these folders.
  QTest::newRow("desktop folder missing") << foDesktopDirectory << None;
  QTest::newRow("fonts folder missing") << foFonts << None;
  for (TSHFolders Folder : {foControlPanel, foPrinters, foFavorites, foRecent, foSendto, foNetwork,
                            foNetworkNeighborhood}) {
    // The number in the name keeps the rows apart, so a failure tells which member it was.
    QTest::addRow("no counterpart %d", int(Folder)) << Folder << None;
  }
}

void TBrowseFolderTest::rootMapping() {
  QFETCH(TSHFolders, Folder);
  QFETCH(std::optional<TItemIDList>, Root);
  QCOMPARE(SpecialFolderRoot(Folder), Root);
}

// The tree starts expanded only when no root is set or the root could not be resolved; with an
// explicit root the single top item stays closed. Work lies beside Documents, not in it, so it can
// be reached from every root here but the last.
void TBrowseFolderTest::rootsInTheDialog_data() {
  QTest::addColumn<TSHFolders>("Folder");
  QTest::addColumn<QString>("RootCaption");
  QTest::addColumn<bool>("Expanded");
  QTest::addColumn<bool>("WorkInside");
  QTest::newRow("whole tree") << foDesktopExpanded << "Desktop" << true << true;
  QTest::newRow("unresolved: whole tree") << foFonts << "Desktop" << true << true;
  QTest::newRow("desktop item") << foDesktop << "Desktop" << false << true;
  QTest::newRow("computer") << foMyComputer << "Computer" << false << true;
  QTest::newRow("documents") << foPersonal << "Documents" << false << false;
}

void TBrowseFolderTest::rootsInTheDialog() {
  QFETCH(TSHFolders, Folder);
  QFETCH(QString, RootCaption);
  QFETCH(bool, Expanded);
  QFETCH(bool, WorkInside);
  TBrowseFolder Browser(nullptr);
  Browser.SetRootFolder(Folder);
  RunDialog(Browser, [&](TBrowseDialog* Dialog) {
    QCOMPARE(TreeOf(Dialog)->topLevelItemCount(), 1);
    QCOMPARE(TreeOf(Dialog)->topLevelItem(0)->text(0), RootCaption);
    // Read before SelectPath, since selecting a deeper folder can open the items above it and
    // would hide how the dialog started.
    QCOMPARE(TreeOf(Dialog)->topLevelItem(0)->isExpanded(), Expanded);
    QCOMPARE(Dialog->SelectPath(Sub("Work")), WorkInside);
    Dialog->reject();
  });
}

// Reads a component that nothing has touched. Other tests lean on these values without setting
// them: itemWithoutPath needs the file-system flag for its disabled OK button, and the path
// display has to start switched off for statusTextFollowsSelection.
void TBrowseFolderTest::initialValues() {
  TBrowseFolder Folder(nullptr);
  QCOMPARE(Folder.Directory(), QString());
  QCOMPARE(Folder.Title(), QString());
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  QCOMPARE(Folder.Flags(), (TBrowseInfoFlagSet{bfFileSysDirsOnly, bfStatusText}));
  QCOMPARE(Folder.ShowPathInStatusArea(), false);
  QCOMPARE(Folder.RootFolder(), foDesktopExpanded);
  QCOMPARE(Folder.CustomButtonVisible(), false);
  QCOMPARE(Folder.CustomButtonEnabled(), true);
  QCOMPARE(Folder.CustomButtonCaption(), QString());
  QCOMPARE(Folder.CustomButtonWidth(), 75);
  QCOMPARE(Folder.CustomButtonType(), btPushButton);
  QCOMPARE(Folder.CustomButtonChecked(), false);
  QCOMPARE(Folder.SyncCustomButton(), false);
  QCOMPARE(Folder.CurrentDirectory(), QString());
}

void TBrowseFolderTest::customButtonWidth_data() {
  QTest::addColumn<int>("Set");
  QTest::addColumn<int>("ReadBack");
  QTest::newRow("zero") << 0 << 75;
  QTest::newRow("minus one") << -1 << 75;
  QTest::newRow("most negative") << INT_MIN << 75;
  QTest::newRow("one") << 1 << 1;
  QTest::newRow("wide") << 200 << 200;
}

void TBrowseFolderTest::customButtonWidth() {
  QFETCH(int, Set);
  QFETCH(int, ReadBack);
  TBrowseFolder Folder(nullptr);
  // Starts from a width that is neither the default nor a value in the table. A setter that
  // ignored zero or negative input would read back 40 here, so the expected 75 shows that such
  // input resets the width.
  Folder.SetCustomButtonWidth(40);
  Folder.SetCustomButtonWidth(Set);
  QCOMPARE(Folder.CustomButtonWidth(), ReadBack);
}

// Runs one component twice: the folder confirmed in the first run has to be highlighted when the
// second one opens, and cancelling that second run must not clear it.
void TBrowseFolderTest::confirmedThenPreselectedNextTime() {
  TBrowseFolder Folder(nullptr);
  QVERIFY(RunDialog(Folder, [this](TBrowseDialog* Dialog) {
    QVERIFY(Dialog->SelectPath(Sub("Work")));
    Dialog->accept();
  }));
  QCOMPARE(Folder.Directory(), Sub("Work"));
  QCOMPARE(Folder.CurrentDirectory(), Sub("Work"));

  QVERIFY(!RunDialog(Folder, [this](TBrowseDialog* Dialog) {
    QCOMPARE(Dialog->SelectedItem(), TItemIDList::Folder(Sub("Work")));
    Dialog->reject();
  }));
  QCOMPARE(Folder.Directory(), Sub("Work"));
}

void TBrowseFolderTest::cancelledAtOnceLeavesBothEmpty() {
  TBrowseFolder Folder(nullptr);
  QVERIFY(!RunDialog(Folder, [](TBrowseDialog* Dialog) { Dialog->reject(); }));
  QCOMPARE(Folder.Directory(), QString());
  QCOMPARE(Folder.CurrentDirectory(), QString());
}

// Directory changes only on OK, while CurrentDirectory follows the highlight and keeps its last
// value after the dialog is gone. After a cancel the two can therefore differ, here Work against
// Other.
void TBrowseFolderTest::cancelledAfterHighlightingAnotherFolder() {
  TBrowseFolder Folder(nullptr);
  Folder.SetDirectory(Sub("Work"));
  QVERIFY(!RunDialog(Folder, [this](TBrowseDialog* Dialog) {
    QVERIFY(Dialog->SelectPath(Sub("Other")));
    Dialog->reject();
  }));
  QCOMPARE(Folder.Directory(), Sub("Work"));
  QCOMPARE(Folder.CurrentDirectory(), Sub("Other"));
}

void TBrowseFolderTest::noPreselection_data() {
  QTest::addColumn<QString>("Directory");
  QTest::newRow("empty") << QString();
  QTest::newRow("a plain file") << Sub("a file.txt");
  QTest::newRow("a missing folder") << Sub("Missing");
}

// A directory that cannot be highlighted falls back to the desktop item without an error, and
// cancelling hands the unusable text back unchanged.
void TBrowseFolderTest::noPreselection() {
  QFETCH(QString, Directory);
  TBrowseFolder Folder(nullptr);
  Folder.SetDirectory(Directory);
  QVERIFY(!RunDialog(Folder, [](TBrowseDialog* Dialog) {
    QCOMPARE(Dialog->SelectedItem(), TItemIDList::Desktop());
    Dialog->reject();
  }));
  QCOMPARE(Folder.Directory(), Directory);
}

void TBrowseFolderTest::itemWithoutPath() {
  TBrowseFolder Folder(nullptr);
  Folder.SetShowPathInStatusArea(true);
  Folder.SetDirectory(Sub("Work"));
  QVERIFY(!RunDialog(Folder, [&Folder](TBrowseDialog* Dialog) {
    QCOMPARE(StatusTextOf(Dialog), Folder.Directory());
    QVERIFY(Dialog->OKButton()->isEnabled());
    Highlight(Dialog, "Computer");
    QVERIFY(!Dialog->OKButton()->isEnabled());
    QCOMPARE(Folder.CurrentDirectory(), QString());
    QCOMPARE(StatusTextOf(Dialog), QString());
    // Called directly, not through the disabled button, so what keeps the dialog open is its own
    // check of the highlighted item.
    Dialog->accept();
    QVERIFY2(Dialog->isVisible(), "OK confirms only a folder with a path");
    Dialog->reject();
  }));
  QCOMPARE(Folder.Directory(), Sub("Work"));
  QCOMPARE(Folder.CurrentDirectory(), QString());
}

// The counterpart of itemWithoutPath with the flags cleared. The button is disabled here as well,
// yet accept now goes through, and since Computer has no path the confirmed Directory becomes
// empty and replaces Work.
void TBrowseFolderTest::itemWithoutPathConfirmedWithoutFsFlag() {
  TBrowseFolder Folder(nullptr);
  Folder.SetFlags({});
  Folder.SetDirectory(Sub("Work"));
  QVERIFY(RunDialog(Folder, [](TBrowseDialog* Dialog) {
    Highlight(Dialog, "Computer");
    QVERIFY(!Dialog->OKButton()->isEnabled());
    Dialog->accept();
  }));
  QCOMPARE(Folder.Directory(), QString());
  QCOMPARE(Folder.CurrentDirectory(), QString());
}

void TBrowseFolderTest::statusTextFollowsSelection() {
  const QString Deep = Sub("Projects/a rather long folder name/src/components/browse");
  TBrowseFolder Folder(nullptr);
  QVERIFY(!RunDialog(Folder, [&](TBrowseDialog* Dialog) {
    QVERIFY(Dialog->SelectPath(Deep));
    QCOMPARE(StatusTextOf(Dialog), QString());
    // Switched on while the dialog is open. The text is checked after the next change of
    // selection, so the steps go to Projects first and then back to Deep.
    Folder.SetShowPathInStatusArea(true);
    QVERIFY(Dialog->SelectPath(Sub("Projects")));
    QCOMPARE(StatusTextOf(Dialog), ShortenPathForStatus(Sub("Projects")));
    QVERIFY(Dialog->SelectPath(Deep));
    QCOMPARE(StatusTextOf(Dialog), ShortenPathForStatus(Deep));
    // The part below the home is 56 characters long by itself, so the path is shortened however
    // short the temporary directory's name is.
    QVERIFY(StatusTextOf(Dialog).startsWith("/.../"));
    Dialog->reject();
  }));
}

void TBrowseFolderTest::selectionEventAndSync() {
  TBrowseFolder Folder(nullptr);
  Folder.SetSyncCustomButton(true);
  Folder.SetCustomButtonVisible(true);
  QStringList Reported;
  // Pins the order inside the component: when the event arrives, CurrentDirectory and the
  // synchronised button, both the stored state and the live widget, already match the new item.
  Folder.OnSelectionChanged = [&](QObject* Sender, TBrowseDialog* Dialog, const TItemIDList& Item,
                                  const QString& Directory) {
    QCOMPARE(Sender, &Folder);
    QVERIFY(Dialog->isVisible());
    QCOMPARE(Directory, Item.Path());
    QCOMPARE(Directory, Folder.CurrentDirectory());
    QCOMPARE(Folder.CustomButtonEnabled(), Item.HasPath());
    QCOMPARE(Dialog->findChild<QAbstractButton*>("CustomButton")->isEnabled(), Item.HasPath());
    Reported << Directory;
  };
  QVERIFY(!RunDialog(Folder, [this](TBrowseDialog* Dialog) {
    QVERIFY(Dialog->SelectPath(Sub("Work")));
    Highlight(Dialog, "Computer");
    Dialog->reject();
  }));
  // Exactly two entries, so the item highlighted when the dialog opens is not reported. The button
  // state left by Computer, the last item, outlives the dialog.
  QCOMPARE(Reported, QStringList({Sub("Work"), QString()}));
  QCOMPARE(Folder.CustomButtonEnabled(), false);
}

void TBrowseFolderTest::dialogPlacement_data() {
  QTest::addColumn<bool>("OtherWindowActive");
  QTest::newRow("over the active window") << true;
  QTest::newRow("over the owner when no window is active") << false;
}

void TBrowseFolderTest::dialogPlacement() {
  QFETCH(bool, OtherWindowActive);
  QWidget Owner;
  Owner.setGeometry(200, 100, 600, 400);
  Owner.show();
  QWidget Other;
  Other.setGeometry(10, 20, 301, 203);
  Other.show();
  QWidget* const Foreground = OtherWindowActive ? &Other : &Owner;
  QApplication::setActiveWindow(OtherWindowActive ? &Other : nullptr);
  TBrowseFolder Folder(&Owner);
  RunDialog(Folder, [&](TBrowseDialog* Dialog) {
    QCOMPARE(Dialog->parentWidget(), &Owner);
    QVERIFY(Dialog->isModal());
    QCOMPARE(Dialog->size(), TBrowseDialog::ClientSize);
    // Compares frames on both sides, so title bars and borders count. The expected point comes
    // from PlaceOver, whose arithmetic placement checks; this test is about which window is
    // chosen. Owner stays the parent even when the dialog is placed over Other.
    QCOMPARE(Dialog->frameGeometry().topLeft(),
             PlaceOver(Foreground->frameGeometry(), Dialog->frameGeometry().size()));
    Dialog->reject();
  });
}

void TBrowseFolderTest::customButtonIsBuiltAsSet_data() {
  QTest::addColumn<TCustomButtonType>("Type");
  QTest::addColumn<int>("Width");
  QTest::addColumn<bool>("Enabled");
  QTest::newRow("push button") << btPushButton << 75 << true;
  QTest::newRow("disabled wide check box") << btCheckBox << 120 << false;
}

void TBrowseFolderTest::customButtonIsBuiltAsSet() {
  QFETCH(TCustomButtonType, Type);
  QFETCH(int, Width);
  QFETCH(bool, Enabled);
  TBrowseFolder Folder(nullptr);
  Folder.SetCustomButtonVisible(true);
  Folder.SetCustomButtonType(Type);
  Folder.SetCustomButtonWidth(Width);
  Folder.SetCustomButtonEnabled(Enabled);
  Folder.SetCustomButtonCaption("Extra");
  RunDialog(Folder, [&](TBrowseDialog* Dialog) {
    auto* Button = Dialog->findChild<QAbstractButton*>("CustomButton");
    QVERIFY(Button);
    // Checks both directions: a check box has to be one, and a push button must not be.
    QCOMPARE(qobject_cast<QCheckBox*>(Button) != nullptr, Type == btCheckBox);
    QCOMPARE(Button->geometry(), QRect(12, 270, Width, 23));
    QCOMPARE(Button->isEnabled(), Enabled);
    QCOMPARE(Button->text(), QString("Extra"));
    QCOMPARE(Button->font().family(), QString("MS Sans Serif"));
    QCOMPARE(Button->font().pixelSize(), 11);
    QCOMPARE(Button->y(), Dialog->OKButton()->y());
    // right() is the last column inside the widget: the wide box starts at 12 and is 120 wide, so
    // it ends at 131.
    QVERIFY(Button->geometry().right() < Dialog->OKButton()->x());
    Dialog->reject();
  });
  Folder.SetCustomButtonVisible(false);
  RunDialog(Folder, [](TBrowseDialog* Dialog) {
    QVERIFY(!Dialog->findChild<QAbstractButton*>("CustomButton"));
    Dialog->reject();
  });
}

// Until the dialog is confirmed the tick belongs to the dialog alone. OK carries the new state
// into the component, and Cancel leaves the component's old one.
void TBrowseFolderTest::checkBoxTick_data() {
  QTest::addColumn<bool>("CheckedBefore");
  QTest::addColumn<bool>("Confirm");
  QTest::addColumn<bool>("CheckedAfter");
  QTest::newRow("ticked, then Cancel") << false << false << false;
  QTest::newRow("ticked, then OK") << false << true << true;
  QTest::newRow("unticked, then Cancel") << true << false << true;
  QTest::newRow("unticked, then OK") << true << true << false;
}

void TBrowseFolderTest::checkBoxTick() {
  QFETCH(bool, CheckedBefore);
  QFETCH(bool, Confirm);
  QFETCH(bool, CheckedAfter);
  TBrowseFolder Folder(nullptr);
  Folder.SetCustomButtonVisible(true);
  Folder.SetCustomButtonType(btCheckBox);
  Folder.SetCustomButtonChecked(CheckedBefore);
  Folder.SetDirectory(Sub("Work"));
  int Clicks = 0;
  Folder.OnCustomButtonClick = [&](QObject* Sender, TBrowseDialog* Dialog) {
    QCOMPARE(Sender, &Folder);
    QVERIFY(Dialog->isVisible());
    // The click handler still sees the state from before the dialog, although the box on screen
    // has already changed.
    QCOMPARE(Folder.CustomButtonChecked(), CheckedBefore);
    ++Clicks;
  };
  const bool Result = RunDialog(Folder, [&](TBrowseDialog* Dialog) {
    auto* Box = Dialog->findChild<QCheckBox*>("CustomButton");
    QVERIFY(Box);
    QCOMPARE(Box->isChecked(), CheckedBefore);
    // Aims at the indicator near the left edge. No caption is set, and the default target, the
    // widget's centre, would lie to the right of it.
    QTest::mouseClick(Box, Qt::LeftButton, {}, QPoint(6, Box->height() / 2));
    QCOMPARE(Box->isChecked(), !CheckedBefore);
    QVERIFY2(Dialog->isVisible(), "the extra button does not close the dialog");
    Confirm ? Dialog->accept() : Dialog->reject();
  });
  QCOMPARE(Result, Confirm);
  QCOMPARE(Clicks, 1);
  QCOMPARE(Folder.CustomButtonChecked(), CheckedAfter);
}

// Setters called from a handler have to reach the open dialog's button at once and also be stored.
// The width of −5 has to arrive at the widget as 75, not as a negative size.
void TBrowseFolderTest::handlerChangesLiveButton() {
  TBrowseFolder Folder(nullptr);
  Folder.SetCustomButtonVisible(true);
  Folder.SetCustomButtonCaption("Before");
  Folder.OnCustomButtonClick = [&Folder](QObject*, TBrowseDialog*) {
    Folder.SetCustomButtonCaption("After");
    Folder.SetCustomButtonEnabled(false);
    Folder.SetCustomButtonWidth(-5);
  };
  RunDialog(Folder, [](TBrowseDialog* Dialog) {
    auto* Button = Dialog->findChild<QPushButton*>("CustomButton");
    QVERIFY(Button);
    QTest::mouseClick(Button, Qt::LeftButton);
    QCOMPARE(Button->text(), QString("After"));
    QVERIFY(!Button->isEnabled());
    QCOMPARE(Button->width(), 75);
    Dialog->reject();
  });
  QCOMPARE(Folder.CustomButtonCaption(), QString("After"));
  QCOMPARE(Folder.CustomButtonEnabled(), false);
  // With no dialog open the setters only store.
  Folder.SetCustomButtonCaption("Stored");
  Folder.SetCustomButtonEnabled(true);
  QCOMPARE(Folder.CustomButtonCaption(), QString("Stored"));
  QCOMPARE(Folder.CustomButtonEnabled(), true);
}

void TBrowseFolderTest::keyboard() {
  TBrowseFolder Folder(nullptr);
  QVERIFY(RunDialog(Folder, [](TBrowseDialog* Dialog) {
    QTreeWidget* Tree = TreeOf(Dialog);
    Tree->setFocus();
    // Typing letters uses the tree's keyboard search, which moves to the item whose caption starts
    // with them.
    QTest::keyClicks(Tree, "Comp");
    QCOMPARE(Dialog->SelectedItem(), TItemIDList::Computer());
    QTest::keyClick(Tree, Qt::Key_Return);
    QVERIFY2(Dialog->isVisible(), "Enter does nothing while OK is disabled");
    // Right opens Computer and Down steps to its first child, the root directory. That item has a
    // path, so the second Return can confirm.
    QTest::keyClick(Tree, Qt::Key_Right);
    QTest::keyClick(Tree, Qt::Key_Down);
    QCOMPARE(Dialog->SelectedItem(), TItemIDList::Folder("/"));
    QTest::keyClick(Tree, Qt::Key_Return);
  }));
  QCOMPARE(Folder.Directory(), QString("/"));

  QVERIFY(!RunDialog(Folder, [](TBrowseDialog* Dialog) { QTest::keyClick(TreeOf(Dialog), Qt::Key_Escape); }));
}

void TBrowseFolderTest::mouse() {
  TBrowseFolder Folder(nullptr);
  Folder.SetDirectory(Sub("Projects"));
  QVERIFY(RunDialog(Folder, [this](TBrowseDialog* Dialog) {
    QTreeWidget* Tree = TreeOf(Dialog);
    QTreeWidgetItem* Projects = Tree->currentItem();
    // Expanding puts the child on screen; an item inside a closed parent has no rectangle to click
    // on.
    Projects->setExpanded(true);
    QCOMPARE(Projects->childCount(), 1);
    const QRect Child = Tree->visualItemRect(Projects->child(0));
    // visualItemRect counts in the viewport's coordinates, so the click goes to the viewport and
    // not to the tree around it, whose header and frame would shift the point.
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Child.center());
    QCOMPARE(Dialog->SelectedItem(), TItemIDList::Folder(Sub("Projects/a rather long folder name")));
    QTest::mouseClick(Dialog->OKButton(), Qt::LeftButton);
  }));
  QCOMPARE(Folder.Directory(), Sub("Projects/a rather long folder name"));
}

void TBrowseFolderTest::screenshot() {
  TBrowseFolder Folder(nullptr);
  Folder.SetTitle("Choose the folder to search in:");
  Folder.SetShowPathInStatusArea(true);
  Folder.SetCustomButtonVisible(true);
  Folder.SetCustomButtonType(btCheckBox);
  Folder.SetCustomButtonCaption("Subfolders");
  Folder.SetDirectory(Sub("Projects/a rather long folder name/src/components/browse"));
  RunDialog(Folder, [](TBrowseDialog* Dialog) {
    // Saving an image does not create directories, so the target's directory is made first.
    QVERIFY(QDir().mkpath(QFileInfo(BROWSEFOLDER_SCREENSHOT).path()));
    QVERIFY(Dialog->grab().save(BROWSEFOLDER_SCREENSHOT));
    Dialog->reject();
  });
  QVERIFY(!QImage(BROWSEFOLDER_SCREENSHOT).isNull());
}

// Creates the QApplication and runs the slots. The moc file is included below because the Q_OBJECT
// class is defined in this .cpp; without it the class's meta-object code would not be linked.
QTEST_MAIN(TBrowseFolderTest)
#include "BrowseFolder_test.moc"
