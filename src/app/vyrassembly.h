#ifndef VYRASSEMBLY_H
#define VYRASSEMBLY_H

// The one place that builds the running program and connects its parts: the
// synchronizer with the streams it starts, and the application's log,
// navigation outputs and ports. The window, the no-window mode and file mode
// all start through it; the parts below know nothing of one another.

#include <QByteArray>
#include <QString>

#include "vyrcaster.h"
#include "vyrephemerisstore.h"
#include "vyrgpstime.h"

class vyrApp;
class vyrGetThread;

struct t_startOptions {
  t_casterSettingsSource settings; // the synchronizer's, asked at every read
  int outEphPort = 0;
  int corrPort = 0;
};

class t_assembly {
 public:
  t_assembly(vyrApp& app, const t_startOptions& options);
  // Stops the streams with the synchronizer.
  ~t_assembly();
  t_assembly(const t_assembly&) = delete;
  t_assembly& operator=(const t_assembly&) = delete;

  vyrCaster* synchronizer() const { return caster; }
  // Starts the streams of the setting mountPoints; the number that run.
  int readMountPoints();
  // File mode: one recorded stream, whose end ends the program.
  // start places its first epoch; the program's clock (log stamps,
  // navigation file names) then follows the epochs that reach the main thread.
  void addRecordedStream(const t_streamSettings& settings, const QByteArray& fileName,
                         const QByteArray& format, const t_gpsTime& start);
  // What every stream the synchronizer starts gets; public for streams made
  // elsewhere (tests).
  void connectStream(vyrGetThread* thread);
  // Where the streams' GPS ephemerides arrive (main thread): the navigation
  // outputs and the store of the RTCM 2 decoders.
  void takeGpsEphemeris(const gpsephemeris& eph);
  std::shared_ptr<const t_ephemerisStore> ephemerisStore() const { return ephemerides; }

 private:
  vyrApp& app;
  vyrCaster* caster;
  const t_ephemerisStorePtr ephemerides;
};

#endif
