/*
 * Tallies what a search could not read, with details of the first failure only, and words files
 * and folders as one message.
 */
#include "UnreadFiles.h"

#include <cstring>

namespace {

// Noun is the singular; "s" makes the plural.
std::string TallyMessage(const TUnreadTally& Tally, const std::string& Noun,
                         const std::string& Failed) {
  // Callers pass only tallies with a Count above zero, so a first path and reason exist.
  const std::string First = Tally.FirstPath + ": " + Tally.FirstReason;
  if (Tally.Count == 1) return "1 " + Noun + " could not be " + Failed + ": " + First;
  return std::to_string(Tally.Count) + " " + Noun + "s could not be " + Failed +
         ". The first: " + First;
}

}  // namespace

void TUnreadTally::Note(const std::string& Path, int SystemError) {
  if (Count++ > 0) return;
  FirstPath = Path;
  // Copied at once, since a later strerror call may overwrite the text.
  FirstReason = std::strerror(SystemError);
}

std::string UnreadFilesMessage(const TUnreadFiles& Unread) {
  std::string Message;
  if (Unread.Count > 0) Message = TallyMessage(Unread, "file", "read");
  if (Unread.Folders.Count == 0) return Message;
  if (!Message.empty()) Message += ". ";
  return Message + TallyMessage(Unread.Folders, "folder", "opened");
}
