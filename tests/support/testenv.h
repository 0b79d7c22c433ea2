#ifndef TESTENV_H
#define TESTENV_H

#include <QByteArray>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

#include "vyrcaster.h"

namespace testenv {

// A private configuration directory for the settings store of this process.
// Call before the first QSettings is opened.
void isolateSettings(QTemporaryDir& dir);

// The offscreen platform with one screen of the given size; call before the
// application object is made. The screen's description goes into dir.
bool useOffscreenScreen(QTemporaryDir& dir, int width, int height);

// The sample captures (VYR_SAMPLES, default ../shared/samples beside the
// checkout), or empty when absent.
QString samplesDir();

// True when a missing capture or peer program fails a test instead of
// skipping it: VYR_REQUIRE_SAMPLES=1, as tools/test (the CI) sets it.
bool peersRequired();

// The program under test.
QString vyrBinary();

// A fixed UTC "now" for the code's clock seam.
void setUtcNow(const QDateTime& utc);
void resetUtcNow();
// The same, given as the GPS time that the code's clock is to read (GPS week
// and seconds, the seconds carried into later weeks).
void setGpsNow(int week, double sec);

// The synchronizer's settings as the program reads them, with the given
// plain-text file and synchronized port in place of the stored ones.
t_casterSettingsSource casterSettingsWith(const QString& outFile, int outPort);

// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 freePort();

// The test-side encoders' bytes as a QByteArray, and back.
QByteArray bytesOf(const std::vector<uint8_t>& b);
std::vector<uint8_t> bytesOf(const QByteArray& b);

} // namespace testenv

// Skips the test with the reason, or fails it when peersRequired(): in CI a
// missing capture or peer program is an error, not a pass.
#define VYR_SKIP_OR_FAIL(reason)                                                                   \
  do {                                                                                             \
    if (testenv::peersRequired())                                                                  \
      QFAIL(reason);                                                                               \
    else                                                                                           \
      QSKIP(reason);                                                                               \
  } while (false)

#endif
