#pragma once
// How the folder box reads what a desktop puts into it: a path typed as in a
// shell, a file URI copied from a file manager, a folder dropped on it.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QMimeData;

// The local path a file URI names, as the bytes it percent-encodes:
// "file:///p", "file://localhost/p" and "file:/p" (the scheme in any case)
// give "/p", with any "?query" or "#fragment" left out, as a URI reads.
// None for any other text, a URI of another machine included.
std::optional<std::string> LocalPathOfUri(std::string_view Uri);

// The folder the box's Text names, as the bytes the system takes: "~" alone
// or before "/" stands for Home, as in a shell ("~user" stays as it is); a
// file URI names its local path; any other text is itself, in the locale's
// encoding.
std::string FolderOfText(const QString& Text, const std::string& Home);

// The home folder, as a shell finds it: $HOME, else the user's entry in the
// password database.
std::string HomeFolder();

// The folder a drop names: the one URI of a "text/uri-list" when it is a
// local file URI; else the text, when it is one line once blanks and line
// ends around it are cut, read as the box reads it. None otherwise (several
// URIs, a URI of another machine, several lines, nothing).
std::optional<std::string> DroppedFolder(const QMimeData& Data, const std::string& Home);
