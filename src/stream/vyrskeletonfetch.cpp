/*
 * Downloads a stream's header skeleton. fetch gets the caster's source table, address turns it
 * into a URL, and the reply is then read line by line until the header is whole or a bound is hit.
 * Failures are not reported: the caller sees them as empty lines in the result.
 */
#include "vyrskeletonfetch.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QTcpSocket>
#include <memory>

#include "vyrblocking.h"
#include "vyrntriprequest.h"
#include "vyrsourcetable.h"

namespace {
QMutex limitsMutex;
skeletonFetch::t_limits currentLimits;
} // namespace

namespace skeletonFetch {

void setLimits(const t_limits& limits) {
  QMutexLocker locker(&limitsMutex);
  currentLimits = limits;
}

t_limits limits() {
  QMutexLocker locker(&limitsMutex);
  return currentLimits;
}

QUrl address(const QStringList& table, const QUrl& mountPoint) {
  // The path without its leading slash: "/ABCD0" gives the name ABCD0 and the file abcd.skl.
  const QString mountName = mountPoint.path().mid(1);
  const QString network =
      sourceTable::lookup(table, QStringLiteral("STR"), mountName, sourceTable::strNetwork);
  if (network.isEmpty())
    return QUrl();
  const QString directory =
      sourceTable::lookup(table, QStringLiteral("NET"), network, sourceTable::netStreamInfo)
          .trimmed();
  if (directory.isEmpty() || directory == QLatin1String("none"))
    return QUrl();
  QUrl url(directory + QLatin1Char('/') + mountName.left(4).toLower() + QLatin1String(".skl"));
  if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
    return QUrl();
  if (url.port() == -1)
    url.setPort(80);
  return url;
}

t_skeleton fetch(const QUrl& mountPoint, bool reloadTable) {
  t_skeleton skeleton;
  // File mode has no caster to ask.
  if (mountPoint.host().isEmpty())
    return skeleton;
  const t_limits lim = limits();
  QStringList table;
  // An empty table simply names no skeleton.
  sourceTable::fetch(mountPoint.host(), ntrip::casterPort(mountPoint), table, reloadTable);
  const QUrl url = address(table, mountPoint);
  if (url.isEmpty())
    return skeleton;

  // Counts from here, so the time spent on the source table is not part of totalMs.
  const QDeadlineTimer deadline(lim.totalMs);
  QString unusedMsg;
  // The URL comes from the table, so the user and password of mountPoint are not sent along.
  std::unique_ptr<QTcpSocket> socket(ntrip::sendRequest(
      url, QByteArray(), QByteArray(), QByteArray(), qMin(lim.connectMs, lim.totalMs), unusedMsg));
  if (!socket)
    return skeleton;

  QStringList lines;
  bool started = false;
  qint64 received = 0;
  for (;;) {
    if (!socket->canReadLine()) {
      // No line end among the waiting bytes and already over the bound: waiting longer could not
      // make the line fit.
      if (received + socket->bytesAvailable() > lim.maxBytes)
        break;
      const int wait = int(qMin<qint64>(lim.silenceMs, deadline.remainingTime()));
      if (wait <= 0 || !waitForMoreData(*socket, wait))
        break;
      continue;
    }
    // Reads up to one byte more than the bound allows, so that passing it shows: with 65000 of
    // 65536 bytes received, at most 537 are read.
    QByteArray raw = socket->readLine(lim.maxBytes - received + 1);
    received += raw.size();
    // Cut short by the bound: the header is too long.
    if (received > lim.maxBytes || !raw.endsWith('\n'))
      break;
    raw.chop(1);
    // A CR would end header lines differently from the epoch lines.
    if (raw.endsWith('\r'))
      raw.chop(1);
    const QString line = QString::fromLatin1(raw);
    if (line.contains(QLatin1String("MARKER NAME")))
      skeleton.markerName = true;
    // The version line starts the header and never ends it.
    if (line.contains(QLatin1String("RINEX VERSION"))) {
      started = true;
      lines << line;
      continue;
    }
    // Checked after MARKER NAME, which therefore counts even in front of the version line.
    if (!started)
      continue; // the reply header among them
    lines << line;
    if (line.contains(QLatin1String("END OF HEADER"))) {
      // Set only here, so each other way out of the loop leaves the lines empty, though markerName
      // may already be true.
      skeleton.lines = lines;
      break;
    }
  }
  return skeleton;
}

} // namespace skeletonFetch
