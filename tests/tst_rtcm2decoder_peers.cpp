// The RTCM 2 decoder on real captures, read in chunks as a stream thread
// reads them, against gpsdecode's decode of every message. Skips without the
// captures or the peer.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

#include "RTCM2/RTCM2Decoder.h"
#include "obstap.h"
#include "rtcm3peers.h"
#include "testenv.h"
#include "vyrconstants.h"

namespace {

struct Run {
  QList<t_obsInternal> records;
  QList<int> types;
  QStringList descriptors;
  QList<GPSDecoder::t_antInfo> positions;
  int epochCalls = 0;
};

Run decodeInChunks(const QString& path, int chunk) {
  Run run;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return run;
  RTCM2Decoder decoder("TEST");
  t_obsTap tap(decoder);
  for (QByteArray bytes = f.read(chunk); !bytes.isEmpty(); bytes = f.read(chunk)) {
    QStringList errmsg;
    if (decoder.Decode(bytes.data(), int(bytes.size()), errmsg) == 0)
      ++run.epochCalls;
    run.records << tap.take();
    run.types += decoder.messageTypes;
    run.descriptors += decoder.antennaDescriptors;
    run.positions += decoder.antennaPositions;
    decoder.messageTypes.clear();
    decoder.antennaDescriptors.clear();
    decoder.antennaPositions.clear();
  }
  return run;
}

QList<QJsonObject> gpsdecodeMessages(const QString& capture) {
  QList<QJsonObject> out;
  const QString exe = rtcm3peers::program("gpsdecode");
  QByteArray text;
  if (exe.isEmpty() || !rtcm3peers::runPeer(exe, {QStringLiteral("-j")}, capture, &text))
    return out;
  for (const QByteArray& line : text.split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.value(QStringLiteral("class")).toString() == QStringLiteral("RTCM2"))
      out << o;
  }
  return out;
}

// Phase in cycles modulo the 2^23-cycle ambiguity.
double phaseMod(double cycles) {
  const double a = 8388608.0;
  return cycles - a * std::floor(cycles / a);
}

} // namespace

class TestRtcm2DecoderPeers : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase() { testenv::resetUtcNow(); }
  void bendAgainstGpsdecode_data();
  void bendAgainstGpsdecode();
  void gloCapture();

 private:
  QString bend;
  QList<QJsonObject> peer;
};

void TestRtcm2DecoderPeers::initTestCase() {
  // The capture's hour (see the samples' notes).
  testenv::setUtcNow(QDateTime(QDate(2020, 1, 15), QTime(3, 49, 36), Qt::UTC));
  bend = rtcm3peers::sample(QStringLiteral("gpsd/daemon-rtcm2.bend.log"));
  if (!bend.isEmpty())
    peer = gpsdecodeMessages(bend);
}

void TestRtcm2DecoderPeers::bendAgainstGpsdecode_data() {
  QTest::addColumn<int>("chunk");
  QTest::newRow("1 byte") << 1;
  QTest::newRow("7 bytes") << 7;
  QTest::newRow("1024 bytes") << 1024;
}

void TestRtcm2DecoderPeers::bendAgainstGpsdecode() {
  QFETCH(int, chunk);
  if (bend.isEmpty())
    VYR_SKIP_OR_FAIL("sample gpsd/daemon-rtcm2.bend.log absent");
  if (peer.isEmpty())
    VYR_SKIP_OR_FAIL("gpsdecode absent or failed");
  const Run run = decodeInChunks(bend, chunk);

  // Every message, in order; the first one has no word before it.
  QList<int> peerTypes;
  for (const QJsonObject& o : peer)
    peerTypes << o.value(QStringLiteral("type")).toInt();
  QVERIFY(!run.types.isEmpty());
  QCOMPARE(run.types, peerTypes.mid(peerTypes.size() - run.types.size()));
  QVERIFY(peerTypes.size() - run.types.size() <= 1);

  // Station messages.
  QList<QJsonObject> t3, t22, t23, t24;
  QMap<double, QList<QJsonObject>> obsByTime; // Z-count + tom -> 18/19 messages
  for (const QJsonObject& o : peer.mid(peer.size() - run.types.size())) {
    const int type = o.value(QStringLiteral("type")).toInt();
    if (type == 3)
      t3 << o;
    if (type == 22)
      t22 << o;
    if (type == 23)
      t23 << o;
    if (type == 24)
      t24 << o;
    if (type == 18 || type == 19) {
      const double t = o.value(QStringLiteral("zcount")).toDouble() +
                       o.value(QStringLiteral("tom")).toDouble() * 1e-6;
      obsByTime[std::floor(t * 100 + 0.5) / 100] << o;
    }
  }
  QCOMPARE(run.descriptors.size(), t23.size());
  for (int i = 0; i < t23.size(); ++i)
    QCOMPARE(run.descriptors[i], t23[i].value(QStringLiteral("ad")).toString());

  QList<GPSDecoder::t_antInfo> apc, arp;
  for (const GPSDecoder::t_antInfo& a : run.positions)
    (a.sourceMessage == 3 ? apc : arp) << a;
  QCOMPARE(apc.size(), t3.size());
  QCOMPARE(arp.size(), t24.size());
  for (int i = 0; i < apc.size(); ++i) {
    QCOMPARE(apc[i].pointType, 1);
    // A message 22 precedes each message 3 here: its offsets (the peer
    // prints centimetres) are added.
    const QJsonObject& off = t22[std::min(i, int(t22.size()) - 1)];
    QVERIFY(std::fabs(apc[i].xx - t3[i].value("x").toDouble() - off.value("dx").toDouble() / 100) <
            1e-6);
    QVERIFY(std::fabs(apc[i].yy - t3[i].value("y").toDouble() - off.value("dy").toDouble() / 100) <
            1e-6);
    QVERIFY(std::fabs(apc[i].zz - t3[i].value("z").toDouble() - off.value("dz").toDouble() / 100) <
            1e-6);
  }
  for (int i = 0; i < arp.size(); ++i) {
    QCOMPARE(arp[i].pointType, 0);
    QCOMPARE(arp[i].antennaHeightValid, false);
    // The peer reads the positive Z alike; its negative X and Y are not
    // sign-extended, so they are checked against message 3 (a reference
    // point near the phase centre).
    QVERIFY(std::fabs(arp[i].zz - t24[i].value("z").toDouble()) < 1e-4);
    QVERIFY(std::fabs(arp[i].xx - apc.first().xx) < 1.0);
    QVERIFY(std::fabs(arp[i].yy - apc.first().yy) < 1.0);
  }

  // Observations: one per satellite of each complete epoch.
  QMap<double, QList<t_obsInternal>> byTime;
  for (const t_obsInternal& r : run.records)
    byTime[std::fmod(r.GPSWeeks, 3600.0)] << r;
  QCOMPARE(run.epochCalls > 0, true);
  int epochs = 0;
  for (auto it = obsByTime.constBegin(); it != obsByTime.constEnd(); ++it) {
    const QList<QJsonObject>& msgs = it.value();
    if (msgs.size() < 4)
      continue; // the epoch the capture cut
    ++epochs;
    QVERIFY2(byTime.contains(it.key()), qPrintable(QString::number(it.key())));
    const QList<t_obsInternal>& recs = byTime[it.key()];
    for (const QJsonObject& m : msgs) {
      // "f" is the two-bit field whose first bit marks L2.
      const bool l2 = (m.value("f").toInt() & 2) != 0;
      const bool phase = m.value("type").toInt() == 18;
      const QJsonArray sats = m.value("satellites").toArray();
      QCOMPARE(recs.size(), sats.size());
      for (const QJsonValue& v : sats) {
        const QJsonObject s = v.toObject();
        const int id = s.value("ident").toInt();
        const auto rec = std::find_if(recs.begin(), recs.end(),
                                      [id](const t_obsInternal& r) { return r.satNum == id; });
        QVERIFY(rec != recs.end());
        QCOMPARE(rec->satSys, 'G');
        if (phase) {
          // The peer prints the raw 32-bit field; the decoder reverses its sign.
          const double raw = double(qint32(quint32(s.value("carrierphase").toDouble())));
          const double expected = phaseMod(-raw / 256.0);
          const double got = phaseMod(l2 ? rec->L2 : rec->L1);
          QVERIFY2(std::fabs(got - expected) < 1e-6, qPrintable(QString::number(got - expected)));
          QCOMPARE(l2 ? rec->slip_cnt_L2 : rec->slip_cnt_L1, s.value("clc").toInt());
          // Resolved to the code range within half an ambiguity.
          const double lambda = l2 ? gpsWavelengthL2 : gpsWavelengthL1;
          QVERIFY(std::fabs((l2 ? rec->L2 : rec->L1) * lambda - rec->C1) < 4194304.0 * lambda);
        } else {
          const double range = s.value("pseudorange").toDouble() * 0.02;
          const bool pcode = s.value("pc").toInt() == 1;
          const double got = l2 ? rec->P2 : (pcode ? rec->P1 : rec->C1);
          QVERIFY(std::fabs(got - range) < 1e-6);
        }
      }
    }
  }
  QCOMPARE(byTime.size(), epochs);
  QVERIFY(epochs >= 27);
  // The capture's hour: 2020-01-15 03:xx GPS, week 2088, Wednesday.
  QCOMPARE(run.records.first().GPSWeek, 2088);
  QCOMPARE(std::floor(run.records.first().GPSWeeks / 3600.0), 3.0 * 24 + 3);
}

void TestRtcm2DecoderPeers::gloCapture() {
  const QString path = rtcm3peers::sample(QStringLiteral("rtklib/testglo.rtcm2"));
  if (path.isEmpty())
    VYR_SKIP_OR_FAIL("sample rtklib/testglo.rtcm2 absent");
  testenv::setUtcNow(QDateTime(QDate(2009, 12, 18), QTime(23, 13, 0), Qt::UTC));
  const Run run = decodeInChunks(path, 1024);
  testenv::setUtcNow(QDateTime(QDate(2020, 1, 15), QTime(3, 49, 36), Qt::UTC));
  // Message counts of the capture (receiver text before it is skipped).
  QMap<int, int> counts;
  for (int t : run.types)
    ++counts[t];
  QVERIFY2(counts.value(18) >= 743 && counts.value(19) >= 743,
           qPrintable(QString("%1 %2").arg(counts.value(18)).arg(counts.value(19))));
  QCOMPARE(counts.value(3), 18);
  QCOMPARE(counts.value(22), 36);
  // GPS and GLONASS epochs, 9 + 6 satellites at most.
  QMap<double, int> gps, glo;
  for (const t_obsInternal& r : run.records)
    ++(r.satSys == 'G' ? gps : glo)[r.GPSWeeks];
  QVERIFY2(gps.size() >= 185, qPrintable(QString::number(gps.size())));
  // GLONASS packets carry no time of their own: they join a GPS epoch, the
  // first one too (its GPS packets announce more of the epoch).
  QCOMPARE(glo.size(), gps.size());
  for (auto it = glo.constBegin(); it != glo.constEnd(); ++it)
    QVERIFY(gps.contains(it.key()));
  for (int n : gps)
    QVERIFY(n <= 9);
  for (int n : glo)
    QVERIFY(n <= 6);
  for (const t_obsInternal& r : run.records) {
    QVERIFY(r.satNum >= 1 && r.satNum <= 32);
    QCOMPARE(r.GPSWeek, 1562);
  }

  // convbin reads RTCM 2 as well: the same epochs, satellites, ranges and
  // phases (these modulo the 2^23 cycles that the messages leave open), and
  // no value that convbin has not.
  const QString convbin = rtcm3peers::program("convbin");
  if (convbin.isEmpty())
    VYR_SKIP_OR_FAIL("convbin absent");
  QTemporaryDir tmp;
  const QString obsPath = tmp.filePath("glo.obs");
  QVERIFY(rtcm3peers::runPeer(
      convbin,
      {"-r", "rtcm2", "-tr", "2009/12/18", "23:13:00", "-v", "3.00", "-os", "-o", obsPath, path},
      QString()));
  rtcm3peers::RinexObs theirs;
  QVERIFY(rtcm3peers::readRinexObs(obsPath, theirs));
  QMap<qint64, QList<t_obsInternal>> ours;
  for (const t_obsInternal& r : run.records)
    ours[rtcm3peers::gpsMsecs(r.GPSWeek, r.GPSWeeks)] << r;
  QCOMPARE(ours.keys(), theirs.epochs.keys());
  QMap<QString, int> compared;
  for (auto it = ours.constBegin(); it != ours.constEnd(); ++it) {
    const auto& peerEpoch = theirs.epochs[it.key()];
    QCOMPARE(it.value().size(), peerEpoch.size());
    for (const t_obsInternal& r : it.value()) {
      const QString sat = QString::asprintf("%c%02d", r.satSys, r.satNum);
      QVERIFY2(peerEpoch.contains(sat), qPrintable(sat));
      const auto& v = peerEpoch[sat];
      const std::pair<const char*, double> values[] = {
          {"C1C", r.C1}, {"C2P", r.P2}, {"L1C", r.L1}, {"L2P", r.L2}};
      for (const auto& ours : values) {
        const QString what = sat + ' ' + ours.first;
        QCOMPARE(ours.second != 0.0, v.value(ours.first) != 0.0);
        double diff = ours.second - v.value(ours.first);
        if (ours.first[0] == 'L')
          diff = phaseMod(diff + 4194304.0) - 4194304.0;
        QVERIFY2(std::fabs(diff) < 1e-3, qPrintable(what));
        compared[ours.first] += ours.second != 0.0;
      }
      QCOMPARE(r.C2, 0.0);
      QCOMPARE(r.P1, 0.0);
    }
  }
  qInfo() << "values equal to convbin's:" << compared;
  QVERIFY(compared.value("C1C") > 2700 && compared.value("L2P") > 2500);
}

QTEST_GUILESS_MAIN(TestRtcm2DecoderPeers)
#include "tst_rtcm2decoder_peers.moc"
