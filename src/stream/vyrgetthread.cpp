#include "vyrgetthread.h"

#include <QTcpSocket>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "vyrblocking.h"
#include "vyrconstants.h"
#include "vyrdecoderchoice.h"
#include "vyrntriprequest.h"
#include "vyrutils.h"

QTcpSocket* vyrGetThread::request(const QUrl& mountPoint, const QByteArray& latitude,
                                  const QByteArray& longitude, const QByteArray& nmea, int timeOut,
                                  QString& msg) {
  return ntrip::sendRequest(mountPoint, latitude, longitude, nmea, timeOut, msg);
}

namespace {
// The receiver, noting in flag that it was called: something reached an output.
template <typename... Args>
t_decoderReceiver<Args...> noting(t_decoderReceiver<Args...> receiver, std::atomic<bool>& flag) {
  if (receiver.call)
    receiver.call = [call = receiver.call, &flag](Args... args) {
      flag = true;
      call(args...);
    };
  return receiver;
}
} // namespace

vyrGetThread::vyrGetThread(const t_streamSettings& settings, const QUrl& mountPoint,
                           const QByteArray& format, const QByteArray& latitude,
                           const QByteArray& longitude, const QByteArray& nmea, int iMount,
                           const QSet<QByteArray>& takenIds, int sameNameBefore)
    : cfg(settings), mountPointUrl(mountPoint), format(format), latitudeText(latitude),
      longitudeText(longitude), nmea(nmea), mountIndex(iMount), fileMode(false) {
  stationId = mountPoint.path(QUrl::FullyDecoded).mid(1).toLatin1();
  casterSource = new t_casterSource(mountPointUrl, stationId, format, latitudeText, longitudeText,
                                    nmea, [this](const QByteArray& text) { log(text); });
  source.reset(casterSource);
  initialize(takenIds, sameNameBefore);
}

vyrGetThread::vyrGetThread(const t_streamSettings& settings, const QByteArray& fileName,
                           const QByteArray& format, t_timeContextPtr time)
    : cfg(settings), format(format), mountIndex(-1), fileMode(true), timeContext(std::move(time)) {
  stationId = fileName.mid(fileName.lastIndexOf('/') + 1).left(4);
  initialize(QSet<QByteArray>(), 0);
  t_fileSource* file = new t_fileSource(fileName);
  source.reset(file);
  inputName = file->inputName();
  QByteArray line;
  if (!file->openFile(line)) {
    log(line);
    std::fputs((line + '\n').constData(), stderr);
    std::fflush(stderr);
    startRefused = true;
    return;
  }
}

int vyrGetThread::endCode(int code) const {
  if (code != 0 || !fileMode || yielded.load())
    return code;
  const QByteArray line = "Nothing to write: no " + format + " data found in " + inputName;
  std::fputs((line + '\n').constData(), stderr);
  std::fflush(stderr);
  return 1;
}

void vyrGetThread::tellClock() {
  // Whatever comes after this is for the main thread.
  queuedToMain = true;
  if (!clockPending)
    return;
  clockPending = false;
  emit epochsTaken(pendingWeek, pendingSeconds);
}

void vyrGetThread::say(const QByteArray& line) {
  tellClock();
  if (linesHeld)
    heldLines << line;
  else
    emit newMessage(line);
}

void vyrGetThread::releaseHeldLines() {
  linesHeld = false;
  for (const QByteArray& line : std::exchange(heldLines, {}))
    emit newMessage(line);
}

void vyrGetThread::initialize(const QSet<QByteArray>& takenIds, int sameNameBefore) {
  // The stream thread only blocks on its socket or file: an event loop would
  // cost it a descriptor (the system may have none left) and never run.
  setEventDispatcher(new t_blockingThreadDispatcher);

  streamDecoder = nullptr;
  startRefused = false;
  originalStaID = stationId;
  reconnectSleep = [](int seconds) { return interruptibleSleep(seconds * 1000); };
  programEnd = [](int) {};
  if (!timeContext)
    timeContext = std::make_shared<t_timeContext>();

  if (!fileMode)
    applyDuplicateRule(takenIds, sameNameBefore);

  // Nobody watches a recorded stream for outages.
  if (fileMode)
    cfg.monitor.segmentLength = 0;
  monitor = new t_streamMonitor(
      stationId, cfg.monitor, [this](const QByteArray& line) { emit newMessage(line); },
      [this](const QByteArray& event) { callScript(event.constData()); });
  latency = !fileMode && cfg.monitor.perfInterval > 0
                ? new t_latencyStats(stationPrefix(stationId), cfg.monitor.perfInterval)
                : nullptr;
}

// Streams of one mountpoint name on several casters: the first keeps the name,
// the next ones end in 1, 2, ... (from the eleventh on the id grows by a digit).
void vyrGetThread::applyDuplicateRule(const QSet<QByteArray>& takenIds, int sameNameBefore) {
  int count = sameNameBefore;
  if (count < 0) {
    count = 0;
    const QStringList& entries = cfg.mountPoints;
    for (int i = 0; i < entries.size(); ++i) {
      const QStringList fields = entries[i].split(QLatin1Char(' '));
      if (fields.size() >= 2 && QUrl(fields[0]).path() == mountPointUrl.path() &&
          (i < mountIndex || mountIndex < 0))
        ++count;
    }
  }
  const auto candidate = [this](int n) {
    return n > 0 ? originalStaID.left(originalStaID.size() - 1) + QByteArray::number(n)
                 : originalStaID;
  };
  QByteArray id = candidate(count);
  if (takenIds.contains(id)) {
    const QByteArray taken = id;
    do
      id = candidate(++count);
    while (takenIds.contains(id));
    say(stationPrefix(id) + "Station id " + escapedPeerText(taken) +
        " is in use by another stream, " + escapedPeerText(id) + " chosen");
  }
  stationId = id;
}

vyrGetThread::~vyrGetThread() {
  // The owner stops the thread first; a running one is stopped, never cut off.
  if (isRunning()) {
    requestInterruption();
    wait();
  }
  // A thread that ran took its dispatcher with it; one that never ran did not.
  delete eventDispatcher();
  delete streamDecoder;
  delete monitor;
  delete latency;
}

void vyrGetThread::callScript(const char* event) {
  startAdvisoryScript(cfg.monitor.adviseScriptPath, stationId, event);
}

void vyrGetThread::log(const QByteArray& text) { limitedLine(stationPrefix(stationId) + text); }

void vyrGetThread::limitedLine(const QByteArray& line) {
  for (const QByteArray& out : repeatedLines.filterLine(line))
    say(out);
}

void vyrGetThread::flushRepeats() {
  for (const QByteArray& out : repeatedLines.flush())
    say(out);
}

QByteArray vyrGetThread::decoderLine(const QString& text) const {
  // Decoders put the id in as Latin-1 text, whatever its bytes.
  const QString ownPrefix = QString::fromLatin1(stationId) + QLatin1String(": ");
  return stationPrefix(stationId) +
         (text.startsWith(ownPrefix) ? text.mid(ownPrefix.size()) : text).toLocal8Bit();
}

bool vyrGetThread::takeNewFrames() {
  // Raw data has no frames: any byte is of its format.
  if (streamDecoder->framesFound == framesSeen && !dynamic_cast<vyrZeroDecoder*>(streamDecoder))
    return false;
  framesSeen = streamDecoder->framesFound;
  return true;
}

void vyrGetThread::requestInterruption() {
  QThread::requestInterruption();
  waker.wake();
}

void vyrGetThread::run() {
  waker.attachCurrentThread();
  struct Detach {
    t_waitWaker& waker;
    ~Detach() { waker.detach(); }
  } detach{waker};
  // Made without a maker that connects it first (tests): the lines go now.
  if (linesHeld)
    releaseHeldLines();
  if (startRefused) {
    programEnd(1);
    return;
  }
  source->setFilesBeside(recordSink ? recordSink->filesBeside() : 0);
  monitor->start();
  bool wrongEpochReported = false;
  const int init = initRun();
  bool streaming = init == 0;
  if (init != 0 && init != 1 && !stopRequested()) {
    log(connectFailure.isEmpty() ? QByteArray("initRun failed, reconnecting")
                                 : "initRun failed (" + connectFailure + "), reconnecting");
    reportedFailure = connectFailure;
    startFailed = true;
    streaming = tryReconnect();
  }
  while (streaming && !stopRequested())
    streaming = readCycle(wrongEpochReported);
  flushRepeats();
  // Whatever ended the stream, its last epoch is not lost.
  if (recordSink)
    recordSink->streamEnded();
  // Closed here, in the thread that made and used them: many streams ending
  // at once do it side by side, not one after the other in the owner's thread.
  source->giveBack();
  delete streamDecoder;
  streamDecoder = nullptr;
  recordSink.reset();
}

int vyrGetThread::initRun() {
  connectFailure.clear();
  switch (source->openSource(connectFailure)) {
  case t_streamSource::t_start::refused:
    return 1;
  case t_streamSource::t_start::failed:
    return -1;
  case t_streamSource::t_start::started:
    break;
  }
  // A reconnection keeps the decoder.
  if (!streamDecoder && !chooseDecoder())
    return 1;
  return 0;
}

void vyrGetThread::setReconnectPolicy(const t_reconnectPolicy& policy) {
  if (casterSource)
    casterSource->setReconnectPolicy(policy);
}

void vyrGetThread::setReadTimeout(int ms) {
  if (casterSource)
    casterSource->setReadTimeout(ms);
}

void vyrGetThread::setFrameTimeout(int ms) {
  if (casterSource)
    casterSource->setFrameTimeout(ms);
}

bool vyrGetThread::chooseDecoder() {
  const t_decoderChoice choice = decoderFor(format, stationId, cfg.decoders);
  if (!choice.create) {
    log("Unknown data format " + escapedPeerText(format));
    if (fileMode) {
      std::fputs("Uknown data format\n", stderr);
      std::fflush(stderr);
      programEnd(1);
    }
    return false;
  }
  emit newMessage("Get Data: " + escapedPeerText(stationId) + " " + choice.description);
  // The decoder's log lines leave through this thread, as its own do; its
  // ephemerides and correction lines go where the stream's maker said.
  t_decoderReceivers receivers = outputReceivers;
  receivers.observations = &stepObs;
  receivers.message = {this, [this](QByteArray msg) {
                         for (const QByteArray& out : signalledLines.filterLine(msg))
                           emit newMessage(out);
                       }};
  // What reaches an output counts as written (file mode's end asks).
  receivers.gpsEphemeris = noting(receivers.gpsEphemeris, yielded);
  receivers.glonassEphemeris = noting(receivers.glonassEphemeris, yielded);
  receivers.correctionLine = noting(receivers.correctionLine, yielded);
  receivers.time = timeContext;
  // The data clock is said before whatever the call stamps or files.
  receivers.post = [this](QObject* context, std::function<void()> call) {
    tellClock();
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
  };
  // The stream's own files, written here in the stream thread.
  if (recordSink) {
    t_recordSink* sink = recordSink.get();
    receivers.rawBytes = [sink](const char* bytes, int size) { sink->rawBytes(bytes, size); };
    if (sink->takesCorrections())
      receivers.correctionRecord = [sink](const QStringList& lines, const QDateTime& received) {
        sink->correctionRecord(lines, received);
      };
  }
  streamDecoder = choice.create(receivers);
  return true;
}

// Waits and reconnects until a start succeeds; false when the thread must end.
bool vyrGetThread::tryReconnect() {
  if (recordSink)
    recordSink->streamReconnects();
  monitor->reconnectionBegins();
  for (;;) {
    source->dropConnection();
    if (!reconnectSleep(source->reconnectWait()) || stopRequested())
      return false;
    if (initRun() == 0) {
      monitor->attemptSucceeded();
      source->reconnected();
      reportedFailure.clear();
      return true;
    }
    if (stopRequested())
      return false;
    startFailed = true;
    // The caster's own answers are logged by initRun; a failed connection
    // only when its reason changes.
    if (!connectFailure.isEmpty() && connectFailure != reportedFailure) {
      log("Reconnection failed (" + connectFailure + ")");
      reportedFailure = connectFailure;
    }
    monitor->attemptFailed();
  }
}

// One read, decode and hand-over; false when the thread must end.
bool vyrGetThread::readCycle(bool& wrongEpochReported) {
  try {
    stepObs.records.clear();
    t_streamSource::t_block block = source->nextBlock();
    if (block.counted > 0)
      emit newBytes(stationId, double(block.counted));
    switch (block.kind) {
    case t_streamSource::t_block::t_kind::stopped:
      return false;
    case t_streamSource::t_block::t_kind::lost:
      log(block.reason);
      return tryReconnect();
    case t_streamSource::t_block::t_kind::ended:
      endOfFile(block.reason);
      return false;
    case t_streamSource::t_block::t_kind::data:
      break;
    }
    bytesTaken = true;
    if (startFailed) {
      // What was counted of the failure comes before its end.
      flushRepeats();
      log("Reconnection succeeded, data received again");
      startFailed = false;
    }
    QByteArray& buffer = block.bytes;
    monitor->bytesArrived();
    if (!decode(buffer))
      source->blockUnread(); // a decoding pause: the bytes were not looked at
    // Only data of the stream's format brings the reconnection wait back.
    if (takeNewFrames())
      source->framesFound();
    monitor->outageEndCheck();
    buffer.clear();

    // Logs what the stream is scanned for and empties the scan lists.
    scanStream(
        stationId, cfg.monitor.scanSetting, streamDecoder,
        [this](const QByteArray& line) { emit newMessage(line); },
        [this](const GPSDecoder::t_antInfo& ant, const QByteArray& point) {
          emit newAntCrd(stationId, ant.xx, ant.yy, ant.zz, point);
        });

    handOver(wrongEpochReported);
    // Garbage, or a byte now and then, would hold the stream for ever.
    const QByteArray stale = source->staleReason();
    if (!stale.isEmpty()) {
      log(stale);
      return tryReconnect();
    }
    return true;
  } catch (const std::exception& e) {
    log(e.what());
  } catch (...) {
    log("Unknown error while decoding");
  }
  // Observations decoded before the bad data are sound: they are not lost.
  handOver(wrongEpochReported);
  return tryReconnect();
}

bool vyrGetThread::decode(QByteArray& buffer) {
  bool decoded = false;
  const auto decodeOnce = [this, &buffer, &decoded]() {
    QStringList errmsg;
    const int result = streamDecoder->Decode(buffer.data(), int(buffer.size()), errmsg);
    decoded = true;
    // What a decoder reports itself; its texts may come at every epoch.
    // Some texts (a missing ephemeris, say) name no stream.
    for (const QString& line : errmsg) {
      tellClock();
      limitedLine(decoderLine(line));
    }
    return result;
  };
  if (cfg.monitor.segmentLength > 0)
    monitor->segmentStep(decodeOnce);
  else
    decodeOnce();
  // Counts that fell due come out even when the stream says nothing new.
  for (const QByteArray& out : repeatedLines.dueRepeats())
    emit newMessage(out);
  return decoded;
}

// Live: the GPS clock counted across the week boundary; currentSec is it in
// the week of the record.
bool vyrGetThread::acceptedEpoch(const t_obsInternal& record, double& currentSec) const {
  const t_gpsTime now = gpsTime::now();
  currentSec = now.sec + double(now.week - record.GPSWeek) * secondsPerWeek;
  return gpsTime::near(now, {record.GPSWeek, record.GPSWeeks});
}

// The step's records go on one epoch at a time, an epoch being a run of
// records of one time. Live, each epoch goes to the synchronizer at once; a
// recorded file's epochs of one read go there together, and to the RINEX
// thread, and only when something uses them.
void vyrGetThread::handOver(bool& wrongEpochReported) {
  std::vector<t_obsInternal>& batch = stepObs.records;
  char statID[sizeof(t_obsInternal::StatID)] = {};
  std::strncpy(statID, stationId.constData(), sizeof(statID) - 1);
  // The records handed on, named, in order: in place at the front of the
  // batch while none is added (as a rule), else in spill; and where each
  // epoch begins.
  size_t kept = 0;
  bool inPlace = true;
  std::vector<t_obsInternal>& spill = spilledRecords;
  spill.clear();
  std::vector<t_epochRun>& runs = epochRuns;
  runs.clear();
  const auto add = [&](const t_obsInternal& record, qint64 msec, bool first, bool newEpoch) {
    const size_t at = inPlace ? kept : spill.size();
    if (newEpoch || runs.empty() || runs.back().msec != msec)
      runs.push_back({at, msec, first});
    t_obsInternal* out;
    if (inPlace) {
      out = &batch[kept++];
      if (out != &record)
        *out = record;
    } else {
      spill.push_back(record);
      out = &spill.back();
    }
    std::memcpy(out->StatID, statID, sizeof(statID));
  };
  bool afterHeld = false;
  for (size_t i = 0; i < batch.size(); ++i) {
    const t_obsInternal obs = batch[i];
    double currentSec = 0.0;
    const qint64 t = epochMsec(obs.GPSWeek, obs.GPSWeeks);
    t_epochNeighbours<t_obsInternal>::t_result weighed;
    if (fileMode)
      weighed = fileEpochs.add(t, obs);
    else
      weighed.refused = !acceptedEpoch(obs, currentSec);
    if (weighed.refused) {
      if (!wrongEpochReported)
        log("Wrong observation epoch(s)");
      wrongEpochReported = true;
    }
    // Epochs after a gap in the recording, confirmed by this one.
    for (const auto& held : weighed.released) {
      if (inPlace) {
        spill.assign(batch.begin(), batch.begin() + long(kept));
        inPlace = false;
      }
      bool start = true;
      for (const t_obsInternal& record : held.records) {
        add(record, held.msec, false, start);
        start = false;
      }
      afterHeld = true;
    }
    if (fileMode ? !weighed.take : weighed.refused)
      continue;
    wrongEpochReported = false;
    if (latency) {
      const QByteArray line = latency->addEpoch(obs.GPSWeeks, currentSec);
      if (!line.isEmpty())
        emit newMessage(line);
    }
    // Only the first of the batch, and only when it was not dropped above.
    add(obs, t, i == 0, afterHeld);
    afterHeld = false;
  }
  if (inPlace)
    batch.resize(kept);
  const std::vector<t_obsInternal>& records = inPlace ? batch : spill;
  for (size_t r = 0; r < runs.size(); ++r) {
    const t_obsInternal* begin = records.data() + runs[r].begin;
    const t_obsInternal* end =
        records.data() + (r + 1 < runs.size() ? runs[r + 1].begin : records.size());
    if (!fileMode)
      handOverEpoch(begin, end, runs[r].first, runs[r].msec);
    else if (recordSink)
      recordSink->keepEpoch(begin, qsizetype(end - begin), runs[r].msec);
  }
  if (!records.empty()) {
    clockPending = true;
    pendingWeek = records.back().GPSWeek;
    pendingSeconds = records.back().GPSWeeks;
  }
  if (fileMode && !records.empty()) {
    yielded = true;
    if (!epochSink || epochSink->wantsEpochs())
      sendEpochs(runs.front().first, QList<t_obsInternal>(records.begin(), records.end()));
  }
  if (recordSink)
    recordSink->epochsHandedOn();
  batch.clear();
  source->blockHandedOn(std::exchange(queuedToMain, false));
}

// The record sink keeps its copies first; it writes after the hand-over, so
// that file work never delays the ports.
void vyrGetThread::handOverEpoch(const t_obsInternal* begin, const t_obsInternal* end,
                                 bool firstObs, qint64 msec) {
  if (recordSink)
    recordSink->keepEpoch(begin, qsizetype(end - begin), msec);
  if (!epochSink || epochSink->wantsEpochs())
    sendEpochs(firstObs, QList<t_obsInternal>(begin, end));
  if (recordSink)
    recordSink->epochsHandedOn();
}

void vyrGetThread::sendEpochs(bool firstObs, QList<t_obsInternal>&& records) {
  if (epochSink) {
    epochSink->takeEpochs(stationId, firstObs, std::move(records));
  } else {
    queuedToMain = true;
    emit newObs(stationId, firstObs, records);
  }
}

// File mode: the program ends through the main thread's event loop, after the
// observations already queued; the thread's end writes the last epoch.
void vyrGetThread::endOfFile(const QByteArray& failure) {
  if (!failure.isEmpty()) {
    log(failure);
    std::fputs((failure + '\n').constData(), stderr);
    std::fflush(stderr);
    programEnd(1);
    return;
  }
  // Raw bytes are written as they come.
  if (bytesTaken && dynamic_cast<vyrZeroDecoder*>(streamDecoder))
    yielded = true;
  std::fputs("no more data\n", stdout);
  std::fflush(stdout);
  programEnd(0);
}
