/*
 * Checks how vyrRinex::nextEpochStr turns a time and a file interval into the part of a file name
 * that marks the period, and into the start of the next period. Each table row gives the two
 * inputs with both expected results, and a single test body runs for every row, so a new case
 * needs only a row. In the expected parts a letter stands for the hour, A for 0 up to X for 23,
 * and two digits for the minute.
 */
#include <QtTest>

#include "vyrrinex.h"

class TestRinexName : public QObject {
  Q_OBJECT
 private slots:
  void nextEpochStr_data() {
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("next");
    QTest::newRow("15 min start") << "2008-10-27T10:07:00"
                                  << "15 min"
                                  << "K00"
                                  << "2008-10-27T10:15:00";
    QTest::newRow("15 min 44") << "2008-10-27T10:44:59"
                               << "15 min"
                               << "K30"
                               << "2008-10-27T10:45:00";
    // A time on a boundary belongs to the period it opens: one second after the row above, K30
    // becomes K45.
    QTest::newRow("15 min 45") << "2008-10-27T10:45:00"
                               << "15 min"
                               << "K45"
                               << "2008-10-27T11:00:00";
    QTest::newRow("15 min 59") << "2008-10-27T10:59:59"
                               << "15 min"
                               << "K45"
                               << "2008-10-27T11:00:00";
    QTest::newRow("15 min day end") << "2008-10-27T23:50:00"
                                    << "15 min"
                                    << "X45"
                                    << "2008-10-28T00:00:00";
    QTest::newRow("1 min") << "2008-10-27T00:33:10"
                           << "1 min"
                           << "A33"
                           << "2008-10-27T00:34:00";
    QTest::newRow("30 min") << "2008-10-27T05:31:00"
                            << "30 min"
                            << "F30"
                            << "2008-10-27T06:00:00";
    QTest::newRow("30 min early") << "2008-10-27T05:29:00"
                                  << "30 min"
                                  << "F00"
                                  << "2008-10-27T05:30:00";
    QTest::newRow("1 hour day end") << "2008-12-31T23:10:00"
                                    << "1 hour"
                                    << "X"
                                    << "2009-01-01T00:00:00";
    QTest::newRow("1 day") << "2008-12-31T12:00:00"
                           << "1 day"
                           << "0"
                           << "2009-01-01T00:00:00";
    // An interval text such as "2 hours" is expected to give the same result as "1 day".
    QTest::newRow("other") << "2008-12-31T12:00:00"
                           << "2 hours"
                           << "0"
                           << "2009-01-01T00:00:00";
    // Sixty is not a multiple of 7: past the step at 49 the expected label is 60 - 7 = 53, and the
    // next period starts at the full hour.
    QTest::newRow("7 min tail") << "2008-10-27T10:51:00"
                                << "7 min"
                                << "K53"
                                << "2008-10-27T11:00:00";
  }
  void nextEpochStr() {
    QFETCH(QString, time);
    QFETCH(QString, interval);
    QFETCH(QString, part);
    QFETCH(QString, next);
    QDateTime t = QDateTime::fromString(time, Qt::ISODate);
    // fromString takes text without an offset as local time; this keeps the clock digits and only
    // makes them UTC.
    t.setTimeSpec(Qt::UTC);
    QDateTime nextStart;
    QCOMPARE(vyrRinex::nextEpochStr(t, interval, &nextStart), part);
    // For a UTC time the ISO text ends in Z; the first 19 characters are the date and time the
    // table holds.
    QCOMPARE(nextStart.toString(Qt::ISODate).left(19), next);
    QCOMPARE(vyrRinex::nextEpochStr(t, interval), part);
  }
};

QTEST_GUILESS_MAIN(TestRinexName)
#include "tst_rinexname.moc"
