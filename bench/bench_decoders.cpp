// Decoding throughput of the stream decoders on the shared captures: how many
// streams of a typical rate one core can decode. Not a test; run by hand:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BENCH=ON
//   cmake --build build-bench --target bench_decoders && build-bench/bench/bench_decoders
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "RTCM2/RTCM2Decoder.h"
#include "RTCM3/RTCM3Decoder.h"
#include "vyrutils.h"

namespace {
void run(const char* name, const QString& path, const std::function<GPSDecoder*()>& make) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    std::printf("%-12s skipped: %s not found\n", name, qPrintable(path));
    return;
  }
  const QByteArray data = f.readAll();
  const int rounds = 200;
  qint64 observations = 0;
  QElapsedTimer timer;
  timer.start();
  for (int r = 0; r < rounds; ++r) {
    std::unique_ptr<GPSDecoder> dec(make());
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
  const double mb = double(data.size()) * rounds / 1e6;
  std::printf("%-12s %8.1f MB/s  %10.0f observations/s  (%d x %lld bytes in %.2f s)\n", name,
              mb / secs, observations / secs, rounds, static_cast<long long>(data.size()), secs);
}
} // namespace

int main(int argc, char** argv) {
  QTemporaryDir cfg;
  qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  QString samples = qEnvironmentVariable("VYR_SAMPLES");
  if (samples.isEmpty())
    samples = QStringLiteral(VYR_SAMPLES_DEFAULT);
  // The captures are from 2009/2020: the decoders place them by this clock.
  run("RTCM 3", samples + "/rtklib/testglo.rtcm3",
      [] { return new RTCM3Decoder(QStringLiteral("BNCH")); });
  run("RTCM 2", samples + "/gpsd/daemon-rtcm2.bend.log", [] { return new RTCM2Decoder("BNCH"); });
  return 0;
}
