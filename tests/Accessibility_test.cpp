// What a screen reader learns of the window and the folder dialog: read
// through Qt's accessibility interface, as the desktop's accessibility bus
// reads it.

#include "AccessibleInterfaces.h"
#include "AppServices.h"
#include "BrowseDialog.h"
#include "CanvasLabel.h"
#include "Form1.h"
#include "HitListModel.h"
#include "TestSupport.h"
#include "ThreadTimerObject.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

namespace {

// Picks a control of the window: by its name, or the mask box's editor,
// which has none.
using TPick = QWidget* (*)(TForm1&);

QAccessibleInterface* Accessible(QObject* Object) {
  QAccessibleInterface* Interface = QAccessible::queryAccessibleInterface(Object);
  if (!Interface) qFatal("no accessible interface for %s", qPrintable(Object->objectName()));
  return Interface;
}

QString NameOf(QObject* Object) { return Accessible(Object)->text(QAccessible::Name); }

// The objects that label Object, by its interface.
QStringList LabelledBy(QObject* Object) {
  QStringList Labels;
  for (const auto& [Label, Relation] : Accessible(Object)->relations(QAccessible::Label))
    Labels << Label->object()->objectName();
  return Labels;
}

// A search for *.txt in Tree, its result files made there, the clock still.
void FillInASearch(TForm1& Form, const TTempDir& Tree) {
  Form.Timer1->SetEnabled(false);
  Form.edFolder->setText(QString::fromStdString(Tree.Path().string()));
  Form.cbMask->setEditText(QStringLiteral("*.txt"));
  QDir::setCurrent(QString::fromStdString(Tree.Path().string()));
}

}  // namespace

Q_DECLARE_METATYPE(TPick)

class TAccessibilityTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // As the program does before it builds its window.
    InstallAccessibleInterfaces();
  }

  void EveryControlIsNamed_data() {
    QTest::addColumn<TPick>("Pick");
    QTest::addColumn<QAccessible::Role>("Role");
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Description");
    QTest::addColumn<QString>("Label");
    auto Row = [](const char* Case, TPick Pick, QAccessible::Role Role, const char* Name,
                  const char* Description = "", const char* Label = "") {
      QTest::newRow(Case) << Pick << Role << QString(Name) << QString(Description) << QString(Label);
    };
    Row("window", [](TForm1& F) -> QWidget* { return &F; }, QAccessible::Window, "File Finder");
    Row("folder box", [](TForm1& F) -> QWidget* { return F.edFolder; }, QAccessible::EditableText,
        "Start in Folder", "", "Label1");
    Row("...", [](TForm1& F) -> QWidget* { return F.Button2; }, QAccessible::Button,
        "Browse for folder", "Picks the start folder in a folder dialog");
    Row("mask box", [](TForm1& F) -> QWidget* { return F.cbMask; }, QAccessible::ComboBox,
        "File Mask(s)", "Can search on multiple file masks", "Label2");
    Row("mask box's editor", [](TForm1& F) -> QWidget* { return F.cbMask->lineEdit(); },
        QAccessible::EditableText, "File Mask(s)");
    Row("mask box's presets", [](TForm1& F) -> QWidget* { return F.cbMask->view(); },
        QAccessible::List, "File Mask(s)");
    Row("Include Sub Folders", [](TForm1& F) -> QWidget* { return F.CheckBox1; },
        QAccessible::CheckBox, "Include Sub Folders");
    Row("Grep", [](TForm1& F) -> QWidget* { return F.CheckBox2; }, QAccessible::CheckBox, "Grep",
        "Enable search for text in files");
    Row("text box", [](TForm1& F) -> QWidget* { return F.Edit1; }, QAccessible::EditableText,
        "Text to Find", "Case sensitive", "Label3");
    Row("hit list", [](TForm1& F) -> QWidget* { return F.ListBox1; }, QAccessible::List,
        "Files found");
    Row("clock", [](TForm1& F) -> QWidget* { return F.Label4; }, QAccessible::StaticText,
        "00:00:00", "Elapsed time");
    Row("Search", [](TForm1& F) -> QWidget* { return F.Button1; }, QAccessible::Button, "Search",
        "Start search");
    Row("Abort", [](TForm1& F) -> QWidget* { return F.Button3; }, QAccessible::Button, "Abort");
    Row("count of hits", [](TForm1& F) -> QWidget* { return F.lblNumberFound; },
        QAccessible::StatusBar, "");
  }
  void EveryControlIsNamed() {
    QFETCH(TPick, Pick);
    QFETCH(QAccessible::Role, Role);
    QFETCH(QString, Name);
    QFETCH(QString, Description);
    QFETCH(QString, Label);
    TForm1 Form;
    QWidget* Control = Pick(Form);
    QVERIFY(Control);
    QCOMPARE(Accessible(Control)->role(), Role);
    QCOMPARE(NameOf(Control), Name);
    QCOMPARE(Accessible(Control)->text(QAccessible::Description), Description);
    QCOMPARE(LabelledBy(Control), Label.isEmpty() ? QStringList() : QStringList{Label});
  }

  // The mask box is named by its caption whatever it holds, typed or picked
  // from the presets; what it holds is its value.
  void TheMaskBoxKeepsItsName_data() {
    QTest::addColumn<QString>("Typed");
    QTest::addColumn<int>("Preset");
    QTest::addColumn<QString>("Value");
    QTest::newRow("empty") << "" << -1 << "";
    QTest::newRow("typed") << "*.h" << -1 << "*.h";
    QTest::newRow("a preset") << "" << 2 << "*.txt";
  }
  void TheMaskBoxKeepsItsName() {
    QFETCH(QString, Typed);
    QFETCH(int, Preset);
    QFETCH(QString, Value);
    TForm1 Form;
    if (Preset >= 0) Form.cbMask->setCurrentIndex(Preset);
    else QTest::keyClicks(Form.cbMask, Typed);
    QCOMPARE(Form.cbMask->currentText(), Value);
    QAccessibleInterface* Box = Accessible(Form.cbMask);
    QCOMPARE(Box->text(QAccessible::Name), QStringLiteral("File Mask(s)"));
    QCOMPARE(Box->text(QAccessible::Value), Value);
    QCOMPARE(LabelledBy(Form.cbMask), QStringList{"Label2"});
  }

  // The mask box is still what Qt makes of a combo box: the list of presets
  // and the editor are its children, the editor takes the typing, and its
  // action opens and closes the list.
  void TheMaskBoxHoldsItsListAndEditor() {
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    Form.cbMask->setFocus();
    QAccessibleInterface* Box = Accessible(Form.cbMask);
    QCOMPARE(Box->childCount(), 2);
    QCOMPARE(Box->child(0)->object(), Form.cbMask->view());
    QCOMPARE(Box->child(1)->object(), Form.cbMask->lineEdit());
    QCOMPARE(Box->indexOfChild(Accessible(Form.cbMask->lineEdit())), 1);
    QCOMPARE(Box->child(1)->parent(), Box);
    QCOMPARE(Box->focusChild(), Accessible(Form.cbMask->lineEdit()));
    QVERIFY(Box->state().expandable);
    QVERIFY(!Box->state().expanded);
    QAccessibleActionInterface* Actions = Box->actionInterface();
    QVERIFY(Actions);
    QVERIFY(Actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    Actions->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_VERIFY(Form.cbMask->view()->isVisible());
    QVERIFY(Box->state().expanded);
    Actions->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_VERIFY(!Form.cbMask->view()->isVisible());
  }

  // Assistive tools tick a box through its accessible action, not a click:
  // ticking Grep so enables the text box as a click does.
  void GrepTickedThroughItsActionEnablesTheTextBox() {
    TForm1 Form;
    QAccessibleActionInterface* Actions = Accessible(Form.CheckBox2)->actionInterface();
    QVERIFY(Actions);
    QVERIFY(Actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    Actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(Form.CheckBox2->isChecked());
    QVERIFY(Form.Edit1->isEnabled());
    Actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!Form.Edit1->isEnabled());
  }

  // Naming the boxes after their captions leaves every caption as it was.
  void CaptionsStayAsTheyWere() {
    TForm1 Form;
    QCOMPARE(Form.Label1->text(), QStringLiteral("Start in Folder"));
    QCOMPARE(Form.Label2->text(), QStringLiteral("File Mask(s)"));
    QCOMPARE(Form.Label3->text(), QStringLiteral("Text to Find"));
    QCOMPARE(Form.Button2->text(), QStringLiteral("..."));
  }

  // The clock's name is the time it shows, tick by tick.
  void TheClockIsNamedByItsTime() {
    TTempDir Tree;
    WriteFile(Tree.Path() / "a.txt", "");
    SetMessageHook([](const QString&, TMessageKind) {});
    TForm1 Form;
    FillInASearch(Form, Tree);
    // Ticks that come while the search runs, before its folder walk.
    QMetaObject::invokeMethod(
        &Form, [&Form] { for (int Tick = 0; Tick < 75; ++Tick) Form.Timer1Timer(Form.Timer1); },
        Qt::QueuedConnection);
    Form.Button1Click();
    SetMessageHook({});
    QCoreApplication::processEvents();
    QCOMPARE(Form.Label4->Caption(), QStringLiteral("00:01:15"));
    QCOMPARE(NameOf(Form.Label4), QStringLiteral("00:01:15"));
  }

  // The count of hits is the window's status, named by the count. That a
  // screen reader hears it change is tested over AT-SPI (e2e/a11y_check.py):
  // on the offscreen platform no event goes out.
  void TheCountIsTheStatus() {
    TTempDir Tree;
    WriteFile(Tree.Path() / "a.txt", "");
    WriteFile(Tree.Path() / "b.txt", "");
    SetMessageHook([](const QString&, TMessageKind) {});
    TForm1 Form;
    FillInASearch(Form, Tree);
    Form.Button1Click();
    SetMessageHook({});
    QCOMPARE(Accessible(Form.lblNumberFound)->role(), QAccessible::StatusBar);
    QCOMPARE(NameOf(Form.lblNumberFound), QStringLiteral("2 files found."));
  }

  // Only the control with the focus says it has it: the list's current row
  // gives the focused state up when the focus leaves the list, and the list
  // gets its row, still selected, back with the focus.
  void OnlyTheFocusedControlIsFocused() {
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    for (const char* Hit : {"/a.txt", "/b.txt", "/c.txt"}) Form.ListBox1Items->Append(Hit);
    Form.ListBox1Items->Flush();
    Form.ListBox1->setFocus();
    QTRY_VERIFY(Form.ListBox1->hasFocus());
    Form.ListBox1->setCurrentIndex(Form.ListBox1Items->index(1));
    QAccessibleInterface* List = Accessible(Form.ListBox1);
    QVERIFY(List->child(1)->state().focused);
    Form.edFolder->setFocus();
    QTRY_VERIFY(Form.edFolder->hasFocus());
    for (int Row = 0; Row < 3; ++Row) QVERIFY(!List->child(Row)->state().focused);
    QVERIFY(List->child(1)->state().selected);
    Form.ListBox1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(Form.ListBox1->hasFocus());
    QCOMPARE(Form.ListBox1->currentIndex().row(), 1);
    QVERIFY(List->child(1)->state().focused);
    QVERIFY(List->child(1)->state().selected);
  }

  // A name set on a canvas label comes before its caption.
  void ACanvasLabelsOwnNameComesFirst() {
    QWidget Owner;
    TCanvasLabel Label(&Owner);
    Label.SetCaption(QStringLiteral("12:00"));
    QCOMPARE(NameOf(&Label), QStringLiteral("12:00"));
    Label.setAccessibleName(QStringLiteral("Noon"));
    QCOMPARE(NameOf(&Label), QStringLiteral("Noon"));
  }

  // A row too long for the list is shortened on screen, but is named by the
  // whole path.
  void AHitIsNamedByItsWholePath() {
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    const std::string Path = "/" + std::string(40, 'd') + "/" + std::string(40, 'e') + "/" +
                             std::string(40, 'f') + "/name.txt";
    Form.ListBox1Items->Append("/short.txt");
    Form.ListBox1Items->Append(Path);
    Form.ListBox1Items->Flush();
    const QString Whole = QString::fromStdString(Path);
    QVERIFY(QFontMetrics(Form.ListBox1->font()).horizontalAdvance(Whole) >
            Form.ListBox1->viewport()->width());
    const QModelIndex Row = Form.ListBox1Items->index(1);
    QCOMPARE(Row.data(Qt::AccessibleTextRole).toString(), Whole);
    QAccessibleInterface* List = Accessible(Form.ListBox1);
    QCOMPARE(List->childCount(), 2);
    QCOMPARE(List->child(0)->text(QAccessible::Name), QStringLiteral("/short.txt"));
    QCOMPARE(List->child(1)->text(QAccessible::Name), Whole);
  }

  void TheFolderDialogIsNamed_data() {
    QTest::addColumn<QString>("Title");
    QTest::addColumn<QString>("TreeName");
    QTest::addColumn<QString>("TitleName");
    QTest::newRow("no title") << "" << "Folders" << "Title";
    QTest::newRow("a title") << "Choose the start folder" << "Choose the start folder"
                             << "Choose the start folder";
  }
  void TheFolderDialogIsNamed() {
    QFETCH(QString, Title);
    QFETCH(QString, TreeName);
    QFETCH(QString, TitleName);
    TBrowseDialog Dialog(nullptr, Title, bifStatusText, std::nullopt);
    QCOMPARE(NameOf(Dialog.findChild<QWidget*>(QStringLiteral("FolderTree"))), TreeName);
    auto* TitleLine = Dialog.findChild<QLabel*>(QStringLiteral("TitleLabel"));
    QCOMPARE(NameOf(TitleLine), TitleName);
    QCOMPARE(TitleLine->text(), Title);
    auto* StatusLine = Dialog.findChild<QLabel*>(QStringLiteral("StatusLabel"));
    QCOMPARE(NameOf(StatusLine), QStringLiteral("Status"));
    Dialog.SetStatusText(QStringLiteral("/home/user"));
    QCOMPARE(NameOf(StatusLine), QStringLiteral("/home/user"));
    QCOMPARE(StatusLine->text(), QStringLiteral("/home/user"));
    Dialog.SetStatusText(QString());
    QCOMPARE(NameOf(StatusLine), QStringLiteral("Status"));
    // The tree's one column, whose header is hidden, is called as the tree.
    QAccessibleTableInterface* Tree =
        Accessible(Dialog.findChild<QWidget*>(QStringLiteral("FolderTree")))->tableInterface();
    QVERIFY(Tree);
    QCOMPARE(Tree->columnCount(), 1);
    QCOMPARE(Tree->columnDescription(0), TreeName);
  }
};

QTEST_MAIN(TAccessibilityTest)
#include "Accessibility_test.moc"
