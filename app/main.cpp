#include "AccessibleInterfaces.h"
#include "AppServices.h"
#include "FileManager.h"
#include "Form1.h"
#include "ThreadTimerObject.h"
#include "Wildcard.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Exit status for a command line the program does not understand, as
// command-line tools use it.
constexpr int UsageError = 2;
// Exit status when there is no display to show the window on.
constexpr int NoDisplay = 1;

// The folder named on the command line, as its bytes (a name need not be
// valid text), or none. --help and --version print and end the program;
// anything else it does not take ends it with the reason, the usage and
// UsageError. Runs before the window system is touched, so all of this
// works without a display.
std::optional<std::string> ParseCommandLine(int& Argc, char** Argv) {
  const QCoreApplication Core(Argc, Argv);
  QCoreApplication::setApplicationVersion(QStringLiteral(FINDER_VERSION));
  QCommandLineParser Parser;
  Parser.setApplicationDescription(QStringLiteral(
      "Finds files by name masks and by the text they contain. The hits of each search are\n"
      "also written to SearchResults.txt and SearchResultsNoPath.txt in the current folder."));
  Parser.addHelpOption();
  Parser.addVersionOption();
  Parser.addPositionalArgument(QStringLiteral("folder"),
                               QStringLiteral("The folder to search in, put into the folder box."),
                               QStringLiteral("[FOLDER]"));
  QString Error;
  if (!Parser.parse(QCoreApplication::arguments()))
    Error = Parser.errorText();
  else if (Parser.positionalArguments().size() > 1)
    Error = QStringLiteral("Only one folder can be given.");
  if (!Error.isEmpty()) {
    std::fprintf(stderr, "%s\n%s", qPrintable(Error), qPrintable(Parser.helpText()));
    std::exit(UsageError);
  }
  // The parser's own handling of --help, --help-all and --version.
  Parser.process(QCoreApplication::arguments());
  // With no option set, every argument is the folder but the first "--".
  bool DashesSeen = false;
  for (int i = 1; i < Argc; ++i) {
    if (std::string_view(Argv[i]) == "--" && !std::exchange(DashesSeen, true)) continue;
    return std::string(Argv[i]);
  }
  return std::nullopt;
}

// Qt's X11 platform, its default here, ends the program with a core dump
// when it cannot connect; a start without any display is told plainly
// before that. QT_QPA_PLATFORM may name platforms that need none.
bool DisplayMissing() {
  const QByteArray Platforms = qgetenv("QT_QPA_PLATFORM");
  bool X11Only = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (!Platforms.isEmpty()) {
    X11Only = true;
    for (const QByteArray& Platform : Platforms.split(';'))
      X11Only = X11Only && Platform.split(':').constFirst().trimmed() == "xcb";
  }
  return X11Only && qEnvironmentVariableIsEmpty("DISPLAY");
}

// While the window system starts, its messages are held back. A fatal error
// (a display that does not answer) ends the program with one line of its own
// and NoDisplay, instead of the toolkit's lines and a core; once it has
// started, what it said is passed on as it came.
struct THeldMessage {
  QtMsgType Type;
  QByteArray File;
  int Line;
  QByteArray Function;
  QByteArray Category;
  QString Text;
};
QtMessageHandler QtMessages = nullptr;
std::vector<THeldMessage> HeldMessages;

void HoldStartMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Type == QtFatalMsg) {
    std::fputs("FileFinder: cannot connect to the display.\n", stderr);
    std::_Exit(NoDisplay);
  }
  HeldMessages.push_back({Type, Context.file, Context.line, Context.function, Context.category, Message});
}

// A context's texts may be absent, which is not the same as empty.
const char* TextOrNone(const QByteArray& Text) { return Text.isNull() ? nullptr : Text.constData(); }

void PassOnStartMessages() {
  qInstallMessageHandler(QtMessages);
  for (const THeldMessage& Held : HeldMessages) {
    const QMessageLogContext Context(TextOrNone(Held.File), Held.Line, TextOrNone(Held.Function),
                                     TextOrNone(Held.Category));
    QtMessages(Held.Type, Context, Held.Text);
  }
  HeldMessages.clear();
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::optional<std::string> Folder = ParseCommandLine(argc, argv);
  if (DisplayMissing()) {
    std::fputs("FileFinder: no display to show the window on (DISPLAY is not set).\n", stderr);
    return NoDisplay;
  }
  QtMessages = qInstallMessageHandler(HoldStartMessage);
  QApplication Application(argc, argv);
  PassOnStartMessages();
  UseUtf8FileNames();
  QApplication::setApplicationVersion(QStringLiteral(FINDER_VERSION));
  // Task bars match the window to its menu entry by this name.
  QGuiApplication::setDesktopFileName(DesktopEntryName);
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("filefinder"),
                                               QIcon(QStringLiteral(":/filefinder.png"))));
  // An error that escapes a timer's handler ends the program; the user sees
  // it in the same box as every other error first.
  SetThreadExceptionReport([](const QString& Message) { ShowErrorReport(Message); });
  InstallAccessibleInterfaces();
  TForm1 Form1;
  if (Folder) Form1.SetFolder(*Folder);
  Form1.show();
  return Application.exec();
}
