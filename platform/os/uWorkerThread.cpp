#include "uWorkerThread.h"

#include <utility>

TWorkerThread::TWorkerThread() : FThread([this] { Loop(); }) {}

TWorkerThread::~TWorkerThread() {
  std::deque<std::packaged_task<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
    dropped.swap(FTasks);
  }
  FWake.notify_one();
  FThread.join();
}

std::future<void> TWorkerThread::Run(std::function<void()> task) {
  std::packaged_task<void()> packaged(std::move(task));
  std::future<void> done = packaged.get_future();
  bool wasIdle;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    wasIdle = FTasks.empty();
    FTasks.push_back(std::move(packaged));
  }
  // A thread that has work queued is awake or about to look again.
  if (wasIdle) FWake.notify_one();
  return done;
}

void TWorkerThread::Loop() {
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FWake.wait(lock, [this] { return FStop || !FTasks.empty(); });
      if (FStop) return;
      task = std::move(FTasks.front());
      FTasks.pop_front();
    }
    task();
  }
}
