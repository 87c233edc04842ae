/*
 * Turns a special-folder code into a tree root for the dialog. The two virtual nodes are answered
 * directly; the other codes are mapped to a standard path, which counts only if a directory exists
 * there.
 */
#include "SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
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
    case foTemplates: return Location(QStandardPaths::TemplatesLocation);
    // The empty path means no counterpart, and SpecialFolderRoot turns it into nullopt.
    default: return QString();
  }
}

}  // namespace

std::optional<TItemIDList> SpecialFolderRoot(TSHFolders Folder) {
  if (Folder == foDesktop) return TItemIDList::Desktop();
  if (Folder == foMyComputer) return TItemIDList::Computer();
  const QString Path = FolderPathOf(Folder);
  // isDir() follows symbolic links, so a link to a folder is accepted, and the root then keeps the
  // link's own path.
  if (Path.isEmpty() || !QFileInfo(Path).isDir()) return std::nullopt;
  return TItemIDList::Folder(QDir::cleanPath(QFileInfo(Path).absoluteFilePath()));
}
