#include "FolderText.h"

#include <QByteArray>
#include <QMimeData>

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace {

// Whether Text begins with Prefix, a lower-case ASCII text, in any case.
bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (std::size_t I = 0; I < Prefix.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(Text[I])) != Prefix[I]) return false;
  return true;
}

// A URI's authority that names this machine: none, or "localhost".
bool IsThisMachine(std::string_view Host) {
  return Host.empty() || (Host.size() == 9 && StartsWithNoCase(Host, "localhost"));
}

// The lines of a "text/uri-list" that hold a URI: its lines end in CR LF,
// and those starting with "#" are comments.
QList<QByteArray> UrisOfList(const QByteArray& List) {
  QList<QByteArray> Uris;
  for (const QByteArray& Line : List.split('\n')) {
    const QByteArray Uri = Line.trimmed();
    if (!Uri.isEmpty() && !Uri.startsWith('#')) Uris << Uri;
  }
  return Uris;
}

}  // namespace

std::optional<std::string> LocalPathOfUri(std::string_view Uri) {
  if (!StartsWithNoCase(Uri, "file:")) return std::nullopt;
  std::string_view Rest = Uri.substr(5);
  Rest = Rest.substr(0, Rest.find_first_of("?#"));
  if (Rest.starts_with("//")) {
    // An authority: empty or this machine's "localhost" only.
    Rest.remove_prefix(2);
    const std::size_t PathStart = Rest.find('/');
    const std::string_view Host = Rest.substr(0, PathStart);
    if (PathStart == std::string_view::npos || !IsThisMachine(Host)) return std::nullopt;
    Rest.remove_prefix(PathStart);
  }
  if (!Rest.starts_with('/')) return std::nullopt;
  return QByteArray::fromPercentEncoding(QByteArray(Rest.data(), qsizetype(Rest.size()))).toStdString();
}

std::string FolderOfText(const QString& Text, const std::string& Home) {
  const std::string Bytes = Text.toLocal8Bit().toStdString();
  if (Bytes == "~") return Home;
  if (Bytes.starts_with("~/")) return Home + Bytes.substr(1);
  return LocalPathOfUri(Bytes).value_or(Bytes);
}

std::string HomeFolder() {
  if (const char* Home = std::getenv("HOME"); Home && *Home) return Home;
  const passwd* User = getpwuid(getuid());
  return User && User->pw_dir ? User->pw_dir : "";
}

std::optional<std::string> DroppedFolder(const QMimeData& Data, const std::string& Home) {
  if (Data.hasFormat(QStringLiteral("text/uri-list"))) {
    const QList<QByteArray> Uris = UrisOfList(Data.data(QStringLiteral("text/uri-list")));
    if (Uris.size() != 1) return std::nullopt;
    return LocalPathOfUri(Uris.constFirst().toStdString());
  }
  const QString Text = Data.text().trimmed();
  if (Text.isEmpty() || Text.contains(QLatin1Char('\n')) || Text.contains(QLatin1Char('\r')))
    return std::nullopt;
  return FolderOfText(Text, Home);
}
