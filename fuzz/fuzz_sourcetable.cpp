// libFuzzer target for the source-table download: the input is what an
// in-process caster on 127.0.0.1 answers to the table request before it
// closes. It answers twice, in one write and in many.
//  - both downloads give the same lines;
//  - no line is longer than the line bound, nor all of them together than
//    the table bound (both set small here, so that inputs reach them);
//  - only a whole table, "SOURCETABLE 200 OK" to "ENDSOURCETABLE", is kept:
//    the next download that may use the cache gets it without a connection,
//    and after any other answer it still gets the last whole table.

#include <QStringList>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "fuzzsupport.h"
#include "vyrsourcetable.h"

using fuzz::require;

namespace {

int listener = -1;
quint16 port = 0;

// Serves one connection: reads the request header, then sends the answer.
void serveOne(const QByteArray& answer, const QList<int>& pieces) {
  const int c = ::accept(listener, nullptr, nullptr);
  require(c >= 0, "accept");
  QByteArray request;
  char buf[512];
  while (!request.contains("\r\n\r\n")) {
    const ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0)
      break;
    request.append(buf, int(n));
  }
  require(request.startsWith("GET / HTTP/1.0\r\n"), "table request");
  int at = 0;
  for (int n : pieces) {
    if (::write(c, answer.constData() + at, size_t(n)) != n)
      break;
    at += n;
    std::this_thread::yield();
  }
  ::shutdown(c, SHUT_WR);
  // Until the reader is done, so that it sees the close and not a reset.
  while (::read(c, buf, sizeof buf) > 0) {
  }
  ::close(c);
}

QStringList download(const QByteArray& answer, const QList<int>& pieces) {
  std::thread peer([&] { serveOne(answer, pieces); });
  QStringList lines;
  require(sourceTable::fetch(QStringLiteral("127.0.0.1"), port, lines, true) == 0, "no connection");
  peer.join();
  return lines;
}

// A whole table: the first line opens it, the last closes it.
bool complete(const QStringList& lines) {
  return !lines.isEmpty() && lines.first().startsWith(QLatin1String("SOURCETABLE 200 OK")) &&
         lines.last().startsWith(QLatin1String("ENDSOURCETABLE"));
}

QStringList lastComplete;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  sourceTable::t_limits limits;
  limits.totalMs = 2000;
  limits.silenceMs = 1000;
  limits.connectMs = 1000;
  limits.maxBytes = 2048;
  limits.maxLineBytes = 300;
  sourceTable::setLimits(limits);

  listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
  require(::listen(listener, 4) == 0, "listen");
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);

  // A table in the cache to begin with.
  const QByteArray table = "SOURCETABLE 200 OK\r\nSTR;MNT0;;RTCM 3\r\nENDSOURCETABLE\r\n";
  lastComplete = download(table, {int(table.size())});
  require(complete(lastComplete), "first table");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray answer(reinterpret_cast<const char*>(data), int(size));
  const QStringList whole = download(answer, fuzz::onePiece(size));
  const QStringList pieces = download(answer, fuzz::pieces(size, uint32_t(size), 37));
  require(whole == pieces, "lines differ with the pieces");

  const sourceTable::t_limits limits = sourceTable::limits();
  qint64 total = 0;
  for (const QString& line : whole) {
    const qint64 bytes = line.toLatin1().size();
    require(bytes <= limits.maxLineBytes, "line beyond its bound");
    total += bytes;
  }
  require(total <= limits.maxBytes, "table beyond its bound");

  if (complete(whole))
    lastComplete = whole;
  // From the cache: a connection now would find nobody to answer it.
  QStringList cached;
  require(sourceTable::fetch(QStringLiteral("127.0.0.1"), port, cached, false) == 0, "cache");
  require(cached == lastComplete, "not the last whole table from the cache");
  return 0;
}
