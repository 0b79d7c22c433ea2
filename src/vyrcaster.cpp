/*
 * Keeps one running thread per mountpoint URL of the settings and frees the observations that the
 * threads deliver. slotReadMountPoints stops the threads whose URL is no longer listed, starts
 * threads for new URLs and re-arms the timer that calls it again. Observations are emitted in the
 * stream threads and arrive as queued calls, so newObs runs in the caster's own thread.
 */
#include "vyrcaster.h"

#include <QSettings>
#include <QTimer>

#include "vyrapp.h"
#include "vyrgetthread.h"
#include "vyrutils.h"

vyrCaster::vyrCaster(const QString& outFileName, int port)
    : rereadTimer(nullptr), rereadPeriodSec(86400) {
  Q_UNUSED(outFileName);
  Q_UNUSED(port);
  if (vyrApp* app = qobject_cast<vyrApp*>(QCoreApplication::instance()))
    connect(this, &vyrCaster::newMessage, app, &vyrApp::slotMessage);
}

vyrCaster::~vyrCaster() {
  // The threads must have ended before the queue is delivered, or more could follow. Left to
  // ~QObject the queued calls would be discarded, and newObs could not delete their observations.
  stopThreads(threads);
  threads.clear();
  staIDs.clear();
  // Observations the threads sent before they ended are still queued here.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Asks all of them at once, so that they end together within a second.
void vyrCaster::stopThreads(const QList<vyrGetThread*>& stopping) {
  for (vyrGetThread* t : stopping)
    t->requestInterruption();
  for (vyrGetThread* t : stopping) {
    t->wait();
    t->disconnect();
    delete t;
  }
}

// Registration and connection come before start(): queued signals need their argument types known,
// and an observation emitted before the connection would reach nobody.
void vyrCaster::addGetThread(vyrGetThread* getThread) {
  registerSharedMetaTypes();
  connect(getThread, &vyrGetThread::newObs, this, &vyrCaster::newObs);
  staIDs << getThread->staID();
  threads << getThread;
  getThread->start();
}

void vyrCaster::newObs(QByteArray staID, bool firstObs, p_obs obs) {
  Q_UNUSED(staID);
  Q_UNUSED(firstObs);
  delete obs.data();
}

// At 12:00:40 "1 min" gives minute 721 as target, 43260000 ms, which is 20 s away, so the delay is
// raised to 30000 ms.
int vyrCaster::firstRereadDelayMs(const QTime& now, const QString& interval, int& periodSec) {
  const int msOfDay = now.msecsSinceStartOfDay();
  qint64 target;
  if (interval == QLatin1String("1 min")) {
    periodSec = 60;
    target = (msOfDay / 60000 + 1) * 60000LL;
  } else if (interval == QLatin1String("1 hour")) {
    periodSec = 3600;
    target = (msOfDay / 3600000 + 1) * 3600000LL;
  } else {
    periodSec = 86400;
    target = 86399999;
  }
  const qint64 delay = target - msOfDay;
  return delay <= 29999 ? 30000 : int(delay);
}

void vyrCaster::slotReadMountPoints() {
  QSettings settings;
  const QStringList entries = settings.value(QStringLiteral("mountPoints")).toStringList();

  // Stop first what is no longer listed, so that its station id is free again.
  QList<vyrGetThread*> removed;
  for (vyrGetThread* t : threads) {
    bool listed = false;
    for (const QString& entry : entries) {
      const QStringList fields = entry.split(QLatin1Char(' '));
      listed = listed || (fields.size() >= 2 && QUrl(fields[0]) == t->mountPoint());
    }
    if (!listed)
      removed << t;
  }
  for (vyrGetThread* t : removed) {
    threads.removeAll(t);
    staIDs.removeAll(t->staID());
  }
  stopThreads(removed);

  for (int i = 0; i < entries.size(); ++i) {
    t_mountPointEntry e;
    if (!parseMountPointEntry(entries[i], e))
      continue;
    bool running = false;
    for (const vyrGetThread* t : threads)
      running = running || t->mountPoint() == e.url;
    // addGetThread appends the new id to staIDs, so the next thread constructed in this loop
    // already finds it taken.
    if (!running)
      addGetThread(new vyrGetThread(e.url, e.format, e.latitude, e.longitude, e.nmea, i, staIDs));
  }

  emit mountPointsRead(threads);
  emit newMessage(QStringLiteral("Configuration read: %1 stream(s)").arg(threads.size()).toLatin1());

  if (rereadTimer) {
    // Later calls keep the period that the first call derived from onTheFlyInterval.
    rereadTimer->start(rereadPeriodSec * 1000);
  } else {
    rereadTimer = new QTimer(this);
    connect(rereadTimer, &QTimer::timeout, this, &vyrCaster::slotReadMountPoints);
    const int firstMs =
        firstRereadDelayMs(currentDateAndTimeGPS().time(),
                           settings.value(QStringLiteral("onTheFlyInterval")).toString(),
                           rereadPeriodSec);
    rereadTimer->start(firstMs);
  }
}
