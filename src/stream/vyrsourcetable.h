#ifndef VYRSOURCETABLE_H
#define VYRSOURCETABLE_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QIODevice;
class QTcpSocket;
class QTimer;

// A caster's source table: downloaded within bounds, complete tables cached
// per host for the process, and the fields of its records. The download runs
// blocking in any thread, or without blocking in a thread's event loop; only
// the cache map is shared, so downloads from several threads run at once.
namespace sourceTable {

// Records are split at ";" keeping empty fields; field 0 is the record type.
enum strField { strMountpoint = 1, strFormat = 3, strNetwork = 7, strNmea = 11 };
enum netField { netIdentifier = 1, netStreamInfo = 6, netRegistration = 7 };
// The fields of one line (its line end removed).
QStringList fields(const QString& line);
// Field `field` of the first record of `type` whose field 1 is `key`, or empty.
QString lookup(const QStringList& lines, const QString& type, const QString& key, int field);

// Bounds of one download; tests shorten them.
struct t_limits {
  int totalMs = 60000;
  int silenceMs = 10000;
  int connectMs = 10000;
  qint64 maxBytes = 16 * 1024 * 1024;
  int maxLineBytes = 64 * 1024;
};
void setLimits(const t_limits& limits);
t_limits limits();

// Takes a caster's reply to a source-table request as its bytes arrive and
// says when the table is complete. No I/O: the drivers below feed it.
class t_reader {
 public:
  enum t_state {
    incomplete, // more bytes may follow
    complete,   // "SOURCETABLE 200 OK" through "ENDSOURCETABLE"
    notTable,   // the first line (after a proxy's header) is no table's
    bounded     // a line or the whole reply exceeded its bound
  };
  explicit t_reader(const t_limits& limits = t_limits());

  // Once the state is not incomplete, further bytes are ignored.
  t_state add(const QByteArray& bytes);
  // The peer closed: a last line without line end counts; an empty reply is
  // no table.
  t_state peerClosed();

  t_state state() const { return readerState; }
  // The table's lines as received, line ends included (proxy header skipped).
  const QStringList& lines() const { return tableLines; }
  // The first line the peer sent, line end removed and cut at 200 bytes.
  QByteArray statusLine() const { return firstLine; }
  // Which bound a bounded reply exceeded, as a phrase for the user.
  QString boundText() const { return bound; }

 private:
  void takeLine(const QByteArray& line);
  // Makes the state bounded, naming the bound, when a line of lineBytes or
  // a reply of totalBytes exceeds it.
  bool exceedsBound(qsizetype lineBytes, qint64 totalBytes);

  t_limits lim;
  t_state readerState = incomplete;
  QStringList tableLines;
  QByteArray partial;
  QByteArray firstLine;
  bool firstSeen = false;
  bool inProxyHeader = false;
  qint64 received = 0;
  QString bound;
};

// The cached table of a host (any port), if one was complete.
bool cached(const QString& casterHost, QStringList& lines);
void keep(const QString& casterHost, const QStringList& lines);

// Reads a caster's answer to the table request, once the request is sent,
// from the connected socket (or recorded bytes, see waitForMoreData) within
// the bounds; a whole table is kept for casterHost. 0, lines: what it sent.
int readTable(QIODevice& device, const QString& casterHost, QStringList& lines);

// Blocking, callable from any thread; a stop request of the calling stream
// thread ends its waits. Fills lines from the cache unless forceDownload; a
// call while a download of the same host and port runs gets that download's
// result instead of one of its own. 0: lines holds what the caster sent
// (possibly an error reply or a cut table), -1: no connection.
int fetch(const QString& casterHost, int casterPort, QStringList& lines, bool forceDownload);

} // namespace sourceTable

// One download in the event loop of the thread that owns it: never blocks.
// Deleting it (or abort()) closes the connection at once, without a signal.
class vyrSourceTableDownload : public QObject {
  Q_OBJECT
 public:
  enum t_result {
    running,
    complete,     // cached for the host as well
    notTable,     // see statusLine()
    incomplete,   // cut: by a bound, by silence, by the time limit or by the peer
    noConnection, // refused, unreachable, or an address the request cannot carry
  };
  Q_ENUM(t_result)

  vyrSourceTableDownload(const QString& casterHost, int casterPort, QObject* parent = nullptr);
  ~vyrSourceTableDownload() override;

  // Once; the result comes through finished().
  void start();
  void abort();

  QString casterHost() const { return host; }
  int casterPort() const { return port; }
  t_result result() const { return outcome; }
  const QStringList& lines() const { return reader.lines(); }
  QByteArray statusLine() const { return reader.statusLine(); }
  // Why an incomplete table ended, as a phrase for the user.
  QString incompleteText() const { return why; }
  // Why there was no connection ("connection refused", a time-out ...).
  QString noConnectionText() const { return why; }

 signals:
  void finished(vyrSourceTableDownload::t_result result);

 private:
  void onConnected();
  void onReadyRead();
  void onClosed();
  // The reader's verdict as the result; whyIncomplete names an incomplete end.
  void finishAs(sourceTable::t_reader::t_state state, const QString& whyIncomplete);
  void finish(t_result result, const QString& reason = QString());
  void stop(bool insideSocketSignal);

  QString host;
  int port;
  sourceTable::t_limits lim;
  sourceTable::t_reader reader;
  QTcpSocket* socket = nullptr;
  QTimer* silence = nullptr;
  QTimer* total = nullptr;
  QByteArray requestBytes;
  bool connected = false;
  t_result outcome = running;
  QString why;
};

#endif
