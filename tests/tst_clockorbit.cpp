// The orbit, clock and code-bias codec on frames built field by field.

#include <QtTest>

#include <cstring>
#include <memory>

#include "RTCM3/clock_orbit_rtcm.h"
#include "clockorbitencoder.h"

using coenc::Bytes;
using coenc::Header;
using coenc::Sat;

namespace {

// Feeds hand-built orbit, clock and code-bias frames to GetClockOrbitBias and checks the return
// code, the bytes used and the resulting records. sat(), message() and biasMessage() turn field
// values into a framed message, decode() runs it into a Records pair, and the tests compare the
// outcome with the input values or with a copy taken before the call. Slots ending in _data supply
// the rows for the slot of the same name. Decoding adds to what a record already holds, so a fresh
// start needs a new Records or clear().
struct Records {
  Records() { clear(); }
  // The bytewise memset also zeroes padding, which sameRecords compares along with the fields. The
  // constructor can call this because the member initializers have allocated both records before
  // its body runs.
  void clear() {
    std::memset(co.get(), 0, sizeof(OrbitClockSet));
    std::memset(bias.get(), 0, sizeof(CodeBiasSet));
  }
  std::unique_ptr<OrbitClockSet> co{new OrbitClockSet};
  std::unique_ptr<CodeBiasSet> bias{new CodeBiasSet};
};

// Passes the codec's result through: 0 for a decoded frame, 1 for one with the multiple bit set,
// otherwise a GCOB_ code. Tests that do not check the frame length leave used null.
int decode(Records& r, const Bytes& bytes, int* used = nullptr) {
  return GetClockOrbitBias(r.co.get(), r.bias.get(), reinterpret_cast<const char*>(bytes.data()),
                           static_cast<unsigned int>(bytes.size()), used);
}

// Every field distinct and with both signs, so that a swapped or misscaled
// field shows.
Sat sat(int id, int iod, int k) {
  Sat s;
  s.id = id;
  s.iod = iod;
  s.radial = 1000 + k;
  s.alongTrack = -2000 - k;
  s.crossTrack = 3000 + k;
  s.radialRate = -4000 - k;
  s.alongTrackRate = 5000 + k;
  s.crossTrackRate = -6000 - k;
  s.radialAccel = 7000 + k;
  s.alongTrackAccel = -8000 - k;
  s.crossTrackAccel = 9000 + k;
  s.clockC0 = -10000 - k;
  s.clockC1 = 11000 + k;
  s.clockC2 = -12000 - k;
  return s;
}

// The satellite count is not set here, so it follows the list. Tests that need a count that
// disagrees with the list fill a Header themselves.
Bytes message(int type, uint32_t epoch, const std::vector<Sat>& sats, bool multiple = false) {
  Header h;
  h.type = type;
  h.epoch = epoch;
  h.multiple = multiple;
  return rtcm3enc::frame(coenc::orbitClock(h, sats));
}

Bytes biasMessage(int type, uint32_t epoch, const std::vector<coenc::BiasSat>& sats) {
  Header h;
  h.type = type;
  h.epoch = epoch;
  return rtcm3enc::frame(coenc::codeBias(h, sats));
}

// Compares raw bytes, so a change in any slot shows, including slots no test looks at by name.
bool sameRecords(const Records& a, const Records& b) {
  return std::memcmp(a.co.get(), b.co.get(), sizeof(OrbitClockSet)) == 0 &&
         std::memcmp(a.bias.get(), b.bias.get(), sizeof(CodeBiasSet)) == 0;
}

} // namespace

// Lets Bytes be a column type in addColumn and QFETCH. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Bytes)

class TestClockOrbit : public QObject {
  Q_OBJECT

 private slots:
  // The epochs include the widest values of each system: 1048575 is 2^20 - 1 for GPS and 131071 is
  // 2^17 - 1 for GLONASS. A field read one bit too narrow or too wide would fail these rows.
  void orbitClockMessages_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("glonass");
    QTest::addColumn<bool>("orbit");
    QTest::addColumn<bool>("clock");
    QTest::addColumn<int>("epoch");
    QTest::newRow("4050 GPS orbit") << 4050 << false << true << false << 345600;
    QTest::newRow("4051 GPS clock") << 4051 << false << false << true << 604799;
    QTest::newRow("4053 GLONASS orbit") << 4053 << true << true << false << 86399;
    QTest::newRow("4054 GLONASS clock") << 4054 << true << false << true << 3600;
    QTest::newRow("4056 GPS combined") << 4056 << false << true << true << 1048575;
    QTest::newRow("4057 GLONASS combined") << 4057 << true << true << true << 131071;
  }
  void orbitClockMessages() {
    QFETCH(int, type);
    QFETCH(bool, glonass);
    QFETCH(bool, orbit);
    QFETCH(bool, clock);
    QFETCH(int, epoch);
    // The ids are deliberately unsorted, since slots are filled in message order. The iod values
    // 255 and 0 cover both ends of an 8-bit field.
    const std::vector<Sat> sats = {sat(7, 45, 1), sat(31, 255, 2), sat(3, 0, 3)};
    const Bytes frame = message(type, uint32_t(epoch), sats);
    Records r;
    // A value no frame length can have, so the check below proves that the decoder wrote it.
    int used = -7;
    QCOMPARE(decode(r, frame, &used), 0);
    QCOMPARE(used, int(frame.size()));

    const OrbitClockSet& co = *r.co;
    QCOMPARE(glonass ? co.glonassEpoch : co.gpsEpoch, epoch);
    QCOMPARE(glonass ? co.gpsEpoch : co.glonassEpoch, 0);
    QCOMPARE(glonass ? co.glonassSatCount : co.gpsSatCount, 3);
    QCOMPARE(glonass ? co.gpsSatCount : co.glonassSatCount, 0);
    // These two flags belong to the whole record, not to one system, so they are checked the same
    // way for GPS and GLONASS.
    QCOMPARE(co.orbitPresent, int(orbit));
    QCOMPARE(co.clockPresent, int(clock));
    // Only GPS orbit and clock messages feed the epoch list.
    QCOMPARE(co.gpsEpochListSize, glonass ? 0 : 1);
    if (!glonass)
      QCOMPARE(co.gpsEpochList[0], epoch);
    // Both systems share one array: GPS fills it from slot 0, GLONASS from
    // CLOCKORBIT_GLONASS_FIRST.
    const int first = glonass ? CLOCKORBIT_GLONASS_FIRST : 0;
    for (int i = 0; i < 3; ++i) {
      const OrbitClockSat& s = co.sats[first + i];
      const Sat& in = sats[size_t(i)];
      QCOMPARE(s.satId, in.id);
      QCOMPARE(s.iod, in.iod);
      // A factor of 0 turns the expected value into zero for the part a message does not carry. An
      // orbit message must leave the clock fields at zero and the other way round, while id and
      // iod are expected from both.
      const double o = orbit ? 1.0 : 0.0;
      const double c = clock ? 1.0 : 0.0;
      QCOMPARE(s.radial, o * in.radial * 0.001);
      QCOMPARE(s.alongTrack, o * in.alongTrack * 0.001);
      QCOMPARE(s.crossTrack, o * in.crossTrack * 0.001);
      QCOMPARE(s.radialRate, o * in.radialRate * 0.00001);
      QCOMPARE(s.alongTrackRate, o * in.alongTrackRate * 0.00001);
      QCOMPARE(s.crossTrackRate, o * in.crossTrackRate * 0.00001);
      QCOMPARE(s.radialAccel, o * in.radialAccel * 0.0000002);
      QCOMPARE(s.alongTrackAccel, o * in.alongTrackAccel * 0.0000002);
      QCOMPARE(s.crossTrackAccel, o * in.crossTrackAccel * 0.0000002);
      QCOMPARE(s.clockC0, c * in.clockC0 * 0.001);
      QCOMPARE(s.clockC1, c * in.clockC1 * 0.00001);
      QCOMPARE(s.clockC2, c * in.clockC2 * 0.0000002);
    }
    // Slots of the other system stay free.
    QCOMPARE(co.sats[glonass ? 0 : CLOCKORBIT_GLONASS_FIRST].satId, 0);
    QCOMPARE(co.sats[first + 3].satId, 0);
    // Nothing of a bias.
    QCOMPARE(r.bias->gpsSatCount + r.bias->glonassSatCount, 0);

    // The inverse gives the same frame back.
    QVERIFY(coenc::MakeClockOrbit(co, type, false) == frame);
  }

  // Checks sign extension at the limits of the 20-bit fields: -0x80000 is -524288, which scales by
  // 0.001 to -524.288, and 0x7FFFF is 524287, giving 524.287. The -1 has all bits set and must
  // come out as -0.001, not as a large positive number.
  void extremeFieldValues() {
    Sat s;
    s.id = 63;
    s.iod = 255;
    s.radial = -0x80000; // most negative 20-bit value
    s.alongTrack = 0x7FFFF;
    s.clockC0 = -1;
    s.clockC2 = 0x7FFFF;
    Records r;
    QCOMPARE(decode(r, message(4056, 0, {s})), 0);
    const OrbitClockSat& d = r.co->sats[0];
    QCOMPARE(d.satId, 63);
    QCOMPARE(d.iod, 255);
    QCOMPARE(d.radial, -524.288);
    QCOMPARE(d.alongTrack, 524.287);
    QCOMPARE(d.clockC0, -0.001);
    QCOMPARE(d.clockC2, 0x7FFFF * 0.0000002);
  }

  void codeBiasMessages_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("glonass");
    QTest::newRow("4052 GPS") << 4052 << false;
    QTest::newRow("4055 GLONASS") << 4055 << true;
  }
  void codeBiasMessages() {
    QFETCH(int, type);
    QFETCH(bool, glonass);
    coenc::BiasSat a;
    a.id = 12;
    // Values are in steps of 0.01, so -150 becomes -1.5. The other two are the largest and
    // smallest 20-bit numbers.
    a.biases = {{1, -150}, {31, 0x7FFFF}, {0, -0x80000}};
    coenc::BiasSat b;
    b.id = 2; // no biases
    // 86399 would fit in 17 bits as well, but a decoder that read only 17 of the 20 would get
    // 86399 >> 3 = 10799 and misplace every later field.
    const Bytes frame = biasMessage(type, 86399, {a, b});
    Records r;
    int used = 0;
    QCOMPARE(decode(r, frame, &used), 0);
    QCOMPARE(used, int(frame.size()));
    const CodeBiasSet& set = *r.bias;
    // The GLONASS bias message has a 20-bit epoch too, stored for GLONASS.
    QCOMPARE(glonass ? set.glonassEpoch : set.gpsEpoch, 86399);
    QCOMPARE(glonass ? set.glonassSatCount : set.gpsSatCount, 2);
    const int first = glonass ? CLOCKORBIT_GLONASS_FIRST : 0;
    QCOMPARE(set.sats[first].satId, 12);
    QCOMPARE(set.sats[first].biasCount, 3);
    QCOMPARE(set.sats[first].biases[0].codeType, 1);
    QCOMPARE(set.sats[first].biases[0].value, -1.5f);
    QCOMPARE(set.sats[first].biases[1].codeType, 31);
    // The record stores bias values as float, so the expected product is computed in double and
    // narrowed once before the comparison.
    QCOMPARE(set.sats[first].biases[1].value, float(0x7FFFF * 0.01));
    QCOMPARE(set.sats[first].biases[2].value, float(-0x80000 * 0.01));
    // A satellite without biases still takes a slot and counts towards the total of 2.
    QCOMPARE(set.sats[first + 1].satId, 2);
    QCOMPARE(set.sats[first + 1].biasCount, 0);
    // The orbit/clock record is not touched, and no epoch is listed.
    Records empty;
    QVERIFY(std::memcmp(r.co.get(), empty.co.get(), sizeof(OrbitClockSet)) == 0);
    QVERIFY(coenc::MakeBias(set, type, false) == frame);
  }

  void multipleMessageBit() {
    Records r;
    QCOMPARE(decode(r, message(4056, 10, {sat(1, 1, 0)}, true)), 1);
    // Needed between the two messages: 4056 has set the orbit and clock flags that both systems
    // share, so 4057 into the same record would be a conflict instead of returning 1.
    r.clear();
    QCOMPARE(decode(r, message(4057, 10, {sat(1, 1, 0)}, true)), 1);
  }

  // Frames the codec must refuse or wait for. The record stays as it was.
  void refusedAndIncomplete_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<int>("result");
    const Bytes good = message(4056, 100, {sat(5, 9, 0), sat(6, 10, 1)});

    QTest::newRow("empty") << Bytes() << int(GCOB_NEEDBYTES);
    QTest::newRow("six bytes after a preamble")
        << Bytes{0xD3, 0x00, 0x10, 0xFB, 0x40, 0x00} << int(GCOB_NEEDBYTES);
    // Three header bytes and three CRC bytes make a complete frame, yet the decoder asks for more:
    // it wants at least seven bytes before it looks further. The seven-byte row below gets a
    // different code.
    QTest::newRow("empty payload, six bytes") << rtcm3enc::frame(Bytes()) << int(GCOB_NEEDBYTES);

    Bytes noPreamble = good;
    // This also makes the CRC wrong, so the expected code shows that the preamble is checked
    // first.
    noPreamble[0] = 0xD2;
    QTest::newRow("no preamble") << noPreamble << int(GCOB_NOFRAME);
    Header h;
    h.epoch = 100;
    QTest::newRow("reserved bits after the preamble")
        << rtcm3enc::frame(coenc::orbitClock(h, {sat(5, 9, 0)}), 1) << int(GCOB_NOFRAME);

    // Only the last CRC byte is missing. The length is checked before the CRC, so the result is
    // incomplete and not a bad CRC.
    QTest::newRow("one byte short") << Bytes(good.begin(), good.end() - 1) << int(GCOB_INCOMPLETE);
    QTest::newRow("header only") << Bytes(good.begin(), good.begin() + 7) << int(GCOB_INCOMPLETE);

    Bytes badCrc = good;
    // The payload starts at byte 3 and the message type takes its first 12 bits, so byte 10 leaves
    // length and type intact and only the CRC can reveal the change.
    badCrc[10] ^= 0x04;
    QTest::newRow("payload bit flipped") << badCrc << int(GCOB_BADCRC);
    Bytes badCrc2 = good;
    badCrc2.back() ^= 0x01;
    QTest::newRow("CRC bit flipped") << badCrc2 << int(GCOB_BADCRC);

    QTest::newRow("observation message 1004")
        << rtcm3enc::frame(rtcm3enc::bare(1004, 20)) << int(GCOB_UNKNOWNTYPE);
    // 4049 and 4058 are the direct neighbours of the supported range 4050 to 4057.
    QTest::newRow("type 4049") << rtcm3enc::frame(rtcm3enc::bare(4049, 20))
                               << int(GCOB_UNKNOWNTYPE);
    QTest::newRow("type 4058") << rtcm3enc::frame(rtcm3enc::bare(4058, 20))
                               << int(GCOB_UNKNOWNTYPE);

    // A valid CRC over a payload shorter than what it announces: nothing
    // after the payload is read.
    Bytes trailing = rtcm3enc::frame(Bytes{0xFD});
    // 0xFD holds only the first 8 of the 12 type bits, and types 4050 to 4057 (0xFD2 to 0xFD9) all
    // start with it. Reading on into the CRC could therefore yield a plausible type.
    trailing.push_back(0xFF);
    QTest::newRow("one-byte payload") << trailing << int(GCOB_PASTPAYLOAD);
    Header three;
    three.type = 4050;
    // Overrides the count that would otherwise follow the list, so the header promises one
    // satellite more than the payload holds.
    three.satCount = 3;
    Bytes shortPayload = rtcm3enc::frame(coenc::orbitClock(three, {sat(1, 1, 0), sat(2, 2, 0)}));
    rtcm3enc::append(shortPayload, good); // the bytes behind it are not borrowed
    QTest::newRow("three satellites announced, two sent") << shortPayload << int(GCOB_PASTPAYLOAD);
    Header headerCut;
    headerCut.type = 4051;
    coenc::Payload cut = coenc::orbitClock(headerCut, {});
    Bytes cutBytes = cut.bytes();
    cutBytes.pop_back(); // satellite count incomplete
    // Framing happens after the cut, so length and CRC match the shortened payload and the decoder
    // gets as far as reading the header.
    QTest::newRow("header cut") << rtcm3enc::frame(cutBytes) << int(GCOB_PASTPAYLOAD);
    coenc::BiasSat biasSat;
    biasSat.id = 3;
    biasSat.biasCount = 4;
    biasSat.biases = {{1, 1}};
    QTest::newRow("bias entries announced, not sent")
        << biasMessage(4052, 0, {biasSat}) << int(GCOB_PASTPAYLOAD);

    // More than the record holds.
    std::vector<Sat> many;
    for (int i = 0; i < 25; ++i)
      many.push_back(sat(i + 1, i, i));
    QTest::newRow("25 GLONASS satellites") << message(4054, 0, many) << int(GCOB_TOOMANY);
    many.resize(24);
    QTest::newRow("24 GLONASS satellites") << message(4054, 0, many) << 0;
    // Growing the vector again appends a default Sat, not the sat(25, ...) dropped above. Only the
    // count matters here: 25 is too many for GLONASS but fits for GPS.
    many.resize(25);
    QTest::newRow("25 GPS satellites") << message(4051, 0, many) << 0;
    coenc::BiasSat eleven;
    for (int k = 0; k < 11; ++k)
      eleven.biases.push_back({k, k});
    QTest::newRow("11 biases") << biasMessage(4055, 0, {eleven}) << int(GCOB_TOOMANY);
    // Drops the last entry, leaving exactly the 10 biases one satellite can hold.
    eleven.biases.resize(10);
    QTest::newRow("10 biases") << biasMessage(4055, 0, {eleven}) << 0;
  }
  void refusedAndIncomplete() {
    QFETCH(Bytes, bytes);
    QFETCH(int, result);
    Records r;
    // Marks in slots no message here reaches, to show the record is neither
    // cleared nor half written.
    r.co->sats[CLOCKORBIT_SLOTS - 1].iod = 77;
    r.bias->sats[CLOCKORBIT_SLOTS - 1].biasCount = 3;
    Records before;
    *before.co = *r.co;
    *before.bias = *r.bias;
    // Must survive a refused frame: used is written only on success, so a caller cannot take it as
    // a length after an error.
    int used = -7;
    QCOMPARE(decode(r, bytes, &used), result);
    if (result != 0) {
      QCOMPARE(used, -7);
      QVERIFY(sameRecords(r, before));
    }
  }

  // Exactly one of the two records is passed in each row, the other pointer is null. A missing
  // orbit/clock record has its own code for 4056, while 4057 shares the code of the single
  // messages.
  void missingRecord_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withOrbitClock");
    QTest::addColumn<int>("result");
    QTest::newRow("4050 without orbit/clock record")
        << 4050 << false << int(GCOB_NOORBITCLOCKRECORD);
    QTest::newRow("4054 without orbit/clock record")
        << 4054 << false << int(GCOB_NOORBITCLOCKRECORD);
    QTest::newRow("4057 without orbit/clock record")
        << 4057 << false << int(GCOB_NOORBITCLOCKRECORD);
    QTest::newRow("4056 without orbit/clock record") << 4056 << false << int(GCOB_NOCOMBINEDRECORD);
    QTest::newRow("4052 without bias record") << 4052 << true << int(GCOB_NOBIASRECORD);
    QTest::newRow("4055 without bias record") << 4055 << true << int(GCOB_NOBIASRECORD);
    QTest::newRow("4051 with orbit/clock record only") << 4051 << true << 0;
  }
  void missingRecord() {
    QFETCH(int, type);
    QFETCH(bool, withOrbitClock);
    QFETCH(int, result);
    const Bytes frame = type == 4052 || type == 4055 ? biasMessage(type, 0, {coenc::BiasSat()})
                                                     : message(type, 0, {sat(1, 1, 0)});
    Records r;
    QCOMPARE(GetClockOrbitBias(withOrbitClock ? r.co.get() : nullptr,
                               withOrbitClock ? nullptr : r.bias.get(),
                               reinterpret_cast<const char*>(frame.data()),
                               static_cast<unsigned int>(frame.size()), nullptr),
             result);
  }

  // Messages decoded one after the other into one record.
  void merging_data() {
    QTest::addColumn<Bytes>("first");
    QTest::addColumn<Bytes>("second");
    QTest::addColumn<int>("result");
    const std::vector<Sat> ab = {sat(4, 1, 0), sat(8, 2, 1)};
    const std::vector<Sat> ba = {sat(8, 2, 1), sat(4, 1, 0)};
    QTest::newRow("orbit, then clock, same satellites")
        << message(4050, 50, ab) << message(4051, 50, ab) << 0;
    QTest::newRow("clock, then orbit") << message(4051, 50, ab) << message(4050, 50, ab) << 0;
    // Satellites are matched slot by slot, not looked up by id, so the same two in reverse order
    // are a conflict.
    QTest::newRow("clock in another order")
        << message(4050, 50, ab) << message(4051, 50, ba) << int(GCOB_RECORDCONFLICT);
    QTest::newRow("clock of another epoch")
        << message(4050, 50, ab) << message(4051, 55, ab) << int(GCOB_EPOCHCONFLICT);
    QTest::newRow("clock with fewer satellites")
        << message(4050, 50, ab) << message(4051, 50, {sat(4, 1, 0)}) << int(GCOB_RECORDCONFLICT);
    QTest::newRow("combined twice")
        << message(4056, 50, ab) << message(4056, 50, ab) << int(GCOB_RECORDCONFLICT);
    QTest::newRow("orbit twice") << message(4050, 50, ab) << message(4050, 50, ab)
                                 << int(GCOB_RECORDCONFLICT);
    QTest::newRow("combined after orbit")
        << message(4050, 50, ab) << message(4056, 50, ab) << int(GCOB_RECORDCONFLICT);
    // The data-kind flags are shared by both systems.
    QTest::newRow("GPS orbit, GLONASS clock") << message(4050, 50, ab) << message(4054, 7, ba) << 0;
    // The first message has set orbitPresent for the whole record, so a second orbit message is
    // refused even though its slots are free.
    QTest::newRow("GPS orbit, GLONASS orbit")
        << message(4050, 50, ab) << message(4053, 7, ba) << int(GCOB_RECORDCONFLICT);
    // Bias messages: epoch and count rules only.
    coenc::BiasSat one;
    one.id = 4;
    coenc::BiasSat other;
    other.id = 5;
    // Bias records have no data-kind flag, so the same message can be decoded again, unlike a
    // repeated orbit message.
    QTest::newRow("bias twice, same satellites")
        << biasMessage(4052, 9, {one}) << biasMessage(4052, 9, {one}) << 0;
    QTest::newRow("bias, other satellite")
        << biasMessage(4052, 9, {one}) << biasMessage(4052, 9, {other}) << int(GCOB_RECORDCONFLICT);
    QTest::newRow("bias, other epoch")
        << biasMessage(4052, 9, {one}) << biasMessage(4052, 10, {one}) << int(GCOB_EPOCHCONFLICT);
    QTest::newRow("GPS bias, GLONASS bias")
        << biasMessage(4052, 9, {one}) << biasMessage(4055, 10, {other}) << 0;
  }
  void merging() {
    QFETCH(Bytes, first);
    QFETCH(Bytes, second);
    QFETCH(int, result);
    Records r;
    QCOMPARE(decode(r, first), 0);
    Records before;
    *before.co = *r.co;
    *before.bias = *r.bias;
    // A refused second message must leave the data of the first one exactly as it was.
    QCOMPARE(decode(r, second), result);
    if (result != 0)
      QVERIFY(sameRecords(r, before));
  }

  void orbitThenClockFillsSameSlots() {
    const std::vector<Sat> ab = {sat(4, 1, 0), sat(8, 2, 1)};
    Records r;
    QCOMPARE(decode(r, message(4050, 50, ab)), 0);
    QCOMPARE(decode(r, message(4051, 50, ab)), 0);
    QCOMPARE(r.co->gpsSatCount, 2);
    QCOMPARE(r.co->orbitPresent, 1);
    QCOMPARE(r.co->clockPresent, 1);
    // Each GPS message adds an entry, even when the epoch is the same, while the satellite count
    // above stays at 2.
    QCOMPARE(r.co->gpsEpochListSize, 2);
    QCOMPARE(r.co->sats[1].satId, 8);
    // Slot 1 holds sat(8, 2, 1), so k is 1: radial 1001 * 0.001 = 1.001 from the orbit message and
    // clockC0 -10001 * 0.001 = -10.001 from the clock message.
    QCOMPARE(r.co->sats[1].radial, 1.001);
    QCOMPARE(r.co->sats[1].clockC0, -10.001);
  }

  // The record has one pair of these bits, not one per satellite, so the last satellite wins. The
  // pairs 1,0 and 0,1 differ in both bits, which also exposes a swap.
  void trailingOrbitBitsOfLastSatellite() {
    Sat a = sat(1, 1, 0);
    a.bit1 = 1;
    a.bit2 = 0;
    Sat b = sat(2, 2, 0);
    b.bit1 = 0;
    b.bit2 = 1;
    Records r;
    QCOMPARE(decode(r, message(4050, 0, {a, b})), 0);
    QCOMPARE(r.co->orbitBit1, 0);
    QCOMPARE(r.co->orbitBit2, 1);
    // The bits do not disturb the fields after them.
    QCOMPARE(r.co->sats[1].satId, 2);
  }

  // Only the first frame is decoded and used gives its length alone, so a caller can step forward
  // by it to reach the next frame.
  void frameFollowedByMoreBytes() {
    Bytes two = message(4056, 10, {sat(1, 1, 0)});
    const size_t size = two.size();
    rtcm3enc::append(two, message(4057, 20, {sat(2, 2, 0)}));
    Records r;
    int used = 0;
    QCOMPARE(decode(r, two, &used), 0);
    QCOMPARE(used, int(size));
    QCOMPARE(r.co->gpsSatCount, 1);
    QCOMPARE(r.co->glonassSatCount, 0);
  }
};

// Runs the tests without creating an application object, as none of them needs an event loop.
QTEST_APPLESS_MAIN(TestClockOrbit)

#include "tst_clockorbit.moc"
