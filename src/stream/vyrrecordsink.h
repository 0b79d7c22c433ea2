#ifndef VYRRECORDSINK_H
#define VYRRECORDSINK_H

#include <QtGlobal>

#include "GPSDecoder.h"

// Where a stream records its epochs (its RINEX observation file), made by
// whoever assembles the program: the stream knows only these calls, made in
// its own thread, and deletes the sink there when it ends.
class t_recordSink {
 public:
  virtual ~t_recordSink() = default;
  // The n records of one epoch, msec their time (epochMsec); kept, not yet
  // written.
  virtual void keepEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) = 0;
  // The epochs taken so far have reached the synchronizer: what they complete
  // may be written now, so that file work never delays the ports.
  virtual void epochsHandedOn() = 0;
  // The stream reconnects: what follows continues the files of before.
  virtual void streamReconnects() = 0;
  // The stream has ended: everything kept is written.
  virtual void streamEnded() = 0;
};

#endif
