// The RTCM 2 and RTIGS decoders on small encoder-built streams, each fed in
// one piece, in 1-byte and in 7-byte reads: the output is the same, and it
// holds only what the stream carried.
#include <QtTest>
#include <memory>

#include "RTCM2/RTCM2Decoder.h"
#include "RTCM3/RTCM3Decoder.h"
#include "RTIGS/RTIGSDecoder.h"
#include "obstap.h"
#include "rtcm2fixtures.h"
#include "rtcm3encoder.h"
#include "rtigsbuilder.h"
#include "testenv.h"

using rtcm2enc::Bits;
using rtcm2enc::Stream;
using rtcm2fix::CorrBlock;
using rtcm2fix::ObsBlock;

namespace {
// Message 18 and 19 packets carry only a time within the hour, so the test clock must supply week
// and hour. A z-count counts 0.6 s: 3000 is 1800 s, and in the hour that starts at 97200 s this
// gives 99000 s.
const int week0 = 1710;
const double now0 = 100000.0; // an RTCM 2 epoch at 1800 s of the hour is 99000 s
const double staX = 4027894.0, staY = 307045.0, staZ = 4919474.0;

using testenv::bytesOf;
using testenv::setGpsNow;

// Messages 18 and 19 of one epoch: phases and ranges of sats, the L2 phase
// only of l2Phase.
void epoch(Stream& s, int zcount, const QList<int>& sats, const QList<int>& l2Phase,
           const QByteArray& before = QByteArray()) {
  // Phases are in 1/256 cycle, so satellite 5 gets -5000 cycles on L1. Ranges are in 0.02 m: the
  // base is 1000000000 units, each satellite number adds 2 m, and P2 lies 3 units (0.06 m) above
  // C1. Distinct values per satellite let a mix-up show in the compared values.
  QList<ObsBlock> l1, l2, c1, p2;
  for (int sat : sats) {
    l1.append({sat, false, false, -256 * 1000 * sat, sat % 31});
    if (l2Phase.contains(sat))
      l2.append({sat, false, false, -256 * 700 * sat, sat % 29});
    c1.append({sat, false, false, qint64(20000000.0 / 0.02) + 100 * sat, 0});
    p2.append({sat, false, true, qint64(20000000.0 / 0.02) + 100 * sat + 3, 0});
  }
  // The order matters: the loop below takes an odd index as L2 and also uses the index as the
  // packet's sequence number. A second call starts again at 0, so a stream of two epochs jumps
  // from 3 to 0.
  const QList<std::pair<int, QList<ObsBlock>>> packets = {{18, l1}, {18, l2}, {19, c1}, {19, p2}};
  for (int i = 0; i < packets.size(); ++i) {
    s.noise(before);
    s.packet(packets[i].first, 7, zcount, i,
             rtcm2fix::obsMessage(packets[i].first, i % 2 == 1, 0, packets[i].second));
  }
}

// Both ends are included: range(1, 32) gives 32 numbers.
QList<int> range(int first, int last) {
  QList<int> out;
  for (int i = first; i <= last; ++i)
    out << i;
  return out;
}

// What a decoder delivered: a summary (which values exist) and the values.
struct Output {
  // Holds no measured numbers, so that a test row can spell out its expectation by hand.
  QStringList summary;
  // Holds the numbers too. It is compared only between read sizes, never with a written
  // expectation.
  QStringList values;
};

// A value of exactly 0.0 counts as not received, so a fixture's value must not decode to 0 if the
// row expects it to be present. The order of the fields here fixes the order in the expected
// lines, such as "C1 P2 L1 L2".
void add(Output& out, const t_obsInternal& o) {
  QString present = QString::asprintf("%c%02d %d:%.1f", o.satSys, o.satNum, o.GPSWeek, o.GPSWeeks);
  QString values = present;
  const std::pair<const char*, double> fields[] = {{"C1", o.C1}, {"C2", o.C2}, {"P1", o.P1},
                                                   {"P2", o.P2}, {"L1", o.L1}, {"L2", o.L2}};
  for (const auto& f : fields) {
    if (f.second != 0.0)
      present += QLatin1Char(' ') + QLatin1String(f.first);
    values += QString::asprintf(" %.4f", f.second);
  }
  // The strengths are named only if one is set, so rows whose stream has none need not mention
  // them.
  if (o.SNR1 != 0 || o.SNR2 != 0)
    present += QString::asprintf(" SNR %d %d", o.SNR1, o.SNR2);
  values += QString::asprintf(" %d %d %d %d", o.slip_cnt_L1, o.slip_cnt_L2, o.SNR1, o.SNR2);
  out.summary << present;
  out.values << values;
}

// Each call builds a new decoder, so nothing carries over from one read size to the next. The read
// size must be above 0 for a stream that is not empty, or the loop would not advance. Any format
// other than RTCM_2 is taken as RTIGS, and the ephemerides given are then ignored.
Output decodeInReads(const QByteArray& format, const QList<gpsephemeris>& ephs,
                     const QByteArray& stream, int readSize) {
  Output out;
  std::unique_ptr<GPSDecoder> decoder;
  QList<gpsephemeris> sent;
  if (format == "RTCM_2") {
    const auto store = std::make_shared<t_ephemerisStore>();
    for (const gpsephemeris& e : ephs)
      store->add(e);
    decoder.reset(new RTCM2Decoder("MNT", nullptr, store));
  } else {
    // The typed pointer is needed to reach the signal sender, which the base class pointer does
    // not offer; the unique_ptr owns the decoder. The connection names no receiver object, so the
    // lambda runs directly within the Decode call and the list is complete when the loop ends.
    RTIGSDecoder* d = new RTIGSDecoder();
    decoder.reset(d);
    QObject::connect(&d->ephSender, &ephSenderRTIGS::newGPSEph,
                     [&sent](const gpsephemeris& e) { sent << e; });
  }
  QStringList errors, antennas, types;
  // Set up before the first read, so that no observation is missed.
  t_obsTap tap(*decoder);
  for (int at = 0; at < stream.size(); at += readSize) {
    // The last piece may be shorter, as mid() stops at the end of the stream. The piece is a copy,
    // which gives Decode a writable buffer and leaves the shared stream as it was for the next
    // run.
    QByteArray chunk = stream.mid(at, readSize);
    QStringList errmsg;
    decoder->Decode(chunk.data(), int(chunk.size()), errmsg);
    errors += errmsg;
    for (const t_obsInternal& o : tap.take())
      add(out, o);
    for (const GPSDecoder::t_antInfo& a : decoder->antennaPositions)
      antennas << QString::asprintf("%s %.4f %.4f %.4f", a.pointType == 0 ? "ARP" : "APC", a.xx,
                                    a.yy, a.zz);
    // Emptied after each read; an entry left in the list would be added again at the next read,
    // and 1-byte reads would then differ from a single one.
    decoder->antennaPositions.clear();
    for (int type : decoder->messageTypes)
      types << QString::number(type);
    decoder->messageTypes.clear();
  }
  for (const gpsephemeris& e : sent)
    antennas << QString::asprintf("EPH G%02d %d %d", e.prn, e.week, e.toe);
  // Observations come first, then error texts, then antenna positions and ephemerides, whenever
  // they arrived. A position sent between two epochs therefore stands after both in the expected
  // list.
  out.summary += errors + antennas;
  out.values += errors + antennas;
  // Which packets were found, compared across the read sizes only.
  out.values << "types " + types.join(QLatin1Char(' '));
  return out;
}

// Expected lines for satellites with all four observables at z-count 3000; rows with another epoch
// replace the time.
QStringList full(const QList<int>& sats, char sys = 'G') {
  QStringList out;
  for (int sat : sats)
    out << QString::asprintf("%c%02d 1710:99000.0 C1 P2 L1 L2", sys, sat);
  return out;
}
} // namespace

class TestDecoderReads : public QObject {
  Q_OBJECT
 private slots:
  // Runs before every data row, so each one decodes at the same fixed time.
  void init() { setGpsNow(week0, now0); }
  void cleanup() { testenv::resetUtcNow(); }
  void sameOutputInAnyReads_data();
  void sameOutputInAnyReads();
  void framesCounted_data();
  void framesCounted();
};

void TestDecoderReads::sameOutputInAnyReads_data() {
  QTest::addColumn<QByteArray>("format");
  QTest::addColumn<QList<gpsephemeris>>("ephs");
  QTest::addColumn<QByteArray>("stream");
  QTest::addColumn<QStringList>("expected");

  {
    Stream s = rtcm2enc::startedStream();
    // Satellite 7 is missing from the L2 phase packet only, so its line must end at L1, while
    // satellite 5 in the same epoch has all four.
    epoch(s, 3000, {5, 7}, {5});
    QTest::newRow("a phase not received stays empty")
        << QByteArray("RTCM_2") << QList<gpsephemeris>() << s.bytes
        << QStringList{"G05 1710:99000.0 C1 P2 L1 L2", "G07 1710:99000.0 C1 P2 L1"};
  }
  {
    Stream s = rtcm2enc::startedStream();
    s.packet(3, 7, 3000, 0, rtcm2fix::message3(staX, staY, staZ));
    // Only message 20, the phase correction, is sent, so L1 is expected and C1 must stay empty.
    // Turning a correction back into an observation takes the station position from message 3 and
    // the stored ephemeris.
    s.packet(20, 7, 3000, 1,
             rtcm2fix::corrMessage(20, false, 0, {{5, false, false, false, 0, 512, 9}}));
    QTest::newRow("only corrected observables")
        << QByteArray("RTCM_2") << QList<gpsephemeris>{rtcm2fix::ephemeris(5, week0, 100800, 0)}
        << s.bytes
        << QStringList{"G05 1710:99000.0 L1",
                       QString::asprintf("APC %.4f %.4f %.4f", staX, staY, staZ)};
  }
  {
    Stream s = rtcm2enc::startedStream();
    const QList<ObsBlock> gps = {{1, false, false, -256000, 1},
                                 {2, false, false, -512000, 2},
                                 {3, false, false, -768000, 3}};
    QList<ObsBlock> c1, p2;
    for (const ObsBlock& b : gps) {
      c1.append({b.sat, false, false, 1000000000 + b.sat, 0});
      p2.append({b.sat, false, true, 1000000000 + b.sat, 0});
    }
    // A GLONASS block at the end of a packet that starts with GPS blocks. Its system must come
    // from its own bit: read from the first block, it would appear as G09.
    c1.append({9, true, false, 1100000000, 0});
    s.packet(18, 7, 3000, 0, rtcm2fix::obsMessage(18, false, 0, gps));
    s.packet(18, 7, 3000, 1, rtcm2fix::obsMessage(18, true, 0, gps));
    s.packet(19, 7, 3000, 2, rtcm2fix::obsMessage(19, false, 0, c1));
    s.packet(19, 7, 3000, 3, rtcm2fix::obsMessage(19, true, 0, p2));
    QTest::newRow("each block's own system bit")
        << QByteArray("RTCM_2") << QList<gpsephemeris>() << s.bytes
        << (full({1, 2, 3}) << "R09 1710:99000.0 C1");
  }
  {
    Stream s = rtcm2enc::startedStream();
    Bits t24;
    // Coordinates are 38-bit integers in 0.1 mm; rounding keeps a product just below a whole
    // number from losing a unit. With the filler and flag bits each takes 40 bits, so the message
    // fills five 24-bit words. The last bit, 0, says that no antenna height follows.
    t24.put(std::llround(-2386592.7812 * 1e4), 38).put(0, 2);
    t24.put(std::llround(-3922915.3561 * 1e4), 38).put(0, 2);
    t24.put(std::llround(4413419.9822 * 1e4), 38).put(0, 1).put(0, 1);
    s.packet(24, 7, 10, 0, t24);
    QTest::newRow("message 24 without antenna height")
        << QByteArray("RTCM_2") << QList<gpsephemeris>() << s.bytes
        << QStringList{"ARP -2386592.7812 -3922915.3561 4413419.9822"};
  }
  {
    Stream s = rtcm2enc::startedStream();
    epoch(s, 3000, {5}, {5});
    // A packet with a header and no data words. It must yield one error text and leave the packets
    // behind it readable, which the position and the second epoch show.
    s.packet(22, 7, 3001, 0, Bits());
    s.packet(3, 7, 3001, 1, rtcm2fix::message3(staX, staY, staZ));
    epoch(s, 3001, {5}, {5});
    QTest::newRow("a short message is skipped")
        << QByteArray("RTCM_2") << QList<gpsephemeris>() << s.bytes
        << QStringList{"G05 1710:99000.0 C1 P2 L1 L2", "G05 1710:99000.6 C1 P2 L1 L2",
                       "MNT: Message type 22 with 0 data words skipped",
                       QString::asprintf("APC %.4f %.4f %.4f", staX, staY, staZ)};
  }
  {
    Stream s = rtcm2enc::startedStream();
    s.packet(3, 7, 3000, 0, rtcm2fix::message3(staX, staY, staZ));
    s.packet(20, 7, 3000, 1,
             rtcm2fix::corrMessage(20, false, 0, {{5, false, true, false, 44, 512, 9}}));
    s.packet(21, 7, 3000, 2,
             rtcm2fix::corrMessage(21, false, 0, {{5, false, false, false, 44, 1234, 0}}));
    // The stored ephemeris has issue 300, while the corrections carry 44, the part that fits 8
    // bits: 300 - 256 = 44. The two must be matched for any observation to come out.
    QTest::newRow("issue of data modulo 256")
        << QByteArray("RTCM_2") << QList<gpsephemeris>{rtcm2fix::ephemeris(5, week0, 100800, 300)}
        << s.bytes
        << QStringList{"G05 1710:99000.0 C1 L1",
                       QString::asprintf("APC %.4f %.4f %.4f", staX, staY, staZ)};
  }
  {
    rtigsbuild::ObsSat sat;
    sat.prn = 1;
    sat.caMm = 21000000000ull;
    // Both strengths are beyond what one digit can hold, so each must end at 9.
    sat.caSnr = 61;
    sat.p2Mm = 1500;
    sat.p2Snr = 200;
    QTest::newRow("signal strength one digit")
        << QByteArray("RTIGS") << QList<gpsephemeris>()
        << bytesOf(rtigsbuild::obsRecord(1, 1710u * 604800u + 99000u, {sat}))
        << QStringList{"G01 1710:99000.0 C1 P1 P2 L1 L2 SNR 9 9"};
  }
  {
    const uint32_t t = 1710u * 604800u + 99000u;
    rtigsbuild::ObsSat hidden, real;
    hidden.prn = 17;
    hidden.caMm = 123456789;
    real.prn = 5;
    real.caMm = 21000000000ull;
    // A complete, valid observation record, placed inside the payload of the two other records. If
    // the decoder searched for the next header there instead of skipping by the stated length, G17
    // would appear in the output.
    const rtigsbuild::Bytes inner = rtigsbuild::obsRecord(1, t, {hidden});
    rtigsbuild::Bytes all;
    for (int type : {100, 400}) {
      // The length covers the 12 header bytes, the 4 bytes before the inner record, the inner
      // record and the 3 bytes behind it. It must match what is appended below, or the real record
      // at the end would not be found.
      rtigsbuild::append(all, rtigsbuild::header(type, 1, t, int(12 + 4 + inner.size() + 3), 0));
      rtigsbuild::append(all, {1, 2, 3, 4});
      rtigsbuild::append(all, inner);
      rtigsbuild::append(all, {5, 6, 7});
    }
    rtigsbuild::append(all, rtigsbuild::obsRecord(1, t, {real}));
    QTest::newRow("station and meteorological records skipped whole")
        << QByteArray("RTIGS") << QList<gpsephemeris>() << bytesOf(all)
        << QStringList{"G05 1710:99000.0 C1 P1 P2 L1 L2"};
  }
  {
    // The toe is 16 s before the end of a week, the transmit time 600 s into week 1710. Taken in
    // the same week the toe would lie 604184 s ahead; in week 1709 it is only 616 s back, so 1709
    // is expected.
    gpsephemeris e = rtigsbuild::sampleEphemeris(9, week0, 604784);
    e.transmitTime = 600;
    QTest::newRow("ephemeris whose toe lies in the week before")
        << QByteArray("RTIGS") << QList<gpsephemeris>() << bytesOf(rtigsbuild::ephRecord(1, e))
        << QStringList{"EPH G09 1709 604784"};
  }
  {
    Stream s = rtcm2enc::startedStream();
    epoch(s, 3000, {3, 14, 27}, {3, 14, 27}, QByteArray(6, '\0'));
    // The length 12 is given because the text holds zero bytes, at the first of which it would
    // otherwise end.
    epoch(s, 3001, {3, 14, 27}, {3, 14, 27}, QByteArray("\r\n\0\0\0\0\0\0\0\0\0\0", 12));
    QStringList expected = full({3, 14, 27});
    for (const QString& line : full({3, 14, 27}))
      expected << QString(line).replace("99000.0", "99000.6");
    QTest::newRow("padding before the headers")
        << QByteArray("RTCM_2") << QList<gpsephemeris>() << s.bytes << expected;
  }
  {
    // Padding within the packets, between and inside their words.
    Stream s = rtcm2enc::startedStream();
    epoch(s, 3000, {3, 14, 27}, {3, 14, 27});
    QByteArray padded;
    // A line end goes before every seventh byte. As a word has five bytes, the gap moves through
    // all positions of a word: bytes 6, 13, 20, 27 and 34 are at offsets 1, 3, 0, 2 and 4.
    for (int i = 0; i < s.bytes.size(); ++i)
      padded += (i % 7 == 6 ? QByteArray("\r\n") : QByteArray()) + s.bytes[i];
    QTest::newRow("padding inside the packets")
        << QByteArray("RTCM_2") << QList<gpsephemeris>() << padded << full({3, 14, 27});
  }
  {
    // Twelve data bytes among padding hold no packet, in any reads.
    QTest::newRow("no packet from word positions counted over padding")
        << QByteArray("RTCM_2") << QList<gpsephemeris>{rtcm2fix::ephemeris(5, week0, 100800, 0)}
        << QByteArray::fromHex("d95b6630690c0c0c0c4040427f7f4f4064") << QStringList();
  }
  {
    Stream s = rtcm2enc::startedStream();
    // The two ends of a signed 32-bit field, -8388608 cycles on L1 and just under 8388608 on L2.
    // Both are real phases and must not be taken as missing.
    const QList<ObsBlock> l1 = {{6, false, false, -2147483648LL, 1}};
    const QList<ObsBlock> l2 = {{6, false, false, 2147483647LL, 1}};
    const QList<ObsBlock> c1 = {{6, false, false, 1000000000, 0}};
    const QList<ObsBlock> p2 = {{6, false, true, 1000000000, 0}};
    s.packet(18, 7, 3000, 0, rtcm2fix::obsMessage(18, false, 0, l1));
    s.packet(18, 7, 3000, 1, rtcm2fix::obsMessage(18, true, 0, l2));
    s.packet(19, 7, 3000, 2, rtcm2fix::obsMessage(19, false, 0, c1));
    s.packet(19, 7, 3000, 3, rtcm2fix::obsMessage(19, true, 0, p2));
    QTest::newRow("phases at the ends of their range")
        << QByteArray("RTCM_2") << QList<gpsephemeris>() << s.bytes << full({6});
  }
  {
    // 32 GPS and 32 GLONASS satellites, at most 15 in a packet; every packet
    // but the last announces more.
    Stream s = rtcm2enc::startedStream();
    int seq = 0;
    for (int type : {18, 19})
      for (bool l2 : {false, true})
        for (bool glonass : {false, true})
          for (int first = 1; first <= 32; first += 15) {
            // True for one packet of the 24: the P2 ranges of GLONASS satellites 31 and 32.
            // Starting at 1, 16 and 31, only 31 + 15 goes beyond 32. Its blocks alone clear the
            // flag that announces more, which closes the epoch.
            const bool last = type == 19 && l2 && glonass && first + 15 > 32;
            QList<ObsBlock> blocks;
            for (int sat = first; sat <= 32 && sat < first + 15; ++sat)
              blocks.append({sat, glonass, type == 19 && l2,
                             type == 18 ? -256 * 1000 * sat : 1000000000 + sat, 0, !last});
            // The GLONASS packets carry a z-count 25 lower, that is 1785 s instead of 1800 s, yet
            // all 64 satellites are expected at 99000.0. The sequence number wraps at 8, as its
            // field has three bits.
            s.packet(type, 7, glonass ? 2975 : 3000, seq++ % 8,
                     rtcm2fix::obsMessage(type, l2, 0, blocks));
          }
    QTest::newRow("64 satellites in one epoch")
        << QByteArray("RTCM_2") << QList<gpsephemeris>() << s.bytes
        << (full(range(1, 32)) + full(range(1, 32), 'R'));
  }
}

void TestDecoderReads::sameOutputInAnyReads() {
  QFETCH(QByteArray, format);
  QFETCH(QList<gpsephemeris>, ephs);
  QFETCH(QByteArray, stream);
  QFETCH(QStringList, expected);
  const Output whole = decodeInReads(format, ephs, stream, int(stream.size()));
  // The single read is checked against the written expectation first; the smaller reads are then
  // compared with it, numbers and packet types included.
  QCOMPARE(whole.summary, expected);
  for (int readSize : {1, 7}) {
    const Output pieces = decodeInReads(format, ephs, stream, readSize);
    QCOMPARE(pieces.summary, whole.summary);
    QCOMPARE(pieces.values, whole.values);
  }
}

// Each decoder counts the complete frames of its format it found, whatever
// the reads: noise (a counting pattern, as a broken caster may send) holds
// none, a frame inside it is found.
void TestDecoderReads::framesCounted_data() {
  QTest::addColumn<QByteArray>("format");
  QTest::addColumn<QByteArray>("stream");
  QTest::addColumn<bool>("framed");
  QByteArray noise;
  // The values run from 0 to 250 and repeat, so the RTCM 3 preamble byte 0xD3 (211) occurs 16
  // times in the 4096 bytes. The decoder must reject each of these false starts.
  for (int i = 0; i < 4096; ++i)
    noise += char(i % 251);
  const QByteArray rtcm3 =
      bytesOf(rtcm3enc::frame(rtcm3enc::antennaPosition(1005, 40278940000, 3070450000, 0)));
  Stream rtcm2 = rtcm2enc::startedStream();
  epoch(rtcm2, 3000, {5}, {5});
  const QByteArray rtigs = bytesOf(rtigsbuild::obsRecord(1, 1710u * 604800u + 99000u, {{}}));
  for (const QByteArray& format : {QByteArray("RTCM_3"), QByteArray("RTCM_2"), QByteArray("RTIGS")})
    QTest::addRow("%s noise", format.constData()) << format << noise << false;
  // The noise in front can hold a false start whose stated length reaches into the real frame,
  // which must be found nevertheless.
  QTest::newRow("RTCM_3 frame in noise") << QByteArray("RTCM_3") << noise + rtcm3 + noise << true;
  QTest::newRow("RTCM_2 packets") << QByteArray("RTCM_2") << noise + rtcm2.bytes << true;
  QTest::newRow("RTIGS record") << QByteArray("RTIGS") << noise + rtigs << true;
}

void TestDecoderReads::framesCounted() {
  QFETCH(QByteArray, format);
  QFETCH(QByteArray, stream);
  QFETCH(bool, framed);
  for (int readSize : {1, 7, int(stream.size())}) {
    // A new decoder for each read size, as the count of frames is kept in the decoder and would
    // otherwise carry over.
    std::unique_ptr<GPSDecoder> decoder;
    if (format == "RTCM_3")
      decoder.reset(new RTCM3Decoder(QStringLiteral("S"), RTCM3Decoder::t_settings()));
    else if (format == "RTCM_2")
      decoder.reset(new RTCM2Decoder("S"));
    else
      decoder.reset(new RTIGSDecoder());
    for (int at = 0; at < stream.size(); at += readSize) {
      QByteArray chunk = stream.mid(at, readSize);
      QStringList errmsg;
      decoder->Decode(chunk.data(), int(chunk.size()), errmsg);
    }
    // Only whether a frame was found is compared, not how many.
    QCOMPARE(decoder->framesFound > 0, framed);
  }
}

QTEST_GUILESS_MAIN(TestDecoderReads)
#include "tst_decoder_reads.moc"
