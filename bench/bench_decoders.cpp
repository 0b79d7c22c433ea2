// Decoding throughput of the stream decoders beside `gpsdecode -j` (gpsd-clients)
// on the same bytes, in pairs: a run of vyr's decoder, then one of gpsdecode,
// N times (A B A B ...). Not a test; run by hand:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BENCH=ON
//   cmake --build build-rel --target bench_decoders
//   build-rel/bench/bench_decoders [--pairs N]              # the shared captures
//   build-rel/bench/bench_decoders [--pairs N] FILE FORMAT  # FORMAT RTCM_3, RTCM_2 or RTIGS
// vyr's side is the path the program takes: the decoder that the format
// chooses, its observations delivered as values to a collecting sink, in reads
// of a recorded file's block size. Small files are decoded over and over, by
// one decoder as one stream, until about 20 MB have passed; gpsdecode reads a
// file of as many copies. Printed: decode-only MB/s (best of N for each), the median of
// the per-pair ratios of wall and of CPU time, each side's peak RSS (vyr: this
// process, which holds the input; gpsdecode: the child itself, from wait4), and
// the epochs (vyr) and observation messages (gpsdecode) of one pass.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "GPSDecoder.h"
#include "vyrdecoderchoice.h"
#include "vyrgetthread.h"
#include "vyrsettings.h"
#include "vyrutils.h"

namespace {
const qint64 targetBytes = 20 * 1000 * 1000;

struct t_run {
  double wall = 0;
  double cpu = 0;
  double rssMiB = 0;
  qint64 count = 0; // epochs (vyr) or observation messages (gpsdecode)
};

double cpuSeconds(const rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
         ru.ru_stime.tv_usec / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The data `rounds` times through one decoder, as one long stream; epochs
// counted on the first pass.
t_run runVyr(const t_decoderChoice& choice, const QByteArray& data, int rounds) {
  t_run run;
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  QElapsedTimer timer;
  timer.start();
  QSet<qint64> epochs;
  t_obsCollector obs;
  t_decoderReceivers receivers;
  receivers.observations = &obs;
  std::unique_ptr<GPSDecoder> dec(choice.create(receivers));
  QStringList err;
  QByteArray chunk;
  for (int r = 0; r < rounds; ++r) {
    for (qsizetype off = 0; off < data.size(); off += t_fileSource::readSize) {
      chunk = data.mid(off, t_fileSource::readSize);
      dec->Decode(chunk.data(), int(chunk.size()), err);
      if (r == 0)
        for (const t_obsInternal& o : obs.records)
          epochs.insert(epochMsec(o.GPSWeek, o.GPSWeeks));
      obs.records.clear();
      err.clear();
      dec->messageTypes.clear();
      dec->antennaPositions.clear();
      dec->antennaDescriptors.clear();
    }
  }
  run.wall = timer.nsecsElapsed() / 1e9;
  getrusage(RUSAGE_SELF, &after);
  run.cpu = cpuSeconds(after) - cpuSeconds(before);
  run.rssMiB = after.ru_maxrss / 1024.0;
  run.count = epochs.size();
  return run;
}

// One run of `gpsdecode -j` on the input, its output to the output file.
t_run runGpsdecode(const QByteArray& program, const QByteArray& input, const QByteArray& output) {
  t_run run;
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input.constData(), O_RDONLY);
    const int out = open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || null < 0)
      _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null, 2);
    execl(program.constData(), program.constData(), "-j", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0)
    return run;
  int status = 0;
  rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return run;
  run.wall = timer.nsecsElapsed() / 1e9;
  run.cpu = cpuSeconds(ru);
  run.rssMiB = ru.ru_maxrss / 1024.0;
  return run;
}

// Observation messages in gpsdecode's output of one pass.
qint64 countObservationMessages(const QString& output, const QByteArray& format) {
  QFile f(output);
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray type = format.contains("RTCM_2") ? "\"type\":18," : "\"type\":1004,";
  qint64 n = 0;
  while (!f.atEnd())
    if (f.readLine().contains(type))
      ++n;
  return n;
}

void run(const QString& path, const QByteArray& format, const QString& gpsdecode, int pairs,
         const QString& tmp) {
  const QByteArray name = path.mid(path.lastIndexOf('/') + 1).toLocal8Bit();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    std::printf("%-28s skipped: %s not found\n", name.constData(), qPrintable(path));
    return;
  }
  const QByteArray data = f.readAll();
  const t_decoderChoice choice = chooseDecoder(format, "BNCH", vyrSettings::decoders());
  if (!choice.create || data.isEmpty()) {
    std::printf("%-28s skipped: %s\n", name.constData(),
                data.isEmpty() ? "empty file" : "no decoder for this format");
    return;
  }
  const int rounds = int(std::max<qint64>(1, (targetBytes + data.size() - 1) / data.size()));
  const double mb = double(data.size()) * rounds / 1e6;
  const bool peerReads =
      !gpsdecode.isEmpty() && (format.contains("RTCM_2") || format.contains("RTCM_3"));

  const QString input = tmp + "/gpsdecode.in", output = tmp + "/gpsdecode.out";
  if (peerReads) {
    QFile in(input);
    if (!in.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return;
    for (int i = 0; i < rounds; ++i)
      in.write(data);
  }
  std::vector<t_run> mine, theirs;
  std::vector<double> wallRatios, cpuRatios;
  for (int p = 0; p < pairs; ++p) {
    mine.push_back(runVyr(choice, data, rounds));
    if (!peerReads)
      continue;
    theirs.push_back(runGpsdecode(QFile::encodeName(gpsdecode), QFile::encodeName(input),
                                  QFile::encodeName(output)));
    if (theirs.back().wall <= 0) {
      std::printf("%-28s gpsdecode -j failed\n", name.constData());
      return;
    }
    wallRatios.push_back(theirs.back().wall / mine.back().wall);
    cpuRatios.push_back(theirs.back().cpu / mine.back().cpu);
  }
  const auto best = [](const std::vector<t_run>& runs) {
    double b = 1e30;
    for (const t_run& r : runs)
      b = std::min(b, r.wall);
    return b;
  };
  double rss = 0;
  for (const t_run& r : mine)
    rss = std::max(rss, r.rssMiB);
  std::printf("%-26s %-6s %.1f MB (%d x %lld B), %d pairs\n", name.constData(), format.constData(),
              mb, rounds, static_cast<long long>(data.size()), pairs);
  std::printf("  vyr decode-only   best %8.1f MB/s  CPU %.2f s  peak RSS %6.1f MiB  epochs %lld\n",
              mb / best(mine), mine.front().cpu, rss, static_cast<long long>(mine.front().count));
  if (!peerReads) {
    std::printf("  (no peer for this format%s)\n",
                gpsdecode.isEmpty() ? ": gpsdecode missing" : "");
    return;
  }
  {
    // One pass of the input for the message count.
    QFile one(input);
    if (one.open(QIODevice::WriteOnly | QIODevice::Truncate))
      one.write(data);
  }
  runGpsdecode(QFile::encodeName(gpsdecode), QFile::encodeName(input), QFile::encodeName(output));
  const qint64 messages = countObservationMessages(output, format);
  double peerRss = 0;
  for (const t_run& r : theirs)
    peerRss = std::max(peerRss, r.rssMiB);
  std::printf(
      "  gpsdecode -j      best %8.1f MB/s  CPU %.2f s  peak RSS %6.1f MiB  obs messages %lld\n",
      mb / best(theirs), theirs.front().cpu, peerRss, static_cast<long long>(messages));
  std::printf("  gpsdecode/vyr     wall %.2fx  CPU %.2fx  (medians of the per-pair ratios)\n",
              median(wallRatios), median(cpuRatios));
  QFile::remove(input);
  QFile::remove(output);
}
} // namespace

int main(int argc, char** argv) {
  QTemporaryDir cfg;
  qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int pairs = 5;
  const qsizetype at = args.indexOf("--pairs");
  if (at >= 0 && at + 1 < args.size()) {
    pairs = std::max(1, args[at + 1].toInt());
    args.remove(at, 2);
  }
  if (args.size() != 0 && args.size() != 2) {
    std::fprintf(stderr, "usage: %s [--pairs N] [FILE FORMAT]  (FORMAT: RTCM_3, RTCM_2 or RTIGS)\n",
                 argv[0]);
    return 2;
  }
  const QString gpsdecode = QStandardPaths::findExecutable("gpsdecode");
  if (args.size() == 2) {
    run(args[0], args[1].toLatin1(), gpsdecode, pairs, cfg.path());
    return 0;
  }
  QString samples = qEnvironmentVariable("VYR_SAMPLES");
  if (samples.isEmpty())
    samples = QStringLiteral(VYR_SAMPLES_DEFAULT);
  run(samples + "/rtklib/testglo.rtcm3", "RTCM_3", gpsdecode, pairs, cfg.path());
  run(samples + "/rtklib/testglo.rtcm2", "RTCM_2", gpsdecode, pairs, cfg.path());
  run(samples + "/gpsd/daemon-rtcm2.bend.log", "RTCM_2", gpsdecode, pairs, cfg.path());
  return 0;
}
