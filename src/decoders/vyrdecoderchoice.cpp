/*
 * Maps the name of a stream format to a description and a create function, and connects the
 * decoder which that function makes to the caller's receivers. Choosing builds nothing: the create
 * functions hold copies of the station id and settings, and the decoder appears only when one is
 * called with the receivers. A factory set through setDecoderFactory takes the place of the
 * built-in choice in decoderFor. On either path the new decoder is given its observation sink
 * before it is returned.
 */
#include "vyrdecoderchoice.h"

#include <QThread>

#include "RTCM2/RTCM2Decoder.h"
#include "RTIGS/RTIGSDecoder.h"

namespace {
t_decoderFactory& replacedFactory() {
  // Constructed on first use and empty until set, which decoderFor takes to mean the built-in
  // choice.
  static t_decoderFactory factory;
  return factory;
}

template <typename Sender, typename Signal, typename... Args>
void connectReceiver(Sender* sender, Signal signal, const t_decoderReceiver<Args...>& receiver) {
  // A receiver lacking its context or call is optional and simply stays unconnected.
  if (receiver.context && receiver.call)
    QObject::connect(sender, signal, receiver.context, receiver.call);
}

// As connectReceiver, through the maker's post when there is one.
template <typename Sender, typename Signal, typename... Args>
void connectPosted(Sender* sender, Signal signal, const t_decoderReceiver<Args...>& receiver,
                   const t_decoderReceivers& receivers) {
  if (!receiver.context || !receiver.call)
    return;
  if (!receivers.post) {
    connectReceiver(sender, signal, receiver);
    return;
  }
  QObject* context = receiver.context;
  // The direct connection runs the lambda in the emitting thread, where it can compare threads
  // itself; a queued one would already arrive in the context's thread and bypass post. The posted
  // call owns copies of the arguments, as it may run after the emission has ended.
  QObject::connect(
      sender, signal, context,
      [context, call = receiver.call, post = receivers.post](Args... args) {
        if (QThread::currentThread() == context->thread())
          call(args...);
        else
          post(context, [call, args...] { call(args...); });
      },
      Qt::DirectConnection);
}

GPSDecoder* newRtcm3Decoder(const QByteArray& staID, const RTCM3Decoder::t_settings& settings,
                            const t_decoderReceivers& receivers) {
  RTCM3Decoder* decoder =
      new RTCM3Decoder(QString::fromLatin1(staID), settings, nullptr, receivers.time);
  connectPosted(decoder, &RTCM3Decoder::newMessage, receivers.message, receivers);
  connectPosted(decoder, &RTCM3Decoder::newGPSEph, receivers.gpsEphemeris, receivers);
  connectPosted(decoder, &RTCM3Decoder::newGlonassEph, receivers.glonassEphemeris, receivers);
  connectPosted(decoder->corrections(), &RTCM3coDecoder::newCorrLine, receivers.correctionLine,
                receivers);
  // Handed over as a sink, not connected to a signal, so records do not pass through post.
  decoder->corrections()->setRecordSink(receivers.correctionRecord);
  return decoder;
}

GPSDecoder* newRtigsDecoder(const t_decoderReceivers& receivers) {
  RTIGSDecoder* decoder = new RTIGSDecoder(receivers.time);
  connectPosted(&decoder->ephSender, &ephSenderRTIGS::newGPSEph, receivers.gpsEphemeris, receivers);
  return decoder;
}
} // namespace

namespace {
t_decoderChoice formatChoice(const QByteArray& format, const QByteArray& staID,
                             const t_decoderSettings& settings) {
  // Matches anywhere in the text and is case-sensitive, and the first match wins. A format
  // matching none yields a choice with an empty create.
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

// Every decoder, also one of a test's factory, gets its sink as it is made.
t_decoderChoice withObsSink(t_decoderChoice choice) {
  // An empty create is left empty, because callers test it to see whether the format is known.
  if (choice.create) {
    // The old function moves into the new one's capture before the assignment replaces it.
    choice.create = [create = std::move(choice.create)](const t_decoderReceivers& receivers) {
      GPSDecoder* decoder = create(receivers);
      if (decoder)
        decoder->setObsSink(receivers.observations);
      return decoder;
    };
  }
  return choice;
}
} // namespace

t_decoderChoice chooseDecoder(const QByteArray& format, const QByteArray& staID,
                              const t_decoderSettings& settings) {
  return withObsSink(formatChoice(format, staID, settings));
}

bool namesDecoder(const QByteArray& format) {
  // Asks the built-in choice only, so a replaced factory does not affect the answer.
  return bool(chooseDecoder(format, {}, t_decoderSettings()).create);
}

t_decoderChoice decoderFor(const QByteArray& format, const QByteArray& staID,
                           const t_decoderSettings& settings) {
  const t_decoderFactory& factory = replacedFactory();
  // The replacement receives no settings, and there is no fallback to the built-in formats if it
  // returns an empty choice.
  return factory ? withObsSink(factory(format, staID)) : chooseDecoder(format, staID, settings);
}

// Passing an empty factory restores the built-in choice.
void setDecoderFactory(const t_decoderFactory& factory) { replacedFactory() = factory; }
