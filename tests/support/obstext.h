#ifndef OBSTEXT_H
#define OBSTEXT_H

// Reads the plain-text observation file (outFile): blocks of "BEGEPOCH", one
// line per observation, "ENDEPOCH".

#include <QByteArray>
#include <QList>

namespace obstext {

// The blank-separated fields of one observation line: station id, satellite,
// GPS week, seconds of week, then the values.
using t_fields = QList<QByteArray>;
using t_block = QList<t_fields>;

// The blocks in file order. wellFormed, when given, tells whether every line
// stands inside a block, no block is empty or left open, and the text ends
// with a line end.
QList<t_block> blocks(const QByteArray& text, bool* wellFormed = nullptr);

} // namespace obstext

#endif
