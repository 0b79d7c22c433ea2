/*
 * Appends a stream's bytes to a file named by station and date, switching files when the time
 * context's date changes.
 */
#include "vyrrawfile.h"

#include "vyrfilenames.h"
#include "vyrutils.h"

t_rawFile::t_rawFile(const QByteArray& staID, const t_rawFileSettings& settings,
                     t_timeContextPtr time, const t_intervalFile::t_reporter& report)
    : append(settings.append),
      timeContext(time ? std::move(time) : std::make_shared<t_timeContext>()),
      file("raw file", stationPrefix(staID), report) {
  QString path = settings.path;
  // An empty path gets no slash: "/" would turn the working directory into the root.
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  fileNameBase = path + safeFileNamePart(staID);
}

void t_rawFile::write(const char* bytes, int size) {
  const QDate today = timeContext->dateTime().date();
  // fileDate starts null, unequal to a valid date, so the first call opens a file.
  if (today != fileDate) {
    fileDate = today;
    file.open(fileNameBase + QLatin1Char('_') + today.toString(QStringLiteral("yyMMdd")), append);
  }
  if (size > 0) {
    file.add(bytes, size);
    file.write();
  }
}
