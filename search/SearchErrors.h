#pragma once
// The errors that end a search or the saving of its results. Each carries the
// exact text the user sees; the command that started the work catches them
// once and shows ErrorReportText(what()).

#include <stdexcept>
#include <string>

class EFinderError : public std::runtime_error {
public:
  explicit EFinderError(const std::string& Message) : std::runtime_error(Message) {}
};

// "Cannot create file NAME": a file that could not be created or truncated.
class EFCreateError : public EFinderError {
public:
  explicit EFCreateError(const std::string& FileName);
};

// "Stream write error": a write that did not complete.
class EWriteError : public EFinderError {
public:
  EWriteError();
};

// "Out of memory".
class EOutOfMemory : public EFinderError {
public:
  EOutOfMemory();
};

// "Unable to insert a line": a list that refuses a new item.
class EListInsertError : public EFinderError {
public:
  EListInsertError();
};

// The message of the exception in flight, for the error report; call it only
// inside a catch block. std::bad_alloc gives "Out of memory", any other
// std::exception (our errors among them) its own text. The report then
// shows ErrorReportText of it.
std::string CurrentErrorMessage();

// The text the default error report shows for Message: Message followed by
// "." when its last byte sorts after "." (letters, digits, "/" ...), else
// Message unchanged. An empty Message stays empty.
std::string ErrorReportText(const std::string& Message);
