#ifndef RTCM3PEERS_H
#define RTCM3PEERS_H

// The independent decoders (convbin, gpsdecode) as test peers: running them
// on a sample capture and reading the RINEX 3 observation files they write.

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace rtcm3peers {

// The peer program on PATH, or empty.
QString program(const char* name);
// A sample capture below the samples directory, or empty when absent.
QString sample(const QString& relative);
// Runs a peer to its end (at most two minutes); true for exit code 0.
bool runPeer(const QString& exe, const QStringList& args, const QString& stdinFile,
             QByteArray* out = nullptr);
// convbin's RINEX 3.00 observation file of a capture, written below dir;
// false when convbin is missing or fails. date "yyyy/MM/dd", time "hh:mm:ss".
bool convbinObs(const QString& capture, const QString& date, const QString& time,
                const QString& dir, QString& obsPath, QString& navPath);

// "G05", "R12", "S25" from a parser satellite number.
QString satName(int number);
// Milliseconds since 1970 of a GPS week and second, GPS calendar.
qint64 gpsMsecs(int week, double seconds);

struct RinexObs {
  QMap<QChar, QStringList> types;
  // epoch (ms since 1970, GPS calendar) -> satellite -> code -> value
  QMap<qint64, QMap<QString, QMap<QString, double>>> epochs;
};
bool readRinexObs(const QString& path, RinexObs& out);

// One epoch of a RINEX 2.11 observation file, in file order.
struct Rinex2Epoch {
  qint64 msecs = 0; // GPS calendar, ms since 1970
  QStringList sats; // as listed, "G05", "R12", "S20"
  // satellite -> type -> value and loss-of-lock indicator (0 when blank)
  QMap<QString, QMap<QString, QPair<double, int>>> records;
};
bool readRinex2Obs(const QString& path, QList<Rinex2Epoch>& epochs);

// The loss-of-lock flags of two observation files (RINEX 2.11 or 3.00, each
// read by its version line) compared where both have a phase of a satellite
// and band in the same epoch, but for the first epoch of each satellite and
// band in ours.
struct LossOfLockComparison {
  bool read = false;   // both files read
  int compared = 0;    // phases compared
  int flagged = 0;     // flags both set
  QStringList missing; // "epoch ms G05 L2": set by theirs, not by ours
  QStringList extra;   // set by ours, not by theirs
};
LossOfLockComparison compareLossOfLock(const QString& ours, const QString& theirs);

} // namespace rtcm3peers

#endif
