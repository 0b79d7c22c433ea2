#ifndef OBSTAP_H
#define OBSTAP_H

#include <QList>

#include "GPSDecoder.h"

// Collects what a decoder delivers while the tap exists.
class t_obsTap {
 public:
  explicit t_obsTap(GPSDecoder& decoder) : decoder(decoder) { decoder.setObsSink(&sink); }
  ~t_obsTap() { decoder.setObsSink(nullptr); }
  t_obsTap(const t_obsTap&) = delete;
  t_obsTap& operator=(const t_obsTap&) = delete;
  // What arrived since the last take, in order.
  QList<t_obsInternal> take() {
    QList<t_obsInternal> out(sink.records.begin(), sink.records.end());
    sink.records.clear();
    return out;
  }
  qsizetype size() const { return qsizetype(sink.records.size()); }

 private:
  GPSDecoder& decoder;
  t_obsCollector sink;
};

#endif
