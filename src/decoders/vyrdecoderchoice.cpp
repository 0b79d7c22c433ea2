#include "vyrdecoderchoice.h"

#include <QThread>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "RTCM2/RTCM2Decoder.h"
#include "RTCM3/RTCM3Decoder.h"
#include "RTIGS/RTIGSDecoder.h"
#include "vyrzerodecoder.h"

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

// The calls that a decoding thread makes to a receiver in another thread,
// taken there together: its thread is woken once for all that arrive before
// it runs, not once per call (a recorded file sends thousands of ephemerides).
template <typename... Args> class t_callBatch {
 public:
  explicit t_callBatch(std::function<void(Args...)> call) : call(std::move(call)) {}
  // True when the batch was empty: the caller asks the receiver's thread to run it.
  bool add(Args... args) {
    std::lock_guard<std::mutex> lock(mutex);
    pending.emplace_back(std::move(args)...);
    return pending.size() == 1;
  }
  void run() {
    std::vector<std::tuple<Args...>> taken;
    {
      std::lock_guard<std::mutex> lock(mutex);
      taken.swap(pending);
    }
    for (std::tuple<Args...>& args : taken)
      std::apply(call, std::move(args));
  }
  const std::function<void(Args...)> call;

 private:
  std::mutex mutex;
  std::vector<std::tuple<Args...>> pending;
};

// As connectReceiver, in order; a receiver in the decoding thread itself is
// called at once.
template <typename Sender, typename Signal, typename... Args>
void connectBatched(Sender* sender, Signal signal, const t_decoderReceiver<Args...>& receiver) {
  if (!receiver.context || !receiver.call)
    return;
  QObject* context = receiver.context;
  auto batch = std::make_shared<t_callBatch<Args...>>(receiver.call);
  QObject::connect(
      sender, signal, context,
      [context, batch](Args... args) {
        if (QThread::currentThread() == context->thread()) {
          batch->call(std::move(args)...);
          return;
        }
        if (batch->add(std::move(args)...))
          QMetaObject::invokeMethod(
              context, [batch] { batch->run(); }, Qt::QueuedConnection);
      },
      Qt::DirectConnection);
}

GPSDecoder* newRtcm3Decoder(const QByteArray& staID, const t_decoderReceivers& receivers) {
  RTCM3Decoder* decoder =
      new RTCM3Decoder(QString::fromLatin1(staID), RTCM3Decoder::t_settings::fromSettings());
  connectReceiver(decoder, &RTCM3Decoder::newMessage, receivers.message);
  connectBatched(decoder, &RTCM3Decoder::newGPSEph, receivers.gpsEphemeris);
  connectBatched(decoder, &RTCM3Decoder::newGlonassEph, receivers.glonassEphemeris);
  connectBatched(decoder->corrections(), &RTCM3coDecoder::newCorrLine, receivers.correctionLine);
  return decoder;
}

GPSDecoder* newRtigsDecoder(const t_decoderReceivers& receivers) {
  RTIGSDecoder* decoder = new RTIGSDecoder();
  connectBatched(&decoder->ephSender, &ephSenderRTIGS::newGPSEph, receivers.gpsEphemeris);
  return decoder;
}
} // namespace

namespace {
t_decoderChoice formatChoice(const QByteArray& format, const QByteArray& staID) {
  if (format.contains("RTCM_2")) {
    return {"in RTCM 2.x format", [staID](const t_decoderReceivers&) -> GPSDecoder* {
              return new RTCM2Decoder(staID.toStdString());
            }};
  }
  if (format.contains("RTCM_3")) {
    return {"in RTCM 3.x format", [staID](const t_decoderReceivers& receivers) {
              return newRtcm3Decoder(staID, receivers);
            }};
  }
  if (format.contains("RTIGS")) {
    return {"in RTIGS format",
            [](const t_decoderReceivers& receivers) { return newRtigsDecoder(receivers); }};
  }
  if (format.contains("ZERO")) {
    return {"in original format", [staID](const t_decoderReceivers&) -> GPSDecoder* {
              return new vyrZeroDecoder(staID, vyrZeroDecoder::t_settings::fromSettings());
            }};
  }
  return {};
}

// Every decoder, also one of a test's factory, gets its sink as it is made.
t_decoderChoice withObsSink(t_decoderChoice choice) {
  if (choice.create) {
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

t_decoderChoice chooseDecoder(const QByteArray& format, const QByteArray& staID) {
  return withObsSink(formatChoice(format, staID));
}

t_decoderChoice decoderFor(const QByteArray& format, const QByteArray& staID) {
  const t_decoderFactory& factory = replacedFactory();
  return factory ? withObsSink(factory(format, staID)) : chooseDecoder(format, staID);
}

void setDecoderFactory(const t_decoderFactory& factory) { replacedFactory() = factory; }
