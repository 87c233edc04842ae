#include "FileOpener.h"

#include <QFileInfo>
#include <QProcess>

TOpenRequest OpenRequestFor(const QString& FullPath) {
  const QFileInfo Info(FullPath);
  return {QStringLiteral("xdg-open"), {Info.absoluteFilePath()}, Info.absolutePath()};
}

void StartDetached(const TOpenRequest& Request) {
  QProcess::startDetached(Request.Program, Request.Arguments, Request.WorkingDirectory);
}
