#ifndef VYRHOME_H
#define VYRHOME_H

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace testenv {

struct Run {
  int exitCode = -1; // -1: did not end in time, -2: crashed
  QByteArray out;
  QByteArray err;
};

// A fresh home directory with its own settings store for the real program.
class Home {
 public:
  Home();
  QString path() const { return dir.path(); }
  QString cfgDir() const { return dir.filePath("cfg"); }
  QString settingsFile() const { return dir.filePath("cfg/QOR/Telvane.conf"); }
  QString file(const QString& name) const { return dir.filePath(name); }
  QByteArray read(const QString& name) const;

  // Writes keys the way the program reads them (the store's native format).
  void set(const QVariantMap& values) const;
  QProcessEnvironment env() const;

  // Both run the program in the home directory.
  // Runs the program to its end, at most timeoutMs; prefix wraps it (faketime).
  Run run(const QStringList& args, const QStringList& prefix = {}, int timeoutMs = 20000,
          QProcessEnvironment environment = {}) const;
  // Starts the program and leaves it running.
  void start(QProcess& p, const QStringList& args, const QStringList& prefix = {},
             QProcessEnvironment environment = {}) const;

 private:
  QTemporaryDir dir;
};

QByteArray readFile(const QString& path);

} // namespace testenv

#endif
