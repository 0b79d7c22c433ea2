// The RTCM 2 decoder fed through Decode with encoded packets: observations of
// messages 18/19, scan lists, corrections 20/21 turned into observations with
// stored ephemerides, error lines, bad packets and the buffer.
#include <QtTest>
#include <cmath>
#include <memory>

#include "RTCM2/RTCM2Decoder.h"
#include "RTCM2/gpsorbit.h"
#include "RTCM2/rtcm_utils.h"
#include "obstap.h"
#include "rtcm2fixtures.h"
#include "testenv.h"
#include "vyrdecoderchoice.h"
#include "vyrsettings.h"

using rtcm2enc::Bits;
using rtcm2enc::Stream;
using rtcm2fix::CorrBlock;
using rtcm2fix::ObsBlock;

namespace {
// The simulated clock, the ephemerides and the expected results share this week, so a time
// resolved against the clock can be compared with it directly.
const int week0 = 2300;
// The messages carry a time within the hour, and the clock supplies the hour: Z-count 3000 is 3000
// * 0.6 = 1800 s, and 27 * 3600 + 1800 = 99000 s, 1000 s before this now.
const double now0 = 100000.0; // hour 27 of the week: an epoch at 1800 s is 99000 s

using testenv::setGpsNow;

// In metres. The same values go into message 3 and into expectedValue; if they differed, the
// geometry of the expected ranges would not be that of the decoder.
const double staX = 4027894.0, staY = 307045.0, staZ = 4919474.0;

// Four packets of one GPS epoch: L1/L2 phases, L1 C/A and L2 P ranges.
void gpsEpoch(Stream& s, int zcount, const QList<int>& sats) {
  QList<ObsBlock> phase, range;
  for (int sat : sats) {
    // Phases are sent in 1/256 cycle with the sign reversed, so satellite 32 decodes to +32000
    // cycles, up to whole multiples of 8388608. The last value is the loss count, 32 % 31 = 1.
    phase.append({sat, false, false, -256 * 1000 * sat, sat % 31});
    // Ranges are sent in units of 0.02 m: 1000000000 + 32 decodes to 20000000.64 m, so each
    // satellite has a range of its own.
    range.append({sat, false, false, qint64(20000000.0 / 0.02) + sat, 0});
  }
  s.packet(18, 7, zcount, 0, rtcm2fix::obsMessage(18, false, 0, phase));
  s.packet(18, 7, zcount, 1, rtcm2fix::obsMessage(18, true, 0, phase));
  s.packet(19, 7, zcount, 2, rtcm2fix::obsMessage(19, false, 0, range));
  // L2 repeats the L1 ranges with the P-code flag set, so a satellite's P2 must equal its C1 while
  // P1 stays 0.
  QList<ObsBlock> p2 = range;
  for (ObsBlock& b : p2)
    b.pcode = true;
  // The fourth observable completes the epoch, without waiting for a packet of the next one.
  s.packet(19, 7, zcount, 3, rtcm2fix::obsMessage(19, true, 0, p2));
}

// What a single Decode call gave. The tests expect a result of 0 when the call completed an epoch
// or a correction set, and -1 when it did not.
struct Out {
  int result = 0;
  QList<t_obsInternal> obs;
  QStringList errors;
};

// Hands the stream's bytes to the decoder; the stream goes on from there.
Out decode(RTCM2Decoder& d, Stream& s) {
  Out out;
  // The tap has to exist before Decode runs, since the observations are read from it afterwards.
  t_obsTap tap(d);
  out.result = d.Decode(s.bytes.data(), int(s.bytes.size()), out.errors);
  out.obs = tap.take();
  // Only the bytes are cleared. The parity of a word depends on the last two bits of the word
  // before it, so the next packet must be encoded by the same Stream to join on correctly.
  s.bytes.clear();
  return out;
}

// Gives the first match, or nullptr if there is none. The pointer refers into the list passed in,
// so that list must outlive it and stay unchanged.
const t_obsInternal* find(const QList<t_obsInternal>& obs, char sys, int num) {
  for (const t_obsInternal& o : obs)
    if (o.satSys == sys && o.satNum == num)
      return &o;
  return nullptr;
}

// The observation the decoder must give for a correction, from the same
// geometry.
double expectedValue(const gpsephemeris& rec, double hoursec, double corr) {
  const t_gpsOrbit eph(rec);
  int week;
  double sec;
  // Adds week and hour to the seconds of the hour: 1800 becomes 99000 s of week0.
  resolveEpoch(hoursec, week0, now0, week, sec);
  double rho, xs, ys, zs, clk, secTot;
  int weekTot;
  cmpRho(eph, staX, staY, staZ, week, sec, rho, weekTot, secTot, xs, ys, zs, clk);
  // The time tag is rounded to 10 ms and the remainder is moved into the range. For 1800.004 s the
  // rounded tag is 1800.00 and the remaining 0.004 s become about 1199170 m; for 1800 s the term
  // is 0.
  const double dClk = (hoursec - std::nearbyint(hoursec * 100) / 100) * speedOfLight;
  // The correction is subtracted, so one of 1234 * 0.02 = 24.68 m makes the expected range 24.68 m
  // shorter. The satellite clock term is already in metres here.
  return rho - corr + dClk - clk;
}
} // namespace

class TestRtcm2Decoder : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this before every test function and every data row, so each starts from the same
  // clock.
  void init() { setGpsNow(week0, now0); }
  // Runs after a failed test too, so the simulated time does not leak out of it.
  void cleanup() { testenv::resetUtcNow(); }
  void chosenByFormat();
  void twoEpochsInOneBlock();
  void observableSubsets_data();
  void observableSubsets();
  void glonassObservations();
  void scanLists();
  void corrections();
  void correctionSetContinued();
  void missingEphemerides();
  void correctionsWithoutStation();
  void highResolutionTimeTag();
  void lightTimeGeometry();
  void shortMessagesSkipped();
  void parityFailuresDoNotStallTheCall();
};

void TestRtcm2Decoder::chosenByFormat() {
  const t_decoderChoice choice = chooseDecoder("RTCM_2.3", "MNT", vyrSettings::decoders());
  QCOMPARE(choice.description, QByteArray("in RTCM 2.x format"));
  // Checked before the call below, because calling an empty function object would end the test
  // with an exception instead of a failure.
  QVERIFY(choice.create);
  std::unique_ptr<GPSDecoder> d(choice.create(t_decoderReceivers()));
  QVERIFY(dynamic_cast<RTCM2Decoder*>(d.get()) != nullptr);
}

void TestRtcm2Decoder::twoEpochsInOneBlock() {
  RTCM2Decoder d("MNT");
  Stream s = rtcm2enc::startedStream();
  gpsEpoch(s, 3000, {5, 32});
  // One Z-count later is 0.6 s later. Both epochs are in the same buffer, so one Decode call has
  // to deliver both.
  gpsEpoch(s, 3001, {5, 32});
  const Out out = decode(d, s);
  QCOMPARE(out.result, 0);
  // Two satellites in two epochs, ordered by epoch and then by satellite: index 1 is satellite 32
  // of the first epoch, index 2 opens the second.
  QCOMPARE(out.obs.size(), 4);
  QCOMPARE(out.obs[0].GPSWeek, week0);
  QCOMPARE(out.obs[0].GPSWeeks, 99000.0);
  QCOMPARE(out.obs[2].GPSWeeks, 99000.6);
  const t_obsInternal& o = out.obs[1];
  QCOMPARE(o.satSys, 'G');
  QCOMPARE(o.satNum, 32);
  QCOMPARE(o.C1, 20000000.0 + 32 * 0.02);
  QCOMPARE(o.P1, 0.0);
  QCOMPARE(o.P2, 20000000.0 + 32 * 0.02);
  QCOMPARE(o.slip_cnt_L1, 1);
  QCOMPARE(o.slip_cnt_L2, 1);
  QCOMPARE(o.lock_timei_L1, -1);
  // The phase is known only modulo 8388608 cycles, and the range selects the multiple. 20000000.64
  // m are about 105.1 million cycles, so 32000 becomes 13 * 8388608 + 32000 = 109083904, within
  // half a step of the range.
  QVERIFY(std::fabs(o.L1 * gpsWavelengthL1 - o.C1) < 0.5 * 8388608 * gpsWavelengthL1);
  // The 100 added steps leave the remainder unchanged but keep the argument positive, since fmod
  // takes the sign of its first argument.
  QCOMPARE(std::fmod(o.L1 + 8388608.0 * 100, 8388608.0), std::fmod(32000.0, 8388608.0));
  QCOMPARE(d.messageTypes, (QList<int>{18, 18, 19, 19, 18, 18, 19, 19}));
  // Half an epoch: nothing yet, -1.
  RTCM2Decoder d2("MNT");
  Stream h = rtcm2enc::startedStream();
  h.packet(18, 7, 3000, 0, rtcm2fix::obsMessage(18, false, 0, {{5, false, false, 1, 0}}));
  QCOMPARE(decode(d2, h).result, -1);
}

// Epochs with part of the four observables: each is kept with what came,
// the rest 0. A stream that announces its packets (multiple-message bit)
// ends an epoch with its last packet; one that does not, with the next epoch.
void TestRtcm2Decoder::observableSubsets_data() {
  QTest::addColumn<QStringList>("packets"); // per epoch, in order: "18 L1" ...
  QTest::addColumn<bool>("announced");      // multiple-message bit on all but the last
  QTest::addColumn<int>("epochs");          // of the three sent
  QTest::addColumn<QStringList>("fields");  // the fields that are not 0
  const QStringList all = {"18 L1", "18 L2", "19 L1", "19 L2"};
  QTest::newRow("all four") << all << false << 3 << QStringList{"C1", "P2", "L1", "L2"};
  QTest::newRow("all four, announced") << all << true << 3 << QStringList{"C1", "P2", "L1", "L2"};
  QTest::newRow("L1 only, announced")
      << QStringList{"18 L1", "19 L1"} << true << 3 << QStringList{"C1", "L1"};
  // No packet follows the third epoch to end it, so it stays open and 2 come out. The
  // four-observable row above gives 3 because a full set ends an epoch by itself.
  QTest::newRow("L1 only") << QStringList{"18 L1", "19 L1"} << false << 2
                           << QStringList{"C1", "L1"};
  QTest::newRow("ranges only, announced")
      << QStringList{"19 L1", "19 L2"} << true << 3 << QStringList{"C1", "P2"};
  // Without an L1 range, the L2 range has to resolve both phases.
  QTest::newRow("phases and the L2 range, announced")
      << QStringList{"18 L1", "18 L2", "19 L2"} << true << 3 << QStringList{"P2", "L1", "L2"};
  // Nothing to resolve the phases with: an epoch of empty records.
  QTest::newRow("phases only, announced")
      << QStringList{"18 L1", "18 L2"} << true << 3 << QStringList{};
  QTest::newRow("one packet") << QStringList{"19 L1"} << false << 2 << QStringList{"C1"};
}

void TestRtcm2Decoder::observableSubsets() {
  QFETCH(QStringList, packets);
  QFETCH(bool, announced);
  QFETCH(int, epochs);
  QFETCH(QStringList, fields);
  RTCM2Decoder d("MNT");
  Stream s = rtcm2enc::startedStream();
  for (int e = 0; e < 3; ++e) {
    for (int p = 0; p < packets.size(); ++p) {
      const int type = packets[p].left(2).toInt();
      const bool l2 = packets[p].endsWith("L2");
      QList<ObsBlock> blocks;
      for (int sat : {5, 32}) {
        // Set on every packet of the epoch but the last. In the rows that are not announced it is
        // never set.
        const bool more = announced && p + 1 < packets.size();
        if (type == 18)
          blocks.append({sat, false, false, -256 * 1000 * sat, sat % 31, more});
        else
          blocks.append({sat, false, l2, qint64(20000000.0 / 0.02) + sat, 0, more});
      }
      // Epochs are two Z-counts apart, that is 1.2 s.
      s.packet(type, 7, 3000 + 2 * e, p, rtcm2fix::obsMessage(type, l2, 0, blocks));
    }
  }
  const Out out = decode(d, s);
  QCOMPARE(out.obs.size(), 2 * epochs);
  for (int i = 0; i < out.obs.size(); ++i) {
    const t_obsInternal& o = out.obs[i];
    // Each epoch has two records, so the integer division i / 2 gives the epoch: records 0 and 1
    // are at 99000.0, 2 and 3 at 99001.2.
    QCOMPARE(o.GPSWeeks, 99000.0 + 1.2 * (i / 2));
    QStringList got;
    // The lists are compared in order, so this sequence has to match the one used in the fields
    // column.
    for (const auto& f :
         {std::make_pair("C1", o.C1), std::make_pair("P1", o.P1), std::make_pair("P2", o.P2),
          std::make_pair("L1", o.L1), std::make_pair("L2", o.L2)})
      if (f.second != 0.0)
        got << f.first;
    QCOMPARE(got, fields);
    // Phases resolved as with every observable, from whichever range came.
    if (o.L1 != 0.0)
      QCOMPARE(std::fmod(o.L1 + 8388608.0 * 100, 8388608.0), 1000.0 * o.satNum);
    // Without L1 phase packets the slip count stays -1, so it cannot be mistaken for a received
    // count of 0.
    QCOMPARE(o.slip_cnt_L1, packets.contains("18 L1") ? o.satNum % 31 : -1);
  }
}

void TestRtcm2Decoder::glonassObservations() {
  RTCM2Decoder d("MNT");
  Stream s = rtcm2enc::startedStream();
  const QList<ObsBlock> gps = {{3, false, false, 1000, 0}};
  const QList<ObsBlock> glo = {{12, true, false, 2000, 0}};
  const QList<ObsBlock> gloR = {{12, true, false, 1000000000, 0}};
  s.packet(18, 7, 3000, 0, rtcm2fix::obsMessage(18, false, 0, gps));
  // The GLONASS packets are tagged 2975 * 0.6 = 1785 s, 15 s behind the GPS ones, and alternate
  // with them. Were that taken for a new epoch, the GPS phases would be cut off from their ranges.
  s.packet(18, 7, 2975, 0, rtcm2fix::obsMessage(18, false, 0, glo));
  s.packet(18, 7, 3000, 0, rtcm2fix::obsMessage(18, true, 0, gps));
  s.packet(18, 7, 2975, 0, rtcm2fix::obsMessage(18, true, 0, glo));
  s.packet(19, 7, 3000, 0, rtcm2fix::obsMessage(19, false, 0, {{3, false, false, 1000000000, 0}}));
  s.packet(19, 7, 2975, 0, rtcm2fix::obsMessage(19, false, 0, gloR));
  s.packet(19, 7, 3000, 0, rtcm2fix::obsMessage(19, true, 0, {{3, false, true, 1000000000, 0}}));
  s.packet(19, 7, 2975, 0, rtcm2fix::obsMessage(19, true, 0, gloR));
  const Out out = decode(d, s);
  QCOMPARE(out.obs.size(), 2);
  const t_obsInternal* r = find(out.obs, 'R', 12);
  // Must come before r is dereferenced, as find gives nullptr when the satellite is missing.
  QVERIFY(r);
  QCOMPARE(r->GPSWeeks, 99000.0); // the GPS packets' time
  QCOMPARE(r->C1, 20000000.0);
  QVERIFY(find(out.obs, 'G', 3));
}

void TestRtcm2Decoder::scanLists() {
  RTCM2Decoder d("MNT");
  Stream s = rtcm2enc::startedStream();
  // Offsets of the antenna in 1/256 cm: -128 is -0.5 cm and 64 is 0.25 cm. They come before
  // message 3, whose position is then expected with them added.
  s.packet(22, 7, 10, 0, Bits().put(128 - 256, 8).put(64, 8).put(0, 8));
  s.packet(3, 7, 10, 1, rtcm2fix::message3(staX, staY, staZ));
  Bits t23;
  // The 5-bit value is the number of characters that follow. Header and six characters make 56
  // bits, so pad has to fill them up to whole 24-bit words.
  t23.put(0, 2).put(0, 1).put(6, 5);
  for (char c : QByteArray("ANT123"))
    t23.put(c, 8);
  s.packet(23, 7, 10, 2, t23.pad());
  Bits t24;
  // Coordinates are signed 38-bit numbers in units of 0.1 mm, so -1000.5 m is sent as -10005000.
  // The fields add up to 144 bits, exactly six words, and need no padding.
  t24.put(std::llround(-1000.5 * 1e4), 38).put(0, 2).put(std::llround(2.25 * 1e4), 38).put(0, 2);
  t24.put(std::llround(-3.0 * 1e4), 38).put(0, 1).put(1, 1).put(20000, 18).put(0, 6);
  s.packet(24, 7, 10, 3, t24);
  s.packet(3, 7, 10, 4, Bits().put(0, 24 * 5)); // five words: invalid, not listed
  const Out out = decode(d, s);
  // None of these messages gives observations, so the call reports -1 although the lists were
  // filled.
  QCOMPARE(out.result, -1);
  // The list names message 3 twice, because a packet is listed by type even when its content is
  // rejected.
  QCOMPARE(d.messageTypes, (QList<int>{22, 3, 23, 24, 3}));
  QCOMPARE(d.antennaDescriptors, QStringList{"ANT123"});
  // One from the first message 3 and one from message 24; the five-word message 3 adds none.
  QCOMPARE(d.antennaPositions.size(), 2);
  const GPSDecoder::t_antInfo& apc = d.antennaPositions[0];
  QCOMPARE(apc.sourceMessage, 3);
  QCOMPARE(apc.pointType, 1);
  QVERIFY(std::fabs(apc.xx - (staX - 0.005)) < 1e-9);
  QVERIFY(std::fabs(apc.yy - (staY + 0.0025)) < 1e-9);
  QVERIFY(std::fabs(apc.zz - staZ) < 1e-9);
  const GPSDecoder::t_antInfo& arp = d.antennaPositions[1];
  QCOMPARE(arp.sourceMessage, 24);
  QCOMPARE(arp.pointType, 0);
  QVERIFY(std::fabs(arp.xx + 1000.5) < 1e-9);
  QVERIFY(std::fabs(arp.yy - 2.25) < 1e-9);
  QVERIFY(std::fabs(arp.zz + 3.0) < 1e-9);
  QCOMPARE(arp.antennaHeightValid, false);
  QCOMPARE(arp.antennaHeight, 0.0);
  double x, y, z;
  QCOMPARE(d.getStaCrd(x, y, z), -1); // the invalid message 3 cleared it
}

void TestRtcm2Decoder::corrections() {
  const auto store = std::make_shared<t_ephemerisStore>();
  RTCM2Decoder d("MNT", nullptr, store);
  const gpsephemeris e5 = rtcm2fix::ephemeris(5, week0, 100800, 33);
  QVERIFY(store->add(e5));
  // An older ephemeris of the same satellite with another IOD. The store has to keep both, because
  // the L2 phase correction below refers to 32 and the others to 33.
  QVERIFY(store->add(rtcm2fix::ephemeris(5, week0, 93600, 32)));

  Stream s = rtcm2enc::startedStream();
  // The station position has to arrive before the set is complete, since the ranges are computed
  // from it.
  s.packet(3, 7, 3000, 0, rtcm2fix::message3(staX, staY, staZ));
  // A GLONASS satellite in the set gives nothing.
  s.packet(
      20, 7, 3000, 1,
      rtcm2fix::corrMessage(
          20, false, 0, {{5, false, true, false, 33, 512, 9}, {4, true, true, false, 1, 256, 0}}));
  // Phase corrections are in 1/256 cycle: -256 is -1 cycle here, and 512 in the L1 message is 2
  // cycles.
  s.packet(20, 7, 3000, 2,
           rtcm2fix::corrMessage(20, true, 0, {{5, false, true, false, 32, -256, 10}}));
  s.packet(21, 7, 3000, 3,
           rtcm2fix::corrMessage(21, false, 0, {{5, false, true, false, 33, 1234, 0}}));
  // The first flag after the GLONASS flag says that more follows. It is cleared only here, so the
  // five packets give one set and one record.
  s.packet(21, 7, 3000, 4, rtcm2fix::corrMessage(21, true, 0, {{5, false, false, true, 33, 0, 0}}));
  const Out out = decode(d, s);
  QCOMPARE(out.result, 0);
  QCOMPARE(out.errors, QStringList());
  QCOMPARE(out.obs.size(), 1);
  const t_obsInternal& o = out.obs[0];
  QCOMPARE(o.satSys, 'G');
  QCOMPARE(o.satNum, 5);
  QCOMPARE(o.GPSWeek, week0);
  QCOMPARE(o.GPSWeeks, 99000.0);
  QCOMPARE(o.StatID[0], '\0');
  // Computed in metres, hence the correction of 2 cycles times the wavelength; the comparison
  // below divides back into cycles.
  const double l1 = expectedValue(e5, 1800.0, 2.0 * gpsWavelengthL1);
  QVERIFY(std::fabs(o.L1 - l1 / gpsWavelengthL1) < 1e-6);
  QCOMPARE(o.slip_cnt_L1, 9);
  // Uses the ephemeris with IOD 32, as the L2 correction does. With the newer one the expected
  // range would come from another orbit.
  const double l2 =
      expectedValue(rtcm2fix::ephemeris(5, week0, 93600, 32), 1800.0, -1.0 * gpsWavelengthL2);
  QVERIFY(std::fabs(o.L2 - l2 / gpsWavelengthL2) < 1e-6);
  QCOMPARE(o.slip_cnt_L2, 10);
  // C/A range correction into C1; a zero P-code correction into P2.
  QVERIFY(std::fabs(o.C1 - expectedValue(e5, 1800.0, 1234 * 0.02)) < 1e-6);
  QCOMPARE(o.P1, 0.0);
  // A received correction of 0 must still give an observation, in contrast to P1 and C2, which had
  // no correction and stay 0.
  QVERIFY(std::fabs(o.P2 - expectedValue(e5, 1800.0, ZEROVALUE)) < 1e-6);
  QCOMPARE(o.C2, 0.0);
  // A plausible range to a GPS satellite from the ground.
  QVERIFY(o.C1 > 1.0e7 && o.C1 < 4.0e7);
}

void TestRtcm2Decoder::correctionSetContinued() {
  const auto store = std::make_shared<t_ephemerisStore>();
  RTCM2Decoder d("MNT", nullptr, store);
  store->add(rtcm2fix::ephemeris(7, week0, 100800, 40));
  Stream s = rtcm2enc::startedStream();
  s.packet(3, 7, 3000, 0, rtcm2fix::message3(staX, staY, staZ));
  s.packet(20, 7, 3000, 1,
           rtcm2fix::corrMessage(20, false, 0, {{7, false, true, false, 40, 100, 1}}));
  Out out = decode(d, s);
  // The flag that more follows keeps the set open, and the decoder carries the L1 phase correction
  // over to the next call.
  QCOMPARE(out.result, -1);
  QVERIFY(out.obs.isEmpty());
  // Same time tag, the last block not continued: complete.
  s.packet(21, 7, 3000, 2,
           rtcm2fix::corrMessage(21, false, 0, {{7, false, false, false, 40, 100, 0}}));
  out = decode(d, s);
  QCOMPARE(out.result, 0);
  QCOMPARE(out.obs.size(), 1);
  // The phase comes from the first call and the range from the second, joined in one record.
  QVERIFY(out.obs[0].L1 != 0.0 && out.obs[0].C1 != 0.0);
  QCOMPARE(out.obs[0].L2, 0.0);
}

void TestRtcm2Decoder::missingEphemerides() {
  const auto store = std::make_shared<t_ephemerisStore>();
  RTCM2Decoder d("MNT", nullptr, store);
  store->add(rtcm2fix::ephemeris(5, week0, 100800, 33));
  Stream s = rtcm2enc::startedStream();
  s.packet(3, 7, 3000, 0, rtcm2fix::message3(staX, staY, staZ));
  // Two different gaps: satellite 5 has an ephemeris but none with IOD 99, and satellite 9 has
  // none at all.
  s.packet(
      20, 7, 3000, 1,
      rtcm2fix::corrMessage(
          20, false, 0, {{5, false, true, false, 99, 100, 1}, {9, false, true, false, 1, 100, 1}}));
  s.packet(21, 7, 3000, 2,
           rtcm2fix::corrMessage(21, false, 0, {{5, false, false, false, 33, 100, 0}}));
  const Out out = decode(d, s);
  // The IOD is named only where the satellite has other ephemerides. The spaces at the end belong
  // to the text.
  QCOMPARE(out.errors,
           (QStringList{"missing eph for G05 , IODs L1: 99   ", "missing eph for G09"}));
  // Satellite 5 loses only its L1 phase: the range correction refers to IOD 33, which is stored.
  // Satellite 9 gives no record.
  QCOMPARE(out.obs.size(), 1);
  QCOMPARE(out.obs[0].L1, 0.0);
  QVERIFY(out.obs[0].C1 != 0.0);
}

void TestRtcm2Decoder::correctionsWithoutStation() {
  const auto store = std::make_shared<t_ephemerisStore>();
  RTCM2Decoder d("MNT", nullptr, store);
  // The ephemeris is there, so the absent message 3 is the only reason why nothing comes out.
  store->add(rtcm2fix::ephemeris(5, week0, 100800, 33));
  Stream s = rtcm2enc::startedStream();
  s.packet(21, 7, 3000, 2,
           rtcm2fix::corrMessage(21, false, 0, {{5, false, false, false, 33, 100, 0}}));
  const Out out = decode(d, s);
  QCOMPARE(out.result, 0); // the set is complete
  QVERIFY(out.obs.isEmpty());
  QVERIFY(out.errors.isEmpty());
}

void TestRtcm2Decoder::highResolutionTimeTag() {
  const auto store = std::make_shared<t_ephemerisStore>();
  RTCM2Decoder d("MNT", nullptr, store);
  const gpsephemeris e = rtcm2fix::ephemeris(5, week0, 100800, 33);
  store->add(e);
  Stream s = rtcm2enc::startedStream();
  s.packet(3, 7, 3000, 0, rtcm2fix::message3(staX, staY, staZ));
  // 4000 microseconds are added to the Z-count time, giving 1800.004 s.
  s.packet(21, 7, 3000, 2,
           rtcm2fix::corrMessage(21, false, 4000, {{5, false, false, false, 33, 100, 0}}));
  const Out out = decode(d, s);
  QCOMPARE(out.obs.size(), 1);
  // The time is rounded to 10 ms; the 4 ms left over appear in the range instead.
  QCOMPARE(out.obs[0].GPSWeeks, 99000.0);
  const double withClock = expectedValue(e, 1800.004, 2.0);
  QVERIFY(std::fabs(out.obs[0].C1 - withClock) < 1e-6);
  // The clock term is 0.004 s of light, less the geometry of 4 ms.
  const double plain = expectedValue(e, 1800.0, 2.0);
  // A GPS satellite moves at about 3.9 km/s, some 15 m in 4 ms, so the change of geometry stays
  // below 20 m.
  QVERIFY(std::fabs(out.obs[0].C1 - plain - 0.004 * speedOfLight) < 20.0);
}

void TestRtcm2Decoder::lightTimeGeometry() {
  const t_gpsOrbit eph(rtcm2fix::ephemeris(5, week0, 100800, 33));
  double rho, xs, ys, zs, clk, secTot;
  int weekTot;
  QCOMPARE(cmpRho(eph, staX, staY, staZ, week0, 99000.0, rho, weekTot, secTot, xs, ys, zs, clk), 0);
  // Transmission is the light time before reception ...
  QCOMPARE(weekTot, week0);
  // (seconds of week hold the light time to a few millimetres only)
  QVERIFY(std::fabs((99000.0 - secTot) * speedOfLight - rho) < 1e-2);
  // ... to the station turned with the Earth during that time.
  double x, y, z, c;
  // The orbit is evaluated at the transmission time, not at reception, to rebuild the range
  // independently of the one returned.
  eph.position(weekTot, secTot, x, y, z, c);
  // Rotation rate of the Earth times the light time: for 22000 km that is about 0.073 s and 5.4e-6
  // rad.
  const double a = rho * 7.2921151467e-5 / speedOfLight;
  const double xr = staX * std::cos(a) - staY * std::sin(a);
  const double yr = staY * std::cos(a) + staX * std::sin(a);
  QVERIFY(std::fabs(std::sqrt((x - xr) * (x - xr) + (y - yr) * (y - yr) + (z - staZ) * (z - staZ)) -
                    rho) < 1e-3);
  // cmpRho gives the clock term in metres, position gives it in seconds.
  QVERIFY(std::fabs(clk - c * speedOfLight) < 1e-9);
  // Across the start of the week.
  cmpRho(eph, staX, staY, staZ, week0, 0.01, rho, weekTot, secTot, xs, ys, zs, clk);
  // Reception at 0.01 s is earlier in the week than the light time of roughly 0.07 s, so
  // transmission falls at about 604799.94 s of the week before. The week has to step back together
  // with the seconds.
  QCOMPARE(weekTot, week0 - 1);
  QVERIFY(secTot > 604799.9);
}

void TestRtcm2Decoder::shortMessagesSkipped() {
  RTCM2Decoder d("MNT");
  Stream s = rtcm2enc::startedStream();
  gpsEpoch(s, 3000, {5});
  s.packet(22, 7, 10, 0, Bits()); // no data words
  s.packet(3, 7, 10, 1, rtcm2fix::message3(staX, staY, staZ));
  // A message 19 has one leading word and then two words per satellite, so a valid one has an odd
  // number of words.
  s.packet(19, 7, 3001, 2, Bits().put(0, 48)); // an even number of words
  s.packet(21, 7, 3001, 3, Bits().put(0, 24));
  Out out = decode(d, s);
  QCOMPARE(out.errors, (QStringList{"MNT: Message type 22 with 0 data words skipped",
                                    "MNT: Message type 19 with 2 data words skipped",
                                    "MNT: Message type 21 with 1 data words skipped"}));
  QCOMPARE(out.obs.size(), 1);
  // The packets behind them were taken too.
  QCOMPARE(d.messageTypes, (QList<int>{18, 18, 19, 19, 22, 3, 19, 21}));
  QCOMPARE(d.antennaPositions.size(), 1);
  // The skipped message 19 at 3001 must leave nothing behind that would disturb this epoch or add
  // a record to it.
  gpsEpoch(s, 3002, {5});
  out = decode(d, s);
  QVERIFY(out.errors.isEmpty());
  QCOMPARE(out.obs.size(), 1);
}

void TestRtcm2Decoder::parityFailuresDoNotStallTheCall() {
  // Hundreds of headers announcing 31 words whose first data word is broken,
  // then good packets: all of them come out of the same call.
  RTCM2Decoder d("MNT");
  Stream s = rtcm2enc::startedStream();
  for (int i = 0; i < 300; ++i) {
    s.word(rtcm2enc::header1(3, 7));
    // Claims 31 data words although only one follows, so a reader that trusted the count would run
    // on into the next headers.
    s.word(rtcm2enc::header2(10, 0, 31, 0));
    // Sends the second header word again with bits 0, 2, 4, 6 and 8 flipped. Each false start is
    // three words of five bytes, so the 300 of them fill 4500 bytes that have to be passed within
    // one call.
    s.rawWord(s.last ^ 0x155); // bad parity
  }
  // The height grows by 1 m per packet, so the last position shows that the fifth packet was
  // decoded and not an earlier one again.
  for (int i = 0; i < 5; ++i)
    s.packet(3, 7, 10, i, rtcm2fix::message3(staX, staY, staZ + i));
  decode(d, s);
  // The false headers are also of type 3, so exactly five entries prove that none of them was
  // taken for a packet.
  QCOMPARE(d.messageTypes, (QList<int>{3, 3, 3, 3, 3}));
  QCOMPARE(d.antennaPositions.size(), 5);
  QVERIFY(std::fabs(d.antennaPositions.last().zz - (staZ + 4)) < 1e-9);
}

QTEST_GUILESS_MAIN(TestRtcm2Decoder)
#include "tst_rtcm2decoder.moc"
