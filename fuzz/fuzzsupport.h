#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

// What the fuzz targets share: the toolkit set up once (a private settings
// store, a fixed clock), a failed property that ends the run, and the piece
// sizes in which a target feeds its input a second time.

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "GPSDecoder.h"

namespace fuzz {

// Creates the application object and the settings store once; the GPS clock
// stands at a fixed time (2009-12-18 23:07:00 UTC).
void initialize();

// A broken property: the input is written out by libFuzzer as a crash.
[[noreturn]] void fail(const char* what);
inline void require(bool ok, const char* what) {
  if (!ok)
    fail(what);
}

// Two runs' results must agree, each kind of result (the text before the
// first blank) in its order; the first difference is printed.
void requireSame(const QList<QByteArray>& a, const QList<QByteArray>& b, const char* what);

// Sizes from 1 to maxPiece that add up to total, the same for the same seed.
QList<int> pieces(size_t total, uint32_t seed, int maxPiece);
// The input in one piece (none for an empty input).
inline QList<int> onePiece(size_t total) {
  return total == 0 ? QList<int>() : QList<int>{int(total)};
}

// A peer's answer as the readers of a connection take it, without a socket:
// the first piece is there at once, each wait for more brings the next one,
// and after the last the peer has closed.
class PeerDevice : public QIODevice {
 public:
  PeerDevice(const QByteArray& bytes, const QList<int>& pieces);
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return arrived - at + QIODevice::bytesAvailable(); }
  bool canReadLine() const override;
  bool waitForReadyRead(int msecs) override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64 size) override { return size; }

 private:
  QByteArray bytes;
  QList<int> pieces;
  int nextPiece = 0;
  qint64 arrived = 0; // bytes sent so far
  qint64 at = 0;      // bytes read so far
};

// Takes the decoder's results: the records that reached obs (its sink), then
// message types, descriptors and antenna positions, one item each (a record
// as "obs " and its port bytes).
void drain(GPSDecoder& decoder, t_obsCollector& obs, QList<QByteArray>& out);

// The bytes of an object (an ephemeris), as hex text.
inline QByteArray hexOf(const void* p, size_t n) {
  return QByteArray(static_cast<const char*>(p), int(n)).toHex();
}
// The same as an item of requireSame, "tag " and the bytes as they are, in one
// allocation; shown in hex only when they differ.
QByteArray bytesOf(const char* tag, const void* p, size_t n);

// True when text holds no control byte and is valid UTF-8.
bool printableUtf8(const QByteArray& text);

} // namespace fuzz

#endif
