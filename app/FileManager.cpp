#include "FileManager.h"

#include "HitTransfer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>

void ShowInFileManager(std::string_view File, QObject* Context, std::function<void()> Fallback) {
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (!Bus.isConnected()) {
    Fallback();
    return;
  }
  QDBusMessage Call = QDBusMessage::createMethodCall(FileManager1::Service, FileManager1::Path,
                                                     FileManager1::Interface,
                                                     QStringLiteral("ShowItems"));
  // The URI is plain ASCII, so the file's bytes cross the bus unchanged; no
  // start-up notification id is at hand.
  Call << QStringList{QString::fromLatin1(FileUri(File))} << QString();
  auto* Watcher = new QDBusPendingCallWatcher(Bus.asyncCall(Call), Context);
  QObject::connect(Watcher, &QDBusPendingCallWatcher::finished, Watcher,
                   [Fallback = std::move(Fallback)](QDBusPendingCallWatcher* Finished) {
                     if (Finished->isError()) Fallback();
                     Finished->deleteLater();
                   });
}

QString DefaultFolderHandler() {
  QProcess Query;
  Query.start(QStringLiteral("xdg-mime"),
              {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
  // xdg-mime reads a few small files; a desktop that hangs it is not waited for.
  if (!Query.waitForFinished(5000) || Query.exitStatus() != QProcess::NormalExit ||
      Query.exitCode() != 0) {
    Query.kill();
    Query.waitForFinished();
    return {};
  }
  return QString::fromLocal8Bit(Query.readAllStandardOutput()).trimmed();
}
