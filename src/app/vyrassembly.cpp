#include "vyrassembly.h"

#include <QMetaObject>
#include <QPointer>
#include <cstdio>

#include "vyrapp.h"
#include "vyrcaster.h"
#include "vyrdecoderchoice.h"
#include "vyrgetthread.h"
#include "vyrstreamfiles.h"

namespace {
t_assembly::t_rinexFactory& rinexFactory() {
  static t_assembly::t_rinexFactory factory;
  return factory;
}
} // namespace

void t_assembly::setRinexFactory(const t_rinexFactory& factory) { rinexFactory() = factory; }

std::unique_ptr<t_recordSink> t_assembly::recordSinkFor(vyrGetThread& thread,
                                                        const t_streamFileSettings& settings) {
  vyrGetThread* stream = &thread;
  const auto report = [stream](const QByteArray& line) { emit stream->newMessage(line); };
  const bool recorded = thread.readsFile();
  std::unique_ptr<vyrRinex> writer;
  if (!settings.rinex.path.isEmpty()) {
    t_rinexSettings rinexCfg = settings.rinex;
    // Nobody follows the files of a recorded stream while they grow.
    rinexCfg.flushEveryEpoch = !recorded;
    rinexCfg.datesFromData = recorded;
    const t_rinexFactory& factory = rinexFactory();
    writer.reset(factory ? factory(thread)
                         : new vyrRinex(thread.staID(), thread.mountPoint(), thread.dataFormat(),
                                        thread.latitude(), thread.longitude(), thread.nmeaSetting(),
                                        rinexCfg));
    writer->setMessageSink(report);
  }
  return std::make_unique<t_streamFiles>(
      std::move(writer), recorded,
      std::make_unique<t_rawFile>(thread.staID(), settings.rawFile, thread.time(), report),
      std::make_unique<t_correctionFile>(thread.staID(), settings.correctionFile, report));
}

t_assembly::t_assembly(vyrApp& application, const t_startOptions& options)
    : app(application), caster(nullptr), ephemerides(std::make_shared<t_ephemerisStore>()) {
  vyrApp* a = &app;
  caster = new vyrCaster(options.settings, [a](const QByteArray& line) { a->slotMessage(line); });
  caster->setStreamConnector([this](vyrGetThread* thread) {
    connectStream(thread);
    // A recorded stream came with its own.
    if (!thread->readsFile())
      thread->setRecordSink(recordSinkFor(*thread, caster->settings().files));
  });
  app.setPort(options.outEphPort);
  app.setPortCorr(options.corrPort);
  app.setEndHook([this]() {
    delete caster;
    caster = nullptr;
  });
}

t_assembly::~t_assembly() {
  app.setEndHook(nullptr);
  delete caster;
}

int t_assembly::readMountPoints() {
  caster->slotReadMountPoints();
  return caster->numStations();
}

void t_assembly::addRecordedStream(const t_streamSettings& settings,
                                   const t_streamFileSettings& files, const QByteArray& fileName,
                                   const QByteArray& format, const t_gpsTime& start) {
  if (files.rinex.path.isEmpty()) {
    std::fputs("no RINEX path specified\n", stderr);
    std::fflush(stderr);
    QMetaObject::invokeMethod(
        &app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    return;
  }
  // The main thread's clock advances with the epochs it takes, in step with
  // the stream's log lines that come with them.
  const t_timeContextPtr mainTime = std::make_shared<t_timeContext>(start);
  app.setDataClock(mainTime);
  vyrGetThread* thread =
      new vyrGetThread(settings, fileName, format, std::make_shared<t_timeContext>(start));
  QObject::connect(thread, &vyrGetThread::epochsTaken, &app, [mainTime](int week, double seconds) {
    mainTime->advance({week, seconds});
  });
  thread->setRecordSink(recordSinkFor(*thread, files));
  caster->addGetThread(thread);
}

namespace {
void takeGps(t_ephemerisStore& store, vyrApp& app, const gpsephemeris& eph) {
  // Every copy, repeats included: the store refuses what it holds already.
  store.add(eph);
  app.slotNewGPSEph(eph);
}
} // namespace

void t_assembly::takeGpsEphemeris(const gpsephemeris& eph) { takeGps(*ephemerides, app, eph); }

// A stream's log lines, ephemerides and correction lines go to the
// application; the GPS ephemerides of all streams also go to the store that
// every stream's decoder is given (RTCM 2 decoders read it); file mode's end
// ends the event loop.
void t_assembly::connectStream(vyrGetThread* thread) {
  vyrApp* a = &app;
  QObject::connect(thread, &vyrGetThread::newMessage, a, &vyrApp::slotMessage);
  t_decoderReceivers receivers;
  // Queued calls may outlive the assembly, not the application or the store.
  receivers.gpsEphemeris = {
      a, [a, store = ephemerides](const gpsephemeris& eph) { takeGps(*store, *a, eph); }};
  receivers.glonassEphemeris = {a, [a](const glonassephemeris& eph) { a->slotNewGlonassEph(eph); }};
  receivers.ephemerides = ephemerides;
  receivers.correctionLine = {a, [a](QString line, QString staID, qint64 coTime) {
                                a->slotNewCorrLine(line, staID, coTime);
                              }};
  thread->setDecoderReceivers(receivers);
  QPointer<vyrGetThread> stream(thread);
  thread->setProgramEnd([a, stream](int code) {
    QMetaObject::invokeMethod(
        a, [code, stream] { QCoreApplication::exit(stream ? stream->endCode(code) : code); },
        Qt::QueuedConnection);
  });
}
