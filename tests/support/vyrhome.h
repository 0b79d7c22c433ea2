#ifndef VYRHOME_H
#define VYRHOME_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace testenv {

struct Run {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// A fresh home directory for one run of the real program.
class Home {
public:
  Home();
  QString path() const { return dir.path(); }
  QString cfgDir() const { return dir.filePath("cfg"); }
  QString settingsFile() const { return dir.filePath("cfg/QOR/Telvane.conf"); }
  QString file(const QString& name) const { return dir.filePath(name); }

  // Writes keys the way the program reads them (the store's native format).
  void set(const QVariantMap& values);

  QProcessEnvironment env() const;

  // Runs the program to its end (killed after timeoutMs, exitCode -1 then).
  Run run(const QStringList& args, const QStringList& prefix = {}, int timeoutMs = 20000,
          QProcessEnvironment environment = {}) const;

private:
  QTemporaryDir dir;
};

QByteArray readFile(const QString& path);

} // namespace testenv

#endif
