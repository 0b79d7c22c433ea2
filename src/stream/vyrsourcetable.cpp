/*
 * Fetches source tables of casters, splits them into lines and keeps complete ones in a cache for
 * the whole process. There are two ways to download: the blocking fetch, whose callers share a
 * download already running for the same host and port, and vyrSourceTableDownload, which runs on
 * the signals of an event loop. Both feed the received bytes to a t_reader and act on its state,
 * which stays as it is once it has left incomplete. Both call keep only for a complete table.
 */
#include "vyrsourcetable.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWaitCondition>
#include <memory>

#include "vyrblocking.h"
#include "vyrntriprequest.h"
#include "vyrutils.h"

namespace {
const int statusLineBytes = 200;

// A blocking download under way, for the callers that ask for the same
// table meanwhile.
struct t_flight {
  // Set last, under the shared mutex; result and lines hold the outcome only once this is true.
  bool landed = false;
  int result = -1;
  QStringList lines;
};

// The process-wide cache. The mutex guards the map, the downloads under way
// and the bounds only, never a download.
struct t_shared {
  QMutex mutex;
  // One condition serves all flights, so a woken caller has to check its own flight again.
  QWaitCondition flightLanded;
  QMap<QString, QStringList> allTables;
  QHash<QString, std::shared_ptr<t_flight>> flights;
  sourceTable::t_limits limits;
};

t_shared& shared() {
  static t_shared s;
  return s;
}

// Leaves the path empty, which requestText turns into a request for "/", the source table.
QUrl tableUrl(const QString& casterHost, int casterPort) {
  QUrl url;
  url.setHost(casterHost);
  url.setPort(casterPort);
  return url;
}
} // namespace

namespace sourceTable {

QStringList fields(const QString& line) {
  QString text = line;
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
    text.chop(1);
  return text.split(QLatin1Char(';'));
}

// Gives the field of the first record that matches, or a null string if none does.
QString lookup(const QStringList& lines, const QString& type, const QString& key, int field) {
  for (const QString& line : lines) {
    if (!line.startsWith(type))
      continue;
    // Field 1 compared in place: every stream looks its network up at each
    // new RINEX file, in a table with a line per stream; splitting each line
    // each time made that square in the number of streams.
    const qsizetype start = line.indexOf(QLatin1Char(';'));
    if (start < 0)
      continue;
    // In "STR;ABCD;..." the semicolons are at 3 and 8, so the 4 characters from position 4 are
    // compared. A line without a second semicolon is skipped.
    const qsizetype end = line.indexOf(QLatin1Char(';'), start + 1);
    if (end < 0 || QStringView(line).mid(start + 1, end - start - 1) != key)
      continue;
    const QStringList f = fields(line);
    // Short records match no search.
    if (f.size() < 8 || f.size() <= field)
      continue;
    if (f[1] == key)
      return f[field];
  }
  return QString();
}

void setLimits(const t_limits& limits) {
  QMutexLocker locker(&shared().mutex);
  shared().limits = limits;
}

t_limits limits() {
  QMutexLocker locker(&shared().mutex);
  return shared().limits;
}

t_reader::t_reader(const t_limits& limits) : lim(limits) {}

t_reader::t_state t_reader::add(const QByteArray& bytes) {
  if (readerState != incomplete)
    return readerState;
  // Joins the unfinished line of the previous call: "STR;A" followed by "B\r\nEND" gives the line
  // "STR;AB\r\n" and leaves "END" for the next call.
  const QByteArray data = partial.isEmpty() ? bytes : partial + bytes;
  partial.clear();
  qsizetype start = 0;
  for (;;) {
    const qsizetype end = data.indexOf('\n', start);
    if (end < 0)
      break;
    takeLine(data.mid(start, end + 1 - start));
    start = end + 1;
    // The end of the table or a broken bound stops the reading; bytes behind it are dropped.
    if (readerState != incomplete)
      return readerState;
  }
  partial = data.mid(start);
  // The unfinished line is checked too, otherwise one that never ends would grow without limit.
  // received counts only lines already taken, so its size is added.
  exceedsBound(partial.size(), received + partial.size());
  return readerState;
}

t_reader::t_state t_reader::peerClosed() {
  if (readerState != incomplete)
    return readerState;
  // The last line may come without a line end; if it is ENDSOURCETABLE, the table is still
  // complete.
  if (!partial.isEmpty()) {
    const QByteArray last = partial;
    partial.clear();
    takeLine(last);
  }
  // Nothing came, or nothing but a proxy's header.
  if (readerState == incomplete && tableLines.isEmpty())
    readerState = notTable;
  return readerState;
}

// Checks one line and the total; on excess it ends the reading as bounded and keeps the reason as
// text.
bool t_reader::exceedsBound(qsizetype lineBytes, qint64 totalBytes) {
  if (lineBytes > lim.maxLineBytes)
    bound = QStringLiteral("a line longer than %1 bytes").arg(lim.maxLineBytes);
  else if (totalBytes > lim.maxBytes)
    bound = QStringLiteral("more than %1 bytes").arg(lim.maxBytes);
  else
    return false;
  readerState = bounded;
  return true;
}

void t_reader::takeLine(const QByteArray& line) {
  // Lines of a proxy's header count towards the total as well.
  received += line.size();
  if (!firstSeen) {
    firstSeen = true;
    firstLine = withoutLineEnd(line.left(statusLineBytes));
  }
  if (exceedsBound(line.size(), received))
    return;

  const QString text = QString::fromLatin1(line);
  // The blank line that ends the proxy's header is itself dropped.
  if (inProxyHeader) {
    if (text.trimmed().isEmpty())
      inProxyHeader = false;
    return;
  }
  // Only looked for before the first table line, so a record that happens to contain "200 OK" is
  // not taken for a header.
  if (tableLines.isEmpty() && text.contains(QLatin1String("200 OK")) &&
      !text.contains(QLatin1String("SOURCETABLE 200 OK"))) {
    inProxyHeader = true;
    return;
  }
  // Added before the check, so a first line that is no table start is still among the lines.
  tableLines << text;
  if (tableLines.size() == 1 && !text.startsWith(QLatin1String("SOURCETABLE 200 OK")))
    readerState = notTable;
  else if (text.startsWith(QLatin1String("ENDSOURCETABLE")))
    readerState = complete;
}

bool cached(const QString& casterHost, QStringList& lines) {
  QMutexLocker locker(&shared().mutex);
  const auto it = shared().allTables.constFind(casterHost);
  if (it == shared().allTables.constEnd())
    return false;
  lines = it.value();
  return true;
}

void keep(const QString& casterHost, const QStringList& lines) {
  QMutexLocker locker(&shared().mutex);
  shared().allTables.insert(casterHost, lines);
}

namespace {
// The time bound counts from before the connection.
int readAnswer(QIODevice& device, const QString& casterHost, QStringList& lines,
               const t_limits& lim, const QDeadlineTimer& deadline) {
  t_reader reader(lim);
  while (reader.state() == t_reader::incomplete) {
    if (device.bytesAvailable() > 0) {
      // Reads in pieces of limited size, so a large reply is not copied at once before the reader
      // can check its bounds.
      reader.add(device.read(lim.maxLineBytes));
      continue;
    }
    const int wait = int(qMin<qint64>(lim.silenceMs, deadline.remainingTime()));
    if (wait > 0 && waitForMoreData(device, wait))
      continue;
    // Tells a closed connection from mere silence: only after a close can the unfinished last line
    // count as whole.
    if (!peerMaySend(device))
      reader.peerClosed();
    break;
  }
  lines = reader.lines();
  // Only a whole table is kept, so a failed download is tried again next time.
  if (reader.state() == t_reader::complete)
    keep(casterHost, lines);
  // 0 means that the request went out and the reading ended, not that the table is whole; lines
  // holds whatever arrived.
  return 0;
}

int download(const QString& casterHost, int casterPort, QStringList& lines) {
  lines.clear();
  const t_limits lim = limits();
  const QDeadlineTimer deadline(lim.totalMs);
  QString msg;
  std::unique_ptr<QTcpSocket> socket(ntrip::sendRequest(tableUrl(casterHost, casterPort),
                                                        QByteArray(), QByteArray(), QByteArray(),
                                                        lim.connectMs, msg));
  if (!socket)
    return -1;
  return readAnswer(*socket, casterHost, lines, lim, deadline);
}
} // namespace

int readTable(QIODevice& device, const QString& casterHost, QStringList& lines) {
  const t_limits lim = limits();
  return readAnswer(device, casterHost, lines, lim, QDeadlineTimer(lim.totalMs));
}

// Streams that start together ask for the same table together: one download
// serves all who ask while it runs, its table as new as one of their own.
int fetch(const QString& casterHost, int casterPort, QStringList& lines, bool forceDownload) {
  // forceDownload passes over the cache only; a download already running is still shared.
  if (!forceDownload && cached(casterHost, lines))
    return 0;
  const QString key = casterHost + QLatin1Char(':') + QString::number(casterPort);
  std::shared_ptr<t_flight> flight;
  {
    // Search and insertion happen under one lock, so two callers cannot both start a download for
    // the same key.
    QMutexLocker locker(&shared().mutex);
    flight = shared().flights.value(key);
    if (flight) {
      // This caller's shared pointer keeps the flight alive after the downloading thread has taken
      // it out of the map.
      while (!flight->landed) {
        if (stopRequested()) {
          lines.clear();
          return -1;
        }
        // Waiting releases the mutex, and waking at least every 250 ms lets a stop request be
        // noticed.
        shared().flightLanded.wait(&shared().mutex, 250);
      }
      lines = flight->lines;
      return flight->result;
    }
    flight = std::make_shared<t_flight>();
    shared().flights.insert(key, flight);
  }
  // Must run without the mutex: limits and keep lock it themselves, and other callers would be
  // held up for the whole download.
  const int result = download(casterHost, casterPort, lines);
  QMutexLocker locker(&shared().mutex);
  flight->result = result;
  flight->lines = lines;
  flight->landed = true;
  // Later callers start afresh or use the cache; those already waiting read the result from the
  // flight.
  shared().flights.remove(key);
  shared().flightLanded.wakeAll();
  return result;
}

} // namespace sourceTable

vyrSourceTableDownload::vyrSourceTableDownload(const QString& casterHost, int casterPort,
                                               QObject* parent)
    : QObject(parent), host(casterHost), port(casterPort), lim(sourceTable::limits()), reader(lim) {
}

vyrSourceTableDownload::~vyrSourceTableDownload() { abort(); }

void vyrSourceTableDownload::start() {
  // One download per object.
  if (socket || outcome != running)
    return;
  const ntrip::t_proxy via = ntrip::proxy();
  const QString& proxyHost = via.host;
  const int proxyPort = via.port;
  requestBytes =
      ntrip::requestText(tableUrl(host, port), QByteArray(), QByteArray(), QByteArray(), proxyHost);

  socket = new QTcpSocket(this);
  // What is not read yet stays with the peer: memory follows the bounds.
  socket->setReadBufferSize(lim.maxLineBytes);
  // Bounds the connection first and then each gap between arrivals, while total runs through from
  // the start.
  silence = new QTimer(this);
  silence->setSingleShot(true);
  total = new QTimer(this);
  total->setSingleShot(true);
  connect(socket, &QTcpSocket::connected, this, &vyrSourceTableDownload::onConnected);
  connect(socket, &QTcpSocket::readyRead, this, &vyrSourceTableDownload::onReadyRead);
  connect(socket, &QTcpSocket::disconnected, this, &vyrSourceTableDownload::onClosed);
  // Before the connection an error means that there is none; afterwards it is handled like a
  // close, so that bytes already received still count.
  connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    if (connected)
      onClosed();
    else if (error == QAbstractSocket::ConnectionRefusedError)
      finish(noConnection, QStringLiteral("connection refused"));
    else if (error == QAbstractSocket::HostNotFoundError)
      finish(noConnection, QStringLiteral("host not found"));
    else
      finish(noConnection, socket->errorString());
  });
  connect(silence, &QTimer::timeout, this, [this]() {
    if (!connected)
      finish(noConnection,
             QStringLiteral("no connection within %1 s (time-out)").arg(lim.connectMs / 1000.0));
    else
      finish(incomplete, QStringLiteral("no data for %1 s").arg(lim.silenceMs / 1000.0));
  });
  connect(total, &QTimer::timeout, this, [this]() {
    finish(incomplete, QStringLiteral("not complete within %1 s").arg(lim.totalMs / 1000.0));
  });

  if (requestBytes.isEmpty()) {
    // Reported from the event loop, as every other end.
    QTimer::singleShot(0, this, [this]() {
      finish(noConnection, QStringLiteral("no request can be made for this host"));
    });
    return;
  }
  silence->start(lim.connectMs);
  total->start(lim.totalMs);
  if (proxyHost.isEmpty())
    socket->connectToHost(host, quint16(port));
  else
    socket->connectToHost(proxyHost, quint16(proxyPort));
}

void vyrSourceTableDownload::abort() { stop(false); }

// Ends timers and socket without emitting finished, so abort and the destructor stay silent.
// Calling it again does no harm, as socket is null by then.
void vyrSourceTableDownload::stop(bool insideSocketSignal) {
  if (outcome == running)
    outcome = incomplete;
  if (silence)
    silence->stop();
  if (total)
    total->stop();
  if (!socket)
    return;
  // Comes before the socket's abort, whose disconnected signal would otherwise call onClosed from
  // in here.
  socket->disconnect(this);
  socket->abort();
  // Without the parent, a receiver of finished that deletes this object does not delete the socket
  // while its signal is still running.
  if (insideSocketSignal) {
    // Deleted once its own signal has returned.
    socket->setParent(nullptr);
    socket->deleteLater();
  } else {
    delete socket;
  }
  socket = nullptr;
}

void vyrSourceTableDownload::onConnected() {
  connected = true;
  socket->write(requestBytes);
  silence->start(lim.silenceMs);
}

void vyrSourceTableDownload::onReadyRead() {
  if (outcome != running)
    return;
  // Each arrival restarts the silence bound but not the total one, so a slow trickle still ends.
  silence->start(lim.silenceMs);
  // The reason can stay empty, since the state is not incomplete here.
  if (reader.add(socket->readAll()) != sourceTable::t_reader::incomplete)
    finishAs(reader.state(), QString());
}

void vyrSourceTableDownload::onClosed() {
  if (outcome != running)
    return;
  // The rest of the buffer has to reach the reader before peerClosed, which takes the unfinished
  // line as the last one. If the rest completes the table, peerClosed leaves that state alone.
  reader.add(socket->readAll());
  finishAs(reader.peerClosed(),
           QStringLiteral("the caster closed the connection before ENDSOURCETABLE"));
}

void vyrSourceTableDownload::finishAs(sourceTable::t_reader::t_state state,
                                      const QString& whyIncomplete) {
  switch (state) {
  case sourceTable::t_reader::incomplete:
    finish(incomplete, whyIncomplete);
    return;
  case sourceTable::t_reader::complete:
    finish(complete);
    return;
  case sourceTable::t_reader::notTable:
    finish(notTable);
    return;
  // To the receiver a broken bound is an incomplete table; only the reason tells them apart.
  case sourceTable::t_reader::bounded:
    finish(incomplete, reader.boundText());
    return;
  }
}

// The last thing every handler does: the receiver may delete this object.
void vyrSourceTableDownload::finish(t_result result, const QString& reason) {
  // Lets only the first end count: a request failure still queued in the event loop does nothing
  // after abort.
  if (outcome != running)
    return;
  stop(true);
  // Replaces the incomplete that stop has just set.
  outcome = result;
  why = reason;
  // Kept before the signal, so a receiver already finds the table in the cache.
  if (result == complete)
    sourceTable::keep(host, reader.lines());
  emit finished(result);
}
