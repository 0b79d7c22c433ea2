#include "vyrdecoderchoice.h"

#include "vyrzerodecoder.h"

namespace {
t_decoderFactory& replacedFactory() {
  static t_decoderFactory factory;
  return factory;
}
} // namespace

t_decoderChoice chooseDecoder(const QByteArray& format, const QByteArray& staID) {
  // RTCM_2, RTCM_3 and RTIGS come first, in this order, once their decoders exist.
  if (format.contains("ZERO")) {
    return {"in original format",
            [staID](vyrGetThread*) -> GPSDecoder* { return new vyrZeroDecoder(staID); }};
  }
  return {};
}

t_decoderChoice decoderFor(const QByteArray& format, const QByteArray& staID) {
  const t_decoderFactory& factory = replacedFactory();
  return factory ? factory(format, staID) : chooseDecoder(format, staID);
}

void setDecoderFactory(const t_decoderFactory& factory) { replacedFactory() = factory; }
