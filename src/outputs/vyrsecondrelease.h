#ifndef VYRSECONDRELEASE_H
#define VYRSECONDRELEASE_H

#include <QList>
#include <QtGlobal>
#include <map>

// Collects entries per epoch key (whole GPS second) and releases a second once
// an entry arrives that lies more than the wait time beyond it, so that late
// streams get that many seconds to deliver. Shared by every output that is
// synchronized per second.
//
// The first entry sets the last released second to its key less 1. An entry at
// or before the last released second is refused (the caller still owns it).
// Seconds are released in ascending order, the entries of one second latest
// arrival first. Seconds that hold nothing produce no call, so a jump across a
// long range costs only the seconds actually filed.
template <typename T> class t_secondRelease {
 public:
  t_secondRelease() : lastSec(0) {}

  // False when the entry's second has already been released; nothing filed.
  // Otherwise files the entry and calls release(key, entries) for every
  // second that has become due, then advances the last released second.
  template <typename F> bool add(qint64 key, const T& entry, int waitSec, F&& release) {
    if (lastSec == 0)
      lastSec = key - 1;
    if (key <= lastSec)
      return false;
    buffer[key].append(entry);
    const qint64 upTo = key - waitSec;
    if (upTo > lastSec) {
      // Every filed second lies beyond lastSec: the earliest comes first.
      while (!buffer.empty() && buffer.begin()->first <= upTo)
        releaseFirst(release);
      lastSec = upTo;
    }
    return true;
  }

  // Releases every second still filed, as add() would once they were due;
  // for an owner that ends and must not lose what it holds.
  template <typename F> void releaseAll(F&& release) {
    while (!buffer.empty()) {
      lastSec = buffer.begin()->first;
      releaseFirst(release);
    }
  }

  // The last second released; 0 before the first entry.
  qint64 lastReleased() const { return lastSec; }

  bool isEmpty() const { return buffer.empty(); }

 private:
  // Takes the earliest filed second out and hands it on, latest arrival first.
  template <typename F> void releaseFirst(F& release) {
    const auto it = buffer.begin();
    QList<T> entries;
    entries.reserve(it->second.size());
    for (auto e = it->second.crbegin(); e != it->second.crend(); ++e)
      entries.append(*e);
    const qint64 sec = it->first;
    buffer.erase(it);
    release(sec, entries);
  }

  qint64 lastSec;
  std::map<qint64, QList<T>> buffer;
};

#endif
