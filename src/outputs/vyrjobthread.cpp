/*
 * One worker drains a bounded queue; posters and worker share a condition variable, so each
 * rechecks its own condition when notified.
 */
#include "vyrjobthread.h"

t_jobThread::t_jobThread(size_t maxQueued)
    : maxQueued(maxQueued > 0 ? maxQueued : 1), thread([this] { run(); }) {}

t_jobThread::~t_jobThread() { finish(); }

void t_jobThread::post(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [this] { return jobs.size() < maxQueued || finishing; });
  // A job posted once finishing is set is dropped.
  if (finishing)
    return;
  jobs.push_back(std::move(job));
  if (jobs.size() == 1)
    changed.notify_all();
}

void t_jobThread::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (finishing && !thread.joinable())
      return;
    finishing = true;
    changed.notify_all();
  }
  if (thread.joinable())
    thread.join();
}

void t_jobThread::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [this] { return !jobs.empty() || finishing; });
      // Empty here means finishing, so queued jobs run before the thread ends.
      if (jobs.empty())
        return;
      job = std::move(jobs.front());
      jobs.pop_front();
      // Posters wait only at a full queue: with maxQueued 3, the drop from 3 to 2 wakes them.
      if (jobs.size() == maxQueued - 1)
        changed.notify_all();
    }
    job();
  }
}
