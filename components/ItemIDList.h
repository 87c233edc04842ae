#pragma once
// One item of the folder-browse dialog's tree: the virtual Desktop at the top,
// the virtual Computer node, or a folder of the file system. A small value
// that a handler may copy; the dialog hands it out for the length of a call.

#include <QString>

enum class TItemKind { ikDesktop, ikComputer, ikFolder };

class TItemIDList {
public:
  static TItemIDList Desktop() { return TItemIDList(TItemKind::ikDesktop, QString()); }
  static TItemIDList Computer() { return TItemIDList(TItemKind::ikComputer, QString()); }
  // A folder of the file system at Path (absolute, without a trailing "/"
  // except for "/" itself).
  static TItemIDList Folder(const QString& Path) { return TItemIDList(TItemKind::ikFolder, Path); }

  TItemKind Kind() const { return FKind; }
  // The file-system path; empty for the virtual Desktop and Computer nodes.
  const QString& Path() const { return FPath; }
  bool HasPath() const { return !FPath.isEmpty(); }

  friend bool operator==(const TItemIDList&, const TItemIDList&) = default;

private:
  TItemIDList(TItemKind Kind, const QString& Path) : FKind(Kind), FPath(Path) {}

  TItemKind FKind;
  QString FPath;
};
