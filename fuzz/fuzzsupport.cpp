/*
 * Gives fuzz targets a fixed environment and a way to compare two runs over the same bytes.
 * initialize comes first; the input is then cut by pieces or served by PeerDevice, and drain and
 * bytesOf turn results into tagged byte strings. requireSame groups both lists by tag and ends the
 * process through fail when they differ.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vyrportrecord.h"
#include "vyrutils.h"

namespace fuzz {

namespace {
QDateTime fixedUtc() { return QDateTime(QDate(2009, 12, 18), QTime(23, 7), Qt::UTC); }
} // namespace

// The static pointer is also the guard: the first call fills it, and later calls return before a
// second application object is made.
void initialize() {
  static QTemporaryDir* config = nullptr;
  if (config)
    return;
  config = new QTemporaryDir;
  // Set before the application object exists, so settings looked up later resolve inside the
  // temporary directory and not in the user's own configuration.
  qputenv("XDG_CONFIG_HOME", QDir(config->path()).filePath("cfg").toLocal8Bit());
  QCoreApplication::setOrganizationName("QOR");
  QCoreApplication::setApplicationName("Telvane");
  // QCoreApplication keeps references to argc and argv, so both must outlive this call.
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
  setUtcClockSource(fixedUtc);
  // A peer that writes after the reader is done gets an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
}

void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

namespace {
// Each kind of result in its own order: how the kinds interleave depends on
// which call delivered what.
QList<QByteArray> grouped(QList<QByteArray> items) {
  // Compared in place: a copy of each kind per comparison cost more than the decoding.
  const auto kind = [](const QByteArray& item) {
    // An item without a blank is a kind by itself, named by its whole text.
    const qsizetype blank = item.indexOf(' ');
    return QByteArrayView(item.constData(), blank < 0 ? item.size() : blank);
  };
  // Stability keeps the delivery order inside a kind: type 1004, obs A, type 1002 becomes obs A,
  // type 1004, type 1002.
  std::stable_sort(items.begin(), items.end(),
                   [&kind](const QByteArray& x, const QByteArray& y) { return kind(x) < kind(y); });
  return items;
}
} // namespace

namespace {
QByteArray shown(const QByteArray& item) {
  for (const char* binary : {"obs ", "gps ", "glonass "}) {
    if (item.startsWith(binary)) {
      const qsizetype tag = qsizetype(std::strlen(binary));
      // The cut comes after the hex conversion, so an "obs " item shows its first 148 bytes as 296
      // digits.
      return (item.left(tag) + item.mid(tag).toHex()).left(300);
    }
  }
  return item.left(300);
}
} // namespace

void requireSame(const QList<QByteArray>& first, const QList<QByteArray>& second,
                 const char* what) {
  const QList<QByteArray> a = grouped(first);
  const QList<QByteArray> b = grouped(second);
  if (a == b)
    return;
  for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
    // value() past the end of the shorter list gives an empty array, so a surplus item is found
    // here and printed against "(none)".
    if (a.value(i) != b.value(i)) {
      std::fprintf(stderr, "item %d of %d/%d:\n  %s\n  %s\n", i, int(a.size()), int(b.size()),
                   shown(a.value(i, "(none)")).constData(),
                   shown(b.value(i, "(none)")).constData());
      break;
    }
  }
  fail(what);
}

QByteArray bytesOf(const char* tag, const void* p, size_t n) {
  const size_t tagLength = std::strlen(tag);
  QByteArray item(qsizetype(tagLength + 1 + n), Qt::Uninitialized);
  std::memcpy(item.data(), tag, tagLength);
  item[qsizetype(tagLength)] = ' ';
  std::memcpy(item.data() + tagLength + 1, p, n);
  return item;
}

// maxPiece must be positive, as it divides below. A total of 0 gives an empty list.
QList<int> pieces(size_t total, uint32_t seed, int maxPiece) {
  QList<int> out;
  // Pieces average half the largest: room for all of them but the unlucky.
  out.reserve(qsizetype(2 * total / size_t(maxPiece) + 8));
  uint32_t lcg = seed * 2654435761u + 1;
  for (size_t at = 0; at < total;) {
    lcg = lcg * 1664525u + 1013904223u;
    // Takes the high bits, since the low bits of such a generator repeat quickly. With maxPiece 4
    // the draw is 1 to 4; if 9 of 10 bytes are out, a draw of 3 is cut to 1.
    size_t piece = 1 + (lcg >> 16) % uint32_t(maxPiece);
    if (piece > total - at)
      piece = total - at;
    out << int(piece);
    at += piece;
  }
  return out;
}

PeerDevice::PeerDevice(const QByteArray& bytes, const QList<int>& pieces)
    : bytes(bytes), pieces(pieces) {
  // Unbuffered, so QIODevice does not read ahead and the position here is what the reader really
  // took.
  open(QIODevice::ReadWrite | QIODevice::Unbuffered);
  waitForReadyRead(0);
}

bool PeerDevice::canReadLine() const {
  // A newline counts only once its piece has arrived: at index 7 it is not readable while arrived
  // is 7.
  const qsizetype end = bytes.indexOf('\n', at);
  return QIODevice::canReadLine() || (end >= 0 && end < arrived);
}

bool PeerDevice::waitForReadyRead(int) {
  if (nextPiece >= pieces.size())
    return false;
  arrived += pieces[nextPiece++];
  return true;
}

qint64 PeerDevice::readData(char* data, qint64 maxSize) {
  // With everything that arrived already read, this returns 0 and not an error; the reader has to
  // wait for the next piece.
  const qint64 n = qMin(maxSize, arrived - at);
  std::memcpy(data, bytes.constData() + at, size_t(n));
  at += n;
  return n;
}

// Each list is cleared once copied, so a later call appends only results that are new since this
// one.
void drain(GPSDecoder& decoder, t_obsCollector& obs, QList<QByteArray>& out) {
  // The port bytes as they are; shown in hex only when they differ.
  for (const t_obsInternal& o : obs.records)
    out << "obs " + portRecord::encode(o);
  obs.records.clear();
  // Formatted in place: one allocation per item, not two.
  for (int type : decoder.messageTypes) {
    // The longest int makes 16 characters with its prefix, so the text is never cut and the
    // returned length is exact.
    char item[24];
    out << QByteArray(item, std::snprintf(item, sizeof item, "type %d", type));
  }
  decoder.messageTypes.clear();
  for (const QString& d : decoder.antennaDescriptors)
    out << "descriptor " + d.toLatin1();
  decoder.antennaDescriptors.clear();
  // 17 significant digits tell any two different doubles apart, so even a last-bit difference
  // shows.
  for (const GPSDecoder::t_antInfo& a : decoder.antennaPositions)
    out << QString::asprintf("position %.17g %.17g %.17g %d %.17g %d %d", a.xx, a.yy, a.zz,
                             a.pointType, a.antennaHeight, int(a.antennaHeightValid),
                             a.sourceMessage)
               .toLatin1();
  decoder.antennaPositions.clear();
}

bool printableUtf8(const QByteArray& text) {
  for (const char c : text)
    if (uchar(c) < 0x20 || uchar(c) == 0x7f)
      return false;
  // Invalid sequences decode to U+FFFD and do not convert back to the same bytes. Text that itself
  // contains U+FFFD is refused too.
  return QString::fromUtf8(text).toUtf8() == text &&
         !QString::fromUtf8(text).contains(QChar(0xFFFD));
}

} // namespace fuzz
