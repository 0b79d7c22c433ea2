#ifndef VYRDECODERCHOICE_H
#define VYRDECODERCHOICE_H

#include <QByteArray>
#include <functional>

class GPSDecoder;
class vyrGetThread;

// The decoder that a stream's format names. Every decoder joins the streams
// here, and only here.
struct t_decoderChoice {
  // Completes "Get Data: <station id> " in the log, e.g. "in original format".
  QByteArray description;
  // Creates the decoder in the stream thread; empty when the format names none.
  std::function<GPSDecoder*(vyrGetThread* thread)> create;
};

using t_decoderFactory =
    std::function<t_decoderChoice(const QByteArray& format, const QByteArray& staID)>;

// The first keyword that the format contains decides.
t_decoderChoice chooseDecoder(const QByteArray& format, const QByteArray& staID);

// What the stream threads use: chooseDecoder unless a test replaced it. Set it
// before threads start; an empty factory restores chooseDecoder.
t_decoderChoice decoderFor(const QByteArray& format, const QByteArray& staID);
void setDecoderFactory(const t_decoderFactory& factory);

#endif
