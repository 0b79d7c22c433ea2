/*
 * The file name made from each message's time decides when files change: write compares it with
 * the open one and switches when they differ.
 */
#include "vyrcorrectionfile.h"

#include "vyrfilenames.h"
#include "vyrutils.h"

t_correctionFile::t_correctionFile(const QByteArray& staID,
                                   const t_correctionFileSettings& settings,
                                   const t_intervalFile::t_reporter& report)
    : interval(settings.interval), file("correction file", stationPrefix(staID), report) {
  QString path = settings.path;
  if (!path.isEmpty()) {
    if (!path.endsWith(QLatin1Char('/')))
      path += QLatin1Char('/');
    fileNameBase = path + safeFileNamePart(staID);
  }
}

void t_correctionFile::write(const QStringList& lines, const QDateTime& received) {
  if (fileNameBase.isEmpty())
    return;
  const QString name =
      intervalFileName(fileNameBase, received, interval, QString(), QLatin1Char('C'));
  // fileName() keeps its name even after a failed open, so the retry is left to file.write()
  // below.
  if (name != file.fileName())
    file.open(name, false);
  for (const QString& line : lines) {
    file.add(line.toLatin1());
    file.add("\n", 1);
  }
  file.write();
}
