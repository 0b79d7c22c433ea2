// The interval file under failures: a write that the file system cuts short
// leaves whole records only and is said once; writing resumes when space
// returns; a file whose directory entry goes away is opened again.
#include <QtTest>

#include "filesizelimit.h"
#include "testenv.h"
#include "vyrhome.h"
#include "vyrintervalfile.h"

namespace {
using testenv::FileSizeLimit;
using testenv::readFile;

QByteArray record(int n, int size) {
  QByteArray r = QByteArray::number(n).rightJustified(4, '0') + ' ';
  r += QByteArray(size - r.size() - 1, char('a' + n % 26));
  return r + '\n';
}
} // namespace

class TestIntervalFile : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  QList<QByteArray> said;

  t_intervalFile::t_reporter collect() {
    return [this](const QByteArray& line) { said << line; };
  }

 private slots:
  void init() { said.clear(); }

  // Records of 30 bytes after a header of 100, the file limited to a size
  // that falls inside a record, on a record's end, or inside the header.
  void cutBackToWholeRecords_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("recordsKept");
    QTest::newRow("inside a record") << 100 + 3 * 30 + 11 << 3;
    QTest::newRow("at a record's end") << 100 + 2 * 30 << 2;
    QTest::newRow("inside the header") << 40 << -1;
    QTest::newRow("nothing at all") << 0 << -1;
  }
  void cutBackToWholeRecords() {
    QFETCH(int, limit);
    QFETCH(int, recordsKept);
    const QByteArray header = QByteArray(99, 'H') + '\n';
    const QString name = dir.filePath(QStringLiteral("cut%1").arg(limit));
    t_intervalFile file("test file", "T0: ", collect());
    QByteArray expected;
    {
      FileSizeLimit full(rlim_t(limit) + 0);
      QVERIFY(full.ok);
      QVERIFY(file.open(name, false, header));
      for (int n = 0; n < 6; ++n) {
        file.add(record(n, 30));
        QCOMPARE(file.write(), n < recordsKept);
      }
      if (recordsKept >= 0) {
        expected = header;
        for (int n = 0; n < recordsKept; ++n)
          expected += record(n, 30);
      }
      QCOMPARE(readFile(name), expected);
    }
    QCOMPARE(said, QList<QByteArray>{"T0: Cannot write test file " + QFile::encodeName(name) +
                                     ": File too large"});
    // Space again: the header first when the file holds none, then the
    // records from now on; nothing more is said.
    if (expected.isEmpty())
      expected = header;
    for (int n = 6; n < 8; ++n) {
      file.add(record(n, 30));
      QVERIFY(file.write());
      expected += record(n, 30);
    }
    QCOMPARE(readFile(name), expected);
    QCOMPARE(said.size(), 1);

    // A later failure is said again, once.
    {
      FileSizeLimit full(rlim_t(expected.size()) + 5);
      file.add(record(8, 30));
      QVERIFY(!file.write());
      file.add(record(9, 30));
      QVERIFY(!file.write());
    }
    QCOMPARE(said.size(), 2);
    QCOMPARE(said[1], said[0]);
    QCOMPARE(readFile(name), expected);
  }

  // A file that is removed, replaced, or whose folder is removed and made
  // anew, is opened again at a write a second later at most, appending to
  // what then holds the name; that is said in one line.
  void entryGone_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("file removed") << "remove";
    QTest::newRow("file replaced") << "replace";
    QTest::newRow("folder removed and made again") << "folder";
  }
  void entryGone() {
    QFETCH(QString, change);
    const QString folder = dir.filePath("gone-" + change);
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + "/file";
    t_intervalFile file("test file", "T0: ", collect());
    QVERIFY(file.open(name, false, "header\n"));
    file.add("before\n");
    QVERIFY(file.write());
    QByteArray expected = "header\n";
    if (change == "remove") {
      QVERIFY(QFile::remove(name));
    } else if (change == "replace") {
      QVERIFY(QFile::rename(name, name + ".old"));
      QFile other(name);
      QVERIFY(other.open(QIODevice::WriteOnly));
      other.write("other\n");
      expected = "other\n";
    } else {
      QVERIFY(QDir(folder).removeRecursively());
      QVERIFY(QDir().mkpath(folder));
    }
    int writes = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (file.add("after\n"), file.write(), ++writes, readFile(name).contains("after\n")), 5000);
    QVERIFY(writes >= 1);
    // Whatever went to the file no longer named is not repeated here.
    const QByteArray now = readFile(name);
    QVERIFY2(now.startsWith(expected + "after\n"), now.constData());
    QVERIFY(!now.contains("before"));
    QCOMPARE(said, QList<QByteArray>{"T0: test file " + QFile::encodeName(name) +
                                     " was removed or replaced: opened again"});
    file.add("last\n");
    QVERIFY(file.write());
    QVERIFY(readFile(name).endsWith("after\nlast\n"));
    QCOMPARE(said.size(), 1);
  }

  // A file that does not open is said once and opened at the next write
  // that finds its folder, header first.
  void failedOpenRetried() {
    const QString folder = dir.filePath("later");
    const QString name = folder + "/file";
    t_intervalFile file("test file", "T0: ", collect());
    QVERIFY(!file.open(name, true, "header\n"));
    QCOMPARE(file.fileName(), name);
    for (int n = 0; n < 3; ++n) {
      file.add(record(n, 20));
      QVERIFY(!file.write());
    }
    QCOMPARE(said, QList<QByteArray>{"T0: Cannot open test file " + QFile::encodeName(name) +
                                     ": No such file or directory"});
    QVERIFY(QDir().mkpath(folder));
    file.add(record(3, 20));
    QVERIFY(file.write());
    QCOMPARE(readFile(name), "header\n" + record(3, 20));
    QCOMPARE(said.size(), 1);
  }

  // Appending keeps what the file holds and adds no second header; a file
  // opened to truncate starts empty; what is pending at close is written.
  void appendAndTruncate() {
    const QString name = dir.filePath("modes");
    {
      QFile old(name);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old\n");
    }
    {
      t_intervalFile file("test file", "T0: ", collect());
      QVERIFY(file.open(name, true, "header\n"));
      file.add("one\n");
    }
    QCOMPARE(readFile(name), QByteArray("old\none\n"));
    {
      t_intervalFile file("test file", "T0: ", collect());
      QVERIFY(file.open(name, false, "header\n"));
      file.add("two\n");
      QVERIFY(file.open(name + ".next", false));
      file.add("three\n");
      file.close();
    }
    QCOMPARE(readFile(name), QByteArray("header\ntwo\n"));
    QCOMPARE(readFile(name + ".next"), QByteArray("three\n"));
    QVERIFY(said.isEmpty());
  }

  void names_data() {
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("infix");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("nextStart");
    QTest::newRow("day") << "1 day"
                         << ""
                         << "/d/ABCD3540.08O"
                         << "2008-12-20T00:00:00";
    QTest::newRow("hour, infix") << "1 hour"
                                 << "_1"
                                 << "/d/ABCD354M_1.08O"
                                 << "2008-12-19T13:00:00";
    QTest::newRow("15 min") << "15 min"
                            << ""
                            << "/d/ABCD354M30.08O"
                            << "2008-12-19T12:45:00";
  }
  void names() {
    QFETCH(QString, interval);
    QFETCH(QString, infix);
    QFETCH(QString, expected);
    QFETCH(QString, nextStart);
    const QDateTime t(QDate(2008, 12, 19), QTime(12, 34, 56), Qt::UTC);
    QDateTime next;
    QCOMPARE(intervalFileName("/d/ABCD", t, interval, infix, QLatin1Char('O'), &next), expected);
    QCOMPARE(next, QDateTime::fromString(nextStart + "Z", Qt::ISODate));
  }
};

QTEST_GUILESS_MAIN(TestIntervalFile)
#include "tst_intervalfile.moc"
