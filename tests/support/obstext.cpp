/*
 * Walks the lines with one piece of state, whether a block is open. Malformed text still yields
 * the blocks found.
 */
#include "obstext.h"

namespace obstext {

QList<t_block> blocks(const QByteArray& text, bool* wellFormed) {
  QList<t_block> out;
  bool open = false;
  bool ok = true;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty())
      continue;
    if (line == "BEGEPOCH") {
      // A second BEGEPOCH without an ENDEPOCH starts a new block but spoils wellFormed.
      ok = ok && !open;
      open = true;
      out.append(t_block());
    } else if (line == "ENDEPOCH") {
      ok = ok && open && !out.last().isEmpty();
      open = false;
    } else if (open) {
      out.last().append(line.simplified().split(' '));
    } else {
      ok = false;
    }
  }
  if (wellFormed)
    *wellFormed = ok && !open && text.endsWith('\n');
  return out;
}

} // namespace obstext
