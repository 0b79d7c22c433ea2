#ifndef VYRSKELETONFETCH_H
#define VYRSKELETONFETCH_H

#include <QStringList>
#include <QUrl>

// The public RINEX header skeleton of a stream: found through the caster's
// source table (the stream's network, and the network's address of stream
// information) and downloaded over plain HTTP within bounds of time and size.
// Blocking, callable from any thread; a stop request of the calling thread
// ends every wait within 250 ms.
namespace skeletonFetch {

// Bounds of one download; tests shorten them.
struct t_limits {
  int totalMs = 30000;
  int silenceMs = 10000;
  int connectMs = 10000;
  qint64 maxBytes = 64 * 1024;
};
void setLimits(const t_limits& limits);
t_limits limits();

struct t_skeleton {
  // The lines from the first one holding "RINEX VERSION" through the next
  // one holding "END OF HEADER" (and not "RINEX VERSION"), line ends
  // removed; empty unless both arrived.
  QStringList lines;
  // Some line of the reply held "MARKER NAME".
  bool markerName = false;
};

// The skeleton's address: the directory that the table's NET record of the
// stream's network names, then the mountpoint's first four characters in
// lower case and ".skl"; port 80 unless given. Empty when the table names no
// directory ("none" or nothing) or the directory is not an http:// address.
QUrl address(const QStringList& table, const QUrl& mountPoint);

// Fetches the skeleton of the stream at mountPoint; the source table comes
// from the cache unless reloadTable.
t_skeleton fetch(const QUrl& mountPoint, bool reloadTable);

} // namespace skeletonFetch

#endif
