// The table of defaults against the README's, the snapshots that a file
// written by hand gives, and when a bad value is said.
#include <QtTest>

#include "testenv.h"
#include "vyrsettings.h"

namespace {
// The README's Configuration table: key -> default as written there.
QMap<QString, QString> readmeDefaults() {
  // VYR_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
  // file name at compile time. If the file can't be opened the map is empty and the comparison of
  // the first key with a default fails.
  QFile f(QStringLiteral(VYR_SOURCE_DIR "/README.md"));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QString text = QString::fromUtf8(f.readAll());
  const qsizetype start = text.indexOf(QLatin1String("## Configuration"));
  // The search starts one past the heading, so the section ends at the next heading of the same
  // level.
  const qsizetype end = text.indexOf(QLatin1String("\n## "), start + 1);
  QMap<QString, QString> out;
  // Takes rows whose first cell is a word in back quotes; the heading and the dashes don't match.
  // A row with waitTime and 5 gives waitTime -> 5, and padding inside the second cell is trimmed
  // off afterwards.
  static const QRegularExpression row(QStringLiteral("^\\| `(\\w+)` \\| ([^|]*) \\|"),
                                      QRegularExpression::MultilineOption);
  QRegularExpressionMatchIterator it = row.globalMatch(text.mid(start, end - start));
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out.insert(m.captured(1), m.captured(2).trimmed());
  }
  return out;
}

// Replaces the whole settings store, so a case sees only the values it names and store({}) means
// an empty file. It clears whatever QSettings points at, which is why initTestCase has to isolate
// the settings first. The sync writes the values out before a reader looks.
void store(const QVariantMap& values) {
  QSettings s;
  s.clear();
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    s.setValue(it.key(), it.value());
  s.sync();
}
} // namespace

class TestSettings : public QObject {
  Q_OBJECT
  QTemporaryDir home;

 private slots:
  void initTestCase() { testenv::isolateSettings(home); }

  // One table: the README lists every key with the default the code uses.
  void readmeTableIsTheTable() {
    const QMap<QString, QString> readme = readmeDefaults();
    QStringList keys;
    for (const vyrSettings::t_key& k : vyrSettings::table()) {
      keys << QLatin1String(k.key);
      // A list default is written in the README as one cell with commas, so it is joined the same
      // way here.
      const QString value = k.kind == vyrSettings::list
                                ? k.value.toStringList().join(QLatin1Char(','))
                                : k.value.toString();
      // The key is added to both sides only so that a failure shows which one differs. An empty
      // default has to appear as the word empty in the README.
      QCOMPARE(readme.value(QLatin1String(k.key)) + " " + k.key,
               (value.isEmpty() ? QString("empty") : value) + " " + k.key);
    }
    QStringList documented = readme.keys();
    // The map already hands out its keys in sorted order, while the table has an order of its own.
    // Comparing the full lists also finds a README row without a key in the table.
    keys.sort();
    QCOMPARE(documented, keys);
  }

  // The first start writes the first keys of the table, nothing else.
  void firstStartWritesItsKeys() {
    // Starts from an empty store, so all keys found afterwards come from the call under test.
    store({});
    QSettings s;
    vyrSettings::writeFirstStartDefaults(s);
    QStringList written = s.allKeys();
    written.sort();
    QCOMPARE(written,
             (QStringList{"adviseFail", "adviseReco", "casterHost", "casterHostList", "casterPort",
                          "corrIntr", "corrTime", "ephIntr", "makePause", "messTypes", "obsRate",
                          "perfIntr", "rnxIntr", "rnxSkel", "waitTime"}));
  }

  // Only mountPoints and rnxPath: what each unit is then made with.
  void handWrittenFileGivesDocumentedSnapshots() {
    const QString entry = "//u:p@127.0.0.1:1/MNT0 RTCM_3 50.09 8.66 no";
    store({{"mountPoints", QStringList{entry}}, {"rnxPath", "/data/rinex"}});
    vyrSettings::t_reader r;
    const t_casterSettings c = vyrSettings::caster(r);
    QCOMPARE(c.waitSec, 5);
    QCOMPARE(c.samplingSec, 0);
    QCOMPARE(c.rereadInterval, QString("1 day"));
    QCOMPARE(c.outPort, 0);
    QCOMPARE(c.outFile, QString());
    QCOMPARE(c.mountPoints, QStringList{entry});
    // Keys that are absent take their defaults quietly; only a bad stored value is a problem.
    QCOMPARE(c.problems, QList<QByteArray>());
    const t_streamSettings& st = c.stream;
    QCOMPARE(c.files.rinex.interval, QString("15 min"));
    QCOMPARE(c.files.rinex.skeletonExtension, QString("SKL"));
    // The RINEX path gains a closing slash, whereas the raw file path below stays as it was
    // stored.
    QCOMPARE(c.files.rinex.path, QString("/data/rinex/"));
    QCOMPARE(c.files.rinex.version, 2);
    QCOMPARE(st.monitor.failureThreshold, 15);
    QCOMPARE(st.monitor.recoveryThreshold, 5);
    QCOMPARE(st.monitor.segmentLength, 0);
    QCOMPARE(c.files.correctionFile.interval, QString("1 day"));
    QCOMPARE(c.files.rawFile.path, QString("/data/rinex"));
    QCOMPARE(r.numberValue("corrTime"), 5);
  }

  // Said at the first reading that finds it, not again while it stays, again
  // once it was mended and broken anew.
  void badValueSaidOncePerAppearance() {
    store({{"rnxIntr", "garbage"}});
    // The complaint is compared word for word: the key, the refused value, each allowed one and
    // the replacement.
    const QByteArray line = "Setting rnxIntr: \"garbage\" is not one of \"1 min\", \"2 min\", "
                            "\"5 min\", \"10 min\", \"15 min\", \"30 min\", \"1 hour\", \"1 day\"; "
                            "\"15 min\" used instead";
    {
      vyrSettings::t_reader r;
      QCOMPARE(vyrSettings::rinex(r).interval, QString("15 min"));
      // Read twice in one reading (two units take it): said once.
      vyrSettings::rinex(r);
      QCOMPARE(r.takeProblems(), QList<QByteArray>{line});
    }
    {
      // A new reader on the same bad value stays silent, so what has been said is remembered
      // outside the reader. Cases that store bad values therefore affect later ones.
      vyrSettings::t_reader r;
      r.checkAll();
      QCOMPARE(r.takeProblems(), QList<QByteArray>());
    }
    // It takes a reading that finds a good value to forget the complaint, so this value is read
    // before the bad one returns.
    store({{"rnxIntr", "1 hour"}});
    {
      vyrSettings::t_reader r;
      QCOMPARE(vyrSettings::rinex(r).interval, QString("1 hour"));
      QCOMPARE(r.takeProblems(), QList<QByteArray>());
    }
    store({{"rnxIntr", "garbage"}});
    vyrSettings::t_reader r;
    // checkAll finds the bad value without anybody asking for that key.
    r.checkAll();
    QCOMPARE(r.takeProblems(), QList<QByteArray>{line});
  }

  void values_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("said");
    QTest::newRow("port") << "outPort" << QVariant("2101") << 2101 << false;
    QTest::newRow("port 0 is none") << "outPort" << QVariant("0") << 0 << false;
    QTest::newRow("port empty") << "outPort" << QVariant("") << 0 << false;
    QTest::newRow("port 65535") << "outPort" << QVariant(65535) << 65535 << false;
    // A port out of range becomes 0, no port, and not the nearest valid one.
    QTest::newRow("port 65536") << "outPort" << QVariant(65536) << 0 << true;
    QTest::newRow("port negative") << "outUPort" << QVariant(-1) << 0 << true;
    // A set flag is stored as 2. Both 1 and the text true are refused and read as 0.
    QTest::newRow("flag 2") << "rnxV3" << QVariant(2) << 2 << false;
    QTest::newRow("flag 1") << "rnxV3" << QVariant(1) << 0 << true;
    QTest::newRow("flag true") << "rnxAppend" << QVariant("true") << 0 << true;
    QTest::newRow("number blank-padded") << "rnxSampl" << QVariant(" 30") << 30 << false;
    QTest::newRow("number negative") << "binSampl" << QVariant(-5) << 0 << true;
    // A number below the minimum is raised to it, here from 0 to 1, but text that is no number
    // gives the default, 5 in the next row.
    QTest::newRow("wait below 1") << "waitTime" << QVariant(0) << 1 << true;
    QTest::newRow("wait text") << "waitTime" << QVariant("x") << 5 << true;
    QTest::newRow("advise text") << "adviseReco" << QVariant("x") << 5 << true;
  }
  void values() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, number);
    QFETCH(bool, said);
    store({{key, stored}});
    vyrSettings::t_reader r;
    // The temporary from toLatin1 lives until the end of this statement, long enough for the call
    // that takes its characters.
    QCOMPARE(r.numberValue(key.toLatin1().constData()), number);
    const QList<QByteArray> problems = r.takeProblems();
    QCOMPARE(problems.size(), said ? 1 : 0);
    if (said)
      QVERIFY(problems[0].startsWith("Setting " + key.toLatin1() + ": \"" +
                                     stored.toString().toUtf8() + "\""));
    // Mended for the next case.
    store({});
    // Reading the emptied store makes the complaint forgotten. Without this, the second bad
    // waitTime row would depend on the one before it.
    vyrSettings::t_reader mend;
    mend.checkAll();
  }

  // An unset or empty variable turns the output off; a set one is expanded.
  void paths() {
    // Three states are needed: a variable with a value, one that is not set and one that is set
    // but empty. The last two are treated alike, as /x.log or /obs.txt at the root would be the
    // wrong place to write.
    qputenv("VYR_TEST_DIR", "/srv/gnss");
    qunsetenv("VYR_NOT_SET");
    qputenv("VYR_EMPTY", "");
    store({{"rnxPath", "${VYR_TEST_DIR}/rnx"},
           {"logFile", "${VYR_NOT_SET}/x.log"},
           {"outFile", "${VYR_EMPTY}/obs.txt"}});
    vyrSettings::t_reader r;
    QCOMPARE(r.textValue("rnxPath"), QString("/srv/gnss/rnx"));
    QCOMPARE(r.textValue("logFile"), QString());
    QCOMPARE(r.textValue("outFile"), QString());
    // The bad paths are reported with the name of the variable, and the good one adds no line.
    QCOMPARE(r.takeProblems(),
             (QList<QByteArray>{"Setting logFile: \"${VYR_NOT_SET}/x.log\" names the unset or "
                                "empty variable VYR_NOT_SET; this output is off",
                                "Setting outFile: \"${VYR_EMPTY}/obs.txt\" names the unset or "
                                "empty variable VYR_EMPTY; this output is off"}));
    // The window shows what is written.
    QCOMPARE(r.shownValue("logFile").toString(), QString("${VYR_NOT_SET}/x.log"));
  }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
