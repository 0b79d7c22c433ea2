#include "vyrassembly.h"

#include <QMetaObject>
#include <QPointer>

#include "vyrapp.h"
#include "vyrcaster.h"
#include "vyrdecoderchoice.h"
#include "vyrgetthread.h"

t_assembly::t_assembly(vyrApp& application, const t_startOptions& options)
    : app(application), caster(nullptr), ephemerides(std::make_shared<t_ephemerisStore>()) {
  vyrApp* a = &app;
  caster = new vyrCaster(options.settings, [a](const QByteArray& line) { a->slotMessage(line); });
  caster->setStreamConnector([this](vyrGetThread* thread) { connectStream(thread); });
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

void t_assembly::addRecordedStream(const t_streamSettings& settings, const QByteArray& fileName,
                                   const QByteArray& format, const t_gpsTime& start) {
  // The main thread's clock advances with the epochs it takes, in step with
  // the stream's log lines that come with them.
  const t_timeContextPtr mainTime = std::make_shared<t_timeContext>(start);
  app.setDataClock(mainTime);
  vyrGetThread* thread =
      new vyrGetThread(settings, fileName, format, std::make_shared<t_timeContext>(start));
  QObject::connect(thread, &vyrGetThread::newObs, &app,
                   [mainTime](const QByteArray&, bool, const QList<t_obsInternal>& epochs) {
                     if (!epochs.isEmpty())
                       mainTime->advance({epochs.last().GPSWeek, epochs.last().GPSWeeks});
                   });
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
