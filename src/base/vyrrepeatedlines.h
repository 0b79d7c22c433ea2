#ifndef VYRREPEATEDLINES_H
#define VYRREPEATEDLINES_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

// Keeps texts that can come at every epoch or message from flooding the log.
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
  // One line of a kind: the lines of one key are repeats of each other (a
  // text whose numbers change at every epoch, say); a count goes with the
  // last of them. Bytes pass unchanged.
  QList<QByteArray> filterLine(const QByteArray& key, const QByteArray& line);
  // The same with the line as its own key.
  QList<QByteArray> filterLine(const QByteArray& line) { return filterLine(line, line); }
  // The repeats due now, as filterLine says them; for a caller that has no
  // line at the moment.
  QList<QByteArray> dueRepeats();
  // The repeats not yet logged, at once; every text is forgotten.
  QList<QByteArray> flush();

  // The clock of limiters made without their own; null restores the
  // monotonic clock. For tests, set while no limiter is in use.
  static void setDefaultClock(Clock clock);

  static constexpr qint64 firstIntervalMs = 60 * 1000;
  static constexpr qint64 maxIntervalMs = 24 * 3600 * 1000;
  static constexpr std::size_t maxTexts = 1024;

 private:
  struct t_text {
    qint64 loggedMs;
    qint64 seenMs;
    qint64 intervalMs;
    qint64 repeats; // since it was last logged
    QString last;   // the last line of the key
  };
  static QString withRepeats(const QString& line, qint64 repeats);
  void pushOutOldest(QStringList& out);
  void take(qint64 now, const QString& key, const QString& line, QStringList& out);
  void due(qint64 now, QStringList& out);
  qint64 now() const;

  Clock clock;
  std::map<QString, t_text> texts;
};

#endif
