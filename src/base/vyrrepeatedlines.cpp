#include "vyrrepeatedlines.h"

#include <QDeadlineTimer>
#include <algorithm>

t_repeatedLines::t_repeatedLines(Clock clock)
    : clock(clock ? clock : Clock([] { return QDeadlineTimer::current().deadline(); })) {}

QString t_repeatedLines::withRepeats(const QString& line, qint64 repeats) {
  return line + (repeats == 1
                     ? QStringLiteral(" (repeated once since last logged)")
                     : QStringLiteral(" (repeated %1 times since last logged)").arg(repeats));
}

void t_repeatedLines::pushOutOldest(QStringList& out) {
  const auto oldest =
      std::min_element(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
        return a.second.seenMs < b.second.seenMs;
      });
  if (oldest->second.repeats > 0)
    out << withRepeats(oldest->first, oldest->second.repeats);
  texts.erase(oldest);
}

QStringList t_repeatedLines::filter(const QStringList& lines) {
  const qint64 now = clock();
  QStringList out;
  for (const QString& line : lines) {
    const auto found = texts.find(line);
    if (found != texts.end()) {
      ++found->second.repeats;
      found->second.seenMs = now;
      continue;
    }
    if (texts.size() >= maxTexts)
      pushOutOldest(out);
    texts.emplace(line, t_text{now, now, firstIntervalMs, 0});
    out << line;
  }
  for (auto it = texts.begin(); it != texts.end();) {
    t_text& t = it->second;
    if (now - t.loggedMs < t.intervalMs) {
      ++it;
    } else if (t.repeats == 0) {
      it = texts.erase(it);
    } else {
      out << withRepeats(it->first, t.repeats);
      t.loggedMs = now;
      t.repeats = 0;
      t.intervalMs = std::min(2 * t.intervalMs, maxIntervalMs);
      ++it;
    }
  }
  return out;
}
