// Times the main window itself: one Search from end to end on the offscreen
// platform, with the messages answered at once, or (--startup) the way from
// process start to a shown window that handles input.
//
//   window_bench FOLDER MASKS [--recurse]
//   window_bench --startup

#include "AppServices.h"
#include "Form1.h"
#include "SearchWindow.h"
#include "HitListModel.h"
#include "ThreadTimerObject.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: window_bench FOLDER MASKS [--recurse] | window_bench --startup\n");
  return 2;
}

// Ends the process as soon as the window is up: closing waits for the
// clock's current second to run out, which is not part of starting.
int Startup() {
  TForm1 Form1;
  Form1.show();
  if (!QTest::qWaitForWindowExposed(&Form1)) return 1;
  QCoreApplication::processEvents();
  std::fflush(stdout);
  std::_Exit(0);
}

int Search(const char* Folder, const char* Masks, bool Recurse) {
  TForm1 Form1;
  Form1.Timer1->SetEnabled(false);
  Form1.show();
  SetMessageHook([](const QString&, TMessageKind Kind) {
    if (Kind == TMessageKind::mkError) std::exit(1);
  });
  Form1.edFolder->setText(QString::fromLocal8Bit(Folder));
  Form1.cbMask->setEditText(QString::fromLocal8Bit(Masks));
  Form1.CheckBox1->setChecked(Recurse);
  Form1.Button1Click();
  std::printf("%s\n", FoundText(Form1.ListBox1Items->Count()).c_str());
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication Application(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--startup") == 0) return Startup();
  if (argc < 3 || argc > 4) return Usage();
  const bool Recurse = argc == 4 && std::strcmp(argv[3], "--recurse") == 0;
  if (argc == 4 && !Recurse) return Usage();
  return Search(argv[1], argv[2], Recurse);
}
