#pragma once
// The special folders that a folder-browse dialog may take as its root, as
// their XDG counterparts on this desktop.

#include "BrowseFolder.h"
#include "ItemIDList.h"

#include <optional>

// The tree root for Folder: the virtual Desktop for foDesktop, the Computer
// node for foMyComputer, and for the others the XDG folder that stands for
// them (home's Documents, Desktop and Templates, the applications menu, the
// autostart folder, the user's fonts, the trash's files) when it exists.
// None for foDesktopExpanded, for a folder that does not exist, and for the
// folders with no counterpart here (control panel, printers, favourites,
// recent, send-to, network): the dialog then shows the whole tree.
std::optional<TItemIDList> SpecialFolderRoot(TSHFolders Folder);
