#include "vyrrawfile.h"

#include "vyrfilenames.h"
#include "vyrutils.h"

t_rawFile::t_rawFile(const QByteArray& staID, const t_rawFileSettings& settings,
                     const t_intervalFile::t_reporter& report)
    : append(settings.append), file("raw file", staID + ": ", report) {
  QString path = settings.path;
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  fileNameBase = path + safeFileNamePart(staID);
}

void t_rawFile::write(const char* bytes, int size) {
  const QDate today = currentDateAndTimeGPS().date();
  if (today != fileDate) {
    fileDate = today;
    file.open(fileNameBase + QLatin1Char('_') + today.toString(QStringLiteral("yyMMdd")), append);
  }
  if (size > 0) {
    file.add(bytes, size);
    file.write();
  }
}
