// File mode on a stream whose time repeats: copies of an RTCM 2 capture one
// after another (its Z-count starts over with every copy), at two sizes. The
// program writes RINEX and the plain-text file; convbin decodes the same
// bytes. Prints both times, their ratio, and how the time per megabyte grows
// from the smaller to the larger input (1.0: linear). Not a test; run by hand:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BENCH=ON
//   cmake --build build-bench --target bench_repeated_time vyr
//   build-bench/bench/bench_repeated_time [small MB] [large MB]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {
// Seconds the command took, or -1 when it failed.
double timed(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return -1;
  return timer.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int sizes[2] = {argc > 1 ? atoi(argv[1]) : 10, argc > 2 ? atoi(argv[2]) : 40};
  QString samples = qEnvironmentVariable("VYR_SAMPLES");
  if (samples.isEmpty())
    samples = QStringLiteral(VYR_SAMPLES_DEFAULT);
  QFile capture(samples + "/gpsd/daemon-rtcm2.bend.log");
  if (!capture.open(QIODevice::ReadOnly)) {
    std::printf("skipped: %s not found\n", qPrintable(capture.fileName()));
    return 0;
  }
  const QByteArray copy = capture.readAll();
  const QString convbin = QStandardPaths::findExecutable("convbin");

  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", dir.filePath("cfg"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QDir().mkpath(dir.filePath("rnx"));
  {
    QSettings s(dir.filePath("cfg/QOR/Telvane.conf"), QSettings::IniFormat);
    s.setValue("rnxPath", dir.filePath("rnx"));
    s.setValue("outFile", dir.filePath("obs.txt"));
    s.setValue("logFile", dir.filePath("log"));
  }

  double perMb[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const QString input = dir.filePath(QStringLiteral("bend%1.rtcm2").arg(i));
    QFile f(input);
    if (!f.open(QIODevice::WriteOnly))
      return 1;
    qint64 bytes = 0;
    while (bytes < qint64(sizes[i]) * 1000000) {
      f.write(copy);
      bytes += copy.size();
    }
    f.close();
    const double mb = bytes / 1e6;
    // The capture's hour is not in the data: the day it was recorded.
    const double ours = timed(
        QStringLiteral(VYR_BINARY),
        {"--file", input, "--format", "RTCM_2", "--date", "2020-01-15", "--time", "03:49:36"}, env);
    const double theirs = convbin.isEmpty()
                              ? -1
                              : timed(convbin,
                                      {"-r", "rtcm2", "-tr", "2020/01/15", "03:49:36", "-v", "2.11",
                                       "-o", dir.filePath("convbin.obs"), input},
                                      env);
    perMb[i] = ours / mb;
    std::printf("%6.1f MB  vyr %7.2f s  convbin %7.2f s  ratio %5.2f\n", mb, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    QFile::remove(input);
    for (const QString& name : QDir(dir.filePath("rnx")).entryList(QDir::Files))
      QFile::remove(dir.filePath("rnx/" + name));
  }
  std::printf("time per MB, large over small: %.2f\n", perMb[0] > 0 ? perMb[1] / perMb[0] : 0.0);
  return 0;
}
