#ifndef VYRZERODECODER_H
#define VYRZERODECODER_H

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>

#include "GPSDecoder.h"
#include "vyrtimecontext.h"

// Decodes nothing: stores the raw stream, one file per stream and GPS day.
class vyrZeroDecoder : public GPSDecoder {
 public:
  // The settings it works by, read once where the decoder is made.
  struct t_settings {
    QString rnxPath;     // directory of the raw files, ${VAR} expanded
    bool append = false; // rnxAppend: a restart on the same day appends
  };

  // time: the stream's time context, whose day names the file (null: the
  // system clock).
  vyrZeroDecoder(const QByteArray& staID, const t_settings& settings,
                 t_timeContextPtr time = nullptr);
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
  t_timeContextPtr timeContext;
};

#endif
