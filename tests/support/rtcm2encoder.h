#ifndef RTCM2ENCODER_H
#define RTCM2ENCODER_H

// Test-side RTCM 2 encoder: fields into data words, words with their parity,
// words into 6-of-8 bytes. The parity follows the interface equations term by
// term, independently of the decoder's masks.

#include <QByteArray>
#include <QtGlobal>
#include <vector>

namespace rtcm2enc {

// The data bits of one message, first bit first.
class Bits {
 public:
  // The low n bits of value, most significant first (two's complement for
  // negative values).
  Bits& put(qint64 value, int n);
  Bits& pad(); // up to a whole 24-bit word with zeros
  int size() const { return int(bits.size()); }
  // 24-bit data words (a partial last word padded with zeros).
  std::vector<quint32> words() const;

 private:
  std::vector<bool> bits;
};

// A stream of words: every word's parity and complement use the last two
// parity bits of the word before it.
class Stream {
 public:
  // Six parity bits of 24 data bits after the given D29*, D30*.
  static quint32 parity(quint32 data24, bool d29, bool d30);

  // One word from 24 data bits, complemented when D30* is set.
  Stream& word(quint32 data24);
  // A whole 30-bit word as given (for broken parity).
  Stream& rawWord(quint32 word30);
  // One message: two header words and the data words.
  Stream& packet(int type, int station, int zcount, int seq, const Bits& data, int health = 0);
  // Bytes that carry no data (bit 6 clear).
  Stream& noise(const QByteArray& bytes);
  // A filler word that ends in the given D29 and D30, so that a word sent
  // after such an ending keeps its parity behind it.
  Stream& align(bool d29, bool d30);

  // Sets bit 7 on every data byte from now on.
  bool setBit7 = false;

  QByteArray bytes;
  // The last 30-bit word as sent.
  quint32 last = 0;
};

// The 24 data bits of a header word 1 and 2.
quint32 header1(int type, int station);
quint32 header2(int zcount, int seq, int nWords, int health);

// A stream that starts with one filler word, so the first header is found.
Stream startedStream();

} // namespace rtcm2enc

#endif
