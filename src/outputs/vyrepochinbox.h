#ifndef VYREPOCHINBOX_H
#define VYREPOCHINBOX_H

#include <QByteArray>
#include <QList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "GPSDecoder.h"

// The epochs that stream threads hand to the main thread, taken there in
// batches: a stream thread wakes the main thread only when it finds the inbox
// empty, so however many epochs arrive while the main thread works, it wakes
// once for all of them.
class t_epochInbox {
 public:
  struct t_entry {
    QByteArray staID;
    bool firstObs = false;
    QList<t_obsInternal> records;
  };

  // wake: asks the main thread to take(); called by the stream thread that
  // finds the inbox empty.
  explicit t_epochInbox(std::function<void()> wake);

  // Stream threads. With a bound set, the caller waits while that many
  // entries are not yet taken, in slices that let a stop request through.
  void add(const QByteArray& staID, bool firstObs, QList<t_obsInternal>&& records);
  // 0: no bound (live streams deliver at their own pace).
  void setBound(size_t maxEntries);

  // The main thread: everything added so far, in order of arrival.
  std::vector<t_entry> take();

 private:
  std::function<void()> wake;
  std::mutex mutex;
  std::condition_variable room;
  std::vector<t_entry> entries;
  size_t bound = 0;
};

#endif
