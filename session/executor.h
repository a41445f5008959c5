// Where the session's operations run: on one worker thread in the product,
// inline in unit tests. Jobs run one at a time in the order posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace session {

class Executor {
 public:
  virtual ~Executor() = default;
  // Queues `job`; the inline executor runs it before returning.
  virtual void Post(std::function<void()> job) = 0;
  // Drops every job not yet started (the running one goes on).
  virtual void DropPending() = 0;
};

class InlineExecutor : public Executor {
 public:
  void Post(std::function<void()> job) override { job(); }
  void DropPending() override {}
};

// One thread; the destructor drops what is pending, waits for the running
// job and joins. Cancel the session first so that the running job ends soon.
class WorkerThread : public Executor {
 public:
  WorkerThread();
  ~WorkerThread() override;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  void Post(std::function<void()> job) override;
  void DropPending() override;

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace session
