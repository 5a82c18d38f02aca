#pragma once
// A thread of its own that runs the tasks handed to it one at a time, in the
// order they came, while the thread that handed them goes on. A task must
// not touch what another thread changes meanwhile: it gets its data by value
// or owns it until its future is ready.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class TWorkerThread {
 public:
  TWorkerThread();
  // Tasks not yet begun are dropped (their futures say broken promise); the
  // one running is waited for.
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Queues the task. The future is ready when it has run; get() raises what
  // the task raised.
  std::future<void> Run(std::function<void()> task);

 private:
  void Loop();

  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::packaged_task<void()>> FTasks;
  bool FStop = false;
  std::thread FThread;  // last: it starts once the rest is made
};
