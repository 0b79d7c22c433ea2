// The maker of a decoder connects it: what a decoder sends by signal reaches
// the receivers that the decoder choice is given, and the retrieval thread
// gives it the application object.
#include <QtTest>

#include <atomic>
#include <memory>

#include "RTCM3/RTCM3Decoder.h"
#include "RTIGS/RTIGSDecoder.h"
#include "clockorbitencoder.h"
#include "rtcm3encoder.h"
#include "rtigsbuilder.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrassembly.h"
#include "vyrdecoderchoice.h"
#include "vyrgetthread.h"
#include "vyrsettings.h"

namespace {
// 2018-01-17: GPS week 1984, 18 leap seconds.
const QDateTime utcNow(QDate(2018, 1, 17), QTime(22, 0), Qt::UTC);
const int week = 1984;

// Works on a copy because Decode takes a non-const buffer. The messages are dropped; callers check
// the return code, which is 0 on success.
int decode(GPSDecoder& decoder, const std::vector<uint8_t>& bytes) {
  QByteArray copy = testenv::bytesOf(bytes);
  QStringList errmsg;
  return decoder.Decode(copy.data(), int(copy.size()), errmsg);
}

rtcm3enc::Bytes gpsEphemerisFrame(int prn) {
  rtcm3enc::GpsEphFields f;
  f.id = prn;
  // The week field has 10 bits, so week 1984 is sent as 1984 - 1024 = 960 and the decoder has to
  // restore the full week with the help of the clock.
  f.week = week - 1024;
  // Sent in units of 16 s: 345600 s becomes 21600. The fixed clock stands at 338418 s of the week,
  // about two hours earlier.
  f.toe = 345600 / 16;
  // In steps of 2^-19: about 5153.66, whose square is a semi-major axis of some 26560 km, as GPS
  // satellites have.
  f.sqrtA = 2702000000u;
  return rtcm3enc::frame(rtcm3enc::gpsEphemeris(f));
}

rtcm3enc::Bytes glonassEphemerisFrame(int slot) {
  rtcm3enc::GloEphFields g;
  g.slot = slot;
  g.tb = 90;
  return rtcm3enc::frame(rtcm3enc::glonassEphemeris(g));
}

// What the receivers got, in the test's thread.
struct Received {
  QObject context;
  QList<QByteArray> messages;
  QList<int> gpsPrns;
  QList<int> glonassSlots;
  QStringList lines;
  t_decoderReceivers receivers() {
    t_decoderReceivers r;
    r.message = {&context, [this](QByteArray m) { messages << m; }};
    r.gpsEphemeris = {&context, [this](const gpsephemeris& e) { gpsPrns << e.prn; }};
    r.glonassEphemeris = {&context, [this](const glonassephemeris& e) { glonassSlots << e.slot; }};
    r.correctionLine = {
        &context, [this](QString line, QString staID, qint64) { lines << staID + ": " + line; }};
    return r;
  }
};
} // namespace

class TestDecoderChoice : public QObject {
  Q_OBJECT
  QTemporaryDir home;

 private slots:
  void initTestCase() {
    // Ephemerides and corrections are dated by the clock, so it is fixed once for the whole class.
    testenv::setUtcNow(utcNow);
    registerSharedMetaTypes();
  }
  void init() { QSettings().clear(); }

  void rtcm3Ephemerides() {
    Received got;
    std::unique_ptr<GPSDecoder> d(
        chooseDecoder("RTCM_3", "ABCD0", vyrSettings::decoders()).create(got.receivers()));
    rtcm3enc::Bytes bytes = gpsEphemerisFrame(5);
    rtcm3enc::append(bytes, glonassEphemerisFrame(9));
    QCOMPARE(decode(*d, bytes), 0);
    QCOMPARE(got.gpsPrns, QList<int>{5});
    QCOMPARE(got.glonassSlots, QList<int>{9});
  }

  // A decoder in a thread of its own, as a stream's: the receivers get every
  // ephemeris in their own thread and in the order sent, GPS and GLONASS
  // alike, also the many that arrive before they run.
  void ephemeridesFromAnotherThread() {
    QObject context;
    QStringList got;
    QSet<QThread*> threads;
    t_decoderReceivers r;
    r.gpsEphemeris = {&context, [&](gpsephemeris e) {
                        got << QString("G%1").arg(e.prn);
                        threads << QThread::currentThread();
                      }};
    r.glonassEphemeris = {&context, [&](glonassephemeris e) {
                            got << QString("R%1").arg(e.slot);
                            threads << QThread::currentThread();
                          }};
    std::vector<rtcm3enc::Bytes> frames;
    QStringList sent;
    for (int i = 0; i < 200; ++i) {
      const int n = 1 + i % 24;
      // Runs of either kind, of changing length.
      if ((i / (1 + i % 3)) % 2) {
        sent << QString("G%1").arg(n);
        frames.push_back(gpsEphemerisFrame(n));
      } else {
        sent << QString("R%1").arg(n);
        frames.push_back(glonassEphemerisFrame(n));
      }
    }
    std::unique_ptr<QThread> worker(QThread::create([&] {
      std::unique_ptr<GPSDecoder> d(
          chooseDecoder("RTCM_3", "ABCD0", vyrSettings::decoders()).create(r));
      // One frame per call, as they come from a stream.
      for (const rtcm3enc::Bytes& f : frames)
        decode(*d, f);
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    QTRY_COMPARE(got, sent);
    QCOMPARE(threads, QSet<QThread*>{QThread::currentThread()});
  }

  void rtcm3CorrectionLines() {
    Received got;
    std::unique_ptr<GPSDecoder> d(
        chooseDecoder("RTCM_3", "CLCK0", vyrSettings::decoders()).create(got.receivers()));
    coenc::Header h;
    h.type = COTYPE_GPSCLOCK;
    h.epoch = 259200;
    coenc::Sat s;
    s.id = 12;
    QCOMPARE(decode(*d, rtcm3enc::frame(coenc::orbitClock(h, {s}))), 0);
    QCOMPARE(got.lines.size(), 1);
    QVERIFY2(got.lines[0].startsWith("CLCK0: 1984 259200.0 G12"), qPrintable(got.lines[0]));
  }

  void rtigsEphemeris() {
    Received got;
    std::unique_ptr<GPSDecoder> d(
        chooseDecoder("RTIGS", "ST01", vyrSettings::decoders()).create(got.receivers()));
    QCOMPARE(decode(*d, rtigsbuild::ephRecord(1, rtigsbuild::sampleEphemeris(9, week, 79200))), 0);
    QCOMPARE(got.gpsPrns, QList<int>{9});
  }

  // Nobody to take the ephemerides: decoding goes on all the same.
  void withoutReceivers() {
    std::unique_ptr<GPSDecoder> rtcm3(
        chooseDecoder("RTCM_3", "ABCD0", vyrSettings::decoders()).create({}));
    rtcm3enc::Bytes bytes = gpsEphemerisFrame(5);
    rtcm3enc::append(bytes, glonassEphemerisFrame(9));
    QCOMPARE(decode(*rtcm3, bytes), 0);
    std::unique_ptr<GPSDecoder> rtigs(
        chooseDecoder("RTIGS", "ST01", vyrSettings::decoders()).create({}));
    QCOMPARE(decode(*rtigs, rtigsbuild::ephRecord(1, rtigsbuild::sampleEphemeris(9, week, 79200))),
             0);
  }

  // The assembly hands a stream's ephemerides to the application object and
  // the GPS ones to the store of the RTCM 2 decoders.
  void threadConnectsTheApplication() {
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    QVERIFY(app);
    QSettings().setValue("rnxPath", home.path());
    const QString input = home.filePath("abcd0170.rtcm3");
    QFile f(input);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const rtcm3enc::Bytes frame = gpsEphemerisFrame(7);
    f.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    f.close();
    t_assembly assembly(*app, t_startOptions());
    vyrGetThread thread(vyrSettings::stream(), QFile::encodeName(input), "RTCM_3");
    assembly.connectStream(&thread);
    std::atomic<bool> ended{false};
    thread.setProgramEnd([&ended](int) { ended = true; });
    thread.start();
    QVERIFY(thread.wait(10000));
    QVERIFY(ended);
    QTRY_COMPARE(assembly.ephemerisStore()->ofSatellite(7).size(), std::size_t(1));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir settingsDir;
  testenv::isolateSettings(settingsDir);
  // The settings are redirected before the application object exists, so that nothing it reads or
  // writes touches the user's own.
  vyrApp app(argc, argv, false);
  TestDecoderChoice t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_decoderchoice.moc"
