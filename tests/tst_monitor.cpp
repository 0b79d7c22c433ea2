/*
 * Tests the reporting of stream trouble: when corruption and outages are announced and ended, how
 * decoding pauses, and which texts come out of latency statistics, decoder scans and settings. The
 * monitor tests inject a clock that moves only when told to, and two sinks that collect log lines
 * and script events, so minutes of stream time pass without waiting. A typical test calls start(),
 * then alternates clock steps with monitor calls and compares the collected lines with expected
 * ones. The thresholds are in minutes and must be exceeded, not just reached, so many tests check
 * one step on either side of the limit.
 */
#include <QtTest>

#include "testenv.h"
#include "vyrmonitor.h"
#include "vyrsettings.h"

namespace {
class FakeClock {
 public:
  QDateTime t = QDateTime(QDate(2008, 2, 21), QTime(9, 0, 0), Qt::UTC);
  void advance(int s) { t = t.addSecs(s); }
  // The returned function holds a pointer to this object and reads t at each call, so the clock
  // must outlive the monitor and stay where it is. A copy of the clock would advance without the
  // monitor noticing.
  t_streamMonitor::Clock fn() {
    return [this]() { return t; };
  }
};

struct Recorder {
  QList<QByteArray> logs, events;
  // Both sinks write into this object's lists through a captured pointer, so the recorder has to
  // be declared before the monitor and outlive it.
  t_streamMonitor::Sink logSink() {
    return [this](const QByteArray& l) { logs << l; };
  }
  t_streamMonitor::Sink scriptSink() {
    return [this](const QByteArray& e) { events << e; };
  }
};

// Segment length is in seconds, the two thresholds in minutes: settings(10, 1, 5) means 10 s
// segments, a report after more than 60 s of failure and an end after more than 300 s of recovery.
t_monitorSettings settings(int segment, int fail, int reco, bool pause = false) {
  t_monitorSettings s;
  s.segmentLength = segment;
  s.failureThreshold = fail;
  s.recoveryThreshold = reco;
  s.pauseEnabled = pause;
  return s;
}

// Decodes nothing. The scan tests fill the decoder's lists by hand and use this class only because
// a GPSDecoder needs a Decode().
class FakeDecoder : public GPSDecoder {
 public:
  int Decode(char*, int, QStringList&) override { return 0; }
};
} // namespace

class TestMonitor : public QObject {
  Q_OBJECT
 private slots:
  void obsRate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    // Zero is the value that switches monitoring off, see noMonitoringWithoutObsRate().
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("5 Hz") << "5 Hz" << 2;
    QTest::newRow("1 Hz") << "1 Hz" << 10;
    QTest::newRow("0.5 Hz") << "0.5 Hz" << 20;
    QTest::newRow("0.2 Hz") << "0.2 Hz" << 40;
    QTest::newRow("0.1 Hz") << "0.1 Hz" << 50;
    // A rate outside the ones above still gives a length, the 50 s of 0.1 Hz, so monitoring stays
    // on.
    QTest::newRow("2 Hz") << "2 Hz" << 50;
  }
  void obsRate() {
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QCOMPARE(segmentLengthFromObsRate(text), seconds);
  }

  void perfIntr_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("1 min") << "1 min" << 60;
    QTest::newRow("5 min") << "5 min" << 300;
    QTest::newRow("15 min") << "15 min" << 900;
    QTest::newRow("1 hour") << "1 hour" << 3600;
    QTest::newRow("6 hours") << "6 hours" << 21600;
    QTest::newRow("1 day") << "1 day" << 86400;
    // A text outside the ones above becomes a whole day, not the 7200 s it seems to ask for.
    QTest::newRow("2 hours") << "2 hours" << 86400;
  }
  void perfIntr() {
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QCOMPARE(perfIntervalFromSetting(text), seconds);
  }

  void settingsRead() {
    QTemporaryDir dir;
    // Has to run before the first QSettings is constructed, or the values below would go to the
    // user's own settings.
    testenv::isolateSettings(dir);
    QSettings s;
    s.setValue("obsRate", "1 Hz");
    // Stored as text while adviseReco is stored as a number; both must read back as integers.
    s.setValue("adviseFail", "15");
    s.setValue("adviseReco", 5);
    // The value is a check state, not a boolean: 2 switches pausing on, while 1, tried at the end,
    // leaves it off.
    s.setValue("makePause", 2);
    s.setValue("adviseScript", "${HOME}/advise.sh");
    s.setValue("perfIntr", "15 min");
    s.setValue("messTypes", "ALL");
    const t_monitorSettings net = vyrSettings::monitor();
    QCOMPARE(net.segmentLength, 10);
    QCOMPARE(net.failureThreshold, 15);
    QCOMPARE(net.recoveryThreshold, 5);
    QVERIFY(net.pauseEnabled);
    QCOMPARE(net.adviseScriptPath, qEnvironmentVariable("HOME") + "/advise.sh");
    QCOMPARE(net.perfInterval, 900);
    QCOMPARE(net.scanSetting, QString("ALL"));
    s.setValue("makePause", 1);
    QVERIFY(!vyrSettings::monitor().pauseEnabled);
  }

  // Seven failed 10 s segments exceed one minute, successes between them
  // notwithstanding; the begin quoted is the end of the last success.
  void corruptionBeginsAndEnds() {
    FakeClock clock;
    Recorder rec;
    t_streamMonitor mon("ABCD0", settings(10, 1, 5), rec.logSink(), rec.scriptSink(), clock.fn());
    mon.start();
    auto segment = [&](bool ok) {
      // One second more than the segment length, so that each call completes a segment. What
      // counts is the nominal 10 s: with the 11 s elapsed, six failures would already make 66 s
      // and report too early.
      clock.advance(11);
      mon.segmentStep([ok]() { return ok ? 0 : -1; });
    };
    QDateTime lastOk;
    for (int i = 0; i < 6; ++i) {
      segment(false);
      segment(true);
      lastOk = clock.t;
    }
    // Six failures count as 60 s, which equals the one-minute threshold without exceeding it; the
    // seventh makes 70 s.
    QVERIFY(rec.logs.isEmpty());
    segment(false);
    const QByteArray since = lastOk.toString("yy-MM-dd hh:mm:ss").toLatin1();
    QCOMPARE(rec.logs,
             QList<QByteArray>{"ABCD0: Failure threshold exceeded, corrupted since " + since});
    QCOMPARE(rec.events, QList<QByteArray>{"Begin_Corrupted " + since});
    QVERIFY(mon.corruptedNow());

    for (int i = 0; i < 30; ++i)
      segment(true);
    // Thirty good segments count as 300 s, exactly the five minutes, so nothing is reported yet;
    // the 31st makes 310 s.
    QCOMPARE(rec.logs.size(), 1);
    segment(true);
    // The end quoted is the present time less the recovery threshold, not the time of the first
    // good segment. Here the last failure is at 09:02:23, 31 steps of 11 s lead to 09:08:04, and
    // the line says 09:03:04.
    const QByteArray ended = clock.t.addSecs(-300).toString("yy-MM-dd hh:mm:ss").toLatin1();
    QCOMPARE(rec.logs.size(), 2);
    QCOMPARE(rec.logs.last(), "ABCD0: Recovery threshold exceeded, corruption ended " + ended);
    QCOMPARE(rec.events.last(), "End_Corrupted " + ended + " Begin was " + since);
    QVERIFY(!mon.corruptedNow());
  }

  void zeroThresholdsReportAtOnce() {
    FakeClock clock;
    Recorder rec;
    // With zero minutes a single 10 s segment exceeds either threshold, so one failure begins the
    // corruption and one success ends it.
    t_streamMonitor mon("Z0", settings(10, 0, 0), rec.logSink(), rec.scriptSink(), clock.fn());
    mon.start();
    clock.advance(11);
    mon.segmentStep([]() { return -1; });
    QCOMPARE(rec.logs.size(), 1);
    QVERIFY(rec.logs[0].startsWith("Z0: Failure threshold exceeded, corrupted since "));
    clock.advance(11);
    mon.segmentStep([]() { return 0; });
    QCOMPARE(rec.logs.size(), 2);
    QVERIFY(rec.logs[1].startsWith("Z0: Recovery threshold exceeded, corruption ended "));
  }

  // A stream that stays corrupted: decoded one segment, paused, tried, with
  // pauses doubling up to 960 s.
  void pauseSequence() {
    FakeClock clock;
    Recorder rec;
    t_streamMonitor mon("P0", settings(10, 60, 5, true), rec.logSink(), rec.scriptSink(),
                        clock.fn());
    mon.start();
    QList<QDateTime> decoded;
    // One-second steps let the decode function run at every step of a segment and not at all
    // during a pause, so a pause shows up as a gap of more than one second between decodings. The
    // seven pauses compared add up to 2850 s, which leaves room in 4000 steps for them and the
    // segments between. The first comes long before the 60-minute failure threshold, so pausing
    // does not wait for a report.
    for (int i = 0; i < 4000; ++i) {
      clock.advance(1);
      mon.segmentStep([&]() {
        decoded << clock.t;
        return -1;
      });
    }
    QList<qint64> pauses;
    for (int i = 1; i < decoded.size(); ++i) {
      const qint64 gap = decoded[i - 1].secsTo(decoded[i]);
      if (gap > 1)
        pauses << gap;
    }
    QCOMPARE(pauses.mid(0, 7), (QList<qint64>{30, 60, 120, 240, 480, 960, 960}));
  }

  void noPauseWithoutSetting() {
    FakeClock clock;
    Recorder rec;
    t_streamMonitor mon("P1", settings(10, 60, 5, false), rec.logSink(), rec.scriptSink(),
                        clock.fn());
    mon.start();
    int calls = 0;
    for (int i = 0; i < 200; ++i) {
      clock.advance(1);
      mon.segmentStep([&]() {
        ++calls;
        return -1;
      });
    }
    // Failing segments end many times in these 200 s, yet no step may skip decoding.
    QCOMPARE(calls, 200);
  }

  void outageReportedAndEnded() {
    FakeClock clock;
    Recorder rec;
    t_streamMonitor mon("MNT0", settings(10, 0, 0), rec.logSink(), rec.scriptSink(), clock.fn());
    mon.start();
    const QByteArray since = clock.t.toString("yy-MM-dd hh:mm:ss").toLatin1();
    clock.advance(5);
    mon.reconnectionBegins();
    // The duration counts from reconnectionBegins(), so it is still zero here although five
    // seconds have passed since start(). The begin quoted later is nevertheless the time of
    // start(), as no data came after it.
    mon.attemptFailed(); // not a second yet
    QVERIFY(rec.logs.isEmpty());
    clock.advance(1);
    mon.attemptFailed();
    QCOMPARE(rec.logs,
             QList<QByteArray>{"MNT0: Failure threshold exceeded, outage since " + since});
    QCOMPARE(rec.events, QList<QByteArray>{"Begin_Outage " + since});
    clock.advance(2);
    mon.attemptFailed();
    mon.attemptSucceeded();
    mon.outageEndCheck();
    clock.advance(3);
    mon.outageEndCheck(); // the request went through, but nothing came yet
    QCOMPARE(rec.logs.size(), 1);
    // Only arriving bytes start the recovery, and zero seconds do not exceed a zero threshold, so
    // the check right after them stays silent. One second later the outage ends, quoted as
    // 09:00:12, the time of the check and not that of the bytes.
    mon.bytesArrived();
    mon.outageEndCheck();
    QCOMPARE(rec.logs.size(), 1);
    clock.advance(1);
    mon.outageEndCheck();
    const QByteArray ended = clock.t.toString("yy-MM-dd hh:mm:ss").toLatin1();
    QCOMPARE(rec.logs.size(), 2);
    QCOMPARE(rec.logs[1], "MNT0: Recovery threshold exceeded, outage ended " + ended);
    QCOMPARE(rec.events[1], "End_Outage " + ended + " Begin was " + since);
  }

  void silentCasterIsAnOutage() {
    FakeClock clock;
    Recorder rec;
    t_streamMonitor mon("S0", settings(10, 0, 0), rec.logSink(), rec.scriptSink(), clock.fn());
    mon.start();
    // The requests succeed but bytesArrived() is not called, so the loss carries over from round
    // to round instead of starting afresh. It must be reported, and the further rounds must not
    // add a second line.
    for (int i = 0; i < 3; ++i) {
      clock.advance(20);
      mon.reconnectionBegins();
      mon.attemptSucceeded();
    }
    QCOMPARE(rec.logs.size(), 1);
    QVERIFY(rec.logs[0].startsWith("S0: Failure threshold exceeded, outage since "));
  }

  void shortFailureReportsNothing() {
    FakeClock clock;
    Recorder rec;
    t_streamMonitor mon("F0", settings(10, 1, 1), rec.logSink(), rec.scriptSink(), clock.fn());
    mon.start();
    // The three failures of 30 s make 90 s together, more than the one-minute threshold, but
    // arriving bytes close each loss. Unlike failed segments, outages do not add up, and without a
    // begin no end may be reported.
    for (int round = 0; round < 3; ++round) {
      mon.reconnectionBegins();
      clock.advance(30);
      mon.attemptFailed();
      mon.attemptSucceeded();
      mon.bytesArrived();
      clock.advance(200);
      mon.outageEndCheck();
    }
    QVERIFY(rec.logs.isEmpty());
    QVERIFY(rec.events.isEmpty());
  }

  void newLossPostponesEnd() {
    FakeClock clock;
    Recorder rec;
    t_streamMonitor mon("N0", settings(10, 1, 5), rec.logSink(), rec.scriptSink(), clock.fn());
    mon.start();
    mon.reconnectionBegins();
    clock.advance(61);
    mon.attemptFailed();
    QCOMPARE(rec.logs.size(), 1);
    mon.attemptSucceeded();
    mon.bytesArrived();
    clock.advance(200);
    mon.outageEndCheck();
    // Bytes came at 61 s and again at 271 s after the start. The check at 471 s is 410 s after the
    // first arrival but only 200 s after the second, so the outage goes on; at 572 s it is 301 s,
    // and the end is reported.
    mon.reconnectionBegins(); // lost again while recovering
    clock.advance(10);
    mon.attemptSucceeded();
    mon.bytesArrived();
    clock.advance(200);
    mon.outageEndCheck();
    QCOMPARE(rec.logs.size(), 1);
    clock.advance(101);
    mon.outageEndCheck();
    QCOMPARE(rec.logs.size(), 2);
    QVERIFY(rec.logs[1].startsWith("N0: Recovery threshold exceeded, outage ended "));
  }

  void noMonitoringWithoutObsRate() {
    FakeClock clock;
    Recorder rec;
    // The zero thresholds would report any trouble at once, so the silence comes from the zero
    // segment length alone.
    t_streamMonitor mon("Q0", settings(0, 0, 0), rec.logSink(), rec.scriptSink(), clock.fn());
    mon.start();
    mon.reconnectionBegins();
    clock.advance(5);
    mon.attemptFailed();
    mon.attemptSucceeded();
    mon.bytesArrived();
    clock.advance(5);
    mon.outageEndCheck();
    QVERIFY(rec.logs.isEmpty());
    QVERIFY(rec.events.isEmpty());
  }

  // 1 Hz with one-minute intervals, starting half way into a minute: the
  // first two lines carry no gaps, the third counts spacings of 2 s or more.
  void latencyIntervals() {
    t_latencyStats stats("ABCD0: ", 60);
    QList<QByteArray> lines;
    // A multiple of 60, so that the offsets below meet the interval limits at 60, 120 and 180.
    const double week0 = 3600.0;
    auto epoch = [&](double sec, double latency) {
      // The line of an interval is returned by the first epoch of the next one, which is itself
      // counted there; other calls return an empty array.
      const QByteArray l = stats.addEpoch(week0 + sec, week0 + sec + latency);
      if (!l.isEmpty())
        lines << l;
    };
    for (int s = 30; s < 60; ++s)
      epoch(s, 1.0 + (s % 2) * 0.5);
    epoch(60, 1.0);
    epoch(60.5, 9.0); // the same second: not counted
    // The mean is 62/60, or 1.033. The deviation from it is about 0.256 and appears as 0.25:
    // further decimals are dropped, not rounded.
    for (int s = 61; s < 120; ++s)
      epoch(s, s == 100 ? 3.0 : 1.0);
    // Of 60 epochs three are missing, which leaves 57. Seconds 150 and 151 make one spacing of 3 s
    // and second 170 one of 2 s, hence two gaps: a run of missing epochs counts once.
    for (int s = 120; s < 180; ++s)
      if (s != 150 && s != 151 && s != 170)
        epoch(s, 1.0);
    epoch(180, 1.0);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0],
             QByteArray("ABCD0: Mean latency 1.25 sec, min 1, max 1.5, rms 0.25, 30 epochs"));
    QCOMPARE(lines[1],
             QByteArray("ABCD0: Mean latency 1.03 sec, min 1, max 3, rms 0.25, 60 epochs"));
    QCOMPARE(lines[2],
             QByteArray("ABCD0: Mean latency 1 sec, min 1, max 1, rms 0, 57 epochs, 2 gaps"));
  }

  // Where the smallest and largest latency of an interval start: at the
  // epoch check's limit for observations, at 1000 s for correction epochs.
  void latencyStartValues_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("latency");
    QTest::addColumn<QByteArray>("line");
    // The minimum starts at the given value and the maximum at its negative, and both show through
    // when no latency passes them. With 600, latencies of 700 leave the minimum at 600; with 1000
    // they replace it.
    QTest::newRow("observations") << t_latencyStats::observationStart << 700.0
                                  << QByteArray("S: Mean latency 700 sec, min 600, max 700, rms 0, "
                                                "2 epochs");
    QTest::newRow("corrections") << t_latencyStats::correctionStart << 700.0
                                 << QByteArray("S: Mean latency 700 sec, min 700, max 700, rms 0, "
                                               "2 epochs");
    // The other side: -1200 does not exceed the starting maximum of -1000, which therefore stays
    // in the line.
    QTest::newRow("corrections 1200 s ahead")
        << t_latencyStats::correctionStart << -1200.0
        << QByteArray("S: Mean latency -1200 sec, min -1200, max -1000, rms 0, 2 epochs");
  }
  void latencyStartValues() {
    QFETCH(double, start);
    QFETCH(double, latency);
    QFETCH(QByteArray, line);
    t_latencyStats stats("S: ", 60, start);
    QVERIFY(stats.addEpoch(10, 10 + latency).isEmpty());
    QVERIFY(stats.addEpoch(20, 20 + latency).isEmpty());
    QCOMPARE(stats.addEpoch(60, 60), line);
  }

  void latencyAcrossWeekRollover() {
    t_latencyStats stats("W0: ", 60);
    QList<QByteArray> lines;
    for (int i = 0; i < 200; ++i) {
      // Runs from 604700 to 604799 and then from 0 to 99, closing intervals at 604740, 0 and 60.
      // The step from 604799 to 0 must count as one second, not as a gap or a negative spacing.
      const double sec = std::fmod(604700.0 + i, 604800.0);
      const QByteArray l = stats.addEpoch(sec, sec + 0.5);
      if (!l.isEmpty())
        lines << l;
    }
    QVERIFY(lines.size() >= 3);
    for (const QByteArray& l : lines)
      QVERIFY2(!l.contains(", 1 gaps") && !l.contains("-"), l.constData());
  }

  void scanTexts() {
    FakeDecoder dec;
    dec.messageTypes << 1004 << 1012;
    // The second descriptor holds a line feed, an escape and a byte beyond ASCII. They must come
    // out as \x0A, \x1B and \xFF, or text from the stream could start a line of its own in the
    // log.
    dec.antennaDescriptors << "LEIAT504        LEIS"
                           << QString::fromLatin1("ANT\n09-12-18 23:07:00 forged\x1b[2J\xff");
    GPSDecoder::t_antInfo arp;
    arp.xx = 4121934.1234;
    arp.yy = 625832.5;
    arp.zz = -1.0;
    arp.sourceMessage = 1005;
    GPSDecoder::t_antInfo apc;
    apc.pointType = 1;
    apc.xx = 1;
    apc.yy = 2;
    apc.zz = 3;
    apc.antennaHeight = 1.25;
    // The height is logged only for a position with this flag, so the first position yields three
    // lines and this one four.
    apc.antennaHeightValid = true;
    dec.antennaPositions << arp << apc;
    QList<QByteArray> logs, points;
    scanStream(
        "ABCD0", "ALL", &dec, [&](const QByteArray& l) { logs << l; },
        [&](const GPSDecoder::t_antInfo&, const QByteArray& p) { points << p; });
    const QList<QByteArray> expected = {"ABCD0: Received message type 1004 ",
                                        "ABCD0: Received message type 1012 ",
                                        "ABCD0: Antenna descriptor LEIAT504        LEIS ",
                                        "ABCD0: Antenna descriptor "
                                        "ANT\\x0A09-12-18 23:07:00 forged\\x1B[2J\\xFF ",
                                        "ABCD0: ARP (ITRF) X 4121934.1234 m",
                                        "ABCD0: ARP (ITRF) Y 625832.5000 m",
                                        "ABCD0: ARP (ITRF) Z -1.0000 m",
                                        "ABCD0: APC (ITRF) X 1.0000 m",
                                        "ABCD0: APC (ITRF) Y 2.0000 m",
                                        "ABCD0: APC (ITRF) Z 3.0000 m",
                                        "ABCD0: Antenna height above marker 1.2500 m"};
    QCOMPARE(logs, expected);
    QCOMPARE(points, (QList<QByteArray>{"ARP", "APC"}));
    // The scan takes over what it reports: lists left filled would be logged again at the next
    // call.
    QVERIFY(dec.messageTypes.isEmpty() && dec.antennaDescriptors.isEmpty() &&
            dec.antennaPositions.isEmpty());
  }

  void scanSelection_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("logs");
    QTest::addColumn<int>("antCrd");
    // One line for the message type and three for X, Y and Z; a default position has no valid
    // height.
    QTest::newRow("own id") << "ABCD0" << 4 << 1;
    QTest::newRow("other id") << "XYZ0" << 0 << 0;
    // Positions are still handed to the callback, but nothing is logged.
    QTest::newRow("ANTCRD_ONLY") << "ANTCRD_ONLY" << 0 << 1;
    QTest::newRow("empty") << "" << 0 << 0;
  }
  void scanSelection() {
    QFETCH(QString, setting);
    QFETCH(int, logs);
    QFETCH(int, antCrd);
    FakeDecoder dec;
    dec.messageTypes << 1005;
    dec.antennaPositions << GPSDecoder::t_antInfo();
    int nLogs = 0, nSignals = 0;
    scanStream(
        "ABCD0", setting, &dec, [&](const QByteArray&) { ++nLogs; },
        [&](const GPSDecoder::t_antInfo&, const QByteArray&) { ++nSignals; });
    QCOMPARE(nLogs, logs);
    QCOMPARE(nSignals, antCrd);
    // Emptied for every setting, even when nothing is reported, so an unselected stream does not
    // pile up entries.
    QVERIFY(dec.messageTypes.isEmpty() && dec.antennaPositions.isEmpty());
  }

  void advisoryScriptGetsOneArgument() {
    if (QStandardPaths::findExecutable("nohup").isEmpty())
      VYR_SKIP_OR_FAIL("nohup is not installed");
    QTemporaryDir dir;
    const QString out = dir.filePath("events");
    const QString script = dir.filePath("advise.sh");
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The script appends its first two arguments and their number. The event text contains blanks,
    // so the count is 2 only if it arrives as a single argument.
    f.write(("#!/bin/sh\necho \"$1|$2|$#\" >> '" + out + "'\n").toLocal8Bit());
    // Closed before the start, as a script still open for writing may fail to execute.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    startAdvisoryScript(script, "ABCD0",
                        "End_Outage 08-02-21 11:36:02 Begin was 08-02-21 09:25:59");
    startAdvisoryScript(QString(), "ABCD0", "ignored");
    // The script runs on its own after the call returns, so its output has to be awaited.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 10000);
    QFile r(out);
    QVERIFY(r.open(QIODevice::ReadOnly));
    QCOMPARE(r.readAll(),
             QByteArray("ABCD0|End_Outage 08-02-21 11:36:02 Begin was 08-02-21 09:25:59|2\n"));
    // nohup creates this file in the current directory when its output goes to a terminal and is
    // not redirected.
    QVERIFY(!QFileInfo::exists("nohup.out"));
  }
};

QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
