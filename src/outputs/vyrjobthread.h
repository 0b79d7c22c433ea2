#ifndef VYRJOBTHREAD_H
#define VYRJOBTHREAD_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one after the other, in the order given, in a thread of its own.
// At most maxQueued wait; the one who posts more waits for room, so memory
// stays bounded however fast the jobs come. The jobs must not wait for the
// poster.
class t_jobThread {
 public:
  explicit t_jobThread(size_t maxQueued);
  // Runs what was posted, then ends the thread.
  ~t_jobThread();
  t_jobThread(const t_jobThread&) = delete;
  t_jobThread& operator=(const t_jobThread&) = delete;

  void post(std::function<void()> job);
  // Returns once every job posted before has run; the thread has ended then.
  void finish();

 private:
  void run();

  const size_t maxQueued;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> jobs;
  bool finishing = false;
  std::thread thread;
};

#endif
