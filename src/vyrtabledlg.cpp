#include "vyrtabledlg.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QMutex>
#include <QTcpSocket>
#include <QUrl>
#include <memory>

#include "vyrblocking.h"
#include "vyrgetthread.h"

vyrTableDlg::vyrTableDlg(QWidget* parent) : QDialog(parent) {}

vyrTableDlg::~vyrTableDlg() {}

namespace {
struct t_tableCache {
  QMutex mutex;
  QMap<QString, QStringList> allTables;
  vyrTableDlg::t_downloadLimits limits;
};

t_tableCache& tableCache() {
  static t_tableCache cache;
  return cache;
}

// Reads the reply; true only when it is a whole table, "SOURCETABLE 200 OK"
// through "ENDSOURCETABLE", within the bounds.
bool readTable(QTcpSocket& socket, const vyrTableDlg::t_downloadLimits& limits,
               const QDeadlineTimer& deadline, QStringList& lines) {
  qint64 received = 0;
  bool inProxyHeader = false;
  for (;;) {
    QByteArray line;
    if (socket.canReadLine()) {
      line = socket.readLine();
    } else {
      if (socket.bytesAvailable() > limits.maxLineBytes)
        return false;
      const int wait = int(qMin<qint64>(limits.silenceMs, deadline.remainingTime()));
      if (wait > 0 && waitForMoreData(socket, wait))
        continue;
      // The caster closed after its last line without a line end.
      if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() > 0)
        line = socket.readAll();
      else
        return false;
    }
    received += line.size();
    if (received > limits.maxBytes || line.size() > limits.maxLineBytes)
      return false;

    const QString text = QString::fromLatin1(line);
    if (inProxyHeader) {
      if (text.trimmed().isEmpty())
        inProxyHeader = false;
      continue;
    }
    if (lines.isEmpty() && text.contains(QLatin1String("200 OK")) &&
        !text.contains(QLatin1String("SOURCETABLE 200 OK"))) {
      inProxyHeader = true;
      continue;
    }
    lines << text;
    if (lines.size() == 1 && !text.startsWith(QLatin1String("SOURCETABLE 200 OK")))
      return false;
    if (text.startsWith(QLatin1String("ENDSOURCETABLE")))
      return true;
  }
}

int download(t_tableCache& cache, const QString& casterHost, int casterPort, QStringList& lines,
             bool forceDownload) {
  if (!forceDownload && cache.allTables.contains(casterHost)) {
    lines = cache.allTables.value(casterHost);
    return 0;
  }

  lines.clear();
  const vyrTableDlg::t_downloadLimits limits = cache.limits;
  const QDeadlineTimer deadline(limits.totalMs);
  QUrl url;
  url.setHost(casterHost);
  url.setPort(casterPort);
  QString msg;
  std::unique_ptr<QTcpSocket> socket(
      vyrGetThread::request(url, QByteArray(), QByteArray(), QByteArray(), limits.connectMs, msg));
  if (!socket)
    return -1;

  // Only a whole table is kept, so a failed download is tried again next time.
  if (readTable(*socket, limits, deadline, lines))
    cache.allTables.insert(casterHost, lines);
  return 0;
}
} // namespace

void vyrTableDlg::setDownloadLimits(const t_downloadLimits& limits) {
  t_tableCache& cache = tableCache();
  QMutexLocker locker(&cache.mutex);
  cache.limits = limits;
}

vyrTableDlg::t_downloadLimits vyrTableDlg::downloadLimits() {
  t_tableCache& cache = tableCache();
  QMutexLocker locker(&cache.mutex);
  return cache.limits;
}

int vyrTableDlg::getFullTable(const QString& casterHost, int casterPort, QStringList& lines,
                              bool forceDownload) {
  t_tableCache& cache = tableCache();
  // Downloads run one after another; a stream asked to stop gives up waiting.
  while (!cache.mutex.tryLock(250)) {
    if (stopRequested())
      return -1;
  }
  const int result = download(cache, casterHost, casterPort, lines, forceDownload);
  cache.mutex.unlock();
  return result;
}

namespace sourceTable {
QStringList fields(const QString& line) {
  QString text = line;
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
    text.chop(1);
  return text.split(QLatin1Char(';'));
}

QString lookup(const QStringList& lines, const QString& type, const QString& key, int field) {
  for (const QString& line : lines) {
    if (!line.startsWith(type))
      continue;
    const QStringList f = fields(line);
    // Short records match no search.
    if (f.size() < 8 || f.size() <= field)
      continue;
    if (f[1] == key)
      return f[field];
  }
  return QString();
}
} // namespace sourceTable
