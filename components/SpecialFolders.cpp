#include "SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString Location(QStandardPaths::StandardLocation Type, const QString& Sub = QString()) {
  const QString Base = QStandardPaths::writableLocation(Type);
  return Sub.isEmpty() ? Base : Base + QLatin1Char('/') + Sub;
}

QString FolderPathOf(TSHFolders Folder) {
  switch (Folder) {
    case foPrograms:
    case foStartMenu: return Location(QStandardPaths::ApplicationsLocation);
    case foPersonal: return Location(QStandardPaths::DocumentsLocation);
    case foStartup: return Location(QStandardPaths::GenericConfigLocation, QStringLiteral("autostart"));
    case foRecycleBin: return Location(QStandardPaths::GenericDataLocation, QStringLiteral("Trash/files"));
    case foDesktopDirectory: return Location(QStandardPaths::DesktopLocation);
    case foFonts: return Location(QStandardPaths::FontsLocation);
    case foTemplates: return XdgUserDir(QStringLiteral("TEMPLATES"), QStringLiteral("Templates"));
    default: return QString();
  }
}

}  // namespace

QString XdgUserDir(const QString& Key, const QString& Fallback) {
  const QString Home = QDir::homePath();
  QFile File(Location(QStandardPaths::GenericConfigLocation, QStringLiteral("user-dirs.dirs")));
  if (File.open(QIODevice::ReadOnly | QIODevice::Text)) {
    const QRegularExpression Line(QStringLiteral("^XDG_%1_DIR=\"(.*)\"$").arg(Key));
    while (!File.atEnd()) {
      const QRegularExpressionMatch Match = Line.match(QString::fromUtf8(File.readLine()).trimmed());
      if (!Match.hasMatch()) continue;
      QString Path = Match.captured(1);
      Path.replace(QLatin1String("$HOME"), Home);
      return QDir::cleanPath(Path);
    }
  }
  return Home + QLatin1Char('/') + Fallback;
}

std::optional<TItemIDList> SpecialFolderRoot(TSHFolders Folder) {
  if (Folder == foDesktop) return TItemIDList::Desktop();
  if (Folder == foMyComputer) return TItemIDList::Computer();
  const QString Path = FolderPathOf(Folder);
  if (Path.isEmpty() || !QFileInfo(Path).isDir()) return std::nullopt;
  return TItemIDList::Folder(QDir::cleanPath(QFileInfo(Path).absoluteFilePath()));
}
