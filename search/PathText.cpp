/*
 * Pure string work on a path's trailing "/", with no file system access.
 */
#include "PathText.h"

std::string AddBackslash(std::string Path) {
  AppendBackslash(Path);
  return Path;
}

void AppendBackslash(std::string& Path) {
  if (Path.empty() || Path.back() != '/') Path.push_back('/');
}

std::size_t DirectoryPartLength(std::string_view Path) {
  const auto Last = Path.rfind('/');
  if (Last == std::string_view::npos) return 0;
  // Testing Last == 0 first keeps Path[Last - 1] from indexing before the start.
  const bool KeepDelimiter = Last == 0 || Path[Last - 1] == '/';
  return KeepDelimiter ? Last + 1 : Last;
}
