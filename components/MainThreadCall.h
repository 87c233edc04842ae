#pragma once
// TMainThreadCall: runs a call on the application's main thread while the
// calling thread waits, as a thread class's synchronised call does.

#include <QObject>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

class TMainThreadCall : public QObject {
  Q_OBJECT

 public:
  // Lives on the application's thread (the creating thread when there is no
  // QCoreApplication). Create it before handing it to another thread.
  TMainThreadCall();

  // Runs Call on this object's thread and returns once it has run there; an
  // exception that Call raised is raised again here. The main thread serves
  // the call whenever it processes events, or ServeQueuedCalls() there.
  // Calling it on the main thread itself would wait forever: it throws
  // std::logic_error instead.
  void Run(const std::function<void()>& Call);

  // Serves the calls that other threads have queued for the calling thread.
  static void ServeQueuedCalls();

 private:
  Q_INVOKABLE void RunPending();

  // Qt's own hand-over of a queued call is invisible to thread checkers, so
  // the call and its outcome travel under a lock of ours, and the main
  // thread starts only once the caller has finished queueing.
  std::mutex Lock;
  std::condition_variable Changed;
  // Guarded by Lock. Written by the calling thread: the call, and whether it
  // is queued; by the main thread: whether it has run, and its exception.
  const std::function<void()>* Pending = nullptr;
  bool Queued = false;
  bool Done = false;
  std::exception_ptr Error;
};
