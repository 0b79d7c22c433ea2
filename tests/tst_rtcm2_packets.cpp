// RTCM 2 words, packets and bit readers on encoded fixtures.
#include <QtTest>
#include <string>

#include "RTCM2/RTCM2.h"
#include "rtcm2encoder.h"

using rtcm2::RTCM2packet;
using rtcm2::ThirtyBitWord;
using rtcm2enc::Bits;
using rtcm2enc::Stream;

namespace {
std::string toStd(const QByteArray& b) { return std::string(b.constData(), std::size_t(b.size())); }

// Every packet that the buffer yields, with the message types in order.
QList<int> allTypes(std::string& buf, RTCM2packet& P) {
  QList<int> types;
  for (P.getPacket(buf); P.valid(); P.getPacket(buf))
    types.append(int(P.ID()));
  return types;
}
} // namespace

class TestRtcm2Packets : public QObject {
  Q_OBJECT
 private slots:
  void byteIntake_data();
  void byteIntake();
  void parityAcrossComplement_data();
  void parityAcrossComplement();
  void brokenParityNeverHeader();
  void headerFields();
  void firstHeaderNeedsWordBefore();
  void partialPackets();
  void badParityDropsOneByte();
  void consecutivePackets();
  void noiseBetweenPackets();
  void emptyPacket();
  void bitReaders_data();
  void bitReaders();
  void bitReaderBounds();
};

void TestRtcm2Packets::byteIntake_data() {
  QTest::addColumn<int>("byte");
  QTest::addColumn<uint>("added"); // 6 bits shifted in, or 0xFF for none
  QTest::newRow("0x00 ignored") << 0x00 << 0xFFu;
  QTest::newRow("0x3F ignored") << 0x3F << 0xFFu;
  QTest::newRow("0x80 ignored") << 0x80 << 0xFFu;
  QTest::newRow("0xBF ignored") << 0xBF << 0xFFu;
  QTest::newRow("0x41") << 0x41 << 0x20u;
  QTest::newRow("0xC1") << 0xC1 << 0x20u;
  QTest::newRow("0x43") << 0x43 << 0x30u;
  QTest::newRow("0x7F") << 0x7F << 0x3Fu;
}

void TestRtcm2Packets::byteIntake() {
  QFETCH(int, byte);
  QFETCH(uint, added);
  ThirtyBitWord w;
  w.append(0x41); // register 100000
  w.append(static_cast<unsigned char>(byte));
  const unsigned int expected = added == 0xFF ? 0x20u : ((0x20u << 6) | added);
  QCOMPARE(w.all(), expected);
}

void TestRtcm2Packets::parityAcrossComplement_data() {
  QTest::addColumn<uint>("previous"); // 24 data bits of the previous word
  QTest::addColumn<uint>("data");
  // Several previous words so both values of D29* and D30* occur.
  for (uint prev : {0x000000u, 0x123456u, 0xFFFFFFu, 0xABCDEFu, 0x000001u, 0x7F0F31u})
    for (uint data : {0x000000u, 0xFFFFFFu, 0x5A5A5Au, 0x660000u})
      QTest::addRow("prev %06x data %06x", prev, data) << prev << data;
}

void TestRtcm2Packets::parityAcrossComplement() {
  QFETCH(uint, previous);
  QFETCH(uint, data);
  Stream s;
  s.word(previous).word(data);
  ThirtyBitWord w;
  for (char c : s.bytes)
    w.append(static_cast<unsigned char>(c));
  QVERIFY(w.validParity());
  QCOMPARE(w.value() >> 6, data);
  // D30* = 1 complements the data bits on the wire.
  const bool d30 = (w.all() >> 30) & 1;
  QCOMPARE(((w.all() >> 6) & 0xFFFFFF) == data, !d30 || data == (~data & 0xFFFFFF));
  // Any single flipped bit of the word breaks the parity.
  for (int bit = 0; bit < 30; ++bit) {
    Stream broken;
    broken.word(previous);
    broken.rawWord(s.last ^ (1u << bit));
    ThirtyBitWord b;
    for (char c : broken.bytes)
      b.append(static_cast<unsigned char>(c));
    QVERIFY2(!b.validParity(), qPrintable(QString::number(bit)));
    QCOMPARE(b.value(), 0u);
  }
}

void TestRtcm2Packets::brokenParityNeverHeader() {
  Stream s;
  s.word(0);
  s.rawWord((rtcm2enc::header1(18, 5) << 6) | 0x3F); // preamble, wrong parity
  ThirtyBitWord w;
  for (char c : s.bytes)
    w.append(static_cast<unsigned char>(c));
  QVERIFY(!w.isHeader());
}

void TestRtcm2Packets::headerFields() {
  Stream s = rtcm2enc::startedStream();
  Bits data;
  data.put(0xABCDEF, 24).put(0x123456, 24);
  s.packet(23, 1001, 5999, 5, data, 2);
  s.word(rtcm2enc::header1(1, 1)); // the next header
  std::string buf = toStd(s.bytes);
  RTCM2packet P;
  P.getPacket(buf);
  QVERIFY(P.valid());
  QCOMPARE(P.msgType(), 23u);
  QCOMPARE(P.ID(), 23u);
  QCOMPARE(P.stationID(), 1001u);
  QCOMPARE(P.modZCount(), 5999u);
  QCOMPARE(P.seqNumber(), 5u);
  QCOMPARE(P.nDataWords(), 2u);
  QCOMPARE(P.staHealth(), 2u);
  QCOMPARE(P.header1() >> 22, 0x66u);
  QCOMPARE(P.dataWord(0) >> 6, 0xABCDEFu);
  QCOMPARE(P.dataWord(1) >> 6, 0x123456u);
  QCOMPARE(P.dataWord(2), 0u);
  QCOMPARE(P.dataWord(-1), 0u);
}

void TestRtcm2Packets::firstHeaderNeedsWordBefore() {
  // A stream that starts right with a header: that packet is lost, the next
  // one is found.
  Stream s;
  s.packet(3, 1, 10, 0, Bits().put(1, 24));
  s.packet(22, 1, 10, 1, Bits().put(2, 24));
  s.word(rtcm2enc::header1(1, 1));
  std::string buf = toStd(s.bytes);
  RTCM2packet P;
  QCOMPARE(allTypes(buf, P), QList<int>{22});
}

void TestRtcm2Packets::partialPackets() {
  Stream s = rtcm2enc::startedStream();
  s.packet(3, 7, 100, 0, Bits().put(1, 24).put(2, 24).put(3, 24).put(4, 24));
  const std::string all = toStd(s.bytes);
  RTCM2packet P;
  // 14 bytes after the search: no packet, header kept at bytes 5 .. 9.
  std::string buf = all.substr(0, 14);
  P.getPacket(buf);
  QVERIFY(!P.valid());
  QCOMPARE(buf.size(), std::size_t(14));
  // Byte by byte: nothing before the last data word is complete.
  buf.clear();
  int found = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    buf.push_back(all[i]);
    P.getPacket(buf);
    if (P.valid()) {
      ++found;
      QCOMPARE(i, all.size() - 1);
      QCOMPARE(P.nDataWords(), 4u);
    }
  }
  QCOMPARE(found, 1);
  // The last data word stays at the front for the next header.
  QCOMPARE(buf, all.substr(all.size() - 5));
}

void TestRtcm2Packets::badParityDropsOneByte() {
  Stream s = rtcm2enc::startedStream();
  s.packet(18, 1, 10, 0, Bits().put(0, 24).put(0, 24).put(0, 24));
  // Break data word 1 (the packet's fourth word).
  std::string buf = toStd(s.bytes);
  buf[5 * 4 + 2] = char(buf[5 * 4 + 2] ^ 0x04);
  const std::size_t before = buf.size();
  RTCM2packet P;
  P.getPacket(buf);
  QVERIFY(!P.valid());
  QCOMPARE(buf.size(), before - 1);
  QCOMPARE(P.header1(), 0u);
  QCOMPARE(P.nDataWords(), 0u);
}

void TestRtcm2Packets::consecutivePackets() {
  Stream s = rtcm2enc::startedStream();
  QList<int> sent;
  for (int i = 0; i < 12; ++i) {
    const int type = (i % 3 == 0) ? 3 : (i % 3 == 1 ? 22 : 6);
    Bits d;
    for (int k = 0; k < i % 5; ++k)
      d.put(0xFFFFFF - k * 0x10101, 24); // words that end in D30* = 1 too
    s.packet(type, 42, 100 + i, i, d);
    sent.append(type);
  }
  s.word(rtcm2enc::header1(1, 1));
  std::string buf = toStd(s.bytes);
  RTCM2packet P;
  QCOMPARE(allTypes(buf, P), sent);
}

void TestRtcm2Packets::noiseBetweenPackets() {
  // Carriage returns, line feeds, bytes with bit 7 set, and bytes without
  // data between the words of a packet all pass.
  Stream s = rtcm2enc::startedStream();
  s.packet(3, 1, 1, 0, Bits().put(1, 96));
  s.noise("\r\n");
  s.setBit7 = true;
  s.packet(24, 1, 1, 1, Bits().put(5, 144));
  s.setBit7 = false;
  s.noise(QByteArray(12, '\0'));
  s.word(rtcm2enc::header1(23, 1)).noise("\r").word(rtcm2enc::header2(1, 2, 1, 0));
  s.noise("\n\x80").word(0);
  s.word(rtcm2enc::header1(1, 1));
  std::string buf = "garbage " + toStd(s.bytes);
  RTCM2packet P;
  QCOMPARE(allTypes(buf, P), (QList<int>{3, 24, 23}));
}

void TestRtcm2Packets::emptyPacket() {
  Stream s = rtcm2enc::startedStream();
  s.packet(6, 1, 1, 0, Bits());
  s.word(rtcm2enc::header1(1, 1));
  std::string buf = toStd(s.bytes);
  RTCM2packet P;
  P.getPacket(buf);
  QVERIFY(P.valid());
  QCOMPARE(P.nDataWords(), 0u);
  // Nothing to read: every field is 0.
  QVERIFY(!P.holds(1));
  QCOMPARE(P.getUnsignedBits(0, 1), 0u);
  QCOMPARE(P.getBits(0, 8), 0);
}

void TestRtcm2Packets::bitReaders_data() {
  QTest::addColumn<uint>("start");
  QTest::addColumn<uint>("count");
  QTest::addColumn<uint>("expectedUnsigned");
  QTest::addColumn<int>("expectedSigned");
  // Data bits: word 0 = FF0000, word 1 = 000001, word 2 = 800000, word 3 = FFFFFF.
  QTest::newRow("one set bit") << 0u << 1u << 1u << -1;
  QTest::newRow("one clear bit") << 8u << 1u << 0u << 0;
  QTest::newRow("first byte") << 0u << 8u << 0xFFu << -1;
  QTest::newRow("across word 0/1") << 4u << 32u << 0xF0000000u << int(0xF0000000u);
  QTest::newRow("across three words") << 23u << 27u << 0x6u << 6;
  QTest::newRow("end of word 1, start of word 2") << 47u << 2u << 3u << -1;
  QTest::newRow("32 ones") << 72u << 24u << 0xFFFFFFu << -1;
  QTest::newRow("last bit") << 95u << 1u << 1u << -1;
  QTest::newRow("ones across 2/3") << 64u << 32u << 0xFFFFFFu << 0xFFFFFF;
}

void TestRtcm2Packets::bitReaders() {
  QFETCH(uint, start);
  QFETCH(uint, count);
  QFETCH(uint, expectedUnsigned);
  QFETCH(int, expectedSigned);
  Stream s = rtcm2enc::startedStream();
  s.packet(7, 1, 1, 0, Bits().put(0xFF0000, 24).put(1, 24).put(0x800000, 24).put(0xFFFFFF, 24));
  s.word(rtcm2enc::header1(1, 1));
  std::string buf = toStd(s.bytes);
  RTCM2packet P;
  P.getPacket(buf);
  QVERIFY(P.valid());
  QCOMPARE(P.getUnsignedBits(start, count), expectedUnsigned);
  QCOMPARE(P.getBits(start, count), expectedSigned);
}

void TestRtcm2Packets::bitReaderBounds() {
  Stream s = rtcm2enc::startedStream();
  s.packet(7, 1, 1, 0, Bits().put(-1, 48));
  s.word(rtcm2enc::header1(1, 1));
  std::string buf = toStd(s.bytes);
  RTCM2packet P;
  P.getPacket(buf);
  QVERIFY(P.valid());
  QCOMPARE(P.getUnsignedBits(16, 32), 4294967295u);
  QCOMPARE(P.getBits(16, 32), -1);
  // A field that ends at bit 47 is read; one bit further is beyond the
  // packet and reads as 0, as does a field wider than 32 bits.
  QVERIFY(P.holds(48));
  QVERIFY(!P.holds(49));
  QCOMPARE(P.getUnsignedBits(40, 8), 255u);
  QCOMPARE(P.getUnsignedBits(41, 8), 0u);
  QCOMPARE(P.getBits(41, 8), 0);
  QCOMPARE(P.getUnsignedBits(0, 33), 0u);
  QCOMPARE(P.getBits(0, 33), 0);
  // A start far beyond the packet does not wrap around.
  QCOMPARE(P.getBits(0xFFFFFFF0u, 32), 0);
}

QTEST_GUILESS_MAIN(TestRtcm2Packets)
#include "tst_rtcm2_packets.moc"
