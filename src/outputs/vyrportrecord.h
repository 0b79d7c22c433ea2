#ifndef VYRPORTRECORD_H
#define VYRPORTRECORD_H

// The byte form of one observation on the binary observation ports: 136
// bytes, integers and doubles big-endian, the station id at most 20
// characters and always terminated.

#include <QByteArray>

#include "GPSDecoder.h"

namespace portRecord {
constexpr int size = 136;

// Appends the observation's record to out.
void append(QByteArray& out, const t_obsInternal& obs);
QByteArray encode(const t_obsInternal& obs);
// The observation of the record at data; false when fewer than size bytes
// are given.
bool decode(const char* data, qsizetype length, t_obsInternal& obs);
} // namespace portRecord

#endif
