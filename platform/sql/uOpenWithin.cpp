// Opening an engine within a deadline (uSQLEngine.h). The attempt runs on a
// thread of its own; the caller waits for it, or for the deadline, and leaves
// a late attempt to close what it opened.

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "uException.h"
#include "uSQLEngine.h"

namespace {

// What the caller and the attempt share; the last of the two frees it.
struct TAttempt {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  bool Abandoned = false;
  std::unique_ptr<TSqlEngine> Engine;
  std::exception_ptr Error;
};

// The attempts whose threads still run. Never destroyed: a late attempt
// reports its end here while the process's statics go.
struct TRunning {
  std::mutex Mutex;
  std::condition_variable Ended;
  int Count = 0;
};

TRunning& Running() {
  static TRunning* const running = new TRunning;
  return *running;
}

// The attempt's thread; what it was given goes when it returns.
void RunAttempt(std::shared_ptr<TAttempt> attempt,
                std::function<std::unique_ptr<TSqlEngine>()> open, QThread* caller) {
  std::unique_ptr<TSqlEngine> engine;
  std::exception_ptr error;
  try {
    engine = open();
  } catch (...) {
    error = std::current_exception();
  }
  std::unique_lock<std::mutex> lock(attempt->Mutex);
  if (attempt->Abandoned) {
    lock.unlock();
    // Nobody waits any more: the engine closes here, on its own thread.
    engine.reset();
    return;
  }
  if (engine) engine->MoveToThread(caller);
  attempt->Engine = std::move(engine);
  attempt->Error = error;
  attempt->Finished = true;
  attempt->Done.notify_all();
}

}  // namespace

bool ConnectAttemptsEnded(int waitMs) {
  TRunning& running = Running();
  std::unique_lock<std::mutex> lock(running.Mutex);
  return running.Ended.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                                [&] { return running.Count == 0; });
}

std::unique_ptr<TSqlEngine> OpenEngineWithin(std::function<std::unique_ptr<TSqlEngine>()> open,
                                             int seconds, const std::function<bool()>& keepWaiting,
                                             const std::string& what) {
  if (seconds < 1) seconds = 1;
  auto attempt = std::make_shared<TAttempt>();
  QThread* const caller = QThread::currentThread();
  TRunning& running = Running();
  {
    std::lock_guard<std::mutex> lock(running.Mutex);
    ++running.Count;
  }
  std::thread([attempt, open = std::move(open), caller, &running]() mutable {
    RunAttempt(std::move(attempt), std::move(open), caller);
    // Nothing of the attempt is left on this thread.
    {
      std::lock_guard<std::mutex> lock(running.Mutex);
      --running.Count;
    }
    running.Ended.notify_all();
  }).detach();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::unique_lock<std::mutex> lock(attempt->Mutex);
  while (!attempt->Finished) {
    if (std::chrono::steady_clock::now() >= deadline) {
      attempt->Abandoned = true;
      const std::string unit = seconds == 1 ? " Sekunde" : " Sekunden";
      throw EDBEngineError("Die Datenbank hat nicht innerhalb von " + std::to_string(seconds) +
                               unit + " geantwortet.",
                           {what + ": no answer within the login time-out (LoginTimeout=" +
                            std::to_string(seconds) + ")"});
    }
    if (!keepWaiting) {
      attempt->Done.wait_until(lock, deadline);
      continue;
    }
    attempt->Done.wait_for(lock, std::chrono::milliseconds(50));
    if (attempt->Finished) break;
    lock.unlock();
    const bool wait = keepWaiting();
    lock.lock();
    if (!wait && !attempt->Finished) {
      attempt->Abandoned = true;
      throw EDBEngineError(
          "Die Verbindungspr\xFC"
          "fung wurde abgebrochen.",
          {what});
    }
  }
  if (attempt->Error) std::rethrow_exception(attempt->Error);
  return std::move(attempt->Engine);
}
