// Which of a decoder's repeated texts reach the log, on a clock the test sets.
#include <QtTest>

#include "vyrrepeatedlines.h"

namespace {
// Calls as "ms|line|line...", the log as "ms|line".
QStringList run(const QStringList& calls) {
  qint64 now = 0;
  t_repeatedLines lines([&now] { return now; });
  QStringList log;
  for (const QString& call : calls) {
    QStringList parts = call.split(QLatin1Char('|'));
    now = parts.takeFirst().toLongLong();
    for (const QString& line : lines.filter(parts))
      log << QString::number(now) + QLatin1Char('|') + line;
  }
  return log;
}

QString repeated(const QString& line, int n) {
  return line + (n == 1 ? QStringLiteral(" (repeated once since last logged)")
                        : QStringLiteral(" (repeated %1 times since last logged)").arg(n));
}
} // namespace

class TestRepeatedLines : public QObject {
  Q_OBJECT
 private slots:
  void log_data() {
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("each text once within the first minute")
        << QStringList{"0|a|b|a", "10000|a", "59999|b|c"} << QStringList{"0|a", "0|b", "59999|c"};
    QTest::newRow("repeats counted, then said at doubling intervals")
        << QStringList{"0|a", "30000|a", "60000", "61000|a", "90000|a|a", "179999", "180000"}
        << QStringList{"0|a", "60000|" + repeated("a", 1), "180000|" + repeated("a", 3)};
    QTest::newRow("a text that stops has its repeats said")
        << QStringList{"0|a", "1000|a", "2000|a", "600000"}
        << QStringList{"0|a", "600000|" + repeated("a", 2)};
    QTest::newRow("quiet for a whole interval: new again")
        << QStringList{"0|a", "60000", "60001|a", "100000|a", "120001|a", "240001", "240002|a"}
        << QStringList{"0|a", "60001|a", "120001|" + repeated("a", 2), "240002|a"};
    QTest::newRow("an empty call still says what is due")
        << QStringList{"0|a|a", "5000|b", "70000"}
        << QStringList{"0|a", "5000|b", "70000|" + repeated("a", 1)};
  }
  void log() {
    QFETCH(QStringList, calls);
    QFETCH(QStringList, expected);
    QCOMPARE(run(calls), expected);
  }

  // A text that comes every minute for 60 days: once, then after 1, 2 ... 1024
  // min, then once a day; every repeat is counted in a line.
  void boundedOverMonths() {
    qint64 now = 0;
    t_repeatedLines lines([&now] { return now; });
    QStringList log;
    const qint64 minute = 60000;
    for (now = 0; now <= 60 * 1440 * minute; now += minute)
      log << lines.filter({"missing eph for G05"});
    QCOMPARE(log.size(), 1 + 11 + (60 * 1440 - 2047) / 1440);
    qint64 said = 0;
    const QRegularExpression count(QStringLiteral("repeated (\\d+) times|repeated once"));
    for (const QString& line : log.mid(1)) {
      const QRegularExpressionMatch m = count.match(line);
      QVERIFY(m.hasMatch());
      said += m.captured(1).isEmpty() ? 1 : m.captured(1).toLongLong();
    }
    const qint64 lastSummaryAt = 2047 + qint64(log.size() - 12) * 1440;
    QCOMPARE(said, lastSummaryAt);
  }

  // Lines of one kind (a number that changes at each epoch) repeat each other:
  // the count goes with the last of them. Bytes of any value pass unchanged.
  // A flush says what was counted at once and forgets every text.
  void kindsAndFlush() {
    qint64 now = 0;
    t_repeatedLines lines([&now] { return now; });
    const QByteArray kind = "S\xfc: old epoch ";
    QCOMPARE(lines.filterLine(kind, kind + "1"), QList<QByteArray>{kind + "1"});
    now = 1000;
    QCOMPARE(lines.filterLine(kind, kind + "2"), QList<QByteArray>());
    QCOMPARE(lines.filterLine("other"), QList<QByteArray>{"other"});
    now = 60000;
    QCOMPARE(lines.filterLine(kind, kind + "3"),
             QList<QByteArray>{kind + "3 (repeated 2 times since last logged)"});
    now = 61000;
    QCOMPARE(lines.filterLine(kind, kind + "4"), QList<QByteArray>());
    QCOMPARE(lines.dueRepeats(), QList<QByteArray>());
    QCOMPARE(lines.flush(), QList<QByteArray>{kind + "4 (repeated once since last logged)"});
    QCOMPARE(lines.flush(), QList<QByteArray>());
    QCOMPARE(lines.filterLine(kind, kind + "5"), QList<QByteArray>{kind + "5"});
  }

  // Beyond the texts followed, the one seen longest ago is pushed out with its
  // repeats said; it then counts as new.
  void textsFollowedAreBounded() {
    qint64 now = 0;
    t_repeatedLines lines([&now] { return now; });
    QCOMPARE(lines.filter({"t0", "t0"}), QStringList{"t0"});
    QStringList more;
    for (std::size_t i = 1; i <= t_repeatedLines::maxTexts; ++i)
      more << QStringLiteral("t%1").arg(i);
    now = 1000;
    QStringList expected = more;
    expected.insert(expected.size() - 1, repeated("t0", 1));
    QCOMPARE(lines.filter(more), expected);
    now = 2000;
    QCOMPARE(lines.filter({"t0", "t2"}), QStringList{"t0"});
  }
};

QTEST_GUILESS_MAIN(TestRepeatedLines)
#include "tst_repeatedlines.moc"
