/*
 * Sends one request to a caster and judges its answer. sendRequest copies the shared proxy
 * setting, has requestText write the request, connects to the caster or the proxy and hands the
 * open socket to its caller. readCasterReply reads the answer from such a socket, passes over a
 * proxy's header and gives the deciding line to classifyReplyLine. The proxy setting is the one
 * changeable state kept here, and proxyMutex guards it.
 */
#include "vyrntriprequest.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QTcpSocket>
#include <QTime>
#include <cmath>

#include "vyrblocking.h"
#include "vyrconstants.h"
#include "vyrutils.h"
#include "vyrversion.h"

namespace ntrip {

const char* const invalidUrlReason = "Invalid mountpoint URL";

namespace {
const QByteArray userAgent = QByteArray(vyrUserAgent) + "\r\n";

// Bounds the reply line: a caster's is a few bytes.
const int maxReplyLine = 4096;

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
  // Expects a value of 0 or more: ggaSentence has already moved the sign into the hemisphere
  // letter.
  int degrees = int(value);
  qint64 tenThousandths = qRound64((value - degrees) * 60.0 * 10000.0);
  // For 48.9999999 the rounding above gives 600000, so this writes 49 degrees and 00.0000 minutes.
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

// One line of the reply, waited for until the deadline.
bool readReplyLine(QIODevice& socket, const QDeadlineTimer& deadline, QByteArray& line) {
  for (;;) {
    // A line without an end is taken as it stands once 4096 bytes are waiting, so the buffer need
    // not grow until a line end comes.
    if (socket.canReadLine() || socket.bytesAvailable() >= maxReplyLine) {
      line = socket.readLine(maxReplyLine);
      return true;
    }
    // Each wait gets only what is left of the deadline, so bytes trickling in do not prolong the
    // total.
    const qint64 left = deadline.remainingTime();
    if (left <= 0 || !waitForMoreData(socket, int(left)))
      return false;
  }
}
} // namespace

int casterPort(const QUrl& url) { return url.port(ntripDefaultPort); }

QByteArray ggaSentence(const QByteArray& latitude, const QByteArray& longitude) {
  double lat = positionValue(latitude);
  double lon = positionValue(longitude);
  QByteArray latLetter = "N";
  QByteArray lonLetter = "E";
  // The next three steps bring the longitude to 0 to 180 with a letter: 200 becomes 160 W, -10
  // becomes 10 W and -190 becomes 170 E.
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
  // The checksum covers only what stands between '$' and '*', so both are added afterwards. It is
  // padded to two digits: 7 is written as 07.
  unsigned char checksum = 0;
  for (const char c : sentence)
    checksum ^= static_cast<unsigned char>(c);
  return '$' + sentence + '*' + QByteArray::number(checksum, 16).toUpper().rightJustified(2, '0') +
         "\r\n";
}

QByteArray requestText(const QUrl& mountPoint, const QByteArray& latitude,
                       const QByteArray& longitude, const QByteArray& nmea,
                       const QString& proxyHost) {
  const QString host = mountPoint.host(QUrl::FullyEncoded);
  // Nothing from the entry may end a header line early.
  if (hasControlCharacters(host) || hasControlCharacters(mountPoint.path(QUrl::FullyDecoded)))
    return QByteArray();

  const QByteArray user =
      QByteArray::fromPercentEncoding(mountPoint.userName(QUrl::FullyEncoded).toLatin1());
  const QByteArray password =
      QByteArray::fromPercentEncoding(mountPoint.password(QUrl::FullyEncoded).toLatin1());
  // Base64 output holds no line ends, so user and password can contain control characters without
  // breaking the header, unlike host and path.
  QByteArray authorization;
  if (!user.isEmpty() || !password.isEmpty())
    authorization = "Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";

  QByteArray path = mountPoint.path(QUrl::FullyEncoded).toLatin1();
  QByteArray text;
  if (proxyHost.isEmpty()) {
    // An empty path asks for the source table.
    if (!path.startsWith('/'))
      path = "/";
    text = "GET " + path + " HTTP/1.0\r\n" + userAgent + authorization + "\r\n";
  } else {
    // Proxies want an absolute URL; the source table's empty path becomes "/".
    QUrl absolute;
    absolute.setScheme(QStringLiteral("http"));
    absolute.setHost(mountPoint.host());
    absolute.setPort(casterPort(mountPoint));
    // StrictMode takes the path as already percent-encoded; the default mode would encode the '%'
    // again and turn %20 into %2520.
    absolute.setPath(path.isEmpty() ? QStringLiteral("/") : QString::fromLatin1(path),
                     QUrl::StrictMode);
    text = "GET " + absolute.toEncoded() + " HTTP/1.0\r\n" + userAgent +
           "Host: " + host.toLatin1() + "\r\n" + authorization + "\r\n";
  }

  // The "/" of a source table request is too short to get a position, and a skeleton file needs
  // none. The sentence goes behind the blank line that ends the header.
  if (nmea == "yes" && path.size() > 2 && !path.contains(".skl"))
    text += ggaSentence(latitude, longitude);
  return text;
}

namespace {
QMutex proxyMutex;
t_proxy& proxySetting() {
  static t_proxy p;
  return p;
}
} // namespace

void setProxy(const t_proxy& proxy) {
  QMutexLocker locker(&proxyMutex);
  proxySetting() = proxy;
}

// Returns a copy made under the lock, so host and port belong to the same setting.
t_proxy proxy() {
  QMutexLocker locker(&proxyMutex);
  return proxySetting();
}

QTcpSocket* sendRequest(const QUrl& mountPoint, const QByteArray& latitude,
                        const QByteArray& longitude, const QByteArray& nmea, int timeOut,
                        QString& msg) {
  // One copy serves both the request text and the connection. Were it read twice, a setProxy in
  // between could send the direct form of the request to a proxy.
  const t_proxy via = proxy();
  const QString& proxyHost = via.host;
  const int proxyPort = via.port;

  const QByteArray text = requestText(mountPoint, latitude, longitude, nmea, proxyHost);
  if (text.isEmpty()) {
    msg += QLatin1String(invalidUrlReason) + QLatin1Char('\n');
    return nullptr;
  }

  QTcpSocket* socket = new QTcpSocket();
  QString failure;
  const bool connected =
      proxyHost.isEmpty() ? connectSocket(*socket, mountPoint.host(),
                                          quint16(casterPort(mountPoint)), timeOut, failure)
                          : connectSocket(*socket, proxyHost, quint16(proxyPort), timeOut, failure);
  if (!connected) {
    // Refused, host not found, no descriptor left, ...: the system says
    // which; else time ran out.
    msg += failure + QLatin1Char('\n');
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

t_replyKind classifyReplyLine(const QByteArray& line) {
  if (line.contains("Unauthorized"))
    return t_replyKind::unauthorized;
  int n = int(line.size());
  // Only the end is trimmed: "ICY 200 OK \r\n" is accepted, while " ICY 200 OK" and "ICY 200 OK x"
  // are wrong responses.
  while (n > 0 &&
         (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
    --n;
  return line.left(n) == "ICY 200 OK" ? t_replyKind::accepted : t_replyKind::wrongResponse;
}

t_casterReply readCasterReply(QIODevice& socket, int timeoutMs) {
  t_casterReply reply;
  // One deadline spans the proxy's header and the caster's line behind it, so a long header does
  // not extend timeoutMs.
  const QDeadlineTimer deadline(timeoutMs);
  if (!readReplyLine(socket, deadline, reply.line)) {
    reply.kind = peerMaySend(socket) ? t_replyKind::timedOut : t_replyKind::closed;
    return reply;
  }
  // A proxy's reply header comes first; a caster's source table is none,
  // whatever its first line says.
  if (!reply.line.contains("ICY 200 OK") && reply.line.contains("200 OK") &&
      !reply.line.contains("SOURCETABLE 200 OK")) {
    QByteArray line;
    // reply.line follows the header line by line, so if the header breaks off, the last line read
    // is the one classified.
    while (readReplyLine(socket, deadline, line)) {
      reply.line = line;
      if (line.trimmed().isEmpty()) {
        if (readReplyLine(socket, deadline, line))
          reply.line = line;
        break;
      }
    }
  }
  reply.kind = classifyReplyLine(reply.line);
  return reply;
}

QByteArray loggedReplyLine(const QByteArray& line) { return escapedPeerText(withoutLineEnd(line)); }

} // namespace ntrip
