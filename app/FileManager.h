#pragma once
// Shows a file in the desktop's file manager, selected in its folder.

#include <QString>

#include <functional>
#include <string_view>

class QObject;

// The well-known name, object and interface of the freedesktop file-manager
// call (org.freedesktop.FileManager1), which Nautilus, Dolphin, Nemo, Caja,
// Thunar and PCManFM answer.
namespace FileManager1 {
inline const QString Service = QStringLiteral("org.freedesktop.FileManager1");
inline const QString Path = QStringLiteral("/org/freedesktop/FileManager1");
inline const QString Interface = QStringLiteral("org.freedesktop.FileManager1");
}  // namespace FileManager1

// The name of this program's desktop entry (without ".desktop"), by which
// task bars match its window and the desktop names its default programs.
inline const QString DesktopEntryName = QStringLiteral(FINDER_APP_ID);

// The desktop entry that opens folders, as `xdg-mime query default
// inode/directory` names it ("org.gnome.Nautilus.desktop"); empty when none
// is set or xdg-mime cannot tell.
QString DefaultFolderHandler();

// Asks the file manager on the session bus to show the absolute path File,
// selected in its folder (ShowItems with the file's URI). The call does not
// wait for the answer: when there is no session bus, or nothing on it
// answers, or it answers with an error, Fallback runs later on this thread.
// Neither an answer nor Fallback comes after Context is destroyed.
void ShowInFileManager(std::string_view File, QObject* Context, std::function<void()> Fallback);
