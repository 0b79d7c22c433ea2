// The correction decoder: text lines, epoch keys, the correction files its
// lines go to and the framing of the stream bytes.

#include <QtTest>

#include "RTCM3/RTCM3coDecoder.h"
#include "clockorbitencoder.h"
#include "obstap.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrcorrectionfile.h"
#include "vyrsettings.h"
#include "vyrutils.h"

using coenc::Bytes;
using coenc::Header;
using coenc::Sat;

namespace {

using testenv::setGpsNow;

// Orbit and clock values are in thousandths of the printed unit: a clock of -12345 prints as
// -12.345, a radial of 1234 as 1.234. The rates are set to non-zero values so that a decoder
// mixing them into a line would change the expected text.
Sat sat(int id, int iod, int32_t radial, int32_t along, int32_t cross, int32_t clock) {
  Sat s;
  s.id = id;
  s.iod = iod;
  s.radial = radial;
  s.alongTrack = along;
  s.crossTrack = cross;
  s.clockC0 = clock;
  s.radialRate = 11; // rates and second-order terms are not printed
  s.clockC1 = -22;
  return s;
}

// The epoch is passed on as it stands, so the caller must match it to the type: seconds of the
// week for the GPS types, seconds of the day for the GLONASS ones.
Bytes message(int type, uint32_t epoch, const std::vector<Sat>& sats) {
  Header h;
  h.type = type;
  h.epoch = epoch;
  return rtcm3enc::frame(coenc::orbitClock(h, sats));
}

// Gives every listed satellite the same two biases, because the tests look at whether a line, an
// epoch or a file results and not at the bias values.
Bytes biasMessage(int type, uint32_t epoch, std::vector<int> ids) {
  Header h;
  h.type = type;
  h.epoch = epoch;
  std::vector<coenc::BiasSat> sats;
  for (int id : ids) {
    coenc::BiasSat s;
    s.id = id;
    s.biases = {{2, -300}, {5, 41}};
    sats.push_back(s);
  }
  return rtcm3enc::frame(coenc::codeBias(h, sats));
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    rtcm3enc::append(out, p);
  return out;
}

// Half-open range: byte "to" is left out, so slice(b, 0, n) and slice(b, n, size) split b without
// overlap. Both bounds must lie within b, as nothing is clamped.
Bytes slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + long(from), b.begin() + long(to));
}

// The decoder handing the lines of each message to a correction file, as a
// stream wires them; the file's log lines are kept in said.
struct CorrStream : RTCM3coDecoder {
  // Has to stay declared before file: the log callback given to file appends to said, so said must
  // be constructed first and destroyed last.
  QStringList said;
  t_correctionFile file;
  // The file path is read from the settings here, so a test must set corrPath and corrIntr before
  // it makes the decoder; later changes do not reach this object.
  explicit CorrStream(const QString& staID)
      : RTCM3coDecoder(staID),
        file(staID.toLatin1(), vyrSettings::streamFiles().correctionFile,
             [this](const QByteArray& line) { said << QString::fromLocal8Bit(line); }) {
    // Installed in the constructor, before any byte can be decoded, so the first message already
    // reaches the file.
    setRecordSink([this](const QStringList& lines, const QDateTime& received) {
      file.write(lines, received);
    });
  }
};

// err: what the decoder and its file said.
int feed(CorrStream& dec, const Bytes& bytes, QStringList* err = nullptr) {
  // The list starts with an entry that Decode has to clear. If Decode just appended, "stale" would
  // show up among the errors and break the checks on their number.
  QStringList local = {QStringLiteral("stale")};
  // Decode wants a writable char pointer and the input is const, hence the copy.
  QByteArray copy = testenv::bytesOf(bytes);
  const int r = dec.Decode(copy.data(), int(copy.size()), local);
  // The file's log lines are added after Decode because Decode resets the list it is given.
  // Clearing said then keeps the report to this one call, which unwritableDirectory needs to show
  // that the second message causes no new text.
  local << dec.said;
  dec.said.clear();
  // A caller that passes no list gets stray texts as a warning in the test output; the test itself
  // goes on.
  if (err)
    *err = local;
  else if (!local.isEmpty())
    qWarning() << "unexpected error texts" << local;
  return r;
}

QStringList lines(const QSignalSpy& spy) {
  QStringList out;
  for (const QList<QVariant>& args : spy)
    out << args.at(0).toString();
  return out;
}

// A missing file gives a text of its own and not an empty array, so a comparison with empty
// content also proves that the file was created.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// No lines must give no bytes at all: joining an empty list and adding the newline would expect a
// file holding one blank line.
QByteArray fileText(const QStringList& l) {
  return l.isEmpty() ? QByteArray() : (l.join('\n') + '\n').toLatin1();
}

// Fixtures at the GPS time of week 1510, 475200 s (2008-12-19, day 354,
// 12:00:00 GPS; day 5 of the week, 43200 s of day).
const int week = 1510;
// 5 * 86400 + 43200 = 475200, so GPS fixtures use this number directly while GLONASS ones use
// 43200 for the same instant.
const int sow = 475200;
// Seconds from the start of GPS week 0 to the start of this week: 1510 * 604800 = 913248000.
// Adding the second of the week gives the time sent with a line, for example 913723190 for second
// 475190.
const qint64 weekStart = qint64(week) * 604800;

// The second satellite carries 524287, which is 2^19 - 1, the top of a signed 20-bit range;
// gloCombined uses the bottom, -524288. Together they catch a lost sign or a field cut short.
Bytes gpsCombined() {
  return message(4056, 475190, {sat(7, 45, 1234, -567, 89, -12345), sat(31, 3, -1, 0, 524287, 7)});
}
// The clock value 555 must not turn up in the line: an orbit message prints 0.000 there. gpsClock
// does the same the other way round, with orbit values that must print as zero.
Bytes gpsOrbit() { return message(4050, 475195, {sat(12, 200, 10000, 20000, -30000, 555)}); }
Bytes gpsClock() { return message(4051, 475200, {sat(12, 200, 777, 888, 999, -99999)}); }
// 43190 is the second of the day; on day 5 of the week it becomes 432000 + 43190 = 475190 in the
// printed line.
Bytes gloOrbit() { return message(4053, 43190, {sat(5, 17, 5, -5, 0, 0)}); }
Bytes gloClock() { return message(4054, 43200, {sat(24, 0, 1, 2, 3, 123456)}); }
Bytes gloCombined() { return message(4057, 43195, {sat(1, 255, -524288, 1, 2, -524288)}); }

} // namespace

// Lets QVariant carry the byte vectors through the test tables. The macro belongs at global scope,
// ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Bytes)

class TestCorrDecoder : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

  // A decoder that can tell who listens to its lines.
  struct Probe : CorrStream {
    using CorrStream::CorrStream;
    // receivers() is protected in QObject, so a derived type has to ask. The signature text must
    // follow the signal's declaration, because a name that matches no signal also counts 0.
    int lineReceivers() const { return receivers(SIGNAL(newCorrLine(QString, QString, qint64))); }
  };

  void clearDir() {
    QDir d(dir.path());
    for (const QString& f : d.entryList(QDir::Files | QDir::Hidden))
      d.remove(f);
  }

 private slots:
  // Qt Test runs this before every test function and every data row. Wiping settings and files
  // keeps one row's path or output from satisfying the next, and the fixed clock makes the week,
  // the day and the file names predictable.
  void init() {
    QSettings s;
    s.clear();
    s.setValue("corrPath", dir.path());
    s.setValue("corrIntr", "1 day");
    clearDir();
    setGpsNow(week, sow);
  }
  // Runs after a failed test too, so a shifted clock does not leak into the next one.
  void cleanup() { testenv::resetUtcNow(); }

  // A line reads week, second, satellite, issue number, then clock, radial, along-track and
  // cross-track. The epochs column is filled for GPS orbit and clock messages alone; GLONASS and
  // bias rows expect an empty list.
  void linesPerMessage_data() {
    QTest::addColumn<Bytes>("frame");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<qint64>("coTime");
    QTest::addColumn<QList<int>>("epochs");
    QTest::newRow("4056 GPS combined")
        << gpsCombined()
        << QStringList{"1510 475190.0 G07    45    -12.345      1.234   -0.567    0.089",
                       "1510 475190.0 G31     3      0.007     -0.001    0.000  524.287"}
        << weekStart + 475190 << QList<int>{475190};
    QTest::newRow("4050 GPS orbit: no clock value")
        << gpsOrbit()
        << QStringList{"1510 475195.0 G12   200      0.000     10.000   20.000  -30.000"}
        << weekStart + 475195 << QList<int>{475195};
    QTest::newRow("4051 GPS clock: no orbit values")
        << gpsClock()
        << QStringList{"1510 475200.0 G12   200    -99.999      0.000    0.000    0.000"}
        << weekStart + 475200 << QList<int>{475200};
    QTest::newRow("4053 GLONASS orbit")
        << gloOrbit()
        << QStringList{"1510 475190.0 R05    17      0.000      0.005   -0.005    0.000"}
        << weekStart + 475190 << QList<int>{};
    QTest::newRow("4054 GLONASS clock")
        << gloClock()
        << QStringList{"1510 475200.0 R24     0    123.456      0.000    0.000    0.000"}
        << weekStart + 475200 << QList<int>{};
    QTest::newRow("4057 GLONASS combined")
        << gloCombined()
        << QStringList{"1510 475195.0 R01   255   -524.288   -524.288    0.001    0.002"}
        << weekStart + 475195 << QList<int>{};
    // The time of 0 is a filler: with no line sent, the loop that would compare it runs zero
    // times.
    QTest::newRow("4052 GPS bias: no line")
        << biasMessage(4052, 475190, {3, 9}) << QStringList{} << qint64(0) << QList<int>{};
    QTest::newRow("4055 GLONASS bias: no line")
        << biasMessage(4055, 43190, {3}) << QStringList{} << qint64(0) << QList<int>{};
  }
  void linesPerMessage() {
    QFETCH(Bytes, frame);
    QFETCH(QStringList, expected);
    QFETCH(qint64, coTime);
    QFETCH(QList<int>, epochs);
    // The name is the station id CLCK1, the day of year 354, a 0 for the one-day interval, and the
    // two-digit year.
    const QString file = dir.filePath("CLCK13540.08C");
    {
      CorrStream dec("CLCK1");
      QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
      t_obsTap tap(dec);
      QStringList err;
      // Calls Decode directly and not through feed, so the error list holds what the decoder
      // itself reports and the test can insist that it is empty.
      QCOMPARE(dec.Decode(reinterpret_cast<char*>(frame.data()), int(frame.size()), err), 0);
      QVERIFY(err.isEmpty());
      QCOMPARE(lines(spy), expected);
      for (const QList<QVariant>& args : spy) {
        QCOMPARE(args.at(1).toString(), QString("CLCK1"));
        QCOMPARE(args.at(2).value<qint64>(), coTime);
      }
      QCOMPARE(dec.correctionEpochs, epochs);
      QCOMPARE(dec.bufferedBytes(), 0);
      // Written and flushed at once: the file is complete while it is open.
      QCOMPARE(readFile(file), fileText(expected));
      QVERIFY(tap.size() == 0 && dec.messageTypes.isEmpty());
    }
    // Checked again once the decoder and its file are destroyed: closing must neither add nor lose
    // bytes.
    QCOMPARE(readFile(file), fileText(expected));
  }

  // Its maker connects the lines (the decoder choice); made alone, the
  // decoder reaches for nobody.
  void connectedToNobody() {
    Probe dec("CLCK1");
    QCOMPARE(dec.lineReceivers(), 0);
  }

  // The messages carry no week, GLONASS ones no day: they are placed nearest
  // to the current GPS time (within half a week, half a day).
  void epochPlacement_data() {
    QTest::addColumn<int>("nowWeek");
    QTest::addColumn<int>("nowSow");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("epoch");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<qint64>("coTime");
    // Second 100 of the same week would lie 603900 s back, more than half a week (302400 s), so
    // the line belongs to week 1491.
    QTest::newRow("GPS early in the next week")
        << 1490 << 604000 << 4056 << 100 << "1491 100.0" << qint64(1491) * 604800 + 100;
    QTest::newRow("GPS late in the last week")
        << 1491 << 100 << 4051 << 604000 << "1490 604000.0" << qint64(1490) * 604800 + 604000;
    QTest::newRow("GPS within a day")
        << 1490 << 420000 << 4050 << 500000 << "1490 500000.0" << qint64(1490) * 604800 + 500000;
    QTest::newRow("GPS two days behind")
        << 1490 << 300000 << 4050 << 127200 << "1490 127200.0" << qint64(1490) * 604800 + 127200;
    QTest::newRow("GPS two days ahead")
        << 1490 << 100000 << 4056 << 272800 << "1490 272800.0" << qint64(1490) * 604800 + 272800;
    // Four days ahead is 345600 s and exceeds 302400 s; the week before puts the epoch 259200 s
    // behind, which is nearer.
    QTest::newRow("GPS four days ahead: last week")
        << 1490 << 100000 << 4056 << 445600 << "1489 445600.0" << qint64(1489) * 604800 + 445600;
    // Today's second 86000 would be 84800 s ahead. Yesterday's is just 1600 s behind and falls on
    // day 6 of the previous week: 518400 + 86000 = 604400.
    QTest::newRow("GLONASS yesterday, across the week")
        << 1490 << 1200 << 4057 << 86000 << "1489 604400.0" << qint64(1489) * 604800 + 604400;
    QTest::newRow("GLONASS two hours behind: the same day")
        << 1490 << 2 * 86400 + 43200 << 4054 << 36000 << "1490 208800.0"
        << qint64(1490) * 604800 + 208800;
    // On the current day the epoch would be 46800 s behind, over the half-day limit of 43200 s; on
    // the next day it is 39600 s ahead, giving 259200 + 36000 = 295200.
    QTest::newRow("GLONASS 13 hours behind: the next day")
        << 1490 << 2 * 86400 + 82800 << 4054 << 36000 << "1490 295200.0"
        << qint64(1490) * 604800 + 295200;
    // The leap seconds have carried the clock into the next week.
    QTest::newRow("GLONASS just after the week began")
        << 2401 << 8 << 4057 << 5 << "2401 5.0" << qint64(2401) * 604800 + 5;
    QTest::newRow("GLONASS within the hour") << 1490 << 2 * 86400 + 43200 << 4053 << 40000
                                             << "1490 212800.0" << qint64(1490) * 604800 + 212800;
    QTest::newRow("GLONASS tomorrow, across the week")
        << 1490 << 6 * 86400 + 86000 << 4057 << 100 << "1491 100.0" << qint64(1491) * 604800 + 100;
  }
  void epochPlacement() {
    QFETCH(int, nowWeek);
    QFETCH(int, nowSow);
    QFETCH(int, type);
    QFETCH(int, epoch);
    QFETCH(QString, timeText);
    QFETCH(qint64, coTime);
    // An empty path turns the file off, so the rows, which span several years, leave nothing on
    // disk.
    QSettings().setValue("corrPath", QString());
    setGpsNow(nowWeek, nowSow);
    CorrStream dec("CLCK1");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    QCOMPARE(feed(dec, message(type, uint32_t(epoch), {sat(9, 1, 0, 0, 0, 0)})), 0);
    QCOMPARE(spy.count(), 1);
    QVERIFY2(spy.at(0).at(0).toString().startsWith(
                 timeText + (type == 4053 || type == 4054 || type == 4057 ? " R09" : " G09")),
             qPrintable(spy.at(0).at(0).toString()));
    QCOMPARE(spy.at(0).at(2).value<qint64>(), coTime);
  }

  // Any cut of a stream of messages and garbage gives the same lines.
  void splitAtEveryPosition() {
    QSettings().setValue("corrPath", QString());
    // Garbage stands at the front and between frames, each piece holding a 0xD3 that starts no
    // real frame. A bias message and a message of another type are mixed in, so the four expected
    // lines come from gpsCombined (2), gloOrbit (1) and gloCombined (1).
    const Bytes stream = cat(
        {Bytes{0x00, 0xD3, 0x81, 0x7F}, gpsCombined(), gloOrbit(), biasMessage(4052, 475190, {4}),
         rtcm3enc::frame(rtcm3enc::bare(1004, 9)), Bytes{0xD3, 0x40}, gloCombined()});
    QStringList whole;
    {
      CorrStream dec("S");
      QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
      QCOMPARE(feed(dec, stream), 0);
      whole = lines(spy);
      QCOMPARE(whole.size(), 4);
      QCOMPARE(dec.correctionEpochs, QList<int>{475190});
    }
    // The cut runs from 0 up to and including the size, so an empty first part and an empty second
    // part are covered as well.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      CorrStream dec("S");
      QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
      // The results are not checked here, since for many cuts one of the two parts completes no
      // message and -1 is then the right answer.
      feed(dec, slice(stream, 0, cut));
      feed(dec, slice(stream, cut, stream.size()));
      QVERIFY2(lines(spy) == whole, qPrintable(QString("cut at %1").arg(cut)));
      QCOMPARE(dec.correctionEpochs, QList<int>{475190});
      QCOMPARE(dec.bufferedBytes(), 0);
    }
    CorrStream dec("S");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    for (size_t i = 0; i < stream.size(); ++i)
      feed(dec, slice(stream, i, i + 1));
    QCOMPARE(lines(spy), whole);
  }

  void incompleteFrameWaits() {
    QSettings().setValue("corrPath", QString());
    const Bytes third = gpsCombined();
    const size_t half = third.size() / 2;
    CorrStream dec("S");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    // The two complete messages give two lines each, and the call reports 0 although half a frame
    // is left over; the return value tells whether something was decoded, not whether the buffer
    // is empty.
    QCOMPARE(feed(dec, cat({gpsCombined(), gpsCombined(), slice(third, 0, half)})), 0);
    QCOMPARE(spy.count(), 4);
    QCOMPARE(dec.bufferedBytes(), int(half));
    QCOMPARE(feed(dec, slice(third, half, third.size())), 0);
    QCOMPARE(spy.count(), 6);
    QCOMPARE(dec.bufferedBytes(), 0);
    // Only part of a frame: nothing decoded, the bytes kept.
    QCOMPARE(feed(dec, slice(third, 0, 5)), -1);
    QCOMPARE(dec.bufferedBytes(), 5);
    QCOMPARE(feed(dec, slice(third, 5, 20)), -1);
    QCOMPARE(dec.bufferedBytes(), 20);
    // Empty input is allowed and leaves the waiting bytes alone.
    QCOMPARE(feed(dec, Bytes()), -1);
    QCOMPARE(spy.count(), 6);
    // Bytes without a preamble: only the last six wait, a frame may start there.
    CorrStream idle("S");
    QSignalSpy idleSpy(&idle, &RTCM3coDecoder::newCorrLine);
    const Bytes orbit = gpsOrbit();
    // The six bytes kept are three of the 0x55 fillers and the first three of the orbit frame. Six
    // is also the length of an RTCM 3 frame without content: three header and three CRC bytes.
    QCOMPARE(feed(idle, cat({Bytes(100, 0x55), slice(orbit, 0, 3)})), -1);
    QCOMPARE(idle.bufferedBytes(), 6);
    QCOMPARE(feed(idle, slice(orbit, 3, orbit.size())), 0);
    QCOMPARE(idleSpy.count(), 1);
    QCOMPARE(idle.bufferedBytes(), 0);
  }

  // Damaged frames are passed over byte by byte; the frames after them
  // decode, and at most one frame's worth of bytes is held meanwhile.
  void damagedFrames_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QStringList>("expected");
    const QStringList orbit{"1510 475195.0 G12   200      0.000     10.000   20.000  -30.000"};
    const QStringList clock{"1510 475200.0 G12   200    -99.999      0.000    0.000    0.000"};
    Bytes badCrc = gpsCombined();
    // One flipped bit behind the header: the announced length stays right, so the checksum alone
    // has to give the damage away.
    badCrc[20] ^= 0x10;
    QTest::newRow("bad CRC") << cat({badCrc, gpsOrbit()}) << orbit;
    const Bytes full = gpsCombined();
    // The header of the cut frame claims bytes that belong to the next message. Skipping the
    // announced length after the failed check would lose gpsOrbit; the search has to resume just
    // behind the false start.
    QTest::newRow("truncated frame")
        << cat({slice(full, 0, full.size() / 2), gpsOrbit(), gpsClock()}) << orbit + clock;
    QTest::newRow("frame without its CRC")
        << cat({slice(full, 0, full.size() - 3), gpsClock()}) << clock;
    Bytes reserved = rtcm3enc::frame(coenc::orbitClock(Header(), {sat(1, 1, 1, 1, 1, 1)}), 2);
    QTest::newRow("reserved bits set") << cat({reserved, gpsOrbit()}) << orbit;
    Header liar;
    liar.type = 4050;
    liar.epoch = 475195;
    // The frame's checksum is correct, so the mismatch must be found while the content is decoded,
    // and no line may come out of the one block that is there.
    liar.satCount = 5; // one block sent
    QTest::newRow("more satellites announced than sent")
        << cat({rtcm3enc::frame(coenc::orbitClock(liar, {sat(12, 200, 1, 1, 1, 1)})), gpsClock()})
        << clock;
    // The length bits are 0x3FF = 1023; with three header and three CRC bytes that makes 1029, the
    // longest possible frame and the source of the buffer limits in these tests.
    QTest::newRow("false preamble announcing a long frame")
        << cat({Bytes{0xD3, 0x03, 0xFF}, gpsOrbit()}) << orbit;
  }
  void damagedFrames() {
    QFETCH(Bytes, bytes);
    QFETCH(QStringList, expected);
    CorrStream dec("CLCK1");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    feed(dec, bytes);
    QVERIFY(dec.bufferedBytes() <= 1029);
    // A damaged frame may hide what follows until a frame's worth of bytes
    // has come; zero bytes then flush it.
    feed(dec, Bytes(1029, 0));
    QCOMPARE(lines(spy), expected);
    // After the zero bytes no frame start is left to wait for, so at most the six-byte tail
    // remains.
    QVERIFY(dec.bufferedBytes() <= 6);
  }

  void garbageStaysBounded() {
    QSettings().setValue("corrPath", QString());
    CorrStream dec("S");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    // A fixed seed gives the same junk on each run, so a failure can be repeated. The
    // multiplication wraps modulo 2^32, which is well defined for unsigned values.
    uint32_t lcg = 12345;
    Bytes junk(256 * 1024);
    for (uint8_t& b : junk) {
      lcg = lcg * 1664525u + 1013904223u;
      b = (lcg >> 24) % 3 == 0 ? 0xD3 : uint8_t(lcg >> 16); // many false frame starts
    }
    // The junk size is 64 * 4096, so the last slice ends exactly at the end. Another size must
    // stay a multiple of 4096 or slice would read past it.
    for (size_t at = 0; at < junk.size(); at += 4096) {
      QCOMPARE(feed(dec, slice(junk, at, at + 4096)), -1);
      QVERIFY(dec.bufferedBytes() <= 1029);
    }
    QCOMPARE(spy.count(), 0);
    // The zeros come first because the junk may end in a false frame start that is still waiting;
    // they complete and discard it, so the real message is not swallowed.
    feed(dec, cat({Bytes(1029, 0), gpsOrbit()}));
    QCOMPARE(spy.count(), 1);
  }

  // A real stream of standard orbit and clock messages (1059, 1060): other
  // message numbers, passed over without a line.
  void otherCorrectionMessagesSkipped() {
    const QString dirPath = testenv::samplesDir();
    const QString path = dirPath + "/gpsd/rtcm3-1.log";
    if (dirPath.isEmpty() || !QFileInfo::exists(path))
      VYR_SKIP_OR_FAIL("sample gpsd/rtcm3-1.log not found");
    QSettings().setValue("corrPath", QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    CorrStream dec("CLK50");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    for (int at = 0; at < all.size(); at += 1000) {
      const QByteArray part = all.mid(at, 1000);
      // Complete frames of other types count as nothing decoded, so the result is -1 throughout.
      QCOMPARE(feed(dec, Bytes(part.begin(), part.end())), -1);
      QVERIFY(dec.bufferedBytes() <= 1029 + 1000);
    }
    QCOMPARE(spy.count(), 0);
    QVERIFY(dec.correctionEpochs.isEmpty());
    QCOMPARE(feed(dec, gpsOrbit()), 0);
    QCOMPARE(spy.count(), 1);
  }

  void twoBiasMessagesWithOtherSatellites() {
    CorrStream dec("CLCK1");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    // The second message names fewer and different satellites, so leftovers of the first would
    // matter. The result is 0 although no line is sent: a bias message counts as decoded.
    QCOMPARE(feed(dec, cat({biasMessage(4052, 475190, {1, 2, 3}), biasMessage(4052, 475195, {7})})),
             0);
    QCOMPARE(feed(dec, biasMessage(4055, 43190, {4})), 0);
    QCOMPARE(spy.count(), 0);
    QVERIFY(dec.correctionEpochs.isEmpty());
    // A bias message alone opens the file.
    QVERIFY(QFileInfo::exists(dir.filePath("CLCK13540.08C")));
    QCOMPARE(QFileInfo(dir.filePath("CLCK13540.08C")).size(), 0);
  }

  // Each message is decoded into cleared records: an orbit message after a
  // combined one of another epoch is no conflict.
  void messagesDecodedOneAtATime() {
    QSettings().setValue("corrPath", QString());
    CorrStream dec("S");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    QCOMPARE(feed(dec, cat({gpsCombined(), gpsOrbit(), gpsClock(), gpsClock(), gloOrbit()})), 0);
    QCOMPARE(spy.count(), 6);
    // One entry per GPS message in the order of arrival, with the repeated 475200 kept twice; the
    // GLONASS message adds none.
    QCOMPARE(dec.correctionEpochs, (QList<int>{475190, 475195, 475200, 475200}));
  }

  void fileNames_data() {
    QTest::addColumn<QString>("staID");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "CLCK1"
                           << "CLCK13540.08C";
    // The leading dot, the slash and the blank each become an underscore, so the id can neither
    // leave the directory nor yield a hidden file.
    QTest::newRow("separator and blank") << "../E V"
                                         << "_._E_V3540.08C";
  }
  void fileNames() {
    QFETCH(QString, staID);
    QFETCH(QString, fileName);
    {
      CorrStream dec(staID);
      QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
      QCOMPARE(feed(dec, gpsOrbit()), 0);
      // The replacement concerns the file name; receivers of the line get the station id as it was
      // given.
      QCOMPARE(spy.at(0).at(1).toString(), staID);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{fileName});
    QCOMPARE(readFile(dir.filePath(fileName)),
             QByteArray("1510 475195.0 G12   200      0.000     10.000   20.000  -30.000\n"));
  }

  void pathFromEnvironment() {
    qputenv("VYR_TEST_CORRDIR", dir.path().toLocal8Bit());
    QSettings().setValue("corrPath", "${VYR_TEST_CORRDIR}");
    {
      CorrStream dec("ENV1");
      QCOMPARE(feed(dec, gpsOrbit()), 0);
    }
    // Removed after the decoder is gone, so the variable is still there whenever the path is
    // expanded, and later tests do not see it.
    qunsetenv("VYR_TEST_CORRDIR");
    QVERIFY(QFileInfo::exists(dir.filePath("ENV13540.08C")));
  }

  void noPathNoFile() {
    QSettings().setValue("corrPath", QString());
    CorrStream dec("NOPA");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    QCOMPARE(feed(dec, gpsCombined()), 0);
    QCOMPARE(spy.count(), 2);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // With an empty path a bare file name would land in the working directory, so that place is
    // checked too.
    QVERIFY(!QFileInfo::exists("NOPA3540.08C"));
  }

  // The interval follows the current GPS time, under the setting as it was when
  // the decoder was made; an existing file is overwritten.
  void fileChanges() {
    QSettings().setValue("corrIntr", "1 hour");
    // With hourly files the digit gives way to a letter counted from A for hour 0: hour 11 is L
    // and hour 12 is M.
    const QString k = dir.filePath("CLCK1354L.08C");
    const QString l = dir.filePath("CLCK1354M.08C");
    const QString day = dir.filePath("CLCK13540.08C");
    {
      QFile old(l);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old content\n");
    }
    const QByteArray orbitLine =
        "1510 475195.0 G12   200      0.000     10.000   20.000  -30.000\n";
    const QByteArray clockLine =
        "1510 475200.0 G12   200    -99.999      0.000    0.000    0.000\n";
    CorrStream dec("CLCK1");
    // The clock is set back after the decoder was made at 12:00:00, yet the line goes to the 11
    // o'clock file: the name is chosen when a line is written.
    setGpsNow(week, 5 * 86400 + 11 * 3600 + 3590); // 11:59:50
    QCOMPARE(feed(dec, gpsOrbit()), 0);
    setGpsNow(week, 5 * 86400 + 12 * 3600 + 10); // 12:00:10
    QCOMPARE(feed(dec, gpsClock()), 0);
    // This line's epoch is 11:59:55, but it lands in the 12 o'clock file, because the current time
    // decides and not the epoch. It is appended: old content goes when the file is opened, not at
    // each write.
    QCOMPARE(feed(dec, gpsOrbit()), 0);
    QCOMPARE(readFile(k), orbitLine);
    QCOMPARE(readFile(l), clockLine + orbitLine);
    // A running decoder keeps its interval; the next one made takes the new.
    QSettings().setValue("corrIntr", "1 day");
    QCOMPARE(feed(dec, gpsClock()), 0);
    QCOMPARE(readFile(l), clockLine + orbitLine + clockLine);
    QVERIFY(!QFileInfo::exists(day));
    CorrStream next("CLCK1");
    QCOMPARE(feed(next, gpsClock()), 0);
    QCOMPARE(readFile(day), clockLine);
    QCOMPARE(readFile(l), clockLine + orbitLine + clockLine);
  }

  // A line far ahead of the current GPS time, which the correction port
  // drops, stays out of the file too; it is still handed on.
  void farAheadNotFiled_data() {
    QTest::addColumn<int>("ahead"); // seconds from now to the line's epoch
    QTest::addColumn<bool>("filed");
    QTest::newRow("600 s ahead") << 600 << true;
    QTest::newRow("601 s ahead") << 601 << false;
    QTest::newRow("behind") << -3600 << true;
  }
  void farAheadNotFiled() {
    QFETCH(int, ahead);
    QFETCH(bool, filed);
    // The message is fixed at second 475200, so the clock is moved instead: for 601 it stands at
    // 474599. The limit is inclusive, 600 s being still filed.
    setGpsNow(week, 475200 - ahead);
    CorrStream dec("FARA");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    QCOMPARE(feed(dec, gpsClock()), 0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(RTCM3coDecoder::farAhead(spy.at(0).at(2).value<qint64>()), !filed);
    const QByteArray line = "1510 475200.0 G12   200    -99.999      0.000    0.000    0.000\n";
    // The refused line still opens the file, which must exist and be empty; a missing one would
    // read as "<missing>" and fail.
    QCOMPARE(readFile(dir.filePath("FARA3540.08C")), filed ? line : QByteArray());
  }

  // A file that cannot be created is reported once; the lines still go out.
  void unwritableDirectory() {
    const QString missing = dir.filePath("missing");
    QSettings().setValue("corrPath", missing);
    CorrStream dec("CLCK1");
    QSignalSpy spy(&dec, &RTCM3coDecoder::newCorrLine);
    QStringList err;
    // The result stays 0: failing to write the file does not make the decoding fail.
    QCOMPARE(feed(dec, gpsOrbit(), &err), 0);
    QCOMPARE(err.size(), 1);
    QVERIFY2(
        err.at(0).startsWith("CLCK1: Cannot open correction file " + missing + "/CLCK13540.08C"),
        qPrintable(err.at(0)));
    QCOMPARE(feed(dec, gpsClock(), &err), 0);
    QVERIFY(err.isEmpty());
    QCOMPARE(spy.count(), 2);
    // The missing directory must not be created on the way.
    QVERIFY(!QFileInfo::exists(missing));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir settingsDir;
  // Must come before any QSettings use, since init clears the settings and would otherwise wipe
  // those of the user running the tests. The directory is declared first so that it outlives the
  // application.
  testenv::isolateSettings(settingsDir);
  vyrApp app(argc, argv, false);
  TestCorrDecoder t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_corrdecoder.moc"
