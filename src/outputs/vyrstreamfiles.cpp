/*
 * Routes what one stream delivers to the files it has, skipping those it was made without. Epochs
 * go straight into the RINEX writer or, with beside set, to a vyrRinexThread that then is the one
 * to call the writer. Raw bytes and correction records are written in the calling thread either
 * way.
 */
#include "vyrstreamfiles.h"

#include "vyrrinexthread.h"

t_streamFiles::t_streamFiles(std::unique_ptr<vyrRinex> w, bool beside,
                             std::unique_ptr<t_rawFile> raw,
                             std::unique_ptr<t_correctionFile> corrections)
    : writer(std::move(w)), beside(beside), raw(std::move(raw)),
      corrections(std::move(corrections)) {}

t_streamFiles::~t_streamFiles() { writing.reset(); }

vyrRinexThread& t_streamFiles::writerThread() {
  if (!writing)
    writing = std::make_unique<vyrRinexThread>(writer.get());
  return *writing;
}

void t_streamFiles::keepEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) {
  if (!writer)
    return;
  if (beside) {
    writerThread().addEpoch(records, n, msec);
    return;
  }
  for (qsizetype i = 0; i < n; ++i)
    writer->deepCopy(records[i]);
  lastMsec = msec;
  kept = true;
}

// Driven directly, the epochs before the last one kept are complete.
void t_streamFiles::epochsHandedOn() {
  if (writing)
    writing->submit();
  // Set only by keepEpoch when it drives a writer directly, so past this check the writer exists
  // and no thread is using it.
  if (!kept)
    return;
  kept = false;
  writer->dumpEpoch(lastMsec);
}

void t_streamFiles::streamReconnects() {
  if (!writer)
    return;
  if (beside)
    writerThread().reconnect();
  else
    writer->setReconnectFlag(true);
}

void t_streamFiles::streamEnded() {
  // A recorded file that ended before its first epoch or reconnection has no thread, and its
  // writer is flushed here.
  if (writing)
    writing->finish();
  else if (writer)
    writer->flushEpochs();
}

void t_streamFiles::rawBytes(const char* bytes, int size) {
  if (raw)
    raw->write(bytes, size);
}

bool t_streamFiles::takesCorrections() const { return corrections && corrections->enabled(); }

void t_streamFiles::correctionRecord(const QStringList& lines, const QDateTime& received) {
  if (corrections)
    corrections->write(lines, received);
}
