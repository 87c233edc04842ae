#include "UnreadFiles.h"

std::string UnreadFilesMessage(const TUnreadFiles& Files) {
  if (Files.Count == 0) return {};
  const std::string First = Files.FirstPath + ": " + Files.FirstReason;
  if (Files.Count == 1) return "1 file could not be read: " + First;
  return std::to_string(Files.Count) + " files could not be read. The first: " + First;
}
