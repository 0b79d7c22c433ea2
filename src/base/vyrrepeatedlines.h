#ifndef VYRREPEATEDLINES_H
#define VYRREPEATEDLINES_H

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

// Keeps a decoder's repeated texts (one per epoch, say) from flooding the log.
// A text goes through the first time. While it keeps coming, it is logged
// again with the number of its repeats 1 min after it was last logged, then
// after 2, 4, 8 ... min, at most a day apart. A text that stayed away for a
// whole interval is forgotten: when it comes back it goes through at once.
// At most maxTexts texts are followed; a new one beyond them pushes out the
// one seen longest ago, whose repeats are logged first.
class t_repeatedLines {
 public:
  // Milliseconds of a monotonic clock; tests pass their own.
  using Clock = std::function<qint64()>;

  explicit t_repeatedLines(Clock clock = Clock());

  // What to log of one call's lines, in order.
  QStringList filter(const QStringList& lines);

  static constexpr qint64 firstIntervalMs = 60 * 1000;
  static constexpr qint64 maxIntervalMs = 24 * 3600 * 1000;
  static constexpr std::size_t maxTexts = 1024;

 private:
  struct t_text {
    qint64 loggedMs;
    qint64 seenMs;
    qint64 intervalMs;
    qint64 repeats; // since it was last logged
  };
  static QString withRepeats(const QString& line, qint64 repeats);
  void pushOutOldest(QStringList& out);

  Clock clock;
  std::map<QString, t_text> texts;
};

#endif
