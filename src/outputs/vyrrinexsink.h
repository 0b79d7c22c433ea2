#ifndef VYRRINEXSINK_H
#define VYRRINEXSINK_H

#include <memory>

#include "vyrrecordsink.h"

class vyrRinex;
class vyrRinexThread;

// A stream's epochs to its RINEX observation writer, driven by the stream
// thread itself: a live stream's files follow its epochs as they come.
class t_rinexSink : public t_recordSink {
 public:
  explicit t_rinexSink(std::unique_ptr<vyrRinex> writer);
  ~t_rinexSink() override;
  void keepEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) override;
  void epochsHandedOn() override;
  void streamReconnects() override;
  void streamEnded() override;

 private:
  std::unique_ptr<vyrRinex> writer;
  qint64 lastMsec = 0;
  bool taken = false;
};

// The same writer driven by a thread of its own (vyrRinexThread), beside the
// decoding: a recorded file is read faster than its RINEX file is written.
// The thread starts with the first call, in the stream thread.
class t_rinexBesideSink : public t_recordSink {
 public:
  explicit t_rinexBesideSink(std::unique_ptr<vyrRinex> writer);
  ~t_rinexBesideSink() override;
  void keepEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) override;
  void epochsHandedOn() override;
  void streamReconnects() override;
  void streamEnded() override;

 private:
  vyrRinexThread& writerThread();
  std::unique_ptr<vyrRinex> writer;
  std::unique_ptr<vyrRinexThread> writing; // ends before the writer goes
};

#endif
