#ifndef VYRNTRIPREQUEST_H
#define VYRNTRIPREQUEST_H

#include <QByteArray>
#include <QString>
#include <QUrl>

class QIODevice;
class QTcpSocket;

// One NTRIP 1.0 exchange with a caster: the request text with its GGA
// sentence, the connection (direct or through the proxy of the settings), and
// the caster's reply line, read within a deadline and classified.
namespace ntrip {

// The HTTP proxy of every caster connection (proxyHost, proxyPort), set by
// the application from the settings; an empty host: none.
struct t_proxy {
  QString host;
  int port = 0;
};
void setProxy(const t_proxy& proxy);
t_proxy proxy();

// A mountpoint URL without a port is served on the usual NTRIP port.
int casterPort(const QUrl& url);

// "$GPGGA,...*hh\r\n" for an approximate position at the current UTC time.
QByteArray ggaSentence(const QByteArray& latitude, const QByteArray& longitude);

// The request as it is sent; null when the URL is refused (a host or path
// with control characters). Only "\r\n" ends its lines.
QByteArray requestText(const QUrl& mountPoint, const QByteArray& latitude,
                       const QByteArray& longitude, const QByteArray& nmea,
                       const QString& proxyHost);

// Connects and sends the request. Returns the connected socket, owned by the
// caller and used blocking in the calling thread, or null; a failure only
// appends its reason and a line end to msg ("Invalid mountpoint URL",
// "Connect timeout", the system's reason such as "Connection refused", or
// "Write timeout"). The request itself, with its credentials, never goes there.
QTcpSocket* sendRequest(const QUrl& mountPoint, const QByteArray& latitude,
                        const QByteArray& longitude, const QByteArray& nmea, int timeOut,
                        QString& msg);

// The text that sendRequest gives for a URL it refuses.
extern const char* const invalidUrlReason;

enum class t_replyKind {
  accepted,      // exactly "ICY 200 OK" (trailing blanks and line end allowed)
  unauthorized,  // contains "Unauthorized"
  wrongResponse, // anything else
  timedOut,      // no complete line within the time-out, connection still open
  closed         // the caster closed (or reset) the connection before a complete line
};

struct t_casterReply {
  t_replyKind kind = t_replyKind::timedOut;
  QByteArray line; // the reply line as received, line end included
};

// Reads the caster's reply line, behind a proxy's reply header if there is
// one, within timeoutMs in total, and classifies it. The device is the
// connected socket, or recorded bytes (see waitForMoreData).
t_casterReply readCasterReply(QIODevice& socket, int timeoutMs);

// The status line is accepted only when it is exactly "ICY 200 OK".
t_replyKind classifyReplyLine(const QByteArray& line);

// The reply line without its line end, escaped for a log line.
QByteArray loggedReplyLine(const QByteArray& line);

} // namespace ntrip

#endif
