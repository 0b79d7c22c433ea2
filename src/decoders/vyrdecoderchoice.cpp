#include "vyrdecoderchoice.h"

#include "RTCM2/RTCM2Decoder.h"
#include "RTIGS/RTIGSDecoder.h"

namespace {
t_decoderFactory& replacedFactory() {
  static t_decoderFactory factory;
  return factory;
}

template <typename Sender, typename Signal, typename... Args>
void connectReceiver(Sender* sender, Signal signal, const t_decoderReceiver<Args...>& receiver) {
  if (receiver.context && receiver.call)
    QObject::connect(sender, signal, receiver.context, receiver.call);
}

GPSDecoder* newRtcm3Decoder(const QByteArray& staID, const RTCM3Decoder::t_settings& settings,
                            const t_decoderReceivers& receivers) {
  RTCM3Decoder* decoder =
      new RTCM3Decoder(QString::fromLatin1(staID), settings, nullptr, receivers.time);
  connectReceiver(decoder, &RTCM3Decoder::newMessage, receivers.message);
  connectReceiver(decoder, &RTCM3Decoder::newGPSEph, receivers.gpsEphemeris);
  connectReceiver(decoder, &RTCM3Decoder::newGlonassEph, receivers.glonassEphemeris);
  connectReceiver(decoder->corrections(), &RTCM3coDecoder::newCorrLine, receivers.correctionLine);
  decoder->corrections()->setRecordSink(receivers.correctionRecord);
  return decoder;
}

GPSDecoder* newRtigsDecoder(const t_decoderReceivers& receivers) {
  RTIGSDecoder* decoder = new RTIGSDecoder(receivers.time);
  connectReceiver(&decoder->ephSender, &ephSenderRTIGS::newGPSEph, receivers.gpsEphemeris);
  return decoder;
}
} // namespace

t_decoderChoice chooseDecoder(const QByteArray& format, const QByteArray& staID,
                              const t_decoderSettings& settings) {
  if (format.contains("RTCM_2")) {
    return {"in RTCM 2.x format", [staID](const t_decoderReceivers& receivers) -> GPSDecoder* {
              return new RTCM2Decoder(staID.toStdString(), receivers.time, receivers.ephemerides);
            }};
  }
  if (format.contains("RTCM_3")) {
    return {"in RTCM 3.x format",
            [staID, cfg = settings.rtcm3](const t_decoderReceivers& receivers) {
              return newRtcm3Decoder(staID, cfg, receivers);
            }};
  }
  if (format.contains("RTIGS")) {
    return {"in RTIGS format",
            [](const t_decoderReceivers& receivers) { return newRtigsDecoder(receivers); }};
  }
  if (format.contains("ZERO")) {
    return {"in original format", [](const t_decoderReceivers& receivers) -> GPSDecoder* {
              return new vyrZeroDecoder(receivers.rawBytes);
            }};
  }
  return {};
}

bool namesDecoder(const QByteArray& format) {
  return bool(chooseDecoder(format, {}, t_decoderSettings()).create);
}

t_decoderChoice decoderFor(const QByteArray& format, const QByteArray& staID,
                           const t_decoderSettings& settings) {
  const t_decoderFactory& factory = replacedFactory();
  return factory ? factory(format, staID) : chooseDecoder(format, staID, settings);
}

void setDecoderFactory(const t_decoderFactory& factory) { replacedFactory() = factory; }
