// The opener of hits: where it finds the program, that it starts it with
// the file's bytes in the file's folder, and that every failure reaches the
// user.

#include "AppServices.h"
#include "FileOpener.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

void WriteProgram(const fs::path& File, const std::string& Text) {
  WriteFile(File, Text);
  fs::permissions(File, fs::perms::owner_all);
}

std::string ReadIfThere(const fs::path& File) { return fs::exists(File) ? ReadFile(File) : std::string(); }

// PATH as given for the life of the object.
class TSearchPath {
public:
  explicit TSearchPath(const std::string& Path) : FOld(qgetenv("PATH")) {
    qputenv("PATH", QByteArray::fromStdString(Path));
  }
  ~TSearchPath() { qputenv("PATH", FOld); }

private:
  const QByteArray FOld;
};

}  // namespace

class TFileOpenerTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TTempDir> FTree;
  std::string Tree(const std::string& Relative = "") const { return FTree->Sub(Relative); }

private slots:
  // One tree for every test: the tables name its folders.
  void initTestCase() {
    FTree = std::make_unique<TTempDir>();
    fs::create_directories(Tree("empty"));
    fs::create_directories(Tree("bin/xdg-open"));  // a folder, no program
    WriteFile(Tree("plain/xdg-open"), "");         // not executable
    WriteProgram(Tree("tools/xdg-open"), "#!/bin/sh\n");
    WriteProgram(Tree("broken/xdg-open"), "#!/nonexistent/interpreter\n");
    QDir::setCurrent(QString::fromLocal8Bit(Tree("tools")));
  }
  void cleanupTestCase() { FTree.reset(); }

  void FindProgramSearchesLikeTheShell_data() {
    QTest::addColumn<QString>("Program");
    QTest::addColumn<QString>("SearchPath");
    QTest::addColumn<QString>("Found");
    const QString T = QString::fromLocal8Bit(Tree());
    QTest::newRow("first folder that has it") << "xdg-open" << T + "empty:" + T + "tools:/usr/bin"
                                              << T + "tools/xdg-open";
    QTest::newRow("a folder or a plain file is no program")
        << "xdg-open" << T + "bin:" + T + "plain:" + T + "tools" << T + "tools/xdg-open";
    QTest::newRow("empty entry is the current folder") << "xdg-open" << T + "empty::/nowhere"
                                                       << "./xdg-open";
    QTest::newRow("nowhere") << "xdg-open" << T + "empty:" + T + "plain" << "";
    QTest::newRow("a path stands for itself") << "sub/prog" << T + "tools" << "sub/prog";
    QTest::newRow("no name") << "" << T + "tools" << "";
  }
  void FindProgramSearchesLikeTheShell() {
    QFETCH(QString, Program);
    QFETCH(QString, SearchPath);
    QFETCH(QString, Found);
    QCOMPARE(QString::fromStdString(FindProgram(Program.toStdString(), SearchPath.toStdString())),
             Found);
  }

  // A stand-in xdg-open on PATH writes down how it was started.
  void StartsTheProgramInTheFilesFolder() {
    WriteProgram(Tree("tools/xdg-open"),
                 "#!/bin/sh\nprintf '%s\\n%s\\n' \"$PWD\" \"$*\" > \"$OPENED\"\n");
    qputenv("OPENED", QByteArray::fromStdString(Tree("opened")));
    const std::string Hit = Tree("tree/-n weird \xff name.txt");
    WriteFile(Hit, "");
    const TSearchPath Path(Tree("empty") + ":" + Tree("tools") + ":/usr/bin:/bin");
    QCOMPARE(StartDetached(OpenRequestFor(Hit)), std::string());
    QTRY_COMPARE_WITH_TIMEOUT(ReadIfThere(Tree("opened")), Tree("tree") + "\n" + Hit + "\n", 20000);
  }

  // The program is looked for before any process is started, so a missing
  // one is told instead of dying unseen in a child.
  void TellsWhyTheProgramDidNotStart_data() {
    QTest::addColumn<QString>("SearchPath");
    QTest::addColumn<QString>("Folder");
    QTest::addColumn<QString>("Error");
    const QString T = QString::fromLocal8Bit(Tree());
    QTest::newRow("not on PATH") << T + "empty:" + T + "plain" << T + "empty"
                                 << "xdg-open was not found in PATH";
    QTest::newRow("cannot run") << T + "broken" << T + "empty"
                                << "cannot run " + T + "broken/xdg-open: No such file or directory";
    QTest::newRow("no such folder") << T + "tools" << T + "gone"
                                    << "cannot enter " + T + "gone: No such file or directory";
  }
  void TellsWhyTheProgramDidNotStart() {
    QFETCH(QString, SearchPath);
    QFETCH(QString, Folder);
    QFETCH(QString, Error);
    const TSearchPath Path(SearchPath.toStdString());
    const TOpenRequest Request{"xdg-open", {"/x"}, Folder.toLocal8Bit()};
    QCOMPARE(QString::fromStdString(StartDetached(Request)), Error);
  }

  // A signal that interrupts the wait for the middle process is no reason
  // to leave it unreaped.
  void WaitRetriesAfterASignal() {
    static int Calls;
    Calls = 0;
    const TWaitPid InterruptedTwice = [](pid_t Child, int*, int) -> pid_t {
      if (++Calls <= 2) {
        errno = EINTR;
        return -1;
      }
      return Child;
    };
    QCOMPARE(WaitForChild(42, InterruptedTwice), pid_t(42));
    QCOMPARE(Calls, 3);
    const TWaitPid NoChild = [](pid_t, int*, int) -> pid_t {
      errno = ECHILD;
      return -1;
    };
    QCOMPARE(WaitForChild(42, NoChild), pid_t(-1));
  }

  void TheUserHearsOfAFailure() {
    QStringList Shown;
    SetMessageHook([&](const QString& Text, TMessageKind Kind) {
      QCOMPARE(Kind, TMessageKind::mkError);
      Shown << Text;
    });
    const TSearchPath Path(Tree("empty"));
    OpenWithDesktop(OpenRequestFor(Tree("a.txt")));
    SetMessageHook({});
    QCOMPARE(Shown, QStringList{"Cannot open " + QString::fromLocal8Bit(Tree("a.txt")) +
                                ": xdg-open was not found in PATH."});
  }
};

QTEST_MAIN(TFileOpenerTest)
#include "FileOpener_test.moc"
