#include "RTCM3coDecoder.h"

#include <cmath>
#include <cstring>

#include "vyrconstants.h"
#include "vyrutils.h"

RTCM3coDecoder::RTCM3coDecoder(const QString& staID, t_timeContextPtr time)
    : staID(staID), timeContext(time ? std::move(time) : std::make_shared<t_timeContext>()) {
  std::memset(&orbitClock, 0, sizeof(orbitClock));
  std::memset(&codeBias, 0, sizeof(codeBias));
}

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
    // Only a preamble can start a frame: the codec is not asked at the bytes
    // before the next one. The last six bytes wait as the codec leaves them.
    const int searchEnd = int(inBuffer.size()) - 6;
    if (pos < searchEnd && uchar(inBuffer[pos]) != 0xD3) {
      const void* next = std::memchr(inBuffer.constData() + pos, 0xD3, size_t(searchEnd - pos));
      pos = next ? int(static_cast<const char*>(next) - inBuffer.constData()) : searchEnd;
    }
    int used = 0;
    const int r = GetClockOrbitBias(&orbitClock, &codeBias, inBuffer.constData() + pos,
                                    static_cast<unsigned int>(inBuffer.size() - pos), &used);
    if (r == GCOB_NEEDBYTES || r == GCOB_INCOMPLETE)
      break;
    // Its checksum held: a frame of the format, of whatever message.
    if (r != GCOB_NOFRAME && r != GCOB_BADCRC)
      ++framesFound;
    if ((r == GCOB_DECODED || r == GCOB_DECODED_MORE) && used > 0) {
      handleMessage();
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

void RTCM3coDecoder::handleMessage() {
  // The time the message came at names its file.
  const QDateTime received = timeContext->dateTime();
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

  // A recorded stream has no "now": its lines are as resolved. Live, a line
  // far ahead is not filed, but still opens the file of its interval.
  const bool filed = timeContext->followsData() || !farAhead(coTime);
  QStringList text;
  auto lines = [&](char system, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const OrbitClockSat& sat = orbitClock.sats[i];
      const QString line = QString::asprintf("%d %.1f %c%2.2d   %3d   %8.3f   %8.3f %8.3f %8.3f",
                                             week, seconds, system, sat.satId, sat.iod, sat.clockC0,
                                             sat.radial, sat.alongTrack, sat.crossTrack);
      if (filed)
        text << line;
      emit newCorrLine(line, staID, coTime);
    }
  };
  lines('G', 0, orbitClock.gpsSatCount);
  lines('R', CLOCKORBIT_GLONASS_FIRST, orbitClock.glonassSatCount);
  if (recordSink)
    recordSink(text, received);
}

bool RTCM3coDecoder::farAhead(qint64 coTime) { return gpsTime::aheadOfNow(coTime); }
