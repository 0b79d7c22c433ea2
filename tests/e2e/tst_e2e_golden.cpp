// The files that file mode writes from each shared capture, byte for byte
// against the expected ones kept in tests/golden/<case>/. A change of output
// shows here as a diff; tools/golden-update writes the new files on purpose
// (VYR_GOLDEN_UPDATE=1), to be reviewed in the commit that changes them.
#include <QtTest>

#include "testenv.h"
#include "vyrhome.h"

using testenv::Home;

namespace {

// One golden run. The name is both the row's name and the folder of expected files below
// goldenDir(), so renaming a case means moving its folder. The capture is a path below the samples
// folder, and settings are laid over those common to all cases.
struct t_case {
  const char* name;
  const char* capture;
  const char* format;
  const char* date;
  const char* time;
  QVariantMap settings;
};

// outputs_data() hands out indexes into this list and outputs() calls it again to look them up, so
// each call has to return the same cases in the same order.
QList<t_case> cases() {
  const QVariantMap v2;
  const QVariantMap v3{{"rnxV3", 2}, {"ephV3", 2}};
  return {
      {"testglo-rtcm3-v2", "rtklib/testglo.rtcm3", "RTCM_3", "2009-12-18", "23:08:00", v2},
      {"testglo-rtcm3-v3", "rtklib/testglo.rtcm3", "RTCM_3", "2009-12-18", "23:08:00", v3},
      {"gmsd-rtcm3-v2", "rtklib/GMSD7_20121014.rtcm3", "RTCM_3", "2012-10-14", "00:02:00", v2},
      {"bndm-rtcm3-v2", "gpsd/daemon-rtcm3.bndm.log", "RTCM_3", "2020-01-25", "02:16:10", v2},
      {"bndm-rtcm3-v3", "gpsd/daemon-rtcm3.bndm.log", "RTCM_3", "2020-01-25", "02:16:10", v3},
      {"testglo-rtcm2-v2", "rtklib/testglo.rtcm2", "RTCM_2", "2009-12-18", "23:13:00", v2},
      {"testglo-rtcm2-v3", "rtklib/testglo.rtcm2", "RTCM_2", "2009-12-18", "23:13:00", v3},
      {"bend-rtcm2-v2", "gpsd/daemon-rtcm2.bend.log", "RTCM_2", "2020-01-15", "03:49:40", v2},
  };
}

QString goldenDir() { return QStringLiteral(VYR_GOLDEN_DIR); }

// Unset or not a number reads as 0, so a run compares unless the variable is exactly 1.
bool updating() { return qEnvironmentVariableIntValue("VYR_GOLDEN_UPDATE") == 1; }

// The output files of a run by their names below the run's output folder.
QMap<QString, QByteArray> filesBelow(const QString& root) {
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(root).relativeFilePath(path), testenv::readFile(path));
  }
  return files;
}

// The first line where two texts differ, for the failure message.
QByteArray firstDifference(const QByteArray& ours, const QByteArray& expected) {
  const QList<QByteArray> a = ours.split('\n'), b = expected.split('\n');
  for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
    const QByteArray x = a.value(i, "<end>"), y = b.value(i, "<end>");
    if (x != y)
      return "line " + QByteArray::number(i + 1) + "\n  now:      " + x + "\n  expected: " + y;
  }
  return {};
}

} // namespace

class TestE2EGolden : public QObject {
  Q_OBJECT

 private slots:
  void outputs_data() {
    QTest::addColumn<int>("index");
    const QList<t_case> all = cases();
    for (int i = 0; i < all.size(); ++i)
      QTest::newRow(all[i].name) << i;
  }

  void outputs() {
    QFETCH(int, index);
    const t_case c = cases().at(index);
    const QString samples = testenv::samplesDir();
    const QString capture = samples.isEmpty() ? QString() : samples + "/" + c.capture;
    if (capture.isEmpty() || !QFile::exists(capture))
      VYR_SKIP_OR_FAIL("shared captures not found");

    Home home;
    const QString out = home.file("out");
    QDir().mkpath(out + "/obs");
    QDir().mkpath(out + "/nav");
    // The log stays outside the out folder, so filesBelow(out) does not take it for an output to
    // compare.
    QVariantMap settings{{"rnxPath", out + "/obs"},
                         {"ephPath", out + "/nav"},
                         {"outFile", out + "/outFile.txt"},
                         {"logFile", home.file("log")},
                         // Named, so that a change of defaults leaves the names.
                         {"rnxIntr", "1 day"},
                         {"ephIntr", "1 day"}};
    // insert() replaces an existing key, so a case's own setting wins over the common one.
    for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
      settings.insert(it.key(), it.value());
    home.set(settings);
    const testenv::Run r = home.run(
        {"--file", capture, "--format", c.format, "--date", c.date, "--time", c.time}, {}, 60000);
    QCOMPARE(r.exitCode, 0);

    const QMap<QString, QByteArray> ours = filesBelow(out);
    // Needed before both branches: an update would otherwise delete the expected files and write
    // none, and a comparison of two empty maps would pass.
    QVERIFY2(!ours.isEmpty(), "no output file written");
    const QString expectedDir = goldenDir() + "/" + c.name;
    if (updating()) {
      // Removed first, so that a file the program no longer writes does not stay among the
      // expected ones.
      QDir(expectedDir).removeRecursively();
      for (auto it = ours.begin(); it != ours.end(); ++it) {
        const QString path = expectedDir + "/" + it.key();
        // The key may hold a subfolder, and QFile::open() does not create missing folders.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(it.value()), qint64(it.value().size()));
      }
      return;
    }
    const QMap<QString, QByteArray> expected = filesBelow(expectedDir);
    // Missing and extra files fail here, as does a case without a golden folder, whose map is
    // empty. After this, expected.value() in the loop finds each key.
    QCOMPARE(ours.keys(), expected.keys());
    for (auto it = ours.begin(); it != ours.end(); ++it)
      QVERIFY2(it.value() == expected.value(it.key()),
               (it.key().toUtf8() + " differs at " +
                firstDifference(it.value(), expected.value(it.key())))
                   .constData());
  }
};

QTEST_GUILESS_MAIN(TestE2EGolden)
#include "tst_e2e_golden.moc"
