// The opener of hits: where it finds the program, that it starts it with
// the file's bytes in the file's folder, detached, and that every failure
// reaches the user.

#include "AppServices.h"
#include "FileOpener.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <sys/wait.h>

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

  // A stand-in xdg-open on PATH writes down how it was started: its
  // folder, its arguments, and whether it leads a session of its own (its
  // session is its process). It is found as the shell finds a command: in
  // the first folder of PATH that holds an executable file of that name.
  void StartsTheProgramInTheFilesFolder_data() {
    QTest::addColumn<QString>("SearchPath");
    const QString T = QString::fromLocal8Bit(Tree());
    QTest::newRow("first folder that has it") << T + "empty:" + T + "tools:/usr/bin:/bin";
    QTest::newRow("a folder or a plain file is no program")
        << T + "bin:" + T + "plain:" + T + "tools:/usr/bin:/bin";
  }
  void StartsTheProgramInTheFilesFolder() {
    QFETCH(QString, SearchPath);
    WriteProgram(Tree("tools/xdg-open"),
                 "#!/bin/sh\nset -- \"$PWD\" \"$*\" $(cat /proc/$$/stat)\n"
                 "printf '%s\\n%s\\n%s\\n' \"$1\" \"$2\" $(( $8 == $$ )) > \"$OPENED.part\"\n"
                 "mv \"$OPENED.part\" \"$OPENED\"\n");
    qputenv("OPENED", QByteArray::fromStdString(Tree("opened")));
    fs::remove(Tree("opened"));
    const std::string Hit = Tree("tree/-n weird \xff name.txt");
    WriteFile(Hit, "");
    const TSearchPath Path(SearchPath.toStdString());
    QCOMPARE(StartDetached(OpenRequestFor(Hit)), std::string());
    // No child is left behind: the program is none of this process's.
    QCOMPARE(waitpid(-1, nullptr, WNOHANG), pid_t(-1));
    QCOMPARE(errno, ECHILD);
    QTRY_COMPARE_WITH_TIMEOUT(ReadIfThere(Tree("opened")), Tree("tree") + "\n" + Hit + "\n1\n",
                              20000);
  }

  // The step that failed and the system's reason, in GLib's words.
  void TellsWhyTheProgramDidNotStart_data() {
    QTest::addColumn<QString>("SearchPath");
    QTest::addColumn<QString>("Folder");
    QTest::addColumn<QString>("Error");
    const QString T = QString::fromLocal8Bit(Tree());
    QTest::newRow("not on PATH")
        << T + "empty" << T + "empty"
        << QStringLiteral("Failed to execute child process “xdg-open” (No such file or directory)");
    QTest::newRow("on PATH as a file that may not run")
        << T + "empty:" + T + "plain" << T + "empty"
        << QStringLiteral("Failed to execute child process “xdg-open” (Permission denied)");
    QTest::newRow("cannot run")
        << T + "broken" << T + "empty"
        << QStringLiteral("Failed to execute child process “xdg-open” (No such file or directory)");
    QTest::newRow("no such folder")
        << T + "tools" << T + "gone"
        << "Failed to change to directory “" + T + "gone” (No such file or directory)";
  }
  void TellsWhyTheProgramDidNotStart() {
    QFETCH(QString, SearchPath);
    QFETCH(QString, Folder);
    QFETCH(QString, Error);
    const TSearchPath Path(SearchPath.toStdString());
    const TOpenRequest Request{"xdg-open", {"/x"}, Folder.toLocal8Bit()};
    QCOMPARE(QString::fromStdString(StartDetached(Request)), Error);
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
                                ": Failed to execute child process “xdg-open” (No such file "
                                "or directory)"});
  }
};

QTEST_MAIN(TFileOpenerTest)
#include "FileOpener_test.moc"
