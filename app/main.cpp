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

// While the window system starts, a fatal error (a display that does not
// answer) ends the program with one line and NoDisplay instead of a core.
QtMessageHandler QtMessages = nullptr;
void EndOnFatalStart(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Type != QtFatalMsg) {
    QtMessages(Type, Context, Message);
    return;
  }
  std::fputs("FileFinder: cannot connect to the display.\n", stderr);
  std::_Exit(NoDisplay);
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::optional<std::string> Folder = ParseCommandLine(argc, argv);
  if (DisplayMissing()) {
    std::fputs("FileFinder: no display to show the window on (DISPLAY is not set).\n", stderr);
    return NoDisplay;
  }
  QtMessages = qInstallMessageHandler(EndOnFatalStart);
  QApplication Application(argc, argv);
  qInstallMessageHandler(QtMessages);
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
