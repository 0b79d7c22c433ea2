// RTCM 3 frame search: CRC-24Q, splits of the byte stream, resynchronisation.

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include "RTCM3/dolvex.h"
#include "rtcm3encoder.h"
#include "testenv.h"

using rtcm3enc::Bytes;
using testenv::bytesOf;

Q_DECLARE_METATYPE(Bytes)

namespace {

Bytes hex(const char* text) {
  const QByteArray b = QByteArray::fromHex(text);
  return Bytes(b.begin(), b.end());
}

// Runs the frame search over the stream as it arrives in pieces cut at the
// given positions, searching after every piece until nothing more is found,
// and returns the frames delivered.
QList<QByteArray> framesOf(const Bytes& stream, std::vector<size_t> cuts = {}) {
  auto ctx = rtcm3enc::newContext();
  QList<QByteArray> frames;
  cuts.push_back(stream.size());
  size_t from = 0;
  for (size_t cut : cuts) {
    while (from < cut) {
      const size_t room = RTCM3_BUFFER_SIZE - size_t(ctx->bufferedBytes);
      const size_t n = std::min(room, cut - from);
      std::memcpy(ctx->frameBuffer + ctx->bufferedBytes, stream.data() + from, n);
      ctx->bufferedBytes += int(n);
      from += n;
      while (ctx->bufferedBytes >= ctx->bytesNeeded && GetMessage(ctx.get()))
        frames << QByteArray(reinterpret_cast<const char*>(ctx->frameBuffer), ctx->frameLength + 6);
    }
  }
  return frames;
}

Bytes payloadOf(int size, uint8_t seed) {
  Bytes p(size_t(size), 0);
  for (int i = 0; i < size; ++i)
    p[size_t(i)] = uint8_t(seed + i * 7);
  return p;
}

// A stream of frames and everything that must not be taken for one, with
// the frames it holds in order.
struct MixedStream {
  Bytes bytes;
  QList<QByteArray> frames;
  void frame(const Bytes& f) {
    rtcm3enc::append(bytes, f);
    frames << bytesOf(f);
  }
  void noise(const Bytes& b) { rtcm3enc::append(bytes, b); }
};

MixedStream mixedStream() {
  MixedStream s;
  s.noise(hex("00ff4824475047474124d3")); // text, then a lone preamble
  s.frame(rtcm3enc::frame(rtcm3enc::bare(1004, 20).bytes()));
  s.frame(rtcm3enc::frame(Bytes()));                                // payload length 0
  s.frame(rtcm3enc::frame(rtcm3enc::bare(1005, 17).bytes(), 0x3F)); // reserved bits set
  // A false preamble whose claimed length covers the next real frame.
  s.noise(hex("d30040"));
  s.frame(rtcm3enc::frame(rtcm3enc::bare(1012, 9).bytes()));
  // A frame with one corrupted byte, then one more frame.
  Bytes bad = rtcm3enc::frame(rtcm3enc::bare(1019, 58).bytes());
  bad[10] ^= 0x01;
  s.noise(bad);
  s.frame(rtcm3enc::frame(rtcm3enc::bare(1020, 42).bytes()));
  // A frame whose payload holds a complete frame of its own.
  Bytes inner = rtcm3enc::frame(rtcm3enc::bare(1033, 5).bytes());
  Bytes outer = rtcm3enc::bare(4056, 0).bytes();
  rtcm3enc::append(outer, inner);
  s.frame(rtcm3enc::frame(outer));
  s.frame(
      rtcm3enc::frame(payloadOf(RTCM3_MAX_PAYLOAD, 0xD3))); // largest frame, full of 0xD3-ish bytes
  s.noise(hex("d30001ff"));
  s.frame(rtcm3enc::frame(rtcm3enc::bare(1006, 19).bytes()));
  s.noise(hex("d300"));
  return s;
}

} // namespace

class TestRtcm3Framing : public QObject {
  Q_OBJECT
 private slots:
  void crcVectors_data() {
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("empty") << Bytes() << 0;
    QTest::newRow("check string") << Bytes({'1', '2', '3', '4', '5', '6', '7', '8', '9'})
                                  << 0xCDE703;
    QTest::newRow("empty frame") << hex("d30000") << 0x47EA4B;
    // The worked example of a 1005 message in the transport-layer standard.
    QTest::newRow("1005 example") << hex("d300133ed7d30202980edeef34b4bd62ac0941986f33")
                                  << 0x360B98;
  }
  void crcVectors() {
    QFETCH(Bytes, data);
    QFETCH(int, crc);
    QCOMPARE(CRC24(int(data.size()), data.data()), crc);
    QCOMPARE(int(rtcm3enc::crc24q(data.data(), data.size())), crc);
  }

  // Every length of a largest frame, so that each way the bytes split into
  // the blocks the CRC takes at once is seen, from every start offset.
  void crcMatchesEncoderOnEveryLength() {
    const Bytes data = payloadOf(RTCM3_MAX_PAYLOAD + 6, 0x11);
    for (int start = 0; start < 8; ++start)
      for (int n = 0; start + n <= int(data.size()); ++n)
        QCOMPARE(CRC24(n, data.data() + start),
                 int(rtcm3enc::crc24q(data.data() + start, size_t(n))));
  }

  void mixedStreamInOnePiece() {
    const MixedStream s = mixedStream();
    QCOMPARE(framesOf(s.bytes), s.frames);
  }

  // Same frames whatever the split, including inside preamble, length,
  // payload and CRC; also byte by byte.
  void mixedStreamSplitAtEveryPosition() {
    const MixedStream s = mixedStream();
    for (size_t p = 0; p <= s.bytes.size(); ++p) {
      const QList<QByteArray> got = framesOf(s.bytes, {p});
      if (got != s.frames)
        QFAIL(qPrintable(QString("split at %1: %2 frames instead of %3")
                             .arg(p)
                             .arg(got.size())
                             .arg(s.frames.size())));
    }
    std::vector<size_t> everyByte;
    for (size_t p = 1; p < s.bytes.size(); ++p)
      everyByte.push_back(p);
    QCOMPARE(framesOf(s.bytes, everyByte), s.frames);
  }

  void splitAtEveryPairOfPositions() {
    Bytes stream = hex("01d3000002");
    const Bytes a = rtcm3enc::frame(rtcm3enc::bare(1004, 4).bytes());
    const Bytes b = rtcm3enc::frame(rtcm3enc::bare(1012, 2).bytes());
    rtcm3enc::append(stream, a);
    rtcm3enc::append(stream, b);
    const QList<QByteArray> expected = {bytesOf(a), bytesOf(b)};
    for (size_t p = 0; p <= stream.size(); ++p)
      for (size_t q = p; q <= stream.size(); ++q)
        QCOMPARE(framesOf(stream, {p, q}), expected);
  }

  // A false preamble holds the search until its claimed length has arrived,
  // then the search goes on one byte behind it: the frame inside is kept.
  void falsePreambleDelaysButLosesNothing() {
    Bytes stream = hex("d30020");
    const Bytes f = rtcm3enc::frame(rtcm3enc::bare(1004, 3).bytes()); // 11 bytes
    rtcm3enc::append(stream, f);
    auto ctx = rtcm3enc::newContext();
    std::memcpy(ctx->frameBuffer, stream.data(), stream.size());
    ctx->bufferedBytes = int(stream.size());
    QCOMPARE(GetMessage(ctx.get()), 0);
    QCOMPARE(ctx->bytesNeeded, 0x20 + 6);
    QCOMPARE(ctx->bufferedBytes, int(stream.size())); // nothing discarded yet
    std::memset(ctx->frameBuffer + ctx->bufferedBytes, 0x55, 0x26 - stream.size());
    ctx->bufferedBytes = 0x26;
    QCOMPARE(GetMessage(ctx.get()), 1);
    QCOMPARE(bytesOf(Bytes(ctx->frameBuffer, ctx->frameBuffer + ctx->frameLength + 6)), bytesOf(f));
  }

  void corruptFramesAreSkippedByteByByte_data() {
    QTest::addColumn<int>("corruptAt");
    for (int at : {0, 1, 2, 3, 5, 8, 9, 10})
      QTest::newRow(qPrintable(QString("byte %1").arg(at))) << at;
  }
  void corruptFramesAreSkippedByteByByte() {
    QFETCH(int, corruptAt);
    Bytes bad = rtcm3enc::frame(rtcm3enc::bare(1004, 5).bytes()); // 13 bytes
    bad[size_t(corruptAt)] ^= 0x10;
    const Bytes good = rtcm3enc::frame(rtcm3enc::bare(1005, 2).bytes());
    Bytes stream = bad;
    rtcm3enc::append(stream, good);
    // The stream goes on, so a corrupted length cannot hold the search.
    rtcm3enc::append(stream, Bytes(40, 0));
    QCOMPARE(framesOf(stream), QList<QByteArray>{bytesOf(good)});
  }

  void fewBytesNeedThree_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("none") << Bytes();
    QTest::newRow("preamble") << hex("d3");
    QTest::newRow("preamble and length byte") << hex("d300");
    QTest::newRow("noise") << hex("0102");
  }
  void fewBytesNeedThree() {
    QFETCH(Bytes, bytes);
    auto ctx = rtcm3enc::newContext();
    std::copy(bytes.begin(), bytes.end(), ctx->frameBuffer);
    ctx->bufferedBytes = int(bytes.size());
    QCOMPARE(GetMessage(ctx.get()), 0);
    QCOMPARE(ctx->bytesNeeded, 3);
  }

  // Every frame is delivered once, through the parser, one per call.
  void twoFramesInOneChunkOnePerCall() {
    Bytes stream = rtcm3enc::frame(rtcm3enc::bare(1013, 3).bytes());
    rtcm3enc::append(stream, rtcm3enc::frame(rtcm3enc::bare(4056, 3).bytes()));
    auto ctx = rtcm3enc::newContext();
    std::memcpy(ctx->frameBuffer, stream.data(), stream.size());
    ctx->bufferedBytes = int(stream.size());
    QCOMPARE(RTCM3Parser(ctx.get()), 1013);
    QCOMPARE(RTCM3Parser(ctx.get()), 4056);
    QCOMPARE(RTCM3Parser(ctx.get()), 0);
    QCOMPARE(ctx->bufferedBytes, 0);
  }

  // Driven byte by byte, noise and false preambles never fill the buffer.
  void bufferStaysBounded() {
    auto ctx = rtcm3enc::newContext();
    Bytes noise;
    for (int i = 0; i < 20000; ++i)
      noise.push_back(i % 3 ? 0xD3 : 0xFF);
    int maxBuffered = 0, frames = 0;
    for (uint8_t b : noise) {
      ctx->frameBuffer[ctx->bufferedBytes++] = b;
      maxBuffered = std::max(maxBuffered, ctx->bufferedBytes);
      if (ctx->bufferedBytes >= ctx->bytesNeeded)
        while (RTCM3Parser(ctx.get()))
          ++frames;
    }
    QCOMPARE(frames, 0);
    QVERIFY2(maxBuffered <= 1030, qPrintable(QString::number(maxBuffered)));
  }
};

QTEST_APPLESS_MAIN(TestRtcm3Framing)
#include "tst_rtcm3_framing.moc"
