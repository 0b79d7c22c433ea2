/*
 * Carries writer calls from the stream thread to a worker over a bounded queue of batches. The
 * calling side fills open without a lock, since run() never touches it, and hand() swaps it into
 * the queue. There run() replays records, epoch ends, reconnect flag and final flush in that
 * order.
 */
#include "vyrrinexthread.h"

#include "vyrblocking.h"
#include "vyrrinex.h"

vyrRinexThread::vyrRinexThread(vyrRinex* writer) : writer(writer) {
  // Only file work here: no event loop, no descriptor for one.
  setEventDispatcher(new t_blockingThreadDispatcher);
  start();
}

vyrRinexThread::~vyrRinexThread() { finish(); }

void vyrRinexThread::addEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) {
  open.records.insert(open.records.end(), records, records + n);
  // Each pair holds a running end: epochs of 3 and 2 records are stored as 3 and 5, which run()
  // takes as its loop limits.
  open.epochs.emplace_back(open.records.size(), msec);
}

void vyrRinexThread::submit() {
  if (open.epochs.size() >= batchEpochs)
    hand(open);
}

void vyrRinexThread::handOpen() {
  if (!open.epochs.empty())
    hand(open);
}

void vyrRinexThread::reconnect() {
  handOpen();
  open.reconnect = true;
  hand(open);
}

void vyrRinexThread::finish() {
  if (isFinished() || !isRunning()) {
    wait();
    return;
  }
  handOpen();
  open.last = true;
  hand(open);
  wait();
}

// The batch is swapped into the queue; an emptied one of earlier comes back.
void vyrRinexThread::hand(t_batch& batch) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [this] { return queue.size() < maxQueued || finished; });
  if (finished) {
    batch.clear();
    return;
  }
  queue.emplace_back();
  std::swap(queue.back(), batch);
  if (!spare.empty()) {
    std::swap(batch, spare.back());
    spare.pop_back();
  }
  // Only the step from empty to one batch can find run() waiting, so later batches need no
  // wake-up.
  if (queue.size() == 1)
    changed.notify_all();
}

void vyrRinexThread::run() {
  t_batch batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (spare.size() < maxQueued) {
        batch.clear();
        spare.push_back(std::move(batch));
      }
      batch = t_batch();
      changed.wait(lock, [this] { return !queue.empty(); });
      std::swap(batch, queue.front());
      queue.pop_front();
      // A full queue is what hand() waits on, so it is woken when 16 batches drop to 15.
      if (queue.size() == maxQueued - 1)
        changed.notify_all();
    }
    size_t at = 0;
    for (const auto& epoch : batch.epochs) {
      for (; at < epoch.first; ++at)
        writer->deepCopy(batch.records[at]);
      writer->dumpEpoch(epoch.second);
    }
    if (batch.reconnect)
      writer->setReconnectFlag(true);
    if (batch.last) {
      writer->flushEpochs();
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      changed.notify_all();
      return;
    }
  }
}
