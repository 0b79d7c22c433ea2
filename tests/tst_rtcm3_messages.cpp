// RTCM 3 observation, station and antenna messages, built field by field.

#include <QtTest>

#include <cstring>
#include <memory>

#include "RTCM3/dolvex.h"
#include "rtcm3encoder.h"

using rtcm3enc::Bytes;
using rtcm3enc::ObsHeader;
using rtcm3enc::ObsSat;
using rtcm3enc::Payload;

namespace {

// Expected values take their constants from the encoder helper. An ambiguity count times its unit
// gives metres to add to a range, and a distance in metres divided by a wavelength gives a phase
// in cycles.
const double gpsUnit = rtcm3enc::gpsAmbiguityUnit;
const double gloUnit = rtcm3enc::glonassAmbiguityUnit;
const double gpsL1 = rtcm3enc::gpsWavelengthL1;
const double gpsL2 = rtcm3enc::gpsWavelengthL2;
// GLONASS satellites send on their own frequency channels, so each wavelength depends on the
// channel number k, which may be negative.
double gloL1(int k) { return rtcm3enc::glonassWavelengthL1(k); }
double gloL2(int k) { return rtcm3enc::glonassWavelengthL2(k); }

// The default clock stands 100 s before second 515100, the epoch time of most tests, so the parser
// has to stay in week 1562. The week rollover tests pass their own clock instead.
const int week0 = 1562; // December 2009: GPS - UTC = 15 s
const int second0 = 515000;

using rtcm3enc::glonassTod;

// One parse context together with a record of what it delivered. The context lives as long as the
// Parser, so an epoch left open by one feed call is continued or completed by the next.
struct Parser {
  std::unique_ptr<RTCM3ParseContext> ctx;
  // These are copies taken at the moment of the result, because completedEpoch belongs to the
  // context and a later epoch may replace it.
  QList<obsepoch> epochs; // completedEpoch at every epoch result

  explicit Parser(int week = week0, int second = second0)
      : ctx(rtcm3enc::newContext(week, second)) {}
  // Hands the stream to the context and returns the parser's results in order. A result is either
  // a message number or one of the two epoch codes, RTCM3_EPOCH (1) and RTCM3_EPOCH_MODULO (2); an
  // epoch code also stores the completed epoch. A frame that yields nothing adds no entry, so an
  // empty list means that nothing was reported.
  QList<int> feed(const Bytes& stream) {
    QList<int> results;
    rtcm3enc::feedBytes(*ctx, stream, [&](int r, RTCM3ParseContext& c) {
      results << r;
      if (r == RTCM3_EPOCH || r == RTCM3_EPOCH_MODULO)
        epochs << c.completedEpoch;
    });
    return results;
  }
  QList<int> feed(const Payload& p) { return feed(rtcm3enc::frame(p)); }
  QList<int> feed(const QList<Payload>& ps) {
    QList<int> all;
    for (const Payload& p : ps)
      all += feed(p);
    return all;
  }
};

// Finds an entry by the parser's own satellite number, which is not the id in the message: GPS ids
// stay as they are, SBAS ids gain 80 and GLONASS slots gain 37. Returns -1 if the epoch does not
// hold it.
int indexOf(const obsepoch& e, int number) {
  for (int i = 0; i < e.satCount; ++i)
    if (e.satNumbers[i] == number)
      return i;
  return -1;
}

QList<int> numbersOf(const obsepoch& e) {
  QList<int> n;
  for (int i = 0; i < e.satCount; ++i)
    n << e.satNumbers[i];
  return n;
}

// Serves the GLONASS types 1009 to 1012 as well. The meaning of ms follows the type: milliseconds
// of the GPS week for 1001 to 1004, of the GLONASS day for the others. With more set, further
// messages of the same epoch are announced and the epoch stays open.
Payload gps(int type, uint32_t ms, bool more, const std::vector<ObsSat>& sats) {
  return rtcm3enc::observations(type, ms, more, sats);
}

// A satellite with every field valid, in raw message units. Code steps are 0.02 m and phase steps
// 0.0005 m, both relative to the L1 range: phase1 2000 is +1.0 m, code2 -50 is -1.0 m, phase2
// -4000 is -2.0 m. Signal strength counts in 0.25 dB-Hz, so 180 is 45 and 160 is 40. The id is
// part of the range, so values that end up at the wrong satellite are noticed.
ObsSat sat(int id, int ambiguity = 70) {
  ObsSat s;
  s.id = id;
  s.range = 1000000 + uint32_t(id); // 20000.02 m and a bit
  s.phase1 = 2000;
  s.lock1 = 100;
  s.ambiguity = ambiguity;
  s.cnr1 = 180;
  s.l2Code = 1;
  s.code2 = -50;
  s.phase2 = -4000;
  s.lock2 = 90;
  s.cnr2 = 160;
  return s;
}

// The MEAS_ constants are slot numbers that index the measurements array; the same number gives
// the bit in measurementFlags, so slot 4 has the flag 16.
int flag(int slot) { return 1 << slot; }

} // namespace

// QtTest data columns need their types known to the meta-type system. Declaring Payload also makes
// the QList<Payload> columns usable.
Q_DECLARE_METATYPE(Payload)
Q_DECLARE_METATYPE(Bytes)

class TestRtcm3Messages : public QObject {
  Q_OBJECT
 private slots:
  // The four types differ in what they carry: 1003 and 1004 add L2, while 1002 and 1004 add the
  // ambiguity and the signal strengths. Without the ambiguity the ranges are known only modulo its
  // unit, which is what RTCM3_EPOCH_MODULO reports.
  void gpsValues_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("result");
    const int l1 = flag(MEAS_C1) | flag(MEAS_L1C);
    const int l2 = flag(MEAS_P2) | flag(MEAS_L2P);
    QTest::newRow("1001") << 1001 << l1 << int(RTCM3_EPOCH_MODULO);
    QTest::newRow("1002") << 1002 << (l1 | flag(MEAS_S1C)) << int(RTCM3_EPOCH);
    QTest::newRow("1003") << 1003 << (l1 | l2) << int(RTCM3_EPOCH_MODULO);
    QTest::newRow("1004") << 1004 << (l1 | l2 | flag(MEAS_S1C) | flag(MEAS_S2P))
                          << int(RTCM3_EPOCH);
  }
  void gpsValues() {
    QFETCH(int, type);
    QFETCH(int, flags);
    QFETCH(int, result);
    Parser p;
    QCOMPARE(p.feed(gps(type, 515100200, false, {sat(5)})), QList<int>{result});
    const obsepoch& e = p.epochs.at(0);
    QCOMPARE(e.week, week0);
    QCOMPARE(e.timeOfWeekMs, 515100200.0);
    // The epoch keeps its 200 ms, but the context's clock holds whole seconds: 515100200 ms
    // becomes 515100.
    QCOMPARE(p.ctx->currentSecond, 515100);
    QCOMPARE(numbersOf(e), QList<int>{5});
    QCOMPARE(e.measurementFlags[0], flags);
    const bool amb = type == 1002 || type == 1004;
    // With a type that has no ambiguity field the 70 set in the satellite never reaches the
    // parser, so the bare remainder of the range is expected.
    const double a = amb ? 70 * gpsUnit : 0.0;
    const double r = 1000005 * 0.02;
    // QCOMPARE on doubles tolerates a relative difference of about 1e-12, far below one 0.02 m
    // step at these ranges. The same ambiguity distance goes into code and phase, and the phase is
    // turned into cycles last.
    QCOMPARE(e.measurements[0][MEAS_C1], r + a);
    QCOMPARE(e.measurements[0][MEAS_L1C], (r + 1.0 + a) / gpsL1);
    QCOMPARE(e.lockIndicatorsL1[0], 100);
    QCOMPARE(e.snrDigitsL1[0], amb ? 9 : 0); // 45 dB-Hz: 11 lowered to 9
    if (amb)
      QCOMPARE(e.measurements[0][MEAS_S1C], 45.0);
    if (type >= 1003) {
      QCOMPARE(e.measurements[0][MEAS_P2], r - 1.0 + a);
      QCOMPARE(e.measurements[0][MEAS_L2P], (r - 2.0 + a) / gpsL2);
      QCOMPARE(e.lockIndicatorsL2[0], 90);
    } else {
      QCOMPARE(e.lockIndicatorsL2[0], 0);
    }
    if (type == 1004) {
      QCOMPARE(e.measurements[0][MEAS_S2P], 40.0);
      QCOMPARE(e.snrDigitsL2[0], 9);
    }
    QCOMPARE(p.ctx->messageType, type);
  }

  void glonassValues_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("result");
    QTest::newRow("1009") << 1009 << int(RTCM3_EPOCH_MODULO);
    QTest::newRow("1010") << 1010 << int(RTCM3_EPOCH);
    QTest::newRow("1011") << 1011 << int(RTCM3_EPOCH_MODULO);
    QTest::newRow("1012") << 1012 << int(RTCM3_EPOCH);
  }
  // The satellite uses the opposite code indicators to the GPS case, so P code is expected on L1
  // and C code on L2. Values stored in the slots of the other code type would fail the flag
  // comparison at the end.
  void glonassValues() {
    QFETCH(int, type);
    QFETCH(int, result);
    ObsSat s = sat(5, 33);
    // The channel field is offset by 7 to stay positive: 4 - 7 = -3.
    s.channel = 4;      // k = -3
    // 2^24 is 16777216, so a parser that read one bit too few would lose the top of this value.
    s.range = 30000000; // needs the 25th bit
    s.l1Code = 1;
    s.l2Code = 0;
    Parser p;
    QCOMPARE(p.feed(gps(type, glonassTod(515100), false, {s})), QList<int>{result});
    const obsepoch& e = p.epochs.at(0);
    QCOMPARE(e.week, week0);
    // GLONASS time is UTC plus three hours. Second 515100 is 23:05:00 GPS, hence 23:04:45 UTC and
    // 02:04:45 of the following GLONASS day; the parser has to undo both the offset and the change
    // of day.
    QCOMPARE(e.timeOfWeekMs, 515100000.0);
    QCOMPARE(numbersOf(e), QList<int>{5 + 37});
    const bool amb = type == 1010 || type == 1012;
    const double a = amb ? 33 * gloUnit : 0.0;
    const double r = 30000000 * 0.02;
    int flags = flag(MEAS_P1) | flag(MEAS_L1P);
    QCOMPARE(e.measurements[0][MEAS_P1], r + a);
    QCOMPARE(e.measurements[0][MEAS_L1P], (r + 1.0 + a) / gloL1(-3));
    if (amb) {
      flags |= flag(MEAS_S1P);
      QCOMPARE(e.measurements[0][MEAS_S1P], 45.0);
    }
    if (type >= 1011) {
      flags |= flag(MEAS_C2) | flag(MEAS_L2C);
      QCOMPARE(e.measurements[0][MEAS_C2], r - 1.0 + a);
      QCOMPARE(e.measurements[0][MEAS_L2C], (r - 2.0 + a) / gloL2(-3));
      QCOMPARE(e.lockIndicatorsL2[0], 90);
    }
    if (type == 1012) {
      flags |= flag(MEAS_S2C);
      QCOMPARE(e.snrDigitsL2[0], 9);
    }
    QCOMPARE(e.measurementFlags[0], flags);
  }

  // Each satellite lacks one thing, so the flags show what a missing field takes with it. A
  // missing L2 code leaves the L2 phase in place and the other way round, and a zero signal
  // strength removes just the strength flags.
  void invalidFields() {
    ObsSat noL1 = sat(3);
    noL1.phase1 = rtcm3enc::invalidPhase;
    ObsSat noL2Code = sat(4);
    noL2Code.code2 = rtcm3enc::invalidCodeDifference;
    ObsSat noL2Phase = sat(6);
    noL2Phase.phase2 = rtcm3enc::invalidPhase;
    ObsSat noCnr = sat(7);
    noCnr.cnr1 = noCnr.cnr2 = 0;
    Parser p;
    QCOMPARE(p.feed(gps(1004, 515100000, false, {noL1, noL2Code, noL2Phase, noCnr})),
             QList<int>{RTCM3_EPOCH});
    const obsepoch& e = p.epochs.at(0);
    const int s = flag(MEAS_S1C) | flag(MEAS_S2P);
    // Without L1 phase there is no L1 pseudorange either; L2 still counts.
    QCOMPARE(e.measurementFlags[0], s | flag(MEAS_P2) | flag(MEAS_L2P));
    QCOMPARE(e.measurements[0][MEAS_C1], 0.0);
    // The L2 code is sent as a difference to the L1 range, so the range field is still used as its
    // base although no L1 value is stored.
    QCOMPARE(e.measurements[0][MEAS_P2], 1000003 * 0.02 - 1.0 + 70 * gpsUnit);
    QCOMPARE(e.measurementFlags[1], s | flag(MEAS_C1) | flag(MEAS_L1C) | flag(MEAS_L2P));
    QCOMPARE(e.measurementFlags[2], s | flag(MEAS_C1) | flag(MEAS_L1C) | flag(MEAS_P2));
    QCOMPARE(e.measurementFlags[3],
             flag(MEAS_C1) | flag(MEAS_L1C) | flag(MEAS_P2) | flag(MEAS_L2P));
    QCOMPARE(e.snrDigitsL1[3], 0);
    QCOMPARE(e.snrDigitsL2[3], 0);
  }

  // The expected digits fit a quarter of the dB-Hz value, held between 1 and 9. Raw 80 is 20 dB-Hz
  // and gives 5; raw 160 is 40 dB-Hz, where 10 is lowered to 9; raw 1 would give 0 and is raised
  // to 1, because 0 stands for no value.
  void snrDigits_data() {
    QTest::addColumn<int>("cnr");
    QTest::addColumn<int>("digit");
    QTest::newRow("1 dB-Hz") << 4 << 1;
    QTest::newRow("below one") << 1 << 1;
    QTest::newRow("20 dB-Hz") << 80 << 5;
    QTest::newRow("40 dB-Hz") << 160 << 9;
    QTest::newRow("largest") << 255 << 9;
    QTest::newRow("none") << 0 << 0;
  }
  void snrDigits() {
    QFETCH(int, cnr);
    QFETCH(int, digit);
    ObsSat s = sat(9);
    s.cnr1 = cnr;
    Parser p;
    p.feed(gps(1002, 515100000, false, {s}));
    QCOMPARE(p.epochs.at(0).snrDigitsL1[0], digit);
    QCOMPARE(bool(p.epochs.at(0).measurementFlags[0] & flag(MEAS_S1C)), cnr != 0);
    QCOMPARE(p.epochs.at(0).measurements[0][MEAS_S1C], cnr * 0.25);
  }

  // GPS and GLONASS messages of one epoch make one epoch.
  void mixedEpoch() {
    Parser p;
    const QList<int> r =
        p.feed(QList<Payload>{gps(1004, 515100000, true, {sat(5), sat(7)}),
                              gps(1012, glonassTod(515100), false, {sat(5), sat(12)})});
    QCOMPARE(r, (QList<int>{1004, RTCM3_EPOCH}));
    QCOMPARE(numbersOf(p.epochs.at(0)), (QList<int>{5, 7, 42, 49}));
    // Week 0 marks the open epoch as empty, so nothing of the completed epoch can leak into the
    // next one.
    QCOMPARE(p.ctx->openEpoch.week, 0);
  }

  // Each entry keeps the indicators its own block carried, whichever system
  // sent the last message.
  void lockIndicatorsPerEntry() {
    // G05 and R05 share the id 5 in their messages but become entries 5 and 42. Their different
    // indicators show whether the GLONASS block overwrote those of GPS.
    ObsSat g5 = sat(5), g7 = sat(7), r5 = sat(5), r9 = sat(9);
    g5.lock1 = 100, g5.lock2 = 101;
    g7.lock1 = 30, g7.lock2 = 31;
    r5.lock1 = 20, r5.lock2 = 21;
    r9.lock1 = 127, r9.lock2 = 0;
    Parser p;
    p.feed(QList<Payload>{gps(1004, 515100000, true, {g5, g7}),
                          gps(1012, glonassTod(515100), false, {r5, r9})});
    const obsepoch& e = p.epochs.at(0);
    const QList<QList<int>> expected = {{5, 100, 101}, {7, 30, 31}, {42, 20, 21}, {46, 127, 0}};
    for (const QList<int>& x : expected) {
      const int i = indexOf(e, x[0]);
      QVERIFY(i >= 0);
      QCOMPARE(e.lockIndicatorsL1[i], x[1]);
      QCOMPARE(e.lockIndicatorsL2[i], x[2]);
    }
  }

  // Results are message numbers while an epoch stays open and 1 or 2 once one completes.
  // lastEpochSats describes the last completed epoch, and stillOpen what the context has gathered
  // since.
  void epochCompletion_data() {
    QTest::addColumn<QList<Payload>>("messages");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QList<int>>("lastEpochSats");
    QTest::addColumn<QList<int>>("stillOpen");
    QTest::newRow("1004 stream, flag 0") << QList<Payload>{gps(1004, 515100000, false, {sat(1)}),
                                                           gps(1004, 515101000, false, {sat(2)})}
                                         << QList<int>{1, 1} << QList<int>{2} << QList<int>{};
    // An ambiguity of 0 in a 1004 counts like a type without the field: the full range is not
    // known, so the result is the modulo code.
    QTest::newRow("no ambiguity gives 2")
        << QList<Payload>{gps(1004, 515100000, false, {sat(1, 0)})} << QList<int>{2}
        << QList<int>{1} << QList<int>{};
    QTest::newRow("1001 stream") << QList<Payload>{gps(1001, 515100000, false, {sat(1)}),
                                                   gps(1001, 515101000, false, {sat(2)})}
                                 << QList<int>{2, 2} << QList<int>{2} << QList<int>{};
    QTest::newRow("1003 stream") << QList<Payload>{gps(1003, 515100000, false, {sat(1)})}
                                 << QList<int>{2} << QList<int>{1} << QList<int>{};
    // The next epoch time completes an epoch whose flag 0 never came.
    QTest::newRow("new epoch time completes")
        << QList<Payload>{gps(1004, 515100000, true, {sat(1)}),
                          gps(1004, 515101000, true, {sat(2)})}
        << QList<int>{1004, 1} << QList<int>{1} << QList<int>{2};
    // One message yields one result. The second message completes the older epoch, so its own
    // satellite stays open despite its flag 0 and waits for a later message.
    QTest::newRow("new epoch with flag 0 completes the previous only")
        << QList<Payload>{gps(1004, 515100000, true, {sat(1)}),
                          gps(1004, 515101000, false, {sat(2)})}
        << QList<int>{1004, 1} << QList<int>{1} << QList<int>{2};
    // The second message lists the satellites in reverse, yet the entries keep the order of their
    // first appearance, since known satellites are updated in place.
    QTest::newRow("satellite listed once")
        << QList<Payload>{gps(1002, 515100000, true, {sat(3), sat(4)}),
                          gps(1004, 515100000, false, {sat(4), sat(3)})}
        << QList<int>{1002, 1} << QList<int>{3, 4} << QList<int>{};
    QTest::newRow("SBAS ids") << QList<Payload>{gps(1002, 515100000, false,
                                                    {sat(40), sat(49), sat(63)})}
                              << QList<int>{1} << QList<int>{120, 129, 143} << QList<int>{};
    QTest::newRow("GPS ids 0 and 33 to 39 dropped")
        << QList<Payload>{gps(1004, 515100000, false,
                              {sat(0), sat(33), sat(2), sat(37), sat(38), sat(39), sat(32)})}
        << QList<int>{1} << QList<int>{2, 32} << QList<int>{};
    QTest::newRow("GLONASS slots 0 and above 24 dropped")
        << QList<Payload>{gps(1012, glonassTod(515100), false,
                              {sat(0), sat(1), sat(25), sat(63), sat(24)})}
        << QList<int>{1} << QList<int>{38, 61} << QList<int>{};
  }
  void epochCompletion() {
    QFETCH(QList<Payload>, messages);
    QFETCH(QList<int>, results);
    QFETCH(QList<int>, lastEpochSats);
    QFETCH(QList<int>, stillOpen);
    Parser p;
    QCOMPARE(p.feed(messages), results);
    QCOMPARE(numbersOf(p.epochs.last()), lastEpochSats);
    QCOMPARE(numbersOf(p.ctx->openEpoch), stillOpen);
  }

  // An ambiguity goes only to the value its own block stored: here the
  // second block of G04 has no L1 and must not add to the first one's.
  void ambiguityAddedOnce() {
    // With the ambiguity added twice, C1 would come out 20 units above the remainder instead of
    // 10. The L2 values of the second block still get their own 10 units.
    ObsSat first = sat(4, 10);
    ObsSat second = sat(4, 10);
    second.phase1 = rtcm3enc::invalidPhase;
    Parser p;
    QCOMPARE(p.feed(QList<Payload>{gps(1002, 515100000, true, {first}),
                                   gps(1004, 515100000, false, {second})}),
             (QList<int>{1002, RTCM3_EPOCH_MODULO}));
    const obsepoch& e = p.epochs.at(0);
    const double r = 1000004 * 0.02;
    QCOMPARE(e.measurements[0][MEAS_C1], r + 10 * gpsUnit);
    QCOMPARE(e.measurements[0][MEAS_L1C], (r + 1.0 + 10 * gpsUnit) / gpsL1);
    QCOMPARE(e.measurements[0][MEAS_P2], r - 1.0 + 10 * gpsUnit);
  }

  // GPS, SBAS and GLONASS of one station: 80 satellites, of which an epoch
  // holds 64 and counts the others. Their blocks are still read, so the
  // next message comes out right.
  void moreThan64Satellites() {
    std::vector<ObsSat> gpsSats, sbasSats, gloSats;
    // The satellite count field of a message has five bits, so one message takes at most 31
    // satellites and id 32 travels with the SBAS ones.
    for (int id = 1; id <= 31; ++id)
      gpsSats.push_back(sat(id, id));
    sbasSats.push_back(sat(32, 32));
    for (int id = 40; id <= 63; ++id)
      sbasSats.push_back(sat(id, 1));
    for (int slot = 1; slot <= 24; ++slot)
      gloSats.push_back(sat(slot, 1));
    Parser p;
    QCOMPARE(p.feed(QList<Payload>{gps(1004, 515100000, true, gpsSats),
                                   gps(1004, 515100000, true, sbasSats),
                                   gps(1012, glonassTod(515100), false, gloSats),
                                   gps(1004, 515101000, false, {sat(31, 31)})}),
             (QList<int>{1004, 1004, 1, 1}));
    // Entries fill in order of arrival: 31 from the first message, 25 from the second (indexes 31
    // to 55), then GLONASS slots 1 to 8 in the last eight places. Slots 9 to 24 are the 16 counted
    // as dropped.
    const obsepoch& e = p.epochs.at(0);
    QCOMPARE(e.satCount, 64);
    QCOMPARE(e.satNumbers[55], 143);    // SBAS id 63
    QCOMPARE(e.satNumbers[63], 8 + 37); // GLONASS slot 8
    QCOMPARE(e.measurements[63][MEAS_C1], 1000008 * 0.02 + gloUnit);
    QCOMPARE(p.ctx->satellitesDropped, 16);
    QCOMPARE(numbersOf(p.epochs.at(1)), QList<int>{31});
    QCOMPARE(p.epochs.at(1).measurements[0][MEAS_C1], 1000031 * 0.02 + 31 * gpsUnit);
  }

  // GLONASS epochs faster than 1 Hz keep their milliseconds.
  void glonassFiveHertz() {
    Parser p;
    // The ten epochs run from 515100.0 to 515101.8 s, so they also cross a full second, where the
    // milliseconds start again from 0.
    for (int i = 0; i < 10; ++i) {
      const int ms = 200 * i;
      p.feed(gps(1012, glonassTod(515100 + ms / 1000, ms % 1000), false, {sat(1), sat(2)}));
    }
    QCOMPARE(p.epochs.size(), 10);
    for (int i = 0; i < 10; ++i) {
      QCOMPARE(p.epochs.at(i).timeOfWeekMs, 515100000.0 + 200 * i);
      QCOMPARE(p.epochs.at(i).satCount, 2);
    }
    QCOMPARE(p.ctx->currentSecond, 515101);
  }

  // GPS at 5 Hz with GLONASS in between: every epoch gets its own satellites.
  void mixedFiveHertz() {
    Parser p;
    for (int i = 0; i < 5; ++i) {
      const uint32_t ms = 515100000u + 200u * uint32_t(i);
      p.feed(QList<Payload>{gps(1004, ms, true, {sat(1)}),
                            gps(1012, glonassTod(515100, 200 * i), false, {sat(1)})});
    }
    QCOMPARE(p.epochs.size(), 5);
    for (const obsepoch& e : p.epochs)
      QCOMPARE(numbersOf(e), (QList<int>{1, 38}));
  }

  // Messages carry no week: GPS gives a time of week and GLONASS a time of day, so the rest comes
  // from the clock. Half a week is 302400 s. An epoch at 100000 with the clock at 402400 lies
  // exactly that far behind and keeps the week; with the clock at 402401 the following week is
  // nearer.
  void weekRollover_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("clockWeek");
    QTest::addColumn<int>("clockSecond");
    QTest::addColumn<int>("epochSecond"); // GPS second of week of the epoch
    QTest::addColumn<int>("week");
    QTest::newRow("GPS forward") << 1004 << 1562 << 604790 << 5 << 1563;
    QTest::newRow("GPS back") << 1004 << 1563 << 10 << 604795 << 1562;
    // The week that puts the epoch nearest the clock: half a week either way.
    QTest::newRow("GPS half a week behind") << 1004 << 1562 << 402400 << 100000 << 1562;
    QTest::newRow("GPS more than half a week behind") << 1004 << 1562 << 402401 << 100000 << 1563;
    QTest::newRow("GPS half a week ahead") << 1004 << 1562 << 1000 << 303400 << 1562;
    QTest::newRow("GPS more than half a week ahead") << 1004 << 1562 << 1000 << 303401 << 1561;
    QTest::newRow("GLONASS forward") << 1012 << 1562 << 604795 << 5 << 1563;
    QTest::newRow("GLONASS back") << 1012 << 1563 << 5 << 604795 << 1562;
  }
  void weekRollover() {
    QFETCH(int, type);
    QFETCH(int, clockWeek);
    QFETCH(int, clockSecond);
    QFETCH(int, epochSecond);
    QFETCH(int, week);
    Parser p(clockWeek, clockSecond);
    const uint32_t t = type == 1004 ? uint32_t(epochSecond) * 1000u : glonassTod(epochSecond);
    QCOMPARE(p.feed(gps(type, t, false, {sat(3)})), QList<int>{1});
    QCOMPARE(p.epochs.at(0).week, week);
    QCOMPARE(p.epochs.at(0).timeOfWeekMs, epochSecond * 1000.0);
    // The clock follows the epoch into the new week, so the next message is resolved from there.
    QCOMPARE(p.ctx->currentWeek, week);
    QCOMPARE(p.ctx->currentSecond, epochSecond);
  }

  // A time of week alone cannot be placed without a known week, so the observations are dropped
  // before they open an epoch or move the clock.
  void gpsWithoutClockWeekDropped() {
    Parser p(0, 0);
    QCOMPARE(p.feed(gps(1004, 515100000, false, {sat(3)})), QList<int>{});
    QCOMPARE(p.ctx->openEpoch.week, 0);
    QCOMPARE(p.ctx->currentSecond, 0);
  }

  void otherMessageNumbers_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("results");
    QTest::newRow("0") << 0 << QList<int>{};
    QTest::newRow("1") << 1 << QList<int>{};
    QTest::newRow("2") << 2 << QList<int>{};
    QTest::newRow("3") << 3 << QList<int>{3};
    QTest::newRow("1013") << 1013 << QList<int>{1013};
    QTest::newRow("4056") << 4056 << QList<int>{4056};
    QTest::newRow("4095") << 4095 << QList<int>{4095};
  }
  // Only the message number is kept; messages 1 and 2 must never read as
  // completed epochs.
  void otherMessageNumbers() {
    QFETCH(int, type);
    QFETCH(QList<int>, results);
    Parser p;
    // An open epoch is in place first, so the byte comparison below would reveal any message that
    // touched or completed it.
    p.feed(gps(1004, 515100000, true, {sat(3)}));
    const obsepoch open = p.ctx->openEpoch;
    QCOMPARE(p.feed(rtcm3enc::bare(type, 30)), results);
    QCOMPARE(p.ctx->messageType, type);
    QVERIFY(std::memcmp(&open, &p.ctx->openEpoch, sizeof(open)) == 0);
    QCOMPARE(p.epochs.size(), 0);
  }

  // Frames that yield nothing are passed over within one call, so a frame
  // behind them never waits for the next byte.
  void framesYieldingNothingArePassedOver() {
    Parser p(0, 0); // no clock week: GPS observations give nothing
    Bytes chunk = rtcm3enc::frame(rtcm3enc::bare(0, 2));
    rtcm3enc::append(chunk, rtcm3enc::frame(rtcm3enc::bare(2, 2)));
    rtcm3enc::append(chunk, rtcm3enc::frame(gps(1004, 515100000, false, {sat(3)})));
    rtcm3enc::append(chunk, rtcm3enc::frame(Bytes{0x3E}));
    rtcm3enc::append(chunk, rtcm3enc::frame(rtcm3enc::antennaPosition(1005, 1, 2, 3)));
    // The whole chunk goes into the buffer at once and the parser is called directly, so the first
    // call has to get past four fruitless frames by itself.
    std::memcpy(p.ctx->frameBuffer, chunk.data(), chunk.size());
    p.ctx->bufferedBytes = int(chunk.size());
    QCOMPARE(RTCM3Parser(p.ctx.get()), 1005);
    QCOMPARE(RTCM3Parser(p.ctx.get()), 0);
    QCOMPARE(p.ctx->bufferedBytes, 0);
  }

  void emptyPayload() {
    Parser p;
    // A stale number is planted so that the frame without a message number is seen to reset it to
    // 0.
    p.ctx->messageType = 1004;
    QCOMPARE(p.feed(rtcm3enc::frame(Bytes())), QList<int>{});
    QCOMPARE(p.ctx->messageType, 0);
  }

  void antennaPosition_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("x");
    QTest::addColumn<qint64>("y");
    QTest::addColumn<qint64>("z");
    QTest::addColumn<int>("height");
    QTest::newRow("1005") << 1005 << qint64(-38692975138) << qint64(34365713345)
                          << qint64(37173693757) << 0;
    QTest::newRow("1006") << 1006 << qint64(-23847647077) << qint64(-39210891738)
                          << qint64(44159760690) << 15000;
    // Coordinates are signed 38-bit fields, so these are their lowest and highest values. A double
    // holds them exactly, and the context keeps them in the message's raw units.
    QTest::newRow("1006 extremes")
        << 1006 << -(qint64(1) << 37) << (qint64(1) << 37) - 1 << qint64(0) << 65535;
  }
  void antennaPosition() {
    QFETCH(int, type);
    QFETCH(qint64, x);
    QFETCH(qint64, y);
    QFETCH(qint64, z);
    QFETCH(int, height);
    Parser p;
    // A recognisable value shows whether a 1005, which has no height field, leaves the stored
    // height alone.
    p.ctx->arpHeight = 77;
    QCOMPARE(p.feed(rtcm3enc::antennaPosition(type, x, y, z, uint32_t(height))), QList<int>{type});
    QCOMPARE(p.ctx->arpX, double(x));
    QCOMPARE(p.ctx->arpY, double(y));
    QCOMPARE(p.ctx->arpZ, double(z));
    QCOMPARE(p.ctx->arpHeight, type == 1006 ? double(height) : 77.0); // 1005 leaves it
  }

  void antennaDescriptor_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("descriptor");
    QTest::newRow("1007") << 1007 << QByteArray("LEIAR25.R4      LEIT");
    QTest::newRow("1008") << 1008 << QByteArray("GPPNULLANTENNA");
    QTest::newRow("1033") << 1033 << QByteArray("TRM59800.00     SCIS");
    QTest::newRow("empty") << 1007 << QByteArray();
    QTest::newRow("longest") << 1033 << QByteArray(255, 'A');
  }
  void antennaDescriptor() {
    QFETCH(int, type);
    QFETCH(QByteArray, descriptor);
    Parser p;
    // With the buffer filled with non-zero bytes, the comparison holds only if the parser writes
    // the terminating zero itself, also for an empty descriptor and for the longest one its 8-bit
    // length can state.
    std::memset(p.ctx->antennaDescriptor, 'x', sizeof(p.ctx->antennaDescriptor));
    QCOMPARE(p.feed(rtcm3enc::antennaDescriptor(type, descriptor.toStdString(), 278)),
             QList<int>{type});
    QCOMPARE(QByteArray(p.ctx->antennaDescriptor), descriptor);
  }

  void observationTables() {
    Parser p;
    HandleHeader(p.ctx.get());
    QCOMPARE(p.ctx->typeCount, 10);
    // Each row is one observation type with its first and second source slot, -1 meaning no
    // second. In the tables an absent second source has slot 0, which is also a real slot, so its
    // flag 0 is what tells the two apart.
    const int sources[10][2] = {{0, -1}, {1, -1}, {2, -1},  {3, -1},  {4, 5},
                                {6, 7},  {8, 9},  {10, 11}, {12, 13}, {14, 15}};
    for (int k = 0; k < 10; ++k) {
      QCOMPARE(p.ctx->typeSlot[k], sources[k][0]);
      QCOMPARE(p.ctx->typeFlag[k], 1 << sources[k][0]);
      QCOMPARE(p.ctx->typeSlot2[k], sources[k][1] < 0 ? 0 : sources[k][1]);
      QCOMPARE(p.ctx->typeFlag2[k], sources[k][1] < 0 ? 0 : 1 << sources[k][1]);
    }
  }

  // CRC-valid frames whose fields run past their payload, or whose epoch
  // time cannot be, are refused whole: nothing of them reaches the context.
  void refusedFrames_data() {
    QTest::addColumn<Bytes>("payload");
    // Shortens the payload before it is framed, so the CRC matches the shortened bytes and the
    // length check inside the message decoder is what must refuse it.
    auto cut = [](const Payload& p, size_t drop) {
      Bytes b = p.bytes();
      b.resize(b.size() - drop);
      return b;
    };
    // The epoch is one second after the one left open by the test. If the header were acted on
    // before the length was checked, the open epoch would be completed.
    QTest::newRow("1004 short of its second satellite")
        << cut(gps(1004, 515101000, false, {sat(8), sat(9)}), 10);
    QTest::newRow("1004 short by one byte")
        << cut(gps(1004, 515101000, false, {sat(8), sat(9)}), 1);
    QTest::newRow("1012 short") << cut(gps(1012, glonassTod(515101), false, {sat(8)}), 3);
    QTest::newRow("1004 header only") << cut(gps(1004, 515101000, false, {}), 3);
    QTest::newRow("message number cut") << Bytes{0x3E};
    QTest::newRow("1005 short") << cut(rtcm3enc::antennaPosition(1005, 1, 2, 3), 1);
    QTest::newRow("1006 short") << cut(rtcm3enc::antennaPosition(1006, 1, 2, 3, 4), 1);
    Payload longName;
    // The length byte announces 200 characters while eight follow.
    longName.u(12, 1007).u(12, 0).u(8, 200).text("ABCDEFGH");
    QTest::newRow("1007 descriptor past the end") << longName.bytes();
    rtcm3enc::GpsEphFields g;
    g.id = 9;
    QTest::newRow("1019 short") << cut(rtcm3enc::gpsEphemeris(g), 1);
    rtcm3enc::GloEphFields r;
    r.slot = 9;
    QTest::newRow("1020 short") << cut(rtcm3enc::glonassEphemeris(r), 13);
    // A week has 604800000 ms, so this is the first value past its end.
    QTest::newRow("GPS epoch beyond the week") << gps(1004, 604800000, false, {sat(8)}).bytes();
    QTest::newRow("GLONASS epoch beyond the day") << gps(1012, 86401000, false, {sat(8)}).bytes();
  }
  void refusedFrames() {
    QFETCH(Bytes, payload);
    Parser p;
    // Fills the open epoch, the antenna position and the descriptor, so that a partial write by
    // the refused frame changes something visible.
    p.feed(gps(1004, 515100000, true, {sat(3)}));
    p.feed(rtcm3enc::antennaPosition(1006, 5, 6, 7, 8));
    p.feed(rtcm3enc::antennaDescriptor(1007, "ANT"));
    RTCM3ParseContext before = *p.ctx;
    QCOMPARE(p.feed(rtcm3enc::frame(payload)), QList<int>{});
    // Only the buffer bookkeeping and the message number may differ.
    RTCM3ParseContext after = *p.ctx;
    // memcmp looks at every byte of the context, so the fields that any received frame changes are
    // put back before comparing. A new bookkeeping field in the context would need the same
    // treatment here.
    std::memcpy(after.frameBuffer, before.frameBuffer, sizeof(before.frameBuffer));
    after.bufferedBytes = before.bufferedBytes;
    after.bytesNeeded = before.bytesNeeded;
    after.bytesToSkip = before.bytesToSkip;
    after.frameLength = before.frameLength;
    after.messageType = before.messageType;
    QVERIFY(std::memcmp(&before, &after, sizeof(before)) == 0);
    // The stream goes on normally.
    QCOMPARE(p.feed(gps(1004, 515100000, false, {sat(4)})), QList<int>{1});
    // Satellite 3 from before the refused frame and satellite 4 from after it share one epoch,
    // which shows that the open epoch survived.
    QCOMPARE(numbersOf(p.epochs.at(0)), (QList<int>{3, 4}));
  }
};

QTEST_APPLESS_MAIN(TestRtcm3Messages)
#include "tst_rtcm3_messages.moc"
