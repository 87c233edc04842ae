#pragma once
// One item of the folder-browse dialog's tree: the virtual Desktop at the top,
// the virtual Computer node, or a folder of the file system. A small value
// that a handler may copy; the dialog hands it out for the length of a call.

#include <QByteArray>
#include <QFile>
#include <QString>

enum class TItemKind { ikDesktop, ikComputer, ikFolder };

class TItemIDList {
public:
  static TItemIDList Desktop() { return TItemIDList(TItemKind::ikDesktop, {}, {}); }
  static TItemIDList Computer() { return TItemIDList(TItemKind::ikComputer, {}, {}); }
  // A folder of the file system at Path (absolute, without a trailing "/"
  // except for "/" itself).
  static TItemIDList Folder(const QString& Path) { return Folder(Path, QFile::encodeName(Path)); }
  // The same, where the path's bytes are Native and Path is only how it
  // shows: a name need not be valid text.
  static TItemIDList Folder(const QString& Path, const QByteArray& Native) {
    return TItemIDList(TItemKind::ikFolder, Path, Native);
  }

  TItemKind Kind() const { return FKind; }
  // The file-system path; empty for the virtual Desktop and Computer nodes.
  const QString& Path() const { return FPath; }
  bool HasPath() const { return !FPath.isEmpty(); }
  // The path as the bytes the system takes; empty when Path is.
  const QByteArray& NativePath() const { return FNativePath; }

  friend bool operator==(const TItemIDList&, const TItemIDList&) = default;

private:
  TItemIDList(TItemKind Kind, const QString& Path, const QByteArray& Native)
      : FKind(Kind), FPath(Path), FNativePath(Native) {}

  TItemKind FKind;
  QString FPath;
  QByteArray FNativePath;
};
