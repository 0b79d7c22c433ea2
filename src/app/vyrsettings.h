#ifndef VYRSETTINGS_H
#define VYRSETTINGS_H

// The settings store, read here and nowhere below the application: the one
// table of every key's default (what the first start writes, what a missing
// key reads as, what the window shows for it), the check of every value, and
// the snapshots that the units below are made with.

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "vyrcaster.h"
#include "vyrgetthread.h"

namespace vyrSettings {

enum t_kind {
  text,   // any text
  choice, // one of the listed texts
  number, // a whole number, at least the minimum
  flag,   // 2 = on, 0 or empty = off (the window's check boxes)
  port,   // a TCP port 1-65535; empty or 0 = none
  path,   // a file or directory; ${VAR} expanded, an unset one turns it off
  list    // a string list
};

struct t_key {
  t_key(const char* key, const QVariant& value, bool firstStart, t_kind kind, int minimum = 0,
        const QStringList& items = QStringList())
      : key(key), value(value), firstStart(firstStart), kind(kind), minimum(minimum), items(items) {
  }
  const char* key;
  QVariant value;  // the default
  bool firstStart; // written by the first start
  t_kind kind;
  int minimum;       // number
  QStringList items; // choice
};

// In the order the first start writes them, then the others.
const QList<t_key>& table();
// Null for a key that is not in the table.
const t_key* find(const QString& key);

// An empty store gets the first-start keys.
void writeFirstStartDefaults(QSettings& settings);
// Writes the store and keeps its file private to the owner (it holds passwords).
void sync(QSettings& settings);

// One reading of the store. Every value that cannot be taken as written
// gives one line (key, value and what is used instead) the first time it is
// seen; it is said again only after it was changed or mended in between.
class t_reader {
 public:
  t_reader() = default;

  QString textValue(const char* key); // text, choice, path (expanded)
  int numberValue(const char* key);   // number, port (0: none), flag (0 or 2)
  bool isOn(const char* key) { return numberValue(key) == 2; }
  QStringList listValue(const char* key);
  // What the window shows for the key: the stored value when it is good
  // (path text as written), otherwise the value used instead.
  QVariant shownValue(const char* key);

  // Reads every key of the table, for the lines at start.
  void checkAll();
  // The lines of this reading not said before; taken once.
  QList<QByteArray> takeProblems();

 private:
  QVariant stored(const t_key& k) const;
  void report(const t_key& k, const QByteArray& line);
  void mended(const t_key& k);

  QSettings store;
  QList<QByteArray> problems;
};

t_rinexSettings rinex(t_reader& r);
t_monitorSettings monitor(t_reader& r);
t_decoderSettings decoders(t_reader& r);
// With files, those of the stream's files too (read in any case, in their
// place among the keys).
t_streamSettings stream(t_reader& r, t_streamFileSettings* files = nullptr);
t_casterSettings caster(t_reader& r);
// Hands proxyHost and proxyPort to the caster connections.
void applyProxy(t_reader& r);

// Convenience for one-off readings (the problems go with the reader).
inline t_streamSettings stream() {
  t_reader r;
  return stream(r);
}
inline t_streamFileSettings streamFiles() {
  t_reader r;
  t_streamFileSettings files;
  stream(r, &files);
  return files;
}
inline t_decoderSettings decoders() {
  t_reader r;
  return decoders(r);
}
inline t_rinexSettings rinex() {
  t_reader r;
  return rinex(r);
}
inline t_monitorSettings monitor() {
  t_reader r;
  return monitor(r);
}
// A fresh reading at every call, its new problems in the snapshot.
t_casterSettingsSource casterSource();

} // namespace vyrSettings

#endif
