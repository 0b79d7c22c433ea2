#include "vyrsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include "vyrconstants.h"
#include "vyrlatency.h"
#include "vyrmonitor.h"
#include "vyrntriprequest.h"
#include "vyrutils.h"

namespace vyrSettings {

namespace {
const QStringList fileIntervals{"1 min",  "2 min",  "5 min",  "10 min",
                                "15 min", "30 min", "1 hour", "1 day"};
} // namespace

const QList<t_key>& table() {
  static const QList<t_key> keys{
      {"casterHost", QString(), true, text},
      // An empty list would be written as "@Invalid()"; an empty text says the same.
      {"casterHostList", QString(), true, list},
      {"casterPort", ntripDefaultPort, true, port},
      {"rnxIntr", "15 min", true, choice, 0, fileIntervals},
      {"ephIntr", "1 day", true, choice, 0, fileIntervals},
      {"corrIntr", "1 day", true, choice, 0, fileIntervals},
      {"rnxSkel", "SKL", true, text},
      {"waitTime", "5", true, number, 1},
      {"makePause", 0, true, flag},
      {"obsRate", "", true, choice, 0, {"", "0.1 Hz", "0.2 Hz", "0.5 Hz", "1 Hz", "5 Hz"}},
      {"adviseFail", "15", true, number, 0},
      {"adviseReco", "5", true, number, 0},
      {"perfIntr",
       "",
       true,
       choice,
       0,
       {"", "1 min", "5 min", "15 min", "1 hour", "6 hours", "1 day"}},
      {"corrTime", "5", true, number, 1},
      {"messTypes", "", true, text},

      {"proxyHost", "", false, text},
      {"proxyPort", "", false, port},
      {"logFile", "", false, path},
      {"rnxAppend", 0, false, flag},
      {"onTheFlyInterval", "1 day", false, choice, 0, {"1 day", "1 hour", "1 min"}},
      {"mountPoints", QStringList(), false, list},
      {"rnxPath", "", false, path},
      {"rnxSampl", 0, false, number, 0},
      {"rnxScript", "", false, path},
      {"rnxV3", 0, false, flag},
      {"ephPath", "", false, path},
      {"outEphPort", "", false, port},
      {"ephV3", 0, false, flag},
      {"corrPath", "", false, path},
      {"corrPort", "", false, port},
      {"outPort", "", false, port},
      {"outUPort", "", false, port},
      {"outFile", "", false, path},
      {"binSampl", 0, false, number, 0},
      {"adviseScript", "", false, path},
      {"font", "", false, text},
      {"casterUser", "", false, text},
      {"casterPassword", "", false, text},
  };
  return keys;
}

const t_key* find(const QString& key) {
  for (const t_key& k : table())
    if (key == QLatin1String(k.key))
      return &k;
  return nullptr;
}

void writeFirstStartDefaults(QSettings& settings) {
  for (const t_key& k : table())
    if (k.firstStart)
      settings.setValue(QLatin1String(k.key), k.value);
}

void sync(QSettings& settings) {
  const QString path = settings.fileName();
  const QFile::Permissions priv = QFile::ReadOwner | QFile::WriteOwner;
  // Create the file private before the first write, so it is never 0644.
  if (!QFile::exists(path)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
      f.close();
  }
  QFile::setPermissions(path, priv);
  settings.sync();
  QFile::setPermissions(path, priv);
}

namespace {
// What was last said per key; all readings run in the main thread, the lock
// only keeps a stray one from another thread harmless.
QMutex saidMutex;
QHash<QString, QByteArray>& said() {
  static QHash<QString, QByteArray> lines;
  return lines;
}

const t_key& entry(const char* key) {
  const t_key* k = find(QLatin1String(key));
  Q_ASSERT(k);
  static const t_key none{"", QString(), false, text};
  return k ? *k : none;
}

QByteArray quoted(const QString& value) { return '"' + escapedPeerText(value.toUtf8()) + '"'; }

bool isWholeNumber(const QString& text, int& value) {
  bool ok = false;
  value = text.trimmed().toInt(&ok);
  return ok;
}
} // namespace

QVariant t_reader::stored(const t_key& k) const {
  const QString key = QLatin1String(k.key);
  return store.contains(key) ? store.value(key) : k.value;
}

void t_reader::report(const t_key& k, const QByteArray& line) {
  const QByteArray full = "Setting " + QByteArray(k.key) + ": " + line;
  QMutexLocker locker(&saidMutex);
  QByteArray& last = said()[QLatin1String(k.key)];
  if (last == full)
    return;
  last = full;
  problems << full;
}

void t_reader::mended(const t_key& k) {
  QMutexLocker locker(&saidMutex);
  said().remove(QLatin1String(k.key));
}

QString t_reader::textValue(const char* key) {
  const t_key& k = entry(key);
  const QString value = stored(k).toString();
  if (k.kind == choice) {
    if (k.items.contains(value)) {
      mended(k);
      return value;
    }
    const QString used = k.value.toString();
    report(k, quoted(value) + " is not one of \"" + k.items.join(QLatin1String("\", \"")).toUtf8() +
                  "\"; " + quoted(used) + " used instead");
    return used;
  }
  if (k.kind == path) {
    const QStringList unset = unsetEnvVars(value);
    if (!unset.isEmpty()) {
      report(k, quoted(value) + " names the unset or empty variable" +
                    (unset.size() > 1 ? QByteArray("s ") : QByteArray(" ")) +
                    unset.join(QLatin1String(", ")).toUtf8() + "; this output is off");
      return QString();
    }
    mended(k);
    QString expanded = value;
    return expandEnvVar(expanded);
  }
  return value;
}

int t_reader::numberValue(const char* key) {
  const t_key& k = entry(key);
  const QString value = stored(k).toString();
  int n = 0;
  const bool isNumber = isWholeNumber(value, n);
  switch (k.kind) {
  case port:
    if (value.trimmed().isEmpty() || (isNumber && n == 0)) {
      mended(k);
      return 0;
    }
    if (isNumber && n >= 1 && n <= 65535) {
      mended(k);
      return n;
    }
    report(k, quoted(value) + " is not a port (1-65535); no port opened");
    return 0;
  case flag:
    if (value.trimmed().isEmpty() || (isNumber && (n == 0 || n == 2))) {
      mended(k);
      return value.trimmed().isEmpty() ? 0 : n;
    }
    report(k, quoted(value) + " is neither 2 (on) nor 0 (off); off used instead");
    return 0;
  default: {
    const int fallback = k.value.toInt();
    if (!isNumber) {
      report(k, quoted(value) + " is not a whole number; " + QByteArray::number(fallback) +
                    " used instead");
      return fallback;
    }
    if (n < k.minimum) {
      report(k, quoted(value) + " is below " + QByteArray::number(k.minimum) + "; " +
                    QByteArray::number(k.minimum) + " used instead");
      return k.minimum;
    }
    mended(k);
    return n;
  }
  }
}

QStringList t_reader::listValue(const char* key) { return stored(entry(key)).toStringList(); }

QVariant t_reader::shownValue(const char* key) {
  const t_key& k = entry(key);
  switch (k.kind) {
  case choice:
    return textValue(key);
  case number:
  case flag:
    return numberValue(key);
  case port: {
    // A port that is none shows as an empty box, as the window writes it.
    const int n = numberValue(key);
    const QString value = stored(k).toString();
    return n == 0 ? QString(value.trimmed() == QLatin1String("0") ? value : QString())
                  : QString::number(n);
  }
  case list:
    return listValue(key);
  default:
    return stored(k).toString();
  }
}

void t_reader::checkAll() {
  for (const t_key& k : table()) {
    switch (k.kind) {
    case choice:
    case path:
      textValue(k.key);
      break;
    case number:
    case flag:
    case port:
      numberValue(k.key);
      break;
    default:
      break;
    }
  }
}

QList<QByteArray> t_reader::takeProblems() {
  QList<QByteArray> taken;
  taken.swap(problems);
  return taken;
}

t_rinexSettings rinex(t_reader& r) {
  t_rinexSettings s;
  s.version = r.isOn("rnxV3") ? 3 : 2;
  s.path = r.textValue("rnxPath");
  if (!s.path.isEmpty() && !s.path.endsWith(QDir::separator()))
    s.path += QDir::separator();
  s.interval = r.textValue("rnxIntr");
  s.skeletonExtension = r.textValue("rnxSkel");
  s.mountPoints = r.listValue("mountPoints");
  s.append = r.isOn("rnxAppend");
  s.script = r.textValue("rnxScript");
  s.sampling = qMax(0, r.numberValue("rnxSampl"));
  return s;
}

t_monitorSettings monitor(t_reader& r) {
  t_monitorSettings s;
  s.segmentLength = segmentLengthFromObsRate(r.textValue("obsRate"));
  s.failureThreshold = r.numberValue("adviseFail");
  s.recoveryThreshold = r.numberValue("adviseReco");
  s.pauseEnabled = r.isOn("makePause");
  s.adviseScriptPath = r.textValue("adviseScript");
  s.perfInterval = perfIntervalFromSetting(r.textValue("perfIntr"));
  s.scanSetting = r.textValue("messTypes");
  return s;
}

t_decoderSettings decoders(t_reader& r) {
  t_decoderSettings s;
  s.rtcm3.scanSetting = r.textValue("messTypes");
  s.rtcm3.perfInterval = perfIntervalFromSetting(r.textValue("perfIntr"));
  return s;
}

t_streamSettings stream(t_reader& r, t_streamFileSettings* files) {
  t_streamSettings s;
  s.mountPoints = r.listValue("mountPoints");
  t_streamFileSettings f;
  f.rinex = rinex(r);
  s.monitor = monitor(r);
  s.decoders = decoders(r);
  f.rawFile.path = r.textValue("rnxPath");
  // A restart on the same day must not destroy what was stored so far.
  f.rawFile.append = r.isOn("rnxAppend");
  f.correctionFile.path = r.textValue("corrPath");
  f.correctionFile.interval = r.textValue("corrIntr");
  if (files)
    *files = f;
  return s;
}

t_casterSettings caster(t_reader& r) {
  t_casterSettings s;
  s.outFile = r.textValue("outFile");
  s.outPort = r.numberValue("outPort");
  s.outUPort = r.numberValue("outUPort");
  s.append = r.isOn("rnxAppend");
  s.samplingSec = r.numberValue("binSampl");
  s.waitSec = r.numberValue("waitTime");
  s.rereadInterval = r.textValue("onTheFlyInterval");
  s.mountPoints = r.listValue("mountPoints");
  s.stream = stream(r, &s.files);
  s.problems = r.takeProblems();
  return s;
}

void applyProxy(t_reader& r) {
  ntrip::setProxy({r.textValue("proxyHost"), r.numberValue("proxyPort")});
}

t_casterSettingsSource casterSource() {
  return []() {
    t_reader r;
    applyProxy(r);
    return caster(r);
  };
}

} // namespace vyrSettings
