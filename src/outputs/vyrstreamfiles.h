#ifndef VYRSTREAMFILES_H
#define VYRSTREAMFILES_H

#include <memory>

#include "vyrcorrectionfile.h"
#include "vyrrawfile.h"
#include "vyrrecordsink.h"
#include "vyrrinex.h"

class vyrRinexThread;

// What the files of one stream take from the settings, read once where the
// stream is made: a running stream does not see later changes.
struct t_streamFileSettings {
  t_rinexSettings rinex; // no RINEX files when its path is empty
  t_rawFileSettings rawFile;
  t_correctionFileSettings correctionFile;
};

// The files of one stream, its record sink: the RINEX observation file, the
// raw file of a pass-through stream and the correction file. The stream
// thread writes them; a recorded file's RINEX file is written beside it, by
// a thread of its own (vyrRinexThread), since a file is read faster than its
// RINEX file is written. That thread starts with the first call, in the
// stream thread.
class t_streamFiles : public t_recordSink {
 public:
  // writer: none without RINEX files; raw, corrections: none without such files.
  t_streamFiles(std::unique_ptr<vyrRinex> writer, bool beside, std::unique_ptr<t_rawFile> raw,
                std::unique_ptr<t_correctionFile> corrections);
  ~t_streamFiles() override;

  void keepEpoch(const t_obsInternal* records, qsizetype n, qint64 msec) override;
  void epochsHandedOn() override;
  void streamReconnects() override;
  void streamEnded() override;
  void rawBytes(const char* bytes, int size) override;
  bool takesCorrections() const override;
  void correctionRecord(const QStringList& lines, const QDateTime& received) override;
  int filesBeside() const override { return writer ? 1 : 0; }

 private:
  vyrRinexThread& writerThread();
  std::unique_ptr<vyrRinex> writer;
  bool beside;
  std::unique_ptr<vyrRinexThread> writing; // ends before the writer goes
  std::unique_ptr<t_rawFile> raw;
  std::unique_ptr<t_correctionFile> corrections;
  // Driven directly: the time of the last epoch kept.
  qint64 lastMsec = 0;
  bool kept = false;
};

#endif
