#ifndef VYRGETTHREAD_H
#define VYRGETTHREAD_H

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QUrl>

class QTcpSocket;

// Fetches and decodes one stream.
class vyrGetThread : public QThread {
  Q_OBJECT
public:
  // Connects to the caster (or the proxy of proxyHost/proxyPort) and sends one
  // NTRIP request for the mountpoint URL, with a GGA sentence when nmea is
  // "yes". Returns the connected socket, owned by the caller and used blocking
  // in the calling thread, or null; failures only append their reason to msg.
  static QTcpSocket* request(const QUrl& mountPoint, const QByteArray& latitude,
                             const QByteArray& longitude, const QByteArray& nmea, int timeOut,
                             QString& msg);

  // The request text itself, as request() sends it; null when the URL is refused.
  static QByteArray requestText(const QUrl& mountPoint, const QByteArray& latitude,
                                const QByteArray& longitude, const QByteArray& nmea,
                                const QString& proxyHost);
  // "$GPGGA,...*hh\r\n" for an approximate position at the current UTC time.
  static QByteArray ggaSentence(const QByteArray& latitude, const QByteArray& longitude);

protected:
  void run() override {}
};

#endif
