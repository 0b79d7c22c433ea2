/*
 * Checks conversions between GPS, UTC and calendar time, the resolution of ambiguous time fields,
 * the neighbour check on recorded epochs, and a few text helpers. Most tests are pairs: a _data
 * slot lists inputs with literal expected results, and the slot of the same name fetches one row
 * and compares. The clock tests work through shared state, the simulated UTC time in testenv and
 * the data clock held by the application object, so both must be put back afterwards. One of them
 * casts qApp to vyrApp, which is why main builds that application before running the slots.
 */
#include <QtTest>

#include "testenv.h"
#include "vyrapp.h"
#include "vyrleapseconds.h"
#include "vyrtimecontext.h"
#include "vyrutils.h"

static QDateTime utc(const char* iso) {
  QDateTime d = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
  // Relabels the parsed date and time fields as UTC without shifting them; a conversion such as
  // toUTC would move them by the machine's zone offset.
  d.setTimeSpec(Qt::UTC);
  return d;
}

class TestGpsTime : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this after each test function and each data row, even when a comparison failed
  // and returned early, so a simulated time cannot leak into the next row.
  void cleanup() { testenv::resetUtcNow(); }

  void fromGpsWeek_data() {
    QTest::addColumn<int>("week");
    QTest::addColumn<double>("sec");
    QTest::addColumn<QString>("expected");
    QTest::newRow("week 1500 start") << 1500 << 0.0 << "2008-10-05T00:00:00.000";
    // The fraction .9999 must become 999 ms. Rounding would give 1000 ms and carry into the next
    // second.
    QTest::newRow("ms truncated") << 1500 << 86400.9999 << "2008-10-06T00:00:00.999";
    // Seconds beyond 604800 are accepted and run on into the following week: 604805 is five
    // seconds into week 1501.
    QTest::newRow("past week end") << 1500 << 604805.0 << "2008-10-12T00:00:05.000";
    QTest::newRow("zero epoch") << 0 << 0.0 << "1980-01-06T00:00:00.000";
    // Berlin skips 02:00-03:00 on this day: GPS fields must not care.
    QTest::newRow("spring forward") << 1525 << 9000.0 << "2009-03-29T02:30:00.000";
  }
  void fromGpsWeek() {
    QFETCH(int, week);
    QFETCH(double, sec);
    QFETCH(QString, expected);
    const QDateTime dt = dateAndTimeFromGPSweek(week, sec);
    QCOMPARE(dt.timeSpec(), Qt::UTC);
    // The first 23 characters run through the milliseconds, which leaves the trailing Z out of the
    // comparison.
    QCOMPARE(dt.toString(Qt::ISODateWithMs).left(23), expected);
  }

  void currentWeeks_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("week");
    QTest::addColumn<double>("sec");
    QTest::addColumn<QString>("gps");
    // 14 leap seconds through 2008, 15 from 2009, 18 since 2017.
    QTest::newRow("2008") << utc("2008-12-31T12:00:00") << 1512 << 3 * 86400.0 + 43214
                          << "2008-12-31T12:00:14";
    // The leap seconds carry the time into the next week.
    QTest::newRow("2009 week end")
        << utc("2009-01-03T23:59:50") << 1513 << 5.0 << "2009-01-04T00:00:05";
    // The quarter second must survive in the seconds of week, 36000 + 18 + 0.25, while the
    // expected text has whole seconds because Qt::ISODate prints no fraction.
    QTest::newRow("2026") << utc("2026-12-21T10:00:00.250") << 2450 << 86400.0 + 36018.25
                          << "2026-12-21T10:00:18";
    QTest::newRow("spring forward")
        << utc("2009-03-29T02:30:00") << 1525 << 9015.0 << "2009-03-29T02:30:15";
  }
  void currentWeeks() {
    QFETCH(QDateTime, now);
    QFETCH(int, week);
    QFETCH(double, sec);
    QFETCH(QString, gps);
    testenv::setUtcNow(now);
    int w = 0;
    double s = 0;
    currentGPSWeeks(w, s);
    QCOMPARE(w, week);
    QCOMPARE(s, sec);
    QCOMPARE(currentDateAndTimeGPS().toString(Qt::ISODate).left(19), gps);
  }

  // A recorded stream's clock is its data: the start given, then the latest
  // epoch, whatever the system clock says; no leap seconds are added.
  void dataClockFollowsEpochs() {
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    QVERIFY(app);
    // The system time is set to 2026, far from the 2008 data, so a reading taken from the wrong
    // clock shows up as a wrong week.
    testenv::setUtcNow(utc("2026-01-01T00:00:00"));
    auto clock = std::make_shared<t_timeContext>(
        gpsTime::fromDateTime(QDateTime(QDate(2008, 10, 27), QTime(12, 0, 0), Qt::UTC)));
    app->setDataClock(clock);
    const t_gpsTime start = app->gpsNow();
    clock->advance({1504, 3600.5});
    const t_gpsTime later = app->gpsNow();
    // Detached before the comparisons, since a failing QCOMPARE returns at once and would leave
    // the data clock installed for later tests. The local shared_ptr keeps the clock alive for the
    // dateTime check below.
    app->setDataClock(nullptr);
    QCOMPARE(start.week, 1503);
    // 2008-10-27 is a Monday, one day into week 1503, so noon is 86400 + 43200 with no leap
    // seconds on top.
    QCOMPARE(start.sec, 86400.0 + 43200.0);
    QCOMPARE(later.week, 1504);
    QCOMPARE(later.sec, 3600.5);
    QCOMPARE(clock->dateTime().toString(Qt::ISODate), QString("2008-11-02T01:00:00Z"));
    QCOMPARE(app->gpsNow().week, 2399); // the system clock again
  }

  // Ambiguous fields against a reference: the week, day or hour that puts
  // them nearest, across week ends both ways.
  void nearest_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("refWeek");
    QTest::addColumn<double>("refSec");
    QTest::addColumn<double>("field");
    QTest::addColumn<int>("week");
    QTest::addColumn<double>("sec");
    QTest::newRow("week same") << "week" << 1500 << 1000.0 << 2000.0 << 1500 << 2000.0;
    QTest::newRow("week next") << "week" << 1500 << 600000.0 << 100.0 << 1501 << 100.0;
    QTest::newRow("week previous") << "week" << 1500 << 100.0 << 600000.0 << 1499 << 600000.0;
    QTest::newRow("week 3 days ahead") << "week" << 1500 << 0.0 << 259200.0 << 1500 << 259200.0;
    // Four days ahead is more than half a week (302400 s), so the same field in the week before,
    // three days back, is nearer. The row above, at three days, stays in the reference week.
    QTest::newRow("week 4 days ahead") << "week" << 1500 << 0.0 << 345600.0 << 1499 << 345600.0;
    QTest::newRow("day next") << "day" << 1500 << 86000.0 << 100.0 << 1500 << 86500.0;
    // The field counts from the start of a day. The reference is on the last day, which starts at
    // 518400: the candidates are 518500 and 604900, the latter is nearer, and it wraps to second
    // 100 of week 1501.
    QTest::newRow("day over week end") << "day" << 1500 << 604700.0 << 100.0 << 1501 << 100.0;
    QTest::newRow("day back over week start")
        << "day" << 1500 << 100.0 << 86000.0 << 1499 << 604400.0;
    QTest::newRow("hour next") << "hour" << 1500 << 7190.0 << 20.0 << 1500 << 7220.0;
    // The reference is 10 s into the hour that starts at 7200. Field 3590 in that hour would be
    // 10790, but in the hour before it is 3600 + 3590 = 7190, only 20 s away.
    QTest::newRow("hour previous") << "hour" << 1500 << 7210.0 << 3590.0 << 1500 << 7190.0;
    QTest::newRow("hour over week end") << "hour" << 1500 << 604790.0 << 30.0 << 1501 << 30.0;
  }
  void nearest() {
    QFETCH(QString, rule);
    QFETCH(int, refWeek);
    QFETCH(double, refSec);
    QFETCH(double, field);
    QFETCH(int, week);
    QFETCH(double, sec);
    const t_gpsTime ref{refWeek, refSec};
    // Any rule text other than "week" or "day" ends up in nearestHour, so a misspelt rule in a new
    // row would test the hour case.
    const t_gpsTime t = rule == "week"  ? gpsTime::nearestWeek(ref, field)
                        : rule == "day" ? gpsTime::nearestDay(ref, field)
                                        : gpsTime::nearestHour(ref, field);
    QCOMPARE(t.week, week);
    QCOMPARE(t.sec, sec);
  }

  void nearestFullWeek() {
    QCOMPARE(gpsTime::nearestFullWeek(1500 % 1024, 1500), 1500);
    // 2047 % 1024 is 1023 while the reference 2049 has remainder 1, so the answer lies in the
    // 1024-week cycle before the reference's. The next line crosses the same boundary forwards.
    QCOMPARE(gpsTime::nearestFullWeek(2047 % 1024, 2049), 2047);
    QCOMPARE(gpsTime::nearestFullWeek(2050 % 1024, 2047), 2050);
  }

  // A recorded stream's epochs against their neighbours (times in s): a far
  // one is held; a later epoch near it confirms it (a gap), one near the
  // epoch before refuses it (a corrupt time). Per epoch: T taken, H held,
  // R taken and held ones refused; then what each confirmation released.
  void neighbours_data() {
    QTest::addColumn<QList<int>>("epochs");
    QTest::addColumn<QString>("verdicts");
    QTest::addColumn<QList<int>>("released");
    QTest::newRow("steady") << QList<int>{0, 1, 2, 2, 3} << "TTTTT" << QList<int>{};
    QTest::newRow("600 s still near") << QList<int>{0, 600, 1200} << "TTT" << QList<int>{};
    // The second 7200 repeats the held time and confirms nothing, so it is held as well. Only
    // 7201, later and near, confirms the gap and releases both.
    QTest::newRow("gap confirmed")
        << QList<int>{0, 1, 7200, 7200, 7201, 7202} << "TTHHTT" << QList<int>{7200, 7200};
    QTest::newRow("corrupt refused") << QList<int>{0, 1, 90000, 2, 3} << "TTHRT" << QList<int>{};
    // 7230 settles two held epochs at once: it is near 7200, which is released, and it refuses
    // 90000. The verdict shows R, and the release appears in the last column.
    QTest::newRow("corrupt right after a gap")
        << QList<int>{0, 7200, 90000, 7230, 7260} << "THHRT" << QList<int>{7200};
    QTest::newRow("two corrupt") << QList<int>{0, 90000, 200000, 1} << "THHR" << QList<int>{};
    QTest::newRow("back in time, confirmed")
        << QList<int>{5000, 1000, 1001} << "THT" << QList<int>{1000};
  }
  void neighbours() {
    QFETCH(QList<int>, epochs);
    QFETCH(QString, verdicts);
    QFETCH(QList<int>, released);
    t_epochNeighbours<int> check;
    QString got;
    QList<int> out;
    for (int e : epochs) {
      const auto r = check.add(qint64(e) * 1000 + 1000000000LL, e);
      // Refusal is tested first, because R stands for an epoch that is itself taken while held
      // ones are dropped; testing take first would hide the refusal behind a T.
      got += r.refused ? 'R' : r.take ? 'T' : 'H';
      for (const auto& h : r.released) {
        // The records are the epoch numbers themselves, so the time of a released group can be
        // recomputed from its first record and checked.
        QCOMPARE(h.msec, qint64(h.records.first()) * 1000 + 1000000000LL);
        out += h.records;
      }
    }
    QCOMPARE(got, verdicts);
    QCOMPARE(out, released);
  }

  void epochKeyRounding_data() {
    QTest::addColumn<double>("sec");
    QTest::addColumn<qint64>("key");
    // As a qint64, base gives each sum below the type of the key column; Qt Test rejects a row
    // whose value type differs from its column.
    const qint64 base = 1500LL * 604800;
    QTest::newRow("10.5 up") << 10.5 << base + 11;
    QTest::newRow("10.49 down") << 10.49 << base + 10;
    // Seconds past the week end are rounded but need no wrapping: 604800.4 in week 1500 gives the
    // same key as second 0 of week 1501.
    QTest::newRow("past week") << 604800.4 << base + 604800;
    QTest::newRow("zero") << 0.0 << base;
  }
  void epochKeyRounding() {
    QFETCH(double, sec);
    QFETCH(qint64, key);
    QCOMPARE(epochKey(1500, sec), key);
  }

  void leapTable_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("ls");
    QTest::newRow("1981-06-30") << 1981 << 6 << 30 << 0;
    QTest::newRow("1981-07-01") << 1981 << 7 << 1 << 1;
    // Day 31 is greater than the 1 of 1981-07-01, but the month is earlier. A lookup that compared
    // days without regard to the month would count the leap second too soon.
    QTest::newRow("1981-01-31") << 1981 << 1 << 31 << 0;
    QTest::newRow("2008-12-31") << 2008 << 12 << 31 << 14;
    QTest::newRow("2009-01-01") << 2009 << 1 << 1 << 15;
    QTest::newRow("2012-06-30") << 2012 << 6 << 30 << 15;
    QTest::newRow("2012-07-01") << 2012 << 7 << 1 << 16;
    QTest::newRow("2017-01-01") << 2017 << 1 << 1 << 18;
    QTest::newRow("2026-12-21") << 2026 << 12 << 21 << 18;
  }
  void leapTable() {
    QFETCH(int, y);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(int, ls);
    QCOMPARE(gnumleap(y, m, d), ls);
  }

  void longYear() {
    // The second argument is a month: the result is 1 only for February of a leap year, or for
    // month 0, which asks about the year alone. 1900 is no leap year by the century rule.
    QCOMPARE(longyear(2000, 2), 1);
    QCOMPARE(longyear(2000, 0), 1);
    QCOMPARE(longyear(1900, 0), 0);
    QCOMPARE(longyear(2008, 3), 0);
    QCOMPARE(longyear(2009, 2), 0);
  }

  void convertTime_data() {
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("sec");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0 << 0 << "1980-01-06 00:00:00";
    QTest::newRow("1500 end of day") << 1500 << 86399 << "2008-10-05 23:59:59";
    QTest::newRow("july") << 1490 << 4 * 86400 + 3661 << "2008-07-31 01:01:01";
    QTest::newRow("2024-02-29") << 2303 << 4 * 86400 << "2024-02-29 00:00:00";
  }
  void convertTime() {
    QFETCH(int, week);
    QFETCH(int, sec);
    QFETCH(QString, expected);
    calendarfields cf;
    converttime(&cf, week, sec);
    QCOMPARE(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", cf.year, cf.month, cf.day, cf.hour,
                               cf.minute, cf.second),
             expected);
  }

  void updateTime_data() {
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("sec");
    QTest::addColumn<int>("tod");
    QTest::addColumn<int>("outWeek");
    QTest::addColumn<int>("outSec");
    // Reference 23:59 Moscow, observation at 00:02: the next day.
    QTest::newRow("next day") << 1500 << 161954 << 120000 << 1500 << 162134;
    // Reference 00:02 Moscow, observation at 23:53:20: the day before.
    QTest::newRow("day before") << 1500 << 75734 << 86000000 << 1500 << 75214;
    // The reference is already Sunday 02:58:46 in Moscow though the GPS week has not ended.
    // 03:00:10 that day lies 10 s after UTC midnight, and the 14 leap seconds make it second 24 of
    // week 1501.
    QTest::newRow("next week") << 1500 << 604740 << 10810000 << 1501 << 24;
    QTest::newRow("same day") << 1500 << 161954 << 86339000 << 1500 << 161953;
  }
  void updateTime() {
    QFETCH(int, week);
    QFETCH(int, sec);
    QFETCH(int, tod);
    QFETCH(int, outWeek);
    QFETCH(int, outSec);
    // Week and second go in as the reference and are overwritten with the result.
    updatetime(&week, &sec, tod, 0);
    QCOMPARE(week, outWeek);
    QCOMPARE(sec, outSec);
  }

  // The day found for one time is kept for the next: second after second
  // across the Moscow midnights around the leap second of 2016-12-31, with and
  // without the leap-second flag, the results are those of a search afresh.
  void updateTimeSameAfterAnyEarlierCall() {
    const struct {
      int week, from, to;
    } windows[] = {{1929, 592500, 595500}, {1930, 74100, 77100}, {1929, 506100, 509100}};
    for (const auto& w : windows) {
      for (int sec = w.from; sec < w.to; ++sec) {
        // The last value is 86400.5 s, beyond the end of an ordinary day, as can occur during a
        // leap second.
        for (int tod : {0, 1000, 43200000, 86399000, 86400500}) {
          for (int leapFlag : {0, 1}) {
            int inOrderWeek = w.week, inOrderSec = sec;
            updatetime(&inOrderWeek, &inOrderSec, tod, leapFlag);
            int otherWeek = 1000, otherSec = 0;
            updatetime(&otherWeek, &otherSec, 0, 0); // another day: searched afresh next
            int freshWeek = w.week, freshSec = sec;
            // This call also leaves its day behind for the first call of the next pass. If the
            // detour to week 1000 came last, each first call would start from that day too, and a
            // stale kept day would go unnoticed.
            updatetime(&freshWeek, &freshSec, tod, leapFlag);
            if (inOrderWeek != freshWeek || inOrderSec != freshSec)
              QFAIL(qPrintable(
                  QString::asprintf("week %d sec %d tod %d leap %d", w.week, sec, tod, leapFlag)));
          }
        }
      }
    }
  }

  void peerTextEscaped_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("plain") << QByteArray("ICY 200 OK") << QByteArray("ICY 200 OK");
    QTest::newRow("controls") << QByteArray("a\x1b[31m\x07\r\nb\x7f")
                              << QByteArray("a\\x1B[31m\\x07\\x0D\\x0Ab\\x7F");
    // The length is given because the constructor would otherwise stop at the zero byte and test
    // only "x".
    QTest::newRow("nul") << QByteArray("x\0y", 3) << QByteArray("x\\x00y");
    QTest::newRow("osc") << QByteArray("\x1b]0;title\x07") << QByteArray("\\x1B]0;title\\x07");
    QTest::newRow("utf8 kept") << QByteArray("J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x98\x80")
                               << QByteArray("J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x98\x80");
    QTest::newRow("latin1 byte") << QByteArray("J\xfcrgen") << QByteArray("J\\xFCrgen");
    QTest::newRow("cut sequence") << QByteArray("a\xe2\x82") << QByteArray("a\\xE2\\x82");
    // C0 AF is a two-byte spelling of "/", which UTF-8 forbids, so both bytes are escaped. The
    // next rows encode U+D800 and U+110000, well formed in pattern but not valid characters.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xED\\xA0\\x80");
    QTest::newRow("beyond range") << QByteArray("\xf4\x90\x80\x80")
                                  << QByteArray("\\xF4\\x90\\x80\\x80");
  }

  void peerTextEscaped() {
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(escapedPeerText(in), out);
  }

  void expandEnv_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    qputenv("VYR_A", "alpha");
    qputenv("VYR_B", "beta");
    // The environment holds bytes; they are the local 8-bit text (UTF-8).
    qputenv("VYR_HOME", "/home/j\xc3\xbcrgen");
    const QString home = qEnvironmentVariable("HOME");
    QTest::newRow("home") << "${HOME}/rinex" << home + "/rinex";
    QTest::newRow("no variable") << "/data/rinex"
                                 << "/data/rinex";
    QTest::newRow("dollar only") << "$HOME/x"
                                 << "$HOME/x";
    // An unset variable becomes empty text, whereas a missing brace or an empty name, further
    // down, leaves the text as it stands.
    QTest::newRow("unset") << "${VYR_UNSET_VARIABLE}/x"
                           << "/x";
    QTest::newRow("each variable") << "${VYR_A}/x/${VYR_B}"
                                   << "alpha/x/beta";
    QTest::newRow("repeated") << "${VYR_A}:${VYR_A}"
                              << "alpha:alpha";
    QTest::newRow("non-ASCII value") << "${VYR_HOME}/log" << QString::fromUtf8("/home/jürgen/log");
    QTest::newRow("unclosed") << "${VYR_A}/${VYR_B"
                              << "alpha/${VYR_B";
    QTest::newRow("empty name") << "${}/x"
                                << "${}/x";
  }
  void expandEnv() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QString s = in;
    // The expanded text is both returned and written back to the argument, so both are compared.
    QCOMPARE(expandEnvVar(s), out);
    QCOMPARE(s, out);
  }

  void fixedWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("ASCII") << "tester" << QByteArray("tester    ");
    QTest::newRow("two-byte letter")
        << QString::fromUtf8("jürgen") << QByteArray("j\xc3\xbcrgen   ");
    QTest::newRow("cut") << "abcdefghijkl" << QByteArray("abcdefghij");
    // The tenth byte would be the first half of the two-byte ü. The letter is dropped whole and a
    // space fills the field to 10 bytes.
    QTest::newRow("not within a letter")
        << QString::fromUtf8("abcdefghiü") << QByteArray("abcdefghi ");
  }
  void fixedWidth() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(fixedWidthUtf8(text, 10), field);
  }

  // A value is not expanded again.
  void expandEnvOnePass() {
    qputenv("VYR_C", "${VYR_D}");
    qputenv("VYR_D", "deep");
    QString s = "${VYR_C}/x";
    expandEnvVar(s);
    QCOMPARE(s, QString("${VYR_D}/x"));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir dir;
  // Runs before the application object is constructed. dir is declared first so that it is
  // destroyed last, after app.
  testenv::isolateSettings(dir);
  vyrApp app(argc, argv, false);
  TestGpsTime t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_gpstime.moc"
