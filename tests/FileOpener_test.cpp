// The opener of hits: where it finds the program, that it starts it with
// the file's bytes in the file's folder in a session of its own, that it
// hears how the program ends without waiting for it, and that every
// failure reaches the user.

#include "AppServices.h"
#include "FileOpener.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>

#include <optional>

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

// Starts Request and keeps how it ended, once it has.
class TWatchedStart {
public:
  explicit TWatchedStart(const TOpenRequest& Request, QObject* Owner = nullptr)
      : Error(StartWatched(Request, Owner ? Owner : &FOwner,
                           [this](const TProgramEnd& Ended) { End = Ended; })) {}
  QObject FOwner;
  std::optional<TProgramEnd> End;
  const std::string Error;
};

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
    const TWatchedStart Start(OpenRequestFor(Hit));
    QCOMPARE(Start.Error, std::string());
    QTRY_COMPARE_WITH_TIMEOUT(ReadIfThere(Tree("opened")), Tree("tree") + "\n" + Hit + "\n1\n",
                              20000);
    QTRY_VERIFY_WITH_TIMEOUT(Start.End, 20000);
    QCOMPARE(FailureOf("xdg-open", *Start.End), std::string());
    // Its end was heard and it is reaped: no child is left behind.
    QCOMPARE(waitpid(-1, nullptr, WNOHANG), pid_t(-1));
    QCOMPARE(errno, ECHILD);
  }

  // How the program ended, heard while the event loop runs: its status or
  // signal and the end of what it wrote to its standard error.
  void ItsEndIsHeard_data() {
    QTest::addColumn<QByteArray>("Script");
    QTest::addColumn<int>("Status");
    QTest::addColumn<int>("Signal");
    QTest::addColumn<QString>("Message");
    QTest::newRow("done") << QByteArray("exit 0") << 0 << 0 << "";
    QTest::newRow("no program for the file")
        << QByteArray("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 4") << 4
        << 0 << "xdg-open: no method available for opening '/x'";
    QTest::newRow("silent failure") << QByteArray("exit 3") << 3 << 0 << "";
    QTest::newRow("several lines, blanks around")
        << QByteArray("printf '\\n  first\\nsecond  \\n\\n' >&2; exit 1") << 1 << 0
        << "first\nsecond";
    QTest::newRow("killed") << QByteArray("echo dying >&2; kill -9 $$") << 0 << 9 << "dying";
  }
  void ItsEndIsHeard() {
    QFETCH(QByteArray, Script);
    QFETCH(int, Status);
    QFETCH(int, Signal);
    QFETCH(QString, Message);
    WriteProgram(Tree("ends/xdg-open"), "#!/bin/sh\n" + Script.toStdString() + "\n");
    const TSearchPath Path(Tree("ends") + ":/usr/bin:/bin");
    const TWatchedStart Start({"xdg-open", {"/x"}, "/"});
    QCOMPARE(Start.Error, std::string());
    QTRY_VERIFY_WITH_TIMEOUT(Start.End, 20000);
    QCOMPARE(Start.End->ExitStatus, Status);
    QCOMPARE(Start.End->Signal, Signal);
    QCOMPARE(QString::fromStdString(Start.End->Message), Message);
  }

  // Only the end of a long message is kept.
  void ALongMessageKeepsItsEnd() {
    WriteProgram(Tree("ends/xdg-open"),
                 "#!/bin/sh\nhead -c 100000 /dev/zero | tr '\\0' a >&2; echo ' the end' >&2; exit 4\n");
    const TSearchPath Path(Tree("ends") + ":/usr/bin:/bin");
    const TWatchedStart Start({"xdg-open", {"/x"}, "/"});
    QTRY_VERIFY_WITH_TIMEOUT(Start.End, 20000);
    QVERIFY(Start.End->Message.size() <= TProgramEnd::MessageLimit);
    QVERIFY(Start.End->Message.ends_with("aaa the end"));
  }

  void FailureTexts_data() {
    QTest::addColumn<int>("Status");
    QTest::addColumn<int>("Signal");
    QTest::addColumn<QString>("Message");
    QTest::addColumn<QString>("Failure");
    QTest::newRow("success") << 0 << 0 << "ignored" << "";
    QTest::newRow("status and message") << 4 << 0 << "no method" << "xdg-open ended with status 4: no method";
    QTest::newRow("status alone") << 2 << 0 << "" << "xdg-open ended with status 2";
    QTest::newRow("signal") << 0 << 9 << "" << "xdg-open was ended by signal 9 (Killed)";
    QTest::newRow("signal and message") << 0 << 15 << "bye"
                                        << "xdg-open was ended by signal 15 (Terminated): bye";
  }
  void FailureTexts() {
    QFETCH(int, Status);
    QFETCH(int, Signal);
    QFETCH(QString, Message);
    QFETCH(QString, Failure);
    QCOMPARE(QString::fromStdString(FailureOf("xdg-open", {Status, Signal, Message.toStdString()})),
             Failure);
  }

  // A watch whose owner has gone says nothing, however the program ends.
  void NoWordAfterTheOwnerHasGone() {
    WriteProgram(Tree("ends/xdg-open"),
                 "#!/bin/sh\nwhile [ ! -e \"$GO\" ]; do sleep 0.05; done\necho late >&2; exit 4\n");
    qputenv("GO", QByteArray::fromStdString(Tree("go")));
    fs::remove(Tree("go"));
    const TSearchPath Path(Tree("ends") + ":/usr/bin:/bin");
    auto* Owner = new QObject;
    bool Heard = false;
    QCOMPARE(StartWatched({"xdg-open", {"/x"}, "/"}, Owner, [&](const TProgramEnd&) { Heard = true; }),
             std::string());
    delete Owner;
    WriteFile(Tree("go"), "");
    QTest::qWait(1000);
    QVERIFY(!Heard);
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
    const TWatchedStart Start({"xdg-open", {"/x"}, Folder.toLocal8Bit()});
    QCOMPARE(QString::fromStdString(Start.Error), Error);
  }

  // The error report names the file and the reason: that the program
  // could not start, or how it ended. Two opened in a row are told apart.
  void TheUserHearsOfAFailure_data() {
    QTest::addColumn<QString>("SearchPath");
    QTest::addColumn<QString>("Reason");
    QTest::newRow("cannot start")
        << QString::fromLocal8Bit(Tree("empty"))
        << "Failed to execute child process “xdg-open” (No such file or directory)";
    QTest::newRow("ends in failure")
        << QString::fromLocal8Bit(Tree("failing")) + ":/usr/bin:/bin"
        << "xdg-open ended with status 4: xdg-open: no method available for opening '%1'";
  }
  void TheUserHearsOfAFailure() {
    QFETCH(QString, SearchPath);
    QFETCH(QString, Reason);
    WriteProgram(Tree("failing/xdg-open"),
                 "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 4\n");
    QStringList Shown;
    SetMessageHook([&](const QString& Text, TMessageKind Kind) {
      QCOMPARE(Kind, TMessageKind::mkError);
      Shown << Text;
    });
    const TSearchPath Path(SearchPath.toStdString());
    const QString Files[] = {QString::fromLocal8Bit(Tree("a.txt")), QString::fromLocal8Bit(Tree("b.txt"))};
    for (const QString& File : Files) OpenWithDesktop(OpenRequestFor(File.toStdString()));
    QTRY_COMPARE_WITH_TIMEOUT(Shown.size(), 2, 20000);
    SetMessageHook({});
    Shown.sort();
    for (int I = 0; I < 2; ++I)
      QCOMPARE(Shown[I], "Cannot open " + Files[I] + ": " +
                             (Reason.contains(QLatin1String("%1")) ? Reason.arg(Files[I]) : Reason));
  }
};

QTEST_MAIN(TFileOpenerTest)
#include "FileOpener_test.moc"
