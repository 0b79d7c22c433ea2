#ifndef STR2STRCASTER_H
#define STR2STRCASTER_H

#include <QByteArray>
#include <QProcess>
#include <QThread>
#include <atomic>

namespace testpeer {

// A real NTRIP caster for tests: Debian's str2str serving one mountpoint on
// 127.0.0.1, with a tcp-server input that a feeder fills.
class Str2StrCaster {
 public:
  // sourceTableRest: the STR record's fields after the mountpoint.
  explicit Str2StrCaster(const QByteArray& mountpoint = "MNT0", const QByteArray& user = "user",
                         const QByteArray& password = "pass",
                         const QByteArray& sourceTableRest = defaultSourceTableRest());
  ~Str2StrCaster();
  Str2StrCaster(const Str2StrCaster&) = delete;
  Str2StrCaster& operator=(const Str2StrCaster&) = delete;

  static bool available();
  static QByteArray defaultSourceTableRest();

  // Starts the caster (the first start picks free ports, later starts reuse
  // them) and waits until it answers; false when it did not come up.
  bool start();
  // Kills the caster at once.
  void kill();

  quint16 casterPort() const { return ntripPort; }
  quint16 inputPort() const { return feedPort; }
  // The mountpoint entry of the setting mountPoints for this caster.
  QString entry(const QByteArray& format = "ZERO", const QByteArray& password = QByteArray()) const;

  // Writes the byte pattern (n-th byte n % 251) to the input, reconnecting
  // when the caster restarts, until stopFeeding() or destruction.
  void startFeeding();
  void stopFeeding();
  static bool isPatternRun(const QByteArray& bytes);

 private:
  QByteArray mountpoint, user, password, sourceTableRest;
  quint16 ntripPort = 0;
  quint16 feedPort = 0;
  QProcess process;
  QThread* feeder = nullptr;
  std::atomic<bool> feeding{false};
};

} // namespace testpeer

#endif
