/*
 * Turns observations into RINEX files, one epoch at a time. Copies are collected by epoch; a
 * finished epoch goes through writeEpoch, which changes the file at an interval's end, writes a
 * header if none stands, then the epoch line and one record per satellite. The header comes from a
 * personal skeleton, a downloaded one or built-in lines. headerWritten, reconnectFlag and fileEnd
 * carry the file's state between epochs: a failed write closes the file and sets the first two so
 * that the next epoch reopens it. The skeleton limits are common to all writers and guarded by a
 * mutex.
 */
#include "vyrrinex.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocale>
#include <QMutexLocker>
#include <QSettings>
#include <QTcpSocket>
#include <QTextStream>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "vyrapp.h"
#include "vyrblocking.h"
#include "vyrgetthread.h"
#include "vyrtabledlg.h"
#include "vyrutils.h"

namespace {
QMutex limitsMutex;
vyrRinex::t_skeletonLimits skeletonLimits;

// Returns a copy, so that a download works with one consistent set of limits and does not hold the
// lock while it waits for the network.
vyrRinex::t_skeletonLimits currentSkeletonLimits() {
  QMutexLocker locker(&limitsMutex);
  return skeletonLimits;
}

// Text longer than 255 characters is cut there; a negative result of vsnprintf gives an empty
// array.
QByteArray format(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return QByteArray(buf, qBound(0, n, int(sizeof buf) - 1));
}

// F14.3. A value that cannot fit its 14 columns would shift every column after
// it, so it is written as a missing one.
QByteArray value14(double v) {
  // The width in the format pads but never cuts. 9999999999.999 just fills the 14 columns;
  // 123456789012.5 would take 16 and is written as 0.000, as are infinities and NaN.
  const QByteArray text = std::isfinite(v) ? format("%14.3f", v) : QByteArray();
  return text.size() == 14 ? text : format("%14.3f", 0.0);
}

// The signal strength is one digit in RINEX; anything else would shift columns.
QByteArray strength(int snr) { return QByteArray::number(qBound(0, snr, 9)); }

// Gives exactly width bytes: short text is filled with blanks and long text cut, so that a label
// put after a 60-byte field starts in column 61.
QByteArray padded(const QByteArray& text, int width) {
  return text.leftJustified(width, ' ', true);
}

// Two empty fields of 16 columns each, one for a phase and one for its signal strength. They hold
// the place of whichever L2 pair has no data.
const char* const zerosL2 = "         0.000           0.000  ";
// Event flag 4 announces header-type lines and the 1 after it their number: the single END OF FILE
// line that writeEndOfFile adds.
const char* const endOfFileEvent = ">                              4  1";

QString programVersion() {
  if (vyrApp* app = qobject_cast<vyrApp*>(QCoreApplication::instance()))
    return app->vyrVersion();
  return QStringLiteral("VYR 1.6.1");
}

QByteArray versionLine(int rinexVersion) {
  return rinexVersion == 3
             ? "     3.00           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE"
             : "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE";
}
} // namespace

void vyrRinex::setSkeletonLimits(const t_skeletonLimits& limits) {
  QMutexLocker locker(&limitsMutex);
  skeletonLimits = limits;
}

vyrRinex::vyrRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
                   const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea)
    : stationId(statID), headerWritten(false), mountUrl(mountPoint), formatTag(format.left(6)),
      latText(latitude), lonText(longitude), nmeaFlag(nmea), reconnectFlag(false), rinexVersion(2),
      reloadTable(false), retryDone(false), epochsWritten(0) {
  QSettings settings;
  scriptName = settings.value(QStringLiteral("rnxScript")).toString();
  expandEnvVar(scriptName);
  pgmField = programVersion().leftJustified(20, QLatin1Char(' '), true);
  QString user = QStringLiteral("${USER}");
  runByField = expandEnvVar(user).leftJustified(20, QLatin1Char(' '), true);
  if (settings.value(QStringLiteral("rnxV3")).toInt() == 2)
    rinexVersion = 3;
}

vyrRinex::~vyrRinex() {
  // Epochs still buffered here are deleted without being written, so flushEpochs has to run before
  // destruction if they are wanted.
  for (const auto& epoch : obsBuffer)
    qDeleteAll(epoch.second);
  // An appended file may go on in the next run: no end yet.
  if (rinexVersion == 3 && headerWritten &&
      QSettings().value(QStringLiteral("rnxAppend")).toInt() != 2)
    writeEndOfFile();
  outStream.close();
}

void vyrRinex::deepCopy(const p_obs& obs) {
  if (obs.isNull())
    return;
  t_obs* copy = new t_obs;
  copy->record = obs->record;
  // The first satellite of an epoch creates its list here. The map is ordered by the millisecond
  // key, which is what lets dumpEpoch and flushEpochs write in time order by walking from the
  // front.
  QList<t_obs*>& epoch = obsBuffer[epochMsec(copy->record.GPSWeek, copy->record.GPSWeeks)];
  // Held by reference to the pointer, so that a repeated satellite takes over the slot of its
  // earlier copy and the epoch keeps its order and count.
  for (t_obs*& held : epoch) {
    if (held->record.satSys == copy->record.satSys && held->record.satNum == copy->record.satNum) {
      delete held;
      held = copy;
      return;
    }
  }
  epoch << copy;
}

QString vyrRinex::nextEpochStr(const QDateTime& epochTime, const QString& intervalText,
                               QDateTime* nextStart) {
  return fileIntervalPart(epochTime, intervalText, nextStart);
}

// File names, read from the settings at every opening so that changes take
// effect with the next file.
void vyrRinex::resolveFileName(const QDateTime& epochTime) {
  QSettings settings;
  QString path = settings.value(QStringLiteral("rnxPath")).toString();
  expandEnvVar(path);
  if (!path.isEmpty() && !path.endsWith(QDir::separator()))
    path += QDir::separator();

  // Also sets fileEnd, against which writeEpoch checks each later epoch to decide when to change
  // the file.
  const QString intervalPart =
      nextEpochStr(epochTime, settings.value(QStringLiteral("rnxIntr")).toString(), &fileEnd);

  const QByteArray id4 = stationId.left(4);
  const QStringList entries = settings.value(QStringLiteral("mountPoints")).toStringList();
  // Stations that share their first four characters would get the same file name. With mount
  // points ABCD0 and ABCD1 configured, holders is 2 and the rest of the station ID is appended
  // after an underscore. An entry counts wherever in its text the four characters occur.
  int holders = 0;
  for (const QString& entry : entries) {
    if (entry.contains(QString::fromLatin1(id4)))
      ++holders;
  }
  const QString suffix =
      holders > 1 ? QLatin1Char('_') + safeFileNamePart(stationId.mid(4)) : QString();
  const QString base = path + safeFileNamePart(id4);

  const QString skel = settings.value(QStringLiteral("rnxSkel")).toString();
  if (!skel.isEmpty())
    skeletonName = base + suffix + QLatin1Char('.') + skel;

  // For station ABCD on 9 February 2024 the name is ABCD, day of year 040, the interval part, any
  // suffix, and the ending .24O.
  const QString name = base + QString::asprintf("%03d", epochTime.date().dayOfYear()) +
                       intervalPart + suffix + QLatin1Char('.') +
                       QString::asprintf("%02d", epochTime.date().year() % 100) + QLatin1Char('O');
  fileName = QFile::encodeName(name);
}

void vyrRinex::readSkeleton() {
  QFile personal(skeletonName);
  if (!skeletonName.isEmpty() && personal.open(QIODevice::ReadOnly | QIODevice::Text)) {
    headerLines.clear();
    // A header is a few kilobytes; a file without its end is not read on forever.
    const qint64 maxBytes = currentSkeletonLimits().maxBytes;
    qint64 taken = 0;
    QTextStream in(&personal);
    while (!in.atEnd() && taken < maxBytes) {
      const QString line = in.readLine();
      // Counted in characters, plus one for the line end. The bound is tested before each read, so
      // the line that crosses it is still taken.
      taken += line.size() + 1;
      headerLines << line;
      if (line.contains(QLatin1String("END OF HEADER")))
        break;
    }
    return;
  }

  // A personal skeleton is read again for every header, but a downloaded one serves for the whole
  // GPS day: headerLines still holds it, and nothing needs fetching.
  const QDate today = currentDateAndTimeGPS().date();
  if (skeletonDate.isValid() && skeletonDate == today)
    return;
  if (downloadSkeleton() == 0) {
    skeletonDate = today;
    retryDone = false;
  } else if (!retryDone) {
    // The second attempt asks getFullTable with the reload flag set. It is made once; after that,
    // later headers make just the plain attempt above until that succeeds and clears retryDone.
    reloadTable = true;
    if (downloadSkeleton() == 0)
      skeletonDate = today;
    reloadTable = false;
    retryDone = true;
  }
}

int vyrRinex::downloadSkeleton() {
  // File mode has no caster to ask.
  if (mountUrl.host().isEmpty())
    return -1;
  const t_skeletonLimits limits = currentSkeletonLimits();
  QStringList table;
  vyrTableDlg::getFullTable(mountUrl.host(), mountUrl.port(2101), table, reloadTable);

  // The path starts with a slash, which is not part of the mount point's name.
  const QString mountName = mountUrl.path().mid(1);
  // Two lookups lead to the skeleton: the mount point's STR entry names its network, and that
  // network's NET entry names the directory. A missing entry at either step ends the download.
  const QString network =
      sourceTable::lookup(table, QStringLiteral("STR"), mountName, sourceTable::strNetwork);
  if (network.isEmpty())
    return -1;
  const QString directory =
      sourceTable::lookup(table, QStringLiteral("NET"), network, sourceTable::netStreamInfo)
          .trimmed();
  if (directory.isEmpty() || directory == QLatin1String("none"))
    return -1;

  // For mount point ABCD0 the file asked for is abcd.skl.
  QUrl address(directory + QLatin1Char('/') + mountName.left(4).toLower() + QLatin1String(".skl"));
  // Plain http is the one scheme accepted; an https address or one without a host ends the
  // download here.
  if (address.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 ||
      address.host().isEmpty())
    return -1;
  if (address.port() == -1)
    address.setPort(80);

  // Started before the request, so that the time spent connecting counts toward the total as well.
  const QDeadlineTimer deadline(limits.totalMs);
  QString unusedMsg;
  std::unique_ptr<QTcpSocket> socket(
      vyrGetThread::request(address, QByteArray(), QByteArray(), QByteArray(),
                            qMin(limits.connectMs, limits.totalMs), unusedMsg));
  if (!socket)
    return -1;

  int result = -1;
  QStringList lines;
  bool started = false;
  bool complete = false;
  qint64 received = 0;
  while (!complete) {
    if (!socket->canReadLine()) {
      // No whole line is buffered yet. If the bytes already waiting break the size bound, a line
      // end would not help, so the loop stops instead of waiting for one.
      if (received + socket->bytesAvailable() > limits.maxBytes)
        break;
      // The shorter of the silence limit and the time left. With the default limits and 25 s used
      // up, the wait is 5000 ms, not 10000.
      const int wait = int(qMin<qint64>(limits.silenceMs, deadline.remainingTime()));
      if (wait <= 0 || !waitForMoreData(*socket, wait))
        break;
      continue;
    }
    // Asks for one byte more than the bound leaves, so that an overlong line is noticed: with
    // 65530 of 65536 bytes received, 7 are allowed, and taking all 7 makes 65537. The extra byte
    // also keeps the argument above 0, which would mean no limit.
    QByteArray raw = socket->readLine(limits.maxBytes - received + 1);
    received += raw.size();
    // Cut short by the bound: the header is too long.
    if (received > limits.maxBytes || !raw.endsWith('\n'))
      break;
    raw.chop(1);
    // A CR would end header lines differently from the epoch lines.
    if (raw.endsWith('\r'))
      raw.chop(1);
    const QString line = QString::fromLatin1(raw);
    if (line.contains(QLatin1String("MARKER NAME")))
      result = 0;
    // Lines before this one are not kept. The version line is replaced by the one for the version
    // being written, and the bare label after it is a placeholder that writeSkeletonHeader turns
    // into a full line.
    if (line.contains(QLatin1String("RINEX VERSION"))) {
      lines << QString::fromLatin1(versionLine(rinexVersion))
            << QStringLiteral("PGM / RUN BY / DATE");
      started = true;
    } else if (started) {
      if (line.contains(QLatin1String("END OF HEADER"))) {
        // The remaining placeholders go in just before the closing line, since nothing may follow
        // END OF HEADER.
        lines << QStringLiteral("# / TYPES OF OBSERV");
        if (rinexVersion == 2)
          lines << QStringLiteral("     1     1").leftJustified(60) +
                       QLatin1String("WAVELENGTH FACT L1/2");
        lines << QStringLiteral("TIME OF FIRST OBS") << line;
        complete = true;
      } else {
        lines << line;
      }
    }
  }
  // Only a whole header replaces the lines in use.
  if (!complete)
    return -1;
  headerLines = lines;
  return result;
}

// Said once, with the first file it hit, until a line is written again; a
// failure of another kind or reason is said anew.
void vyrRinex::reportFailure(const QByteArray& what) {
  const QByteArray reason = outStream.errorString().toLocal8Bit();
  if (what + reason == reportedFailure)
    return;
  reportedFailure = what + reason;
  if (messageSink)
    messageSink(stationId + ": " + what + " RINEX file " + fileName + ": " + reason);
}

bool vyrRinex::openOutput(QIODevice::OpenMode mode) {
  // Closed first, because a QFile must not be given a new name while it is open.
  outStream.close();
  outStream.setFileName(QFile::decodeName(fileName));
  if (outStream.open(mode))
    return true;
  reportFailure("Cannot open");
  return false;
}

void vyrRinex::writeLine(const QByteArray& line) {
  // After a failure in the middle of an epoch the file is closed, and the epoch's remaining lines
  // end here without further reports.
  if (!outStream.isOpen())
    return;
  // Flushed by the epoch (flushEpochStream): a reader sees whole epochs, and a
  // line costs no system call.
  if (outStream.write(line) == line.size() && outStream.write("\n", 1) == 1)
    return;
  writeFailed();
}

void vyrRinex::flushEpochStream() {
  if (!outStream.isOpen())
    return;
  // Buffered data may fail to reach the disk only now, so the remembered failure is cleared after
  // a good flush and not after a good write.
  if (outStream.flush()) {
    reportedFailure.clear();
    return;
  }
  writeFailed();
}

// A full disk, for one: the next epoch opens the file again and goes on after
// what it holds.
void vyrRinex::writeFailed() {
  reportFailure("Cannot write");
  outStream.close();
  headerWritten = false;
  reconnectFlag = true;
}

// The two times differ in use: nominalTime, rounded to the second, picks the file and its
// interval, while firstObsTime goes into the header with its milliseconds.
void vyrRinex::writeHeader(const QDateTime& firstObsTime, const QDateTime& nominalTime) {
  resolveFileName(nominalTime);

  // A file that does not open is tried again at the next epoch.
  const bool append = QSettings().value(QStringLiteral("rnxAppend")).toInt() == 2;
  if (QFile::exists(QFile::decodeName(fileName)) && (reconnectFlag || append)) {
    if (!openOutput(QIODevice::WriteOnly | QIODevice::Append))
      return;
    // Set without writing anything, because the file being continued already begins with a header.
    // Both flags change only after the opening succeeded, so a failed one is repeated in the same
    // mode.
    headerWritten = true;
    reconnectFlag = false;
    return;
  }

  if (!openOutput(QIODevice::WriteOnly | QIODevice::Truncate))
    return;
  // Read after the opening, so that a file that cannot be opened costs no download.
  readSkeleton();
  if (!headerLines.isEmpty())
    writeSkeletonHeader(firstObsTime);
  else
    writeDefaultHeader(firstObsTime);
  // A failed header line closes the stream through writeFailed. Asking the stream here keeps such
  // a header from counting as written.
  headerWritten = outStream.isOpen();
}

QByteArray vyrRinex::programLine() const {
  const QDateTime now = currentDateAndTimeGPS();
  // The C locale keeps the month names English whatever the user's language: 09-Feb-2024 in
  // version 2, 20240209 123456 UTC in version 3. Either fits the 20 columns of its field.
  const QString date = rinexVersion == 3
                           ? QLocale::c().toString(now, QStringLiteral("yyyyMMdd hhmmss UTC"))
                           : QLocale::c().toString(now.date(), QStringLiteral("dd-MMM-yyyy"));
  return fixedWidthUtf8(pgmField, 20) + fixedWidthUtf8(runByField, 20) +
         date.leftJustified(20, QLatin1Char(' '), true).toLatin1() + "PGM / RUN BY / DATE";
}

QByteArray vyrRinex::firstObsLine(const QDateTime& firstObsTime) const {
  // The zeros after zzz extend the milliseconds to the seven decimals of the field: 5.25 s becomes
  // 05.2500000. The time takes 43 columns and the text up to the label another 17, which makes 60.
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
  // The order of the codes is the order in which writeRecord puts out its fields, and the count
  // must match too. Change both methods together.
  if (rinexVersion == 3) {
    writeLine("G   10 C1C C1P L1C S1C C2X C2P L2X S2X L2P S2P              SYS / # / OBS TYPES");
    writeLine("R   10 C1C C1P L1C S1C C2C C2P L2C S2C L2P S2P              SYS / # / OBS TYPES");
    writeLine("S    3 C1C L1C S1C                                          SYS / # / OBS TYPES");
  } else {
    writeLine("     8    C1    C2    P1    P2    L1    L2    S1    S2      # / TYPES OF OBSERV");
  }
}

void vyrRinex::writeSkeletonHeader(const QDateTime& firstObsTime) {
  // Lines are recognised by their label alone. Those that depend on the run or on this writer's
  // fields are produced anew, whatever the skeleton has in them; the others pass through.
  for (const QString& text : headerLines) {
    if (text.contains(QLatin1String("PGM / RUN BY / DATE"))) {
      writeLine(programLine());
    } else if (text.contains(QLatin1String("# / TYPES OF OBSERV"))) {
      writeObsTypeLines();
    } else if (text.contains(QLatin1String("TIME OF FIRST OBS"))) {
      writeLine(firstObsLine(firstObsTime));
      writeLine(streamCommentLine());
    } else {
      // Downloaded lines are a peer's text (kept as Latin-1 characters).
      writeLine(escapedPeerText(text.toLatin1()));
      // MARKER TYPE belongs to version 3 headers, so a version 2 file gets no such line.
      if (rinexVersion == 3 && text.contains(QLatin1String("MARKER NAME")))
        writeLine(padded("GEODETIC", 60) + "MARKER TYPE");
    }
  }
}

void vyrRinex::writeDefaultHeader(const QDateTime& firstObsTime) {
  writeLine(versionLine(rinexVersion));
  writeLine(programLine());
  writeLine(padded(stationId, 60) + "MARKER NAME");
  if (rinexVersion == 3)
    writeLine(padded("unknown", 60) + "MARKER TYPE      ");
  writeLine(padded("unknown             unknown", 60) + "OBSERVER / AGENCY");
  writeLine(padded("unknown", 20) + padded("unknown", 20) + padded("unknown", 20) +
            "REC # / TYPE / VERS");
  writeLine(padded("unknown", 20) + padded("unknown", 20) + QByteArray(20, ' ') + "ANT # / TYPE");
  // Three numbers of 14 columns and 18 blanks make the 60 columns before the label.
  writeLine(format("%14.4f%14.4f%14.4f", 0.0, 0.0, 0.0) + QByteArray(18, ' ') +
            "APPROX POSITION XYZ");
  writeLine(format("%14.4f%14.4f%14.4f", 0.0, 0.0, 0.0) + QByteArray(18, ' ') +
            "ANTENNA: DELTA H/E/N");
  if (rinexVersion == 2)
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
  QMutexLocker locker(&fileMutex);
  if (rinexVersion == 3)
    writeEndOfFile();
  outStream.close();
  // Runs after the close, when the file is complete on the writer's side. fileName still names the
  // finished file, because writeEpoch calls closeFile before writeHeader resolves the next name.
  if (!scriptName.isEmpty())
    startDetachedNohup(scriptName, {QFile::decodeName(fileName)});
}

void vyrRinex::dumpEpoch(qint64 currentMsec) {
  for (auto it = obsBuffer.begin(); it != obsBuffer.end();) {
    if (it->first == currentMsec) {
      ++it;
      continue;
    }
    // Taken out of the buffer before writing, because writeEpoch deletes the records and the map
    // must not keep pointers to them.
    const QList<t_obs*> epoch = it->second;
    it = obsBuffer.erase(it);
    writeEpoch(epoch);
  }
}

void vyrRinex::writeEpoch(const QList<t_obs*>& epoch) {
  // The list must not be empty, and its records belong to this method from here on. This reference
  // points into one that the loop below deletes, so it is of no use after the loop.
  const t_obsInternal& first = epoch.first()->record;
  // Whole seconds and fraction apart: a time such as 59.8 s, taken to the
  // millisecond at once, can come out as 59.799 s.
  const double fraction = std::fmod(first.GPSWeeks, 1.0);
  const QDateTime tWhole = dateAndTimeFromGPSweek(first.GPSWeek, std::floor(first.GPSWeeks));
  const QDateTime t = tWhole.addMSecs(qRound64(fraction * 1000.0));
  // Rounded to the nearest second for choosing the file: an epoch at 3599.998 s counts as 3600 and
  // opens the next hourly file, while its epoch line keeps the measured time.
  const QDateTime tn = dateAndTimeFromGPSweek(first.GPSWeek, std::floor(first.GPSWeeks + 0.5));

  if (fileEnd.isValid() && tn >= fileEnd) {
    closeFile();
    headerWritten = false;
  }
  if (!headerWritten)
    writeHeader(t, tn);

  // The seconds are passed as a double beside the whole-second time, so that digits below the
  // millisecond, which t has lost, still reach the line.
  writeEpochLine(tWhole, tWhole.time().second() + fraction, epoch);

  // The epoch before this one that carried each system: a system sent at a
  // lower rate than another leaves no gap in its satellites.
  QHash<char, qint64> previous;
  for (const t_obs* obs : epoch)
    if (!previous.contains(obs->record.satSys))
      previous.insert(obs->record.satSys, systemEpochs.value(obs->record.satSys, -1));
  for (t_obs* obs : epoch) {
    const t_obsInternal& o = obs->record;
    // The system letter sits above the low 16 bits and the number in them, so G05 and R05 have
    // separate states: G is 71, which gives 71 * 65536 + 5 = 4653061.
    t_lockState& state = lockStates[(int(uchar(o.satSys)) << 16) | (o.satNum & 0xffff)];
    const qint64 before = previous.value(o.satSys);
    const char lliL1 = lossOfLock(state, 0, o.slip_cnt_L1, o.lock_timei_L1, before);
    const char lliL2 = lossOfLock(state, 1, o.slip_cnt_L2, o.lock_timei_L2, before);
    writeRecord(o, lliL1, lliL2);
    delete obs;
  }
  for (auto it = previous.cbegin(); it != previous.cend(); ++it)
    systemEpochs[it.key()] = epochsWritten;
  // Counted up last. lossOfLock and systemEpochs must store the same number for this epoch, or
  // every satellite judged by lock time would seem to have missed one.
  ++epochsWritten;
  flushEpochStream();
}

void vyrRinex::flushEpochs() {
  while (!obsBuffer.empty()) {
    const QList<t_obs*> epoch = obsBuffer.begin()->second;
    obsBuffer.erase(obsBuffer.begin());
    writeEpoch(epoch);
  }
}

// A slip counter counts losses of lock and wraps, so any change is one. A
// lock-time indicator grows or holds while the lock lasts; it falls after a
// loss, and a phase missing from the system's epoch before (previousEpoch)
// may have lost it unseen. The first phase of a satellite carries no flag.
char vyrRinex::lossOfLock(t_lockState& state, int band, int slipCount, int lockTime,
                          qint64 previousEpoch) const {
  char flag = ' ';
  // Negative values mean that an indicator is absent. A slip counter takes precedence: the
  // readings 3, 3, 4 give blank, blank, 1, and the lock time is then not judged.
  if (slipCount >= 0) {
    if (state.slip[band] >= 0 && state.slip[band] != slipCount)
      flag = '1';
    state.slip[band] = slipCount;
  } else if (lockTime >= 0 && state.lockEpoch[band] >= 0 &&
             (lockTime < state.lock[band] || state.lockEpoch[band] != previousEpoch)) {
    flag = '1';
  }
  // Remembered even when the slip counter decided, so that a later record without a counter can be
  // compared with this one.
  if (lockTime >= 0) {
    state.lock[band] = lockTime;
    state.lockEpoch[band] = epochsWritten;
  }
  return flag;
}

void vyrRinex::writeEpochLine(const QDateTime& epochTime, double seconds,
                              const QList<t_obs*>& epoch) {
  const QString pattern = rinexVersion == 3 ? QStringLiteral("> yyyy MM dd hh mm ")
                                            : QStringLiteral(" yy MM dd hh mm ");
  QByteArray line = QLocale::c().toString(epochTime, pattern).toLatin1() +
                    format("%10.7f  0%3d", seconds, int(epoch.size()));
  if (rinexVersion == 2) {
    for (int i = 0; i < epoch.size(); ++i) {
      // A version 2 line holds 12 satellites of 3 columns after 32 columns of time, flag and
      // count. With 14 satellites the first line takes 12 and a second, indented by 32 blanks, the
      // other 2.
      if (i > 0 && i % 12 == 0) {
        writeLine(line);
        line = QByteArray(32, ' ');
      }
      line += epoch[i]->record.satSys + format("%2d", epoch[i]->record.satNum);
    }
  }
  writeLine(line);
}

void vyrRinex::writeRecord(const t_obsInternal& o, char lliL1, char lliL2) {
  // A phase field is 14 columns of value, one of loss-of-lock flag and one of strength. The other
  // observations get two blanks there, so each field is 16 wide.
  const QByteArray l1 = value14(o.L1) + lliL1 + strength(o.SNR1);
  const QByteArray l2 = value14(o.L2) + lliL2 + strength(o.SNR2);
  if (rinexVersion == 3) {
    QByteArray line = o.satSys + format("%02d", o.satNum) + value14(o.C1) + "  ";
    if (o.satSys == 'S') {
      line += l1 + value14(o.S1);
    } else {
      line += value14(o.P1) + "  " + l1 + value14(o.S1) + "  " + value14(o.C2) + "  " +
              value14(o.P2) + "  ";
      // The L2 phase goes with the code it was tracked on. With C2 present and P2 zero it fills
      // the first pair; otherwise it fills the L2P and S2P fields. The other pair is written as
      // zeros, so the line length stays the same.
      if (o.C2 != 0.0 && o.P2 == 0.0)
        line += l2 + value14(o.S2) + "  " + zerosL2;
      else
        line += zerosL2 + l2 + value14(o.S2);
    }
    writeLine(line);
  } else {
    // Version 2 allows five fields of 16 columns, 80 in all, on a line, so the eight types take
    // two lines.
    writeLine(value14(o.C1) + "  " + value14(o.C2) + "  " + value14(o.P1) + "  " + value14(o.P2) +
              "  " + l1);
    writeLine(l2 + value14(o.S1) + "  " + value14(o.S2));
  }
}
