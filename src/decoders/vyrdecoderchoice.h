#ifndef VYRDECODERCHOICE_H
#define VYRDECODERCHOICE_H

// The decoder that a stream's format names, made with the settings it needs
// and with its signals connected to the receivers that its maker gives. Every
// decoder joins the streams here, and only here.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "GPSDecoder.h"
#include "RTCM3/RTCM3Decoder.h"
#include "vyrephemerisstore.h"
#include "vyrtimecontext.h"
#include "vyrzerodecoder.h"

// One receiver of a decoder's signal: call runs in the thread of context
// (queued, since a decoder lives in its stream thread). Without a context the
// signal stays unconnected.
template <typename... Args> struct t_decoderReceiver {
  QObject* context = nullptr;
  std::function<void(Args...)> call;
};

// Where a new decoder's signals go.
struct t_decoderReceivers {
  t_decoderReceiver<QByteArray> message; // log lines of the RTCM 3 decoder
  // Broadcast ephemerides, by value (RTCM 3 and RTIGS decoders).
  t_decoderReceiver<gpsephemeris> gpsEphemeris;
  t_decoderReceiver<glonassephemeris> glonassEphemeris;
  // A correction line, its station id and the epoch key of its epoch.
  t_decoderReceiver<QString, QString, qint64> correctionLine;
  // Called at once in the stream thread with what goes to the stream's own
  // files: the correction lines of each message, the bytes of each read of
  // a pass-through stream.
  std::function<void(const QStringList& lines, const QDateTime& received)> correctionRecord;
  std::function<void(const char* bytes, int size)> rawBytes;
  // The stream's time context, which the decoder resolves its epochs against
  // (null: the system clock).
  t_timeContextPtr time;
  // The observations, as values, in the decoding thread (none: dropped).
  t_obsSink* observations = nullptr;
  // Takes, in the decoding thread, each call to a receiver in another thread
  // (with the receiver's context), to run it there in order; none: each call
  // is queued to its receiver's thread at once.
  std::function<void(QObject* context, std::function<void()> call)> post;
  // The GPS ephemerides of all streams, which RTCM 2 decoders read (null:
  // none).
  std::shared_ptr<const t_ephemerisStore> ephemerides;
};

// The settings of the decoders that take any, read where the stream is made.
struct t_decoderSettings {
  RTCM3Decoder::t_settings rtcm3;
};

struct t_decoderChoice {
  // Completes "Get Data: <station id> " in the log, e.g. "in original format".
  QByteArray description;
  // Creates the decoder in the stream thread with the settings it was chosen
  // with and its observation sink set; empty when the format names none.
  std::function<GPSDecoder*(const t_decoderReceivers& receivers)> create;
};

using t_decoderFactory =
    std::function<t_decoderChoice(const QByteArray& format, const QByteArray& staID)>;

// The first keyword that the format contains decides.
t_decoderChoice chooseDecoder(const QByteArray& format, const QByteArray& staID,
                              const t_decoderSettings& settings);
// True when the format contains one of the keywords chooseDecoder knows.
bool namesDecoder(const QByteArray& format);

// What the stream threads use: chooseDecoder unless a test replaced it. Set it
// before threads start; an empty factory restores chooseDecoder.
t_decoderChoice decoderFor(const QByteArray& format, const QByteArray& staID,
                           const t_decoderSettings& settings);
void setDecoderFactory(const t_decoderFactory& factory);

#endif
