/*
 * Runs one stream from the caster request, or from a recorded file, to decoded observations. The
 * constructor settles the station id and creates the helpers; run() then starts the stream through
 * initRun and repeats readCycle until the data end, a stop is requested or a start fails for good.
 * Each cycle reads bytes, decodes them and passes the observations to the RINEX writer first and
 * to the receivers of newObs last. Failures while streaming go through tryReconnect, which keeps
 * the decoder. The decoder is shared with slotNewEphGPS, which runs outside the stream thread, so
 * threadMutex guards it.
 */
#include "vyrgetthread.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpSocket>
#include <cmath>
#include <cstdio>
#include <exception>

#include "RTCM2/RTCM2Decoder.h"
#include "vyrapp.h"
#include "vyrblocking.h"
#include "vyrdecoderchoice.h"
#include "vyrrinex.h"
#include "vyrtabledlg.h"
#include "vyrutils.h"

namespace {
const char* const userAgent = "User-Agent: NTRIP VYR/1.6.1\r\n";

// A mountpoint without a port is an NTRIP caster's usual one.
int casterPortOf(const QUrl& url) { return url.port(2101); }

bool hasControlCharacters(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      return true;
  }
  return false;
}

// Degrees and minutes as the GGA sentence writes them. The minutes are rounded
// to the 4 decimals printed, carrying into the degrees, so 60.0000 never shows.
QByteArray degreesMinutes(double value, int degreeDigits) {
  // The value must not be negative; ggaSentence removes the sign first. With 3 degree digits, 8.5
  // gives 300000 ten-thousandths of a minute and so "00830.0000". With 2 digits, 52.99999999
  // rounds to 600000, which carries and gives "5300.0000".
  int degrees = int(value);
  qint64 tenThousandths = qRound64((value - degrees) * 60.0 * 10000.0);
  if (tenThousandths >= 600000) {
    ++degrees;
    tenThousandths -= 600000;
  }
  return QByteArray::number(degrees).rightJustified(degreeDigits, '0') +
         QByteArray::number(tenThousandths / 10000).rightJustified(2, '0') + '.' +
         QByteArray::number(tenThousandths % 10000).rightJustified(4, '0');
}
// A text that is no usable number reads as 0 (also one too large to convert).
double positionValue(const QByteArray& text) {
  const double v = text.toDouble();
  return std::isfinite(v) && std::fabs(v) < 1e6 ? v : 0.0;
}
} // namespace

QByteArray vyrGetThread::ggaSentence(const QByteArray& latitude, const QByteArray& longitude) {
  double lat = positionValue(latitude);
  double lon = positionValue(longitude);
  QByteArray latLetter = "N";
  QByteArray lonLetter = "E";
  // Brings the longitude to a non-negative value with its letter: 352.5 becomes 7.5 W, -7.5
  // becomes 7.5 W and -200 becomes 160 E.
  if (lon > 180) {
    lon = 360 - lon;
    lonLetter = "W";
  }
  if (lon >= -180 && lon < 0) {
    lon = -lon;
    lonLetter = "W";
  }
  if (lon < -180) {
    lon = lon + 360;
    lonLetter = "E";
  }
  if (lat < 0) {
    lat = -lat;
    latLetter = "S";
  }
  const QTime now = currentDateTimeUtc().time();
  const QByteArray sentence = "GPGGA," + now.toString(QStringLiteral("hhmmss")).toLatin1() + ',' +
                              degreesMinutes(lat, 2) + ',' + latLetter + ',' +
                              degreesMinutes(lon, 3) + ',' + lonLetter +
                              ",1,05,1.00,+00100,M,10.000,M,,";
  // The NMEA checksum is the XOR of the characters between '$' and '*', so both are added only
  // afterwards. It takes two hex digits, hence the padding for values below 16.
  unsigned char checksum = 0;
  for (const char c : sentence)
    checksum ^= static_cast<unsigned char>(c);
  return '$' + sentence + '*' + QByteArray::number(checksum, 16).toUpper().rightJustified(2, '0') +
         "\r\n";
}

QByteArray vyrGetThread::requestText(const QUrl& mountPoint, const QByteArray& latitude,
                                     const QByteArray& longitude, const QByteArray& nmea,
                                     const QString& proxyHost) {
  // The path is checked in decoded form, so an encoded line break such as %0D%0A is refused too.
  // The empty result is what request() recognizes as a refused URL.
  const QString host = mountPoint.host(QUrl::FullyEncoded);
  // Nothing from the entry may end a header line early.
  if (hasControlCharacters(host) || hasControlCharacters(mountPoint.path(QUrl::FullyDecoded)))
    return QByteArray();

  // Credentials are decoded before they go into Base64: the user a%40b with password c is sent as
  // the encoding of "a@b:c".
  const QByteArray user =
      QByteArray::fromPercentEncoding(mountPoint.userName(QUrl::FullyEncoded).toLatin1());
  const QByteArray password =
      QByteArray::fromPercentEncoding(mountPoint.password(QUrl::FullyEncoded).toLatin1());
  QByteArray authorization;
  if (!user.isEmpty() || !password.isEmpty())
    authorization = "Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";

  QByteArray path = mountPoint.path(QUrl::FullyEncoded).toLatin1();
  QByteArray text;
  if (proxyHost.isEmpty()) {
    if (!path.startsWith('/'))
      path = "/";
    text = "GET " + path + " HTTP/1.0\r\n" + userAgent + authorization + "\r\n";
  } else {
    // Proxies want an absolute URL; the source table's empty path becomes "/".
    QUrl absolute;
    absolute.setScheme(QStringLiteral("http"));
    absolute.setHost(mountPoint.host());
    absolute.setPort(casterPortOf(mountPoint));
    absolute.setPath(path.isEmpty() ? QStringLiteral("/") : QString::fromLatin1(path),
                     QUrl::StrictMode);
    text = "GET " + absolute.toEncoded() + " HTTP/1.0\r\n" + userAgent +
           "Host: " + host.toLatin1() + "\r\n" + authorization + "\r\n";
  }

  // The sentence follows the empty line that ends the header. The path includes its slash, so a
  // source table request ("/" or empty) gets no position, and neither does a one-letter
  // mountpoint.
  if (nmea == "yes" && path.size() > 2 && !path.contains(".skl"))
    text += ggaSentence(latitude, longitude);
  return text;
}

QTcpSocket* vyrGetThread::request(const QUrl& mountPoint, const QByteArray& latitude,
                                  const QByteArray& longitude, const QByteArray& nmea, int timeOut,
                                  QString& msg) {
  QSettings settings;
  const QString proxyHost = settings.value(QStringLiteral("proxyHost")).toString();
  const int proxyPort = settings.value(QStringLiteral("proxyPort")).toInt();

  // The text is built before a socket exists, so a refused URL opens no connection.
  const QByteArray text = requestText(mountPoint, latitude, longitude, nmea, proxyHost);
  if (text.isEmpty()) {
    msg += QStringLiteral("Invalid mountpoint URL\n");
    return nullptr;
  }

  // The socket gets no parent, because it belongs to the calling thread and the caller must delete
  // it there. timeOut applies to connecting and to writing separately, so a call can take about
  // twice as long.
  QTcpSocket* socket = new QTcpSocket();
  if (proxyHost.isEmpty())
    socket->connectToHost(mountPoint.host(), quint16(casterPortOf(mountPoint)));
  else
    socket->connectToHost(proxyHost, quint16(proxyPort));
  if (!waitConnected(*socket, timeOut)) {
    msg += QStringLiteral("Connect timeout\n");
    delete socket;
    return nullptr;
  }

  socket->write(text);
  if (!waitWritten(*socket, timeOut)) {
    msg += QStringLiteral("Write timeout\n");
    delete socket;
    return nullptr;
  }
  return socket;
}

namespace {
// Bounds the reply line: a caster's is a few bytes.
const int maxReplyLine = 4096;

vyrGetThread::t_rinexFactory& rinexFactory() {
  static vyrGetThread::t_rinexFactory factory;
  return factory;
}

// One line of the caster's reply, waited for until the deadline.
bool readReplyLine(QTcpSocket& socket, const QDeadlineTimer& deadline, QByteArray& line) {
  for (;;) {
    // A line without an end is handed out once 4096 bytes are buffered, so a peer that sends no
    // line break cannot make the buffer grow until the deadline.
    if (socket.canReadLine() || socket.bytesAvailable() >= maxReplyLine) {
      line = socket.readLine(maxReplyLine);
      return true;
    }
    // Waits for more than is buffered: half a line already counts as available data, and waiting
    // merely for data would return at once and spin. The deadline is the caller's, so several
    // lines share one time limit.
    const qint64 left = deadline.remainingTime();
    if (left <= 0 || !waitForMoreData(socket, int(left)))
      return false;
  }
}

void exitEventLoop(int code) {
  // The queued call lets a stream thread end the main thread's loop. It also works before exec()
  // has started, when a direct exit() would have no effect.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
} // namespace

// Takes effect for threads constructed afterwards, since the writer is created in the constructor.
// An empty factory brings back vyrRinex.
void vyrGetThread::setRinexFactory(const t_rinexFactory& factory) { rinexFactory() = factory; }

vyrGetThread::vyrGetThread(const QUrl& mountPoint, const QByteArray& format,
                           const QByteArray& latitude, const QByteArray& longitude,
                           const QByteArray& nmea, int iMount, const QList<QByteArray>& takenIds)
    : mountPointUrl(mountPoint), format(format), latitudeText(latitude), longitudeText(longitude),
      nmea(nmea), mountIndex(iMount), fileMode(false) {
  // The leading slash is dropped: the path "/WTZR0" gives the id "WTZR0". The id must be set
  // before initialize(), which derives the final one and passes it on.
  stationId = mountPoint.path(QUrl::FullyDecoded).mid(1).toLatin1();
  initialize(takenIds);
}

vyrGetThread::vyrGetThread(const QByteArray& fileName, const QByteArray& format)
    : format(format), mountIndex(-1), fileMode(true) {
  // The id is the first four characters of the bare file name: "/data/WTZR1230.rtc" gives "WTZR".
  // Without a slash lastIndexOf returns -1, and the name is taken from its start.
  stationId = fileName.mid(fileName.lastIndexOf('/') + 1).left(4);
  initialize(QList<QByteArray>());
  if (!rinexWriter) {
    std::fputs("no RINEX path specified\n", stderr);
    std::fflush(stderr);
    // A constructor cannot stop the program by itself here, so run() sees this flag and ends it
    // with exit code 1.
    startRefused = true;
    return;
  }
  inputFile = new QFile(QString::fromLocal8Bit(fileName));
  // Unreadable, it reads as exhausted at the first cycle.
  if (!inputFile->open(QIODevice::ReadOnly))
    log(": Cannot open input file " + fileName + ": " + inputFile->errorString().toLocal8Bit());
}

void vyrGetThread::initialize(const QList<QByteArray>& takenIds) {
  // The log connection comes first because applyDuplicateRule below may already emit a message.
  vyrApp* app = qobject_cast<vyrApp*>(QCoreApplication::instance());
  if (app)
    connect(this, &vyrGetThread::newMessage, app, &vyrApp::slotMessage);

  streamDecoder = nullptr;
  casterSocket = nullptr;
  inputFile = nullptr;
  rinexWriter = nullptr;
  readTimeout = 20000;
  reconnectDelay = 1;
  startRefused = false;
  originalStaID = stationId;
  reconnectSleep = [](int seconds) { return interruptibleSleep(seconds * 1000); };
  programEnd = exitEventLoop;

  // Must run before the monitor, the latency statistics and the RINEX writer are created, as they
  // are given stationId at construction. originalStaID keeps the name that the caster knows.
  if (!fileMode)
    applyDuplicateRule(takenIds);

  monitorCfg = t_monitorSettings::fromSettings(fileMode);
  monitor = new t_streamMonitor(
      stationId, monitorCfg, [this](const QByteArray& line) { emit newMessage(line); },
      [this](const QByteArray& event) { callScript(event.constData()); });
  latency = !fileMode && monitorCfg.perfInterval > 0
                ? new t_latencyStats(stationId + ": ", monitorCfg.perfInterval)
                : nullptr;

  QSettings settings;
  rinexSampling = settings.value(QStringLiteral("rnxSampl")).toInt();
  if (!settings.value(QStringLiteral("rnxPath")).toString().isEmpty()) {
    const t_rinexFactory& factory = rinexFactory();
    rinexWriter =
        factory ? factory(stationId, mountPointUrl, format, latitudeText, longitudeText, nmea)
                : new vyrRinex(stationId, mountPointUrl, format, latitudeText, longitudeText, nmea);
    rinexWriter->setMessageSink([this](const QByteArray& line) { emit newMessage(line); });
  }

  if (app)
    connect(app, &vyrApp::newEphGPS, this, &vyrGetThread::slotNewEphGPS);
  // Spreads the connections of many streams a little.
  QThread::msleep(100);
}

// Streams of one mountpoint name on several casters: the first keeps the name,
// the next ones end in 1, 2, ... (from the eleventh on the id grows by a digit).
void vyrGetThread::applyDuplicateRule(const QList<QByteArray>& takenIds) {
  // Counts the entries with the same path that stand before this one, or all of them when the
  // index is negative. For WTZR0 listed on three casters the third entry counts 2 and becomes
  // WTZR2.
  const QStringList entries = QSettings().value(QStringLiteral("mountPoints")).toStringList();
  int count = 0;
  for (int i = 0; i < entries.size(); ++i) {
    const QStringList fields = entries[i].split(QLatin1Char(' '));
    if (fields.size() >= 2 && QUrl(fields[0]).path() == mountPointUrl.path() &&
        (i < mountIndex || mountIndex < 0))
      ++count;
  }
  const auto candidate = [this](int n) {
    return n > 0 ? originalStaID.left(originalStaID.size() - 1) + QByteArray::number(n)
                 : originalStaID;
  };
  QByteArray id = candidate(count);
  // The count alone is not enough: a running stream keeps its id when the list is edited, so the
  // position of a new entry can lead to an id still in use. Counting goes on until a free one is
  // found.
  if (takenIds.contains(id)) {
    const QByteArray taken = id;
    do
      id = candidate(++count);
    while (takenIds.contains(id));
    emit newMessage(id + ": Station id " + taken + " is in use by another stream, " + id +
                    " chosen");
  }
  stationId = id;
}

vyrGetThread::~vyrGetThread() {
  // The owner stops the thread first; a running one is stopped, never cut off.
  if (isRunning()) {
    // The wait must come before the deletions below, because run() uses these objects until it
    // returns.
    requestInterruption();
    wait();
  }
  delete casterSocket;
  delete streamDecoder;
  delete rinexWriter;
  delete inputFile;
  delete monitor;
  delete latency;
}

void vyrGetThread::callScript(const char* event) {
  QMutexLocker locker(&threadMutex);
  startAdvisoryScript(monitorCfg.adviseScriptPath, stationId, event);
}

void vyrGetThread::slotNewEphGPS(gpsephemeris gpseph) {
  // Only RTCM 2 decoders keep GPS ephemerides (for their corrections).
  QMutexLocker locker(&threadMutex);
  // Before the stream has started streamDecoder is null; the cast then yields null and the
  // ephemeris is dropped.
  if (RTCM2Decoder* decoder = dynamic_cast<RTCM2Decoder*>(streamDecoder)) {
    QString storedPRN;
    QList<int> IODs;
    decoder->storeEph(gpseph, storedPRN, IODs);
  }
}

void vyrGetThread::run() {
  if (startRefused) {
    programEnd(1);
    return;
  }
  monitor->start();
  bool wrongEpochReported = false;
  // initRun returns 0 for a started stream, 1 when trying again would not help and -1 for a
  // failure worth retrying. Here 1 ends the thread, while inside tryReconnect any result but 0
  // counts as a failed attempt.
  const int init = initRun();
  bool streaming = init == 0;
  if (init != 0 && init != 1 && !stopRequested()) {
    log(": initRun failed, reconnecting");
    streaming = tryReconnect();
  }
  while (streaming && !stopRequested())
    streaming = readCycle(wrongEpochReported);
  // Whatever ended the stream, its last epoch is not lost.
  if (rinexWriter)
    rinexWriter->flushEpochs();
  // Closed here, in the thread that made it.
  delete casterSocket;
  casterSocket = nullptr;
}

int vyrGetThread::initRun() {
  if (!fileMode) {
    QString msg;
    casterSocket = request(mountPointUrl, latitudeText, longitudeText, nmea, readTimeout, msg);
    if (!casterSocket)
      return -1;
    QByteArray replyLine;
    // A stop request also makes readReply fail, and that is not logged as a timeout.
    if (!readReply(replyLine)) {
      if (!stopRequested())
        log(": Response Timeout");
      return -1;
    }
    if (replyLine.contains("Unauthorized")) {
      log(": Caster Response: " + replyLine +
          "          Adjust User-ID and Password Register, see\n          " +
          registrationAddress());
      return 1;
    }
    if (!replyLine.startsWith("ICY 200 OK")) {
      log(": Wrong Caster Response:\n" + replyLine);
      return -1;
    }
  }
  // A reconnection keeps the decoder.
  if (!streamDecoder && !chooseDecoder())
    return 1;
  return 0;
}

// The caster's reply line, behind a proxy's reply header if there is one.
bool vyrGetThread::readReply(QByteArray& replyLine) {
  // One deadline covers the whole reply, header lines included. Behind a proxy "HTTP/1.0 200 OK"
  // is followed by header lines up to an empty one, and the line after that is the caster's own.
  // If it does not arrive in time, the last line read is returned and initRun judges it.
  const QDeadlineTimer deadline(readTimeout);
  if (!readReplyLine(*casterSocket, deadline, replyLine))
    return false;
  // A caster's source table is no proxy reply, whatever its first line says.
  if (replyLine.contains("ICY 200 OK") || !replyLine.contains("200 OK") ||
      replyLine.contains("SOURCETABLE 200 OK"))
    return true;
  QByteArray line;
  while (readReplyLine(*casterSocket, deadline, line)) {
    replyLine = line;
    if (line.trimmed().isEmpty()) {
      if (readReplyLine(*casterSocket, deadline, line))
        replyLine = line;
      break;
    }
  }
  return true;
}

QByteArray vyrGetThread::registrationAddress() {
  QStringList lines;
  // Two lookups in the source table: the STR record of the mountpoint names its network, and the
  // NET record of that network holds the registration address. The original id is needed, since
  // one altered by the duplicate rule is not in the table.
  vyrTableDlg::getFullTable(mountPointUrl.host(), casterPortOf(mountPointUrl), lines, true);
  const QString network = sourceTable::lookup(
      lines, QStringLiteral("STR"), QString::fromLatin1(originalStaID), sourceTable::strNetwork);
  if (network.isEmpty())
    return QByteArray();
  return sourceTable::lookup(lines, QStringLiteral("NET"), network, sourceTable::netRegistration)
      .toLatin1();
}

bool vyrGetThread::chooseDecoder() {
  const t_decoderChoice choice = decoderFor(format, stationId);
  if (!choice.create) {
    log(": Unknown data format " + format);
    // A recorded file is the program's only input, so the program ends with it; in network mode
    // just this stream ends.
    if (fileMode) {
      std::fputs("Uknown data format\n", stderr);
      std::fflush(stderr);
      programEnd(1);
    }
    return false;
  }
  emit newMessage("Get Data: " + stationId + " " + choice.description);
  GPSDecoder* decoder = choice.create(this);
  // The decoder is created without the lock and then published under it, because slotNewEphGPS may
  // read the pointer at the same moment.
  QMutexLocker locker(&threadMutex);
  streamDecoder = decoder;
  return true;
}

// Waits and reconnects until a start succeeds; false when the thread must end.
bool vyrGetThread::tryReconnect() {
  if (rinexWriter)
    rinexWriter->setReconnectFlag(true);
  monitor->reconnectionBegins();
  for (;;) {
    delete casterSocket;
    casterSocket = nullptr;
    // The pause comes before the attempt, so even the first reconnection waits. A stop request
    // during the sleep ends the loop.
    if (!reconnectSleep(reconnectDelay) || stopRequested())
      return false;
    if (initRun() == 0) {
      monitor->attemptSucceeded();
      reconnectDelay = 1;
      return true;
    }
    if (stopRequested())
      return false;
    monitor->attemptFailed();
    // The delay doubles up to 256 s, plus 0 to 5 random seconds that keep many streams from
    // returning in step: 1 s, then 2 to 7 s, then 4 to 19 s, and at most 261 s. A success sets it
    // back to 1.
    reconnectDelay = qMin(reconnectDelay * 2, 256) + int(QRandomGenerator::global()->bounded(6));
  }
}

namespace {
void deleteDecoderOwned(QList<p_obs>& list) {
  for (const p_obs& obs : list) {
    // Observations already handed over belong to the receivers of newObs and must not be deleted
    // here.
    if (!obs.isNull() && obs->status == t_obs::decoderOwned)
      delete obs.data();
  }
  list.clear();
}
} // namespace

// One read, decode and hand-over; false when the thread must end.
bool vyrGetThread::readCycle(bool& wrongEpochReported) {
  try {
    // A closed connection is still read until its buffer is empty, so the last bytes before the
    // close are decoded.
    if (casterSocket && casterSocket->state() != QAbstractSocket::ConnectedState &&
        casterSocket->bytesAvailable() == 0) {
      log(": Socket not connected, reconnecting");
      if (!tryReconnect())
        return false;
    }
    deleteDecoderOwned(streamDecoder->decodedObs);

    qint64 nBytes = 1024;
    if (!fileMode) {
      // The result is ignored on purpose: the number of available bytes decides below, and the
      // socket state merely selects the message.
      waitForData(*casterSocket, readTimeout);
      if (stopRequested())
        return false;
      nBytes = casterSocket->bytesAvailable();
      if (nBytes <= 0) {
        log(casterSocket->state() == QAbstractSocket::ConnectedState
                ? ": Data Timeout, reconnecting"
                : ": Socket not connected, reconnecting");
        return tryReconnect();
      }
    }
    emit newBytes(stationId, double(nBytes));

    QByteArray buffer;
    if (fileMode) {
      if (inputFile && inputFile->isOpen())
        buffer = inputFile->read(1024);
      if (buffer.isEmpty()) {
        endOfFile();
        return false;
      }
    } else {
      buffer = casterSocket->read(nBytes);
    }
    monitor->bytesArrived();
    decode(buffer);
    monitor->outageEndCheck();
    buffer.clear();

    // Logs what the stream is scanned for and empties the scan lists.
    scanStream(
        stationId, monitorCfg.scanSetting, streamDecoder,
        [this](const QByteArray& line) { emit newMessage(line); },
        [this](const GPSDecoder::t_antInfo& ant, const QByteArray& point) {
          emit newAntCrd(stationId, ant.xx, ant.yy, ant.zz, point);
        });

    handOver(wrongEpochReported);
    return true;
  } catch (const std::exception& e) {
    log(QByteArray(": ") + e.what());
  } catch (...) {
    log(": Unknown error while decoding");
  }
  // Observations decoded before the bad data are sound: they are not lost.
  handOver(wrongEpochReported);
  // File mode comes here too: with no socket and the decoder kept, initRun succeeds after the
  // pause and reading goes on with the next block.
  return tryReconnect();
}

void vyrGetThread::decode(QByteArray& buffer) {
  const auto decodeOnce = [this, &buffer]() {
    QStringList errmsg;
    int result;
    {
      // The lock covers just the Decode call. It is released before messages are emitted and
      // before control returns to the monitor, whose event callback callScript takes the same
      // mutex.
      QMutexLocker locker(&threadMutex);
      result = streamDecoder->Decode(buffer.data(), int(buffer.size()), errmsg);
    }
    // What a decoder reports itself (an unwritable raw file, for one).
    for (const QString& line : errmsg)
      emit newMessage(line.toLocal8Bit());
    return result;
  };
  if (monitorCfg.segmentLength > 0)
    monitor->segmentStep(decodeOnce);
  else
    decodeOnce();
}

// The GPS clock counted across the week boundary; 600.0 s away is still accepted.
// File mode's clock is fixed and its data may be old: there only an epoch
// far ahead is refused, lest it release seconds that the rest never reaches.
bool vyrGetThread::acceptedEpoch(const t_obsInternal& record, double& currentSec) const {
  int week;
  currentGPSWeeks(week, currentSec);
  // Old data give a negative difference and pass, whatever their age.
  if (fileMode)
    return (record.GPSWeek - week) * 604800.0 + record.GPSWeeks - currentSec <= 600.0;
  // Shifts the clock into the record's week: with the clock at week 2199, second 604795, and a
  // record of week 2200, second 10, currentSec becomes -5 and the 15 s difference is accepted. The
  // week moves by one at most, so records two weeks off fail the comparison below. The shifted
  // currentSec also serves the latency statistics.
  if (record.GPSWeek > week) {
    ++week;
    currentSec -= 604800.0;
  }
  if (record.GPSWeek < week) {
    --week;
    currentSec += 604800.0;
  }
  return week == record.GPSWeek && std::fabs(currentSec - record.GPSWeeks) <= 600.0;
}

void vyrGetThread::handOver(bool& wrongEpochReported) {
  const QList<p_obs> batch = streamDecoder->decodedObs;
  for (int i = 0; i < batch.size(); ++i) {
    t_obs* obs = batch[i].data();
    if (!obs)
      continue;
    double currentSec;
    if (!acceptedEpoch(obs->record, currentSec)) {
      // A run of wrong epochs is logged once; the next accepted one re-arms the message. A refused
      // observation reaches no receiver and is therefore deleted here.
      if (!wrongEpochReported)
        log(": Wrong observation epoch(s)");
      wrongEpochReported = true;
      delete obs;
      continue;
    }
    wrongEpochReported = false;
    if (latency) {
      const QByteArray line = latency->addEpoch(obs->record.GPSWeeks, currentSec);
      if (!line.isEmpty())
        emit newMessage(line);
    }
    if (rinexWriter) {
      // Rounds to the nearest second, so 29.9999999 counts as 30 and passes a 30 s sampling. A
      // sampling of 0 writes every epoch, and testing it first avoids a division by zero.
      // dumpEpoch is called for skipped observations too, so the writer still learns the time.
      const qint64 second = qint64(std::floor(obs->record.GPSWeeks + 0.5));
      if (rinexSampling == 0 || second % rinexSampling == 0)
        rinexWriter->deepCopy(batch[i]);
      rinexWriter->dumpEpoch(epochMsec(obs->record.GPSWeek, obs->record.GPSWeeks));
    }
    // The status is set and the writer has its copy before the signal goes out: a receiver may
    // delete the observation at any moment afterwards, so obs must not be touched after the emit.
    obs->status = t_obs::handedOver;
    // Only the first of the batch, and only when it was not dropped above.
    emit newObs(stationId, i == 0, batch[i]);
  }
  streamDecoder->decodedObs.clear();
}

// File mode: the program ends through the main thread's event loop, after the
// observations already queued; the thread's end writes the last epoch.
void vyrGetThread::endOfFile() {
  std::fputs("no more data\n", stdout);
  std::fflush(stdout);
  // Code 0 marks the regular end; a refused start and an unknown format end with 1.
  programEnd(0);
}
