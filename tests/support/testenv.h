#ifndef TESTENV_H
#define TESTENV_H

#include <QByteArray>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testenv {

// A private configuration directory for the settings store of this process.
// Call before the first QSettings is opened.
void isolateSettings(QTemporaryDir& dir);

// The offscreen platform with one screen of the given size; call before the
// application object is made. The screen's description goes into dir.
bool useOffscreenScreen(QTemporaryDir& dir, int width, int height);

// The sample captures beside the checkout, or empty when absent.
QString samplesDir();

// The program under test.
QString vyrBinary();

// A fixed UTC "now" for the code's clock seam.
void setUtcNow(const QDateTime& utc);
void resetUtcNow();

// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 freePort();

} // namespace testenv

#endif
