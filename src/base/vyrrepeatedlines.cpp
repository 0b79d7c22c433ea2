/*
 * Turns a stream of log lines into those worth writing, holding back repeats and reporting them
 * later as counts. take() records what arrived and due() then walks the whole map, so a call for
 * one text can also emit the count of another. The map carries the pending counts between calls,
 * and flush() writes them out and empties it.
 */
#include "vyrrepeatedlines.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace {
t_repeatedLines::Clock& defaultClock() {
  static t_repeatedLines::Clock clock;
  return clock;
}

// Bytes through QString and back unchanged, whatever they hold.
QList<QByteArray> bytes(const QStringList& lines) {
  QList<QByteArray> out;
  out.reserve(lines.size());
  for (const QString& line : lines)
    out << line.toLatin1();
  return out;
}
} // namespace

t_repeatedLines::t_repeatedLines(Clock clock) : clock(std::move(clock)) {}

void t_repeatedLines::setDefaultClock(Clock clock) { defaultClock() = std::move(clock); }

qint64 t_repeatedLines::now() const {
  if (clock)
    return clock();
  if (const Clock& shared = defaultClock())
    return shared();
  return QDeadlineTimer::current().deadline();
}

QString t_repeatedLines::withRepeats(const QString& line, qint64 repeats) {
  return line + (repeats == 1
                     ? QStringLiteral(" (repeated once since last logged)")
                     : QStringLiteral(" (repeated %1 times since last logged)").arg(repeats));
}

void t_repeatedLines::pushOutOldest(QStringList& out) {
  // Needs a non-empty map, since the result is dereferenced; take() calls this only when the map
  // is full.
  const auto oldest =
      std::min_element(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
        return a.second.seenMs < b.second.seenMs;
      });
  if (oldest->second.repeats > 0)
    out << withRepeats(oldest->second.last, oldest->second.repeats);
  texts.erase(oldest);
}

void t_repeatedLines::take(qint64 now, const QString& key, const QString& line, QStringList& out) {
  const auto found = texts.find(key);
  if (found != texts.end()) {
    ++found->second.repeats;
    found->second.seenMs = now;
    found->second.last = line;
    return;
  }
  if (texts.size() >= maxTexts)
    pushOutOldest(out);
  texts.emplace(key, t_text{now, now, firstIntervalMs, 0, line});
  out << line;
}

void t_repeatedLines::due(qint64 now, QStringList& out) {
  for (auto it = texts.begin(); it != texts.end();) {
    t_text& t = it->second;
    // Logged at 0 s with repeats at 10 s and 50 s, a call at 60 s writes a count of 2, doubles the
    // interval to 120 s and next falls due at 180 s.
    if (now - t.loggedMs < t.intervalMs) {
      ++it;
    } else if (t.repeats == 0) {
      it = texts.erase(it);
    } else {
      out << withRepeats(t.last, t.repeats);
      t.loggedMs = now;
      t.repeats = 0;
      t.intervalMs = std::min(2 * t.intervalMs, maxIntervalMs);
      ++it;
    }
  }
}

QStringList t_repeatedLines::filter(const QStringList& lines) {
  const qint64 t = now();
  QStringList out;
  for (const QString& line : lines)
    take(t, line, line, out);
  // Runs after take(), so a repeat arriving just as its interval ends is counted now instead of
  // its text being forgotten first.
  due(t, out);
  return out;
}

QList<QByteArray> t_repeatedLines::filterLine(const QByteArray& key, const QByteArray& line) {
  const qint64 t = now();
  QStringList out;
  // Latin-1 maps every byte to one character, so toLatin1() in bytes() restores even lines that
  // are not valid UTF-8.
  take(t, QString::fromLatin1(key), QString::fromLatin1(line), out);
  due(t, out);
  return bytes(out);
}

QList<QByteArray> t_repeatedLines::dueRepeats() {
  QStringList out;
  due(now(), out);
  return bytes(out);
}

QList<QByteArray> t_repeatedLines::flush() {
  QStringList out;
  for (const auto& [key, t] : texts)
    if (t.repeats > 0)
      out << withRepeats(t.last, t.repeats);
  texts.clear();
  return bytes(out);
}
