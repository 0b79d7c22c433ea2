/*
 * Passes entries between threads through one vector under a mutex; add signals when it fills an
 * empty vector, and take swaps everything out and frees waiting adders.
 */
#include "vyrepochinbox.h"

#include <QThread>
#include <chrono>

t_epochInbox::t_epochInbox(std::function<void()> wake) : wake(std::move(wake)) {}

void t_epochInbox::setBound(size_t maxEntries) {
  std::lock_guard<std::mutex> lock(mutex);
  bound = maxEntries;
}

void t_epochInbox::add(const QByteArray& staID, bool firstObs, QList<t_obsInternal>&& records) {
  bool wasEmpty;
  {
    std::unique_lock<std::mutex> lock(mutex);
    // A stream that is being stopped hands over what it has and goes.
    while (bound > 0 && entries.size() >= bound &&
           !QThread::currentThread()->isInterruptionRequested())
      room.wait_for(lock, std::chrono::milliseconds(250));
    // Read after the wait, which gives up the lock: take() may have emptied the vector meanwhile.
    wasEmpty = entries.empty();
    entries.push_back({staID, firstObs, std::move(records)});
  }
  // Outside the lock, so a wake that calls take() directly cannot deadlock.
  if (wasEmpty)
    wake();
}

std::vector<t_epochInbox::t_entry> t_epochInbox::take() {
  std::vector<t_entry> taken;
  {
    std::lock_guard<std::mutex> lock(mutex);
    taken.swap(entries);
  }
  room.notify_all();
  return taken;
}
