#ifndef VYRCORRECTIONFILE_H
#define VYRCORRECTIONFILE_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "vyrintervalfile.h"

// What the correction file of a stream takes from the settings, read once
// where the stream's decoder is made.
struct t_correctionFileSettings {
  QString path;     // corrPath, ${VAR} expanded; empty: no files
  QString interval; // corrIntr ("1 day", "1 hour", "15 min", ...)
};

// The correction lines of one stream, one file per interval
// ("<station id>DDD<interval>.yyC" in the correction directory), named by
// the stream's time as a message came; an existing file of a new interval
// is overwritten.
class t_correctionFile {
 public:
  t_correctionFile(const QByteArray& staID, const t_correctionFileSettings& settings,
                   const t_intervalFile::t_reporter& report);
  bool enabled() const { return !fileNameBase.isEmpty(); }
  // The lines of one message in one piece, to the file of the interval that
  // holds received (a message of none still opens it).
  void write(const QStringList& lines, const QDateTime& received);

 private:
  QString fileNameBase;
  QString interval;
  t_intervalFile file;
};

#endif
