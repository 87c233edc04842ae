// Times the main window itself: one Search from end to end (on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise), with the messages answered
// at once, or (--startup) the way from process start to a shown window that
// handles input.
//
//   window_bench FOLDER MASKS [--recurse] [--probe]
//   window_bench --startup
//
// After a search it prints the count. With --probe it also prints how long
// the window went without handling events and the longest single event,
// from the click on Search until the list has caught up a while after the
// search, and the process's peak memory.

#include "AppServices.h"
#include "Form1.h"
#include "SearchWindow.h"
#include "HitListModel.h"
#include "ThreadTimerObject.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How long the window stays frozen. A timer of no interval fires on every
// pass of the event loop, so the longest time between two of its firings is
// the longest the window went without handling input; every event handed
// out is timed on its own too.
class TFreezeProbe : public QApplication {
public:
  using QApplication::QApplication;

  void Start() {
    FPasses.start();
    FPassTimer.start(0);
    QObject::connect(&FPassTimer, &QTimer::timeout, [this] {
      FLongestGapNs = std::max(FLongestGapNs, FPasses.nsecsElapsed());
      FPasses.start();
    });
    FProbing = true;
  }
  void Stop() {
    FPassTimer.stop();
    FProbing = false;
  }
  double LongestGapMs() const { return FLongestGapNs / 1e6; }
  double LongestEventMs() const { return FLongestEventNs / 1e6; }

  bool notify(QObject* Receiver, QEvent* Event) override {
    if (!FProbing || FDepth > 0) return QApplication::notify(Receiver, Event);
    ++FDepth;
    QElapsedTimer Took;
    Took.start();
    const bool Handled = QApplication::notify(Receiver, Event);
    FLongestEventNs = std::max(FLongestEventNs, Took.nsecsElapsed());
    --FDepth;
    return Handled;
  }

private:
  QTimer FPassTimer;
  QElapsedTimer FPasses;
  qint64 FLongestGapNs = 0;
  qint64 FLongestEventNs = 0;
  int FDepth = 0;
  bool FProbing = false;
};

long PeakMemoryKiB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

// How long the list is given after the search to lay out its last rows.
constexpr int SettleMs = 1000;

int Usage() {
  std::fprintf(stderr,
               "usage: window_bench FOLDER MASKS [--recurse] [--probe] | window_bench --startup\n");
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

struct TSearchArguments {
  const char* Folder;
  const char* Masks;
  bool Recurse = false;
  bool Probe = false;
};

int Search(TFreezeProbe& Probe, const TSearchArguments& Arguments) {
  TForm1 Form1;
  Form1.Timer1->SetEnabled(false);
  Form1.show();
  SetMessageHook([](const QString&, TMessageKind Kind) {
    if (Kind == TMessageKind::mkError) std::exit(1);
  });
  Form1.edFolder->setText(QString::fromLocal8Bit(Arguments.Folder));
  Form1.cbMask->setEditText(QString::fromLocal8Bit(Arguments.Masks));
  Form1.CheckBox1->setChecked(Arguments.Recurse);
  if (Arguments.Probe) Probe.Start();
  Form1.Button1Click();
  std::printf("%s\n", FoundText(Form1.ListBox1Items->Count()).c_str());
  if (!Arguments.Probe) return 0;
  QTest::qWait(SettleMs);
  Probe.Stop();
  std::printf("longest without events %.1f ms, longest event %.1f ms, peak memory %ld KiB\n",
              Probe.LongestGapMs(), Probe.LongestEventMs(), PeakMemoryKiB());
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TFreezeProbe Probe(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--startup") == 0) return Startup();
  if (argc < 3) return Usage();
  TSearchArguments Arguments{argv[1], argv[2]};
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--recurse") == 0) Arguments.Recurse = true;
    else if (std::strcmp(argv[i], "--probe") == 0) Arguments.Probe = true;
    else return Usage();
  }
  return Search(Probe, Arguments);
}
