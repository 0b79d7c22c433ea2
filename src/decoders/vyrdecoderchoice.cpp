#include "vyrdecoderchoice.h"

#include <QThread>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// The calls that a decoding thread makes to receivers in another thread,
// taken there together and in the order made: that thread is woken once for
// all that arrive before it runs, not once per call (a recorded file sends
// thousands of ephemerides). One queue serves the receivers of one context.
class t_callQueue : public std::enable_shared_from_this<t_callQueue> {
 public:
  explicit t_callQueue(QObject* context) : context(context) {}
  void call(std::function<void()> f) {
    // A receiver in the decoding thread itself is called at once.
    if (QThread::currentThread() == context->thread()) {
      f();
      return;
    }
    bool first;
    {
      std::lock_guard<std::mutex> lock(mutex);
      pending.push_back(std::move(f));
      first = pending.size() == 1;
    }
    if (first)
      QMetaObject::invokeMethod(
          context, [queue = shared_from_this()] { queue->run(); }, Qt::QueuedConnection);
  }

 private:
  void run() {
    std::vector<std::function<void()>> taken;
    {
      std::lock_guard<std::mutex> lock(mutex);
      taken.swap(pending);
    }
    for (const std::function<void()>& f : taken)
      f();
  }
  QObject* const context;
  std::mutex mutex;
  std::vector<std::function<void()>> pending;
};

// The queues of one decoder, by context.
using t_callQueues = std::map<QObject*, std::shared_ptr<t_callQueue>>;

// As connectReceiver, through the queue of the receiver's context.
template <typename Sender, typename Signal, typename... Args>
void connectBatched(Sender* sender, Signal signal, const t_decoderReceiver<Args...>& receiver,
                    t_callQueues& queues) {
  if (!receiver.context || !receiver.call)
    return;
  std::shared_ptr<t_callQueue>& queue = queues[receiver.context];
  if (!queue)
    queue = std::make_shared<t_callQueue>(receiver.context);
  QObject::connect(
      sender, signal, receiver.context,
      [queue, call = receiver.call](Args... args) {
        queue->call([call, args...] { call(args...); });
      },
      Qt::DirectConnection);
}

GPSDecoder* newRtcm3Decoder(const QByteArray& staID, const RTCM3Decoder::t_settings& settings,
                            const t_decoderReceivers& receivers) {
  RTCM3Decoder* decoder =
      new RTCM3Decoder(QString::fromLatin1(staID), settings, nullptr, receivers.time);
  connectReceiver(decoder, &RTCM3Decoder::newMessage, receivers.message);
  t_callQueues queues;
  connectBatched(decoder, &RTCM3Decoder::newGPSEph, receivers.gpsEphemeris, queues);
  connectBatched(decoder, &RTCM3Decoder::newGlonassEph, receivers.glonassEphemeris, queues);
  connectBatched(decoder->corrections(), &RTCM3coDecoder::newCorrLine, receivers.correctionLine,
                 queues);
  return decoder;
}

GPSDecoder* newRtigsDecoder(const t_decoderReceivers& receivers) {
  RTIGSDecoder* decoder = new RTIGSDecoder(receivers.time);
  t_callQueues queues;
  connectBatched(&decoder->ephSender, &ephSenderRTIGS::newGPSEph, receivers.gpsEphemeris, queues);
  return decoder;
}
} // namespace

namespace {
t_decoderChoice formatChoice(const QByteArray& format, const QByteArray& staID,
                             const t_decoderSettings& settings) {
  if (format.contains("RTCM_2")) {
    return {"in RTCM 2.x format", [staID](const t_decoderReceivers& receivers) -> GPSDecoder* {
              return new RTCM2Decoder(staID.toStdString(), receivers.time);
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
    return {"in original format",
            [staID, cfg = settings.zero](const t_decoderReceivers& receivers) -> GPSDecoder* {
              return new vyrZeroDecoder(staID, cfg, receivers.time);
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

t_decoderChoice chooseDecoder(const QByteArray& format, const QByteArray& staID,
                              const t_decoderSettings& settings) {
  return withObsSink(formatChoice(format, staID, settings));
}

bool namesDecoder(const QByteArray& format) {
  return bool(chooseDecoder(format, {}, t_decoderSettings()).create);
}

t_decoderChoice decoderFor(const QByteArray& format, const QByteArray& staID,
                           const t_decoderSettings& settings) {
  const t_decoderFactory& factory = replacedFactory();
  return factory ? withObsSink(factory(format, staID)) : chooseDecoder(format, staID, settings);
}

void setDecoderFactory(const t_decoderFactory& factory) { replacedFactory() = factory; }
