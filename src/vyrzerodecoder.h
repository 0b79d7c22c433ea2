#ifndef VYRZERODECODER_H
#define VYRZERODECODER_H

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>

#include "GPSDecoder.h"

// Decodes nothing: stores the raw stream, one file per stream and GPS day.
class vyrZeroDecoder : public GPSDecoder {
 public:
  explicit vyrZeroDecoder(const QByteArray& staID);
  ~vyrZeroDecoder() override;
  int Decode(char* buffer, int bufLen, QStringList& errmsg) override;

 private:
  void reopen(QStringList& errmsg);

  QByteArray staID;
  QString fileNameBase;
  QFile* outStream;
  QDate fileDate;
  bool append;
  QString failedFileName;
  // The reason of the last failed write (empty once one succeeds) and its file.
  QString writeFailure;
  QString writeFailedFileName;
};

#endif
