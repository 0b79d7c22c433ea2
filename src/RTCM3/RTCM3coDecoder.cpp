/*
 * Ignores its input, empties the error list and reports that no correction was decoded.
 */
#include "RTCM3coDecoder.h"

RTCM3coDecoder::RTCM3coDecoder(const QString& staID) : staID(staID) {}

RTCM3coDecoder::~RTCM3coDecoder() {}

int RTCM3coDecoder::Decode(char* buffer, int bufLen, QStringList& errmsg) {
  Q_UNUSED(buffer);
  Q_UNUSED(bufLen);
  errmsg.clear();
  return -1;
}
