#include "AccessibleInterfaces.h"
#include "AppServices.h"
#include "FileManager.h"
#include "Form1.h"
#include "ThreadTimerObject.h"
#include "Wildcard.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QRegularExpression>

#include <sys/mman.h>
#include <unistd.h>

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

// The arguments the window system starts with. Qt 6.4 starts on X11 by
// default, so on a Wayland desktop the window would go through XWayland
// (or fail where there is none): with a Wayland display there, Wayland
// comes first and X11 after it (its plugin missing, its display not
// answering). QT_QPA_PLATFORM, when set, decides alone. Given as an
// argument, not in the environment, so that the programs that open hits do
// not inherit the choice.
std::vector<char*> WindowSystemArguments(int Argc, char** Argv) {
  static char PlatformOption[] = "-platform";
  static char WaylandFirst[] = "wayland;xcb";
  std::vector<char*> Arguments(Argv, Argv + Argc);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    Arguments.insert(Arguments.begin() + 1, {PlatformOption, WaylandFirst});
  Arguments.push_back(nullptr);
  return Arguments;
}

// While the window system starts, everything written to standard error is
// held back in a file in memory: Qt's messages and what its platform
// plugins' libraries print of their own (libwayland's log, for one). A
// start that fails (no display that answers, no plugin for the one asked
// for) ends the program with one line of its own and NoDisplay, instead of
// their lines and a core; once the window system has started, what they
// wrote is passed on as it came.
class THeldStandardError {
public:
  THeldStandardError() {
    std::fflush(stderr);
    if (FSaved < 0 || FHeld < 0 || dup2(FHeld, STDERR_FILENO) < 0) Release();
  }
  ~THeldStandardError() { PassOn(); }
  THeldStandardError(const THeldStandardError&) = delete;
  THeldStandardError& operator=(const THeldStandardError&) = delete;

  // Standard error as it was before it was held.
  int Original() const { return FSaved >= 0 ? FSaved : STDERR_FILENO; }

  void PassOn() {
    if (FSaved < 0) return;
    std::fflush(stderr);
    dup2(FSaved, STDERR_FILENO);
    char Buffer[4096];
    ssize_t Read = 0;
    for (off_t At = 0; (Read = pread(FHeld, Buffer, sizeof Buffer, At)) > 0; At += Read)
      if (write(STDERR_FILENO, Buffer, std::size_t(Read)) != Read) break;
    Release();
  }

private:
  void Release() {
    if (FSaved >= 0) close(FSaved);
    if (FHeld >= 0) close(FHeld);
    FSaved = FHeld = -1;
  }
  int FSaved = dup(STDERR_FILENO);
  int FHeld = memfd_create("held standard error", MFD_CLOEXEC);
};

THeldStandardError* HeldStandardError = nullptr;
QtMessageHandler QtMessages = nullptr;
// The platform plugins Qt was asked for and did not find, as Qt names them.
QStringList MissingPlugins;

// The one line a start that failed ends with, naming the plugins that are
// missing: the ones Qt was asked for and did not find.
QByteArray StartFailedLine() {
  QString Line = QStringLiteral("FileFinder: cannot connect to the display");
  if (MissingPlugins.size() == 1)
    Line += QStringLiteral(": the Qt platform plugin \"%1\" is not installed").arg(MissingPlugins[0]);
  else if (MissingPlugins.size() > 1)
    Line += QStringLiteral(": the Qt platform plugins \"%1\" are not installed")
                .arg(MissingPlugins.join(QStringLiteral("\", \"")));
  return (Line + QStringLiteral(".\n")).toLocal8Bit();
}

void WatchStartMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  static const QRegularExpression PluginNotFound(
      QStringLiteral("^Could not find the Qt platform plugin \"([^\"]*)\""));
  if (Type == QtFatalMsg) {
    const QByteArray Line = StartFailedLine();
    // The program ends here whether the line could be written or not.
    [[maybe_unused]] const ssize_t Written =
        write(HeldStandardError->Original(), Line.data(), std::size_t(Line.size()));
    std::_Exit(NoDisplay);
  }
  if (const QRegularExpressionMatch Match = PluginNotFound.match(Message);
      Match.hasMatch() && qstrcmp(Context.category, "qt.qpa.plugin") == 0)
    MissingPlugins << Match.captured(1);
  QtMessages(Type, Context, Message);
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::optional<std::string> Folder = ParseCommandLine(argc, argv);
  if (DisplayMissing()) {
    std::fputs("FileFinder: no display to show the window on (DISPLAY is not set).\n", stderr);
    return NoDisplay;
  }
  THeldStandardError Held;
  HeldStandardError = &Held;
  QtMessages = qInstallMessageHandler(WatchStartMessage);
  std::vector<char*> Arguments = WindowSystemArguments(argc, argv);
  int ArgumentCount = int(Arguments.size()) - 1;
  QApplication Application(ArgumentCount, Arguments.data());
  qInstallMessageHandler(QtMessages);
  Held.PassOn();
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
