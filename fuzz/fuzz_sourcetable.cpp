// libFuzzer target for the source-table download: the input is what a caster
// answers to the table request before it closes, read as the download reads
// its socket. It answers twice, in one piece and in many.
//  - both downloads give the same lines;
//  - no line is longer than the line bound, nor all of them together than
//    the table bound (both set small here, so that inputs reach them);
//  - only a whole table, "SOURCETABLE 200 OK" to "ENDSOURCETABLE", is kept:
//    the next download that may use the cache gets it without a connection,
//    and after any other answer it still gets the last whole table.

#include <QStringList>

#include "fuzzsupport.h"
#include "vyrsourcetable.h"

using fuzz::require;

namespace {

const QString host = QStringLiteral("127.0.0.1");

QStringList download(const QByteArray& answer, const QList<int>& pieces) {
  fuzz::PeerDevice peer(answer, pieces);
  QStringList lines;
  require(sourceTable::readTable(peer, host, lines) == 0, "no table read");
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
  // From the cache: a connection to the port would find nobody to answer.
  QStringList cached;
  require(sourceTable::fetch(host, 1, cached, false) == 0, "cache");
  require(cached == lastComplete, "not the last whole table from the cache");
  return 0;
}
