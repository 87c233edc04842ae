// Showing a hit in the desktop's file manager, against a file manager of our
// own on a private session bus (the test runs under dbus-run-session).

#include "FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QTest>

#include <memory>

namespace {

// Answers ShowItems as a file manager does, or refuses it with an error.
class TFakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
  QList<QStringList> Shown;
  bool Refuse = false;

public slots:
  void ShowItems(const QStringList& Uris, const QString&) {
    if (Refuse) {
      sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
      return;
    }
    Shown << Uris;
  }
};

bool Waiting(const QObject& Context) {
  return !Context.findChildren<QDBusPendingCallWatcher*>().isEmpty();
}

}  // namespace

class TFileManagerTest : public QObject {
  Q_OBJECT

private:
  TFakeFileManager FFileManager;
  QDBusConnection FOwnBus{QString()};
  int FFallbacks = 0;

  std::function<void()> CountFallback() {
    return [this] { ++FFallbacks; };
  }
  void Answer(bool On) {
    if (On) QVERIFY(FOwnBus.registerService(FileManager1::Service));
    else QVERIFY(FOwnBus.unregisterService(FileManager1::Service));
  }

private slots:
  void initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    FOwnBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                            QStringLiteral("fake file manager"));
    QVERIFY(FOwnBus.registerObject(FileManager1::Path, &FFileManager,
                                   QDBusConnection::ExportAllSlots));
  }
  void init() {
    FFileManager.Shown.clear();
    FFileManager.Refuse = false;
    FFallbacks = 0;
  }

  void AnsweredCallShowsTheFileByItsBytes() {
    Answer(true);
    QObject Context;
    ShowInFileManager("/tmp/x/b\xff c.txt", &Context, CountFallback());
    QTRY_VERIFY(!Waiting(Context));
    QCOMPARE(FFileManager.Shown, QList<QStringList>{{"file:///tmp/x/b%FF%20c.txt"}});
    QCOMPARE(FFallbacks, 0);
    Answer(false);
  }

  void RefusedCallFallsBack() {
    Answer(true);
    FFileManager.Refuse = true;
    QObject Context;
    ShowInFileManager("/tmp/a.txt", &Context, CountFallback());
    QTRY_VERIFY(!Waiting(Context));
    QCOMPARE(FFallbacks, 1);
    Answer(false);
  }

  void NoFileManagerFallsBack() {
    QObject Context;
    ShowInFileManager("/tmp/a.txt", &Context, CountFallback());
    QTRY_VERIFY(!Waiting(Context));
    QCOMPARE(FFallbacks, 1);
    QVERIFY(FFileManager.Shown.isEmpty());
  }

  void NothingRunsOnceTheContextIsGone() {
    auto Context = std::make_unique<QObject>();
    ShowInFileManager("/tmp/a.txt", Context.get(), CountFallback());
    Context.reset();
    // A second call, answered after the first would have been, marks when
    // the first answer has surely come and gone.
    QObject Later;
    ShowInFileManager("/tmp/b.txt", &Later, CountFallback());
    QTRY_VERIFY(!Waiting(Later));
    QCOMPARE(FFallbacks, 1);
  }
};

QTEST_GUILESS_MAIN(TFileManagerTest)
#include "FileManager_test.moc"
