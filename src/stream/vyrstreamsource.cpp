#include "vyrstreamsource.h"

#include <QFileInfo>
#include <QStringList>
#include <QTcpSocket>

#include "vyrblocking.h"
#include "vyrdescriptorbudget.h"
#include "vyrntriprequest.h"
#include "vyrsourcetable.h"
#include "vyrutils.h"

t_casterSource::t_casterSource(const QUrl& mountPoint, const QByteArray& staID,
                               const QByteArray& format, const QByteArray& latitude,
                               const QByteArray& longitude, const QByteArray& nmea,
                               const t_log& log)
    : mountPointUrl(mountPoint), stationId(staID), format(format), latitudeText(latitude),
      longitudeText(longitude), nmea(nmea), logLine(log) {}

t_casterSource::~t_casterSource() { giveBack(); }

t_streamSource::t_start t_casterSource::openSource(QByteArray& failure) {
  // Without room for its socket and file the stream waits, like one whose
  // caster refused it, rather than starving the streams that run.
  if (descriptorsHeld == 0) {
    const int needed = 1 + filesBeside;
    if (!descriptorBudget::reserve(needed)) {
      failure = "Too many open files";
      return t_start::failed;
    }
    descriptorsHeld = needed;
  }
  QString msg;
  socket = ntrip::sendRequest(mountPointUrl, latitudeText, longitudeText, nmea, readTimeout, msg);
  if (!socket) {
    msg.chop(1);
    // The entry itself is refused: no attempt can succeed.
    if (msg == QLatin1String(ntrip::invalidUrlReason)) {
      logLine(msg.toLatin1());
      return t_start::refused;
    }
    failure = escapedPeerText(msg.toLocal8Bit());
    return t_start::failed;
  }
  const ntrip::t_casterReply reply = ntrip::readCasterReply(*socket, readTimeout);
  switch (reply.kind) {
  case ntrip::t_replyKind::timedOut:
    if (!stopRequested())
      logLine("Response Timeout");
    return t_start::failed;
  case ntrip::t_replyKind::closed:
    logLine("Connection closed before the caster's reply: " +
            escapedPeerText(socket->errorString().toLocal8Bit()));
    return t_start::failed;
  case ntrip::t_replyKind::unauthorized:
    logLine("Caster Response: " + ntrip::loggedReplyLine(reply.line) +
            "\n          Adjust User-ID and Password Register, see\n          " +
            escapedPeerText(registrationAddress()));
    return t_start::refused;
  case ntrip::t_replyKind::wrongResponse:
    logLine("Wrong Caster Response:\n" + ntrip::loggedReplyLine(reply.line));
    return t_start::failed;
  case ntrip::t_replyKind::accepted:
    break;
  }
  // A connection has the whole time to deliver its first frame.
  sinceFrame.start();
  return t_start::started;
}

// Only data of the stream's format brings the reconnection wait back.
void t_casterSource::framesFound() {
  policy.dataArrived();
  sinceFrame.start();
}

// Garbage, or a byte now and then, would hold the stream for ever.
QByteArray t_casterSource::staleReason() const {
  if (!sinceFrame.isValid() || !sinceFrame.hasExpired(frameTimeout))
    return QByteArray();
  return "No complete " + escapedPeerText(format) + " frame for " +
         QByteArray::number(frameTimeout / 1000.0) + " s, reconnecting";
}

QByteArray t_casterSource::registrationAddress() {
  QStringList lines;
  sourceTable::fetch(mountPointUrl.host(), ntrip::casterPort(mountPointUrl), lines, true);
  const QString network = sourceTable::lookup(
      lines, QStringLiteral("STR"), QString::fromLatin1(stationId), sourceTable::strNetwork);
  if (network.isEmpty())
    return QByteArray();
  return sourceTable::lookup(lines, QStringLiteral("NET"), network, sourceTable::netRegistration)
      .toLatin1();
}

t_streamSource::t_block t_casterSource::nextBlock() {
  t_block block;
  const auto lost = [&block](const char* why) {
    block.kind = t_block::t_kind::lost;
    block.reason = why;
    return block;
  };
  if (!socket)
    return lost("Socket not connected, reconnecting");
  if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
    return lost("Socket not connected, reconnecting");
  waitForData(*socket, readTimeout);
  if (stopRequested()) {
    block.kind = t_block::t_kind::stopped;
    return block;
  }
  const qint64 nBytes = socket->bytesAvailable();
  if (nBytes <= 0)
    return lost(socket->state() == QAbstractSocket::ConnectedState
                    ? "Data Timeout, reconnecting"
                    : "Socket not connected, reconnecting");
  block.counted = nBytes;
  block.bytes = socket->read(nBytes);
  return block;
}

void t_casterSource::dropConnection() {
  delete socket;
  socket = nullptr;
}

// Closed in the stream thread, which made and used the socket: many streams
// ending at once do it side by side, not one after the other in the owner's.
void t_casterSource::giveBack() {
  dropConnection();
  descriptorBudget::release(descriptorsHeld);
  descriptorsHeld = 0;
}

t_fileSource::t_fileSource(const QByteArray& fileName)
    : name(fileName), file(QString::fromLocal8Bit(fileName)) {}

bool t_fileSource::openFile(QByteArray& failure) {
  const bool directory = QFileInfo(file.fileName()).isDir();
  if (!directory && file.open(QIODevice::ReadOnly))
    return true;
  failure = "Cannot open input file " + name + ": " +
            (directory ? QByteArray("Is a directory") : file.errorString().toLocal8Bit());
  return false;
}

t_streamSource::t_block t_fileSource::nextBlock() {
  t_block block;
  // Every block counts in full, the last, shorter one and the empty read at
  // the end too.
  block.counted = blockSize;
  if (stopRequested()) {
    block.kind = t_block::t_kind::stopped;
    return block;
  }
  if (readAt >= readBytes.size() && file.isOpen()) {
    readBytes = file.read(readSize);
    readAt = 0;
  }
  block.bytes = readBytes.mid(readAt, blockSize);
  readAt += block.bytes.size();
  if (block.bytes.isEmpty()) {
    block.kind = t_block::t_kind::ended;
    if (file.error() != QFileDevice::NoError)
      block.reason =
          "Cannot read input file " + inputName() + ": " + file.errorString().toLocal8Bit();
  }
  return block;
}

void t_fileSource::blockHandedOn(bool queuedToMain) {
  if (!queuedToMain)
    return;
  while (!room.tryAcquire(1, 250))
    if (stopRequested())
      return;
  // One marker for several blocks: each may wake the main thread.
  if (++unmarkedBlocks < blocksPerMarker)
    return;
  const int marked = unmarkedBlocks;
  unmarkedBlocks = 0;
  QMetaObject::invokeMethod(
      &mainThread, [this, marked] { room.release(marked); }, Qt::QueuedConnection);
}
