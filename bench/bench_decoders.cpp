// Decoding throughput of the stream decoders, beside `gpsdecode -j` (gpsd-clients)
// on the same bytes when it is installed. Not a test; run by hand:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BENCH=ON
//   cmake --build build-rel --target bench_decoders
//   build-rel/bench/bench_decoders                  # the shared captures
//   build-rel/bench/bench_decoders FILE RTCM_3      # any file; format RTCM_3, RTCM_2 or RTIGS
// Small files are decoded over and over until about 20 MB have passed, with a
// new decoder each time; gpsdecode reads the same number of copies in one run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "GPSDecoder.h"
#include "vyrdecoderchoice.h"
#include "vyrsettings.h"

namespace {
const qint64 targetBytes = 20 * 1000 * 1000;

// Best of three runs of `gpsdecode -j` reading the data `copies` times; MB/s, or 0.
double gpsdecodeRate(const QString& program, const QByteArray& data, int copies,
                     const QString& dir) {
  const QString input = dir + "/gpsdecode.in";
  QFile f(input);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return 0;
  for (int i = 0; i < copies; ++i)
    f.write(data);
  f.close();
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    QProcess p;
    p.setStandardInputFile(input);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(program, {"-j"});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit) {
      p.kill();
      p.waitForFinished();
      return 0;
    }
    const double secs = timer.nsecsElapsed() / 1e9;
    best = std::max(best, double(data.size()) * copies / 1e6 / secs);
  }
  QFile::remove(input);
  return best;
}

void run(const QString& path, const QByteArray& format, const QString& gpsdecode,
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
  qint64 observations = 0;
  QElapsedTimer timer;
  timer.start();
  for (int r = 0; r < rounds; ++r) {
    std::unique_ptr<GPSDecoder> dec(choice.create(t_decoderReceivers()));
    QStringList err;
    for (qsizetype off = 0; off < data.size(); off += 1024) {
      QByteArray chunk = data.mid(off, 1024);
      dec->Decode(chunk.data(), int(chunk.size()), err);
      observations += dec->decodedObs.size();
      for (const p_obs& o : dec->decodedObs)
        delete o.data();
      dec->decodedObs.clear();
      dec->messageTypes.clear();
      dec->antennaPositions.clear();
      dec->antennaDescriptors.clear();
    }
  }
  const double secs = timer.nsecsElapsed() / 1e9;
  const double rate = double(data.size()) * rounds / 1e6 / secs;
  std::printf("%-28s %-7s vyr %8.1f MB/s %10.0f obs/s (%d x %lld bytes)", name.constData(),
              format.constData(), rate, observations / secs, rounds,
              static_cast<long long>(data.size()));
  const bool peerReads = format.contains("RTCM_2") || format.contains("RTCM_3");
  if (!peerReads || gpsdecode.isEmpty()) {
    std::printf("%s\n", peerReads ? "  gpsdecode not installed" : "");
    return;
  }
  const double theirs = gpsdecodeRate(gpsdecode, data, rounds, tmp);
  if (theirs > 0)
    std::printf("  gpsdecode -j %7.1f MB/s  vyr/gpsdecode %.2f\n", theirs, rate / theirs);
  else
    std::printf("  gpsdecode -j failed\n");
}
} // namespace

int main(int argc, char** argv) {
  QTemporaryDir cfg;
  qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: %s [FILE FORMAT]  (FORMAT: RTCM_3, RTCM_2 or RTIGS)\n", argv[0]);
    return 2;
  }
  const QString gpsdecode = QStandardPaths::findExecutable("gpsdecode");
  if (argc == 3) {
    run(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]), gpsdecode, cfg.path());
    return 0;
  }
  QString samples = qEnvironmentVariable("VYR_SAMPLES");
  if (samples.isEmpty())
    samples = QStringLiteral(VYR_SAMPLES_DEFAULT);
  run(samples + "/rtklib/testglo.rtcm3", "RTCM_3", gpsdecode, cfg.path());
  run(samples + "/gpsd/daemon-rtcm2.bend.log", "RTCM_2", gpsdecode, cfg.path());
  return 0;
}
