#include "FileOpener.h"

#include "AppServices.h"

#include <QString>

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

TFilePlace PlaceOf(std::string_view Path) {
  const fs::path File = fs::absolute(fs::path(std::string(Path)));
  return {File.native(), File.parent_path().native()};
}

TOpenRequest OpenRequestFor(std::string_view Path) {
  const TFilePlace Place = PlaceOf(Path);
  return {QByteArrayLiteral("xdg-open"), {QByteArray::fromStdString(Place.File)},
          QByteArray::fromStdString(Place.Folder)};
}

namespace {

// Runs in the program's process before it starts: a session of its own, so
// that the end of the terminal this program was started from does not end
// it. Only async-signal-safe calls may be made here.
void StartSession(gpointer) { setsid(); }

}  // namespace

// QProcess takes its arguments and folder as text, which cannot carry a
// file name that is not valid in the locale's encoding; GLib takes bytes.
// Without G_SPAWN_DO_NOT_REAP_CHILD it starts the program from a process
// of its own that ends at once and is reaped before this returns, so the
// program runs on as a child of init, as with a detached start.
std::string StartDetached(const TOpenRequest& Request) {
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Request.Program.constData()));
  for (const QByteArray& Argument : Request.Arguments)
    Argv.push_back(const_cast<char*>(Argument.constData()));
  Argv.push_back(nullptr);
  GError* Error = nullptr;
  if (g_spawn_async(Request.WorkingDirectory.constData(), Argv.data(), nullptr,
                    G_SPAWN_SEARCH_PATH, StartSession, nullptr, nullptr, &Error))
    return {};
  const std::string Reason = Error->message;
  g_error_free(Error);
  return Reason;
}

void OpenWithDesktop(const TOpenRequest& Request) {
  const std::string Error = StartDetached(Request);
  if (!Error.empty())
    ShowErrorReport(QStringLiteral("Cannot open %1: %2")
                        .arg(QString::fromLocal8Bit(Request.Arguments.value(0)),
                             QString::fromStdString(Error)));
}
