#include "ThreadTimerObject.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "MainThreadCall.h"

namespace {

// Written by the main thread while setting up; read by a worker that fails.
std::atomic<TThreadExceptionReport> ThreadExceptionReport{nullptr};

// Short enough to keep windows live during a stop, long enough not to spin.
constexpr auto InEventPollPause = std::chrono::milliseconds(1);
constexpr auto EndWaitSlice = std::chrono::milliseconds(5);

QString ExceptionMessage(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    return QString::fromLocal8Bit(E.what());
  } catch (...) {
    return QStringLiteral("Unknown exception");
  }
}

// The message goes to stderr in any case, so that it survives when no box
// can be shown; the box needs a main thread that serves events.
[[noreturn]] void EndProgramOnUncaughtException(const std::exception_ptr& Error,
                                                TMainThreadCall& MainThread) {
  const QString Message = ExceptionMessage(Error);
  std::fprintf(stderr, "Exception in timer thread: %s\n", Message.toLocal8Bit().constData());
  std::fflush(stderr);
  const TThreadExceptionReport Report = ThreadExceptionReport.load();
  if (Report != nullptr && QCoreApplication::instance() != nullptr) {
    try {
      MainThread.Run([Report, &Message] { Report(Message); });
    } catch (const std::exception& E) {
      std::fprintf(stderr, "The exception could not be reported: %s\n", E.what());
    }
  }
  // Static destructors must not run here while the main thread goes on.
  std::_Exit(1);
}

void SleepMilliseconds(int Milliseconds) {
  if (Milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
  else
    std::this_thread::yield();
}

// Deletes a QObject at once on its own thread, else through its event loop.
struct TDeleteOnItsThread {
  void operator()(QObject* Object) const {
    if (Object->thread() == QThread::currentThread())
      delete Object;
    else
      Object->deleteLater();
  }
};

}  // namespace

void SetThreadExceptionReport(TThreadExceptionReport AReport) { ThreadExceptionReport = AReport; }

// The worker of one TThreadTimer. The timer owns it, except after
// HandOverToItself, when it frees itself.
class TTheThread {
 public:
  explicit TTheThread(TThreadTimer& AOwningTimer);
  ~TTheThread();
  TTheThread(const TTheThread&) = delete;
  TTheThread& operator=(const TTheThread&) = delete;

  // Starts the thread; throws std::system_error when it cannot be created.
  void Start();
  // True exactly while this worker's delivery runs the handler.
  bool InEventNow() const { return InEvent; }
  // True while the calling thread runs this worker's delivery (the worker
  // thread runs nothing else of the program's): waiting for the worker
  // there would wait for itself.
  bool RunsOnCallingThread() const;
  void Terminate() { Terminated = true; }
  // Returns when the thread has ended; meanwhile serves queued calls, so a
  // worker blocked in a synchronised call on this thread can finish.
  void WaitUntilEnded();
  // Tells the worker to end and to free itself then; it touches its timer no
  // more once the code that called this has returned to it.
  void HandOverToItself();

 private:
  void Run();
  void Execute();
  bool HandedOver() const { return FreeOnTerminate; }
  void DeliverTick();

  TThreadTimer& OwningTimer;
  // Written by the thread that runs DeliverTick; read by the thread that
  // disables or destroys the timer.
  std::atomic<bool> InEvent{false};
  // Written by the thread that stops the worker, or by the worker itself.
  std::atomic<bool> Terminated{false};
  // Written by the thread that hands the worker over; read by the worker.
  std::atomic<bool> FreeOnTerminate{false};
  std::promise<void> EndedPromise;
  std::future<void> Ended = EndedPromise.get_future();
  // Made on the owner's thread, before the worker needs it.
  const std::unique_ptr<TMainThreadCall, TDeleteOnItsThread> MainThread{new TMainThreadCall};
  // Built once, so that a synchronised tick allocates nothing of ours.
  const std::function<void()> DeliverTickCall = [this] { DeliverTick(); };
  // Held by Start until Thread is stored; the worker waits for it, since it
  // may detach or free Thread itself.
  std::mutex StartLock;
  std::thread Thread;
};

namespace {
// The worker whose delivery the calling thread is running, if any.
thread_local const TTheThread* DeliveringWorker = nullptr;

class TDeliveryScope {
 public:
  TDeliveryScope(const TTheThread& Worker, std::atomic<bool>& AInEvent)
      : InEvent(AInEvent), Outer(DeliveringWorker) {
    InEvent = true;
    DeliveringWorker = &Worker;
  }
  ~TDeliveryScope() {
    DeliveringWorker = Outer;
    InEvent = false;
  }
  TDeliveryScope(const TDeliveryScope&) = delete;
  TDeliveryScope& operator=(const TDeliveryScope&) = delete;

 private:
  std::atomic<bool>& InEvent;
  const TTheThread* const Outer;
};
}  // namespace

TTheThread::TTheThread(TThreadTimer& AOwningTimer) : OwningTimer(AOwningTimer) {
  OwningTimer.StopRequested = false;
}

void TTheThread::Start() {
  const std::lock_guard<std::mutex> Guard(StartLock);
  Thread = std::thread(&TTheThread::Run, this);
}

TTheThread::~TTheThread() {
  // Reached with a live thread only when waiting for it failed: never leave
  // it running on a freed object.
  if (Thread.joinable()) {
    Terminate();
    Thread.join();
  }
}

bool TTheThread::RunsOnCallingThread() const {
  return DeliveringWorker == this;
}

void TTheThread::WaitUntilEnded() {
  while (Ended.wait_for(EndWaitSlice) != std::future_status::ready)
    TMainThreadCall::ServeQueuedCalls();
  Thread.join();
}

void TTheThread::HandOverToItself() {
  Terminate();
  FreeOnTerminate = true;
  Thread.detach();
}

void TTheThread::Run() {
  { const std::lock_guard<std::mutex> Started(StartLock); }
  try {
    Execute();
  } catch (...) {
    EndProgramOnUncaughtException(std::current_exception(), *MainThread);
  }
  if (HandedOver()) {
    delete this;
    return;
  }
  EndedPromise.set_value();
}

void TTheThread::Execute() {
  // The worker has no event loop and nothing is posted to it, so unlike a
  // message-driven thread it has no queue of its own to dispatch.
  while (!Terminated) {
    if (OwningTimer.StopRequested) {
      Terminate();
      return;
    }
    SleepMilliseconds(OwningTimer.FInterval);
    if (OwningTimer.FSynchronizeEvent)
      MainThread->Run(DeliverTickCall);
    else
      DeliverTick();
  }
}

void TTheThread::DeliverTick() {
  // Our own reference keeps the handler alive even if it destroys the timer.
  const std::shared_ptr<const TNotifyEvent> Handler = OwningTimer.CurrentHandler();
  if (!Handler || !*Handler || !OwningTimer.FEnabled) return;
  const TDeliveryScope Scope(*this, InEvent);
  (*Handler)(&OwningTimer);
}

TThreadTimer::TThreadTimer(QObject* AOwner) : QObject(AOwner) {}

TThreadTimer::~TThreadTimer() { StopThread(); }

bool TThreadTimer::Enabled() const { return FEnabled; }

void TThreadTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  if (FDesigning) return;
  if (Value) {
    StartWorker();
    return;
  }
  const TTheThread* const Worker = TimerThread;
  if (Worker != nullptr && Worker->InEventNow()) {
    StopRequested = true;
    return;
  }
  StopThread();
}

void TThreadTimer::StartWorker() {
  const TTheThread* const Held = TimerThread;
  if (Held != nullptr && Held->RunsOnCallingThread()) {
    // The held worker is inside its delivery, before its next stop check:
    // cancelling the pending stop cannot race with it.
    StopRequested = false;
    return;
  }
  ReleaseWorker();
  // Stored before its thread starts: its first handler may already look
  // for it.
  auto Worker = std::make_unique<TTheThread>(*this);
  TimerThread = Worker.get();
  try {
    Worker->Start();
  } catch (...) {
    TimerThread = nullptr;
    FEnabled = false;
    throw;
  }
  Worker.release();
}

void TThreadTimer::StopThread() {
  FEnabled = false;
  ReleaseWorker();
}

void TThreadTimer::ReleaseWorker() {
  std::unique_ptr<TTheThread> Worker(TimerThread.exchange(nullptr));
  if (!Worker) return;
  if (Worker->RunsOnCallingThread()) {
    Worker.release()->HandOverToItself();
    return;
  }
  while (Worker->InEventNow()) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(InEventPollPause);
  }
  Worker->Terminate();
  Worker->WaitUntilEnded();
}

int TThreadTimer::Interval() const { return FInterval; }

void TThreadTimer::SetInterval(int Value) { FInterval = Value; }

std::shared_ptr<const TNotifyEvent> TThreadTimer::CurrentHandler() const {
  const std::lock_guard<std::mutex> Guard(HandlerLock);
  return FOnTimerInterval;
}

TNotifyEvent TThreadTimer::OnTimerInterval() const {
  const std::shared_ptr<const TNotifyEvent> Handler = CurrentHandler();
  return Handler ? *Handler : TNotifyEvent();
}

void TThreadTimer::SetOnTimerInterval(TNotifyEvent Value) {
  auto Handler = std::make_shared<const TNotifyEvent>(std::move(Value));
  const std::lock_guard<std::mutex> Guard(HandlerLock);
  FOnTimerInterval.swap(Handler);
}

bool TThreadTimer::SynchronizeEvent() const { return FSynchronizeEvent; }

void TThreadTimer::SetSynchronizeEvent(bool Value) { FSynchronizeEvent = Value; }

bool TThreadTimer::Designing() const { return FDesigning; }

void TThreadTimer::SetDesigning(bool Value) { FDesigning = Value; }
