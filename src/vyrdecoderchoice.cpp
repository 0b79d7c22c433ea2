/*
 * Maps a stream's format text to a log description and a function that creates the matching
 * decoder. Stream threads ask decoderFor, which uses the replacement factory if one is set and
 * chooseDecoder otherwise. Choosing creates nothing yet; the caller runs the returned function
 * later.
 */
#include "vyrdecoderchoice.h"

#include "RTCM2/RTCM2Decoder.h"
#include "RTCM3/RTCM3Decoder.h"
#include "RTIGS/RTIGSDecoder.h"
#include "vyrgetthread.h"
#include "vyrzerodecoder.h"

namespace {
// A static inside the function exists from its first use, whatever the initialization order of
// other files. Access is not locked.
t_decoderFactory& replacedFactory() {
  static t_decoderFactory factory;
  return factory;
}
} // namespace

t_decoderChoice chooseDecoder(const QByteArray& format, const QByteArray& staID) {
  // The first keyword that the format contains decides.
  if (format.contains("RTCM_2")) {
    // The id is captured by value because the function outlives this call.
    return {"in RTCM 2.x format", [staID](vyrGetThread*) -> GPSDecoder* {
              return new RTCM2Decoder(staID.toStdString());
            }};
  }
  if (format.contains("RTCM_3")) {
    return {"in RTCM 3.x format", [staID](vyrGetThread* thread) -> GPSDecoder* {
              RTCM3Decoder* decoder = new RTCM3Decoder(QString::fromLatin1(staID));
              // Its log lines leave through the thread, as the thread's own do.
              if (thread)
                QObject::connect(decoder, &RTCM3Decoder::newMessage, thread,
                                 &vyrGetThread::newMessage);
              return decoder;
            }};
  }
  if (format.contains("RTIGS")) {
    return {"in RTIGS format", [](vyrGetThread*) -> GPSDecoder* { return new RTIGSDecoder(); }};
  }
  if (format.contains("ZERO")) {
    return {"in original format",
            [staID](vyrGetThread*) -> GPSDecoder* { return new vyrZeroDecoder(staID); }};
  }
  // An empty create function tells the caller that no keyword matched.
  return {};
}

t_decoderChoice decoderFor(const QByteArray& format, const QByteArray& staID) {
  const t_decoderFactory& factory = replacedFactory();
  return factory ? factory(format, staID) : chooseDecoder(format, staID);
}

void setDecoderFactory(const t_decoderFactory& factory) { replacedFactory() = factory; }
