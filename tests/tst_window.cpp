// The main window: option widgets against the settings store, the mountpoint
// table and its round trip, the log pane, fonts, Start and Stop, closing.
#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <memory>

#include "boxanswer.h"
#include "fakepeer.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrcaster.h"
#include "vyrtableitem.h"
#include "vyrwindow.h"

using testgui::answerNextBox;
using testpeer::FakePeer;
using testpeer::Reply;

namespace {
// The tests find widgets and actions by object name, so these names are part of what the window
// must keep: findChild gives null for a name that no child has.
QTableWidget* tableOf(vyrWindow& w) { return w.findChild<QTableWidget*>("mountPointsTable"); }
QAction* action(vyrWindow& w, const char* name) { return w.findChild<QAction*>(name); }

// The visible cells of each row, left to right.
QList<QStringList> visibleRows(QTableWidget* table) {
  // With column 0 hidden, as the window leaves it, entry 0 of a row is table column 1. A cell
  // without an item counts as empty text, so that each list still has one entry per visible column
  // and a comparison cannot shift.
  QList<QStringList> rows;
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) {
      if (!table->isColumnHidden(c))
        cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
    }
    rows << cells;
  }
  return rows;
}

// Shared by the three file interval combos, rnxIntr, ephIntr and corrIntr. The order counts,
// because comboItems compares whole lists.
const QStringList fileIntervals{"1 min",  "2 min",  "5 min",  "10 min",
                                "15 min", "30 min", "1 hour", "1 day"};
} // namespace

// Most tests follow one path: store() fills QSettings, a new vyrWindow reads it, the test works
// the widgets and actions by object name, and QSettings is read again to see what was written. The
// store must therefore be filled before the window is built. Settings, application object, font
// and the fixed clock are shared by the tests, so a test that changes one of them for its own
// needs puts it back. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class TestWindow : public QObject {
  Q_OBJECT
  QTemporaryDir home;

  void store(const QVariantMap& values) {
    QSettings s;
    // Removes what an earlier test or data row left. A key that is not in values is thus really
    // missing for the next window, which the tests of defaults rely on.
    s.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
      s.setValue(it.key(), it.value());
    s.sync();
  }

 private slots:
  // The log tests compare whole lines, time included. The fixed clock makes each line begin with
  // "24-03-05 07:08:09 ", where a running clock would change the expected text from line to line.
  void initTestCase() { testenv::setUtcNow(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC)); }
  void cleanupTestCase() { testenv::resetUtcNow(); }

  // Every key on its tab, with the widget kind that edits it.
  void optionWidgetsOnTheirTabs_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("kind");
    const QList<QStringList> table{{"proxyHost", "Proxy", "QLineEdit"},
                                   {"proxyPort", "Proxy", "QLineEdit"},
                                   {"logFile", "General", "QLineEdit"},
                                   {"rnxAppend", "General", "QCheckBox"},
                                   {"onTheFlyInterval", "General", "QComboBox"},
                                   {"rnxPath", "RINEX Observations", "QLineEdit"},
                                   {"rnxIntr", "RINEX Observations", "QComboBox"},
                                   {"rnxSampl", "RINEX Observations", "QSpinBox"},
                                   {"rnxSkel", "RINEX Observations", "QLineEdit"},
                                   {"rnxScript", "RINEX Observations", "QLineEdit"},
                                   {"rnxV3", "RINEX Observations", "QCheckBox"},
                                   {"ephPath", "RINEX Ephemeris", "QLineEdit"},
                                   {"ephIntr", "RINEX Ephemeris", "QComboBox"},
                                   {"outEphPort", "RINEX Ephemeris", "QLineEdit"},
                                   {"ephV3", "RINEX Ephemeris", "QCheckBox"},
                                   {"corrPath", "Ephemeris Corrections", "QLineEdit"},
                                   {"corrIntr", "Ephemeris Corrections", "QComboBox"},
                                   {"corrPort", "Ephemeris Corrections", "QLineEdit"},
                                   {"corrTime", "Ephemeris Corrections", "QSpinBox"},
                                   {"outPort", "Feed Engine", "QLineEdit"},
                                   {"waitTime", "Feed Engine", "QSpinBox"},
                                   {"outUPort", "Feed Engine", "QLineEdit"},
                                   {"outFile", "Feed Engine", "QLineEdit"},
                                   {"binSampl", "Feed Engine", "QSpinBox"},
                                   {"obsRate", "Monitor", "QComboBox"},
                                   {"adviseFail", "Monitor", "QSpinBox"},
                                   {"adviseReco", "Monitor", "QSpinBox"},
                                   {"makePause", "Monitor", "QCheckBox"},
                                   {"adviseScript", "Monitor", "QLineEdit"},
                                   {"perfIntr", "Monitor", "QComboBox"},
                                   {"messTypes", "RTCM Scan", "QLineEdit"}};
    // Guards the list itself: a row dropped by accident would otherwise just mean one test less.
    // everyKeySaved expects the same 31 from the widgets' side, so a new option needs a row here
    // and a new number in both places.
    QCOMPARE(table.size(), 31);
    for (const QStringList& row : table)
      QTest::newRow(qPrintable(row[0])) << row[0] << row[1] << row[2];
  }
  void optionWidgetsOnTheirTabs() {
    QFETCH(QString, key);
    QFETCH(QString, tab);
    QFETCH(QString, kind);
    // With an empty store the widgets must exist and be placed without help from stored values.
    store({});
    vyrWindow w;
    QTabWidget* tabs = w.findChild<QTabWidget*>();
    QVERIFY(tabs);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
      titles << tabs->tabText(i);
    QCOMPARE(titles, QStringList({"Proxy", "General", "RINEX Observations", "RINEX Ephemeris",
                                  "Ephemeris Corrections", "Feed Engine", "Monitor", "RTCM Scan"}));
    QWidget* widget = w.findChild<QWidget*>(key);
    QVERIFY(widget);
    // Compares the exact class name, which is stricter than qobject_cast: a subclass with its own
    // Q_OBJECT reports its own name and fails here.
    QCOMPARE(QString(widget->metaObject()->className()), kind);
    QVERIFY(!widget->whatsThis().isEmpty());
    // The widget must be a direct child of its tab page. With a group box in between, indexOf
    // gives -1, tabText(-1) is empty and the comparison fails.
    QWidget* page = widget->parentWidget();
    QCOMPARE(tabs->tabText(tabs->indexOf(page)), tab);
  }

  // A file written by hand with only the two keys the README asks for: the
  // window shows each missing key with its documented default, a save writes
  // those defaults and leaves the two hand-written keys as they were.
  void saveOfHandWrittenFile() {
    const QString entry = "//u:p@127.0.0.1:1/MNT0 RTCM_3 50.09 8.66 no";
    store({{"mountPoints", QStringList{entry}}, {"rnxPath", "/data/rinex"}});
    // Values are kept as text, the form in which both the widget and the store are compared below.
    // Check boxes appear as their Qt::CheckState number, 0 for off and 2 for on.
    const QVariantMap documented{{"rnxIntr", "15 min"},
                                 {"ephIntr", "1 day"},
                                 {"corrIntr", "1 day"},
                                 {"rnxSkel", "SKL"},
                                 {"waitTime", "5"},
                                 {"corrTime", "5"},
                                 {"adviseFail", "15"},
                                 {"adviseReco", "5"},
                                 {"makePause", "0"},
                                 {"obsRate", ""},
                                 {"perfIntr", ""},
                                 {"messTypes", ""},
                                 {"onTheFlyInterval", "1 day"},
                                 {"rnxSampl", "0"},
                                 {"binSampl", "0"},
                                 {"rnxAppend", "0"},
                                 {"rnxV3", "0"},
                                 {"ephV3", "0"},
                                 {"outPort", ""},
                                 {"outUPort", ""},
                                 {"outEphPort", ""},
                                 {"corrPort", ""},
                                 {"proxyPort", ""},
                                 {"logFile", ""},
                                 {"rnxPath", "/data/rinex"}};
    // The first round shows the defaults for missing keys and saves them. The second round loads
    // what the first one wrote, so a default that is saved in a form the window reads back
    // differently fails there.
    for (int round = 0; round < 2; ++round) {
      vyrWindow w;
      for (auto it = documented.cbegin(); it != documented.cend(); ++it) {
        QWidget* widget = w.findChild<QWidget*>(it.key());
        QString shown;
        // Each kind of widget is turned into comparable text. Spin boxes use value() and not
        // text(), because text() would include a suffix such as " sec".
        if (auto e = qobject_cast<QLineEdit*>(widget))
          shown = e->text();
        else if (auto n = qobject_cast<QSpinBox*>(widget))
          shown = QString::number(n->value());
        else if (auto c = qobject_cast<QCheckBox*>(widget))
          shown = QString::number(int(c->checkState()));
        else if (auto b = qobject_cast<QComboBox*>(widget))
          shown = b->currentText();
        // The key is appended to both sides only so that a failure names the option; it does not
        // affect the result.
        QCOMPARE(shown + " " + it.key(), it.value().toString() + " " + it.key());
      }
      action(w, "saveOptions")->trigger();
      QSettings s;
      for (auto it = documented.cbegin(); it != documented.cend(); ++it)
        QCOMPARE(s.value(it.key()).toString() + " " + it.key(),
                 it.value().toString() + " " + it.key());
      QCOMPARE(s.value("mountPoints").toStringList(), QStringList{entry});
      QCOMPARE(s.value("rnxPath").toString(), QString("/data/rinex"));
    }
  }

  // Stored value and what the widget shows (a missing key its documented
  // default, a bad value what is used instead); a save leaves a stored key as
  // it was while the widget is not changed, writes a missing one as shown, and
  // writes the widget's value once it is changed.
  void optionLoadAndSave_data() {
    QTest::addColumn<QString>("key");
    // An invalid QVariant stands for a key that is not in the store at all, which is different
    // from a key stored with empty text.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("text") << "rnxPath" << QVariant("/data/${HOME}") << "/data/${HOME}";
    QTest::newRow("port") << "outEphPort" << QVariant("2102") << "2102";
    QTest::newRow("port text is no port") << "outPort" << QVariant("12a") << "";
    QTest::newRow("port out of range") << "corrPort" << QVariant("99999") << "";
    QTest::newRow("missing text") << "logFile" << QVariant() << "";
    QTest::newRow("missing skeleton") << "rnxSkel" << QVariant() << "SKL";
    QTest::newRow("combo found") << "rnxIntr" << QVariant("1 hour") << "1 hour";
    QTest::newRow("rnxIntr missing") << "rnxIntr" << QVariant() << "15 min";
    QTest::newRow("ephIntr missing") << "ephIntr" << QVariant() << "1 day";
    // Combo texts are matched with case: "1 Hour" is not the item "1 hour", so rnxIntr falls back
    // to its default of 15 min and the next row's onTheFlyInterval to 1 day.
    QTest::newRow("combo other case") << "rnxIntr" << QVariant("1 Hour") << "15 min";
    QTest::newRow("fly other case") << "onTheFlyInterval" << QVariant("1 Hour") << "1 day";
    QTest::newRow("obsRate unknown") << "obsRate" << QVariant("2 Hz") << "";
    QTest::newRow("perfIntr 6 hours") << "perfIntr" << QVariant("6 hours") << "6 hours";
    QTest::newRow("waitTime missing") << "waitTime" << QVariant() << "5";
    QTest::newRow("corrTime missing") << "corrTime" << QVariant() << "5";
    // A number outside the range is moved to the nearest end, 0 to 1 and 99 to 30. Text that is no
    // number, as in the adviseFail row, gives the default instead.
    QTest::newRow("corrTime zero") << "corrTime" << QVariant("0") << "1";
    QTest::newRow("corrTime too big") << "corrTime" << QVariant(99) << "30";
    // The step of 5 applies to stepping only; a stored 7 is shown as it is and not rounded to 5 or
    // 10.
    QTest::newRow("rnxSampl off step") << "rnxSampl" << QVariant("7") << "7";
    QTest::newRow("adviseFail text") << "adviseFail" << QVariant("abc") << "15";
    QTest::newRow("adviseReco missing") << "adviseReco" << QVariant() << "5";
    QTest::newRow("check on") << "rnxAppend" << QVariant(2) << "2";
    QTest::newRow("check off") << "makePause" << QVariant("0") << "0";
    QTest::newRow("check missing") << "ephV3" << QVariant() << "0";
    // 1 is Qt::PartiallyChecked. Only the stored value 2 switches a box on, so 1 shows as off.
    QTest::newRow("check one is off") << "rnxAppend" << QVariant(1) << "0";
  }
  void optionLoadAndSave() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QVariantMap values;
    // An invalid value is left out and not inserted, so that the key is missing from the store.
    if (stored.isValid())
      values.insert(key, stored);
    store(values);
    vyrWindow w;
    QWidget* widget = w.findChild<QWidget*>(key);
    QVERIFY(widget);
    // Changes the widget to another value and back to the one it showed.
    std::function<QString()> change;
    // change and back are set in the branch that matches the widget's kind, so the steps after the
    // branches are the same for all four kinds. change returns the text the store should hold
    // after a save.
    std::function<void()> back;
    if (auto e = qobject_cast<QLineEdit*>(widget)) {
      QCOMPARE(e->text(), shown);
      change = [e]() {
        // setText does not ask the validator, so a field that has one, a port field, is given a
        // text that is a valid port.
        e->setText(e->validator() ? "2102" : "changed");
        return e->text();
      };
      back = [e, shown]() { e->setText(shown); };
    } else if (auto s = qobject_cast<QSpinBox*>(widget)) {
      QCOMPARE(QString::number(s->value()), shown);
      change = [s]() {
        // A spin box that already shows its maximum goes to its minimum, so that the value changes
        // in this case too.
        s->setValue(s->value() == s->maximum() ? s->minimum() : s->maximum());
        return QString::number(s->value());
      };
      back = [s, shown]() { s->setValue(shown.toInt()); };
    } else if (auto c = qobject_cast<QCheckBox*>(widget)) {
      QCOMPARE(QString::number(int(c->checkState())), shown);
      // With a third state, toggling twice need not lead back to the start. Two states make change
      // and back exact opposites.
      QVERIFY(!c->isTristate());
      change = [c]() {
        c->toggle();
        return QString::number(int(c->checkState()));
      };
      back = [c]() { c->toggle(); };
    } else if (auto b = qobject_cast<QComboBox*>(widget)) {
      QCOMPARE(b->currentText(), shown);
      change = [b]() {
        // The modulo takes the last item round to the first, so the index stays valid for a combo
        // that shows its last entry.
        b->setCurrentIndex((b->currentIndex() + 1) % b->count());
        return b->currentText();
      };
      back = [b, shown]() { b->setCurrentText(shown); };
    }
    // Read before the first save, because a bad value must survive it. The text is empty for a
    // missing key, which is why the comparison below uses shown in that case.
    const QString before = QSettings().value(key).toString();
    // Changed and changed back is not changed.
    change();
    back();
    action(w, "saveOptions")->trigger();
    // A missing key is written as shown, its default.
    QVERIFY(QSettings().contains(key));
    // Example: corrTime stored as 99 is shown as 30, yet a save without a real change leaves "99".
    // Missing, it is shown as 5 and "5" is written. Writing what the widget shows in both cases
    // would overwrite the user's value.
    QCOMPARE(QSettings().value(key).toString(), stored.isValid() ? before : shown);
    // Now the value stays changed, so the second save has to replace the stored one, even where
    // the first save had to leave it alone.
    const QString changed = change();
    action(w, "saveOptions")->trigger();
    QCOMPARE(QSettings().value(key).toString(), changed);
  }

  // Port fields take 1 to 65535 only; an empty one means no port.
  void portFieldsTakePortsOnly_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("abc") << "abc"
                         << "";
    // The validator judges the text after each key. In "21x1" the x is refused and the rest goes
    // on to 211; for "70000" the fifth digit would exceed 65535, so 7000 stays; a 0 is refused as
    // the first digit.
    QTest::newRow("digits and letters") << "21x1"
                                        << "211";
    QTest::newRow("70000") << "70000"
                           << "7000";
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("65536") << "65536"
                           << "6553";
    QTest::newRow("65535") << "65535"
                           << "65535";
    QTest::newRow("blank") << " 2101"
                           << "2101";
  }
  void portFieldsTakePortsOnly() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    store({});
    vyrWindow w;
    for (const char* key : {"proxyPort", "outEphPort", "corrPort", "outPort", "outUPort"}) {
      QLineEdit* port = w.findChild<QLineEdit*>(key);
      port->clear();
      // Real key events are needed here, since setText would put the text in without the
      // validator's check.
      QTest::keyClicks(port, typed);
      QCOMPARE(port->text(), kept);
      // Holds for the rows that end up empty too: an empty port field has to count as complete
      // input and not as half typed.
      QVERIFY(port->hasAcceptableInput());
    }
  }

  // A full set of edited values reaches the store, every one of the 31 keys.
  void everyKeySaved() {
    store({});
    vyrWindow w;
    QVariantMap expected;
    int n = 0;
    for (QLineEdit* e : w.findChildren<QLineEdit*>()) {
      // Spin boxes, and combo boxes that can be edited, own an inner QLineEdit, which findChildren
      // returns as well. Those are no options of their own and would spoil the count of 31.
      if (e->objectName().isEmpty() || e->parentWidget()->inherits("QAbstractSpinBox") ||
          e->parentWidget()->inherits("QComboBox"))
        continue;
      // The running number gives each field its own text, so two keys mixed up on saving are
      // noticed. Port fields get 2001 and up, which are valid ports.
      e->setText(e->validator() ? QString::number(2000 + ++n) : "v" + QString::number(++n));
      expected.insert(e->objectName(), e->text());
    }
    for (QSpinBox* s : w.findChildren<QSpinBox*>()) {
      s->setValue(s->maximum());
      expected.insert(s->objectName(), QString::number(s->maximum()));
    }
    for (QCheckBox* c : w.findChildren<QCheckBox*>()) {
      c->setChecked(true);
      expected.insert(c->objectName(), "2");
    }
    for (QComboBox* b : w.findChildren<QComboBox*>()) {
      // Picks the last item, or the first if the last is already chosen, so that the selection
      // really changes. ephIntr starts at "1 day", the last of its items, and goes to "1 min";
      // onTheFlyInterval starts at "1 day", the first, and goes to its last.
      b->setCurrentIndex(b->currentIndex() == b->count() - 1 ? 0 : b->count() - 1);
      expected.insert(b->objectName(), b->currentText());
    }
    // The map is keyed by object name, so a name used twice counts once. 31 therefore means that
    // 31 differently named options were found and edited.
    QCOMPARE(expected.size(), 31);
    action(w, "saveOptions")->trigger();
    QSettings s;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      QCOMPARE(s.value(it.key()).toString(), it.value().toString());
    QCOMPARE(s.value("mountPoints").toStringList(), QStringList());
    // The stored mountpoint entries contain user and password, so the settings file must give
    // neither group nor others a single permission bit.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(s.fileName()) & others, QFile::Permissions());
  }

  void comboItems() {
    store({});
    vyrWindow w;
    // Collects the items by index, so that the comparisons cover their order and an empty first
    // item as well as their texts.
    auto items = [&w](const char* key) {
      QComboBox* b = w.findChild<QComboBox*>(key);
      QStringList out;
      for (int i = 0; i < b->count(); ++i)
        out << b->itemText(i);
      return out;
    };
    QCOMPARE(items("onTheFlyInterval"), QStringList({"1 day", "1 hour", "1 min"}));
    QCOMPARE(items("rnxIntr"), fileIntervals);
    QCOMPARE(items("ephIntr"), fileIntervals);
    QCOMPARE(items("corrIntr"), fileIntervals);
    QCOMPARE(items("obsRate"), QStringList({"", "0.1 Hz", "0.2 Hz", "0.5 Hz", "1 Hz", "5 Hz"}));
    QCOMPARE(items("perfIntr"),
             QStringList({"", "1 min", "5 min", "15 min", "1 hour", "6 hours", "1 day"}));
    QSpinBox* sampl = w.findChild<QSpinBox*>("rnxSampl");
    QCOMPARE(sampl->singleStep(), 5);
    QCOMPARE(sampl->suffix(), QString(" sec"));
    QCOMPARE(w.findChild<QSpinBox*>("adviseReco")->suffix(), QString(" min"));
  }

  void mountPointRows_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<bool>>("positionEditable");
    QTest::newRow("full entry")
        << QStringList{"//user:secret@caster.example:2101/M RTCM_3 50.09 8.66 no"}
        << QList<QStringList>{{"caster.example:2101/M", "RTCM_3", "50.09", "8.66", "no",
                               "0 byte(s)"}}
        << QList<bool>{false};
    // The last field decides about the position cells: with "yes" latitude and longitude can be
    // edited, with "no" they cannot.
    QTest::newRow("nmea yes") << QStringList{"//u:p@h:2102/VRS RTCM_3 50.00 8.00 yes"}
                              << QList<QStringList>{{"h:2102/VRS", "RTCM_3", "50.00", "8.00", "yes",
                                                     "0 byte(s)"}}
                              << QList<bool>{true};
    // Entries are split at each single blank. BB has four fields and is dropped. ZZ has two blanks
    // in a row, which make an empty latitude and still five fields, so it stays. AA comes first
    // although it is stored last.
    QTest::newRow("four fields skipped, two blanks kept, sorted")
        << QStringList{"//u:p@h:2101/ZZ RTCM_3  8.66 no", "//u:p@h:2101/BB RTCM_3 1 2",
                       "//u:p@h:2101/AA ZERO 1 2 no"}
        << QList<QStringList>{{"h:2101/AA", "ZERO", "1", "2", "no", "0 byte(s)"},
                              {"h:2101/ZZ", "RTCM_3", "", "8.66", "no", "0 byte(s)"}}
        << QList<bool>{false, false};
  }
  void mountPointRows() {
    QFETCH(QStringList, entries);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<bool>, positionEditable);
    store({{"mountPoints", entries}});
    vyrWindow w;
    QTableWidget* t = tableOf(w);
    // The tests address cells by these column numbers: 0 hidden, 1 host and path, 2 decoder, 3
    // latitude, 4 longitude, 5 yes or no, 6 byte counter. Moving a column breaks them in many
    // places.
    QVERIFY(t->isColumnHidden(0));
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QString("broadcaster:port / mountpoint"));
    QCOMPARE(visibleRows(t), rows);
    for (int r = 0; r < t->rowCount(); ++r) {
      QCOMPARE(bool(t->item(r, 3)->flags() & Qt::ItemIsEditable), positionEditable[r]);
      QCOMPARE(bool(t->item(r, 4)->flags() & Qt::ItemIsEditable), positionEditable[r]);
      QVERIFY(t->item(r, 2)->flags() & Qt::ItemIsEditable);
      QVERIFY(!(t->item(r, 1)->flags() & Qt::ItemIsEditable));
      QVERIFY(!(t->item(r, 6)->flags() & Qt::ItemIsEditable));
      // Table items are not QObjects by themselves, so the type is checked with dynamic_cast. The
      // counter cell must be a vyrTableItem, because that class takes the byte counts and turns
      // them into text.
      QVERIFY(dynamic_cast<vyrTableItem*>(t->item(r, 6)));
    }
    // State after loading: there are rows, so Start is possible, but nothing runs and nothing is
    // selected, so Stop and Delete are not.
    QVERIFY(action(w, "getData")->isEnabled());
    QVERIFY(!action(w, "stop")->isEnabled());
    QVERIFY(!action(w, "deleteMountPoints")->isEnabled());
  }

  void startDisabledWithoutMountPoints() {
    store({});
    vyrWindow w;
    QVERIFY(!action(w, "getData")->isEnabled());
  }

  // Unedited rows are written back byte for byte and in their order as they
  // were stored, with reserved characters in user and password, without
  // port, with an IPv6 address; each row shows its host and path without the
  // password, sorted.
  void mountPointsRoundTrip_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("no port") << QStringList{"//127.0.0.1/NOPORT RTCM_3 1 2 no"}
                             << QStringList{"127.0.0.1/NOPORT"};
    QTest::newRow("IPv6") << QStringList{"//[::1]:2111/VRS01 RTCM_3 52.5 13.4 yes"}
                          << QStringList{"[::1]:2111/VRS01"};
    // Escapes must not be decoded and encoded again on the way. "%40" and "%3A" have to come back
    // as they were, and the path "CC%20D" is shown in its escaped form.
    QTest::newRow("reserved characters")
        << QStringList{"//us%40er:p%3Aw@h.example:2101/AA RTCM_3 50.09 8.66 no",
                       "//u:p%25x@h.example:2101/CC%20D ZERO 1.5 2.5 yes",
                       "//us%2Fr:p%2F%25%20@h.example:2102/EE RTCM_3 1 2 no",
                       "//h.example:80/BB RTCM_2 0.00 0.00 no"}
        << QStringList{"h.example:2101/AA", "h.example:2101/CC%20D", "h.example:2102/EE",
                       "h.example:80/BB"};
    QTest::newRow("empty user and password")
        << QStringList{"//:@127.0.0.1:2101/M RTCM_3 1 2 no"} << QStringList{"127.0.0.1:2101/M"};
    // The first entry has an empty field in the middle, the second a blank at its end. Joining the
    // split fields again after trimming would lose either one.
    QTest::newRow("two blanks") << QStringList{"//u:p@h:2101/A RTCM_3  8.66 no",
                                               "//u:p@h:2101/B RTCM_3 1 2 no "}
                                << QStringList{"h:2101/A", "h:2101/B"};
    QTest::newRow("all together, not sorted")
        << QStringList{"//127.0.0.1/NOPORT RTCM_3 1 2 no",
                       "//[::1]:2111/VRS01 RTCM_3 52.5 13.4 yes",
                       "//us%40er:p%3Aw%2F%25@h.example:2101/C%20D RTCM_3  8.66 no",
                       "//:@127.0.0.1:2101/M RTCM_3 1 2 no"}
        << QStringList{"127.0.0.1/NOPORT", "127.0.0.1:2101/M", "[::1]:2111/VRS01",
                       "h.example:2101/C%20D"};
  }
  void mountPointsRoundTrip() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, shown);
    store({{"mountPoints", entries}});
    vyrWindow w;
    QTableWidget* t = tableOf(w);
    QStringList hostAndPath;
    for (int r = 0; r < t->rowCount(); ++r)
      hostAndPath << t->item(r, 1)->text();
    QCOMPARE(hostAndPath, shown);
    for (const QStringList& row : visibleRows(t))
      QVERIFY2(!row.join(' ').contains("p%3Aw") && !row.join(' ').contains("p%25x"),
               qPrintable(row.join(' ')));
    action(w, "saveOptions")->trigger();
    // The table is sorted but the list must come back in its stored order, so a save cannot simply
    // write the rows from top to bottom.
    QCOMPARE(QSettings().value("mountPoints").toStringList(), entries);
  }

  // An edited row keeps its URL as stored; its fields are written anew.
  void editedRowKeepsUrl() {
    store({{"mountPoints", QStringList{"//u%40x:p@[::1]:2111/VRS01 RTCM_3 52.5 13.4 yes"}}});
    vyrWindow w;
    QTableWidget* t = tableOf(w);
    // setText on the item bypasses the cell's editor, so the blank reaches the save. It has to be
    // written as "RTCM_3.1": a blank inside a field would give the entry six fields instead of
    // five.
    t->item(0, 2)->setText("RTCM 3.1");
    t->item(0, 3)->setText("52.6");
    action(w, "saveOptions")->trigger();
    QCOMPARE(QSettings().value("mountPoints").toStringList(),
             QStringList{"//u%40x:p@[::1]:2111/VRS01 RTCM_3.1 52.6 13.4 yes"});
  }

  // Latitude and longitude cells take decimal degrees only.
  void positionCellsTakeNumbers() {
    store({{"mountPoints", QStringList{"//u:p@h:2101/VRS RTCM_3 50.0 8.0 yes"}}});
    vyrWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget* t = tableOf(w);
    // Types into the cell's real editor, because a text set on the item does not pass through the
    // editor's checks. Selecting everything first makes the first key replace the old content.
    auto type = [t](int column, const QString& text) {
      t->setCurrentCell(0, column);
      t->editItem(t->item(0, column));
      QLineEdit* editor = t->viewport()->findChild<QLineEdit*>();
      QVERIFY(editor);
      editor->selectAll();
      QTest::keyClicks(editor, text);
      QTest::keyClick(editor, Qt::Key_Return);
      // The view commits in a queued call: a marker queued after it has run.
      bool marker = false;
      QMetaObject::invokeMethod(
          t, [&marker]() { marker = true; }, Qt::QueuedConnection);
      QTRY_VERIFY(marker);
    };
    // The blank and the N are refused one by one, which leaves "52.5" to be committed.
    type(3, "52.5 N");
    QCOMPARE(t->item(0, 3)->text(), QString("52.5"));
    // A lone minus is the start of a number but not a number. It can be typed, yet Return must not
    // commit it, so the cell keeps 8.0.
    type(4, "-");
    QCOMPARE(t->item(0, 4)->text(), QString("8.0"));
    type(4, "-13.25");
    QCOMPARE(t->item(0, 4)->text(), QString("-13.25"));
    // The answer has to be prepared before close(), because the question box is modal and holds
    // close() until someone answers. The same order is used wherever a box is expected.
    auto answer = answerNextBox(QMessageBox::No);
    w.close();
  }

  // The decoder cell takes a format that names a decoder; a blank becomes
  // an underscore; anything else leaves the cell as it was.
  void decoderCellTakesFormats_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("RTCM_3.1") << "RTCM_3.1"
                              << "RTCM_3.1";
    QTest::newRow("blank") << "RTCM 2.3"
                           << "RTCM_2.3";
    QTest::newRow("RTIGS") << "RTIGS"
                           << "RTIGS";
    QTest::newRow("ZERO") << "ZERO"
                          << "ZERO";
    // A near miss is not repaired: "RTCM3" is refused like any other word, and the cell keeps
    // "RTCM_3".
    QTest::newRow("no underscore") << "RTCM3"
                                   << "RTCM_3";
    QTest::newRow("word") << "fast"
                          << "RTCM_3";
    QTest::newRow("empty") << ""
                           << "RTCM_3";
  }
  void decoderCellTakesFormats() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    store({{"mountPoints", QStringList{"//u:p@h:2101/M RTCM_3 50.0 8.0 no"}}});
    vyrWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget* t = tableOf(w);
    t->setCurrentCell(0, 2);
    t->editItem(t->item(0, 2));
    QLineEdit* editor = t->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    // Empties the editor by key. The "empty" row types nothing after this, so without it the old
    // text would still be there to be committed.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, typed);
    // The view may delete the editor once the text is committed. QPointer turns null in that case,
    // so the check below can tell a closed editor from one that stayed open.
    QPointer<QLineEdit> open = editor;
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits in a queued call: a marker queued after it has run.
    bool marker = false;
    QMetaObject::invokeMethod(
        t, [&marker]() { marker = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(marker);
    // A text that stays refused keeps the editor open: Escape leaves it.
    if (open && open->isVisible())
      QTest::keyClick(open, Qt::Key_Escape);
    QCOMPARE(t->item(0, 2)->text(), kept);
    // Saving shows that the cell and the store agree: an accepted format is written in its
    // corrected form, and after a refused one the entry is the same as before.
    action(w, "saveOptions")->trigger();
    QCOMPARE(QSettings().value("mountPoints").toStringList(),
             QStringList{"//u:p@h:2101/M " + kept + " 50.0 8.0 no"});
    auto answer = answerNextBox(QMessageBox::No);
    w.close();
  }

  // Add, Delete, Start and Stop are in a menu as well, each with its keys;
  // the Delete key deletes the selected rows in the table, not elsewhere.
  void mountPointActionsFromTheKeyboard() {
    store({{"mountPoints", QStringList{"//u:p@h:1/A Z 1 2 no", "//u:p@h:1/B Z 1 2 no"}}});
    vyrWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QList<QKeySequence> keys;
    for (const char* name : {"addMountPoints", "deleteMountPoints", "getData", "stop"}) {
      QAction* a = action(w, name);
      // Looks at the direct entries of the top level menus only; an action moved into a submenu
      // would not be found.
      bool inMenu = false;
      for (QAction* top : w.menuBar()->actions())
        inMenu = inMenu || (top->menu() && top->menu()->actions().contains(a));
      QVERIFY2(inMenu, name);
      QVERIFY2(!a->shortcut().isEmpty(), name);
      // Two enabled actions with the same keys make the shortcut ambiguous in Qt, and then neither
      // of them is triggered.
      QVERIFY(!keys.contains(a->shortcut()));
      keys << a->shortcut();
    }
    QCOMPARE(action(w, "deleteMountPoints")->shortcut(), QKeySequence(QKeySequence::Delete));

    QTableWidget* t = tableOf(w);
    QLineEdit* proxy = w.findChild<QLineEdit*>("proxyHost");
    proxy->setText("proxy");
    // A row is selected on purpose before the focus moves to the text field. The Delete action is
    // then enabled, and the test shows that the focus, not a missing selection, protects the rows.
    t->selectRow(0);
    proxy->setFocus();
    QTRY_VERIFY(proxy->hasFocus());
    // With the cursor at the start, Delete removes the "p" and leaves "roxy", which proves that
    // the key reached the text field.
    proxy->setCursorPosition(0);
    QTest::keyClick(proxy, Qt::Key_Delete);
    QCOMPARE(proxy->text(), QString("roxy"));
    QCOMPARE(t->rowCount(), 2);

    // The same key now works on the table. Row 0 is h:1/A, so h:1/B must be the row that remains.
    t->setFocus();
    QTRY_VERIFY(t->hasFocus());
    t->selectRow(0);
    QTest::keyClick(t, Qt::Key_Delete);
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 1)->text(), QString("h:1/B"));
    auto answer = answerNextBox(QMessageBox::No);
    w.close();
  }

  void deleteSelectedRows() {
    store({{"mountPoints", QStringList{"//u:p@h:1/A Z 1 2 no", "//u:p@h:1/B Z 1 2 no"}}});
    vyrWindow w;
    QTableWidget* t = tableOf(w);
    t->selectRow(0);
    QVERIFY(action(w, "deleteMountPoints")->isEnabled());
    action(w, "deleteMountPoints")->trigger();
    QCOMPARE(t->rowCount(), 1);
    // After the deletion nothing is selected and Delete is off again, while the remaining row
    // keeps Start on. Deleting that one as well switches Start off.
    QVERIFY(!action(w, "deleteMountPoints")->isEnabled());
    QVERIFY(action(w, "getData")->isEnabled());
    t->selectRow(0);
    action(w, "deleteMountPoints")->trigger();
    QVERIFY(!action(w, "getData")->isEnabled());
    // The stored list is checked after a save, since deleting changes the table and the save
    // brings the store in line with it.
    action(w, "saveOptions")->trigger();
    QCOMPARE(QSettings().value("mountPoints").toStringList(), QStringList());
  }

  void byteCounter_data() {
    QTest::addColumn<QList<double>>("chunks");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<double>{} << "0 byte(s)";
    // The chunks add up to 999.9, and the text shows 999: bytes are cut off, not rounded up to
    // 1000. From exactly 1000 on the unit is kb, from 1000000 on Mb.
    QTest::newRow("999.9") << QList<double>{999.0, 0.9} << "999 byte(s)";
    QTest::newRow("1000") << QList<double>{1000.0} << "    1 kb";
    QTest::newRow("1500") << QList<double>{1000.0, 500.0} << "  1.5 kb";
    QTest::newRow("1000000") << QList<double>{1e6} << "    1 Mb";
    // The number is padded to five characters, as in "    1 kb", and has at most six significant
    // digits: 2.345678 becomes 2.34568, which is longer than the padding and gets none.
    QTest::newRow("2345678") << QList<double>{2345678.0} << "2.34568 Mb";
  }
  void byteCounter() {
    QFETCH(QList<double>, chunks);
    QFETCH(QString, text);
    vyrTableItem item;
    for (double c : chunks)
      item.slotNewBytes("X", c);
    QCOMPARE(item.text(), text);
  }

  void logPane() {
    store({});
    vyrWindow w;
    QTextBrowser* log = w.findChild<QTextBrowser*>("log");
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    app->slotMessage("first <b>bold</b> & more");
    // Message text is data and not markup: the tags and the ampersand must appear as they were
    // sent. The pane takes lines later than slotMessage returns, hence the waiting comparison.
    QTRY_COMPARE(log->toPlainText(), QString("24-03-05 07:08:09 first <b>bold</b> & more"));
    // Far more than the pane keeps: the oldest lines leave whole.
    const QByteArray line = QByteArray(90, 'x');
    for (int i = 0; i < 2500; ++i)
      app->slotMessage(line + QByteArray::number(i));
    QTRY_VERIFY(log->toPlainText().endsWith(line + "2499"));
    const QStringList lines = log->toPlainText().split('\n');
    // These bounds leave the exact limit open; logBurst is the test that fixes it at 2000 lines.
    QVERIFY2(lines.size() >= 1000, QByteArray::number(lines.size()).constData());
    QVERIFY(lines.size() <= 2500);
    // The kept lines must be the newest ones without a gap. If 2000 of the 2500 remain, lines[0]
    // has to be number 500 and the last one 2499.
    for (int i = 0; i < lines.size(); ++i)
      QCOMPARE(lines[i], "24-03-05 07:08:09 " + line + QString::number(2500 - lines.size() + i));
  }

  // A burst of lines (a caster going down under hundreds of streams) reaches
  // the pane in a few batches at least 100 ms apart, none of which holds the
  // event loop long; the lines arrive whole and in order.
  void logBurst() {
    store({});
    vyrWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTextBrowser* log = w.findChild<QTextBrowser*>("log");
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    // Fills the pane first, so that the burst also pushes old lines out.
    for (int i = 0; i < 2000; ++i)
      app->slotMessage("before " + QByteArray::number(i));
    QTRY_VERIFY(log->toPlainText().endsWith("before 1999"));

    QList<qint64> changes;
    QElapsedTimer clock;
    clock.start();
    // Connected after the pane was filled, so that the times in changes belong to the burst alone.
    connect(log->document(), &QTextDocument::contentsChanged, &w,
            [&changes, &clock]() { changes << clock.elapsed(); });
    qint64 longestBlock = 0;
    qint64 lastTick = clock.elapsed();
    QTimer heartbeat;
    // A timer of 0 ms fires on each round of the event loop. The largest gap between two ticks is
    // therefore the longest time for which something held the loop.
    connect(&heartbeat, &QTimer::timeout, [&]() {
      longestBlock = qMax(longestBlock, clock.elapsed() - lastTick);
      lastTick = clock.elapsed();
    });
    heartbeat.start(0);
    // Lets the heartbeat tick before the burst. Otherwise the first gap would include the setup.
    QTest::qWait(20);
    const QByteArray reconnect = ": Connection broken, reconnecting in 1 s (Remote host closed)";
    for (int i = 0; i < 600; ++i)
      app->slotMessage("STA" + QByteArray::number(i) + reconnect);
    // No event is handled while the loop above queues its lines, so no tick measures it. Its
    // duration is taken by hand here.
    longestBlock = qMax(longestBlock, clock.elapsed() - lastTick);
    // Each line was only queued.
    QVERIFY(!log->toPlainText().contains("STA0:"));
    QTRY_VERIFY(log->toPlainText().endsWith("STA599" + reconnect));
    // Longer than the 100 ms between batches, so a batch that comes late is still counted.
    QTest::qWait(150);
    heartbeat.stop();

    // One batch changes the document twice: the new lines, the old ones out.
    QList<qint64> batches;
    // Changes within 20 ms of a batch's first change belong to that batch. Changes at 5, 9 and 110
    // ms, for instance, make two batches, at 5 and at 110.
    for (qint64 at : changes) {
      if (batches.isEmpty() || at - batches.last() > 20)
        batches << at;
    }
    qInfo("600 lines: %d batch(es), longest event-loop block %lld ms", int(batches.size()),
          longestBlock);
    QVERIFY2(batches.size() <= 2, qPrintable(QString::number(batches.size())));
    // 90 and not 100 leaves some room for the timer's accuracy and for whole milliseconds.
    for (int i = 1; i < batches.size(); ++i)
      QVERIFY(batches[i] - batches[i - 1] >= 90);
    // Generous: the target is below 100 ms; a pane that takes the lines one
    // by one holds the loop for seconds.
    QVERIFY2(longestBlock < 500, qPrintable(QString::number(longestBlock)));

    const QStringList lines = log->toPlainText().split('\n');
    // 2000 old lines and 600 new ones with 2000 kept: "before 0" to "before 599" are gone, "before
    // 600" is first, and the burst starts at index 2000 - 600 = 1400.
    QCOMPARE(lines.size(), 2000);
    QCOMPARE(lines.first(), QString("24-03-05 07:08:09 before 600"));
    for (int i = 0; i < 600; ++i)
      QCOMPARE(lines[1400 + i], "24-03-05 07:08:09 STA" + QString::number(i) + reconnect);
    auto answer = answerNextBox(QMessageBox::No);
    w.close();
  }

  // Start saves the options and creates the synchronizer, which binds the
  // running thread to its row's counter; Stop asks first.
  void startAndStop() {
    FakePeer peer([](const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", false, 0}; });
    const QString entry =
        QString("//user:secretpw@127.0.0.1:%1/MNT0 ZERO 50.09 8.66 no").arg(peer.port());
    QTemporaryDir out;
    store({{"mountPoints", QStringList{entry}}, {"rnxPath", out.path()}});
    QList<QByteArray> messages;
    // Context object for the connection below. The application outlives this test, but listener is
    // destroyed before messages, which ends the connection while the list still exists.
    QObject listener;
    connect(qobject_cast<vyrApp*>(qApp), &vyrApp::newMessage, &listener,
            [&messages](QByteArray m) { messages << m; });

    vyrWindow w;
    // The edit is not saved by hand: the store must hold it after Start, which is checked below.
    w.findChild<QLineEdit*>("outFile")->setText(out.filePath("obs.txt"));
    action(w, "getData")->trigger();
    QVERIFY(w.caster());
    QCOMPARE(w.caster()->numStations(), 1);
    QVERIFY(!action(w, "getData")->isEnabled());
    QVERIFY(action(w, "stop")->isEnabled());
    QCOMPARE(QSettings().value("outFile").toString(), out.filePath("obs.txt"));
    QVERIFY(messages.contains("============ Start VYR ============"));

    QVERIFY(peer.waitForConnections(1));
    // The empty line ends the request. Data is sent only after it has arrived, so the stream is
    // set up before its first bytes come.
    QVERIFY(peer.waitForReceived(0, "\r\n\r\n"));
    peer.send(QByteArray(1500, 'z'));
    QTableWidget* t = tableOf(w);
    // Exactly 1500 bytes are counted, so the reply line in front of the data is not part of the
    // number.
    QTRY_COMPARE_WITH_TIMEOUT(t->item(0, 6)->text(), QString("  1.5 kb"), 10000);

    auto no = answerNextBox(QMessageBox::No);
    action(w, "stop")->trigger();
    // Without this check a Stop that shows no box and does nothing would pass as a "No".
    QVERIFY(no->seen);
    QCOMPARE(no->title, QString("Stop"));
    QCOMPARE(no->text, QString("Stop retrieving data?"));
    QVERIFY(w.caster());

    auto yes = answerNextBox(QMessageBox::Yes);
    action(w, "stop")->trigger();
    QVERIFY(yes->seen);
    // Once the action returns after "Yes", the window no longer holds a synchronizer, and Start
    // and Stop have changed places.
    QVERIFY(!w.caster());
    QVERIFY(action(w, "getData")->isEnabled());
    QVERIFY(!action(w, "stop")->isEnabled());
    // The Stop line must be the last message, so nothing is logged after it while the streams are
    // taken down.
    QCOMPARE(messages.last(), QByteArray("============ Stop VYR ============"));

    const QString pane = w.findChild<QTextBrowser*>("log")->toPlainText();
    // The password is part of the stored entry but must not reach the log, neither the pane nor
    // the messages behind it.
    QVERIFY(!pane.contains("secretpw"));
    for (const QByteArray& m : messages)
      QVERIFY2(!m.contains("secretpw"), m.constData());
  }

  // With a re-read every minute set, a row added in the dialog but not saved
  // stays while retrieval runs, and the counter of a running stream keeps
  // counting; a save keeps the counters of the streams that keep running.
  void rowsAndCountersKeptWhileRunning() {
    FakePeer peer([](const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", false, 0}; });
    const QByteArray table =
        "SOURCETABLE 200 OK\r\n"
        "STR;NEW0;New;RTCM 3.1;1004(1);2;GPS;N;DEU;50.00;8.00;0;0;g;n;B;N;1;\r\n"
        "ENDSOURCETABLE\r\n";
    FakePeer tableCaster([table](const QByteArray&, int) { return Reply{table, true, 0}; });
    QTemporaryDir out;
    store({{"mountPoints",
            QStringList{QString("//u:p@127.0.0.1:%1/MNT0 ZERO 1 2 no").arg(peer.port())}},
           {"rnxPath", out.path()},
           {"onTheFlyInterval", "1 min"}});
    vyrWindow w;
    action(w, "getData")->trigger();
    QVERIFY(peer.waitForReceived(0, "\r\n\r\n"));
    peer.send(QByteArray(1500, 'z'));
    QTableWidget* t = tableOf(w);
    QTRY_COMPARE_WITH_TIMEOUT(t->item(0, 6)->text(), QString("  1.5 kb"), 10000);

    // The handler is registered before the action is triggered. It works the dialog while it is
    // open: it enters host and port, fetches the table, waits for its single stream, selects it
    // and confirms.
    testgui::whenModalOpen("vyrTableDlg", [&](QWidget* dlg) {
      dlg->findChild<QComboBox*>("casterHost")->setEditText("127.0.0.1");
      dlg->findChild<QLineEdit*>("casterPort")->setText(QString::number(tableCaster.port()));
      QPushButton* get = dlg->findChild<QPushButton*>("getTable");
      get->click();
      QTableWidget* offered = dlg->findChild<QTableWidget*>("table");
      QTRY_COMPARE_WITH_TIMEOUT(offered->rowCount(), 1, 10000);
      offered->selectRow(0);
      dlg->findChild<QPushButton*>("ok")->click();
    });
    action(w, "addMountPoints")->trigger();
    // The dialog has added its stream to the table, but not to the store: there is no save up to
    // this point.
    QCOMPARE(t->rowCount(), 2);
    const QString added = QString("127.0.0.1:%1/NEW0").arg(tableCaster.port());

    // Whatever timer the synchronizer holds fires now, as the minute would.
    for (QTimer* timer : w.caster()->findChildren<QTimer*>()) {
      // Emitting timeout by name runs the connected code at once. Timers that are not active are
      // skipped, as they would not fire by themselves either.
      if (timer->isActive())
        QMetaObject::invokeMethod(timer, "timeout");
    }
    QCoreApplication::processEvents();
    // Finds the row by its text, because the order of the rows can change when one is added. "no
    // row" makes a comparison fail with a readable value when the stream is gone.
    auto bytesOf = [t](const QString& stream) {
      for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 1)->text() == stream)
          return t->item(r, 6)->text();
      }
      return QString("no row");
    };
    const QString running = QString("127.0.0.1:%1/MNT0").arg(peer.port());
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(bytesOf(added), QString("0 byte(s)"));
    QCOMPARE(bytesOf(running), QString("  1.5 kb"));

    // The save reads the list: the new row gets its stream, the running one
    // goes on counting.
    action(w, "saveOptions")->trigger();
    // One stream ran before the save and two run after it, without a Stop and Start in between.
    QCOMPARE(w.caster()->numStations(), 2);
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(bytesOf(running), QString("  1.5 kb"));
    QCOMPARE(bytesOf(added), QString("0 byte(s)"));
    peer.send(QByteArray(1500, 'z'));
    // 1500 bytes before the save and 1500 after it give 3000, shown as "    3 kb". A counter reset
    // or detached by the save would not get there.
    QTRY_COMPARE_WITH_TIMEOUT(bytesOf(running), QString("    3 kb"), 10000);

    auto yes = answerNextBox(QMessageBox::Yes);
    action(w, "stop")->trigger();
    QVERIFY(!w.caster());
  }

  void closeQuestion_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
    QTest::newRow("no") << int(QMessageBox::No) << true << false;
    QTest::newRow("yes") << int(QMessageBox::Yes) << true << true;
  }
  void closeQuestion() {
    QFETCH(int, button);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    // Stored value and edited value differ, so the store tells at the end whether the close saved.
    store({{"logFile", "old"}});
    vyrWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.findChild<QLineEdit*>("logFile")->setText("new");
    auto answer = answerNextBox(QMessageBox::StandardButton(button));
    // close() returns false when the window refuses it, which is what Cancel has to cause; the
    // window must then still be visible.
    QCOMPARE(w.close(), closed);
    QVERIFY(answer->seen);
    QCOMPARE(answer->title, QString("Close"));
    QCOMPARE(answer->text, QString("Save Options?"));
    QCOMPARE(w.isVisible(), !closed);
    QCOMPARE(QSettings().value("logFile").toString(), QString(saved ? "new" : "old"));
  }

  // New lines scroll the pane only while it shows its end.
  void logPaneFollowsAtTheEnd() {
    store({});
    vyrWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    QTextBrowser* log = w.findChild<QTextBrowser*>("log");
    for (int i = 0; i < 100; ++i)
      app->slotMessage("line " + QByteArray::number(i));
    QTRY_VERIFY(log->toPlainText().endsWith("line 99"));
    QScrollBar* bar = log->verticalScrollBar();
    // Without more text than fits, the bar has no range, and the checks on following and staying
    // would mean nothing.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // Someone without a mouse tabs into the log and reads back by keys.
    QVERIFY(log->focusPolicy() & Qt::TabFocus);
    log->setFocus(Qt::TabFocusReason);
    QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
    QTRY_VERIFY(bar->value() < bar->maximum() / 10);
    QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY(bar->value() > bar->maximum() * 9 / 10);
    // A position near the top stands for someone reading old lines. The new line may not move it,
    // while at the maximum, further down, it has to.
    bar->setValue(3);
    app->slotMessage("while reading");
    QTRY_VERIFY(log->toPlainText().endsWith("while reading"));
    QCOMPARE(bar->value(), 3);
    bar->setValue(bar->maximum());
    app->slotMessage("at the end again");
    QTRY_VERIFY(log->toPlainText().endsWith("at the end again"));
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled up while old lines leave at the top: the same lines stay in view.
    bar->setValue(bar->maximum() * 9 / 10);
    // The text block at the pane's upper left corner is the first line in view, and it serves as
    // the mark for what the reader sees.
    const QString shown = log->cursorForPosition(QPoint(4, 4)).block().text();
    QVERIFY(shown.contains("line "));
    for (int i = 0; i < 1950; ++i)
      app->slotMessage("more " + QByteArray::number(i));
    QTRY_VERIFY(log->toPlainText().endsWith("more 1949"));
    QVERIFY(!log->toPlainText().contains("line 0\n"));
    QVERIFY(bar->value() < bar->maximum());
    // The bar's value alone does not show this: as lines leave above the view, it has to shrink by
    // their height for the same text to stay in place.
    QCOMPARE(log->cursorForPosition(QPoint(4, 4)).block().text(), shown);
    auto answer = answerNextBox(QMessageBox::No);
    w.close();
  }

  // The text's height changes after lines went in with no one scrolling: the
  // pane wraps anew when its scroll bar appears (a Start with hundreds of
  // streams into an empty pane) or when the window gets narrower. A pane that
  // showed its end goes on showing it, batch after batch.
  void logPaneFollowsBatchAfterBatch() {
    store({});
    vyrWindow w;
    w.resize(1200, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    QTextBrowser* log = w.findChild<QTextBrowser*>("log");
    QScrollBar* bar = log->verticalScrollBar();
    // Lengths from a third of the pane to more than its width.
    auto line = [](int n) {
      return "MNT" + QByteArray::number(n).rightJustified(4, '0') + ": in use by another stream " +
             QByteArray(10 + n % 97, 'x');
    };
    // A point just above the lower edge of the pane, used at the end to see which line is really
    // shown there. The bar's value could be right while the layout is not.
    const QPoint lastLine(4, log->viewport()->height() - 4);
    for (int batch = 0; batch < 4; ++batch) {
      for (int i = 0; i < 300; ++i)
        app->slotMessage(line(batch * 300 + i));
      // Longer than the interval between batches, so that the four groups reach the pane
      // separately. Together they make 1200 lines, fewer than the pane keeps, so none is pushed
      // out.
      QTest::qWait(150);
      if (batch == 1) {
        const int before = bar->maximum();
        // The narrower pane wraps more lines and the text gets higher. The range of the bar must
        // have grown before the next batch follows, or the test would not have met this case.
        w.resize(900, 700);
        QTRY_VERIFY(bar->maximum() > before);
      }
    }
    QTRY_VERIFY(log->toPlainText().endsWith(line(1199)));
    QTest::qWait(300);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(log->cursorForPosition(lastLine).block().text(),
             "24-03-05 07:08:09 " + QString::fromLatin1(line(1199)));
    auto answer = answerNextBox(QMessageBox::No);
    w.close();
  }

  // A large font keeps the window on a screen of 1000 pixels, tool bar
  // included, with the sizes measured in the new font.
  void largeFontFitsScreen() {
    store({{"mountPoints", QStringList{"//u:p@h:2101/A RTCM_3 1 2 no"}}});
    // The font belongs to the whole application and would change the sizes other tests measure, so
    // it is kept here and put back at the end.
    const QFont before = QApplication::font();
    vyrWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QFont large = before;
    large.setPointSize(14);
    testgui::whenModalOpen("QFontDialog", [large](QWidget* dialog) {
      static_cast<QFontDialog*>(dialog)->setCurrentFont(large);
      static_cast<QFontDialog*>(dialog)->accept();
    });
    action(w, "fontSel")->trigger();
    QCOMPARE(QApplication::font().pointSize(), 14);
    // The window's sizes are multiples of the width of a "w", so the expected values are
    // calculated from the font that is now in use.
    const int ww = QFontMetrics(QApplication::font()).horizontalAdvance('w');
    const QRect screen = w.screen()->availableGeometry();
    QCOMPARE(screen.height(), 1000);
    // The same rule as at start, in letter widths of the new font.
    const QSize frame = w.frameGeometry().size() - w.geometry().size();
    // boundedTo limits width and height separately. If a "w" is 16 wide, 65 * 16 = 1040 does not
    // fit a height of 1000 and is cut to the screen less the frame, while 80 * 16 = 1280 fits the
    // width of 1600.
    QCOMPARE(w.minimumSize(), QSize(80 * ww, 65 * ww).boundedTo(screen.size() - frame));
    QVERIFY2(65 * ww > screen.height(), "the font is too small to show the fault");
    QTRY_VERIFY(screen.contains(w.frameGeometry()));
    QToolBar* bar = w.findChild<QToolBar*>();
    const QRect barOnScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    QVERIFY2(screen.contains(barOnScreen), qPrintable(QString("%1,%2 %3x%4")
                                                          .arg(barOnScreen.x())
                                                          .arg(barOnScreen.y())
                                                          .arg(barOnScreen.width())
                                                          .arg(barOnScreen.height())));
    QCOMPARE(tableOf(w)->columnWidth(1), 34 * ww);
    QCOMPARE(w.findChild<QWidget*>("proxyPort")->maximumWidth(), 9 * ww);
    // The chosen font is stored at once; saveOptions has not been triggered here.
    QCOMPARE(QSettings().value("font").toString(), large.toString());
    // A font without explicit properties would leave the large one in place.
    QFont restored(before.family());
    restored.setPointSizeF(before.pointSizeF());
    QApplication::setFont(restored);
    auto answer = answerNextBox(QMessageBox::No);
    w.close();
  }

  void sizesAndScreenshot() {
    store({{"mountPoints", QStringList{"//u:p@caster.example:2101/FFMJ1 RTCM_3 50.09 8.66 no",
                                       "//u:p@caster.example:2101/VRS0 RTCM_3 48.00 11.00 yes"}}});
    vyrWindow w;
    const int ww = QFontMetrics(w.font()).horizontalAdvance('w');
    // The plain product is expected here without the screen's limit, so this holds for a start
    // font with which 65 letter widths fit the screen's height.
    QCOMPARE(w.minimumSize(), QSize(80 * ww, 65 * ww));
    QCOMPARE(w.windowTitle(), QString("Telvane (VYR) Version 1.6.1"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    qobject_cast<vyrApp*>(qApp)->slotMessage("Configuration read: 2 stream(s)");
    // The picture is written next to the test program, where a later run replaces it.
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath("vyrwindow.png");
    QVERIFY(w.grab().save(file));
    auto answer = answerNextBox(QMessageBox::No);
    w.close();
  }

  // Closing the window with its help and about dialogs open closes them,
  // stops retrieval and so ends the event loop.
  void closeEndsProgram() {
    FakePeer peer([](const QByteArray&, int) { return Reply{"ICY 200 OK\r\n", false, 0}; });
    QTemporaryDir out;
    store({{"mountPoints",
            QStringList{QString("//u:p@127.0.0.1:%1/MNT0 ZERO 1 2 no").arg(peer.port())}},
           {"rnxPath", out.path()}});
    // Created with new because the checks after the event loop still use the window; it is deleted
    // by hand at the end.
    vyrWindow* w = new vyrWindow;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    action(*w, "getData")->trigger();
    QVERIFY(peer.waitForReceived(0, "\r\n\r\n"));
    action(*w, "help")->trigger();
    action(*w, "about")->trigger();
    // Each visible dialog adds 1. Two of them show that help and about stay open side by side, so
    // neither action blocks until its dialog is closed.
    int dialogs = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      dialogs += top->isVisible() && qobject_cast<QDialog*>(top);
    QCOMPARE(dialogs, 2);

    // main() switches this off, so that closing a window in another test does not end an event
    // loop. Here ending it is the point, so it is on just for this run.
    qApp->setQuitOnLastWindowClosed(true);
    auto answer = answerNextBox(QMessageBox::No);
    // Runs once the loop has started. A close before exec() would ask the loop to quit before
    // there is one.
    QTimer::singleShot(0, w, &QWidget::close);
    // Fails instead of hanging when the loop does not end.
    QTimer::singleShot(10000, qApp, []() { QCoreApplication::exit(99); });
    const int code = QCoreApplication::exec();
    qApp->setQuitOnLastWindowClosed(false);
    // 0 is the normal end after the last window closed; 99 comes from the time limit and means
    // that something kept the loop alive.
    QCOMPARE(code, 0);
    QVERIFY(answer->seen);
    // Retrieval was running when the window closed. No Stop was triggered, so the close itself
    // must have ended it, and the peer has to see its connection closed as well.
    QVERIFY(!w->caster());
    QVERIFY(peer.waitForClosed(0));
    for (QWidget* top : QApplication::topLevelWidgets())
      QVERIFY2(!top->isVisible(), top->metaObject()->className());
    delete w;
  }
};

// The order matters: settings and screen are prepared before vyrApp is built, since Qt picks its
// platform when the application object is created. dir is declared first and so outlives the
// application. The screen of 1600 by 1000 is the one largeFontFitsScreen relies on.
int main(int argc, char** argv) {
  QTemporaryDir dir;
  testenv::isolateSettings(dir);
  if (!testenv::useOffscreenScreen(dir, 1600, 1000))
    return 1;
  vyrApp app(argc, argv, true);
  app.setQuitOnLastWindowClosed(false);
  TestWindow test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
