// The stages of file mode measured apart, in this process, on one recorded
// RTCM 3 file: the decoder alone, the RINEX observation writer alone (fed the
// records the decoder made), both in one thread as the retrieval thread runs
// them, and both in two threads with a bounded queue of records between them.
// Not a test; run by hand on a Release build:
//   build-rel/bench/bench_filestages FILE [--date YYYY-MM-DD --time HH:MM:SS]
//       [--rnx3] [--stages decode,write,serial,pipeline] [--out DIR]
// The clock is the fixed one of file mode (as vyr --file --date --time); the
// RINEX files go to DIR (default a temporary directory, removed at the end),
// so the page cache takes them as it does for vyr.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "GPSDecoder.h"
#include "vyrdecoderchoice.h"
#include "vyrgetthread.h"
#include "vyrrinex.h"
#include "vyrsettings.h"
#include "vyrutils.h"

namespace {
// File mode reads this much at a time.
const int readBytes = t_fileSource::readSize;

struct t_options {
  QString input;
  QString date, time;
  bool rnx3 = false;
  QStringList stages = {"decode", "write", "serial", "pipeline"};
  QString out;
  int repeat = 1; // runs of the write stage, for a profile of the writer alone
};

// The start given (--date, --time) places the input's first epoch.
QDateTime startTime;

std::unique_ptr<GPSDecoder> newDecoder(t_obsSink* sink) {
  const t_decoderChoice choice = chooseDecoder("RTCM_3", "BNCH", vyrSettings::decoders());
  t_decoderReceivers receivers;
  receivers.observations = sink;
  if (startTime.isValid())
    receivers.time = std::make_shared<t_timeContext>(gpsTime::fromDateTime(startTime));
  return std::unique_ptr<GPSDecoder>(choice.create(receivers));
}

// One read's observations at a time, as values, as the retrieval thread
// takes them.
template <typename Take> qint64 decodeAll(const QByteArray& data, Take take) {
  t_obsCollector obs;
  std::unique_ptr<GPSDecoder> dec = newDecoder(&obs);
  QStringList err;
  qint64 observations = 0;
  QByteArray chunk;
  for (qsizetype off = 0; off < data.size(); off += readBytes) {
    chunk = QByteArray::fromRawData(data.constData() + off,
                                    qMin<qsizetype>(readBytes, data.size() - off));
    chunk.detach();
    dec->Decode(chunk.data(), int(chunk.size()), err);
    observations += qint64(obs.records.size());
    take(obs.records);
    obs.records.clear();
    dec->messageTypes.clear();
    dec->antennaPositions.clear();
    dec->antennaDescriptors.clear();
  }
  return observations;
}

struct t_writer {
  QTemporaryDir tmp;
  QString dir;
  std::unique_ptr<vyrRinex> rinex;

  t_writer(const t_options& opt, const QString& name) {
    dir = (opt.out.isEmpty() ? tmp.path() : opt.out) + "/" + name;
    // Files of an earlier run would be truncated on the clock.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    t_rinexSettings s;
    s.version = opt.rnx3 ? 3 : 2;
    s.path = dir + "/";
    s.interval = QStringLiteral("15 min");
    s.skeletonExtension = QStringLiteral("SKL");
    s.flushEveryEpoch = false;
    rinex.reset(new vyrRinex("test", QUrl(), "RTCM_3", "0", "0", "no", s));
  }
  // As the retrieval thread hands each observation on.
  void take(const t_obsInternal& o) {
    rinex->deepCopy(o);
    rinex->dumpEpoch(epochMsec(o.GPSWeek, o.GPSWeeks));
  }
  qint64 finish() {
    rinex->flushEpochs();
    rinex.reset();
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files))
      bytes += f.size();
    return bytes;
  }
};

// Wall time and the process's CPU time (user, system) since start.
struct t_clock {
  QElapsedTimer wall;
  double user0, sys0;
  static void cpu(double& user, double& sys) {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
    sys = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  }
  t_clock() {
    cpu(user0, sys0);
    wall.start();
  }
  double seconds() const { return wall.nsecsElapsed() / 1e9; }
  // "  user U s  sys S s"
  QByteArray cpuText() const {
    double user, sys;
    cpu(user, sys);
    return QByteArray("  user ") + QByteArray::number(user - user0, 'f', 3) + " s  sys " +
           QByteArray::number(sys - sys0, 'f', 3) + " s";
  }
};

void stageDecode(const QByteArray& data) {
  const t_clock t;
  const qint64 n = decodeAll(data, [](const std::vector<t_obsInternal>&) {});
  const double s = t.seconds();
  std::printf("%-10s %7.3f s %s  %7.1f MB/s  %9.0f obs/s (%lld)\n", "decode", s,
              t.cpuText().constData(), data.size() / 1e6 / s, n / s, static_cast<long long>(n));
}

void stageWrite(const QByteArray& data, const t_options& opt) {
  std::vector<t_obsInternal> records;
  records.reserve(size_t(data.size() / 10));
  decodeAll(data, [&records](const std::vector<t_obsInternal>& obs) {
    records.insert(records.end(), obs.begin(), obs.end());
  });
  for (int r = 0; r < opt.repeat; ++r) {
    t_writer w(opt, "write");
    const t_clock t;
    for (const t_obsInternal& o : records)
      w.take(o);
    const qint64 bytes = w.finish();
    const double s = t.seconds();
    std::printf("write      %7.3f s %s  %9.0f records/s  %.1f MB out\n", s, t.cpuText().constData(),
                records.size() / s, bytes / 1e6);
  }
}

void stageSerial(const QByteArray& data, const t_options& opt) {
  t_writer w(opt, "serial");
  const t_clock t;
  decodeAll(data, [&w](const std::vector<t_obsInternal>& obs) {
    for (const t_obsInternal& o : obs)
      w.take(o);
  });
  w.finish();
  const double s = t.seconds();
  std::printf("serial     %7.3f s %s  %7.1f MB/s in, one thread\n", s, t.cpuText().constData(),
              data.size() / 1e6 / s);
}

// Records of one read at a time, at most maxQueued reads waiting.
void stagePipeline(const QByteArray& data, const t_options& opt) {
  const size_t maxQueued = 64;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::vector<t_obsInternal>> queue;
  std::vector<std::vector<t_obsInternal>> spares;
  bool done = false;
  t_writer w(opt, "pipeline");
  const t_clock t;
  std::thread writer([&] {
    std::vector<t_obsInternal> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return !queue.empty() || done; });
        if (queue.empty())
          break;
        batch.swap(queue.front());
        queue.pop_front();
        cv.notify_all();
      }
      for (const t_obsInternal& o : batch)
        w.take(o);
      batch.clear();
      std::lock_guard<std::mutex> lock(m);
      spares.push_back(std::move(batch));
      batch = std::vector<t_obsInternal>();
    }
  });
  decodeAll(data, [&](const std::vector<t_obsInternal>& obs) {
    if (obs.empty())
      return;
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return queue.size() < maxQueued; });
    std::vector<t_obsInternal> batch;
    if (!spares.empty()) {
      batch.swap(spares.back());
      spares.pop_back();
    }
    batch.insert(batch.end(), obs.begin(), obs.end());
    queue.push_back(std::move(batch));
    cv.notify_all();
  });
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  }
  writer.join();
  w.finish();
  const double s = t.seconds();
  std::printf("pipeline   %7.3f s %s  %7.1f MB/s in, two threads\n", s, t.cpuText().constData(),
              data.size() / 1e6 / s);
}
} // namespace

int main(int argc, char** argv) {
  QTemporaryDir cfg;
  qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  t_options opt;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--date" && hasValue)
      opt.date = args[++i];
    else if (a == "--time" && hasValue)
      opt.time = args[++i];
    else if (a == "--rnx3")
      opt.rnx3 = true;
    else if (a == "--stages" && hasValue)
      opt.stages = args[++i].split(',');
    else if (a == "--repeat" && hasValue)
      opt.repeat = qMax(1, args[++i].toInt());
    else if (a == "--out" && hasValue)
      opt.out = args[++i];
    else if (opt.input.isEmpty() && !a.startsWith("--"))
      opt.input = a;
    else {
      opt.input.clear();
      break;
    }
  }
  if (opt.input.isEmpty()) {
    std::fprintf(stderr,
                 "usage: %s FILE [--date YYYY-MM-DD --time HH:MM:SS] [--rnx3] "
                 "[--stages decode,write,serial,pipeline] [--out DIR] [--repeat N]\n",
                 argv[0]);
    return 2;
  }
  if (!opt.date.isEmpty())
    startTime = QDateTime(QDate::fromString(opt.date, Qt::ISODate),
                          QTime::fromString(opt.time, Qt::ISODate), Qt::UTC);
  QFile f(opt.input);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(opt.input));
    return 1;
  }
  const QByteArray data = f.readAll();
  std::printf("%s: %.1f MB, RINEX %s\n", qPrintable(opt.input), data.size() / 1e6,
              opt.rnx3 ? "3.00" : "2.11");
  for (const QString& stage : opt.stages) {
    if (stage == "decode")
      stageDecode(data);
    else if (stage == "write")
      stageWrite(data, opt);
    else if (stage == "serial")
      stageSerial(data, opt);
    else if (stage == "pipeline")
      stagePipeline(data, opt);
    else
      std::fprintf(stderr, "unknown stage %s\n", qPrintable(stage));
    std::fflush(stdout);
  }
  return 0;
}
