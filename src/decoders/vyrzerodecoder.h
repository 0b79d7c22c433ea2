#ifndef VYRZERODECODER_H
#define VYRZERODECODER_H

#include <functional>

#include "GPSDecoder.h"

// Decodes nothing: hands the bytes of every read, as they came, to its sink
// (the stream's raw file).
class vyrZeroDecoder : public GPSDecoder {
 public:
  using t_rawSink = std::function<void(const char* bytes, int size)>;
  explicit vyrZeroDecoder(const t_rawSink& sink) : sink(sink) {}
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override;

 private:
  t_rawSink sink;
};

#endif
