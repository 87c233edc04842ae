#pragma once
// Folder paths as the search builds and shows them. Paths are byte strings
// with "/" as the only separator.

#include <cstddef>
#include <string>
#include <string_view>

// Path followed by "/", or Path unchanged when it already ends with "/".
// An empty Path gives "/".
std::string AddBackslash(std::string Path);
// The same in place, for a path that is extended and cut back again.
void AppendBackslash(std::string& Path);

// The length of the directory part of Path, as the search caption shows
// it: Path up to its last "/". That "/" is dropped when it is neither the
// first byte nor follows another "/", and kept otherwise. So "/home/ann/src" gives "/home/ann",
// "/home" gives "/", "/home/" gives "/home", "/" gives "/", "//x" gives "//",
// and a Path without "/" gives "".
std::size_t DirectoryPartLength(std::string_view Path);
