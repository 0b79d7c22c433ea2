#ifndef VYRCASTER_H
#define VYRCASTER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <atomic>
#include <functional>
#include <memory>

#include "GPSDecoder.h"
#include "vyrepochinbox.h"
#include "vyrepochsink.h"
#include "vyrgetthread.h"
#include "vyrjobthread.h"
#include "vyrreconnectpolicy.h"
#include "vyrrepeatedlines.h"
#include "vyrsecondrelease.h"
#include "vyrstreamfiles.h"

class t_intervalFile;
class QTcpServer;
class QTcpSocket;
class QTimer;

// What the synchronizer works by, read from the settings at its start and at
// every read of the mountpoints.
struct t_casterSettings {
  QString outFile;        // ${VAR} expanded; empty: none
  int outPort = 0;        // 0: none
  int outUPort = 0;       // 0: none
  bool append = false;    // rnxAppend
  int samplingSec = 0;    // binSampl
  int waitSec = 5;        // waitTime, at least 1
  QString rereadInterval; // onTheFlyInterval
  QStringList mountPoints;
  t_streamSettings stream;    // for the streams started by this read
  t_streamFileSettings files; // their files
  // Settings that could not be taken as written, one log line each.
  QList<QByteArray> problems;
};
using t_casterSettingsSource = std::function<t_casterSettings()>;

// The observation synchronizer: owns the retrieval threads, one per configured
// mountpoint, and keeps them matched to the setting mountPoints; every decoded
// epoch reaches it through newObs and leaves it, one GPS second at a time, to
// the plain-text file and the binary ports. Everything here runs in the main
// thread and never waits: port clients that fall behind are dropped. The
// threads hand their epochs over through an inbox, which wakes the main thread
// once per batch; a recorded file whose only observation output is the plain
// text file has that text made in a thread of its own, beside the decoding.
class vyrCaster : public QObject, public t_epochSink {
  Q_OBJECT
 public:
  using t_lineSink = std::function<void(const QByteArray&)>;
  using t_streamConnector = std::function<void(vyrGetThread*)>;
  // The source is asked at construction and at every read of the mountpoints;
  // log receives every line from the start, those of opening the outputs too.
  explicit vyrCaster(const t_casterSettingsSource& settingsSource,
                     const t_lineSink& log = t_lineSink());
  ~vyrCaster() override;

  // Takes over a created, not yet started thread, connects it and starts it.
  // A thread that the system cannot start now is tried again later.
  void addGetThread(vyrGetThread* getThread);
  // Connects each new stream to the rest of the program before it starts.
  void setStreamConnector(const t_streamConnector& connector) { streamConnector = connector; }
  int numStations() const { return int(staIDs.size()); }
  // The settings of the last read of the mountpoints.
  const t_casterSettings& settings() const { return cfg; }
  // The entries of the last read that start no stream, with why (URL without
  // the account).
  QStringList skippedEntries() const { return skipped; }
  // The ports that could not listen, one line each with the system's reason.
  QList<QByteArray> listenFailures() const { return listenFailureLines; }

  // The first timed re-read: at the next full minute ("1 min"), hour ("1 hour")
  // or at the end of the day (anything else), at least 30 s from now.
  static int firstRereadDelayMs(const QTime& gpsTimeOfDay, const QString& interval, int& periodSec);

  // Off: the list is read only when asked (the window reads it at Start and
  // at each save, so that rows the user has not saved yet stay).
  void setTimedReread(bool on);

 public slots:
  // One epoch of one stream (its observations of one time; from a recorded
  // file, the epochs of one read); firstObs: the first of them was the first
  // of the stream's decoding step.
  void newObs(QByteArray staID, bool firstObs, QList<t_obsInternal> epoch);
  void slotReadMountPoints();

 public:
  // t_epochSink, called in the stream threads.
  void takeEpochs(const QByteArray& staID, bool firstObs, QList<t_obsInternal>&& records) override;
  bool wantsEpochs() const override;

 signals:
  void mountPointsRead(QList<vyrGetThread*>);
  void newMessage(QByteArray msg);

 private slots:
  void slotNewConnection();
  void slotNewUConnection();

 private:
  void stopThreads(const QList<vyrGetThread*>& stopping);
  void startThread(vyrGetThread* thread);

  // Observation outputs: the plain-text file, the synchronized and the
  // unsynchronized port.
  void openOutputs();
  void closeOutputs();
  QTcpServer* openPort(int portNumber, const QByteArray& failure, void (vyrCaster::*accept)(),
                       QList<QTcpSocket*>*& clients);
  void readSettings();
  // Why an entry starts no stream; empty when it does.
  QByteArray skipReason(const t_mountPointEntry& entry) const;
  // newObs without the unsynchronized port: what it gets is appended to
  // unsynced, for one write per batch.
  void fileEpochs(const QByteArray& staID, bool firstObs, QList<t_obsInternal>& epoch,
                  QByteArray* unsynced);
  void takeInbox();
  void postText();
  void dumpEpoch(qint64 key, const QList<t_obsInternal>& records);
  void writeObsFile();
  static QList<const t_obsInternal*> epochOfSecond(qint64 key, const QList<t_obsInternal>& records);

  t_casterSettingsSource settingsSource;
  t_casterSettings cfg;
  // The entries that started no stream at the last read.
  QStringList skipped;
  QList<QByteArray> listenFailureLines;

  t_streamConnector streamConnector;
  QList<QByteArray> staIDs;
  QList<vyrGetThread*> threads;
  QTimer* rereadTimer;
  int rereadPeriodSec;
  bool timedReread = true;
  // Threads that could not be started yet, with their back-off.
  QHash<vyrGetThread*, t_reconnectPolicy> startRetries;
  // A late stream has seconds thrown away at every epoch.
  t_repeatedLines repeatedLines;

  t_intervalFile* obsFile = nullptr;
  // Released seconds not yet handed to obsFile: a whole second in live mode,
  // blocks while a recorded file is read (fileBlocks).
  QByteArray obsPending;
  bool fileBlocks = false;
  t_secondRelease<t_obsInternal> epochBuffer;
  QTcpServer* syncServer = nullptr;
  QTcpServer* usyncServer = nullptr;
  QList<QTcpSocket*>* syncClients = nullptr;
  QList<QTcpSocket*>* usyncClients = nullptr;
  int samplingSec = 0;
  int waitSec = 1;
  // Whether an old epoch is logged (outFile or outPort set); read by the
  // stream threads (wantsEpochs).
  std::atomic<bool> oldEpochsSaid{false};
  t_epochInbox inbox;
  // A recorded file's plain text, when nothing else takes its observations.
  std::unique_ptr<t_jobThread> textThread;
  // Writes what textThread made to obsFile, in order (ends before it closes).
  std::unique_ptr<t_jobThread> obsWriter;
  // The stream thread's epochs not yet handed to textThread.
  std::vector<t_epochInbox::t_entry> textPending;
  qsizetype textRecords = 0;
};

#endif
