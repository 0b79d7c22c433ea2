#include "RTCM3Decoder.h"

#include <cmath>
#include <cstring>

#include "vyrconstants.h"
#include "vyrutils.h"

namespace {

// Record field of the measurement slot bit that a value came from.
void storeValue(t_obsInternal& o, const obsepoch& e, int j, int bit, double value) {
  if (bit & 0x1) {
    o.C1 = value;
  } else if (bit & 0x2) {
    o.C2 = value;
  } else if (bit & 0x4) {
    o.P1 = value;
  } else if (bit & 0x8) {
    o.P2 = value;
  } else if (bit & 0x30) {
    o.L1 = value;
    o.SNR1 = e.snrDigitsL1[j];
    o.lock_timei_L1 = e.lockIndicatorsL1[j];
  } else if (bit & 0xc0) {
    o.L2 = value;
    o.SNR2 = e.snrDigitsL2[j];
    o.lock_timei_L2 = e.lockIndicatorsL2[j];
  } else if (bit & 0x3000) {
    o.S1 = value;
  } else if (bit & 0xc000) {
    o.S2 = value;
  }
  // Doppler (0xf00) has no record field.
}

bool available(const obsepoch& e, int j, int flag, int slot) {
  return flag != 0 && slot >= 0 && slot < RTCM3_SLOTS && (e.measurementFlags[j] & flag) &&
         !std::isnan(e.measurements[j][slot]);
}
} // namespace

RTCM3Decoder::RTCM3Decoder(const QString& staID, const t_settings& settings,
                           RTCM3coDecoder* coDecoder, t_timeContextPtr time)
    : stationId(staID), scanSetting(settings.scanSetting), correctionDecoder(nullptr),
      streamMode(undecided), perfInterval(settings.perfInterval),
      correctionLatency(stationPrefix(staID.toLatin1()), qMax(1, settings.perfInterval),
                        t_latencyStats::correctionStart),
      satellitesDroppedReported(false),
      timeContext(time ? std::move(time) : std::make_shared<t_timeContext>()) {
  std::memset(&parser, 0, sizeof(parser));
  // From here on the parser's clock follows the stream's epochs.
  const t_gpsTime start = timeContext->reference();
  parser.currentWeek = start.week;
  parser.currentSecond = int(start.sec);

  correctionDecoder = coDecoder ? coDecoder : new RTCM3coDecoder(staID, timeContext);
}

RTCM3Decoder::~RTCM3Decoder() { delete correctionDecoder; }

int RTCM3Decoder::Decode(char* buffer, int bufLen, QStringList& errmsg) {
  errmsg.clear();
  if (!buffer || bufLen < 0)
    bufLen = 0;
  bool decoded = false;
  const unsigned framesBefore = parser.framesAccepted;
  const qint64 correctionFramesBefore = correctionDecoder->framesFound;

  if (streamMode == undecided || streamMode == correctionStream) {
    const int correctionResult = correctionDecoder->Decode(buffer, bufLen, errmsg);
    framesFound += correctionDecoder->framesFound - correctionFramesBefore;
    if (correctionResult == 0) {
      decoded = true;
      if (perfInterval > 0)
        for (int second : correctionDecoder->correctionEpochs)
          countCorrectionEpoch(second);
      if (streamMode == undecided)
        streamMode = correctionStream;
    }
    correctionDecoder->correctionEpochs.clear();
    // A correction stream reaches the parser only while it is scanned.
    if (streamMode == correctionStream && scanSetting != stationId &&
        scanSetting != QLatin1String("ALL"))
      return decoded ? 0 : -1;
  }

  for (int i = 0; i < bufLen;) {
    // The parser always consumes a complete frame, so its buffer never fills;
    // should it ever, the bytes are dropped rather than written past its end.
    if (parser.bufferedBytes >= RTCM3_BUFFER_SIZE) {
      parser.bufferedBytes = 0;
      parser.bytesNeeded = 0;
      parser.bytesToSkip = 0;
    }
    // The parser is asked again once bytesNeeded are buffered, as if the
    // bytes came one at a time: the bytes short of that go in at once.
    const int room = RTCM3_BUFFER_SIZE - parser.bufferedBytes;
    const int n = qMin(qMin(bufLen - i, room), qMax(1, parser.bytesNeeded - parser.bufferedBytes));
    std::memcpy(parser.frameBuffer + parser.bufferedBytes, buffer + i, size_t(n));
    parser.bufferedBytes += n;
    i += n;
    if (parser.bufferedBytes < parser.bytesNeeded)
      continue;
    for (int r; (r = RTCM3Parser(&parser)) != 0;)
      decoded = handleParserResult(r) || decoded;
  }

  framesFound += unsigned(parser.framesAccepted - framesBefore);
  if (streamMode == undecided && decoded)
    streamMode = observationStream;
  return decoded ? 0 : -1;
}

// True when the result counts as decoded: an epoch or an ephemeris.
bool RTCM3Decoder::handleParserResult(int result) {
  messageTypes.append(parser.messageType);
  switch (result) {
  case 1007:
  case 1008:
  case 1033:
    antennaDescriptors.append(QString::fromLatin1(
        parser.antennaDescriptor,
        int(strnlen(parser.antennaDescriptor, sizeof(parser.antennaDescriptor)))));
    return false;
  case 1005:
  case 1006: {
    GPSDecoder::t_antInfo ant;
    ant.xx = parser.arpX * 0.0001;
    ant.yy = parser.arpY * 0.0001;
    ant.zz = parser.arpZ * 0.0001;
    ant.pointType = 0;
    ant.sourceMessage = result;
    if (result == 1006) {
      ant.antennaHeight = parser.arpHeight * 0.0001;
      ant.antennaHeightValid = true;
    }
    antennaPositions.append(ant);
    return false;
  }
  case RTCM3_EPOCH:
  case RTCM3_EPOCH_MODULO:
    if (!parser.tablesBuilt) {
      HandleHeader(&parser);
      parser.tablesBuilt = 1;
    }
    if (result == RTCM3_EPOCH_MODULO)
      log("No valid RINEX! All values are modulo 299792.458!");
    if (parser.satellitesDropped > 0 && !satellitesDroppedReported) {
      log("More than " + QByteArray::number(int(RTCM3_EPOCH_SATS)) +
          " satellites in one epoch, the others are dropped");
      satellitesDroppedReported = true;
    }
    addEpochObservations();
    return true;
  case 1019:
    emit newGPSEph(parser.lastGpsEphemeris);
    return true;
  case 1020:
    emit newGlonassEph(parser.lastGlonassEphemeris);
    return true;
  default:
    return false;
  }
}

void RTCM3Decoder::addEpochObservations() {
  const obsepoch& e = parser.completedEpoch;
  timeContext->advance({e.week, e.timeOfWeekMs / 1000.0});
  const int typeCount = qBound(0, parser.typeCount, int(RTCM3_TYPES));
  const int satCount = qBound(0, e.satCount, int(RTCM3_EPOCH_SATS));
  for (int j = 0; j < satCount; ++j) {
    t_obsInternal o = emptyObs();
    const int n = e.satNumbers[j];
    if (n <= 32) {
      o.satSys = 'G';
      o.satNum = n;
    } else if (n <= 61) {
      o.satSys = 'R';
      o.satNum = n - 37;
    } else {
      o.satSys = 'S';
      o.satNum = n - 100;
    }
    o.GPSWeek = e.week;
    o.GPSWeeks = e.timeOfWeekMs / 1000.0;
    for (int k = 0; k < typeCount; ++k) {
      int bit;
      int slot;
      if (available(e, j, parser.typeFlag[k], parser.typeSlot[k])) {
        bit = parser.typeFlag[k];
        slot = parser.typeSlot[k];
      } else if (available(e, j, parser.typeFlag2[k], parser.typeSlot2[k])) {
        bit = parser.typeFlag2[k];
        slot = parser.typeSlot2[k];
      } else {
        continue;
      }
      storeValue(o, e, j, bit, e.measurements[j][slot]);
    }
    deliver(o);
  }
}

void RTCM3Decoder::countCorrectionEpoch(int second) {
  // The current time in the week of the epoch.
  const t_gpsTime now = gpsTime::now();
  const t_gpsTime epoch = gpsTime::nearestWeek(now, second);
  const QByteArray line = correctionLatency.addEpoch(second, second + now.since(epoch));
  if (!line.isEmpty())
    emit newMessage(line);
}
