// The RTCM 3 stream decoder, fed through Decode with frames built field by
// field: observation records, message lists, ephemeris signals, the result,
// the choice between observation and correction stream, and the correction
// latency log.

#include <QtTest>

#include <cmath>
#include <memory>

#include "RTCM3/RTCM3Decoder.h"
#include "RTCM3/RTCM3coDecoder.h"
#include "rtcm3encoder.h"
#include "testenv.h"
#include "vyrdecoderchoice.h"
#include "vyrsettings.h"

using rtcm3enc::Bytes;
using rtcm3enc::ObsHeader;
using rtcm3enc::ObsSat;
using rtcm3enc::Payload;

namespace {

const int week0 = 1562; // December 2009: GPS - UTC = 15 s
const int second0 = 515100;

// Sets the clock to a GPS second of week0 (the following weeks for larger values).
void setGpsNow(double gpsSecond) { testenv::setGpsNow(week0, gpsSecond); }

using rtcm3enc::glonassTod;
using rtcm3enc::observations;
Payload gpsObs(int type, int second, bool more, const std::vector<ObsSat>& sats) {
  return observations(type, uint32_t(second) * 1000u, more, sats);
}
Payload gloObs(int type, int second, bool more, const std::vector<ObsSat>& sats) {
  return observations(type, glonassTod(second), more, sats);
}

ObsSat sat(int id, int ambiguity = 70) {
  ObsSat s;
  s.id = id;
  s.range = 1000000 + uint32_t(id);
  s.phase1 = 2000; // +1 m
  s.lock1 = 100;
  s.ambiguity = ambiguity;
  s.cnr1 = 180; // 45 dB-Hz
  s.l2Code = 1;
  s.code2 = -50;    // -1 m
  s.phase2 = -4000; // -2 m
  s.lock2 = 90;
  s.cnr2 = 160; // 40 dB-Hz
  return s;
}

// A correction message as the stand-in below reads it: message number, then
// the epoch second in 20 bits.
Payload correction(int second, int type = 4056) {
  Payload p;
  p.u(12, type).u(20, uint64_t(second));
  return p;
}

Bytes frames(const QList<Payload>& payloads) {
  Bytes out;
  for (const Payload& p : payloads)
    rtcm3enc::append(out, rtcm3enc::frame(p));
  return out;
}

// Stands in for the correction decoder: takes frames of messages 4050 to 4057
// and lists their epoch seconds.
class FakeCorrections : public RTCM3coDecoder {
 public:
  FakeCorrections() : RTCM3coDecoder(QStringLiteral("FAKE")), ctx(rtcm3enc::newContext()) {}
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override {
    errmsg.clear();
    ++calls;
    int result = -1;
    rtcm3enc::feedBytes(*ctx, reinterpret_cast<const uint8_t*>(buffer), size_t(bufLen),
                        [&](int r, RTCM3ParseContext& c) {
                          if (r < 4050 || r > 4057)
                            return;
                          const unsigned char* p = c.frameBuffer + 3;
                          const int second = ((p[1] & 0x0f) << 16) | (p[2] << 8) | p[3];
                          correctionEpochs << second;
                          result = 0;
                        });
    return result;
  }
  int calls = 0;

 private:
  std::unique_ptr<RTCM3ParseContext> ctx;
};

struct Decoder {
  FakeCorrections* corrections;
  std::unique_ptr<RTCM3Decoder> d;
  std::unique_ptr<QSignalSpy> messages;
  t_obsCollector obs;
  explicit Decoder(const QString& staID = QStringLiteral("ABCD0"))
      : corrections(new FakeCorrections),
        d(new RTCM3Decoder(staID, vyrSettings::decoders().rtcm3, corrections)),
        messages(new QSignalSpy(d.get(), &RTCM3Decoder::newMessage)) {
    d->setObsSink(&obs);
  }
  // The observations delivered since the last call.
  void clearRecords() { obs.records.clear(); }
  int decode(const Bytes& bytes) {
    QStringList errmsg{QStringLiteral("stale")};
    Bytes copy = bytes;
    const int r = d->Decode(reinterpret_cast<char*>(copy.data()), int(copy.size()), errmsg);
    if (!errmsg.isEmpty())
      qWarning() << "error list not empty:" << errmsg;
    return r;
  }
  int decode(const QList<Payload>& payloads) { return decode(frames(payloads)); }
  QList<t_obsInternal> records() const {
    return QList<t_obsInternal>(obs.records.begin(), obs.records.end());
  }
  QStringList log() const {
    QStringList out;
    for (const QList<QVariant>& args : *messages)
      out << QString::fromLatin1(args.at(0).toByteArray());
    return out;
  }
};

QString satOf(const t_obsInternal& o) { return QString::asprintf("%c%02d", o.satSys, o.satNum); }

QStringList satsOf(const QList<t_obsInternal>& records) {
  QStringList out;
  for (const t_obsInternal& o : records)
    out << satOf(o);
  return out;
}

// Every field of a record, for comparing whole record lists.
QString text(const t_obsInternal& o) {
  return QString::asprintf(
      "%c%02d %d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %d %d %d %d %.2f %.2f %d %d", o.satSys,
      o.satNum, o.GPSWeek, o.GPSWeeks, o.C1, o.C2, o.P1, o.P2, o.L1, o.L2, o.slip_cnt_L1,
      o.slip_cnt_L2, o.lock_timei_L1, o.lock_timei_L2, o.S1, o.S2, o.SNR1, o.SNR2);
}

const char* const moduloLine = "ABCD0: No valid RINEX! All values are modulo 299792.458!";

} // namespace

class TestRtcm3Decoder : public QObject {
  Q_OBJECT
  QTemporaryDir home;

  void setScan(const QString& messTypes, const QString& perfIntr = QString()) {
    QSettings s;
    s.setValue("messTypes", messTypes);
    s.setValue("perfIntr", perfIntr);
  }

 private slots:
  void initTestCase() {
    testenv::isolateSettings(home);
    registerSharedMetaTypes();
  }
  void init() {
    setScan(QString());
    setGpsNow(second0);
  }
  void cleanup() { testenv::resetUtcNow(); }

  // One satellite in every observation message: which record field each value
  // reaches, with its SNR digit and lock-time indicator.
  void observationFields_data() {
    QTest::addColumn<int>("type");
    for (int type : {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012})
      QTest::newRow(qPrintable(QString::number(type))) << type;
  }
  void observationFields() {
    QFETCH(int, type);
    const bool glonass = type >= 1009;
    const int variant = type - (glonass ? 1009 : 1001);
    const bool ambiguity = variant == 1 || variant == 3;
    const bool l2 = variant >= 2;
    const bool cnr2 = variant == 3;

    ObsSat s = sat(5, glonass ? 33 : 70);
    if (glonass) {
      s.channel = 4; // k = -3
      s.l1Code = 1;  // P code on L1: the second source of C1/P1 and L1
      s.l2Code = 0;  // C/A on L2
    }
    Decoder dec;
    QCOMPARE(dec.decode({glonass ? gloObs(type, second0, false, {s})
                                 : observations(type, second0 * 1000u + 200, false, {s})}),
             0);
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::observationStream));
    QCOMPARE(dec.d->messageTypes, QList<int>{type});
    QCOMPARE(dec.log(), ambiguity ? QStringList() : QStringList{moduloLine});

    const QList<t_obsInternal> r = dec.records();
    QCOMPARE(r.size(), 1);
    const t_obsInternal& o = r[0];
    QCOMPARE(o.satSys, glonass ? 'R' : 'G');
    QCOMPARE(o.satNum, 5);
    QCOMPARE(o.GPSWeek, week0);
    QCOMPARE(o.GPSWeeks, glonass ? double(second0) : second0 + 0.2);
    QCOMPARE(QByteArray(o.StatID), QByteArray());
    QCOMPARE(o.slot, 0);
    QCOMPARE(o.slip_cnt_L1, -1);
    QCOMPARE(o.slip_cnt_L2, -1);

    using namespace rtcm3enc;
    const double range = s.range * 0.02;
    const double unit = glonass ? glonassAmbiguityUnit : gpsAmbiguityUnit;
    const double a = ambiguity ? s.ambiguity * unit : 0.0;
    const double l1 = glonass ? glonassWavelengthL1(-3) : gpsWavelengthL1;
    const double l2w = glonass ? glonassWavelengthL2(-3) : gpsWavelengthL2;
    QCOMPARE(o.C1, glonass ? 0.0 : range + a);
    QCOMPARE(o.P1, glonass ? range + a : 0.0);
    QCOMPARE(o.L1, (range + 1.0 + a) / l1);
    QCOMPARE(o.S1, ambiguity ? 45.0 : 0.0);
    QCOMPARE(o.SNR1, ambiguity ? 9 : 0);
    QCOMPARE(o.lock_timei_L1, 100);
    if (l2) {
      QCOMPARE(o.C2, glonass ? range - 1.0 + a : 0.0);
      QCOMPARE(o.P2, glonass ? 0.0 : range - 1.0 + a);
      QCOMPARE(o.L2, (range - 2.0 + a) / l2w);
      QCOMPARE(o.lock_timei_L2, 90);
    } else {
      QCOMPARE(o.C2, 0.0);
      QCOMPARE(o.P2, 0.0);
      QCOMPARE(o.L2, 0.0);
      QCOMPARE(o.lock_timei_L2, -1);
    }
    QCOMPARE(o.S2, cnr2 ? 40.0 : 0.0);
    QCOMPARE(o.SNR2, cnr2 ? 9 : 0);
  }

  // A station with more satellites than an epoch holds: 64 records per
  // epoch, and one log line for the stream.
  void moreSatellitesThanAnEpochHolds() {
    std::vector<ObsSat> gpsSats, sbasSats, gloSats;
    for (int id = 1; id <= 31; ++id)
      gpsSats.push_back(sat(id));
    for (int id = 40; id <= 63; ++id)
      sbasSats.push_back(sat(id));
    for (int slot = 1; slot <= 24; ++slot)
      gloSats.push_back(sat(slot, 33));
    Decoder dec;
    for (int e = 0; e < 3; ++e) {
      QCOMPARE(dec.decode({gpsObs(1004, second0 + e, true, gpsSats),
                           gpsObs(1004, second0 + e, true, sbasSats),
                           gloObs(1012, second0 + e, false, gloSats)}),
               0);
      const QList<t_obsInternal> r = dec.records();
      QCOMPARE(r.size(), 64);
      QCOMPARE(satOf(r.last()), QString("R09"));
      dec.clearRecords();
    }
    QCOMPARE(dec.log(),
             QStringList{"ABCD0: More than 64 satellites in one epoch, the others are dropped"});
  }

  // GPS, SBAS and GLONASS in one epoch; GPS 5 and GLONASS 5 keep their own
  // lock-time indicators.
  void mixedEpochNumbersAndLocks() {
    ObsSat g5 = sat(5), sbas = sat(45), r5 = sat(5, 33), r24 = sat(24, 33);
    g5.lock1 = 11;
    g5.lock2 = 12;
    sbas.lock1 = 21;
    sbas.lock2 = 22;
    r5.lock1 = 55;
    r5.lock2 = 66;
    r24.lock1 = 77;
    r24.lock2 = 88;
    Decoder dec;
    QCOMPARE(dec.decode({gpsObs(1004, second0, true, {g5, sbas})}), -1);
    QVERIFY(dec.obs.records.empty());
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::undecided));
    QCOMPARE(dec.decode({gloObs(1012, second0, false, {r5, r24})}), 0);
    const QList<t_obsInternal> r = dec.records();
    QCOMPARE(satsOf(r), (QStringList{"G05", "S25", "R05", "R24"}));
    const int locks[][2] = {{11, 12}, {21, 22}, {55, 66}, {77, 88}};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(r[i].lock_timei_L1, locks[i][0]);
      QCOMPARE(r[i].lock_timei_L2, locks[i][1]);
      QCOMPARE(r[i].GPSWeeks, double(second0));
    }
    QCOMPARE(dec.d->messageTypes, (QList<int>{1004, 1012}));
  }

  // Without a valid L1 phase difference the L1 fields stay at their defaults.
  void invalidL1Phase() {
    ObsSat s = sat(9);
    s.phase1 = rtcm3enc::invalidPhase;
    Decoder dec;
    QCOMPARE(dec.decode({gpsObs(1004, second0, false, {s})}), 0);
    const t_obsInternal o = dec.records().at(0);
    QCOMPARE(o.C1, 0.0);
    QCOMPARE(o.L1, 0.0);
    QCOMPARE(o.SNR1, 0);
    QCOMPARE(o.lock_timei_L1, -1);
    QCOMPARE(o.S1, 45.0);
    QVERIFY(o.L2 != 0.0);
    QCOMPARE(o.lock_timei_L2, 90);
  }

  // Epochs of modulo-only messages are logged once each and still delivered.
  void moduloEpochsLoggedOnce() {
    Decoder dec;
    QCOMPARE(dec.decode({gpsObs(1001, second0, false, {sat(1), sat(2)}),
                         gpsObs(1001, second0 + 1, false, {sat(1), sat(2)})}),
             0);
    QCOMPARE(dec.log(), (QStringList{moduloLine, moduloLine}));
    QCOMPARE(int(dec.obs.records.size()), 4);
    QCOMPARE(dec.records().at(3).GPSWeeks, double(second0 + 1));
  }

  void stationMessages() {
    Decoder dec;
    QCOMPARE(dec.decode({rtcm3enc::antennaPosition(1005, 38234567891LL, -7654321234LL, 1LL),
                         rtcm3enc::antennaPosition(1006, -1LL, 20000LL, 49876543210LL, 15432),
                         rtcm3enc::antennaDescriptor(1007, "LEIAT504        LEIS"),
                         rtcm3enc::antennaDescriptor(1008, "TRM29659.00"),
                         rtcm3enc::antennaDescriptor(1033, "ASH701945E_M    NONE"),
                         rtcm3enc::bare(1013, 8)}),
             -1);
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::undecided));
    QCOMPARE(dec.d->messageTypes, (QList<int>{1005, 1006, 1007, 1008, 1033, 1013}));
    QCOMPARE(dec.d->antennaDescriptors,
             (QStringList{"LEIAT504        LEIS", "TRM29659.00", "ASH701945E_M    NONE"}));
    QCOMPARE(dec.d->antennaPositions.size(), 2);
    const GPSDecoder::t_antInfo& a = dec.d->antennaPositions[0];
    QCOMPARE(a.xx, 38234567891 * 0.0001);
    QCOMPARE(a.yy, -7654321234 * 0.0001);
    QCOMPARE(a.zz, 0.0001);
    QCOMPARE(a.pointType, 0);
    QCOMPARE(a.sourceMessage, 1005);
    QCOMPARE(a.antennaHeightValid, false);
    QCOMPARE(a.antennaHeight, 0.0);
    const GPSDecoder::t_antInfo& b = dec.d->antennaPositions[1];
    QCOMPARE(b.xx, -0.0001);
    QCOMPARE(b.yy, 2.0);
    QCOMPARE(b.zz, 49876543210 * 0.0001);
    QCOMPARE(b.sourceMessage, 1006);
    QCOMPARE(b.antennaHeightValid, true);
    QCOMPARE(b.antennaHeight, 1.5432);
    QVERIFY(dec.obs.records.empty());
  }

  // Each 1019 and 1020 leaves as a value of its own.
  void ephemerisSignals() {
    Decoder dec;
    QSignalSpy gps(dec.d.get(), &RTCM3Decoder::newGPSEph);
    QSignalSpy glo(dec.d.get(), &RTCM3Decoder::newGlonassEph);
    rtcm3enc::GpsEphFields f;
    f.id = 28;
    f.week = week0 - 1024;
    f.iode = 77;
    f.toe = 32000; // 512000 s, near the clock
    f.sqrtA = 2702000000u;
    rtcm3enc::GpsEphFields f2 = f;
    f2.id = 3;
    f2.iode = 12;
    rtcm3enc::GloEphFields g;
    g.slot = 9;
    g.channel = 5;
    g.tb = 90;
    QCOMPARE(dec.decode({rtcm3enc::gpsEphemeris(f)}), 0);
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::observationStream));
    QCOMPARE(dec.decode({rtcm3enc::gpsEphemeris(f2), rtcm3enc::glonassEphemeris(g)}), 0);
    QCOMPARE(gps.size(), 2);
    QCOMPARE(glo.size(), 1);
    const gpsephemeris e1 = gps[0][0].value<gpsephemeris>();
    const gpsephemeris e2 = gps[1][0].value<gpsephemeris>();
    const glonassephemeris r = glo[0][0].value<glonassephemeris>();
    // The first record is a copy: the second message did not change it.
    QCOMPARE(e1.prn, 28);
    QCOMPARE(e1.iode, 77);
    QCOMPARE(e1.week, week0);
    QCOMPARE(e1.toe, 512000);
    QCOMPARE(e2.prn, 3);
    QCOMPARE(e2.iode, 12);
    QCOMPARE(r.slot, 9);
    QCOMPARE(r.frequencyChannel, -2);
    QCOMPARE(r.tb, 90 * 15 * 60);
    QCOMPARE(dec.d->messageTypes, (QList<int>{1019, 1019, 1020}));
  }

  void resultOfACall_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("firstResult");
    QTest::addColumn<int>("secondResult");
    const Bytes epoch = frames({gpsObs(1004, second0, false, {sat(1)})});
    const QByteArray whole = testenv::bytesOf(epoch);
    QTest::newRow("nothing, then the frame") << QByteArray() << -1 << 0;
    QTest::newRow("garbage") << QByteArray::fromHex("d30013") + QByteArray(40, 'x') << -1 << -1;
    QTest::newRow("half a frame") << whole.left(whole.size() / 2) << -1 << 0;
    QTest::newRow("bad CRC") << whole.left(whole.size() - 1) + char(whole.back() ^ 1) << -1 << -1;
    QTest::newRow("whole frame") << whole << 0 << -1;
  }
  // The second call brings the rest of the frame begun in the first.
  void resultOfACall() {
    QFETCH(QByteArray, first);
    QFETCH(int, firstResult);
    QFETCH(int, secondResult);
    const Bytes epoch = frames({gpsObs(1004, second0, false, {sat(1)})});
    const QByteArray whole = testenv::bytesOf(epoch);
    const QByteArray rest = whole.startsWith(first) ? whole.mid(first.size()) : QByteArray();
    Decoder dec;
    QCOMPARE(dec.decode(Bytes(first.begin(), first.end())), firstResult);
    QCOMPARE(dec.decode(Bytes(rest.begin(), rest.end())), secondResult);
    QCOMPARE(int(dec.obs.records.size()), firstResult == 0 || secondResult == 0 ? 1 : 0);
    QCOMPARE(dec.d->mode(), int(dec.obs.records.empty() ? RTCM3Decoder::undecided
                                                        : RTCM3Decoder::observationStream));
  }

  void chunkSizes_data() {
    QTest::addColumn<int>("chunk");
    for (int n : {1, 2, 7, 100, 1024, 100000})
      QTest::newRow(qPrintable(QString::number(n))) << n;
  }
  // Any cut of the byte stream gives the same records.
  void chunkSizes() {
    QFETCH(int, chunk);
    Bytes stream;
    for (int i = 0; i < 20; ++i) {
      rtcm3enc::append(stream, frames({gpsObs(1004, second0 + i, true, {sat(1), sat(7), sat(45)}),
                                       gloObs(1012, second0 + i, false, {sat(3, 33)})}));
      if (i % 5 == 0)
        rtcm3enc::append(stream, frames({rtcm3enc::antennaPosition(1006, 1, 2, 3, 4)}));
      // A false start between frames: a short candidate with a wrong CRC.
      rtcm3enc::append(stream, Bytes{0xd3, 0x00, 0x02, 0x3e, 0x80, 0x00, 0x00, 0x00});
    }
    Decoder whole;
    QCOMPARE(whole.decode(stream), 0);
    QStringList expected;
    for (const t_obsInternal& o : whole.records())
      expected << text(o);
    QCOMPARE(expected.size(), 80);

    Decoder cut;
    QStringList got;
    for (size_t i = 0; i < stream.size(); i += size_t(chunk)) {
      cut.decode(Bytes(stream.begin() + i, stream.begin() + std::min(stream.size(), i + chunk)));
      for (const t_obsInternal& o : cut.records())
        got << text(o);
      cut.clearRecords();
    }
    QCOMPARE(got, expected);
  }

  // A stream whose first success is a correction message stays a correction
  // stream: unless scanned, its bytes no longer reach the observation parser.
  void correctionStream_data() {
    QTest::addColumn<QString>("messTypes");
    QTest::addColumn<bool>("parsed");
    QTest::newRow("not scanned") << QString() << false;
    QTest::newRow("other station scanned") << "WXYZ0" << false;
    QTest::newRow("scanned") << "ABCD0" << true;
    QTest::newRow("ALL") << "ALL" << true;
  }
  void correctionStream() {
    QFETCH(QString, messTypes);
    QFETCH(bool, parsed);
    setScan(messTypes);
    Decoder dec;
    QCOMPARE(dec.decode({correction(100)}), 0);
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::correctionStream));
    QCOMPARE(dec.d->messageTypes, parsed ? QList<int>{4056} : QList<int>());
    dec.d->messageTypes.clear();

    QCOMPARE(dec.decode({correction(105, 4050), gpsObs(1004, second0, false, {sat(2)})}), 0);
    QCOMPARE(dec.d->messageTypes, parsed ? (QList<int>{4050, 1004}) : QList<int>());
    QCOMPARE(int(dec.obs.records.size()), parsed ? 1 : 0);
    // Observations alone decode nothing for the correction decoder; the
    // parser's epoch counts only when the stream is scanned.
    QCOMPARE(dec.decode({gpsObs(1004, second0 + 1, false, {sat(2)})}), parsed ? 0 : -1);
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::correctionStream));
    QCOMPARE(dec.corrections->calls, 3);
    QVERIFY(dec.corrections->correctionEpochs.isEmpty());
  }

  // Once an observation stream, the correction decoder is fed no more.
  void observationStreamStays() {
    Decoder dec;
    QCOMPARE(dec.decode({rtcm3enc::antennaDescriptor(1007, "ANT")}), -1);
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::undecided));
    QCOMPARE(dec.decode({gpsObs(1004, second0, false, {sat(2)})}), 0);
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::observationStream));
    QCOMPARE(dec.corrections->calls, 2);
    dec.d->messageTypes.clear();
    QCOMPARE(dec.decode({correction(100)}), -1);
    QCOMPARE(dec.corrections->calls, 2);
    QCOMPARE(dec.d->mode(), int(RTCM3Decoder::observationStream));
    QCOMPARE(dec.d->messageTypes, QList<int>{4056});
  }

  // The latency log of correction epochs, one line per interval, logged at
  // the first epoch of the next.
  void correctionLatency() {
    setScan(QString(), "1 min");
    Decoder dec;
    const int start = 518400; // a full minute (day 6, 00:00)
    auto epoch = [&](int second, double latency) {
      setGpsNow(second + latency);
      QCOMPARE(dec.decode({correction(second)}), 0);
    };
    // Minute 1: 12 epochs every 5 s, latencies 1 and 2 alternating.
    for (int i = 0; i < 12; ++i)
      epoch(start + 5 * i, 1 + i % 2);
    QCOMPARE(dec.log(), QStringList());
    // Minute 2 opens: the first line, without gaps; mean spacing is now 4 s.
    epoch(start + 60, 0.5);
    QCOMPARE(dec.log(),
             QStringList{"ABCD0: Mean latency 1.5 sec, min 1, max 2, rms 0.5, 12 epochs"});
    // The same second again is not counted.
    epoch(start + 60, 9);
    for (int i = 1; i < 12; ++i)
      epoch(start + 60 + 5 * i, 0.5);
    epoch(start + 120, 3.257);
    QCOMPARE(dec.log().value(1),
             QString("ABCD0: Mean latency 0.5 sec, min 0.5, max 0.5, rms 0, 12 epochs, 0 gaps"));
    // Minute 3: a 10 s spacing exceeds 1.5 x 4 s.
    epoch(start + 130, 1.25);
    epoch(start + 180, 1);
    QCOMPARE(dec.log().value(2),
             QString("ABCD0: Mean latency 2.25 sec, min 1.25, max 3.25, rms 1, 2 epochs, 1 gaps"));
    QCOMPARE(dec.log().size(), 3);
  }

  // Across the end of the week: the interval closes at second 0, and a clock
  // already in the next week still gives the latency of that epoch.
  void correctionLatencyAcrossTheWeek() {
    setScan(QString(), "1 min");
    Decoder dec;
    setGpsNow(604790 + 1);
    QCOMPARE(dec.decode({correction(604790)}), 0);
    setGpsNow(604800 + 2); // second 2 of the next week
    QCOMPARE(dec.decode({correction(604795)}), 0);
    setGpsNow(604800 + 3);
    QCOMPARE(dec.decode({correction(0)}), 0);
    QCOMPARE(dec.log(), QStringList{"ABCD0: Mean latency 4 sec, min 1, max 7, rms 3, 2 epochs"});
    // The spacing across the week is 5 s: above 1.5 x the mean spacing of 2 s.
    setGpsNow(604800 + 62);
    QCOMPARE(dec.decode({correction(5), correction(60)}), 0);
    QCOMPARE(dec.log().value(1),
             QString("ABCD0: Mean latency 30 sec, min 3, max 57, rms 27, 2 epochs, 2 gaps"));
    // A mean spacing of 5 s from the interval that began at second 0.
    setGpsNow(604800 + 91);
    QCOMPARE(dec.decode({correction(90)}), 0);
    setGpsNow(604800 + 121);
    QCOMPARE(dec.decode({correction(120)}), 0);
    QCOMPARE(dec.log().value(2),
             QString("ABCD0: Mean latency 1.5 sec, min 1, max 2, rms 0.5, 2 epochs, 2 gaps"));
  }

  void noLatencyWithoutInterval() {
    Decoder dec;
    for (int i = 0; i < 30; ++i)
      QCOMPARE(dec.decode({correction(518400 + 5 * i)}), 0);
    QCOMPARE(dec.log(), QStringList());
  }

  // The format keyword picks this decoder, whose log lines go to the receiver
  // its maker gives.
  void choiceAndLogForwarding() {
    const t_decoderChoice choice = chooseDecoder("RTCM_3.1", "ABCD0", vyrSettings::decoders());
    QCOMPARE(choice.description, QByteArray("in RTCM 3.x format"));
    QVERIFY(choice.create);
    QObject context;
    QList<QByteArray> log;
    t_decoderReceivers receivers;
    receivers.message = {&context, [&log](QByteArray m) { log << m; }};
    std::unique_ptr<GPSDecoder> decoder(choice.create(receivers));
    RTCM3Decoder* rtcm3 = dynamic_cast<RTCM3Decoder*>(decoder.get());
    QVERIFY(rtcm3);
    Bytes epoch = frames({gpsObs(1003, second0, false, {sat(4)})});
    QStringList errmsg;
    QCOMPARE(decoder->Decode(reinterpret_cast<char*>(epoch.data()), int(epoch.size()), errmsg), 0);
    QCOMPARE(log, QList<QByteArray>{moduloLine});
  }
};

QTEST_GUILESS_MAIN(TestRtcm3Decoder)
#include "tst_rtcm3decoder.moc"
