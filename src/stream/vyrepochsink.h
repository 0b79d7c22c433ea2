#ifndef VYREPOCHSINK_H
#define VYREPOCHSINK_H

#include <QByteArray>
#include <QList>

#include "GPSDecoder.h"

// Receives a stream's epochs, in the stream's own thread, in place of the
// stream thread's signal newObs.
class t_epochSink {
 public:
  virtual ~t_epochSink() = default;
  // One or more epochs of one stream, in order, each record named with the
  // stream's station id. firstObs: the first record is the first observation
  // of the stream's decoding step.
  virtual void takeEpochs(const QByteArray& staID, bool firstObs,
                          QList<t_obsInternal>&& records) = 0;
  // False when nothing would use the records: the stream then makes none.
  virtual bool wantsEpochs() const = 0;
};

#endif
