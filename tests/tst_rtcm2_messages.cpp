// RTCM 2 message readers 3, 22, 23, 24 and 18/19 on encoded packets.
#include <QtTest>
#include <cmath>
#include <string>

#include "RTCM2/RTCM2.h"
#include "RTCM2/rtcm_utils.h"
#include "rtcm2encoder.h"
#include "rtcm2fixtures.h"

using rtcm2::RTCM2packet;
using rtcm2enc::Bits;

namespace {
// Encodes one message of station 1 and reads it back through getPacket, so the readers under test
// get a packet made by the real framing code. A header word of a next message follows the data.
// The result of getPacket is not checked here. The Z-count is in units of 0.6 s, so 3000 means
// 1800 s into the hour.
RTCM2packet makePacket(int type, const Bits& data, int zcount = 0) {
  rtcm2enc::Stream s = rtcm2enc::startedStream();
  s.packet(type, 1, zcount, 0, data);
  s.word(rtcm2enc::header1(1, 1));
  std::string buf(s.bytes.constData(), std::size_t(s.bytes.size()));
  RTCM2packet P;
  P.getPacket(buf);
  return P;
}

using Block = rtcm2fix::ObsBlock;
using rtcm2fix::obsMessage;
} // namespace

// The tests write raw field values bit by bit, wrap them with makePacket and compare what a reader
// extracts. Data words carry 24 bits each, which is why lengths are given as multiples of 24. Qt
// runs a slot once for each row of the _data slot with the same name.
class TestRtcm2Messages : public QObject {
  Q_OBJECT
 private slots:
  void message3_data();
  void message3();
  void message22_data();
  void message22();
  void message22TooShortSkipped();
  void message23_data();
  void message23();
  void message24_data();
  void message24();
  void gpsEpoch();
  void constellationOfPacket_data();
  void constellationOfPacket();
  void gloNeedsGpsFirst();
  void glonassCompletesEpoch();
  void newTimeTagDiscards();
  void streamWithGlonass();
  void reservedBitIgnored();
  void resolvedPhase();
  void resolveEpoch_data();
  void resolveEpoch();
};

void TestRtcm2Messages::message3_data() {
  QTest::addColumn<int>("words");
  QTest::addColumn<bool>("valid");
  // Three 32-bit coordinates fill 96 bits, exactly four words; any other length must be refused.
  QTest::newRow("4 words") << 4 << true;
  QTest::newRow("5 words") << 5 << false;
  QTest::newRow("3 words") << 3 << false;
}

void TestRtcm2Messages::message3() {
  QFETCH(int, words);
  QFETCH(bool, valid);
  Bits b;
  // Coordinates are in centimetres: -238659278 stands for -2386592.78 m.
  b.put(-238659278, 32).put(-392291535, 32).put(441341998, 32);
  b.pad();
  while (b.size() < 24 * words)
    b.put(0, 24);
  rtcm2::RTCM2_03 m;
  // The coordinates cannot be cut to three words, so that row sends 72 other bits instead; only
  // the length matters there.
  QCOMPARE(m.extract(makePacket(3, b.size() > 24 * words ? Bits().put(1, 24 * words) : b)), valid);
  QCOMPARE(m.validMsg, valid);
  if (valid) {
    QCOMPARE(m.x, -2386592.78);
    QCOMPARE(m.y, -3922915.35);
    QCOMPARE(m.z, 4413419.98);
  } else {
    QCOMPARE(m.x, 0.0);
  }
}

void TestRtcm2Messages::message22_data() {
  QTest::addColumn<int>("raw");
  QTest::addColumn<double>("metres");
  // One unit is 1/256 cm, or 3.90625e-5 m: -128 gives -0.005 m and 127 gives 0.00496094 m after
  // rounding, hence the tolerance in the test.
  QTest::newRow("-128") << -128 << -0.005;
  QTest::newRow("127") << 127 << 0.00496094;
  QTest::newRow("0") << 0 << 0.0;
  QTest::newRow("99") << 99 << 0.00386719;
}

void TestRtcm2Messages::message22() {
  QFETCH(int, raw);
  QFETCH(double, metres);
  rtcm2::RTCM2_22 m;
  m.extract(makePacket(22, Bits().put(raw, 8).put(-raw, 8).put(1, 8)));
  QVERIFY(m.validMsg);
  QVERIFY(std::fabs(m.dL1[0] - metres) < 1e-8);
  QCOMPARE(m.dL1[1], qint8(-raw) * 3.90625e-5); // -(-128) wraps to -128 in 8 bits
  QCOMPARE(m.dL1[2], 3.90625e-5);
  // The packet has a single data word, which holds only L1 offsets, so those for L2 stay at zero.
  QCOMPARE(m.dL2[0], 0.0);
  // Another type changes nothing.
  m.extract(makePacket(3, Bits().put(0, 96)));
  QVERIFY(std::fabs(m.dL1[0] - metres) < 1e-8);
}

void TestRtcm2Messages::message22TooShortSkipped() {
  rtcm2::RTCM2_22 m;
  QVERIFY(m.extract(makePacket(22, Bits().put(64, 8).put(0, 16))));
  // No data word: refused, the offsets read before stay.
  QVERIFY(!m.extract(makePacket(22, Bits())));
  // A refused message 22 leaves validMsg as the earlier packet set it. Message 24 differs: there a
  // refusal clears the flag.
  QVERIFY(m.validMsg);
  QCOMPARE(m.dL1[0], 64 * 3.90625e-5);
}

void TestRtcm2Messages::message23_data() {
  QTest::addColumn<QByteArray>("descriptor");
  QTest::addColumn<bool>("withSerial");
  QTest::addColumn<QByteArray>("serial");
  QTest::addColumn<int>("dropWords"); // words cut from the end
  QTest::addColumn<bool>("valid");
  QTest::newRow("descriptor only")
      << QByteArray("GPPNULLANTENNA") << false << QByteArray() << 0 << true;
  QTest::newRow("with serial") << QByteArray("TRM29659.00") << true << QByteArray("12345") << 0
                               << true;
  QTest::newRow("empty descriptor") << QByteArray() << false << QByteArray() << 0 << true;
  // An empty descriptor still needs one word for its flag and length; dropping that word leaves
  // nothing to read.
  QTest::newRow("no data word") << QByteArray() << false << QByteArray() << 1 << false;
  QTest::newRow("descriptor cut") << QByteArray("GPPNULLANTENNA") << false << QByteArray() << 1
                                  << false;
  // The 11 descriptor characters take 96 bits with their header and the serial part 56 more, 152
  // in all, padded to seven words. Without the last word only 144 remain, so the serial number is
  // incomplete.
  QTest::newRow("serial cut") << QByteArray("TRM29659.00") << true << QByteArray("12345") << 1
                              << false;
}

void TestRtcm2Messages::message23() {
  QFETCH(QByteArray, descriptor);
  QFETCH(bool, withSerial);
  QFETCH(QByteArray, serial);
  QFETCH(int, dropWords);
  QFETCH(bool, valid);
  Bits b;
  // Two unused bits, the serial flag and a 5-bit length come before the descriptor, so it can have
  // at most 31 characters.
  b.put(0, 2).put(withSerial, 1).put(descriptor.size(), 5);
  for (char c : descriptor)
    b.put(c, 8);
  if (withSerial) {
    b.put(0, 8).put(0, 3).put(serial.size(), 5);
    for (char c : serial)
      b.put(c, 8);
  }
  b.pad();
  Bits cut;
  const std::vector<quint32> words = b.words();
  // Adding dropWords to the index, not subtracting it from the unsigned size, avoids a wrap to a
  // huge limit when there are fewer words than to be dropped.
  for (std::size_t i = 0; i + std::size_t(dropWords) < words.size(); ++i)
    cut.put(words[i], 24);
  rtcm2::RTCM2_23 m;
  // A marker that shows whether the reader touches the serial number: a message without one must
  // leave the old value.
  m.antSN = "old";
  QCOMPARE(m.extract(makePacket(23, cut)), valid);
  QCOMPARE(m.validMsg, valid);
  if (valid) {
    QCOMPARE(QByteArray::fromStdString(m.antType), descriptor);
    QCOMPARE(QByteArray::fromStdString(m.antSN), withSerial ? serial : QByteArray("old"));
  }
}

void TestRtcm2Messages::message24_data() {
  QTest::addColumn<double>("x");
  QTest::addColumn<double>("y");
  QTest::addColumn<double>("z");
  QTest::addColumn<bool>("glonass");
  QTest::addColumn<bool>("withHeight");
  QTest::addColumn<int>("words");
  QTest::newRow("negative X, Y") << -2386592.7812 << -3922915.3561 << 4413419.9822 << false << false
                                 << 6;
  QTest::newRow("no height, five words")
      << -2386592.7812 << -3922915.3561 << 4413419.9822 << false << false << 5;
  QTest::newRow("positive, height")
      << 4027894.0123 << 307045.6001 << 4919474.9999 << true << true << 6;
  // The flag announces a height but the sixth word is not there: the message still counts and h
  // keeps its old value.
  QTest::newRow("height flagged, five words")
      << 4027894.0123 << 307045.6001 << 4919474.9999 << true << true << 5;
  // -0.0001 m is the raw value -1, with all 38 bits set, so a reader that fails to extend the sign
  // would return a huge positive number.
  QTest::newRow("-0.0001") << -0.0001 << 0.0 << -13.7777 << false << true << 6;
}

void TestRtcm2Messages::message24() {
  QFETCH(double, x);
  QFETCH(double, y);
  QFETCH(double, z);
  QFETCH(bool, glonass);
  QFETCH(bool, withHeight);
  QFETCH(int, words);
  // 38-bit two's-complement coordinates in 0.1 mm.
  Bits b;
  // Three times 38 bits and six further bits make 120, five words; the optional height word adds
  // 18 bits and 6 of padding.
  b.put(std::llround(x * 1e4), 38).put(0, 2);
  b.put(std::llround(y * 1e4), 38).put(0, 2);
  b.put(std::llround(z * 1e4), 38).put(glonass, 1).put(withHeight, 1);
  if (words == 6)
    b.put(15432, 18).put(0, 6);
  rtcm2::RTCM2_24 m;
  m.h = 9.0;
  QVERIFY(m.extract(makePacket(24, b)));
  QVERIFY(m.validMsg);
  QVERIFY(std::fabs(m.x - x) < 1e-6);
  QVERIFY(std::fabs(m.y - y) < 1e-6);
  QVERIFY(std::fabs(m.z - z) < 1e-6);
  QCOMPARE(m.isGLONASS, glonass);
  QCOMPARE(m.isGPS, !glonass);
  // 15432 units of 0.1 mm are 1.5432 m; in all other cases the 9.0 set before must remain.
  QVERIFY(std::fabs(m.h - (withHeight && words == 6 ? 1.5432 : 9.0)) < 1e-9);
  // Four or seven words: refused.
  QVERIFY(!m.extract(makePacket(24, Bits().put(0, 96))));
  QVERIFY(!m.validMsg);
  QVERIFY(!m.extract(makePacket(24, Bits().put(0, 168))));
}

void TestRtcm2Messages::gpsEpoch() {
  rtcm2::RTCM2_Obs o;
  // Here a block holds satellite, GLONASS flag, P-code flag, raw value and slip count. Phases are
  // in 1/256 cycle with the sign reversed, so -256000 becomes 1000.0 cycles.
  const QList<Block> l1c = {{5, false, false, -256 * 1000, 3}, {32, false, false, 512, 7}};
  o.extract(makePacket(18, obsMessage(18, false, 400000, l1c), 3000));
  QVERIFY(!o.valid());
  o.extract(makePacket(18, obsMessage(18, true, 400000, l1c), 3000));
  o.extract(
      makePacket(19, obsMessage(19, false, 400000, {{5, false, false, 1100000000, 0}}), 3000));
  QVERIFY(!o.valid());
  // An epoch of GPS alone needs phase and range on both frequencies; this L2 range is the fourth
  // and last packet.
  o.extract(
      makePacket(19,
                 obsMessage(19, true, 400000,
                            {{5, false, true, 1100000100, 0}, {32, false, true, 1000000000, 0}}),
                 3000));
  QVERIFY(o.valid());
  // 3000 * 0.6 s from the Z-count plus 400000 microseconds from the message.
  QCOMPARE(o.secs, 1800.4);
  QCOMPARE(o.nSat, 2);
  QCOMPARE(o.PRN[0], 5);
  QCOMPARE(o.PRN[1], 32);
  QCOMPARE(o.cph_L1[0], 1000.0); // sign reversed
  QCOMPARE(o.cph_L1[1], -2.0);
  QCOMPARE(o.slip_L1[0], 3);
  QCOMPARE(o.slip_L2[1], 7);
  // Ranges are in units of 0.02 m: 1100000000 gives 22000000.0. With the P-code flag off the value
  // goes to C1, and P1 stays 0.0.
  QCOMPARE(o.rng_C1[0], 22000000.0);
  QCOMPARE(o.rng_C1[1], 0.0);
  QCOMPARE(o.rng_P2[0], 22000002.0);
  QCOMPARE(o.rng_P2[1], 20000000.0);
  QCOMPARE(o.rng_P1[0], 0.0);
  // The next packet starts a new epoch.
  o.extract(makePacket(18, obsMessage(18, false, 0, l1c), 3002));
  // Still two satellites, not four: the finished epoch's list was dropped before the new blocks
  // were added.
  QCOMPARE(o.nSat, 2);
  QVERIFY(!o.valid());
  QCOMPARE(o.rng_C1[0], 0.0);
}

void TestRtcm2Messages::constellationOfPacket_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QList<bool>>("blockGlonass");
  QTest::addColumn<bool>("counted"); // the packet counts as GLONASS
  // Type 18 goes by its first block. Type 19 does not: the row with two GPS blocks of four starts
  // with GPS and still counts as GLONASS, while three of four make it GPS.
  QTest::newRow("18 first block GLONASS") << 18 << QList<bool>{true, false, false} << true;
  QTest::newRow("18 first block GPS") << 18 << QList<bool>{false, true, true} << false;
  QTest::newRow("19 two of four GPS") << 19 << QList<bool>{false, false, true, true} << true;
  QTest::newRow("19 three of four GPS") << 19 << QList<bool>{false, true, false, false} << false;
}

void TestRtcm2Messages::constellationOfPacket() {
  QFETCH(int, type);
  QFETCH(QList<bool>, blockGlonass);
  QFETCH(bool, counted);
  rtcm2::RTCM2_Obs o;
  // A GPS packet first so that a GLONASS packet is taken.
  o.extract(makePacket(18, obsMessage(18, true, 0, {{9, false, false, 1, 0}}), 100));
  QList<Block> blocks;
  for (int i = 0; i < blockGlonass.size(); ++i)
    blocks.append({i + 1, blockGlonass[i], false, 1000, 0});
  o.extract(makePacket(type, obsMessage(type, false, 0, blocks), 100));
  QCOMPARE(o.nSat, 1 + blockGlonass.size());
  // The packet's constellation decides its availability bit; each block's
  // own bit its satellite.
  for (int i = 0; i < blockGlonass.size(); ++i)
    QCOMPARE(o.PRN[std::size_t(i + 1)], i + 1 + (blockGlonass[i] ? 200 : 0));
  QCOMPARE(o.anyGLONASS(), counted);
}

void TestRtcm2Messages::gloNeedsGpsFirst() {
  rtcm2::RTCM2_Obs o;
  // Without a GPS packet the epoch has no time to belong to, so the GLONASS satellite is not
  // stored.
  o.extract(makePacket(18, obsMessage(18, false, 0, {{0, true, false, 1, 0}}), 100));
  QCOMPARE(o.nSat, 0);
  QVERIFY(!o.anyGLONASS());
}

void TestRtcm2Messages::glonassCompletesEpoch() {
  rtcm2::RTCM2_Obs o;
  const QList<Block> gps = {{3, false, false, 100, 0}};
  const QList<Block> glo = {{0, true, false, 200, 1}}; // slot 0 is 32: id 232
  o.extract(makePacket(18, obsMessage(18, false, 0, gps), 100));
  o.extract(makePacket(18, obsMessage(18, false, 0, glo), 75)); // GLONASS time: not compared
  QVERIFY(o.anyGLONASS());
  o.extract(makePacket(18, obsMessage(18, true, 0, gps), 100));
  o.extract(makePacket(19, obsMessage(19, false, 0, gps), 100));
  o.extract(makePacket(19, obsMessage(19, true, 0, gps), 100));
  QVERIFY(o.allGPS());
  QVERIFY(!o.valid()); // GLONASS seen: all four GLONASS observables needed
  o.extract(makePacket(18, obsMessage(18, true, 0, glo), 75));
  o.extract(makePacket(19, obsMessage(19, false, 0, glo), 75));
  QVERIFY(!o.valid());
  o.extract(makePacket(19, obsMessage(19, true, 0, glo), 75));
  QVERIFY(o.valid());
  // The epoch keeps the GPS time, 100 * 0.6 s, and not the 45 s of the GLONASS packets.
  QCOMPARE(o.secs, 60.0);
  QCOMPARE(o.PRN[1], 232);
}

void TestRtcm2Messages::newTimeTagDiscards() {
  rtcm2::RTCM2_Obs o;
  o.extract(makePacket(18, obsMessage(18, false, 0, {{3, false, false, 100, 0}}), 100));
  o.extract(makePacket(18, obsMessage(18, true, 0, {{4, false, false, 100, 0}}), 101));
  // Satellite 3 is gone: a GPS packet with another time drops an unfinished epoch instead of
  // merging into it.
  QCOMPARE(o.nSat, 1);
  QCOMPARE(o.PRN[0], 4);
  QCOMPARE(o.secs, 60.6);
}

// GPS packets first, GLONASS after, per epoch; then GLONASS stops.
void TestRtcm2Messages::streamWithGlonass() {
  rtcm2::RTCM2_Obs o;
  const QList<Block> gps = {{3, false, false, 100, 0}};
  const QList<Block> glo = {{4, true, false, 100, 0}};
  QList<int> complete; // satellites of each completed epoch
  // Feeds one epoch and clears the store as soon as it is valid, as a caller would. The GLONASS
  // count is 25 lower, which is 15 s. That the second epoch waits for GLONASS shows that the store
  // remembers having seen it across clear().
  const auto feed = [&](int zcount, bool withGlonass) {
    for (int type : {18, 19})
      for (bool l2 : {false, true}) {
        o.extract(makePacket(type, obsMessage(type, l2, 0, gps), zcount));
        if (o.valid()) {
          complete << o.nSat;
          o.clear();
        }
      }
    if (withGlonass)
      for (int type : {18, 19})
        for (bool l2 : {false, true}) {
          o.extract(makePacket(type, obsMessage(type, l2, 0, glo), zcount - 25));
          if (o.valid()) {
            complete << o.nSat;
            o.clear();
          }
        }
  };
  for (int i = 0; i < 4; ++i)
    feed(100 + 2 * i, true);
  // The first epoch is complete before its GLONASS arrives; all later ones
  // wait for it.
  QCOMPARE(complete, (QList<int>{1, 2, 2, 2}));
  complete.clear();
  // Four epochs go in and three come out: the one with count 108 stays incomplete and is replaced
  // when count 110 arrives.
  for (int i = 4; i < 8; ++i)
    feed(100 + 2 * i, false);
  // One epoch waits in vain; then GPS epochs are complete on their own.
  QCOMPARE(complete, (QList<int>{1, 1, 1}));
}

void TestRtcm2Messages::reservedBitIgnored() {
  rtcm2::RTCM2_Obs o;
  Bits b;
  // The second bit is set in a header word followed by one two-word block. A header and two words
  // per satellite always make an odd number of words.
  b.put(0, 1).put(1, 1).put(0, 22).put(0, 48);
  o.extract(makePacket(18, b, 100));
  QCOMPARE(o.nSat, 0);
  // Even number of data words: refused.
  QVERIFY(!o.extract(makePacket(18, Bits().put(0, 96), 100)));
  QCOMPARE(o.nSat, 0);
}

void TestRtcm2Messages::resolvedPhase() {
  rtcm2::RTCM2_Obs o;
  const double range = 21000000.0;
  const double fullL1 = range / gpsWavelengthL1 + 0.25;
  const double ambiguity = 8388608.0;
  // The full phase is about 110.36 million cycles; fmod leaves about 1.30 million, and one
  // ambiguity less gives about -7.08 million. The reader must find from the range that 14
  // ambiguities of 2^23 cycles have to be added.
  const double sentL1 = std::fmod(fullL1, ambiguity) - ambiguity; // what the 2^23 field holds
  const QList<Block> p1 = {{7, false, false, -std::llround(sentL1 * 256), 0},
                           {8, false, false, 0, 0}};
  o.extract(makePacket(18, obsMessage(18, false, 0, p1), 10));
  o.extract(makePacket(18, obsMessage(18, true, 0, p1), 10));
  o.extract(makePacket(
      19, obsMessage(19, false, 0, {{7, false, true, std::llround(range / 0.02), 0}}), 10));
  o.extract(makePacket(
      19, obsMessage(19, true, 0, {{7, false, true, 1, 0}, {8, false, true, 1, 0}}), 10));
  QVERIFY(o.valid());
  // From the P1 range when there is no C1.
  QVERIFY(std::fabs(o.resolvedPhase_L1(0) - fullL1) < 1e-3);
  // The quarter cycle added above is only about 5 cm, so phase and range must agree within a
  // metre.
  QVERIFY(std::fabs(o.resolvedPhase_L1(0) * gpsWavelengthL1 - range) < 1.0);
  // No code range: 0.0; outside the list: 0.0.
  QCOMPARE(o.resolvedPhase_L1(1), 0.0);
  // Index 2 is one past the two satellites stored.
  QCOMPARE(o.resolvedPhase_L2(2), 0.0);
  QCOMPARE(o.resolvedPhase_L1(-1), 0.0);
}

void TestRtcm2Messages::resolveEpoch_data() {
  QTest::addColumn<double>("secs");
  QTest::addColumn<int>("refWeek");
  QTest::addColumn<double>("refSecs");
  QTest::addColumn<int>("week");
  QTest::addColumn<double>("sow");
  // Only the seconds within the hour are sent, so the hour nearest the reference is chosen: 3599.4
  // lies 10.6 s before second 10 of week 1000, which falls in week 999.
  QTest::newRow("hour before week start") << 3599.4 << 1000 << 10.0 << 999 << 604799.4;
  QTest::newRow("same hour") << 1800.0 << 1000 << 7300.0 << 1000 << 9000.0;
  // From 7190, the candidate 7205 is 15 s away and 3605 almost an hour, so the next hour wins.
  QTest::newRow("next hour") << 5.0 << 1000 << 7190.0 << 1000 << 7205.0;
  QTest::newRow("into next week") << 10.0 << 1000 << 604790.0 << 1001 << 10.0;
}

void TestRtcm2Messages::resolveEpoch() {
  QFETCH(double, secs);
  QFETCH(int, refWeek);
  QFETCH(double, refSecs);
  QFETCH(int, week);
  QFETCH(double, sow);
  int w;
  // The call below needs its leading colons: inside this class the plain name means the test slot,
  // not the function under test.
  double s;
  ::resolveEpoch(secs, refWeek, refSecs, w, s);
  QCOMPARE(w, week);
  QVERIFY(std::fabs(s - sow) < 1e-6);
}

// The test needs no GUI. The moc output is included after it because the Q_OBJECT class is defined
// in this source file.
QTEST_GUILESS_MAIN(TestRtcm2Messages)
#include "tst_rtcm2_messages.moc"
