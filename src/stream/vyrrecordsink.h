#ifndef VYRRECORDSINK_H
#define VYRRECORDSINK_H

#include <QDateTime>
#include <QStringList>
#include <QtGlobal>

#include "GPSDecoder.h"

// Where a stream records what it decodes (its files), made by whoever
// assembles the program: the stream knows only these calls, made in its own
// thread, and deletes the sink there when it ends.
class t_recordSink {
 public:
  virtual ~t_recordSink() = default;
  // The n records of one epoch, msec their time (epochMsec); kept, not yet
  // written.
  virtual void keepEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) = 0;
  // The epochs kept so far have reached the synchronizer: what they complete
  // may be written now, so that file work never delays the ports.
  virtual void epochsHandedOn() = 0;
  // The stream reconnects: what follows continues the files of before.
  virtual void streamReconnects() = 0;
  // The stream has ended: everything kept is written.
  virtual void streamEnded() = 0;
  // The bytes of one read of a pass-through stream, as they came.
  virtual void rawBytes(const char* bytes, int size) = 0;
  // Whether correction messages are recorded at all.
  virtual bool takesCorrections() const = 0;
  // The lines of one correction message; received: the stream's time then.
  virtual void correctionRecord(const QStringList& lines, const QDateTime& received) = 0;
  // The descriptors that the sink holds while the stream runs.
  virtual int filesBeside() const = 0;
};

#endif
