#ifndef VYRRINEXTHREAD_H
#define VYRRINEXTHREAD_H

#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "GPSDecoder.h"

class vyrRinex;

// Drives a RINEX observation writer in a thread of its own, beside the
// decoding of a recorded file: the writer gets the same calls, in the same
// order, as when driven directly, only later. At most maxQueued batches wait
// for it; the one who hands over more waits, so memory stays bounded.
class vyrRinexThread : public QThread {
 public:
  // The writer stays the caller's; it must outlive finish().
  explicit vyrRinexThread(vyrRinex* writer);
  ~vyrRinexThread() override;

  // Copies of the n records of one epoch for the writer (deepCopy each),
  // then dumpEpoch(msec). They go to the writer with the others of the batch.
  void addEpoch(const t_obsInternal* records, qsizetype n, qint64 msec);
  // The batch goes to the writer's thread once it holds batchEpochs epochs:
  // a wake-up of that thread per few epochs would cost more than the work.
  void submit();
  // setReconnectFlag(true), in its place among the epochs.
  void reconnect();
  // flushEpochs, after everything handed over; returns once the writer is done.
  void finish();

 protected:
  void run() override;

 private:
  struct t_batch {
    std::vector<t_obsInternal> records;
    std::vector<std::pair<size_t, qint64>> epochs; // end in records, dumpEpoch time
    bool reconnect = false;
    bool last = false;
    void clear() {
      records.clear();
      epochs.clear();
      reconnect = last = false;
    }
  };
  void hand(t_batch& batch);

  void handOpen();

  static const size_t maxQueued = 16;
  static const size_t batchEpochs = 64;
  vyrRinex* writer;
  t_batch open;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<t_batch> queue;
  std::vector<t_batch> spare; // emptied batches, their memory kept
  bool finished = false;
};

#endif
