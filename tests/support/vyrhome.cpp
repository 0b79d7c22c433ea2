/*
 * Runs the real program in a throwaway home directory, cut off from the tester's display and
 * settings. Keys go in through set() before a start; run() then builds on start(), which takes its
 * environment from env() unless given one, and collects the exit code and both outputs.
 */
#include "vyrhome.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include "testenv.h"

namespace testenv {

Home::Home() { QDir().mkpath(cfgDir()); }

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Home::read(const QString& name) const { return readFile(file(name)); }

void Home::set(const QVariantMap& values) const {
  {
    // The inner block ends s, which writes the file, so that the permissions below apply to the
    // finished file.
    QSettings s(settingsFile(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
      s.setValue(it.key(), it.value());
  }
  // As the program keeps it; one open to others is said in the log.
  QFile::setPermissions(settingsFile(), QFile::ReadOwner | QFile::WriteOwner);
}

QProcessEnvironment Home::env() const {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.remove("DISPLAY");
  e.remove("WAYLAND_DISPLAY");
  // Otherwise a platform set for the test process itself, as by useOffscreenScreen(), would reach
  // the program.
  e.remove("QT_QPA_PLATFORM");
  e.insert("HOME", path());
  e.insert("XDG_CONFIG_HOME", cfgDir());
  e.insert("USER", "tester");
  // libfaketime is preloaded after the sanitizer runtime.
  e.insert("ASAN_OPTIONS", e.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
  return e;
}

void Home::start(QProcess& p, const QStringList& args, const QStringList& prefix,
                 QProcessEnvironment environment) const {
  // With prefix {"faketime", "T"} and args {"-x"}, the command is: faketime T program -x.
  p.setProcessEnvironment(environment.isEmpty() ? env() : environment);
  p.setWorkingDirectory(path());
  if (prefix.isEmpty())
    p.start(vyrBinary(), args);
  else
    p.start(prefix.first(), prefix.mid(1) + QStringList{vyrBinary()} + args);
}

Run Home::run(const QStringList& args, const QStringList& prefix, int timeoutMs,
              QProcessEnvironment environment) const {
  QProcess p;
  start(p, args, prefix, environment);
  Run r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    // Still -1 with empty outputs, also when the program could not be started.
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

} // namespace testenv
