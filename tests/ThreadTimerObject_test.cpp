// Tests of TThreadTimer. Ticks are observed through the handler; the end of a
// worker thread through a thread_local notice whose destructor runs as that
// thread exits; a worker's sleep through /proc (its current system call).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "ThreadTimerObject.h"

namespace {

// An upper bound for waits that normally end much sooner; reaching it means failure, so its size
// does not slow a passing run.
constexpr int WaitBound = 60000;  // ms; generous, for loaded machines and sanitizers
// Far longer than WaitBound, so a worker that went to sleep for this long could not end in time
// for a test to pass.
constexpr int OneHour = 3600000;
const char* const ThrowingTimerSwitch = "--throwing-timer";
const char* const NoThreadSwitch = "--no-room-for-a-thread";

// Written at the start of main, before a timer exists, and only read after that, so worker threads
// need no lock for it.
std::thread::id MainThreadId;

bool OnMainThread() { return std::this_thread::get_id() == MainThreadId; }

// The steady clock does not jump when the system time is set, so differences between two readings
// are real durations.
qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Counts its thread's exit, once it has been armed on that thread.
struct TExitNotice {
  // Shared with the log, because the notice is destroyed at thread exit and that may come after
  // the log itself has gone.
  std::shared_ptr<std::atomic<int>> Exits;
  ~TExitNotice() {
    if (Exits) ++*Exits;
  }
};

// True while the thread is blocked in a sleep.
bool IsSleeping(pid_t Tid) {
  // The first field is the number of the system call the thread is blocked in. A running thread
  // shows a word there, which toLong turns into 0 and so matches neither sleep. A thread that has
  // ended has no such file and counts as not sleeping.
  QFile File(QStringLiteral("/proc/self/task/%1/syscall").arg(Tid));
  if (!File.open(QIODevice::ReadOnly)) return false;
  const long Call = File.readAll().split(' ').value(0).toLong();
  return Call == SYS_clock_nanosleep || Call == SYS_nanosleep;
}

// Each folder there is one thread of the process, the main thread included, which is why the tests
// compare with a baseline and not with zero.
int ThreadCount() { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

// Records what the handler sees. Action runs inside the handler with the
// tick's number (from 1); it is set before the timer is enabled.
struct TTickLog {
  std::atomic<int> Ticks{0};
  // Handler calls in progress at this moment. It returns to 0 after each tick, so a nonzero value
  // after a stop would mean that the stop came back too early.
  std::atomic<int> Running{0};
  std::atomic<int> Overlaps{0};
  std::atomic<int> MainThreadTicks{0};
  std::atomic<int> WorkerChanges{0};
  std::atomic<pid_t> WorkerTid{0};
  std::shared_ptr<std::atomic<int>> WorkerExits = std::make_shared<std::atomic<int>>(0);
  // Indexed by tick number, so slot 0 stays unused and only ticks 1 to 3 are timed.
  std::atomic<qint64> TickStart[4]{};
  std::atomic<qint64> TickEnd[4]{};
  std::function<void(QObject* Sender, int Tick)> Action;

  TNotifyEvent Handler() {
    // The handler keeps a plain pointer to the log, so the log must outlive the last tick. The
    // tests declare it before the timer for that reason: locals are destroyed in reverse order.
    return [this](QObject* Sender) { OnTick(Sender); };
  }

  void OnTick(QObject* Sender) {
    // fetch_add returns the count from before this call, so anything but 0 means another call has
    // not finished yet.
    if (Running.fetch_add(1) != 0) ++Overlaps;
    const int Tick = ++Ticks;
    if (Tick < 4) TickStart[Tick] = NowMs();
    // Ticks on the main thread do not touch the worker's notice or id. A worker whose ticks all go
    // to the main thread is therefore invisible to Exits and WorkerChanges.
    if (OnMainThread())
      ++MainThreadTicks;
    else
      NoteWorker();
    if (Action) Action(Sender, Tick);
    if (Tick < 4) TickEnd[Tick] = NowMs();
    --Running;
  }

  void NoteWorker() {
    // One notice per thread, made at the first tick on it and destroyed when the thread ends,
    // which is what raises Exits.
    thread_local TExitNotice Notice;
    if (Notice.Exits != WorkerExits) Notice.Exits = WorkerExits;
    const pid_t Tid = gettid();
    // The first tick finds 0 and counts no change. After that each new thread id adds one, so two
    // workers in a row give 1.
    const pid_t Previous = WorkerTid.exchange(Tid);
    if (Previous != 0 && Previous != Tid) ++WorkerChanges;
  }

  int Exits() const { return *WorkerExits; }
};

// Polls without pausing, so that a short sleep is not missed. False when the
// tick came first or the bound ran out.
bool AwaitSleepBefore(const TTickLog& Log, int Tick) {
  const qint64 Deadline = NowMs() + WaitBound;
  while (Log.Ticks < Tick && NowMs() < Deadline)
    if (IsSleeping(Log.WorkerTid)) return Log.Ticks < Tick;
  return false;
}

QVector<QByteArray> PropertyNames(const QObject& Object) {
  const QMetaObject* Meta = Object.metaObject();
  QVector<QByteArray> Names;
  // Starting at the offset leaves out the properties inherited from QObject, such as objectName.
  for (int I = Meta->propertyOffset(); I < Meta->propertyCount(); ++I) Names << Meta->property(I).name();
  return Names;
}

// The child process of the exception test: never returns normally.
int RunThrowingTimer(bool Synchronize, bool WithReport) {
  if (WithReport)
    SetThreadExceptionReport([](const QString& Message) {
      // The thread's name is part of the text because the parent process can learn only from this
      // output where the report ran.
      std::fprintf(stderr, "report on %s thread: %s\n", OnMainThread() ? "main" : "worker",
                   qPrintable(Message));
    });
  TThreadTimer Timer(nullptr);
  Timer.SetSynchronizeEvent(Synchronize);
  Timer.SetOnTimerInterval([](QObject*) { throw std::runtime_error("Disk on fire"); });
  Timer.SetEnabled(true);
  // The event loop has to run, since ticks and reports meant for the main thread are delivered
  // through it.
  return QCoreApplication::exec();
}

// The child process of the thread-creation test: a fresh process has no
// cached thread stacks, so a tight address-space limit refuses the worker.
// Exit code 0 when enabling threw and left Enabled False.
int EnableWithoutRoomForAThread() {
  TThreadTimer Timer(nullptr);
  QFile Statm(QStringLiteral("/proc/self/statm"));
  if (!Statm.open(QIODevice::ReadOnly)) return 2;
  // The first field of statm is the size of the address space in pages. With 4096-byte pages,
  // 50000 pages are 204800000 bytes.
  const rlim_t Used = Statm.readAll().split(' ').value(0).toULongLong() * sysconf(_SC_PAGESIZE);
  // The 2 MiB on top leave some room for small allocations but not for a thread stack of the usual
  // 8 MiB. Used is measured after the timer exists, so its own memory is already included.
  const rlimit Tight{Used + 2 * 1024 * 1024, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &Tight) != 0) return 3;
  try {
    Timer.SetEnabled(true);
  } catch (const std::system_error&) {
    // The codes tell the outcomes apart: 2 and 3 mean the setup failed, 4 that Enabled stayed True
    // after the throw, and 5 that nothing was thrown.
    return Timer.Enabled() ? 4 : 0;
  }
  return 5;
}

}  // namespace

// Runs the timer against real threads and counts them before and after each step. A plain
// comparison right after a call claims that the call itself did the work, while the QTRY macros
// allow for work that finishes later. Those macros also process events as they wait, without which
// synchronised ticks would not reach the main thread. The timer begins with SynchronizeEvent
// False, so tests that need Exits let tick 1 run on the worker and switch delivery from inside it.
class TThreadTimerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { BaselineThreads = ThreadCount(); }
  // Runs before every test and every data row. A worker left over from the one before would make
  // each later thread count wrong, so its end is awaited first.
  void init() { QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), BaselineThreads, WaitBound); }

  void PropertiesAfterConstruction() {
    QObject Owner;
    auto* Timer = new TThreadTimer(&Owner);
    QCOMPARE(Timer->parent(), &Owner);
    // The order counts as well as the names: it is the order in which a form's stored values are
    // written back.
    QCOMPARE(PropertyNames(*Timer),
             (QVector<QByteArray>{"Enabled", "Interval", "OnTimerInterval", "SynchronizeEvent"}));
    QCOMPARE(Timer->Enabled(), false);
    QCOMPARE(Timer->Interval(), 0);
    QVERIFY(!Timer->OnTimerInterval());
    QCOMPARE(Timer->SynchronizeEvent(), false);
    QCOMPARE(ThreadCount(), BaselineThreads);
  }

  void TicksFlowUntilDisabled_data() {
    QTest::addColumn<int>("Interval");
    QTest::addColumn<bool>("Synchronize");
    QTest::newRow("interval 0") << 0 << false;
    QTest::newRow("interval 0, synchronised") << 0 << true;
    // A negative interval has to keep ticks flowing just as 0 does.
    QTest::newRow("negative interval") << -5 << false;
    QTest::newRow("interval 1") << 1 << false;
  }
  void TicksFlowUntilDisabled() {
    QFETCH(int, Interval);
    QFETCH(bool, Synchronize);
    TTickLog Log;
    TThreadTimer Timer(nullptr);
    Timer.SetInterval(Interval);
    Timer.SetSynchronizeEvent(Synchronize);
    Timer.SetOnTimerInterval(Log.Handler());
    Timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 100, WaitBound);
    // A handler in progress makes this a deferred stop.
    Timer.SetEnabled(false);
    // The threads are counted here instead of Exits, because in the synchronised row no tick runs
    // on the worker and its notice is never armed.
    QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), BaselineThreads, WaitBound);
    const int TicksAtStop = Log.Ticks;
    QCOMPARE(Log.Running.load(), 0);
    QCOMPARE(Log.Overlaps.load(), 0);
    QCOMPARE(Log.WorkerChanges.load(), 0);
    QCOMPARE(Log.MainThreadTicks.load(), Synchronize ? TicksAtStop : 0);
    // Would deliver a tick still queued for the main thread; the count must not move even then.
    QCoreApplication::processEvents();
    QCOMPARE(Log.Ticks.load(), TicksAtStop);
  }

  void WritingTheSameEnabledChangesNothing() {
    TTickLog Log;
    TThreadTimer Timer(nullptr);
    Timer.SetOnTimerInterval(Log.Handler());
    Timer.SetEnabled(false);
    QCOMPARE(ThreadCount(), BaselineThreads);
    Timer.SetEnabled(true);
    Timer.SetEnabled(true);
    // Compared without waiting: the thread exists when SetEnabled returns, and the second call has
    // not added another.
    QCOMPARE(ThreadCount(), BaselineThreads + 1);
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 50, WaitBound);
    QCOMPARE(Log.WorkerChanges.load(), 0);
    Timer.SetEnabled(false);
    Timer.SetEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(Log.Exits(), 1, WaitBound);
  }

  void WorkerWithoutHandlerDeliversNothing() {
    TTickLog Log;
    TThreadTimer Timer(nullptr);
    Timer.SetEnabled(true);
    QCOMPARE(ThreadCount(), BaselineThreads + 1);
    Timer.SetEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), BaselineThreads, WaitBound);

    Timer.SetEnabled(true);
    Timer.SetOnTimerInterval(Log.Handler());
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 1, WaitBound);
    // Clearing the handler does not recall a tick that has already picked it up, so one more may
    // be counted after the next line reads Ticks. That is the +1 in the last check.
    Timer.SetOnTimerInterval(TNotifyEvent());
    const int TicksWithHandler = Log.Ticks;
    Timer.SetEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(Log.Exits(), 1, WaitBound);
    QVERIFY(Log.Ticks <= TicksWithHandler + 1);
  }

  // The first tick runs on the worker (arming the exit notice) and switches
  // delivery to the row's thread; the second tick disables the timer.
  void DisablingInsideHandlerDefersTheStop_data() {
    QTest::addColumn<bool>("Synchronize");
    QTest::newRow("on the worker") << false;
    QTest::newRow("on the main thread") << true;
  }
  void DisablingInsideHandlerDefersTheStop() {
    QFETCH(bool, Synchronize);
    TTickLog Log;
    std::atomic<bool> EnabledAfterWrite{true};
    auto* Timer = new TThreadTimer(nullptr);
    Log.Action = [&](QObject*, int Tick) {
      if (Tick == 1) Timer->SetSynchronizeEvent(Synchronize);
      if (Tick != 2) return;
      // Set before the stop, so that a worker which slept once more after its handler would sleep
      // an hour and miss the bound. The exit shows that it ends without that sleep.
      Timer->SetInterval(OneHour);
      Timer->SetEnabled(false);
      // Read inside the handler: the property is False at once, even though the worker is still
      // running.
      EnabledAfterWrite = Timer->Enabled();
    };
    Timer->SetOnTimerInterval(Log.Handler());
    Timer->SetEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(Log.Exits(), 1, WaitBound);
    QCOMPARE(EnabledAfterWrite.load(), false);
    QCOMPARE(Timer->Enabled(), false);
    QCOMPARE(Log.Ticks.load(), 2);
    // Tick 1 is always on the worker, so at most tick 2 can be on the main thread.
    QCOMPARE(Log.MainThreadTicks.load(), Synchronize ? 1 : 0);
    delete Timer;
    QCOMPARE(Log.Ticks.load(), 2);
  }

  void EnablingAgainAfterDeferredStop_data() {
    QTest::addColumn<bool>("FromHandler");
    QTest::addColumn<bool>("Synchronize");
    QTest::addColumn<int>("WorkersUsed");
    // Enabling inside the handler takes back the pending stop and the same worker goes on. Enabled
    // by the owner later, the timer gets a second worker.
    QTest::newRow("inside the handler, on the worker") << true << false << 1;
    QTest::newRow("inside the handler, on the main thread") << true << true << 1;
    QTest::newRow("from the owner, after the handler") << false << false << 2;
  }
  void EnablingAgainAfterDeferredStop() {
    QFETCH(bool, FromHandler);
    QFETCH(bool, Synchronize);
    QFETCH(int, WorkersUsed);
    TTickLog Log;
    TThreadTimer Timer(nullptr);
    Log.Action = [&](QObject*, int Tick) {
      if (Tick == 1) Timer.SetSynchronizeEvent(Synchronize);
      if (Tick != 2) return;
      Timer.SetEnabled(false);
      if (FromHandler)
        Timer.SetEnabled(true);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    Timer.SetOnTimerInterval(Log.Handler());
    Timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 2, WaitBound);
    if (!FromHandler) {
      QCOMPARE(Timer.Enabled(), false);
      Timer.SetEnabled(true);
      // Awaited, since the old worker may still be on its way out beside the new one, which makes
      // two above the baseline for a moment.
      QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), BaselineThreads + 1, WaitBound);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 20, WaitBound);
    QCOMPARE(Timer.Enabled(), true);
    Timer.SetEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), BaselineThreads, WaitBound);
    QCOMPARE(Log.Overlaps.load(), 0);
    QCOMPARE(Log.WorkerChanges.load(), WorkersUsed - 1);
    QCOMPARE(Log.Exits(), WorkersUsed);
  }

  void SynchronousStopWaitsForTheSleep() {
    TTickLog Log;
    TThreadTimer Timer(nullptr);
    // Long enough for the polling below to catch the worker asleep before tick 2 is due.
    Log.Action = [&](QObject*, int) { Timer.SetInterval(1500); };
    Timer.SetOnTimerInterval(Log.Handler());
    Timer.SetEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(Log.Ticks, 1, WaitBound);
    QVERIFY(AwaitSleepBefore(Log, 2));
    Timer.SetEnabled(false);
    // No waiting here: with no handler in progress, SetEnabled returns only after the worker has
    // ended. The sleep it was in leads to no second tick.
    QCOMPARE(Log.Exits(), 1);
    QCOMPARE(Log.Ticks.load(), 1);
  }

  // The first tick sets Before for the next sleep; once the worker sleeps,
  // Interval becomes After. Sleeps never end early, so these lower bounds
  // hold on any machine.
  void IntervalChangeAppliesFromTheNextSleep_data() {
    QTest::addColumn<int>("Before");
    QTest::addColumn<int>("After");
    // Expects at least 1000 ms between ticks 1 and 2, so writing 0 does not cut the running sleep
    // short. The other row expects at least 500 and then at least 1000.
    QTest::newRow("shortened during a sleep") << 1000 << 0;
    QTest::newRow("lengthened during a sleep") << 500 << 1000;
  }
  void IntervalChangeAppliesFromTheNextSleep() {
    QFETCH(int, Before);
    QFETCH(int, After);
    TTickLog Log;
    TThreadTimer Timer(nullptr);
    Log.Action = [&](QObject*, int Tick) {
      // Limited to tick 1, or tick 2 would write Before again and undo the change to After.
      if (Tick == 1) Timer.SetInterval(Before);
    };
    Timer.SetOnTimerInterval(Log.Handler());
    Timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 1, WaitBound);
    QVERIFY(AwaitSleepBefore(Log, 2));
    Timer.SetInterval(After);
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 3, WaitBound);
    Timer.SetEnabled(false);
    QVERIFY(Log.TickStart[2] - Log.TickEnd[1] >= Before);
    QVERIFY(Log.TickStart[3] - Log.TickEnd[2] >= After);
  }

  void DestroyingARunningTimer_data() {
    QTest::addColumn<bool>("Synchronize");
    QTest::newRow("on the worker") << false;
    QTest::newRow("on the main thread") << true;
  }
  void DestroyingARunningTimer() {
    QFETCH(bool, Synchronize);
    TTickLog Log;
    QObject Owner;
    auto* Timer = new TThreadTimer(&Owner);
    Log.Action = [&](QObject*, int Tick) {
      if (Tick == 1) Timer->SetSynchronizeEvent(Synchronize);
      // Makes each tick last a while, so the delete below is likely to meet one in progress.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    Timer->SetOnTimerInterval(Log.Handler());
    Timer->SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 20, WaitBound);
    delete Timer;
    const int TicksAtDestruction = Log.Ticks;
    // Checked without waiting, so the destructor must have seen the handler finish and the worker
    // end before it returned.
    QCOMPARE(Log.Running.load(), 0);
    QCOMPARE(Log.Exits(), 1);
    QVERIFY(Owner.children().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(Log.Ticks.load(), TicksAtDestruction);
  }

  // Outside the contract: the timer goes at once and its worker ends by itself.
  void DestroyingFromInsideTheHandler_data() {
    QTest::addColumn<bool>("Synchronize");
    QTest::newRow("on the worker") << false;
    QTest::newRow("on the main thread") << true;
  }
  void DestroyingFromInsideTheHandler() {
    QFETCH(bool, Synchronize);
    TTickLog Log;
    auto* Timer = new TThreadTimer(nullptr);
    std::atomic<bool> Destroyed{false};
    Log.Action = [&](QObject* Sender, int Tick) {
      if (Tick == 1) Timer->SetSynchronizeEvent(Synchronize);
      if (Tick != 2) return;
      // Sender is the timer itself. The rest of this function uses only locals of the test and the
      // log, which outlive it.
      delete Sender;
      Destroyed = true;
    };
    Timer->SetOnTimerInterval(Log.Handler());
    Timer->SetEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(Log.Exits(), 1, WaitBound);
    QVERIFY(Destroyed);
    QCOMPARE(Log.Ticks.load(), 2);
  }

  void DesignStateStartsNothing() {
    TTickLog Log;
    TThreadTimer Timer(nullptr);
    Timer.SetDesigning(true);
    Timer.SetOnTimerInterval(Log.Handler());
    Timer.SetEnabled(true);
    // In the design state the property keeps the written value, so it can be shown and stored, but
    // no thread stands behind it.
    QCOMPARE(Timer.Enabled(), true);
    QCOMPARE(ThreadCount(), BaselineThreads);
    Timer.SetEnabled(false);
    Timer.SetEnabled(true);
    QCOMPARE(ThreadCount(), BaselineThreads);
    QCOMPARE(Log.Ticks.load(), 0);
  }

  // Properties are written in their stored order, as a form loads them.
  void StoredEnabledStartsTheWorkerAsItIsRead() {
    TTickLog Log;
    QObject Owner;
    auto* Timer = new TThreadTimer(&Owner);
    // Enabled comes first in the stored order, so the worker starts before it has an interval or a
    // handler and has to pick both up while running.
    Timer->setProperty("Enabled", true);
    QCOMPARE(ThreadCount(), BaselineThreads + 1);
    Timer->setProperty("Interval", 1);
    Timer->setProperty("OnTimerInterval", QVariant::fromValue(Log.Handler()));
    Timer->setProperty("SynchronizeEvent", false);
    QTRY_VERIFY_WITH_TIMEOUT(Log.Ticks >= 1, WaitBound);
    Timer->SetEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(Log.Exits(), 1, WaitBound);
  }

  void EnablingWithoutAThreadThrows() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("The sanitizer's own memory map leaves no room for an address-space limit");
#endif
    QProcess Child;
    // The same program is started again with a switch that main looks for, so the limit stays in
    // the child and this process keeps its own.
    Child.start(QCoreApplication::applicationFilePath(), {NoThreadSwitch});
    QVERIFY(Child.waitForFinished(WaitBound));
    QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Child.exitCode(), 0);
  }

  void HandlerExceptionEndsTheProgram_data() {
    QTest::addColumn<bool>("Synchronize");
    QTest::addColumn<bool>("WithReport");
    QTest::addColumn<QByteArray>("Expected");
    QTest::newRow("on the worker") << false << false << QByteArray("Disk on fire");
    QTest::newRow("on the main thread") << true << false << QByteArray("Disk on fire");
    QTest::newRow("reported on the main thread")
        << false << true << QByteArray("report on main thread: Disk on fire");
  }
  void HandlerExceptionEndsTheProgram() {
    QFETCH(bool, Synchronize);
    QFETCH(bool, WithReport);
    QFETCH(QByteArray, Expected);
    QProcess Child;
    Child.start(QCoreApplication::applicationFilePath(),
                {ThrowingTimerSwitch, QString::number(Synchronize), QString::number(WithReport)});
    QVERIFY(Child.waitForFinished(WaitBound));
    const QByteArray Errors = Child.readAllStandardError();
    // An uncaught exception would end the child by a signal, which Qt reports as a crash. A normal
    // exit with code 1 shows that the exception was caught and the program ended in an orderly
    // way.
    QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Child.exitCode(), 1);
    // Looks for the text anywhere in the output, since other lines may stand around it.
    QVERIFY2(Errors.contains(Expected), Errors.constData());
  }

 private:
  int BaselineThreads = 0;
};

int main(int argc, char** argv) {
  // Comes before the switches are examined, because the child's report asks OnMainThread too.
  MainThreadId = std::this_thread::get_id();
  QCoreApplication App(argc, argv);
  // The argument count is checked first, so argv is not read past its end and the usual Qt Test
  // options still reach qExec.
  if (argc == 2 && QByteArray(argv[1]) == NoThreadSwitch) return EnableWithoutRoomForAThread();
  if (argc == 4 && QByteArray(argv[1]) == ThrowingTimerSwitch)
    return RunThrowingTimer(QByteArray(argv[2]) == "1", QByteArray(argv[3]) == "1");
  TThreadTimerTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "ThreadTimerObject_test.moc"
