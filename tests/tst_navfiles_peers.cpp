// The navigation files of real ephemerides read back by an independent
// reader. The 1019 and 1020 messages of a real capture go through our parser
// into the application object; convbin (rtklib) decodes the same capture on
// its own and also reads our RINEX files back. Skips without convbin or
// without the captures.
#include <QtTest>

#include <cmath>
#include <memory>

#include "GPSDecoder.h"
#include "rinexnav.h"
#include "rtcm3encoder.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrhome.h"

using testenv::NavRecord;

namespace {

int appArgc = 1;
char appName[] = "tst_navfiles_peers";
char* appArgv[] = {appName, nullptr};

QString program(const char* name) { return QStandardPaths::findExecutable(name); }

bool run(const QString& exe, const QStringList& args) {
  QProcess p;
  p.start(exe, args);
  if (!p.waitForStarted(10000))
    return false;
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished(5000);
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit;
}

using testenv::readFile;

struct Decoded {
  QList<gpsephemeris> gps;
  QList<glonassephemeris> glonass;
  QList<bool> order; // true: the next GPS record, false: the next GLONASS one
};

Decoded decodeEphemerides(const QString& path, int week, int second) {
  Decoded d;
  const QByteArray bytes = readFile(path);
  auto ctx = rtcm3enc::newContext(week, second);
  rtcm3enc::feedBytes(*ctx, reinterpret_cast<const uint8_t*>(bytes.constData()),
                      size_t(bytes.size()), [&](int result, RTCM3ParseContext& c) {
                        if (result == 1019) {
                          d.gps << c.lastGpsEphemeris;
                          d.order << true;
                        } else if (result == 1020) {
                          d.glonass << c.lastGlonassEphemeris;
                          d.order << false;
                        }
                      });
  return d;
}

bool near(double a, double b) {
  return std::fabs(a - b) <= 1e-11 * std::max(std::fabs(a), std::fabs(b)) + 1e-300;
}

// Records of two files matched by satellite and epoch, every field compared.
struct Comparison {
  QStringList problems;
  int compared = 0;

  // frameTimeOfWeek: ours holds the GLONASS frame time in seconds of the
  // week (RINEX 3), as convbin's; otherwise of the day (RINEX 2.11).
  void records(const QList<NavRecord>& ours, const QList<NavRecord>& theirs, const QString& what,
               bool frameTimeOfWeek) {
    QList<bool> used(theirs.size(), false);
    for (const NavRecord& r : ours) {
      int match = -1;
      for (int i = 0; i < theirs.size() && match < 0; ++i)
        if (!used[i] && theirs[i].sat == r.sat && theirs[i].epoch == r.epoch)
          match = i;
      if (match < 0) {
        problems << QString("%1: %2 at %3 not in convbin's decode")
                        .arg(what, r.sat)
                        .arg(
                            QDateTime::fromMSecsSinceEpoch(r.epoch, Qt::UTC).toString(Qt::ISODate));
        continue;
      }
      used[match] = true;
      fields(r, theirs[match], what, frameTimeOfWeek);
    }
  }

  void fields(const NavRecord& ours, const NavRecord& theirs, const QString& what,
              bool frameTimeOfWeek) {
    const bool gps = ours.sat.startsWith('G');
    if (ours.v.size() != (gps ? 29 : 15) || theirs.v.size() < ours.v.size()) {
      problems << QString("%1 %2: %3 values, convbin %4")
                      .arg(what, ours.sat)
                      .arg(ours.v.size())
                      .arg(theirs.v.size());
      return;
    }
    for (int i = 0; i < ours.v.size(); ++i) {
      double a = ours.v[i];
      double b = theirs.v[i];
      double tolerance = -1;
      if (gps && i == 23) // SV accuracy: both from the same URA index
        tolerance = 0.11;
      if (gps && i >= 27) // transmission time and fit interval: not sent in 1019
        continue;
      if (!gps && i == 2 && !frameTimeOfWeek) { // frame time: of the day against of the week
        a = std::fmod(a, 86400.0);
        b = std::fmod(b, 86400.0);
      }
      ++compared;
      const bool ok = tolerance < 0 ? near(a, b) : std::fabs(a - b) <= tolerance;
      if (!ok)
        problems << QString("%1 %2 value %3: ours %4, convbin %5")
                        .arg(what, ours.sat)
                        .arg(i)
                        .arg(a, 0, 'g', 15)
                        .arg(b, 0, 'g', 15);
    }
  }
};

// An application object writing the navigation files of one run.
std::unique_ptr<vyrApp> navApp(const QString& dir, int ephV3, const QDateTime& gpsNow) {
  QSettings s;
  s.clear();
  s.setValue("ephPath", dir);
  s.setValue("ephV3", ephV3);
  s.setValue("ephIntr", "1 day");
  s.sync();
  auto app = std::make_unique<vyrApp>(appArgc, appArgv, false);
  app->setDataClock(std::make_shared<t_timeContext>(gpsTime::fromDateTime(gpsNow)));
  return app;
}

void feed(vyrApp& app, const Decoded& d) {
  int g = 0, r = 0;
  for (bool isGps : d.order) {
    if (isGps)
      app.slotNewGPSEph(d.gps[g++]);
    else
      app.slotNewGlonassEph(d.glonass[r++]);
  }
}

} // namespace

class TestNavFilesPeers : public QObject {
  Q_OBJECT
  QTemporaryDir tmp;

 private slots:
  void initTestCase() { registerSharedMetaTypes(); }

  void readBack_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("second");
    QTest::addColumn<QDateTime>("gpsNow");
    QTest::addColumn<QString>("name");
    QTest::newRow("testglo") << "rtklib/testglo.rtcm3"
                             << "2009/12/18"
                             << "23:00:00" << 1562 << 5 * 86400 + 23 * 3600
                             << QDateTime(QDate(2009, 12, 18), QTime(23, 8), Qt::UTC)
                             << "BRDC3520.09";
    QTest::newRow("GMSD7 across the week")
        << "rtklib/GMSD7_20121014.rtcm3"
        << "2012/10/14"
        << "00:00:00" << 1710 << 0 << QDateTime(QDate(2012, 10, 14), QTime(0, 2), Qt::UTC)
        << "BRDC2880.12";
  }
  void readBack() {
    QFETCH(QString, file);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(int, week);
    QFETCH(int, second);
    QFETCH(QDateTime, gpsNow);
    QFETCH(QString, name);
    const QString samples = testenv::samplesDir();
    const QString capture = samples.isEmpty() ? QString() : QDir(samples).filePath(file);
    if (capture.isEmpty() || !QFileInfo::exists(capture))
      VYR_SKIP_OR_FAIL(qPrintable("sample " + file + " not found"));
    const QString convbin = program("convbin");
    if (convbin.isEmpty())
      VYR_SKIP_OR_FAIL("convbin (rtklib) not installed");

    const QString dir = QDir(tmp.path()).filePath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(dir + "/v2") && QDir().mkpath(dir + "/v3"));
    const Decoded decoded = decodeEphemerides(capture, week, second);
    QVERIFY(!decoded.gps.isEmpty() && !decoded.glonass.isEmpty());
    {
      auto app = navApp(dir + "/v2", 0, gpsNow);
      feed(*app, decoded);
    }
    {
      auto app = navApp(dir + "/v3", 2, gpsNow);
      feed(*app, decoded);
    }

    // convbin's own decode of the capture.
    const QString theirsPath = dir + "/convbin.nav";
    QVERIFY(run(convbin, {"-r", "rtcm3", "-tr", date, time, "-v", "3.00", "-n", theirsPath, "-g",
                          dir + "/convbin.gnav", capture}));
    QList<NavRecord> theirs;
    for (const NavRecord& r : testenv::readRinexNav(theirsPath))
      if (r.sat.startsWith('G') || r.sat.startsWith('R'))
        theirs << r;
    QVERIFY(!theirs.isEmpty());

    // Our files read back by convbin. It reads RINEX 3 and RINEX 2 GLONASS
    // files; RINEX 2 GPS files it reads not at all (not even its own).
    Comparison c;
    const QString mixed = dir + "/v3/" + name + "P";
    const QString gloV2 = dir + "/v2/" + name + "G";
    const QString gpsV2 = dir + "/v2/" + name + "N";
    for (const QString& ours : {mixed, gloV2}) {
      const QString back = ours + ".back";
      QVERIFY(run(convbin, {"-r", "rinex", "-v", "3.00", "-n", back, "-g", back + ".g", ours}));
      const QList<NavRecord> read = testenv::readRinexNav(back);
      // Every record written was read back.
      QCOMPARE(read.size(), testenv::readRinexNav(ours).size());
      c.records(read, theirs, QFileInfo(ours).fileName() + " read by convbin", ours == mixed);
    }
    // And every file as written against convbin's decode (convbin puts the
    // GLONASS epochs it reads on the 15-minute grid, so only this catches a
    // shifted epoch).
    for (const QString& ours : {mixed, gloV2, gpsV2})
      c.records(testenv::readRinexNav(ours), theirs, QFileInfo(ours).fileName(), ours == mixed);
    // The same satellites and epochs in the version 2 files as in the mixed one.
    QCOMPARE(testenv::readRinexNav(gpsV2).size() + testenv::readRinexNav(gloV2).size(),
             testenv::readRinexNav(mixed).size());
    // convbin keeps one record per satellite and epoch, as the files do.
    QCOMPARE(testenv::readRinexNav(mixed).size(), theirs.size());

    for (int i = 0; i < c.problems.size() && i < 25; ++i)
      qWarning().noquote() << c.problems.at(i);
    qInfo("%d records, %d fields compared", int(theirs.size()), c.compared);
    QCOMPARE(c.problems.size(), 0);
  }
};

int main(int argc, char** argv) {
  QTemporaryDir cfg;
  testenv::isolateSettings(cfg);
  TestNavFilesPeers t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_navfiles_peers.moc"
