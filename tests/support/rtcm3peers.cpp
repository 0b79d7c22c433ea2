/*
 * Runs other programs on the same data and reads RINEX observation files back, so that two
 * decoders' results can be compared. runPeer drives a process under a time limit, and convbinObs
 * uses it to turn a capture into RINEX files. The readers turn epochs into integer milliseconds
 * since 1970, and these serve as keys when compareLossOfLock matches the flags of two files, which
 * may be of different RINEX versions.
 */
#include "rtcm3peers.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include "testenv.h"
#include "vyrutils.h"

namespace rtcm3peers {

// Empty when the program is not found on the search path; convbinObs takes that as a failure.
QString program(const char* name) { return QStandardPaths::findExecutable(name); }

// Empty both when there is no samples directory and when the file is not in it.
QString sample(const QString& relative) {
  const QString dir = testenv::samplesDir();
  if (dir.isEmpty())
    return QString();
  const QString path = QDir(dir).filePath(relative);
  return QFileInfo::exists(path) ? path : QString();
}

// True only for a normal exit with code 0. out is left alone when the start fails or the time runs
// out, but it is filled when the peer ends with an error code.
bool runPeer(const QString& exe, const QStringList& args, const QString& stdinFile,
             QByteArray* out) {
  QProcess p;
  if (!stdinFile.isEmpty())
    p.setStandardInputFile(stdinFile);
  p.start(exe, args);
  if (!p.waitForStarted(10000))
    return false;
  // Without this a peer that reads its standard input would wait for more instead of seeing the
  // end.
  p.closeWriteChannel();
  QByteArray collected;
  QDeadlineTimer deadline(120000);
  // Waits in slices of 500 ms so that output is collected and the two-minute deadline checked
  // while the peer runs. Standard error is read only to throw it away, so it does not pile up.
  while (!p.waitForFinished(500)) {
    collected += p.readAllStandardOutput();
    p.readAllStandardError();
    // waitForFinished also returns false for a process that has already ended, so false alone does
    // not mean that it still runs.
    if (p.state() == QProcess::NotRunning)
      break;
    if (deadline.hasExpired()) {
      p.kill();
      // Gives the killed process time to end before p is destroyed.
      p.waitForFinished(5000);
      return false;
    }
  }
  // Picks up what arrived between the last slice and the exit.
  collected += p.readAllStandardOutput();
  if (out)
    *out = collected;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool convbinObs(const QString& capture, const QString& date, const QString& time,
                const QString& dir, QString& obsPath, QString& navPath) {
  const QString exe = program("convbin");
  if (exe.isEmpty())
    return false;
  // Only the last suffix is dropped: "a.b.rtcm3" gives "a.b.obs" and "a.b.nav" in dir.
  const QString base = QDir(dir).filePath(QFileInfo(capture).completeBaseName());
  obsPath = base + ".obs";
  navPath = base + ".nav";
  // Both paths are already set if the run fails, so they are valid only when the result is true.
  // The date and time give convbin the approximate time it needs to resolve the week, and both
  // files must exist besides a good exit code.
  return runPeer(exe,
                 {"-r", "rtcm3", "-tr", date, time, "-v", "3.00", "-os", "-o", obsPath, "-n",
                  navPath, capture},
                 QString()) &&
         QFileInfo::exists(obsPath) && QFileInfo::exists(navPath);
}

// 5 gives "G05", 38 gives "R01", 61 gives "R24" and 120 gives "S20".
QString satName(int number) {
  if (number <= 32)
    return QString::asprintf("G%02d", number);
  if (number <= 61)
    return QString::asprintf("R%02d", number - 37);
  return QString::asprintf("S%02d", number - 100);
}

// Rounded, not truncated, because the result is compared as an integer key: 0.1 s must add exactly
// 100 ms.
qint64 gpsMsecs(int week, double seconds) {
  return dateAndTimeFromGPSweek(week, 0).toMSecsSinceEpoch() + qRound64(seconds * 1000.0);
}

namespace {
// Keeps a proper end of the file apart from a line that is no epoch line, which makes the readers
// fail.
enum class EpochHead { records, end, bad };

// The next epoch line of a RINEX 3 file: its time (ms since 1970, UTC) and
// number of satellite lines; events (the end of a file) are read past.
EpochHead readRinex3EpochHead(QFile& f, qint64& key, int& records) {
  while (!f.atEnd()) {
    const QString head = QString::fromLatin1(f.readLine()).remove('\n');
    if (!head.startsWith('>'))
      return EpochHead::bad;
    const QStringList e = head.mid(1).split(' ', Qt::SkipEmptyParts);
    // Flags 0 and 1 are followed by satellite lines. For a higher flag the count gives the lines
    // to skip: flag 4 with count 2 skips two lines.
    if (head.mid(31, 1).toInt() > 1) { // an event (the end of file): no records
      for (int n = head.mid(32, 3).toInt(); n > 0 && !f.atEnd(); --n)
        f.readLine();
      continue;
    }
    if (e.size() < 8)
      return EpochHead::bad;
    // Holds whole minutes; the seconds are added below, so "30.1000000" adds 30100 ms. UTC only
    // keeps the local time zone out, and no leap seconds are applied.
    const QDateTime t(QDate(e[0].toInt(), e[1].toInt(), e[2].toInt()),
                      QTime(e[3].toInt(), e[4].toInt()), Qt::UTC);
    key = t.toMSecsSinceEpoch() + qRound64(e[5].toDouble() * 1000.0);
    records = e[7].toInt();
    return EpochHead::records;
  }
  return EpochHead::end;
}
} // namespace

// Adds to out without clearing it, and on a bad epoch line leaves the epochs read so far in it.
bool readRinexObs(const QString& path, RinexObs& out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  QChar sys;
  while (!f.atEnd()) {
    const QString line = QString::fromLatin1(f.readLine()).remove('\n');
    if (line.mid(60).startsWith("END OF HEADER"))
      break;
    if (line.mid(60).startsWith("SYS / # / OBS TYPES")) {
      // A continuation line has a blank here and belongs to the system named last.
      if (line.at(0) != ' ')
        sys = line.at(0);
      for (int i = 0; i < 13 && 7 + 4 * i + 3 <= 58; ++i) {
        const QString t = line.mid(7 + 4 * i, 3).trimmed();
        if (!t.isEmpty())
          out.types[sys] << t;
      }
    }
  }
  for (;;) {
    qint64 key = 0;
    int records = 0;
    const EpochHead head = readRinex3EpochHead(f, key, records);
    if (head == EpochHead::end)
      break;
    if (head == EpochHead::bad)
      return false;
    auto& sats = out.epochs[key];
    for (int n = records; n > 0 && !f.atEnd(); --n) {
      const QString line = QString::fromLatin1(f.readLine()).remove('\n');
      const QString sat = line.left(3);
      const QStringList& types = out.types.value(sat.at(0));
      auto& values = sats[sat];
      for (int i = 0; i < types.size(); ++i) {
        // Each observation takes 16 columns, 14 for the value and two for flags, so the second
        // value starts at column 19. A blank field or a line cut short leaves the type out.
        const QString v = line.mid(3 + 16 * i, 14).trimmed();
        if (!v.isEmpty())
          values[types[i]] = v.toDouble();
      }
    }
  }
  return true;
}

bool readRinex2Obs(const QString& path, QList<Rinex2Epoch>& epochs) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  const auto next = [&f] { return QString::fromLatin1(f.readLine()).remove('\n'); };
  QStringList types;
  for (;;) {
    if (f.atEnd())
      return false;
    const QString line = next();
    // Continuation lines repeat the label; the first six columns, which hold the count, are
    // skipped.
    if (line.mid(60).startsWith("# / TYPES OF OBSERV"))
      types += line.mid(6, 54).split(' ', Qt::SkipEmptyParts);
    if (line.mid(60).startsWith("END OF HEADER"))
      break;
  }
  // Five observations fit on a line, rounded up: 7 types take (7 + 4) / 5 = 2 lines.
  const int linesPerSat = int((types.size() + 4) / 5);
  while (!f.atEnd()) {
    QString head = next();
    if (head.trimmed().isEmpty())
      continue;
    if (head.size() < 32)
      return false;
    // Two-digit years from 80 on belong to the 1900s, the others to the 2000s.
    const int yy = head.mid(1, 2).toInt();
    const QDateTime t(
        QDate(yy < 80 ? 2000 + yy : 1900 + yy, head.mid(4, 2).toInt(), head.mid(7, 2).toInt()),
        QTime(head.mid(10, 2).toInt(), head.mid(13, 2).toInt()), Qt::UTC);
    Rinex2Epoch e;
    e.msecs = t.toMSecsSinceEpoch() + qRound64(head.mid(15, 11).toDouble() * 1000.0);
    const int n = head.mid(29, 3).toInt();
    for (int i = 0; i < n; ++i) {
      // An epoch line names twelve satellites; the 13th is the first on a continuation line, at
      // the same columns.
      if (i > 0 && i % 12 == 0)
        head = next();
      QString sat = head.mid(32 + 3 * (i % 12), 3);
      // "G 5" becomes "G05".
      e.sats << sat.replace(' ', '0');
    }
    for (const QString& sat : e.sats) {
      auto& values = e.records[sat];
      for (int l = 0; l < linesPerSat; ++l) {
        // Read even when all its fields are blank, or the next satellite would start on the wrong
        // line.
        const QString line = next();
        for (int k = 0; k < 5 && 5 * l + k < types.size(); ++k) {
          const QString v = line.mid(16 * k, 14).trimmed();
          if (!v.isEmpty())
            values[types[5 * l + k]] = {v.toDouble(), line.mid(16 * k + 14, 1).trimmed().toInt()};
        }
      }
    }
    epochs << e;
  }
  return true;
}

namespace {
// epoch -> satellite -> band (1, 2) -> loss-of-lock flag, for the phases written.
using t_phaseFlags = QMap<qint64, QMap<QString, QMap<int, bool>>>;

bool readPhaseFlags(const QString& path, t_phaseFlags& out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  // The version stands in the first nine columns, so "     3.00" selects the RINEX 3 path.
  const bool v3 = f.readLine().left(9).trimmed().startsWith('3');
  f.close();
  // First whether a phase is there (neither blank nor zero), then bit 0 of the flag digit: 1 and 3
  // mean loss of lock, 2 does not.
  const auto flagOf = [](const QString& value, const QString& lli) {
    return std::make_pair(!value.trimmed().isEmpty() && value.trimmed().toDouble() != 0.0,
                          (lli.trimmed().toInt() & 1) != 0);
  };
  if (!v3) {
    QList<Rinex2Epoch> epochs;
    if (!readRinex2Obs(path, epochs))
      return false;
    for (const Rinex2Epoch& e : epochs)
      for (auto r = e.records.cbegin(); r != e.records.cend(); ++r)
        for (int band : {1, 2}) {
          // A missing type reads as 0.0 and is left out just like a written zero.
          const auto v = r.value().value(QStringLiteral("L%1").arg(band));
          if (v.first != 0.0)
            out[e.msecs][r.key()][band] = (v.second & 1) != 0;
        }
    return true;
  }
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  QMap<QChar, QStringList> types;
  QChar sys;
  while (!f.atEnd()) {
    const QString line = QString::fromLatin1(f.readLine()).remove('\n');
    if (line.mid(60).startsWith("END OF HEADER"))
      break;
    if (line.mid(60).startsWith("SYS / # / OBS TYPES")) {
      if (line.at(0) != ' ')
        sys = line.at(0);
      types[sys] += line.mid(7, 52).split(' ', Qt::SkipEmptyParts);
    }
  }
  for (;;) {
    qint64 key = 0;
    int records = 0;
    const EpochHead head = readRinex3EpochHead(f, key, records);
    if (head == EpochHead::end)
      break;
    if (head == EpochHead::bad)
      return false;
    for (int n = records; n > 0 && !f.atEnd(); --n) {
      const QString line = QString::fromLatin1(f.readLine()).remove('\n');
      // Same form as in readRinex2Obs, so names match between files of different versions.
      const QString sat = line.left(3).replace(' ', '0');
      const QStringList& codes = types.value(sat.at(0));
      // Runs over all codes, not just the phases, because a code's place in the list gives its
      // column. The digit after the L is the band: "L2W" goes to band 2.
      for (int i = 0; i < codes.size(); ++i) {
        if (!codes[i].startsWith('L'))
          continue;
        const auto v = flagOf(line.mid(3 + 16 * i, 14), line.mid(3 + 16 * i + 14, 1));
        // One phase per band: another code of the band written as 0.000 is none.
        if (v.first)
          out[key][sat][codes[i].mid(1, 1).toInt()] = v.second;
      }
    }
  }
  return true;
}
} // namespace

// If either file cannot be read, read stays false and nothing is counted.
LossOfLockComparison compareLossOfLock(const QString& ours, const QString& theirs) {
  LossOfLockComparison c;
  t_phaseFlags a, b;
  if (!readPhaseFlags(ours, a) || !readPhaseFlags(theirs, b))
    return c;
  c.read = true;
  QSet<QString> seen;
  // The map runs in time order, which is what makes the first sight of a satellite and band its
  // earliest epoch in ours.
  for (auto e = a.cbegin(); e != a.cend(); ++e) {
    for (auto s = e.value().cbegin(); s != e.value().cend(); ++s) {
      for (auto band = s.value().cbegin(); band != s.value().cend(); ++band) {
        const QString what = QStringLiteral("%1 L%2").arg(s.key()).arg(band.key());
        const bool first = !seen.contains(what);
        seen.insert(what);
        const auto other = b.value(e.key()).value(s.key());
        // The first epoch has no earlier phase in the file to have lost lock against, so its flag
        // is not compared. A phase found in only one of the files is not counted either.
        if (first || !other.contains(band.key()))
          continue;
        ++c.compared;
        const bool mine = band.value(), peer = other.value(band.key());
        const QString where = QString::number(e.key()) + ' ' + what;
        // missing takes flags that only theirs has, extra those that only ours has. Phases flagged
        // in neither count in compared alone.
        if (mine && peer)
          ++c.flagged;
        else if (peer)
          c.missing << where;
        else if (mine)
          c.extra << where;
      }
    }
  }
  return c;
}

} // namespace rtcm3peers
