// The RTIGS stream decoder on built records: record search, resynchronisation,
// splits, observations and ephemerides.
#include <QtTest>
#include <memory>

#include "RTIGS/RTIGSDecoder.h"
#include "obstap.h"
#include "rtigsbuilder.h"
#include "testenv.h"
#include "vyrdecoderchoice.h"
#include "vyrsettings.h"
#include "vyrutils.h"

using rtigsbuild::Bytes;
using rtigsbuild::ObsSat;
using testenv::bytesOf;

namespace {

// Builds one satellite with fixed extras, so the cases vary little more than PRN and C/A range.
// Ranges are in millimetres, and p2Mm and p1Mm are offsets from the C/A range: observationFields
// expects P2 1.5 m and P1 0.2 m above C1.
ObsSat sat(int prn, uint64_t caMm) {
  ObsSat s;
  s.prn = prn;
  s.caMm = caMm;
  s.caSnr = 45;
  s.p2Mm = 1500;
  s.p2Phase = 777;
  s.p2Snr = 60;
  s.p1Mm = 200;
  return s;
}

// A decoder with what it delivered, observations as "G05@1200000000" lines.
struct Run {
  RTIGSDecoder decoder;
  QStringList obs;
  QList<gpsephemeris> ephs;
  QList<int> results;
  Run() {
    // The lambda keeps the address of this Run, so a copied or moved Run would still append to the
    // old one's list. Use each Run where it was made.
    QObject::connect(&decoder.ephSender, &ephSenderRTIGS::newGPSEph,
                     [this](const gpsephemeris& e) { ephs << e; });
  }
  // Decode takes a writable buffer, hence the copy. The error list starts with a line in it, so
  // this also proves that Decode empties the list. A failure here ends the program through qFatal,
  // because QCOMPARE can't return from a function that has a result.
  int feed(const QByteArray& data) {
    QByteArray copy = data;
    QStringList errors{"left over"};
    // The tap has to exist before Decode runs and is emptied once per feed, while obs, ephs and
    // results go on growing over all feeds of the same Run.
    t_obsTap tap(decoder);
    const int r = decoder.Decode(copy.data(), int(copy.size()), errors);
    if (!errors.isEmpty())
      qFatal("Decode left an error line");
    results << r;
    // Week and second are joined into one count of GPS seconds, so 1984 * 604800 + 76800 prints as
    // 1200000000, the number given to obsRecord. The cast to qint64 drops a fraction of a second.
    for (const t_obsInternal& o : tap.take())
      obs << QString::asprintf("%c%02d@%lld", o.satSys, o.satNum,
                               qint64(o.GPSWeek) * 604800 + qint64(o.GPSWeeks));
    return r;
  }
};

// Two observation records around an ephemeris record.
QByteArray stream() {
  // The ephemeris sits between the two observation epochs on purpose: a decoder that loses its
  // place after one kind of record would miss the last epoch.
  Bytes all =
      rtigsbuild::obsRecord(1, 1200000000u, {sat(5, 20000000000ull), sat(7, 21000000000ull)});
  rtigsbuild::append(all, rtigsbuild::ephRecord(1, rtigsbuild::sampleEphemeris(9, 1984, 79200)));
  rtigsbuild::append(all, rtigsbuild::obsRecord(1, 1200000001u, {sat(12, 22000000000ull)}));
  return bytesOf(all);
}
// What one pass over stream() must add to Run::obs, in order. The ephemeris isn't part of it,
// which is why the cases count ephs separately.
const QStringList streamObs{"G05@1200000000", "G07@1200000000", "G12@1200000001"};

} // namespace

// Each case makes its own decoder, so no buffered bytes pass from one to the next. The clock set
// through testenv is shared, and a case that moves it has to put it back.
class TestRtigsDecoder : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The week of the ephemeris record resolves against this clock.
    testenv::setUtcNow(QDateTime(QDate(2018, 1, 17), QTime(22, 0), Qt::UTC));
  }

  void chosenByFormat() {
    const t_decoderChoice c = chooseDecoder("RTIGS", "ST01", vyrSettings::decoders());
    QCOMPARE(c.description, QByteArray("in RTIGS format"));
    std::unique_ptr<GPSDecoder> d(c.create(t_decoderReceivers()));
    // The cast gives null for any other decoder class, so this checks the class that was made and
    // not just the description.
    QVERIFY(dynamic_cast<RTIGSDecoder*>(d.get()));
  }

  void observationFields() {
    ObsSat s = sat(31, 23456789012ull);
    s.caSnr = 44;
    // A zero signal strength on the second frequency must come through as S2 0 and digit 0, while
    // the ranges and phases are still delivered.
    s.p2Snr = 0;
    Run run;
    QCOMPARE(run.feed(bytesOf(rtigsbuild::obsRecord(3, 1200000000u, {s}))), 0);
    // Run::feed deleted it; decode again and look before that.
    QByteArray rec = bytesOf(rtigsbuild::obsRecord(3, 1200000000u, {s}));
    QStringList errors;
    t_obsTap tap(run.decoder);
    QCOMPARE(run.decoder.Decode(rec.data(), int(rec.size()), errors), 0);
    // The list is kept in a local because o below refers into it.
    const QList<t_obsInternal> taken = tap.take();
    QCOMPARE(taken.size(), 1);
    const t_obsInternal& o = taken[0];
    QCOMPARE(o.satSys, 'G');
    QCOMPARE(o.satNum, 31);
    // 1200000000 / 604800 is 1984 with 76800 seconds left over.
    QCOMPARE(o.GPSWeek, 1984);
    QCOMPARE(o.GPSWeeks, 76800.0);
    // Millimetres become metres: 23456789012 gives 23456789.012. P1 then adds 0.2 and P2 adds 1.5.
    QCOMPARE(o.C1, 23456789.012);
    QCOMPARE(o.P1, 23456789.212);
    QCOMPARE(o.P2, 23456790.512);
    // L1 and L2 are in cycles, so each is multiplied by its wavelength to compare in metres.
    // QCOMPARE on doubles is relative and would accept about 2e-5 m at this size; the bound
    // written out is 1e-6 m.
    QVERIFY(std::fabs(o.L1 * 0.19029367279836487 - (23456789.012 - 3.0914555603263203 * 1.5)) <
            1e-6);
    // The 1.5 is p2Mm in metres. The phase value 777 counts in steps of 2e-5 m and adds 0.01554 m.
    QVERIFY(std::fabs(o.L2 * 0.24421021342456825 -
                      (23456789.012 - 4.09145556032632 * 1.5 + 777 * 2e-5)) < 1e-6);
    QCOMPARE(o.S1, 44.0);
    QCOMPARE(o.S2, 0.0);
    QCOMPARE(o.SNR1, 7);
    QCOMPARE(o.SNR2, 0);
    QCOMPARE(o.C2, 0.0);
    QCOMPARE(o.slip_cnt_L1, -1);
    QCOMPARE(o.lock_timei_L2, -1);
    QCOMPARE(o.StatID[0], '\0');
  }

  void snrDigits_data() {
    QTest::addColumn<int>("snr");
    QTest::addColumn<int>("digit");
    // The rows agree with one step per 6 dB-Hz, held between 1 and 9, with 0 kept for no signal:
    // 45 / 6 gives 7, 60 / 6 gives 10 and is held at 9, and 1 is raised to 1.
    QTest::newRow("45") << 45 << 7;
    QTest::newRow("60") << 60 << 9;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("0") << 0 << 0;
    // Beyond the 60 dB-Hz of the scale: still one digit.
    QTest::newRow("61") << 61 << 9;
    QTest::newRow("200") << 200 << 9;
  }
  void snrDigits() {
    QFETCH(int, snr);
    QFETCH(int, digit);
    ObsSat s = sat(1, 20000000000ull);
    s.caSnr = snr;
    QByteArray rec = bytesOf(rtigsbuild::obsRecord(3, 1000, {s}));
    RTIGSDecoder d;
    t_obsTap tap(d);
    QStringList errors;
    d.Decode(rec.data(), int(rec.size()), errors);
    const QList<t_obsInternal> taken = tap.take();
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken[0].SNR1, digit);
  }

  void ephemerisFields() {
    // The last check compares raw memory, including any padding between fields, so it holds only
    // while both structures are cleared before they are filled. The single fields are compared
    // first because their failures are readable.
    const gpsephemeris e = rtigsbuild::sampleEphemeris(9, 1984, 79200);
    Run run;
    QCOMPARE(run.feed(bytesOf(rtigsbuild::ephRecord(1, e))), 0);
    QCOMPARE(run.ephs.size(), 1);
    const gpsephemeris& g = run.ephs[0];
    QCOMPARE(g.prn, 9);
    QCOMPARE(g.week, 1984);
    QCOMPARE(g.flags, GPSEPHF_L2PCODEDATA | GPSEPHF_L2PCODE);
    QCOMPARE(g.iode, e.iode);
    QCOMPARE(g.iodc, e.iodc);
    QCOMPARE(g.accuracyIndex, e.accuracyIndex);
    QCOMPARE(g.health, 0);
    QCOMPARE(g.transmitTime, e.transmitTime);
    QCOMPARE(g.toc, e.toc);
    QCOMPARE(g.toe, e.toe);
    // Every byte, the doubles included, is what was encoded.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&g), sizeof(g)),
             QByteArray(reinterpret_cast<const char*>(&e), sizeof(e)));
  }

  // The 10-bit week of the subframes becomes the full week nearest to the clock.
  void weekFromTheClock() {
    // This date lies in week 2301, which ten bits carry as 2301 - 2 * 1024 = 253. A decoder that
    // added a fixed number of rollovers would pass at week 1984 and fail here.
    testenv::setUtcNow(QDateTime(QDate(2024, 2, 15), QTime(12, 0), Qt::UTC));
    int week;
    double second;
    currentGPSWeeks(week, second);
    QVERIFY(week > 2048);
    Run run;
    run.feed(bytesOf(rtigsbuild::ephRecord(1, rtigsbuild::sampleEphemeris(4, week, 43200))));
    // The clock goes back before the checks below, because a failing QCOMPARE leaves the function
    // at once and later cases would run in 2024.
    testenv::setUtcNow(QDateTime(QDate(2018, 1, 17), QTime(22, 0), Qt::UTC));
    QCOMPARE(run.ephs.size(), 1);
    QCOMPARE(run.ephs[0].week, week);
  }

  void nobodyListening() {
    // Without a receiver the record is not leaked (the sanitizer checks).
    RTIGSDecoder d;
    QByteArray rec = bytesOf(rtigsbuild::ephRecord(1, rtigsbuild::sampleEphemeris(9, 1984, 79200)));
    QStringList errors;
    QCOMPARE(d.Decode(rec.data(), int(rec.size()), errors), 0);
  }

  void wholeStreamInOneRead() {
    Run run;
    QCOMPARE(run.feed(stream()), 0);
    QCOMPARE(run.obs, streamObs);
    QCOMPARE(run.ephs.size(), 1);
  }

  void splitAtEveryPosition() {
    const QByteArray all = stream();
    // Both ends are included, so the first and the last round also feed one empty read.
    for (int cut = 0; cut <= all.size(); ++cut) {
      Run run;
      run.feed(all.left(cut));
      run.feed(all.mid(cut));
      QVERIFY2(run.obs == streamObs, qPrintable(QStringLiteral("cut at %1").arg(cut)));
      QVERIFY2(run.ephs.size() == 1, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
  }

  void byteByByte() {
    const QByteArray all = stream();
    Run run;
    for (char c : all)
      run.feed(QByteArray(1, c));
    QCOMPARE(run.obs, streamObs);
    QCOMPARE(run.ephs.size(), 1);
  }

  void recordSearch_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("obs");
    QTest::newRow("leading bytes")
        << QByteArray("\x11\x22\x33\x00\x00\xff", 6) << QByteArray() << streamObs;
    QTest::newRow("trailing bytes") << QByteArray() << QByteArray("\x05\x06\x07", 3) << streamObs;
    // A 200 inside other bytes whose "length" is absurd: searched on behind it.
    QTest::newRow("false start, length 0")
        << QByteArray("\x00\xc8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12) << QByteArray()
        << streamObs;
    // Bytes 8 and 9 hold the length, high byte first. 0x000b is 11, less than the 12 bytes of this
    // block itself.
    QTest::newRow("false start, length 11")
        << QByteArray("\x00\xc8\x00\x00\x00\x00\x00\x00\x00\x0b\x00\x00", 12) << QByteArray()
        << streamObs;
    QTest::newRow("false start, length 65535")
        << QByteArray("\x01\x2c\x00\x00\x00\x00\x00\x00\xff\xff\x00\x00", 12) << QByteArray()
        << streamObs;
    QTest::newRow("false start, length 265")
        << QByteArray("\x00\xc8\x00\x00\x00\x00\x00\x00\x01\x09\x00\x00", 12) << QByteArray()
        << streamObs;
  }
  void recordSearch() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, obs);
    Run run;
    QCOMPARE(run.feed(before + stream() + after), 0);
    QCOMPARE(run.obs, obs);
    QCOMPARE(run.ephs.size(), 1);
  }

  void noRecordStart() {
    Run run;
    // Without any possible record start Decode answers -1. Compare waitsForTheWholeRecord, where
    // an unfinished record gives 0.
    QCOMPARE(run.feed(QByteArray(5000, '\x55')), -1);
    // The bytes were dropped: a following record stands alone.
    QCOMPARE(run.feed(stream()), 0);
    QCOMPARE(run.obs, streamObs);
    // A type split after its first byte survives the emptying.
    QByteArray all = stream();
    // The read ends with the first byte of a real record. It still counts as -1, but that byte
    // must be kept or the next feed would start in the middle of a type.
    QCOMPARE(run.feed(QByteArray(100, '\x55') + all.left(1)), -1);
    QCOMPARE(run.feed(all.mid(1)), 0);
    QCOMPARE(run.obs, streamObs + streamObs);
  }

  void waitsForTheWholeRecord() {
    const QByteArray rec = bytesOf(rtigsbuild::obsRecord(1, 1000, {sat(1, 20000000000ull)}));
    Run run;
    // A result of 0 doesn't mean that something was decoded: the first two reads, 11 and 10 bytes,
    // give 0 and no observation.
    QCOMPARE(run.feed(rec.left(11)), 0);
    QCOMPARE(run.feed(rec.mid(11, 10)), 0);
    QVERIFY(run.obs.isEmpty());
    QCOMPARE(run.feed(rec.mid(21)), 0);
    QCOMPARE(run.obs, QStringList{"G01@1000"});
  }

  void rejectedRecordsAreDropped_data() {
    QTest::addColumn<QByteArray>("record");
    const gpsephemeris e = rtigsbuild::sampleEphemeris(9, 1984, 79200);
    QTest::newRow("ephemeris PRN 33")
        << bytesOf(rtigsbuild::ephRecord(1, 1200000000u, 33, rtigsbuild::subframes(e)));
    // The record is cut to the 60 bytes it announces, so the next one starts exactly where the
    // announced length ends.
    QTest::newRow("ephemeris length 60")
        << bytesOf(rtigsbuild::ephRecord(1, 1200000000u, 9, rtigsbuild::subframes(e), 60)).left(60);
    std::vector<ObsSat> thirteen(13, sat(1, 20000000000ull));
    QTest::newRow("13 blocks") << bytesOf(rtigsbuild::obsRecord(1, 1000, thirteen, -1, 264));
  }
  void rejectedRecordsAreDropped() {
    QFETCH(QByteArray, record);
    Run run;
    QCOMPARE(run.feed(record + stream()), 0);
    QCOMPARE(run.obs, streamObs);
    // The rejected ephemeris of length 60 also carries PRN 9, so it is the count of one that shows
    // it was not delivered.
    QCOMPARE(run.ephs.size(), 1);
    QCOMPARE(run.ephs[0].prn, 9);
  }

  // Bytes that look like records of 200 bytes announcing 200 blocks, read
  // after read: each is dropped whole, and the real records behind them decode.
  void falseRecordsEverywhere() {
    Run run;
    // With 0x00 0xc8 repeated, each even offset reads as 200, whichever field is taken there. One
    // read holds 3000 / 200 = 15 such records with nothing left over, so the real stream begins on
    // a record boundary.
    QByteArray junk(3000, '\0');
    for (int i = 0; i < junk.size(); i += 2)
      junk[i + 1] = '\xc8';
    for (int i = 0; i < 20; ++i)
      run.feed(junk);
    QCOMPARE(run.feed(stream()), 0);
    QCOMPARE(run.obs, streamObs);
  }
};

QTEST_GUILESS_MAIN(TestRtigsDecoder)
#include "tst_rtigsdecoder.moc"
