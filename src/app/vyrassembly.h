#ifndef VYRASSEMBLY_H
#define VYRASSEMBLY_H

// The one place that builds the running program and connects its parts: the
// synchronizer with the streams it starts, and the application's log,
// navigation outputs and ports. The window, the no-window mode and file mode
// all start through it; the parts below know nothing of one another.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "vyrcaster.h"
#include "vyrgpstime.h"
#include "vyrrecordsink.h"
#include "vyrstreamfiles.h"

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
  // Without a RINEX path there is nothing to write: the program ends with 1.
  void addRecordedStream(const t_streamSettings& settings, const t_streamFileSettings& files,
                         const QByteArray& fileName, const QByteArray& format,
                         const t_gpsTime& start);
  // What every stream the synchronizer starts gets; public for streams made
  // elsewhere (tests).
  void connectStream(vyrGetThread* thread);
  // The files of a stream, its record sink. A live stream's thread writes
  // its RINEX file as the epochs come; a recorded file's is written beside
  // its decoding.
  static std::unique_ptr<t_recordSink> recordSinkFor(vyrGetThread& thread,
                                                     const t_streamFileSettings& settings);
  // Makes the writers of recordSinkFor (tests); empty restores vyrRinex.
  using t_rinexFactory = std::function<vyrRinex*(const vyrGetThread& thread)>;
  static void setRinexFactory(const t_rinexFactory& factory);

 private:
  vyrApp& app;
  vyrCaster* caster;
};

#endif
