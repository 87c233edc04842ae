#include "AppServices.h"
#include "Form1.h"
#include "ThreadTimerObject.h"
#include "Wildcard.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>

namespace {

// Exit status for a command line the program does not understand, as
// command-line tools use it.
constexpr int UsageError = 2;

// The folder named on the command line, empty when none is. --help and
// --version print and end the program; anything else it does not take ends
// it with the reason and UsageError.
QString FolderArgument(const QStringList& Arguments) {
  QCommandLineParser Parser;
  Parser.setApplicationDescription(
      QStringLiteral("Finds files by name masks and by the text they contain."));
  const QCommandLineOption Help = Parser.addHelpOption();
  const QCommandLineOption Version = Parser.addVersionOption();
  Parser.addPositionalArgument(QStringLiteral("folder"),
                               QStringLiteral("The folder to search in, put into the folder box."),
                               QStringLiteral("[FOLDER]"));
  QString Error;
  if (!Parser.parse(Arguments))
    Error = Parser.errorText();
  else if (Parser.positionalArguments().size() > 1)
    Error = QStringLiteral("Only one folder can be given.");
  if (!Error.isEmpty()) {
    std::fprintf(stderr, "%s\n%s", qPrintable(Error), qPrintable(Parser.helpText()));
    std::exit(UsageError);
  }
  if (Parser.isSet(Help)) Parser.showHelp();
  if (Parser.isSet(Version)) Parser.showVersion();
  return Parser.positionalArguments().value(0);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  UseUtf8FileNames();
  QApplication::setApplicationVersion(QStringLiteral(FINDER_VERSION));
  // Task bars match the window to its menu entry by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("filefinder"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("filefinder"),
                                               QIcon(QStringLiteral(":/filefinder.png"))));
  const QString Folder = FolderArgument(QApplication::arguments());
  // An error that escapes a timer's handler ends the program; the user sees
  // it in the same box as every other error first.
  SetThreadExceptionReport([](const QString& Message) { ShowErrorReport(Message); });
  TForm1 Form1;
  if (!Folder.isEmpty()) Form1.edFolder->setText(Folder);
  Form1.show();
  return Application.exec();
}
