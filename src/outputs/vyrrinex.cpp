#include "vyrrinex.h"

#include <QDir>
#include <QLocale>
#include <QMultiHash>
#include <QMutex>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "vyrconstants.h"
#include "vyrnumbertext.h"
#include "vyrutils.h"
#include "vyrversion.h"

namespace {
QByteArray padded(const QByteArray& text, int width) {
  return text.leftJustified(width, ' ', true);
}

const char zeros14[] = "         0.000";
const char* const zerosL2 = "         0.000           0.000  ";
const char* const endOfFileEvent = ">                              4  1";

// F14.3. A value that cannot fit its 14 columns would shift every column after
// it, so it is written as a missing one.
char* value14(char* p, double v) {
  if (!numberText::fixed14dot3(p, v))
    std::memcpy(p, zeros14, 14);
  return p + 14;
}

// A value, then its loss-of-lock flag and its signal strength: one digit in
// RINEX, anything else would shift columns.
char* valueFlagStrength(char* p, double v, char lli, int snr) {
  p = value14(p, v);
  *p++ = lli;
  *p++ = char('0' + qBound(0, snr, 9));
  return p;
}

char* text(char* p, const char* t) {
  const size_t n = std::strlen(t);
  std::memcpy(p, t, n);
  return p + n;
}

char* satelliteId(char* p, const t_obsInternal& o) {
  *p++ = o.satSys;
  return numberText::integer(p, o.satNum, 2, true);
}

QByteArray versionLine(int rinexVersion) {
  return rinexVersion == 3
             ? "     3.00           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE"
             : "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE";
}

const qint64 dayMs = qint64(secondsPerDay) * 1000;
const QDateTime gpsZero(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);

// The date and time of dateAndTimeFromGPSweek(week, whole seconds), by its own
// steps, without a date-time object: the day number since the GPS epoch and
// the ms of the day. Only where the year has four digits and the seconds lie
// in the week or a little beyond; false otherwise.
bool gpsDayAndMs(int week, double wholeSeconds, qint64& dayNumber, qint64& msOfDay) {
  if (week < 0 || week > 400000 || !(wholeSeconds >= 0.0 && wholeSeconds < 2000000.0))
    return false;
  const int days = int(wholeSeconds) / secondsPerDay;
  dayNumber = qint64(week) * 7 + days;
  msOfDay = qint64((wholeSeconds - days * secondsPerDay) * 1000.0);
  return true;
}

struct t_calendar {
  int year, month, day, hour, minute, second;
};

t_calendar calendarOf(qint64 dayNumber, qint64 msOfDay) {
  // Civil date of a day count (days since 1970-01-01), proleptic Gregorian.
  const qint64 z = dayNumber + 3657 + 719468;
  const qint64 era = z / 146097;
  const qint64 doe = z - era * 146097;
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const qint64 mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
  const int sec = int(msOfDay / 1000);
  return {year, month, day, sec / 3600, sec / 60 % 60, sec % 60};
}

char* twoDigits(char* p, int v) { return numberText::integer(p, v, 2, true); }
// The station ids of the writers alive, by their first four characters:
// file names hold only those four, and two streams must never share a file
// (from the eleventh entry of one name on, the ids grow into each other's).
QMutex writersMutex;
QMultiHash<QByteArray, QByteArray>& writerIds() {
  static QMultiHash<QByteArray, QByteArray> ids;
  return ids;
}

bool otherWriterShares(const QByteArray& stationId) {
  QMutexLocker locker(&writersMutex);
  const QByteArray id4 = stationId.left(4);
  for (auto it = writerIds().constFind(id4); it != writerIds().cend() && it.key() == id4; ++it)
    if (it.value() != stationId)
      return true;
  return false;
}
} // namespace

vyrRinex::vyrRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
                   const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea,
                   const t_rinexSettings& settings)
    : cfg(settings), stationId(statID), outFile("RINEX file", stationPrefix(statID),
                                                [this](const QByteArray& line) {
                                                  if (messageSink)
                                                    messageSink(line);
                                                }),
      headerWritten(false), fileEndMs(0), mountUrl(mountPoint), formatTag(format.left(6)),
      latText(latitude), lonText(longitude), nmeaFlag(nmea), reconnectFlag(false),
      reloadTable(false), retryDone(false), lastTakenMsec(-1), oldEpochReported(false) {
  pgmField = QString::fromLatin1(vyrVersionText).leftJustified(20, QLatin1Char(' '), true);
  QString user = QStringLiteral("${USER}");
  runByField = expandEnvVar(user).leftJustified(20, QLatin1Char(' '), true);
  outFile.room(recordedFileBlockBytes + 16 * 1024);
  QMutexLocker locker(&writersMutex);
  writerIds().insert(stationId.left(4), stationId);
}

vyrRinex::~vyrRinex() {
  {
    QMutexLocker locker(&writersMutex);
    // One of them: two writers of one id may be alive (one file each, in turn).
    const auto it = writerIds().find(stationId.left(4), stationId);
    if (it != writerIds().end())
      writerIds().erase(it);
  }
  // An appended file may go on in the next run: no end yet.
  if (cfg.version == 3 && headerWritten && !cfg.append)
    writeEndOfFile();
  outFile.close();
  // The last file of a run is as complete as any other.
  if (headerWritten && !cfg.script.isEmpty())
    startDetachedNohup(cfg.script, {QFile::decodeName(fileName)});
}

void vyrRinex::deepCopy(const t_obsInternal& record) {
  const qint64 msec = epochMsec(record.GPSWeek, record.GPSWeeks);
  // The epoch arriving is the last one, as a rule.
  auto it = obsBuffer.end();
  while (it != obsBuffer.begin() && (it - 1)->msec >= msec)
    --it;
  if (it == obsBuffer.end() || it->msec != msec) {
    t_epochCopies copies{msec, {}};
    if (!spareLists.empty()) {
      copies.obs.swap(spareLists.back());
      spareLists.pop_back();
    }
    it = obsBuffer.insert(it, std::move(copies));
  }
  for (t_obsInternal& held : it->obs) {
    if (held.satSys == record.satSys && held.satNum == record.satNum) {
      held = record;
      return;
    }
  }
  it->obs.push_back(record);
}

QString vyrRinex::nextEpochStr(const QDateTime& epochTime, const QString& intervalText,
                               QDateTime* nextStart) {
  return fileIntervalPart(epochTime, intervalText, nextStart);
}

void vyrRinex::resolveFileName(const QDateTime& epochTime) {
  const QByteArray id4 = stationId.left(4);
  int holders = 0;
  // Read as const: a detached copy of the whole list per writer would cost
  // memory in the square of the number of streams.
  for (const QString& entry : std::as_const(cfg.mountPoints)) {
    if (entry.contains(QString::fromLatin1(id4)))
      ++holders;
  }
  const QString suffix = holders > 1 || otherWriterShares(stationId)
                             ? QLatin1Char('_') + safeFileNamePart(stationId.mid(4))
                             : QString();
  const QString base = cfg.path + safeFileNamePart(id4);

  if (!cfg.skeletonExtension.isEmpty())
    skeletonName = base + suffix + QLatin1Char('.') + cfg.skeletonExtension;

  fileName = QFile::encodeName(
      intervalFileName(base, epochTime, cfg.interval, suffix, QLatin1Char('O'), &fileEnd));
  fileEndMs = gpsZero.msecsTo(fileEnd);
}

void vyrRinex::readSkeleton() {
  QFile personal(skeletonName);
  if (!skeletonName.isEmpty() && personal.open(QIODevice::ReadOnly | QIODevice::Text)) {
    headerLines.clear();
    // A header is a few kilobytes; a file without its end is not read on forever.
    const qint64 maxBytes = skeletonFetch::limits().maxBytes;
    qint64 taken = 0;
    QTextStream in(&personal);
    while (!in.atEnd() && taken < maxBytes) {
      const QString line = in.readLine();
      taken += line.size() + 1;
      headerLines << line;
      if (line.contains(QLatin1String("END OF HEADER")))
        break;
    }
    return;
  }

  const QDate today = currentDateAndTimeGPS().date();
  if (skeletonDate.isValid() && skeletonDate == today)
    return;
  if (downloadSkeleton() == 0) {
    skeletonDate = today;
    retryDone = false;
  } else if (!retryDone) {
    reloadTable = true;
    if (downloadSkeleton() == 0)
      skeletonDate = today;
    reloadTable = false;
    retryDone = true;
  }
}

// The placeholders of the generated lines go where writeHeader replaces them.
int vyrRinex::downloadSkeleton() {
  const skeletonFetch::t_skeleton skeleton = skeletonFetch::fetch(mountUrl, reloadTable);
  // Only a whole header replaces the lines in use.
  if (skeleton.lines.isEmpty())
    return -1;
  QStringList lines;
  for (const QString& line : skeleton.lines) {
    if (line.contains(QLatin1String("RINEX VERSION"))) {
      lines << QString::fromLatin1(versionLine(cfg.version))
            << QStringLiteral("PGM / RUN BY / DATE");
    } else if (line.contains(QLatin1String("END OF HEADER"))) {
      lines << QStringLiteral("# / TYPES OF OBSERV");
      if (cfg.version == 2)
        lines << QStringLiteral("     1     1").leftJustified(60) +
                     QLatin1String("WAVELENGTH FACT L1/2");
      lines << QStringLiteral("TIME OF FIRST OBS") << line;
    } else {
      lines << line;
    }
  }
  headerLines = lines;
  return skeleton.markerName ? 0 : -1;
}

void vyrRinex::writeLine(const char* text, qsizetype size) {
  if (!outFile.isOpen())
    return;
  char* p = outFile.room(size + 1);
  std::memcpy(p, text, size_t(size));
  p[size] = '\n';
  outFile.commit(p + size + 1);
}

void vyrRinex::writeLine(const QByteArray& line) { writeLine(line.constData(), line.size()); }

// A reader sees whole epochs, and a line costs no system call.
void vyrRinex::flushEpochStream() {
  if (cfg.flushEveryEpoch || outFile.pendingSize() >= recordedFileBlockBytes)
    outFile.write();
}

void vyrRinex::writeHeader(const QDateTime& firstObsTime, const QDateTime& nominalTime) {
  resolveFileName(nominalTime);

  // A file that does not open is tried again at the next epoch.
  const QString name = QFile::decodeName(fileName);
  if (QFile::exists(name) && (reconnectFlag || cfg.append)) {
    if (!outFile.open(name, true))
      return;
    headerWritten = true;
    reconnectFlag = false;
    return;
  }

  if (!outFile.open(name, false))
    return;
  readSkeleton();
  if (!headerLines.isEmpty())
    writeSkeletonHeader(firstObsTime);
  else
    writeDefaultHeader(firstObsTime);
  // Ahead of the first epoch that reaches the file, also after a failed write.
  outFile.takePendingAsHeader();
  headerWritten = outFile.isOpen();
}

QByteArray vyrRinex::programLine(const QDateTime& firstObsTime) const {
  const QDateTime now = cfg.datesFromData ? firstObsTime : currentDateAndTimeGPS();
  const QString date = cfg.version == 3
                           ? QLocale::c().toString(now, QStringLiteral("yyyyMMdd hhmmss UTC"))
                           : QLocale::c().toString(now.date(), QStringLiteral("dd-MMM-yyyy"));
  return fixedWidthUtf8(pgmField, 20) + fixedWidthUtf8(runByField, 20) +
         date.leftJustified(20, QLatin1Char(' '), true).toLatin1() + "PGM / RUN BY / DATE";
}

QByteArray vyrRinex::firstObsLine(const QDateTime& firstObsTime) const {
  return QLocale::c()
             .toString(firstObsTime, QStringLiteral("  yyyy    MM    dd    hh    mm   ss.zzz0000"))
             .toLatin1() +
         "     GPS         TIME OF FIRST OBS";
}

QByteArray vyrRinex::streamCommentLine() const {
  // Host and path only: the user information never reaches a file.
  const QByteArray text =
      formatTag + ' ' + mountUrl.host().toLatin1() + mountUrl.path(QUrl::FullyEncoded).toLatin1();
  return padded(text, 60) + "COMMENT";
}

void vyrRinex::writeObsTypeLines() {
  if (cfg.version == 3) {
    writeLine("G   10 C1C C1P L1C S1C C2X C2P L2X S2X L2P S2P              SYS / # / OBS TYPES");
    writeLine("R   10 C1C C1P L1C S1C C2C C2P L2C S2C L2P S2P              SYS / # / OBS TYPES");
    writeLine("S    3 C1C L1C S1C                                          SYS / # / OBS TYPES");
  } else {
    writeLine("     8    C1    C2    P1    P2    L1    L2    S1    S2      # / TYPES OF OBSERV");
  }
}

void vyrRinex::writeSkeletonHeader(const QDateTime& firstObsTime) {
  for (const QString& text : headerLines) {
    if (text.contains(QLatin1String("PGM / RUN BY / DATE"))) {
      writeLine(programLine(firstObsTime));
    } else if (text.contains(QLatin1String("# / TYPES OF OBSERV"))) {
      writeObsTypeLines();
    } else if (text.contains(QLatin1String("TIME OF FIRST OBS"))) {
      writeLine(firstObsLine(firstObsTime));
      writeLine(streamCommentLine());
    } else {
      // Downloaded lines are a peer's text (kept as Latin-1 characters).
      writeLine(escapedPeerText(text.toLatin1()));
      if (cfg.version == 3 && text.contains(QLatin1String("MARKER NAME")))
        writeLine(padded("GEODETIC", 60) + "MARKER TYPE");
    }
  }
}

void vyrRinex::writeDefaultHeader(const QDateTime& firstObsTime) {
  writeLine(versionLine(cfg.version));
  writeLine(programLine(firstObsTime));
  writeLine(padded(stationId, 60) + "MARKER NAME");
  if (cfg.version == 3)
    writeLine(padded("unknown", 60) + "MARKER TYPE      ");
  writeLine(padded("unknown             unknown", 60) + "OBSERVER / AGENCY");
  writeLine(padded("unknown", 20) + padded("unknown", 20) + padded("unknown", 20) +
            "REC # / TYPE / VERS");
  writeLine(padded("unknown", 20) + padded("unknown", 20) + QByteArray(20, ' ') + "ANT # / TYPE");
  const QByteArray zeros = QByteArray("        0.0000").repeated(3) + QByteArray(18, ' ');
  writeLine(zeros + "APPROX POSITION XYZ");
  writeLine(zeros + "ANTENNA: DELTA H/E/N");
  if (cfg.version == 2)
    writeLine("     1     1                                                WAVELENGTH FACT L1/2");
  writeObsTypeLines();
  writeLine(firstObsLine(firstObsTime));
  writeLine(streamCommentLine());
  if (nmeaFlag == "yes")
    writeLine(padded("NMEA LAT=" + latText + ' ' + "LONG=" + lonText, 60) + "COMMENT");
  writeLine(QByteArray(60, ' ') + "END OF HEADER");
}

void vyrRinex::writeEndOfFile() {
  writeLine(endOfFileEvent);
  writeLine("END OF FILE");
}

void vyrRinex::closeFile() {
  if (cfg.version == 3)
    writeEndOfFile();
  outFile.close();
  if (!cfg.script.isEmpty())
    startDetachedNohup(cfg.script, {QFile::decodeName(fileName)});
}

// Written, left out by sampling or dropped as old; its list goes back to the
// spares. nextMsec: the stream's epoch after it, -1 when none is known.
void vyrRinex::takeEpoch(t_epochCopies& copies, qint64 nextMsec) {
  if (copies.msec <= lastTakenMsec) {
    reportOldEpoch(copies.msec);
  } else if (!copies.obs.empty()) {
    oldEpochReported = false;
    if (sampled(copies.msec, nextMsec))
      writeEpoch(copies.obs, copies.msec);
    else
      skipEpoch(copies.obs, copies.msec);
    lastTakenMsec = copies.msec;
  }
  copies.obs.clear();
  spareLists.push_back(std::move(copies.obs));
}

// Once per run of such epochs: a receiver reset or a caster replaying.
void vyrRinex::reportOldEpoch(qint64 msec) {
  if (oldEpochReported)
    return;
  oldEpochReported = true;
  if (!messageSink)
    return;
  const auto text = [](qint64 ms) {
    return QLocale::c()
        .toString(gpsZero.addMSecs(ms), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
        .toLatin1();
  };
  messageSink(stationPrefix(stationId) + "RINEX epochs from " + text(msec) + " not after " +
              text(lastTakenMsec) + " thrown away");
}

namespace {
qint64 gcd(qint64 a, qint64 b) {
  while (b != 0) {
    const qint64 r = a % b;
    a = b;
    b = r;
  }
  return a;
}
} // namespace

// An epoch on a multiple of the sampling interval is written. One that is
// not is written only as the first of its interval, and only when the
// stream's step (to the epochs before and after it) can never lead to a
// multiple: a stream whose epochs all lie 0.6 s after the second keeps one
// epoch per interval, one that merely missed the multiple keeps none.
bool vyrRinex::sampled(qint64 msec, qint64 nextMsec) const {
  if (cfg.sampling <= 0)
    return true;
  const qint64 period = qint64(cfg.sampling) * 1000;
  const qint64 offset = msec % period;
  if (offset == 0)
    return true;
  if (lastTakenMsec >= 0 && msec - lastTakenMsec <= offset)
    return false;
  qint64 step = period;
  if (lastTakenMsec >= 0)
    step = gcd(step, msec - lastTakenMsec);
  if (nextMsec > msec)
    step = gcd(step, nextMsec - msec);
  return offset % step != 0;
}

void vyrRinex::dumpEpoch(qint64 currentMsec) {
  if (obsBuffer.empty() || (obsBuffer.size() == 1 && obsBuffer.front().msec == currentMsec))
    return;
  for (size_t i = 0; i < obsBuffer.size(); ++i)
    if (obsBuffer[i].msec != currentMsec)
      takeEpoch(obsBuffer[i], i + 1 < obsBuffer.size() ? obsBuffer[i + 1].msec : currentMsec);
  obsBuffer.erase(std::remove_if(obsBuffer.begin(), obsBuffer.end(),
                                 [currentMsec](const t_epochCopies& copies) {
                                   return copies.msec != currentMsec;
                                 }),
                  obsBuffer.end());
}

void vyrRinex::flushEpochs() {
  for (size_t i = 0; i < obsBuffer.size(); ++i)
    takeEpoch(obsBuffer[i], i + 1 < obsBuffer.size() ? obsBuffer[i + 1].msec : -1);
  obsBuffer.clear();
}

void vyrRinex::writeEpoch(const std::vector<t_obsInternal>& epoch, qint64 msec) {
  const t_obsInternal& first = epoch.front();
  // The seconds rounded: the file's interval and name go by them.
  const double nominalSec = std::floor(first.GPSWeeks + 0.5);
  if (fileEnd.isValid()) {
    qint64 day, ms;
    const bool intervalEnded = gpsDayAndMs(first.GPSWeek, nominalSec, day, ms)
                                   ? fileEndMs <= day * dayMs + ms
                                   : dateAndTimeFromGPSweek(first.GPSWeek, nominalSec) >= fileEnd;
    if (intervalEnded) {
      closeFile();
      headerWritten = false;
    }
  }
  if (!headerWritten) {
    // Whole seconds and fraction apart: a time such as 59.8 s, taken to the
    // millisecond at once, can come out as 59.799 s.
    const double fraction = std::fmod(first.GPSWeeks, 1.0);
    const QDateTime t = dateAndTimeFromGPSweek(first.GPSWeek, std::floor(first.GPSWeeks))
                            .addMSecs(qRound64(fraction * 1000.0));
    writeHeader(t, dateAndTimeFromGPSweek(first.GPSWeek, nominalSec));
  }

  writeEpochLine(first, epoch);
  for (const t_obsInternal& o : epoch) {
    t_lockState& state = lockState(o.satSys, o.satNum);
    char lli[2];
    const double phase[2] = {o.L1, o.L2};
    const int slip[2] = {o.slip_cnt_L1, o.slip_cnt_L2};
    const int lock[2] = {o.lock_timei_L1, o.lock_timei_L2};
    for (int band = 0; band < 2; ++band) {
      bool lost = lossOfLock(state, band, slip[band], lock[band], msec);
      // A loss carried from a left-out epoch waits for a phase to go with.
      if (phase[band] != 0.0) {
        lost = lost || state.carried[band];
        state.carried[band] = false;
      } else if (lost) {
        state.carried[band] = true;
        lost = false;
      }
      lli[band] = lost ? '1' : ' ';
    }
    writeRecord(o, lli[0], lli[1]);
  }
  flushEpochStream();
}

// An epoch that sampling leaves out: its losses of lock go to the next
// written epoch of the satellite.
void vyrRinex::skipEpoch(const std::vector<t_obsInternal>& epoch, qint64 msec) {
  for (const t_obsInternal& o : epoch) {
    t_lockState& state = lockState(o.satSys, o.satNum);
    if (lossOfLock(state, 0, o.slip_cnt_L1, o.lock_timei_L1, msec))
      state.carried[0] = true;
    if (lossOfLock(state, 1, o.slip_cnt_L2, o.lock_timei_L2, msec))
      state.carried[1] = true;
  }
}

// The usual satellites in a table of their own, any other in the hash.
vyrRinex::t_lockState& vyrRinex::lockState(char satSys, int satNum) {
  int sys;
  switch (satSys) {
  case 'G':
    sys = 0;
    break;
  case 'R':
    sys = 1;
    break;
  case 'S':
    sys = 2;
    break;
  case 'E':
    sys = 3;
    break;
  case 'C':
    sys = 4;
    break;
  case 'J':
    sys = 5;
    break;
  default:
    sys = -1;
  }
  if (sys >= 0 && satNum >= 0 && satNum < satellitesPerSystem)
    return lockTable[size_t(sys) * satellitesPerSystem + size_t(satNum)];
  return lockStates[(int(uchar(satSys)) << 16) | (satNum & 0xffff)];
}

namespace {
// The lock time, in ms, that an RTCM 3 lock-time indicator stays below: the
// indicator gives the lock time in steps that grow with it.
qint64 lockTimeBelowMs(int indicator) {
  if (indicator >= 127 || indicator < 0)
    return std::numeric_limits<qint64>::max();
  const int i = indicator + 1;
  int seconds;
  if (i < 24)
    seconds = i;
  else if (i < 48)
    seconds = 2 * i - 24;
  else if (i < 72)
    seconds = 4 * i - 120;
  else if (i < 96)
    seconds = 8 * i - 408;
  else if (i < 120)
    seconds = 16 * i - 1176;
  else if (i < 127)
    seconds = 32 * i - 3096;
  else
    seconds = 937;
  return qint64(seconds) * 1000;
}
} // namespace

// A slip counter counts losses of lock and wraps, so any change is one. A
// lock-time indicator grows or holds while the lock lasts: it falls after a
// loss; it stays 0 when the lock is lost again and again; and a lock time
// shorter than the time since the satellite's epoch before began after it
// (a loss in epochs that did not come). The first phase of a satellite
// carries no flag.
bool vyrRinex::lossOfLock(t_lockState& state, int band, int slipCount, int lockTime, qint64 msec) {
  bool lost = false;
  if (slipCount >= 0) {
    lost = state.slip[band] >= 0 && state.slip[band] != slipCount;
    state.slip[band] = slipCount;
  } else if (lockTime >= 0 && state.lockMsec[band] >= 0) {
    const int before = state.lock[band];
    lost = lockTime < before || (lockTime == 0 && before == 0) ||
           lockTimeBelowMs(lockTime) <= msec - state.lockMsec[band];
  }
  if (lockTime >= 0) {
    state.lock[band] = lockTime;
    state.lockMsec[band] = msec;
  }
  return lost;
}

void vyrRinex::writeEpochLine(const t_obsInternal& first, const std::vector<t_obsInternal>& epoch) {
  if (!outFile.isOpen())
    return;
  // The date of the epoch's whole second, then its seconds with the fraction.
  const double whole = std::floor(first.GPSWeeks);
  const double fraction = std::fmod(first.GPSWeeks, 1.0);
  const size_t n = epoch.size();
  // Date and seconds, the count, then per satellite its id (at most 12
  // characters) and per 12 of them a continuation line.
  char* const start = outFile.room(
      qsizetype(64 + numberText::maxFixedLength + 3 + 24 + n * 12 + (n / 12 + 1) * 34));
  char* p = start;
  qint64 day, ms;
  if (gpsDayAndMs(first.GPSWeek, whole, day, ms)) {
    const t_calendar c = calendarOf(day, ms);
    if (cfg.version == 3) {
      p = text(p, "> ");
      p = numberText::integer(p, c.year, 4, true);
    } else {
      *p++ = ' ';
      p = twoDigits(p, c.year % 100);
    }
    for (int field : {c.month, c.day, c.hour, c.minute}) {
      *p++ = ' ';
      p = twoDigits(p, field);
    }
    *p++ = ' ';
    p = numberText::fixed(p, c.second + fraction, 10, 7);
  } else {
    const QDateTime t = dateAndTimeFromGPSweek(first.GPSWeek, whole);
    const QString pattern = cfg.version == 3 ? QStringLiteral("> yyyy MM dd hh mm ")
                                             : QStringLiteral(" yy MM dd hh mm ");
    // The pattern's fields have fixed widths but for the year: 64 characters hold it.
    const QByteArray date = QLocale::c().toString(t, pattern).toLatin1().left(64);
    std::memcpy(p, date.constData(), size_t(date.size()));
    p = numberText::fixed(p + date.size(), t.time().second() + fraction, 10, 7);
  }
  p = text(p, "  0");
  p = numberText::integer(p, qsizetype(n), 3);
  if (cfg.version == 2) {
    for (size_t i = 0; i < n; ++i) {
      if (i > 0 && i % 12 == 0) {
        *p++ = '\n';
        std::memset(p, ' ', 32);
        p += 32;
      }
      *p++ = epoch[i].satSys;
      p = numberText::integer(p, epoch[i].satNum, 2);
    }
  }
  *p++ = '\n';
  outFile.commit(p);
}

void vyrRinex::writeRecord(const t_obsInternal& o, char lliL1, char lliL2) {
  if (!outFile.isOpen())
    return;
  // The longest text: version 3.
  char* p = outFile.room(8 + 10 * 16 + 2);
  if (cfg.version == 3) {
    p = satelliteId(p, o);
    p = text(value14(p, o.C1), "  ");
    if (o.satSys == 'S') {
      p = valueFlagStrength(p, o.L1, lliL1, o.SNR1);
      p = value14(p, o.S1);
    } else {
      p = text(value14(p, o.P1), "  ");
      p = valueFlagStrength(p, o.L1, lliL1, o.SNR1);
      p = text(value14(p, o.S1), "  ");
      p = text(value14(p, o.C2), "  ");
      p = text(value14(p, o.P2), "  ");
      if (o.C2 != 0.0 && o.P2 == 0.0) {
        p = valueFlagStrength(p, o.L2, lliL2, o.SNR2);
        p = text(value14(p, o.S2), "  ");
        p = text(p, zerosL2);
      } else {
        p = text(p, zerosL2);
        p = valueFlagStrength(p, o.L2, lliL2, o.SNR2);
        p = value14(p, o.S2);
      }
    }
  } else {
    for (double v : {o.C1, o.C2, o.P1, o.P2})
      p = text(value14(p, v), "  ");
    p = valueFlagStrength(p, o.L1, lliL1, o.SNR1);
    *p++ = '\n';
    p = valueFlagStrength(p, o.L2, lliL2, o.SNR2);
    p = text(value14(p, o.S1), "  ");
    p = value14(p, o.S2);
  }
  *p++ = '\n';
  outFile.commit(p);
}
