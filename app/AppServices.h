#pragma once
// The application-wide services the window relies on: the application title,
// the modal message dialog, the default error report and the hourglass cursor.

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// The title derived from an executable's path: the file name without its
// folder, cut at the first ".", every character after the first in lower
// case ("/usr/bin/FileFinder" gives "Filefinder", "a.b.c" gives "a").
QString ApplicationTitleFromExecutable(const QString& ExecutablePath);
// The title of the running program, the caption of every message.
QString ApplicationTitle();

enum class TMessageKind { mkPlain, mkError };

// The window that message boxes belong to (the main window): each box is
// its child, transient for it on X11 and its child on Wayland, so that the
// desktop shows the box over it and a user sees which window it speaks for.
// Boxes shown while there is none, or after it is gone, stand alone.
void SetMessageOwner(QWidget* Window);

// The message box exactly as it is shown: the application title as caption,
// no icon (mkPlain) or the stop icon (mkError), the text wrapped at half the
// screen's width, one "OK" button that is default and escape, application
// modal, a child of the message owner and centred over it (centred on the
// screen without one).
std::unique_ptr<QMessageBox> BuildMessageBox(const QString& Text, TMessageKind Kind);

// Shows a plain message and returns when it is dismissed. While it is up the
// normal cursor shows; the previous cursor comes back afterwards.
void ShowMessage(const QString& Text);

// The default error report: Message, with "." appended when its last
// character sorts after ".", in a box with the stop icon.
void ShowErrorReport(const QString& Message);

// Tests answer messages without a person: while a hook is set, every message
// and error report goes to it instead of a dialog (the hook returning stands
// for the user pressing OK). Pass an empty function to show dialogs again.
using TMessageHook = std::function<void(const QString& Text, TMessageKind Kind)>;
void SetMessageHook(TMessageHook Hook);

// The hourglass over every window of the program, from construction until
// Restore() or destruction, whichever comes first.
class TWaitCursor {
public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
  void Restore();

private:
  bool FActive = true;
};
