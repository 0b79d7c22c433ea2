// The add-mountpoints dialog on a fake caster's source table, alone and
// through the main window's action.
#include <QtTest>
#include <QtWidgets>

#include <memory>

#include "boxanswer.h"
#include "fakepeer.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrtabledlg.h"
#include "vyrwindow.h"

using testgui::answerNextBox;
using testpeer::FakePeer;
using testpeer::Reply;

namespace {
const QByteArray table =
    "SOURCETABLE 200 OK\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "STR;ZZZ0;Zurich;RTCM 3.1;1004(1);2;GPS;NET0;CHE;47.40;8.55;0;0;rx;none;B;N;2400;misc\r\n"
    "NET;NET0;op;B;N;http://web;http://info/;http://register/;\r\n"
    "STR;AAA0;Aachen;RTCM 2.3;18(1),19(1);2;GPS;NET0;DEU;50.78;6.08;1;1;rx;none;B;N;4800;;\r\n"
    "STR;MMM0;Short;RTCM_3\r\n"
    "STR;AAA0;Again;RTIGS;;0;GPS;NET1;DEU;50.00;6.00;0;0;rx;none;N;N;100;;\r\n"
    "CAS;caster;2101;x;op;0;DEU;50;8;\r\n"
    "ENDSOURCETABLE\r\n";

std::unique_ptr<FakePeer> caster() {
  return std::make_unique<FakePeer>([](const QByteArray&, int) { return Reply{table, true, 0}; });
}

QPushButton* button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(name); }
QTableWidget* strTable(QWidget& w) { return w.findChild<QTableWidget*>("table"); }

void fill(QWidget& dlg, const QString& host, quint16 port, const QString& user, const QString& pw) {
  dlg.findChild<QComboBox*>("casterHost")->setEditText(host);
  dlg.findChild<QLineEdit*>("casterPort")->setText(QString::number(port));
  dlg.findChild<QLineEdit*>("casterUser")->setText(user);
  dlg.findChild<QLineEdit*>("casterPassword")->setText(pw);
}

void selectRows(QTableWidget* t, const QList<int>& rows) {
  t->clearSelection();
  for (int r : rows)
    t->selectionModel()->select(t->model()->index(r, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
} // namespace

class TestTableDlg : public QObject {
  Q_OBJECT
  QList<QStringList> emitted;

  void listen(vyrTableDlg& dlg) {
    connect(&dlg, &vyrTableDlg::newMountPoints, this, [this](QStringList* list) {
      emitted << *list;
      delete list;
    });
  }

 private slots:
  void init() {
    QSettings().clear();
    emitted.clear();
  }

  void fieldsFromSettings() {
    QSettings s;
    s.setValue("casterHost", "b.example");
    s.setValue("casterHostList", QStringList{"B.EXAMPLE", "c.example", "b.example", "a.example"});
    s.setValue("casterPort", "2102");
    s.setValue("casterUser", "me");
    s.setValue("casterPassword", "hidden");
    vyrTableDlg dlg;
    QComboBox* host = dlg.findChild<QComboBox*>("casterHost");
    QStringList items;
    for (int i = 0; i < host->count(); ++i)
      items << host->itemText(i);
    QCOMPARE(items, QStringList({"b.example", "c.example", "a.example"}));
    QCOMPARE(dlg.findChild<QLineEdit*>("casterPort")->text(), QString("2102"));
    QLineEdit* pw = dlg.findChild<QLineEdit*>("casterPassword");
    QCOMPARE(pw->text(), QString("hidden"));
    QCOMPARE(pw->echoMode(), QLineEdit::Password);
    QCOMPARE(pw->displayText().size(), 6);
    QVERIFY(!pw->displayText().contains("hidden"));
    QCOMPARE(dlg.windowTitle(), QString("Add Mountpoints"));
  }

  void okWithoutDownload() {
    vyrTableDlg dlg;
    listen(dlg);
    fill(dlg, "h.example", 2101, "u", "p");
    button(dlg, "ok")->click();
    QCOMPARE(emitted, QList<QStringList>{QStringList()});
    QSettings s;
    QCOMPARE(s.value("casterHost").toString(), QString("h.example"));
    QCOMPARE(s.value("casterPort").toString(), QString("2101"));
    QCOMPARE(s.value("casterUser").toString(), QString("u"));
    QCOMPARE(s.value("casterPassword").toString(), QString("p"));
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
  }

  void tableFromCaster() {
    auto peer = caster();
    vyrTableDlg dlg;
    fill(dlg, "127.0.0.1", peer->port(), "u", "p");
    button(dlg, "getTable")->click();
    QVERIFY(!button(dlg, "getTable")->isEnabled());
    QTableWidget* t = strTable(dlg);
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(t->columnCount(), 18);
    QCOMPARE(t->horizontalHeaderItem(10)->text(), QString("nmea"));
    QStringList mountpoints, nmea;
    for (int r = 0; r < t->rowCount(); ++r) {
      mountpoints << t->item(r, 0)->text();
      nmea << (t->item(r, 10) ? t->item(r, 10)->text() : QString("-"));
      QVERIFY(!(t->item(r, 0)->flags() & Qt::ItemIsEditable));
    }
    QCOMPARE(mountpoints, QStringList({"AAA0", "AAA0", "MMM0", "ZZZ0"}));
    QCOMPARE(nmea.value(2), QString("-"));
    QCOMPARE(nmea.count("yes") + nmea.count("no"), 3);
    QCOMPARE(t->item(3, 2)->text(), QString("RTCM 3.1"));
    QCOMPARE(t->item(3, 17)->text(), QString("misc"));
  }

  // Entries carry the fields at the time of OK, percent-encoded user and
  // password, the format made one word.
  void entriesOnOk() {
    auto peer = caster();
    vyrTableDlg dlg;
    listen(dlg);
    fill(dlg, "127.0.0.1", peer->port(), "first", "second");
    button(dlg, "getTable")->click();
    QTableWidget* t = strTable(dlg);
    QCOMPARE(t->rowCount(), 4);
    selectRows(t, {0, 1, 2, 3});
    fill(dlg, "caster.example", 2102, "us@er", "pa:ss/%\xC3\xA4~");
    button(dlg, "ok")->click();
    QCOMPARE(emitted.size(), 1);
    const QString prefix = "//us%40er:pa%3Ass%2F%25%C3%A4~@caster.example:2102/";
    QStringList expected{prefix + "AAA0 RTCM_2.3 50.78 6.08 yes",
                         prefix + "AAA0 RTIGS 50.00 6.00 no", prefix + "MMM0 RTCM_3   ",
                         prefix + "ZZZ0 RTCM_3.1 47.40 8.55 no"};
    // The two AAA0 rows keep the caster's order between them.
    QStringList got = emitted.first();
    QCOMPARE(got.size(), 4);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(got, expected);
    QCOMPARE(QSettings().value("casterPassword").toString(), QString("pa:ss/%\xC3\xA4~"));
  }

  void noRowSelected() {
    auto peer = caster();
    vyrTableDlg dlg;
    listen(dlg);
    fill(dlg, "127.0.0.1", peer->port(), "u", "p");
    button(dlg, "getTable")->click();
    button(dlg, "ok")->click();
    QCOMPARE(emitted, QList<QStringList>{QStringList()});
  }

  void downloadFailure() {
    vyrTableDlg dlg;
    fill(dlg, "127.0.0.1", testenv::freePort(), "u", "p");
    auto answer = answerNextBox(QMessageBox::Ok);
    button(dlg, "getTable")->click();
    QVERIFY(answer->seen);
    QCOMPARE(answer->title, QString("VYR"));
    QCOMPARE(answer->text, QString("Cannot retrieve table of data"));
    QVERIFY(button(dlg, "getTable")->isEnabled());
    QCOMPARE(strTable(dlg)->rowCount(), 0);
  }

  void cancelSavesNothing() {
    vyrTableDlg dlg;
    listen(dlg);
    fill(dlg, "h.example", 2101, "u", "p");
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
      if (b->text() == "Cancel")
        b->click();
    QVERIFY(emitted.isEmpty());
    QVERIFY(!QSettings().contains("casterHost"));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
  }

  // The window's action: proxy question, the dialog, rows in the table, and
  // after a save the entries in the store.
  void throughTheWindow() {
    auto peer = caster();
    QSettings().setValue("proxyHost", "");
    vyrWindow w;
    QAction* add = w.findChild<QAction*>("addMountPoints");
    QAction* start = w.findChild<QAction*>("getData");
    QVERIFY(!start->isEnabled());
    w.findChild<QLineEdit*>("proxyHost")->setText("");
    w.findChild<QLineEdit*>("proxyPort")->setText("8080");
    bool dialogSeen = false;
    testgui::whenModalOpen("vyrTableDlg", [&](QWidget* dlg) {
      dialogSeen = true;
      // The proxy question has been answered No: nothing stored yet.
      QCOMPARE(QSettings().value("proxyPort").toString(), QString());
      fill(*dlg, "127.0.0.1", peer->port(), "user", "pw:1");
      button(*dlg, "getTable")->click();
      selectRows(strTable(*dlg), {3});
      button(*dlg, "ok")->click();
    });
    auto proxy = answerNextBox(QMessageBox::No);
    add->trigger();
    QVERIFY(proxy->seen);
    QCOMPARE(proxy->title, QString("Question"));
    QCOMPARE(proxy->text, QString("Proxy options changed. Use the new ones?"));
    QVERIFY(dialogSeen);
    QTableWidget* t = w.findChild<QTableWidget*>("mountPointsTable");
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 1)->text(), QString("127.0.0.1:%1/ZZZ0").arg(peer->port()));
    QVERIFY(t->isColumnHidden(0));
    QVERIFY(start->isEnabled());
    QVERIFY(!w.findChildren<vyrTableDlg*>().size());
    w.findChild<QAction*>("saveOptions")->trigger();
    QCOMPARE(
        QSettings().value("mountPoints").toStringList(),
        QStringList{
            QString("//user:pw%3A1@127.0.0.1:%1/ZZZ0 RTCM_3.1 47.40 8.55 no").arg(peer->port())});
  }
};

int main(int argc, char** argv) {
  QTemporaryDir dir;
  testenv::isolateSettings(dir);
  vyrApp app(argc, argv, true);
  app.setQuitOnLastWindowClosed(false);
  TestTableDlg test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_tabledlg.moc"
