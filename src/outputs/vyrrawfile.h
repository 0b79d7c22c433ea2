#ifndef VYRRAWFILE_H
#define VYRRAWFILE_H

#include <QByteArray>
#include <QDate>
#include <QString>

#include "vyrintervalfile.h"
#include "vyrtimecontext.h"

// What the raw file of a pass-through stream takes from the settings, read
// once where the stream's decoder is made.
struct t_rawFileSettings {
  QString path;        // rnxPath, ${VAR} expanded (empty: the working directory)
  bool append = false; // rnxAppend is 2: a restart on the same day appends
};

// The bytes of a pass-through stream as they came, one file per stream and
// GPS day ("<station id>_yyMMdd" in the RINEX directory), the day of the
// stream's time context (null: the system clock).
class t_rawFile {
 public:
  t_rawFile(const QByteArray& staID, const t_rawFileSettings& settings, t_timeContextPtr time,
            const t_intervalFile::t_reporter& report);
  // The bytes of one read, whole, to the file of the current GPS day (made
  // also for none).
  void write(const char* bytes, int size);

 private:
  QString fileNameBase;
  bool append;
  QDate fileDate;
  t_timeContextPtr timeContext;
  t_intervalFile file;
};

#endif
