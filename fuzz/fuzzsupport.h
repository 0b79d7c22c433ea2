#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

// What the fuzz targets share: the toolkit set up once (a private settings
// store, a fixed clock), a failed property that ends the run, and the piece
// sizes in which a target feeds its input a second time.

#include <QByteArray>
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

// Takes the decoder's results: the records that reached obs (its sink), then
// message types, descriptors and antenna positions, one text per item.
void drain(GPSDecoder& decoder, t_obsCollector& obs, QList<QByteArray>& out);

// The bytes of an object (an ephemeris), as hex text.
inline QByteArray hexOf(const void* p, size_t n) {
  return QByteArray(static_cast<const char*>(p), int(n)).toHex();
}

// True when text holds no control byte and is valid UTF-8.
bool printableUtf8(const QByteArray& text);

} // namespace fuzz

#endif
