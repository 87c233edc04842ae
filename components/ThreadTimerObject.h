#pragma once
// TThreadTimer: a non-visual component that raises OnTimerInterval every
// Interval milliseconds from a worker thread of its own, so ticks keep coming
// while the UI thread is busy.
//
// Threads. The owner's thread (the main thread) constructs, configures,
// enables, disables and destroys the timer. Each running timer has one worker
// thread. With SynchronizeEvent False the handler runs on the worker thread
// and must not touch widgets; with True the worker hands each tick to the
// main thread through a blocking queued call and waits until it has run
// there (this needs a QCoreApplication whose thread serves events). Events
// of one timer never overlap. No lock is taken around the handler.
//
// Timing. The first event comes one Interval after Enabled became True; each
// later one comes one Interval after the previous handler returned. Interval
// is read at the start of each sleep, so a change takes effect at the next
// sleep. A synchronous stop waits for the sleep in progress to run out.
//
// Choices made where the contract leaves room:
// - Enabling while a deferred stop's worker is still held: from inside that
//   worker's own delivery (the handler, on either thread) the pending stop is
//   cancelled and the same worker goes on; from anywhere else the old worker
//   is waited for (it ends right after its handler, without sleeping) and
//   released, then a new one starts. So there is at most one worker and no
//   thread ever waits for itself.
// - Destroying the timer from inside its own delivery (the handler, on
//   either thread): the worker is told to end and handed over to itself; it
//   frees itself when its body ends and touches the timer no more. The call
//   returns at once. The worker thread runs nothing but the timer's loop and
//   its handler, and the exception path below ends the process without
//   running destructors, so no stop can come from that thread otherwise.
// - A negative Interval sleeps as long as Interval 0: the worker only yields
//   the processor, so a stop never waits forever.
// - There is no separate loading phase: writing Enabled True (also as the
//   first stored property) starts the worker at once; the worker reads
//   Interval, OnTimerInterval and SynchronizeEvent afresh every cycle.
// - OnTimerInterval may be reassigned while the worker runs: a delivery
//   takes a counted copy under a short lock, so it sees the old or the new
//   handler whole, and a handler may destroy its own timer.
// - Writing Enabled True when the system cannot create a thread throws
//   std::system_error and leaves Enabled False, instead of reading True
//   while nothing runs.
// - An exception that leaves the handler ends the worker's loop and is
//   handled as an exception that no code caught in a thread: its message is
//   written to stderr and, when a report is installed with
//   SetThreadExceptionReport and a QCoreApplication exists, shown by that
//   report on the main thread through a blocking queued call; then the
//   process ends at once with exit code 1.

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include "Events.h"

class TTheThread;

// Shows the message of an exception that no code caught on a timer's worker
// thread, as the application's standard error box does. Runs on the main
// thread; the process ends with exit code 1 once it returns.
using TThreadExceptionReport = void (*)(const QString& Message);

// Installs the report used for exceptions that leave a timer's handler;
// nullptr (the default) writes the message to stderr only.
void SetThreadExceptionReport(TThreadExceptionReport AReport);

class TThreadTimer : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
  Q_PROPERTY(TNotifyEvent OnTimerInterval READ OnTimerInterval WRITE SetOnTimerInterval)
  Q_PROPERTY(bool SynchronizeEvent READ SynchronizeEvent WRITE SetSynchronizeEvent)

 public:
  // Enabled False, Interval 0, no handler, SynchronizeEvent False; no thread
  // is created. AOwner becomes the QObject parent, which destroys the timer.
  explicit TThreadTimer(QObject* AOwner);
  // Stops the worker (see SetEnabled(false)) before the object goes; when it
  // returns, no handler of this timer runs any more, except when called from
  // inside the timer's own delivery (see the choices above).
  ~TThreadTimer() override;

  bool Enabled() const;
  // Equal value: nothing. In design state: only stores the value. True:
  // starts a worker that begins its first sleep at once. False while a
  // handler of this timer runs (from inside it or from another thread):
  // defers the stop and returns at once; the handler finishes, then the
  // worker ends without sleeping again. False otherwise: returns when the
  // worker has ended, up to one Interval later; meanwhile the calling
  // thread's events are served.
  void SetEnabled(bool Value);

  int Interval() const;
  // Milliseconds; not range-checked (negative acts as 0).
  void SetInterval(int Value);

  // The handler, called with Sender = this timer; empty when unassigned.
  TNotifyEvent OnTimerInterval() const;
  void SetOnTimerInterval(TNotifyEvent Value);

  bool SynchronizeEvent() const;
  // Applies from the next delivery.
  void SetSynchronizeEvent(bool Value);

  // The form designer's editing state: while set, Enabled only stores its
  // value and no worker is started or stopped.
  bool Designing() const;
  void SetDesigning(bool Value);

 private:
  friend class TTheThread;

  // Ends and releases the worker; see the destructor.
  void StopThread();
  // Releases the worker, waiting for it to end unless the caller runs
  // inside it; leaves TimerThread nullptr.
  void ReleaseWorker();
  void StartWorker();
  // The handler as it is now; the copy stays valid whatever happens to it.
  std::shared_ptr<const TNotifyEvent> CurrentHandler() const;

  // Written by the owner's thread; read by the worker at each sleep.
  std::atomic<int> FInterval{0};
  // Written by the owner's thread, and by a handler that disables the timer;
  // read by the worker at each delivery.
  std::atomic<bool> FEnabled{false};
  // A handler is no single value that an atomic could hold: it is swapped
  // and copied under HandlerLock, which is never held while it runs.
  // Written by the owner's thread; read by the worker at each delivery.
  mutable std::mutex HandlerLock;
  std::shared_ptr<const TNotifyEvent> FOnTimerInterval;
  // Written by the owner's thread; read by the worker at each delivery.
  std::atomic<bool> FSynchronizeEvent{false};
  // Owner's thread only.
  bool FDesigning = false;
  // The timer's worker, owned by the timer. Written by the owner's thread;
  // read by a handler that disables the timer.
  std::atomic<TTheThread*> TimerThread{nullptr};
  // Set by the thread that disables the timer during a delivery; cleared by
  // the thread that enables it; read by the worker at the top of each cycle.
  std::atomic<bool> StopRequested{false};
};
