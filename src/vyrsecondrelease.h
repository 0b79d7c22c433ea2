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
      auto it = buffer.lower_bound(lastSec + 1);
      while (it != buffer.end() && it->first <= upTo) {
        QList<T> entries;
        entries.reserve(it->second.size());
        for (auto e = it->second.crbegin(); e != it->second.crend(); ++e)
          entries.append(*e);
        const qint64 sec = it->first;
        it = buffer.erase(it);
        release(sec, entries);
      }
      lastSec = upTo;
    }
    return true;
  }

  // The last second released; 0 before the first entry.
  qint64 lastReleased() const { return lastSec; }

  // Every entry not yet released, emptying the buffer (for an owner that
  // must free them).
  QList<T> takeAll() {
    QList<T> all;
    for (const auto& sec : buffer)
      all += sec.second;
    buffer.clear();
    return all;
  }

  bool isEmpty() const { return buffer.empty(); }

 private:
  qint64 lastSec;
  std::map<qint64, QList<T>> buffer;
};

#endif
