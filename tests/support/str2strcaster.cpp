/*
 * Runs str2str as a local NTRIP caster and feeds it over TCP from a thread, giving tests a live
 * peer. start launches the process and waits until it answers; startFeeding must come later, as it
 * copies the feed port at the call. The ports are kept once chosen, so a killed caster can return
 * at the same address, and the feeder reconnects by itself.
 */
#include "str2strcaster.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTcpSocket>

#include "testenv.h"

namespace testpeer {

namespace {
// The values fit a byte, and a lost or repeated chunk of 200 bytes breaks the sequence because 200
// is no multiple of 251.
const int patternModulus = 251;

bool answers(quint16 port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!s.waitForConnected(500))
    return false;
  s.write("GET / HTTP/1.0\r\nUser-Agent: NTRIP probe\r\n\r\n");
  s.waitForBytesWritten(500);
  const QDeadlineTimer deadline(2000);
  while (!deadline.hasExpired()) {
    if (s.readAll().contains("SOURCETABLE"))
      return true;
    // A quiet 200 ms is no failure while the connection stays open.
    if (!s.waitForReadyRead(200) && s.state() != QAbstractSocket::ConnectedState)
      return false;
  }
  return false;
}
} // namespace

Str2StrCaster::Str2StrCaster(const QByteArray& mountpoint, const QByteArray& user,
                             const QByteArray& password, const QByteArray& sourceTableRest)
    : mountpoint(mountpoint), user(user), password(password), sourceTableRest(sourceTableRest) {}

Str2StrCaster::~Str2StrCaster() {
  // The feeder thread uses members of this object, so it must end before they are destroyed.
  stopFeeding();
  kill();
}

bool Str2StrCaster::available() { return !QStandardPaths::findExecutable("str2str").isEmpty(); }

QByteArray Str2StrCaster::defaultSourceTableRest() {
  return "MNT0;RTCM 3;1004(1);2;GPS;NET0;DEU;50.09;8.66;0;0;sw;none;B;N;500;test";
}

bool Str2StrCaster::start() {
  if (ntripPort == 0) {
    ntripPort = testenv::freePort();
    do {
      feedPort = testenv::freePort();
    } while (feedPort == ntripPort);
  }
  const QByteArray out = "ntripc://" + user + ':' + password +
                         "@:" + QByteArray::number(ntripPort) + '/' + mountpoint + ':' +
                         sourceTableRest;
  // Its status lines would only clutter the test output.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // A restart on the same ports may find them still held for a moment.
  const QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    process.start(QStringLiteral("str2str"),
                  {QStringLiteral("-in"), QStringLiteral("tcpsvr://:%1").arg(feedPort),
                   QStringLiteral("-out"), QString::fromLatin1(out)});
    if (!process.waitForStarted(5000))
      return false;
    const QDeadlineTimer up(3000);
    // If the process exits early, for instance on a held port, this loop ends at once and the
    // outer one tries again.
    while (!up.hasExpired() && process.state() == QProcess::Running) {
      if (answers(ntripPort))
        return true;
      QThread::msleep(50);
    }
    kill();
    QThread::msleep(200);
  }
  return false;
}

void Str2StrCaster::kill() {
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    // Waiting for the end lets process be started again.
    process.waitForFinished(5000);
  }
}

// An empty pw means the caster's own password; another value makes an entry with a different
// login.
QString Str2StrCaster::entry(const QByteArray& format, const QByteArray& pw) const {
  return QStringLiteral("//%1:%2@127.0.0.1:%3/%4 %5 50.09 8.66 no")
      .arg(QString::fromLatin1(user), QString::fromLatin1(pw.isEmpty() ? password : pw))
      .arg(ntripPort)
      .arg(QString::fromLatin1(mountpoint), QString::fromLatin1(format));
}

void Str2StrCaster::startFeeding() {
  if (feeder)
    return;
  feeding = true;
  const quint16 port = feedPort;
  feeder = QThread::create([this, port] {
    // The counter outlives a connection, so the pattern goes on after a reconnect and bytes lost
    // between show as a break.
    qint64 n = 0;
    while (feeding) {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, port);
      if (!s.waitForConnected(500)) {
        QThread::msleep(100);
        continue;
      }
      while (feeding && s.state() == QAbstractSocket::ConnectedState) {
        QByteArray chunk(200, '\0');
        for (char& c : chunk)
          c = char(n++ % patternModulus);
        s.write(chunk);
        s.waitForBytesWritten(500);
        s.waitForReadyRead(50); // notices a closed caster; str2str sends nothing back
        s.readAll();
      }
    }
  });
  feeder->start();
}

void Str2StrCaster::stopFeeding() {
  if (!feeder)
    return;
  feeding = false;
  // The thread must have finished before the delete, since destroying a running QThread aborts the
  // program.
  feeder->wait();
  delete feeder;
  feeder = nullptr;
}

// A run may start at any value, and 250 is followed by 0. Empty input and a single byte pass, so
// callers need their own size check.
bool Str2StrCaster::isPatternRun(const QByteArray& bytes) {
  for (int i = 1; i < bytes.size(); ++i) {
    if ((uchar(bytes[i - 1]) + 1) % patternModulus != uchar(bytes[i]))
      return false;
  }
  return true;
}

} // namespace testpeer
