#include "RTCM3coDecoder.h"

#include <cmath>
#include <cstring>

#include "vyrconstants.h"
#include "vyrutils.h"

RTCM3coDecoder::RTCM3coDecoder(const QString& staID, const t_settings& settings,
                               t_timeContextPtr time)
    : corrFile(nullptr), staID(staID), fileInterval(settings.corrIntr),
      timeContext(time ? std::move(time) : std::make_shared<t_timeContext>()) {
  std::memset(&orbitClock, 0, sizeof(orbitClock));
  std::memset(&codeBias, 0, sizeof(codeBias));
  QString path = settings.corrPath;
  if (!path.isEmpty()) {
    if (!path.endsWith(QLatin1Char('/')))
      path += QLatin1Char('/');
    fileNameBase = path + safeFileNamePart(staID.toLatin1());
  }
}

RTCM3coDecoder::~RTCM3coDecoder() { delete corrFile; }

int RTCM3coDecoder::Decode(char* buffer, int bufLen, QStringList& errmsg) {
  errmsg.clear();
  if (buffer && bufLen > 0)
    inBuffer.append(buffer, bufLen);
  int result = -1;
  // An index instead of removing byte by byte: a long run of garbage then
  // costs one pass, and the buffer keeps at most one frame between calls.
  int pos = 0;
  // The codec leaves both records untouched when it refuses a frame, so they
  // need clearing only after a message was taken from them.
  for (;;) {
    int used = 0;
    const int r = GetClockOrbitBias(&orbitClock, &codeBias, inBuffer.constData() + pos,
                                    static_cast<unsigned int>(inBuffer.size() - pos), &used);
    if (r == GCOB_NEEDBYTES || r == GCOB_INCOMPLETE)
      break;
    if ((r == GCOB_DECODED || r == GCOB_DECODED_MORE) && used > 0) {
      handleMessage(errmsg);
      std::memset(&orbitClock, 0, sizeof(orbitClock));
      std::memset(&codeBias, 0, sizeof(codeBias));
      pos += used;
      result = 0;
      continue;
    }
    ++pos;
  }
  inBuffer.remove(0, pos);
  return result;
}

void RTCM3coDecoder::handleMessage(QStringList& errmsg) {
  reopen(errmsg);

  const t_gpsTime reference = timeContext->reference();

  for (int i = 0; i < orbitClock.gpsEpochListSize; ++i)
    correctionEpochs.append(orbitClock.gpsEpochList[i]);

  // The messages carry no week (GLONASS: no day): the week, or the day, that
  // puts the epoch nearest to the stream's reference time.
  const t_gpsTime epoch = orbitClock.gpsSatCount > 0
                              ? gpsTime::nearestWeek(reference, orbitClock.gpsEpoch)
                              : gpsTime::nearestDay(reference, orbitClock.glonassEpoch);
  timeContext->advance(epoch);
  const int week = epoch.week;
  const double seconds = epoch.sec;
  const qint64 coTime = epochKey(week, seconds);

  auto lines = [&](char system, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const OrbitClockSat& sat = orbitClock.sats[i];
      const QString line = QString::asprintf("%d %.1f %c%2.2d   %3d   %8.3f   %8.3f %8.3f %8.3f",
                                             week, seconds, system, sat.satId, sat.iod, sat.clockC0,
                                             sat.radial, sat.alongTrack, sat.crossTrack);
      printLine(line, coTime);
    }
  };
  lines('G', 0, orbitClock.gpsSatCount);
  lines('R', CLOCKORBIT_GLONASS_FIRST, orbitClock.glonassSatCount);
}

void RTCM3coDecoder::reopen(QStringList& errmsg) {
  if (fileNameBase.isEmpty())
    return;
  const QDateTime now = timeContext->dateTime();
  const QString name = fileNameBase +
                       QStringLiteral("%1").arg(now.date().dayOfYear(), 3, 10, QLatin1Char('0')) +
                       fileIntervalPart(now, fileInterval) + now.toString(QStringLiteral(".yyC"));
  if (name == fileName)
    return;
  fileName = name;
  delete corrFile;
  corrFile = new QFile(name);
  if (!corrFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // Reported once per file name: the name is kept, so the next message of
    // the same interval does not try again.
    errmsg << QStringLiteral("%1: Cannot open correction file %2: %3")
                  .arg(staID, name, corrFile->errorString());
    delete corrFile;
    corrFile = nullptr;
  }
}

bool RTCM3coDecoder::farAhead(qint64 coTime) { return gpsTime::aheadOfNow(coTime); }

void RTCM3coDecoder::printLine(const QString& line, qint64 coTime) {
  // A recorded stream has no "now": its lines are as resolved.
  if (corrFile && (timeContext->followsData() || !farAhead(coTime))) {
    corrFile->write(line.toLatin1());
    corrFile->write("\n", 1);
    corrFile->flush();
  }
  emit newCorrLine(line, staID, coTime);
}
