/*
 * Runs a function on the thread this object lives in while the calling thread waits, and passes an
 * exception it throws back to the caller. Run publishes the call under Lock, queues RunPending and
 * sleeps on Changed until Done is set.
 */
#include "MainThreadCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <stdexcept>

TMainThreadCall::TMainThreadCall() {
  QCoreApplication* const App = QCoreApplication::instance();
  if (App != nullptr && thread() != App->thread()) moveToThread(App->thread());
}

void TMainThreadCall::Run(const std::function<void()>& Call) {
  // Waiting on its own thread would never end, since RunPending needs that thread to process
  // events.
  if (QThread::currentThread() == thread())
    throw std::logic_error("A call to the main thread was made on the main thread");
  std::unique_lock<std::mutex> Guard(Lock);
  Pending = &Call;
  Queued = false;
  Done = false;
  Error = nullptr;
  Guard.unlock();
  // Invoked by name, so that no object of ours crosses threads unguarded.
  const bool Posted = QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
  Guard.lock();
  Queued = true;
  Changed.notify_all();
  if (!Posted) throw std::logic_error("A call to the main thread could not be queued");
  Changed.wait(Guard, [this] { return Done; });
  Pending = nullptr;
  if (Error) std::rethrow_exception(Error);
}

void TMainThreadCall::ServeQueuedCalls() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

void TMainThreadCall::RunPending() {
  std::unique_lock<std::mutex> Guard(Lock);
  // The event can arrive before Run has the lock again; Queued holds it back until then.
  Changed.wait(Guard, [this] { return Queued; });
  const std::function<void()>* const Call = Pending;
  Guard.unlock();
  std::exception_ptr Raised;
  try {
    (*Call)();
  } catch (...) {
    Raised = std::current_exception();
  }
  Guard.lock();
  Error = Raised;
  Done = true;
  Changed.notify_all();
}
