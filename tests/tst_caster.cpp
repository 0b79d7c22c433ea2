// The synchronizer's thread side: one thread per complete entry, matched to
// the setting mountPoints at every read, and the timed re-read.
#include <QtTest>

#include <memory>

#include "fakepeer.h"
#include "testenv.h"
#include "vyrassembly.h"
#include "vyrcaster.h"
#include "vyrgetthread.h"
#include "vyrsettings.h"

using testpeer::FakePeer;
using testpeer::Reply;

namespace {
Reply icy(const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", false, 0}; }

QString entry(const FakePeer& peer, const QString& mountpoint = "MNT0") {
  return QStringLiteral("//user:pw@127.0.0.1:%1/%2 ZERO 50.09 8.66 no")
      .arg(peer.port())
      .arg(mountpoint);
}

QByteArray entryIgnored(const FakePeer& peer, const QByteArray& format) {
  return "//127.0.0.1:" + QByteArray::number(peer.port()) + "/MNT0 " + format +
         ": Entry ignored, an earlier entry has the same URL";
}

QList<QByteArray> idsOf(const QList<vyrGetThread*>& threads) {
  QList<QByteArray> ids;
  for (const vyrGetThread* t : threads)
    ids << t->staID();
  return ids;
}
} // namespace

class TestCaster : public QObject {
  Q_OBJECT
  QTemporaryDir home;
  QList<QList<vyrGetThread*>> reads;
  QList<QByteArray> messages;

  vyrCaster* newCaster() {
    vyrCaster* c = new vyrCaster(vyrSettings::casterSource());
    connect(c, &vyrCaster::mountPointsRead, this, [this](QList<vyrGetThread*> t) { reads << t; });
    connect(c, &vyrCaster::newMessage, this, [this](QByteArray m) { messages << m; });
    return c;
  }
  void setEntries(const QStringList& entries) { QSettings().setValue("mountPoints", entries); }

 private slots:
  void initTestCase() { testenv::isolateSettings(home); }
  void init() {
    QSettings().clear();
    QSettings().setValue("rnxPath", home.path());
    reads.clear();
    messages.clear();
  }

  void firstRereadDelay_data() {
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("period");
    QTest::newRow("hour before midnight") << QTime(23, 40) << "1 hour" << 1200000 << 3600;
    QTest::newRow("minute, 15 s away") << QTime(12, 34, 45) << "1 min" << 30000 << 60;
    QTest::newRow("minute, 50 s away") << QTime(12, 34, 10) << "1 min" << 50000 << 60;
    QTest::newRow("minute to midnight") << QTime(23, 59, 20) << "1 min" << 40000 << 60;
    QTest::newRow("hour, 15 s away") << QTime(23, 59, 45) << "1 hour" << 30000 << 3600;
    QTest::newRow("day") << QTime(12, 0) << "1 day" << 43199999 << 86400;
    QTest::newRow("unset") << QTime(0, 0) << "" << 86399999 << 86400;
    QTest::newRow("day, late") << QTime(23, 59, 50) << "1 day" << 30000 << 86400;
  }
  void firstRereadDelay() {
    QFETCH(QTime, now);
    QFETCH(QString, interval);
    QFETCH(int, delayMs);
    QFETCH(int, period);
    int periodSec = 0;
    QCOMPARE(vyrCaster::firstRereadDelayMs(now, interval, periodSec), delayMs);
    QCOMPARE(periodSec, period);
  }

  void threadsFollowTheList() {
    FakePeer a(icy), b(icy), c(icy);
    setEntries({entry(a), entry(b), entry(c), entry(a).section(' ', 0, 3), entry(a)});
    std::unique_ptr<vyrCaster> caster(newCaster());
    caster->slotReadMountPoints();
    QCOMPARE(caster->numStations(), 3);
    QCOMPARE(reads.size(), 1);
    QCOMPARE(idsOf(reads.last()), QList<QByteArray>({"MNT0", "MNT1", "MNT2"}));
    QCOMPARE(messages.last(), QByteArray("Configuration read: 3 stream(s)"));
    QVERIFY(a.waitForConnections(1) && b.waitForConnections(1) && c.waitForConnections(1));
    // The repeated entry is said to be left out.
    QCOMPARE(messages.count(entryIgnored(a, "ZERO")), 1);

    // Unchanged: nothing starts or stops, the read is still reported.
    const QList<vyrGetThread*> before = reads.last();
    caster->slotReadMountPoints();
    QCOMPARE(reads.last(), before);
    QCOMPARE(messages.count("Configuration read: 3 stream(s)"), 2);

    // The entry of b goes: exactly its thread stops and closes its connection.
    // One left with two fields only keeps a's thread running: the same
    // threads go on, so a and c see no new connection.
    setEntries({entry(a).section(' ', 0, 1), entry(c)});
    caster->slotReadMountPoints();
    QCOMPARE(idsOf(reads.last()), QList<QByteArray>({"MNT0", "MNT2"}));
    QCOMPARE(reads.last(), QList<vyrGetThread*>({before[0], before[2]}));
    QCOMPARE(caster->numStations(), 2);
    QCOMPARE(messages.last(), QByteArray("Configuration read: 2 stream(s)"));
    QVERIFY(b.waitForClosed(0));
    QCOMPARE(a.connections(), 1);
    QCOMPARE(c.connections(), 1);

    // The destructor stops the rest the same way.
    caster.reset();
    QVERIFY(a.waitForClosed(0));
    QVERIFY(c.waitForClosed(0));
  }

  // At every read: a bad value and an entry that cannot run are said when
  // they appear, not again while they stay; mended and broken anew, again.
  void rereadSaysWhatIsNew() {
    FakePeer a(icy);
    const QString fourFields = entry(a, "FOUR").section(' ', 0, 3);
    setEntries({entry(a), fourFields});
    std::unique_ptr<vyrCaster> caster(newCaster());
    caster->slotReadMountPoints();
    const QByteArray skipped = "Entry of mountPoints //127.0.0.1:" + QByteArray::number(a.port()) +
                               "/FOUR: fewer than five fields (4), no stream started";
    QCOMPARE(messages.count(skipped), 1);
    QCOMPARE(messages.last(), QByteArray("Configuration read: 1 stream(s)"));

    QSettings().setValue("waitTime", "soon");
    const QByteArray bad = "Setting waitTime: \"soon\" is not a whole number; 5 used instead";
    caster->slotReadMountPoints();
    caster->slotReadMountPoints();
    QCOMPARE(messages.count(bad), 1);
    QCOMPARE(messages.count(skipped), 1);

    QSettings().setValue("waitTime", "3");
    setEntries({entry(a)});
    caster->slotReadMountPoints();
    QSettings().setValue("waitTime", "soon");
    setEntries({entry(a), fourFields});
    caster->slotReadMountPoints();
    QCOMPARE(messages.count(bad), 2);
    QCOMPARE(messages.count(skipped), 2);
    QCOMPARE(caster->skippedEntries(), QStringList{"//127.0.0.1:" + QString::number(a.port()) +
                                                   "/FOUR: fewer than five fields (4)"});
  }

  void stationIdsStayUnique() {
    FakePeer a(icy), b(icy), c(icy);
    setEntries({entry(a), entry(b)});
    std::unique_ptr<vyrCaster> caster(newCaster());
    caster->slotReadMountPoints();
    QCOMPARE(idsOf(reads.last()), QList<QByteArray>({"MNT0", "MNT1"}));
    // a's entry goes, c's comes second: the rule would repeat b's MNT1.
    setEntries({entry(b), entry(c)});
    caster->slotReadMountPoints();
    QCOMPARE(idsOf(reads.last()), QList<QByteArray>({"MNT1", "MNT2"}));
    // A replaced entry frees its id at once.
    setEntries({entry(b), entry(a)});
    caster->slotReadMountPoints();
    QCOMPARE(idsOf(reads.last()), QList<QByteArray>({"MNT1", "MNT2"}));
  }

  // Two entries that differ only in their format: the first runs, the
  // second is said to be left out at every read.
  void sameUrlOtherFormat() {
    FakePeer a(icy);
    QString other = entry(a);
    other.replace(" ZERO ", " RTCM_3 ");
    setEntries({entry(a), other});
    std::unique_ptr<vyrCaster> caster(newCaster());
    caster->slotReadMountPoints();
    QCOMPARE(idsOf(reads.last()), QList<QByteArray>{"MNT0"});
    QCOMPARE(messages,
             QList<QByteArray>({entryIgnored(a, "RTCM_3"), "Configuration read: 1 stream(s)"}));
    QVERIFY(!messages.first().contains("pw@"));
  }

  // Many entries in one read: every stream is named by the rule on the
  // entries before its own (counted once for the whole list), one-field
  // entries and repeated URLs among them.
  void manyEntriesNamed() {
    // Nothing listens there: the streams only try to connect.
    const quint16 closed = testenv::freePort();
    QStringList entries;
    for (int i = 0; i < 300; ++i) {
      const QString url = QStringLiteral("//u%1:p@127.0.0.1:%2/N%3X")
                              .arg(i)
                              .arg(closed)
                              .arg(i % 97, 2, 10, QLatin1Char('0'));
      if (i % 50 == 7)
        entries << url; // one field: not counted
      if (i % 50 == 9)
        entries << entries.last(); // the same URL again: left out, but counted
      entries << url + " ZERO 50 8 no";
    }
    // The rule as it is written, entry by entry.
    QList<QByteArray> expected;
    QSet<QString> urls;
    for (int i = 0; i < entries.size(); ++i) {
      const QStringList f = entries[i].split(' ');
      if (f.size() < 5 || urls.contains(f[0]))
        continue;
      urls.insert(f[0]);
      int count = 0;
      for (int j = 0; j < i; ++j) {
        const QStringList g = entries[j].split(' ');
        count += g.size() >= 2 && QUrl(g[0]).path() == QUrl(f[0]).path() ? 1 : 0;
      }
      const QString name = QUrl(f[0]).path().mid(1);
      expected << (count == 0 ? name : name.chopped(1) + QString::number(count)).toLatin1();
    }
    setEntries(entries);
    std::unique_ptr<vyrCaster> caster(newCaster());
    caster->slotReadMountPoints();
    QCOMPARE(idsOf(reads.last()), expected);
    QCOMPARE(messages.last(), QByteArray("Configuration read: 300 stream(s)"));
  }

  // A thread that the system does not start is said once and tried again.
  void threadStartRetried() {
    FakePeer a(icy);
    std::unique_ptr<vyrCaster> caster(newCaster());
    vyrGetThread* t = new vyrGetThread(vyrSettings::stream(), QUrl(entry(a).section(' ', 0, 0)),
                                       "ZERO", "", "", "no", 0);
    // Below the smallest stack the system allows: the start fails.
    t->setStackSize(1);
    caster->addGetThread(t);
    QVERIFY(!t->isRunning());
    QCOMPARE(messages, QList<QByteArray>{"MNT0: Cannot start the stream's thread, trying again"});
    t->setStackSize(0);
    QTRY_COMPARE_WITH_TIMEOUT(a.connections(), 1, 15000);
    QCOMPARE(messages.size(), 1);
  }

  void fileModeThreadAdded() {
    QFile f(home.filePath("abcd0330.rtc"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, 'z'));
    f.close();
    std::unique_ptr<vyrCaster> caster(newCaster());
    vyrGetThread* t =
        new vyrGetThread(vyrSettings::stream(), QFile::encodeName(f.fileName()), "ZERO");
    bool ended = false;
    t->setProgramEnd([&ended](int) { ended = true; });
    t->setRecordSink(t_assembly::recordSinkFor(*t, caster->settings().files));
    caster->addGetThread(t);
    QCOMPARE(caster->numStations(), 1);
    QVERIFY(t->wait(10000));
    QVERIFY(ended);
    caster.reset();
    QFile raw(
        home.filePath("abcd_" + QDateTime::currentDateTimeUtc().addSecs(18).toString("yyMMdd")));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(raw.readAll(), QByteArray(3000, 'z'));
  }
};

QTEST_GUILESS_MAIN(TestCaster)
#include "tst_caster.moc"
