#include "SearchErrors.h"

EFOpenError::EFOpenError(const std::string& FileName)
    : EFinderError("Cannot open file " + FileName) {}

EFCreateError::EFCreateError(const std::string& FileName)
    : EFinderError("Cannot create file " + FileName) {}

EReadError::EReadError() : EFinderError("Stream read error") {}

EWriteError::EWriteError() : EFinderError("Stream write error") {}

EOutOfMemory::EOutOfMemory() : EFinderError("Out of memory") {}

EListInsertError::EListInsertError() : EFinderError("Unable to insert a line") {}

std::string ErrorReportText(const std::string& Message) {
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
    return Message + ".";
  return Message;
}
