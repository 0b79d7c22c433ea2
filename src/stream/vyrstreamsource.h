#ifndef VYRSTREAMSOURCE_H
#define VYRSTREAMSOURCE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QSemaphore>
#include <QUrl>
#include <functional>

#include "vyrreconnectpolicy.h"

class QTcpSocket;

// Where a stream's bytes come from: a caster connection or a recorded file.
// The stream thread reads it block by block, the same way for either; only
// a caster connection is ever reconnected.
class t_streamSource {
 public:
  enum class t_start {
    started,
    failed, // worth another attempt
    refused // no attempt can succeed (said already)
  };
  struct t_block {
    enum class t_kind {
      data,
      lost,   // the connection is gone: reconnect
      ended,  // nothing more will come
      stopped // the thread was asked to stop while it waited
    };
    t_kind kind = t_kind::data;
    QByteArray bytes;
    qint64 counted = 0; // what the stream reports as read; 0: nothing
    // lost: the line to log; ended: why the end is a failure, empty when not.
    QByteArray reason;
  };
  // Lines the source says, given without the stream's prefix.
  using t_log = std::function<void(const QByteArray& text)>;

  virtual ~t_streamSource() = default;
  // failed: failure holds a reason to say once it changes (empty: said already).
  virtual t_start openSource(QByteArray& failure) = 0;
  virtual t_block nextBlock() = 0;
  // What the last block gave has been handed on; queuedToMain: some of it
  // waits in the main thread's queue.
  virtual void blockHandedOn(bool queuedToMain) { (void)queuedToMain; }
  // Frames of the stream's format were found in what it gave.
  virtual void framesFound() {}
  // The last block was not looked at (a decoding pause): it proves nothing.
  virtual void blockUnread() {}
  // Why the source is reconnected although bytes come (the line to log);
  // empty: it is not.
  virtual QByteArray staleReason() const { return QByteArray(); }
  // The seconds to wait before the next attempt after a loss.
  virtual int reconnectWait() { return 0; }
  // Drops the connection before another attempt.
  virtual void dropConnection() {}
  // A new attempt succeeded.
  virtual void reconnected() {}
  // The stream ends: the source gives back what it holds.
  virtual void giveBack() {}
  // Files the stream holds beside its source (its RINEX file): a source that
  // takes descriptors from the streams' share takes theirs with its own.
  virtual void setFilesBeside(int n) { (void)n; }
};

// A caster connection: the NTRIP request, the caster's reply, the reconnect
// policy (a connection that delivers no complete frame of the stream's format
// for frameTimeout is given up too) and the descriptors of the streams' share.
class t_casterSource : public t_streamSource {
 public:
  // stationId: the one the entry names (the caster's table knows that one).
  t_casterSource(const QUrl& mountPoint, const QByteArray& stationId, const QByteArray& format,
                 const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea,
                 const t_log& log);
  ~t_casterSource() override;

  t_start openSource(QByteArray& failure) override;
  t_block nextBlock() override;
  void framesFound() override;
  void blockUnread() override { sinceFrame.start(); }
  QByteArray staleReason() const override;
  int reconnectWait() override { return policy.nextWait(); }
  void dropConnection() override;
  void reconnected() override { policy.connected(); }
  void giveBack() override;
  void setFilesBeside(int n) override { filesBeside = n; }

  void setReadTimeout(int ms) { readTimeout = ms; }
  void setReconnectPolicy(const t_reconnectPolicy& p) { policy = p; }
  void setFrameTimeout(int ms) { frameTimeout = ms; }

 private:
  QByteArray registrationAddress();

  QUrl mountPointUrl;
  QByteArray stationId;
  QByteArray format;
  QByteArray latitudeText;
  QByteArray longitudeText;
  QByteArray nmea;
  t_log logLine;
  QTcpSocket* socket = nullptr;
  int readTimeout = 20000;
  t_reconnectPolicy policy;
  int frameTimeout = 60000;
  QElapsedTimer sinceFrame;
  int filesBeside = 0;
  // Descriptors taken from the streams' share, held for the stream's life.
  int descriptorsHeld = 0;
};

// A recorded stream file, given in blocks of a fixed size (read from the
// system in larger ones). A recording has no pace of its own: it is given only
// as fast as the main thread takes what its blocks queue there, so memory
// stays bounded whatever the length of the file.
class t_fileSource : public t_streamSource {
 public:
  // Made in the main thread, which frees the room for further blocks.
  explicit t_fileSource(const QByteArray& fileName);

  // False with the line to say when the file cannot be read.
  bool openFile(QByteArray& failure);
  QByteArray inputName() const { return file.fileName().toLocal8Bit(); }

  t_start openSource(QByteArray&) override { return t_start::started; }
  t_block nextBlock() override;
  void blockHandedOn(bool queuedToMain) override;

  // The data clock, and with it which navigation file an ephemeris goes to,
  // moves per block, as it always did.
  static const int blockSize = 1024;
  static const int readSize = 64 * 1024;

 private:
  QByteArray name;
  QFile file;
  QByteArray readBytes; // read last, given from readAt on
  qsizetype readAt = 0;
  // Room for the blocks that queued something the main thread may still have
  // to take; a multiple of the blocks per marker, so that every block waited
  // for gets marked. The main thread frees a place when it reaches the marker
  // queued after a block's hand-over, that is, once it has taken everything
  // queued before it. A block that queued nothing there takes no room: the
  // epochs have bounds of their own where they wait.
  static const int maxQueuedBlocks = 64;
  static const int blocksPerMarker = 8;
  QSemaphore room{maxQueuedBlocks};
  QObject mainThread; // where the markers are taken
  int unmarkedBlocks = 0;
};

#endif
