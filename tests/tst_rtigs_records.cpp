// RTIGS records decoded one at a time: bit fields, satellite blocks and the
// navigation subframes of built records.
#include <QtTest>
#include <cmath>

#include "RTIGS/cgps_transform.h"
#include "rtigsbuilder.h"

using rtigsbuild::Bytes;
using rtigsbuild::ObsSat;
// Lets ObsSat travel through a QVariant, which addColumn and QFETCH need for the blockFields
// table.
Q_DECLARE_METATYPE(ObsSat)

namespace {
// Wavelengths in metres, about 0.1903 and 0.2442, and the squared frequency ratio, about 1.647, by
// which the ionospheric delay on L2 exceeds that on L1.
const double lambda1 = 299792458.0 / 1575.42e6;
const double lambda2 = 299792458.0 / 1227.60e6;
const double gamma12 = (1575.42 / 1227.60) * (1575.42 / 1227.60);

// length < 0: all of the record's bytes.
int decodeObs(CGPS_Transform& t, const Bytes& r, int length = -1) {
  // The decoded header is dropped; callers look at the return value and at the transform's
  // measurements.
  rtigs_obs h;
  return t.Decode_RTIGS_Obs(r.data(),
                            static_cast<unsigned short>(length < 0 ? int(r.size()) : length), h);
}

// One satellite with the usual fields; tests change what they look at.
ObsSat sat(int prn) {
  // Ranges are in millimetres and phase terms in steps of 0.02 mm: caMm stands for 21456789.123 m,
  // and a p2Phase of 1000000 for 20 m. Signs are kept apart from the magnitudes, so p1Mm means
  // -0.321 m here. observationValues relies on these numbers.
  ObsSat s;
  s.prn = prn;
  s.lock = 0x1234;
  s.caMm = 21456789123ull;
  s.caSnr = 45;
  s.p2Mm = 2345;
  s.p2Phase = 1000000;
  s.p2Snr = 38;
  s.p1Negative = true;
  s.p1Mm = 321;
  s.p1Phase = 5;
  return s;
}
} // namespace

class TestRtigsRecords : public QObject {
  Q_OBJECT

 private slots:
  // Bits are counted from the most significant bit of the first byte. In the odd start row, 5a a5
  // without its first 3 bits leaves 1101010100101, which is 0x1aa5.
  void bitFields_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("value");
    QTest::newRow("first bit") << QByteArray("\x80", 1) << 0u << 1u << 1u;
    QTest::newRow("across bytes") << QByteArray("\x0f\xf0", 2) << 4u << 8u << 0xffu;
    QTest::newRow("odd start") << QByteArray("\x5a\xa5\x3c", 3) << 3u << 13u << 0x1aa5u;
    // Starting inside a byte, 32 bits touch five bytes, more than a 32-bit word holds at once.
    QTest::newRow("32 bits") << QByteArray("\x01\x23\x45\x67\x89", 5) << 4u << 32u << 0x12345678u;
    // A count of zero must give 0, whatever the byte contains.
    QTest::newRow("none") << QByteArray("\xff", 1) << 0u << 0u << 0u;
  }
  void bitFields() {
    QFETCH(QByteArray, bytes);
    QFETCH(uint, start);
    QFETCH(uint, count);
    QFETCH(uint, value);
    QCOMPARE(CGPS_Transform::JPL_xtractLongVal(
                 start, count, reinterpret_cast<const unsigned char*>(bytes.constData())),
             uint32_t(value));
  }

  void headerFieldsAreBigEndian() {
    CGPS_Transform t;
    // The type 300 is 0x012c, so the bytes 01 and 2c show that the high byte goes first.
    const Bytes h = rtigsbuild::header(300, 0x0102, 1200000000u, 0x0154, 7);
    QCOMPARE(h.size(), size_t(12));
    QCOMPARE(int(h[0]), 0x01);
    QCOMPARE(int(h[1]), 0x2c);
    QCOMPARE(t.GetRTIGSHdrRecType(h.data()), (unsigned short)300);
    QCOMPARE(t.GetRTIGSHdrRecBytes(h.data()), (unsigned short)0x154);

    char b[4] = {1, 2, 3, 4};
    SwitchBytes(b, 4);
    QCOMPARE(QByteArray(b, 4), QByteArray("\x04\x03\x02\x01", 4));
    // Only the first three bytes are reversed: 04 03 02 becomes 02 03 04, and the fourth byte
    // stays as it was.
    SwitchBytes(b, 3);
    QCOMPARE(QByteArray(b, 4), QByteArray("\x02\x03\x04\x01", 4));
  }

  void observationValues() {
    CGPS_Transform t;
    const ObsSat s = sat(17);
    QCOMPARE(decodeObs(t, rtigsbuild::obsRecord(12, 1200000000u, {s})), 1);
    const CMEAS& m = t.measurements[0];
    QCOMPARE(m.GPSTime, 1200000000u);
    QCOMPARE(int(m.prn), 17);
    QCOMPARE(m.caRange, 21456789.123);
    QCOMPARE(m.caSnr, 45.0f);
    QCOMPARE(m.p2Snr, 38.0f);
    // The P ranges are sent as signed differences to the C/A range, here +2.345 m for P2 and
    // -0.321 m for P1.
    QCOMPARE(m.p2Range, 21456789.123 + 2.345);
    QCOMPARE(m.p1Range, 21456789.123 - 0.321);
    // Phases follow the code by the ionosphere of P2 - C/A, with opposite sign.
    const double d2 = 2.345;
    const double l1 = (21456789.123 - 2.0 / (gamma12 - 1.0) * d2 + 5 * 2e-5) / lambda1;
    const double l2 = (21456789.123 - (gamma12 + 1.0) / (gamma12 - 1.0) * d2 + 20.0) / lambda2;
    QVERIFY2(std::fabs(m.l1Phase - l1) < 1e-3, qPrintable(QString::number(m.l1Phase - l1)));
    QVERIFY2(std::fabs(m.l2Phase - l2) < 1e-3, qPrintable(QString::number(m.l2Phase - l2)));
  }

  void blockFields_data() {
    QTest::addColumn<ObsSat>("s");
    QTest::addColumn<double>("ca");
    QTest::addColumn<double>("d2");
    QTest::addColumn<double>("tau1");
    QTest::addColumn<double>("tau2");
    ObsSat s = sat(3);
    // All 36 bits set: 68719476735 mm. The other terms are zeroed, so each row below shows the
    // effect of the fields it changes.
    s.caMm = (1ull << 36) - 1;
    s.p2Mm = 0;
    s.p1Mm = 0;
    s.p1Negative = false;
    s.p1Phase = s.p2Phase = 0;
    QTest::newRow("largest C/A") << s << 68719476.735 << 0.0 << 0.0 << 0.0;
    ObsSat n = s;
    n.p2Negative = true;
    // All 17 bits of the magnitude set, with the sign in its own flag.
    n.p2Mm = 131071;
    QTest::newRow("largest negative code difference")
        << n << 68719476.735 << -131.071 << 0.0 << 0.0;
    ObsSat w = s;
    // With a magnitude of 0, the wrap flag alone contributes 2097151 steps of 0.00002 m, which is
    // 41.94302 m. The sign flag applies to that amount too, hence the negative L2 term.
    w.l1Wrap = true;
    w.l2Wrap = true;
    w.p2PhaseNegative = true;
    QTest::newRow("wraps, L2 negative") << w << 68719476.735 << 0.0 << 41.94302 << -41.94302;
    ObsSat v = s;
    v.l2Wrap = true;
    // The full 21-bit magnitude reaches the same 41.94302 m without the wrap flag.
    v.p1Phase = (1u << 21) - 1;
    v.p1PhaseNegative = true;
    QTest::newRow("largest phase term") << v << 68719476.735 << 0.0 << -41.94302 << 41.94302;
  }
  void blockFields() {
    QFETCH(ObsSat, s);
    QFETCH(double, ca);
    QFETCH(double, d2);
    QFETCH(double, tau1);
    QFETCH(double, tau2);
    CGPS_Transform t;
    QCOMPARE(decodeObs(t, rtigsbuild::obsRecord(1, 0, {s})), 1);
    const CMEAS& m = t.measurements[0];
    QCOMPARE(m.caRange, ca);
    QCOMPARE(m.p2Range, ca + d2);
    // The wavelengths and ionosphere factors are written out as numbers, and the phase is turned
    // back into metres. The tolerance of 1e-6 m is well below one phase step of 2e-5 m, so an
    // error of a single step fails.
    QVERIFY(std::fabs(m.l1Phase * 0.19029367279836487 - (ca - 3.0914555603263203 * d2 + tau1)) <
            1e-6);
    QVERIFY(std::fabs(m.l2Phase * 0.24421021342456825 - (ca - 4.09145556032632 * d2 + tau2)) <
            1e-6);
  }

  // Which blocks give an entry, in order; a bad block is skipped whole.
  void skippedBlocks_data() {
    QTest::addColumn<QList<int>>("prns");
    QTest::addColumn<QList<bool>>("valid");
    // A count of -1 leaves the announced number to the builder. lengthCut takes bytes off the end
    // of the record.
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("lengthCut");
    QTest::addColumn<QList<int>>("decoded");
    QTest::newRow("invalid C/A in the middle")
        << QList<int>{4, 5, 6} << QList<bool>{true, false, true} << -1 << 0 << QList<int>{4, 6};
    // PRNs 1 to 32 are accepted, and entries keep the order of the blocks, not of the PRNs.
    QTest::newRow("PRN 0 and 33") << QList<int>{0, 9, 33, 32} << QList<bool>{true, true, true, true}
                                  << -1 << 0 << QList<int>{9, 32};
    // Three blocks need 12 + 3 * 21 = 75 bytes. With 74 the third is incomplete and dropped, while
    // the first two still count.
    QTest::newRow("last block beyond the length")
        << QList<int>{1, 2, 3} << QList<bool>{true, true, true} << -1 << 1 << QList<int>{1, 2};
    QTest::newRow("fewer blocks announced")
        << QList<int>{1, 2, 3} << QList<bool>{true, true, true} << 2 << 0 << QList<int>{1, 2};
    // The record length limits the reading, so announcing 5 blocks in a record of 2 yields just
    // the 2.
    QTest::newRow("more blocks announced than there are")
        << QList<int>{1, 2} << QList<bool>{true, true} << 5 << 0 << QList<int>{1, 2};
    QTest::newRow("12 blocks") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
                               << QList<bool>(12, true) << -1 << 0
                               << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Twelve is the limit. One more refuses the whole record with -1 instead of decoding the first
    // twelve.
    QTest::newRow("13 blocks refused") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}
                                       << QList<bool>(13, true) << -1 << 0 << QList<int>();
  }
  void skippedBlocks() {
    QFETCH(QList<int>, prns);
    QFETCH(QList<bool>, valid);
    QFETCH(int, blocks);
    QFETCH(int, lengthCut);
    QFETCH(QList<int>, decoded);
    std::vector<ObsSat> sats;
    for (int i = 0; i < prns.size(); ++i) {
      ObsSat s = sat(prns[i]);
      s.valid = valid[i];
      sats.push_back(s);
    }
    // The header takes 12 bytes and each satellite block 21.
    const int length = int(12 + 21 * sats.size()) - lengthCut;
    const Bytes r = rtigsbuild::obsRecord(1, 1000, sats, blocks, length);
    CGPS_Transform t;
    const int n = decodeObs(t, r, length);
    if (prns.size() > 12) {
      QCOMPARE(n, -1);
      QCOMPARE(t.measurementCount, 0);
      return;
    }
    QCOMPARE(n, int(decoded.size()));
    for (int i = 0; i < n; ++i)
      QCOMPARE(int(t.measurements[i].prn), decoded[i]);
  }

  void wrongTypeRefused() {
    CGPS_Transform t;
    Bytes r = rtigsbuild::obsRecord(1, 1000, {sat(1)});
    QCOMPARE(decodeObs(t, r), 1);
    // Byte 1 is the low byte of the record type, so the contents and length stay good and only the
    // type is wrong.
    r[1] = 100;
    QCOMPARE(decodeObs(t, r), -1);
    QCOMPARE(t.measurementCount, 0); // the table of the last record is gone too
    rtigs_ephemeris h;
    short prn = 0;
    QCOMPARE(t.Decode_RTIGS_Eph(r.data(), static_cast<unsigned short>(r.size()), h, prn), -1);
  }

  void ephemerisRoundTrip() {
    const gpsephemeris e = rtigsbuild::sampleEphemeris(23, 2345, 345600);
    const Bytes r = rtigsbuild::ephRecord(40, e);
    QCOMPARE(r.size(), size_t(84));
    CGPS_Transform t;
    // The message carries just the low 10 bits of the week, 2345 % 1024 = 297. The clock's week
    // supplies the rest.
    t.clockWeek = 2345;
    rtigs_ephemeris h;
    short prn = 0;
    QCOMPARE(t.Decode_RTIGS_Eph(r.data(), 84, h, prn), 1);
    QCOMPARE(prn, short(23));
    QCOMPARE(int(h.sta_id), 40);
    gpsephemeris b;
    // Slots are indexed by PRN - 1, so PRN 23 is in slot 22.
    QCOMPARE(t.TNAV_To_BEPH(t.ephemerisSlots[22], b), 1);
    QCOMPARE(b.prn, 23);
    QCOMPARE(b.week, 2345);
    QCOMPARE(b.accuracyIndex, 2);
    QCOMPARE(b.health, 0);
    QCOMPARE(b.flags, int(GPSEPHF_L2PCODEDATA | GPSEPHF_L2PCODE));
    // The issue of clock has 10 bits, here 589. Its low eight bits, 77, equal the issue of
    // ephemeris.
    QCOMPARE(b.iodc, 0x200 + 77);
    QCOMPARE(b.iode, 77);
    QCOMPARE(b.transmitTime, e.transmitTime);
    QCOMPARE(b.toc, e.toc);
    QCOMPARE(b.toe, e.toe);
    // QCOMPARE allows doubles a relative difference of about 1e-12, so a wrong scale factor or a
    // lost low bit shows up.
    QCOMPARE(b.af0, e.af0);
    QCOMPARE(b.af1, e.af1);
    QCOMPARE(b.af2, e.af2);
    QCOMPARE(b.crs, e.crs);
    QCOMPARE(b.deltaN, e.deltaN);
    QCOMPARE(b.m0, e.m0);
    QCOMPARE(b.cuc, e.cuc);
    QCOMPARE(b.ecc, e.ecc);
    QCOMPARE(b.cus, e.cus);
    QCOMPARE(b.sqrtA, e.sqrtA);
    QCOMPARE(b.cic, e.cic);
    QCOMPARE(b.omega0, e.omega0);
    QCOMPARE(b.cis, e.cis);
    QCOMPARE(b.i0, e.i0);
    QCOMPARE(b.crc, e.crc);
    QCOMPARE(b.argPerigee, e.argPerigee);
    QCOMPARE(b.omegaDot, e.omegaDot);
    QCOMPARE(b.iDot, e.iDot);
    QCOMPARE(b.tgd, e.tgd);
    // The sign bits of the negative fields went through.
    QVERIFY(b.omega0 < 0 && b.af1 < 0 && b.tgd < 0 && b.omegaDot < 0 && b.cis < 0);
  }

  void unhealthyAndIodc() {
    gpsephemeris e = rtigsbuild::sampleEphemeris(1, 2345, 7200);
    e.health = 1;
    // All ten bits are set, so losing either the upper two or the lower eight changes the result.
    e.iodc = 0x3ff;
    e.flags = GPSEPHF_L2CACODE;
    CGPS_Transform t;
    const Bytes r = rtigsbuild::ephRecord(1, e);
    rtigs_ephemeris h;
    short prn = 0;
    QCOMPARE(t.Decode_RTIGS_Eph(r.data(), 84, h, prn), 1);
    gpsephemeris b;
    QCOMPARE(t.TNAV_To_BEPH(t.ephemerisSlots[0], b), 1);
    QCOMPARE(b.health, 1);
    QCOMPARE(b.iodc, 1023);
    QCOMPARE(b.flags, int(GPSEPHF_L2CACODE));
  }

  // The 10-bit week against the clock's week, and a toe in the next or the
  // previous week.
  void week_data() {
    QTest::addColumn<int>("clockWeek");
    QTest::addColumn<int>("week10");
    QTest::addColumn<int>("secondOfWeek");
    QTest::addColumn<int>("toe");
    QTest::addColumn<int>("week");
    QTest::newRow("no clock, 1000") << 0 << 1000 << 3600 << 7200 << 1000;
    // Without a clock, a small 10-bit week is taken to lie after the first rollover: 5 + 1024 =
    // 1029, whereas 1000 stays as it is.
    QTest::newRow("no clock, 5") << 0 << 5 << 3600 << 7200 << 1029;
    QTest::newRow("clock in the same week") << 2345 << 2345 % 1024 << 3600 << 7200 << 2345;
    QTest::newRow("clock a week on") << 2346 << 2345 % 1024 << 3600 << 7200 << 2345;
    // The full week is the one nearest to the clock's: week 0 seen from 2047 is 2048, and in the
    // next row 1023 seen from 2048 is 2047.
    QTest::newRow("clock before the rollover") << 2047 << 0 << 3600 << 7200 << 2048;
    QTest::newRow("clock after the rollover") << 2048 << 1023 << 3600 << 7200 << 2047;
    // The reported week is that of toe, not of transmission. Sent at 604000 with a toe of 3600,
    // the ephemeris refers to the following week. In the last row, 600 against 604784 puts toe in
    // the week before.
    QTest::newRow("toe in the next week") << 2345 << 2345 % 1024 << 604000 << 3600 << 2346;
    QTest::newRow("toe in the next week, no clock") << 0 << 1000 << 604000 << 3600 << 1001;
    QTest::newRow("toe in the week before") << 1710 << 1710 % 1024 << 600 << 604784 << 1709;
  }
  void week() {
    QFETCH(int, clockWeek);
    QFETCH(int, week10);
    QFETCH(int, secondOfWeek);
    QFETCH(int, toe);
    QFETCH(int, week);
    gpsephemeris e = rtigsbuild::sampleEphemeris(7, week10, toe);
    // The record's stamp runs 18 seconds ahead of the transmit time expected below, so 3600 is
    // sent as second 3618 of week 1500. That week must not reach the result, which follows from
    // week10 and the clock alone.
    const uint32_t sent = uint32_t(1500) * 604800u + uint32_t(secondOfWeek) + 18u;
    const Bytes r = rtigsbuild::ephRecord(1, sent, 7, rtigsbuild::subframes(e));
    CGPS_Transform t;
    t.clockWeek = clockWeek;
    rtigs_ephemeris h;
    short prn = 0;
    QCOMPARE(t.Decode_RTIGS_Eph(r.data(), 84, h, prn), 1);
    gpsephemeris b;
    QCOMPARE(t.TNAV_To_BEPH(t.ephemerisSlots[6], b), 1);
    QCOMPARE(b.transmitTime, secondOfWeek);
    QCOMPARE(b.week, week);
  }

  void badEphemerisRecords_data() {
    // length is the value written into the record, given the number of bytes on hand.
    QTest::addColumn<int>("prn");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("given");
    QTest::newRow("PRN 0") << 0 << 84 << 84;
    QTest::newRow("PRN 33") << 33 << 84 << 84;
    QTest::newRow("length field 83") << 5 << 83 << 84;
    QTest::newRow("only 83 bytes given") << 5 << 84 << 83;
  }
  void badEphemerisRecords() {
    QFETCH(int, prn);
    QFETCH(int, length);
    QFETCH(int, given);
    const gpsephemeris e = rtigsbuild::sampleEphemeris(5, 2345, 7200);
    const Bytes r = rtigsbuild::ephRecord(1, 1000000u, prn, rtigsbuild::subframes(e), length);
    CGPS_Transform t;
    rtigs_ephemeris h;
    // A value that no PRN can have shows that a refused record leaves the output argument
    // untouched.
    short out = -7;
    // The smaller number is passed, so both length rows hand over 83 bytes and differ in the
    // length field inside the record.
    const unsigned short len = static_cast<unsigned short>(std::min(length, given));
    QCOMPARE(t.Decode_RTIGS_Eph(r.data(), len, h, out), -1);
    QCOMPARE(out, short(-7));
    gpsephemeris b;
    QCOMPARE(t.TNAV_To_BEPH(t.ephemerisSlots[4], b), -1); // the slot stayed empty
  }
};

QTEST_GUILESS_MAIN(TestRtigsRecords)
#include "tst_rtigs_records.moc"
