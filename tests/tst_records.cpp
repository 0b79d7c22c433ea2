#include <QtTest>

#include <QThread>
#include <cstring>

#include "GPSDecoder.h"
#include "vyrportrecord.h"
#include "vyrutils.h"

namespace {
// Delivers one observation per byte given, numbered by the byte.
class FakeDecoder : public GPSDecoder {
 public:
  int Decode(char* buffer, int bufLen, QStringList&) override {
    for (int i = 0; i < bufLen; ++i) {
      t_obsInternal o = emptyObs();
      o.satNum = buffer[i];
      deliver(o);
    }
    return 0;
  }
};

// Emits from its own thread, so deliveries to the main thread are queued.
class Emitter : public QObject {
  Q_OBJECT
 public:
  void emitAll() {
    t_obsInternal obs;
    obs.satNum = 7;
    obs.GPSWeek = 1500;
    obs.GPSWeeks = 12345.5;
    obs.C1 = 20000000.125;
    emit newObs(QByteArray("ABCD0"), true, QList<t_obsInternal>{obs, obs});
    gpsephemeris eph{};
    eph.prn = 12;
    eph.sqrtA = 5153.7;
    eph.week = 1500;
    emit newGPSEph(eph);
    glonassephemeris glo{};
    glo.slot = 3;
    glo.x = 12345.678;
    emit newGlonassEph(glo);
  }
 signals:
  void newObs(QByteArray staID, bool firstObs, QList<t_obsInternal> epoch);
  void newGPSEph(gpsephemeris gpseph);
  void newGlonassEph(glonassephemeris glonasseph);
};

class Receiver : public QObject {
  Q_OBJECT
 public:
  QByteArray staID;
  bool firstObs = false;
  t_obsInternal obs;
  qsizetype epochSize = 0;
  gpsephemeris gps{};
  glonassephemeris glo{};
  int received = 0;
  QThread* deliveredIn = nullptr;
 public slots:
  void slotObs(QByteArray id, bool first, QList<t_obsInternal> epoch) {
    deliveredIn = QThread::currentThread();
    staID = id;
    firstObs = first;
    epochSize = epoch.size();
    obs = epoch.value(0);
    ++received;
  }
  void slotGps(gpsephemeris e) {
    gps = e;
    ++received;
  }
  void slotGlo(glonassephemeris e) {
    glo = e;
    ++received;
  }
};
} // namespace

class TestRecords : public QObject {
  Q_OBJECT
 private slots:
  void wireFormOfSampleRecord() {
    t_obsInternal r;
    std::strcpy(r.StatID, "ABCD0");
    r.satSys = 'G';
    r.satNum = 5;
    r.GPSWeek = 1500;
    r.GPSWeeks = 3600.0;
    const QByteArray w = portRecord::encode(r);
    QCOMPARE(w.size(), 136);
    QCOMPARE(w.mid(0, 4), QByteArray(4, '\0'));
    QCOMPARE(w.mid(4, 5), QByteArray("ABCD0"));
    QCOMPARE(w.mid(9, 16), QByteArray(16, '\0'));
    QCOMPARE(w.at(25), 'G');
    QCOMPARE(w.mid(26, 2), QByteArray(2, '\0'));
    QCOMPARE(w.mid(28, 4), QByteArray("\x00\x00\x00\x05", 4));
    QCOMPARE(w.mid(32, 4), QByteArray(4, '\0'));
    QCOMPARE(w.mid(36, 4), QByteArray("\x00\x00\x05\xdc", 4));
    QCOMPARE(w.mid(40, 8), QByteArray("\x40\xac\x20\x00\x00\x00\x00\x00", 8));
    // The indicators default to -1, the rest of the record to zero.
    QCOMPARE(w.mid(96, 16), QByteArray(16, '\xff'));
    QCOMPARE(w.mid(112, 24), QByteArray(24, '\0'));
  }

  void wireRoundTripAndFullStationId() {
    t_obsInternal r;
    std::memset(r.StatID, 'X', sizeof(r.StatID)); // no terminator in memory
    r.satSys = 'R';
    r.satNum = 24;
    r.GPSWeeks = 604799.9;
    r.C1 = 1.5;
    r.C2 = -2.25;
    r.P1 = 3e7;
    r.P2 = 4.0;
    r.L1 = -1e9;
    r.L2 = 6.5;
    r.slip_cnt_L1 = 3;
    r.lock_timei_L2 = 127;
    r.S1 = 45.5;
    r.S2 = 30.25;
    r.SNR1 = 7;
    r.SNR2 = 5;
    const QByteArray w = portRecord::encode(r);
    QCOMPARE(w.at(24), '\0');
    t_obsInternal b;
    QVERIFY(!portRecord::decode(w.constData(), 135, b));
    QVERIFY(portRecord::decode(w.constData(), w.size(), b));
    QCOMPARE(QByteArray(b.StatID), QByteArray(20, 'X'));
    QCOMPARE(portRecord::encode(b), w);
    // Appended after other bytes, the same record.
    QByteArray after("BEGOBS");
    portRecord::append(after, b);
    QCOMPARE(after, "BEGOBS" + w);
  }

  void defaults() {
    const t_obsInternal r;
    QCOMPARE(r.satSys, ' ');
    QCOMPARE(QByteArray(r.StatID), QByteArray());
    for (const t_obsInternal* x : {&r}) {
      QCOMPARE(x->flags, 0);
      QCOMPARE(x->satNum, 0);
      QCOMPARE(x->slot, 0);
      QCOMPARE(x->GPSWeek, 0);
      for (double v : {x->GPSWeeks, x->C1, x->C2, x->P1, x->P2, x->L1, x->L2, x->S1, x->S2})
        QCOMPARE(v, 0.0);
      for (int v : {x->slip_cnt_L1, x->slip_cnt_L2, x->lock_timei_L1, x->lock_timei_L2})
        QCOMPARE(v, -1);
      QCOMPARE(x->SNR1, 0);
      QCOMPARE(x->SNR2, 0);
    }
    const GPSDecoder::t_antInfo a;
    QCOMPARE(a.pointType, 0);
    QCOMPARE(a.antennaHeightValid, false);
    QCOMPARE(a.sourceMessage, 0);
  }

  void decoderDeliversValuesToItsSink() {
    FakeDecoder dec;
    QStringList err;
    char bytes[] = {3, 9};
    dec.Decode(bytes, 2, err); // no sink yet: dropped
    t_obsCollector sink;
    dec.setObsSink(&sink);
    dec.Decode(bytes, 2, err);
    dec.Decode(bytes, 1, err);
    QCOMPARE(sink.records.size(), size_t(3));
    QCOMPARE(sink.records[0].satNum, 3);
    QCOMPARE(sink.records[1].satNum, 9);
    QCOMPARE(sink.records[2].satNum, 3);
    // A new observation starts as a GPS satellite with nothing measured.
    QCOMPARE(sink.records[0].satSys, 'G');
    QCOMPARE(sink.records[0].C1, 0.0);
    QCOMPARE(sink.records[0].slip_cnt_L1, -1);
  }

  void mountPointEntry_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "//u:p@caster.example:2101/MNT0 RTCM_3 50.09 8.66 no" << true << "u"
                           << "p"
                           << "caster.example" << 2101 << "/MNT0";
    QTest::newRow("encoded") << "//a%20b%3Ac:p%40w%20d@h:80/X RTCM_2.3 1 2 yes" << true << "a b:c"
                             << "p@w d"
                             << "h" << 80 << "/X";
    QTest::newRow("four fields") << "//u:p@h:1/M RTCM_3 1 2" << false << ""
                                 << ""
                                 << "" << 0 << "";
  }
  void mountPointEntry() {
    QFETCH(QString, entry);
    QFETCH(bool, usable);
    t_mountPointEntry e;
    QCOMPARE(parseMountPointEntry(entry, e), usable);
    if (!usable)
      return;
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, path);
    QCOMPARE(e.url.userName(QUrl::FullyDecoded), user);
    QCOMPARE(e.url.password(QUrl::FullyDecoded), password);
    QCOMPARE(e.url.host(), host);
    QCOMPARE(e.url.port(), port);
    QCOMPARE(e.url.path(), path);
  }

  void recordsCrossQueuedConnections() {
    registerSharedMetaTypes();
    QThread worker;
    Emitter emitter;
    emitter.moveToThread(&worker);
    Receiver receiver;
    connect(&emitter, &Emitter::newObs, &receiver, &Receiver::slotObs);
    connect(&emitter, &Emitter::newGPSEph, &receiver, &Receiver::slotGps);
    connect(&emitter, &Emitter::newGlonassEph, &receiver, &Receiver::slotGlo);
    worker.start();
    QMetaObject::invokeMethod(&emitter, &Emitter::emitAll, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.received, 3, 5000);
    worker.quit();
    worker.wait();
    QCOMPARE(receiver.deliveredIn, QThread::currentThread());
    QCOMPARE(receiver.staID, QByteArray("ABCD0"));
    QVERIFY(receiver.firstObs);
    QCOMPARE(receiver.epochSize, qsizetype(2));
    QCOMPARE(receiver.obs.satNum, 7);
    QCOMPARE(receiver.obs.GPSWeeks, 12345.5);
    QCOMPARE(receiver.obs.C1, 20000000.125);
    QCOMPARE(receiver.gps.prn, 12);
    QCOMPARE(receiver.gps.sqrtA, 5153.7);
    QCOMPARE(receiver.gps.week, 1500);
    QCOMPARE(receiver.glo.slot, 3);
    QCOMPARE(receiver.glo.x, 12345.678);
  }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
