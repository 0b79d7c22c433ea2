#include "vyrzerodecoder.h"

#include "vyrutils.h"

vyrZeroDecoder::vyrZeroDecoder(const QByteArray& staID, const t_settings& settings,
                               t_timeContextPtr time)
    : staID(staID), outStream(nullptr), append(settings.append),
      timeContext(time ? std::move(time) : std::make_shared<t_timeContext>()) {
  QString path = settings.rnxPath;
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  fileNameBase = path + safeFileNamePart(staID);
}

vyrZeroDecoder::~vyrZeroDecoder() { delete outStream; }

void vyrZeroDecoder::reopen(QStringList& errmsg) {
  const QDate today = timeContext->dateTime().date();
  if (outStream && today == fileDate)
    return;
  delete outStream;
  outStream = nullptr;
  fileDate = today;
  const QString fileName =
      fileNameBase + QLatin1Char('_') + today.toString(QStringLiteral("yyMMdd"));
  QFile* file = new QFile(fileName);
  // After a failed write the file goes on after what it holds.
  const bool appendNow = append || fileName == writeFailedFileName;
  if (!file->open(QIODevice::WriteOnly | (appendNow ? QIODevice::Append : QIODevice::Truncate))) {
    if (failedFileName != fileName) {
      failedFileName = fileName;
      errmsg << QStringLiteral("%1: Cannot open raw file %2: %3")
                    .arg(QString::fromLatin1(staID), fileName, file->errorString());
    }
    delete file;
    return;
  }
  failedFileName.clear();
  outStream = file;
}

int vyrZeroDecoder::Decode(char* buffer, int bufLen, QStringList& errmsg) {
  errmsg.clear();
  reopen(errmsg);
  if (outStream && bufLen > 0) {
    if (outStream->write(buffer, bufLen) == bufLen && outStream->flush()) {
      writeFailure.clear();
    } else {
      // A full disk, for one: said once until a write succeeds; the next
      // call opens the file again.
      const QString reason = outStream->errorString();
      if (reason != writeFailure)
        errmsg << QStringLiteral("%1: Cannot write raw file %2: %3")
                      .arg(QString::fromLatin1(staID), outStream->fileName(), reason);
      writeFailure = reason;
      writeFailedFileName = outStream->fileName();
      delete outStream;
      outStream = nullptr;
    }
  }
  return 0;
}
