#include "vyrcaster.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyrconstants.h"
#include "vyrdecoderchoice.h"
#include "vyrgetthread.h"
#include "vyrintervalfile.h"
#include "vyrntriprequest.h"
#include "vyrnumbertext.h"
#include "vyroutport.h"
#include "vyrportrecord.h"
#include "vyrutils.h"

vyrCaster::vyrCaster(const t_casterSettingsSource& settingsSource, const t_lineSink& log)
    : settingsSource(settingsSource), rereadTimer(nullptr), rereadPeriodSec(secondsPerDay),
      inbox([this] {
        QMetaObject::invokeMethod(
            this, [this] { takeInbox(); }, Qt::QueuedConnection);
      }) {
  if (log)
    connect(this, &vyrCaster::newMessage, this, [log](const QByteArray& line) { log(line); });
  // File mode never reads the mountpoints, so the values are needed now.
  readSettings();
  openOutputs();
}

void vyrCaster::readSettings() {
  cfg = settingsSource ? settingsSource() : t_casterSettings();
  for (const QByteArray& problem : std::as_const(cfg.problems))
    emit newMessage(problem);
  samplingSec = cfg.samplingSec;
  waitSec = qMax(1, cfg.waitSec);
  oldEpochsSaid = !cfg.outFile.isEmpty() || cfg.outPort != 0;
}

QByteArray vyrCaster::skipReason(const t_mountPointEntry& e) const {
  if (e.url.host().isEmpty() ||
      ntrip::requestText(e.url, e.latitude, e.longitude, e.nmea, QString()).isEmpty())
    return "invalid URL";
  if (!decoderFor(e.format, QByteArray(), cfg.stream.decoders).create)
    return "unknown format " + escapedPeerText(e.format);
  return QByteArray();
}

vyrCaster::~vyrCaster() {
  stopThreads(threads);
  threads.clear();
  staIDs.clear();
  // Observations the threads sent before they ended are still waiting here.
  takeInbox();
  closeOutputs();
}

// Asks all of them at once, so that they end together within a second.
void vyrCaster::stopThreads(const QList<vyrGetThread*>& stopping) {
  for (vyrGetThread* t : stopping) {
    startRetries.remove(t);
    t->requestInterruption();
  }
  for (vyrGetThread* t : stopping) {
    t->wait();
    t->disconnect();
    delete t;
  }
}

void vyrCaster::addGetThread(vyrGetThread* getThread) {
  registerSharedMetaTypes();
  getThread->setEpochSink(this);
  if (streamConnector)
    streamConnector(getThread);
  getThread->releaseHeldLines();
  if (getThread->readsFile()) {
    // Nobody follows the file while a recorded stream is read.
    fileBlocks = true;
    // The file is read far faster than the epochs are taken: what waits for
    // them is bounded. Without ports nothing of it needs the main thread.
    if (!syncServer && !usyncServer) {
      if (obsFile && !textThread) {
        textThread = std::make_unique<t_jobThread>(8);
        // Writing the text costs a third of making it: it goes on beside.
        obsWriter = std::make_unique<t_jobThread>(4);
      }
    } else {
      inbox.setBound(8);
    }
  }
  staIDs << getThread->staID();
  threads << getThread;
  startThread(getThread);
}

// The system may refuse a thread (no memory for its stack, a limit reached):
// that stream says so once and is tried again on a connection's back-off,
// the others run on.
void vyrCaster::startThread(vyrGetThread* thread) {
  thread->start();
  if (thread->isRunning() || thread->isFinished()) {
    startRetries.remove(thread);
    return;
  }
  if (!startRetries.contains(thread))
    emit newMessage(stationPrefix(thread->staID()) +
                    "Cannot start the stream's thread, trying again");
  const int waitSec = startRetries[thread].nextWait();
  QTimer::singleShot(waitSec * 1000, this, [this, thread]() {
    if (startRetries.contains(thread))
      startThread(thread);
  });
}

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
    periodSec = secondsPerDay;
    target = 86399999;
  }
  const qint64 delay = target - msOfDay;
  return delay <= 29999 ? 30000 : int(delay);
}

void vyrCaster::setTimedReread(bool on) {
  timedReread = on;
  if (!on) {
    delete rereadTimer;
    rereadTimer = nullptr;
  }
}

void vyrCaster::slotReadMountPoints() {
  readSettings();
  const QStringList& entries = cfg.mountPoints;

  // The URLs that keep a stream running: an entry of two fields suffices.
  QSet<QUrl> listed;
  for (int i = 0; i < entries.size(); ++i) {
    const QString first = entries[i].section(QLatin1Char(' '), 0, 0);
    if (first.size() != entries[i].size())
      listed.insert(QUrl(first));
  }

  // Stop first what is no longer listed, so that its station id is free again.
  QList<vyrGetThread*> removed;
  for (vyrGetThread* t : threads) {
    if (!listed.contains(t->mountPoint()))
      removed << t;
  }
  for (vyrGetThread* t : removed) {
    threads.removeAll(t);
    staIDs.removeAll(t->staID());
  }
  stopThreads(removed);

  QSet<QUrl> running;
  for (const vyrGetThread* t : threads)
    running.insert(t->mountPoint());
  QSet<QByteArray> takenIds(staIDs.begin(), staIDs.end());

  // For each entry, the earlier ones of the same mountpoint name that run a
  // stream, which its station id is made from: an entry left out (too few
  // fields, a repeated URL, an unknown format) shifts no other stream's id.
  QList<int> sameNameBefore(entries.size(), 0);
  {
    QHash<QString, int> namesSeen;
    QSet<QUrl> urlsSeen;
    for (int i = 0; i < entries.size(); ++i) {
      t_mountPointEntry e;
      if (!parseMountPointEntry(entries[i], e) || urlsSeen.contains(e.url))
        continue;
      urlsSeen.insert(e.url);
      if (running.contains(e.url) || skipReason(e).isEmpty())
        sameNameBefore[i] = namesSeen[e.url.path()]++;
    }
  }

  // One stream per URL: a later entry of the same URL (another format, say)
  // is said to be left out, at every read, beside the count of streams.
  QSet<QUrl> listedUrls;
  QStringList skippedNow;
  // Said once while the entry stays as it is, not at every timed re-read.
  const auto skip = [this, &skippedNow](const QString& entry, const QByteArray& why) {
    const QString text = QString::fromUtf8(
        escapedPeerText(entry.section(QLatin1Char(' '), 0, 0).toUtf8()) + ": " + why);
    skippedNow << text;
    if (!skipped.contains(text))
      emit newMessage("Entry of mountPoints " + text.toUtf8() + ", no stream started");
  };
  for (int i = 0; i < entries.size(); ++i) {
    t_mountPointEntry e;
    if (!parseMountPointEntry(entries[i], e)) {
      const QString first = entries[i].section(QLatin1Char(' '), 0, 0);
      skip(QUrl(first).toString(QUrl::RemoveUserInfo),
           "fewer than five fields (" +
               QByteArray::number(entries[i].split(QLatin1Char(' ')).size()) + ")");
      continue;
    }
    if (listedUrls.contains(e.url)) {
      emit newMessage(escapedPeerText(e.url.toString(QUrl::RemoveUserInfo).toUtf8()) + " " +
                      escapedPeerText(e.format) +
                      ": Entry ignored, an earlier entry has the same URL");
      skippedNow << e.url.toString(QUrl::RemoveUserInfo) + ": same URL as an earlier entry";
      continue;
    }
    listedUrls.insert(e.url);
    if (running.contains(e.url))
      continue;
    const QByteArray why = skipReason(e);
    if (!why.isEmpty()) {
      skip(e.url.toString(QUrl::RemoveUserInfo), why);
      continue;
    }
    vyrGetThread* t = new vyrGetThread(cfg.stream, e.url, e.format, e.latitude, e.longitude, e.nmea,
                                       i, takenIds, sameNameBefore[i]);
    takenIds.insert(t->staID());
    running.insert(e.url);
    addGetThread(t);
  }

  skipped = skippedNow;

  emit mountPointsRead(threads);
  emit newMessage(
      QStringLiteral("Configuration read: %1 stream(s)").arg(threads.size()).toLatin1());

  if (!timedReread)
    return;
  if (rereadTimer) {
    rereadTimer->start(rereadPeriodSec * 1000);
  } else {
    rereadTimer = new QTimer(this);
    connect(rereadTimer, &QTimer::timeout, this, &vyrCaster::slotReadMountPoints);
    const int firstMs =
        firstRereadDelayMs(currentDateAndTimeGPS().time(), cfg.rereadInterval, rereadPeriodSec);
    rereadTimer->start(firstMs);
  }
}

void vyrCaster::openOutputs() {
  const int portNumber = cfg.outPort;
  if (!cfg.outFile.isEmpty()) {
    // A file that does not open is tried again at every released second.
    obsFile = new t_intervalFile("observation file", "vyrCaster: ", [this](const QByteArray& line) {
      emit newMessage(line);
    });
    obsFile->open(cfg.outFile, cfg.append);
  }

  if (portNumber != 0)
    syncServer = openPort(portNumber, "vyrCaster: cannot listen on sync port",
                          &vyrCaster::slotNewConnection, syncClients);
  const int uPort = cfg.outUPort;
  if (uPort != 0)
    usyncServer = openPort(uPort, "vyrCaster: cannot listen on usync port",
                           &vyrCaster::slotNewUConnection, usyncClients);
}

// The server runs on without clients when it cannot listen.
QTcpServer* vyrCaster::openPort(int portNumber, const QByteArray& failure,
                                void (vyrCaster::*accept)(), QList<QTcpSocket*>*& clients) {
  QTcpServer* server = new QTcpServer(this);
  if (!listenOutputPort(server, portNumber,
                        [this](const QByteArray& why) { emit newMessage("vyrCaster: " + why); })) {
    const QByteArray line = failure + " " + QByteArray::number(portNumber) + ": " +
                            listenFailureReason(server, portNumber);
    listenFailureLines << line;
    emit newMessage(line);
  }
  connect(server, &QTcpServer::newConnection, this, accept);
  clients = new QList<QTcpSocket*>;
  return server;
}

// Seconds still waiting for late streams go out as they are: no stream
// delivers any more.
void vyrCaster::closeOutputs() {
  // The text thread's last epochs first; then its state is the main thread's.
  if (textThread)
    postText();
  textThread.reset();
  obsWriter.reset();
  epochBuffer.releaseAll(
      [this](qint64 sec, const QList<t_obsInternal>& list) { dumpEpoch(sec, list); });
  flushOutputClients(syncClients);
  flushOutputClients(usyncClients);
  writeObsFile();
  delete obsFile;
  obsFile = nullptr;
  // The client sockets are children of their server.
  delete syncServer;
  syncServer = nullptr;
  delete usyncServer;
  usyncServer = nullptr;
  delete syncClients;
  syncClients = nullptr;
  delete usyncClients;
  usyncClients = nullptr;
}

void vyrCaster::slotNewConnection() {
  const int count = adoptOutputClient(syncServer, syncClients);
  if (count > 0)
    emit newMessage("New Connection # " + QByteArray::number(count));
}

void vyrCaster::slotNewUConnection() {
  const int count = adoptOutputClient(usyncServer, usyncClients);
  if (count > 0)
    emit newMessage("New Connection (usync) # " + QByteArray::number(count));
}

void vyrCaster::takeEpochs(const QByteArray& staID, bool firstObs, QList<t_obsInternal>&& records) {
  if (textThread) {
    // Gathered into jobs of a few hundred records: a wake of the text thread
    // per decoding step would cost more than its work.
    textRecords += records.size();
    textPending.push_back({staID, firstObs, std::move(records)});
    if (textRecords >= 512)
      postText();
    return;
  }
  inbox.add(staID, firstObs, std::move(records));
}

bool vyrCaster::wantsEpochs() const {
  return obsFile || syncServer || usyncServer || oldEpochsSaid;
}

void vyrCaster::postText() {
  if (textPending.empty())
    return;
  textThread->post([this, entries = std::move(textPending)]() mutable {
    for (t_epochInbox::t_entry& e : entries)
      fileEpochs(e.staID, e.firstObs, e.records, nullptr);
  });
  textPending = std::vector<t_epochInbox::t_entry>();
  textRecords = 0;
}

void vyrCaster::takeInbox() {
  QByteArray unsynced;
  for (t_epochInbox::t_entry& e : inbox.take())
    fileEpochs(e.staID, e.firstObs, e.records, usyncClients ? &unsynced : nullptr);
  if (!unsynced.isEmpty())
    writeToOutputClients(usyncClients, unsynced);
}

// One epoch of one stream: its observations go to the unsynchronized clients
// at once, in one write each, and their records are filed under their second.
void vyrCaster::newObs(QByteArray staID, bool firstObs, QList<t_obsInternal> epoch) {
  QByteArray unsynced;
  fileEpochs(staID, firstObs, epoch, usyncClients ? &unsynced : nullptr);
  if (!unsynced.isEmpty())
    writeToOutputClients(usyncClients, unsynced);
}

void vyrCaster::fileEpochs(const QByteArray& staID, bool firstObs, QList<t_obsInternal>& epoch,
                           QByteArray* unsynced) {
  // The stream thread names the records already, as a rule: then the list
  // is taken as it is, without a copy.
  char statID[sizeof(t_obsInternal::StatID)] = {};
  std::strncpy(statID, staID.constData(), sizeof(statID) - 1);
  for (qsizetype i = 0; i < epoch.size(); ++i)
    if (std::memcmp(epoch.at(i).StatID, statID, sizeof(statID)) != 0)
      std::memcpy(epoch[i].StatID, statID, sizeof(statID));
  if (unsynced) {
    for (const t_obsInternal& rec : std::as_const(epoch)) {
      unsynced->append("BEGOBS", 6);
      portRecord::append(*unsynced, rec);
    }
  }

  for (qsizetype i = 0; i < epoch.size(); ++i) {
    const t_obsInternal& rec = epoch.at(i);
    const qint64 key = epochKey(rec.GPSWeek, rec.GPSWeeks);
    const bool filed =
        epochBuffer.add(key, rec, waitSec, [this](qint64 sec, const QList<t_obsInternal>& list) {
          dumpEpoch(sec, list);
        });
    // Said once per decoding step of the stream: for its first observation
    // (firstObs is about that one).
    if (!filed && firstObs && i == 0) {
      if (!cfg.outFile.isEmpty() || cfg.outPort != 0) {
        const QByteArray kind = "Station " + stationPrefix(staID) + "old epoch ";
        for (const QByteArray& line : repeatedLines.filterLine(
                 kind, kind + QByteArray::number(key - qint64(rec.GPSWeek) * secondsPerWeek) +
                           " thrown away"))
          emit newMessage(line);
      }
    }
  }
}

namespace {
// A recorded file's plain text is most of what its conversion writes: the
// line is laid out in place, in room for its longest form, once.
void appendObsLine(QByteArray& out, const t_obsInternal& o) {
  const int integerRoom = 24;
  const int fixedRoom = 15 + numberText::maxFixedLength;
  const size_t idLength = strnlen(o.StatID, sizeof(o.StatID));
  const qsizetype old = out.size();
  out.resize(old + qsizetype(idLength) + 6 + 4 * integerRoom + 9 * fixedRoom);
  char* p = out.data() + old;
  std::memcpy(p, o.StatID, idLength);
  p += idLength;
  *p++ = ' ';
  *p++ = o.satSys;
  p = numberText::integer(p, o.satNum, 2, true);
  *p++ = ' ';
  p = numberText::integer(p, o.GPSWeek, 4);
  *p++ = ' ';
  p = numberText::fixed(p, o.GPSWeeks, 14, 7);
  for (double v : {o.C1, o.C2, o.P1, o.P2, o.L1, o.L2, o.S1, o.S2}) {
    *p++ = ' ';
    p = numberText::fixed14dot3(p, v) ? p + 14 : numberText::fixed(p, v, 14, 3);
  }
  *p++ = ' ';
  p = numberText::integer(p, o.SNR1, 0);
  *p++ = ' ';
  p = numberText::integer(p, o.SNR2, 0);
  *p++ = '\n';
  out.resize(p - out.constData());
}
} // namespace

// One epoch per station and second: of the exact epochs that a stream faster
// than 1 Hz (or one between whole seconds) filed under this second, the one
// nearest to it, each satellite once (its latest arrival). The records' own
// station ids serve as keys: a second of many streams costs no copies.
QList<const t_obsInternal*> vyrCaster::epochOfSecond(qint64 key,
                                                     const QList<t_obsInternal>& records) {
  const qint64 secondMsec = key * 1000;
  // As a rule the second holds one epoch of one station, each satellite once:
  // that is taken as it is.
  if (const qsizetype n = records.size(); n > 0 && n <= 64) {
    const t_obsInternal& first = records[0];
    const qint64 msec = epochMsec(first.GPSWeek, first.GPSWeeks);
    bool plain = true;
    for (qsizetype i = 1; plain && i < n; ++i) {
      const t_obsInternal& r = records[i];
      plain = std::strncmp(r.StatID, first.StatID, sizeof(r.StatID)) == 0 &&
              epochMsec(r.GPSWeek, r.GPSWeeks) == msec;
      for (qsizetype j = 0; plain && j < i; ++j)
        plain = records[j].satNum != r.satNum || records[j].satSys != r.satSys;
    }
    if (plain) {
      QList<const t_obsInternal*> epoch;
      epoch.reserve(n);
      for (const t_obsInternal& r : records)
        epoch << &r;
      return epoch;
    }
  }
  // By station: its index and the epoch chosen.
  std::unordered_map<std::string_view, std::pair<int, qint64>> chosen;
  std::vector<qint64> msecs(size_t(records.size()));
  for (qsizetype i = 0; i < records.size(); ++i) {
    const t_obsInternal& r = records[i];
    const qint64 msec = epochMsec(r.GPSWeek, r.GPSWeeks);
    msecs[size_t(i)] = msec;
    const auto [it, added] =
        chosen.try_emplace(std::string_view(r.StatID), int(chosen.size()), msec);
    qint64& best = it->second.second;
    if (!added && (qAbs(msec - secondMsec) < qAbs(best - secondMsec) ||
                   (qAbs(msec - secondMsec) == qAbs(best - secondMsec) && msec < best)))
      best = msec;
  }
  // The records of the chosen epochs by station and satellite, in list order
  // within each: the first of each is taken.
  std::vector<std::pair<quint64, qsizetype>> candidates;
  candidates.reserve(size_t(records.size()));
  for (qsizetype i = 0; i < records.size(); ++i) {
    const t_obsInternal& r = records[i];
    const auto& station = chosen.find(std::string_view(r.StatID))->second;
    if (msecs[size_t(i)] == station.second)
      candidates.emplace_back(
          (quint64(station.first) << 40) | (quint64(uchar(r.satSys)) << 32) | quint32(r.satNum), i);
  }
  std::sort(candidates.begin(), candidates.end());
  std::vector<bool> taken(size_t(records.size()), false);
  for (size_t c = 0; c < candidates.size(); ++c)
    if (c == 0 || candidates[c].first != candidates[c - 1].first)
      taken[size_t(candidates[c].second)] = true;

  QList<const t_obsInternal*> epoch;
  epoch.reserve(qsizetype(candidates.size()));
  for (qsizetype i = 0; i < records.size(); ++i) {
    if (taken[size_t(i)])
      epoch << &records[i];
  }
  return epoch;
}

void vyrCaster::dumpEpoch(qint64 key, const QList<t_obsInternal>& records) {
  // Not sampled, or nobody to write to (the last client gone, say).
  const bool selected = samplingSec == 0 || key % samplingSec == 0;
  if (!selected || (!obsFile && (!syncClients || syncClients->isEmpty())))
    return;
  const QList<const t_obsInternal*> epoch = epochOfSecond(key, records);
  if (epoch.isEmpty())
    return;
  if (obsFile) {
    obsPending += "BEGEPOCH\n";
    for (const t_obsInternal* r : epoch)
      appendObsLine(obsPending, *r);
    obsPending += "ENDEPOCH\n";
    // A reader of a live file sees every second once it is released.
    if (!fileBlocks || obsPending.size() >= recordedFileBlockBytes)
      writeObsFile();
  }
  if (syncClients) {
    QByteArray bytes = QByteArrayLiteral("BEGEPOCH");
    bytes.reserve(16 + epoch.size() * portRecord::size);
    for (const t_obsInternal* r : epoch)
      portRecord::append(bytes, *r);
    bytes += QByteArrayLiteral("ENDEPOCH");
    writeToOutputClients(syncClients, bytes);
  }
}

void vyrCaster::writeObsFile() {
  if (obsWriter && obsFile && !obsPending.isEmpty()) {
    obsWriter->post([file = obsFile, bytes = std::exchange(obsPending, QByteArray())] {
      file->add(bytes);
      file->write();
    });
    obsPending.reserve(recordedFileBlockBytes + 64 * 1024);
    return;
  }
  if (obsFile && !obsPending.isEmpty()) {
    obsFile->add(obsPending);
    obsFile->write();
  }
  obsPending.clear();
}
