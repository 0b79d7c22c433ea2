// A recorded correction stream through the real program: the RTCM 3 decoder
// turns to its correction decoder, which writes the correction file.
#include <QtTest>

#include <QTcpSocket>

#include "clockorbitencoder.h"
#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;

class TestE2ECorrections : public QObject {
  Q_OBJECT
 private slots:
  void correctionStreamToFile() {
    // 2008-12-19 12:00:00 GPS is week 1510, second 475200.
    rtcm3enc::Bytes stream;
    // Twenty messages, one per second from 475180 to 475199: the last lies one second before the
    // start time given to the program below.
    for (uint32_t sec = 475180; sec < 475200; ++sec) {
      coenc::Header h;
      h.type = COTYPE_GPSCOMBINED;
      h.epoch = sec;
      coenc::Sat s;
      s.id = 5;
      s.iod = 17;
      s.radial = 1234;
      s.clockC0 = -250;
      rtcm3enc::append(stream, rtcm3enc::frame(coenc::orbitClock(h, {s})));
    }
    Home home;
    QFile f(home.file("clck0354.rtc"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(stream.data()), qint64(stream.size()));
    f.close();
    QDir().mkpath(home.file("corr"));
    home.set(
        {{"rnxPath", home.path()}, {"corrPath", home.file("corr")}, {"logFile", home.file("log")}});

    // Date and time set the program's clock. The headers above are given only a second of the
    // week, so the week 1510 expected in the records has to come from here.
    const testenv::Run r = home.run({"--file", home.file("clck0354.rtc"), "--format", "RTCM_3",
                                     "--date", "2008-12-19", "--time", "12:00:00"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("no more data\n"));
    const QStringList files = QDir(home.file("corr")).entryList(QDir::Files);
    // 354 is the day of the year of 2008-12-19 in a leap year (335 + 19), 08 the year, and clck
    // the first four characters of the input file's name.
    QCOMPARE(files, QStringList{"clck3540.08C"});
    const QList<QByteArray> lines = home.read("corr/clck3540.08C").trimmed().split('\n');
    QCOMPARE(lines.size(), 20);
    QVERIFY2(lines.first().startsWith("1510 475180.0 G05 "), lines.first().constData());
    QVERIFY2(lines.last().startsWith("1510 475199.0 G05 "), lines.last().constData());
    QVERIFY(home.read("log").contains("Get Data: clck in RTCM 3.x format"));
  }
};

// The guiless main creates a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestE2ECorrections)
#include "tst_e2e_corrections.moc"
