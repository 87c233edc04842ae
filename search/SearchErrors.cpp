/*
 * Supplies the fixed texts of the search errors and turns the exception being handled into its
 * message.
 */
#include "SearchErrors.h"

#include <exception>
#include <new>

EFCreateError::EFCreateError(const std::string& FileName)
    : EFinderError("Cannot create file " + FileName) {}

EWriteError::EWriteError() : EFinderError("Stream write error") {}

EOutOfMemory::EOutOfMemory() : EFinderError("Out of memory") {}

EListInsertError::EListInsertError() : EFinderError("Unable to insert a line") {}

std::string ErrorReportText(const std::string& Message) {
  // Compared unsigned, a UTF-8 byte above 127 also gets the period; a message ending in "." or ")"
  // stays as it is.
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
    return Message + ".";
  return Message;
}

std::string CurrentErrorMessage() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return EOutOfMemory().what();
  } catch (const std::exception& Error) {
    return Error.what();
  }
}
