/*
 * Puts a stream's epochs into a RINEX writer, either directly in the calling thread or through a
 * vyrRinexThread made on first need; records go in by keepEpoch, and epochsHandedOn then lets them
 * be written.
 */
#include "vyrrinexsink.h"

#include "vyrrinex.h"
#include "vyrrinexthread.h"

t_rinexSink::t_rinexSink(std::unique_ptr<vyrRinex> w) : writer(std::move(w)) {}

t_rinexSink::~t_rinexSink() = default;

void t_rinexSink::keepEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) {
  for (qsizetype i = 0; i < n; ++i)
    writer->deepCopy(records[i]);
  // Only the last time counts: epochs of 1000 and 2000 before one epochsHandedOn give a single
  // dumpEpoch(2000).
  lastMsec = msec;
  taken = true;
}

// The epochs before the last one taken are complete.
void t_rinexSink::epochsHandedOn() {
  if (!taken)
    return;
  taken = false;
  writer->dumpEpoch(lastMsec);
}

void t_rinexSink::streamReconnects() { writer->setReconnectFlag(true); }

void t_rinexSink::streamEnded() { writer->flushEpochs(); }

t_rinexBesideSink::t_rinexBesideSink(std::unique_ptr<vyrRinex> w) : writer(std::move(w)) {}

t_rinexBesideSink::~t_rinexBesideSink() { writing.reset(); }

vyrRinexThread& t_rinexBesideSink::writerThread() {
  if (!writing)
    writing = std::make_unique<vyrRinexThread>(writer.get());
  return *writing;
}

void t_rinexBesideSink::keepEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) {
  writerThread().addEpoch(records, n, msec);
}

void t_rinexBesideSink::epochsHandedOn() {
  if (writing)
    writing->submit();
}

void t_rinexBesideSink::streamReconnects() { writerThread().reconnect(); }

void t_rinexBesideSink::streamEnded() {
  // Without a thread no epoch was kept, so the writer can be flushed from here.
  if (writing)
    writing->finish();
  else
    writer->flushEpochs();
}
