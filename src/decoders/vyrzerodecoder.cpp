#include "vyrzerodecoder.h"

int vyrZeroDecoder::Decode(char* buffer, int bufLen, QStringList& errmsg) {
  errmsg.clear();
  if (sink)
    sink(buffer, bufLen > 0 ? bufLen : 0);
  return 0;
}
