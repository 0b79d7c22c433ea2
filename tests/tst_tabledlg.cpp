// The add-mountpoints dialog on a fake caster's source table, alone and
// through the main window's action.
#include <QtTest>
#include <QtWidgets>

#include <memory>

#include <QHostAddress>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "boxanswer.h"
#include "fakepeer.h"
#include "str2strcaster.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrtabledlg.h"
#include "vyrwindow.h"

using testgui::answerNextBox;
using testpeer::FakePeer;
using testpeer::Reply;

namespace {
// The four STR lines are the ones expected as table rows, and the NET and CAS lines must add none.
// They arrive unsorted, AAA0 comes twice, and MMM0 stops after its format field, so this one table
// covers sorting, duplicate names and missing cells. Several tests address rows by sorted
// position, 0 and 1 for AAA0, 2 for MMM0 and 3 for ZZZ0, so changing a line here changes their
// expectations too.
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

// The handler ignores its arguments, so every request gets the same table. The returned pointer
// must stay alive as long as a test uses the port.
std::unique_ptr<FakePeer> caster() {
  return std::make_unique<FakePeer>([](const QByteArray&, int) { return Reply{table, true, 0}; });
}

// The lookups go by object name and give null for an unknown one, and callers use the result
// unchecked, so these names must match those set in the dialog.
QPushButton* button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(name); }
QTableWidget* strTable(QWidget& w) { return w.findChild<QTableWidget*>("table"); }

// Sets the fields directly instead of typing. For the host this changes just the edit text and
// adds no item to the history list.
void fill(QWidget& dlg, const QString& host, quint16 port, const QString& user, const QString& pw) {
  dlg.findChild<QComboBox*>("casterHost")->setEditText(host);
  dlg.findChild<QLineEdit*>("casterPort")->setText(QString::number(port));
  dlg.findChild<QLineEdit*>("casterUser")->setText(user);
  dlg.findChild<QLineEdit*>("casterPassword")->setText(pw);
}

// Clicks "Get table" and waits, within bounds, until the download has ended:
// the button is enabled again or the table has rows.
void getTable(QWidget& dlg) {
  QPushButton* get = dlg.findChild<QPushButton*>("getTable");
  get->click();
  QTableWidget* t = dlg.findChild<QTableWidget*>("table");
  const QDeadlineTimer deadline(10000);
  // Both conditions are needed. A complete table leaves the button disabled, so the rows have to
  // end the wait, while a failure gives no rows, so the enabled button has to. After 10 seconds
  // the loop gives up without reporting it; callers find out from their own checks.
  while (!get->isEnabled() && t->rowCount() == 0 && !deadline.hasExpired())
    QTest::qWait(10);
}

// Select without a clearing flag adds to the selection, so the rows accumulate, and Rows widens
// the index in column 0 to its whole row. The initial clearSelection drops whatever was selected
// before.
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

  // The slot receives ownership of the list, so it copies the strings and deletes the pointer.
  // Each emission adds one element, even for an empty list, so a test can tell an OK without
  // entries from no signal at all. The connection is direct within this thread, so the result is
  // there when click() returns.
  void listen(vyrTableDlg& dlg) {
    connect(&dlg, &vyrTableDlg::newMountPoints, this, [this](QStringList* list) {
      emitted << *list;
      delete list;
    });
  }

 private slots:
  // Runs before each test function and each data row. Pressing OK in one test stores the caster
  // fields, and these would otherwise prefill the dialog of the next.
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
    // The current host comes first and the history follows without repeats, compared regardless of
    // case: B.EXAMPLE and the second b.example both equal the leading b.example, so three of the
    // five values remain.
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
    // One emission holding an empty list: OK reports back even if no table was fetched.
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
    getTable(dlg);
    QVERIFY(!button(dlg, "getTable")->isEnabled());
    // The dialog is not shown in this test, so isVisible() would be false whatever the label's
    // state. isVisibleTo() tells whether it would appear along with the dialog.
    QVERIFY(!dlg.findChild<QLabel*>("notice")->isVisibleTo(&dlg));
    QTableWidget* t = strTable(dlg);
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(t->columnCount(), 18);
    QCOMPARE(t->horizontalHeaderItem(10)->text(), QString("nmea"));
    QStringList mountpoints, nmea;
    for (int r = 0; r < t->rowCount(); ++r) {
      mountpoints << t->item(r, 0)->text();
      // The short MMM0 line has no field for this column and so no item there; the null check
      // keeps the loop from dereferencing it.
      nmea << (t->item(r, 10) ? t->item(r, 10)->text() : QString("-"));
      QVERIFY(!(t->item(r, 0)->flags() & Qt::ItemIsEditable));
    }
    QCOMPARE(mountpoints, QStringList({"AAA0", "AAA0", "MMM0", "ZZZ0"}));
    QCOMPARE(nmea.value(2), QString("-"));
    // The three full lines carry 1, 0 and 0 in the nmea field, which must appear as yes or no.
    // Counting them together leaves open which AAA0 row comes first.
    QCOMPARE(nmea.count("yes") + nmea.count("no"), 3);
    // The table keeps the format as the caster sent it, with the space. The underscore is put in
    // for the entry only, as entriesOnOk() expects.
    QCOMPARE(t->item(3, 2)->text(), QString("RTCM 3.1"));
    QCOMPARE(t->item(3, 17)->text(), QString("misc"));
  }

  // Entries name the caster the table came from, whatever the host and port
  // fields say at OK; user and password are those at OK, percent-encoded; the
  // format is made one word.
  void entriesOnOk() {
    auto peer = caster();
    vyrTableDlg dlg;
    listen(dlg);
    fill(dlg, "127.0.0.1", peer->port(), "first", "second");
    getTable(dlg);
    QTableWidget* t = strTable(dlg);
    QCOMPARE(t->rowCount(), 4);
    selectRows(t, {0, 1, 2, 3});
    fill(dlg, "otherhost", 2102, "us@er", "pa:ss/%\xC3\xA4~");
    // The second AAA0 row is the same stream: left out, and said so.
    auto note = answerNextBox(QMessageBox::Ok);
    button(dlg, "ok")->click();
    QVERIFY(note->seen);
    QCOMPARE(note->text,
             QString("Already in the list, not added again:\n127.0.0.1:%1/AAA0").arg(peer->port()));
    QCOMPARE(emitted.size(), 1);
    const QString prefix =
        QString("//us%40er:pa%3Ass%2F%25%C3%A4~@127.0.0.1:%1/").arg(peer->port());
    QStringList got = emitted.first();
    QCOMPARE(got.size(), 3);
    QVERIFY(got.contains(prefix + "AAA0 RTCM_2.3 50.78 6.08 yes") ||
            got.contains(prefix + "AAA0 RTIGS 50.00 6.00 no"));
    got.removeIf([](const QString& e) { return e.contains("/AAA0 "); });
    QStringList expected{prefix + "MMM0 RTCM_3   ", prefix + "ZZZ0 RTCM_3.1 47.40 8.55 no"};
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
    getTable(dlg);
    // Makes sure rows were there to choose from, so the empty list below comes from the missing
    // selection and not from a failed download.
    QCOMPARE(strTable(dlg)->rowCount(), 4);
    button(dlg, "ok")->click();
    QCOMPARE(emitted, QList<QStringList>{QStringList()});
  }

  // A real caster's table through the dialog, and the entry a stream of it
  // is started with.
  void realCaster() {
    if (!testpeer::Str2StrCaster::available())
      VYR_SKIP_OR_FAIL("str2str (rtklib) is not installed");
    testpeer::Str2StrCaster real;
    QVERIFY(real.start());
    vyrTableDlg dlg;
    listen(dlg);
    fill(dlg, "127.0.0.1", real.casterPort(), "user", "pass");
    getTable(dlg);
    QTableWidget* t = strTable(dlg);
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 0)->text(), QString("MNT0"));
    QVERIFY(!button(dlg, "getTable")->isEnabled());
    selectRows(t, {0});
    button(dlg, "ok")->click();
    QCOMPARE(emitted.size(), 1);
    QCOMPARE(emitted.first().size(), 1);
    // The space after MNT0 makes sure the mountpoint name ends there. The rest of the entry
    // depends on what the real caster reports and is left open.
    QVERIFY2(emitted.first().first().startsWith(
                 QString("//user:pass@127.0.0.1:%1/MNT0 ").arg(real.casterPort())),
             qPrintable(emitted.first().first()));
  }

  // An IPv6 caster gives entries with the address in brackets.
  void ipv6Caster() {
    // Built by hand because caster() has no parameter for the listening address.
    std::unique_ptr<FakePeer> peer(new FakePeer(
        [](const QByteArray&, int) {
          return Reply{table, true, 0};
        },
        QHostAddress::LocalHostIPv6));
    vyrTableDlg dlg;
    listen(dlg);
    fill(dlg, "::1", peer->port(), "", "");
    getTable(dlg);
    QCOMPARE(strTable(dlg)->rowCount(), 4);
    selectRows(strTable(dlg), {3});
    button(dlg, "ok")->click();
    // The brackets separate the colons of the address from the one before the port. Empty user and
    // password still leave their colon and the @ sign in place.
    QCOMPARE(emitted.value(0),
             QStringList{QString("//:@[::1]:%1/ZZZ0 RTCM_3.1 47.40 8.55 no").arg(peer->port())});
  }

  // Each failure says why; the button is there for the next try.
  void downloadFailure_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << "127.0.0.1"
                             << "connection refused";
    QTest::newRow("no host") << ""
                             << "no host given";
    QTest::newRow("blank host") << "  "
                                << "no host given";
    QTest::newRow("time-out") << "silent"
                              << "no connection within 0.5 s (time-out)";
  }
  void downloadFailure() {
    QFETCH(QString, host);
    QFETCH(QString, reason);
    const sourceTable::t_limits defaults = sourceTable::limits();
    sourceTable::t_limits quick = defaults;
    quick.connectMs = 500;
    sourceTable::setLimits(quick);
    // A listener whose queue is full: a further connection is never answered.
    int listener = -1, waiting = -1;
    quint16 port = testenv::freePort();
    if (host == "silent") {
      listener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof(address);
      QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
      QVERIFY(::listen(listener, 0) == 0);
      QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
      port = ntohs(address.sin_port);
      waiting = ::socket(AF_INET, SOCK_STREAM, 0);
      QVERIFY(::connect(waiting, reinterpret_cast<sockaddr*>(&address), length) == 0);
      host = "127.0.0.1";
    }
    vyrTableDlg dlg;
    fill(dlg, host, port, "u", "p");
    auto answer = answerNextBox(QMessageBox::Ok);
    getTable(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(answer->seen, 10000);
    sourceTable::setLimits(defaults);
    if (waiting >= 0) {
      ::close(waiting);
      ::close(listener);
    }
    QCOMPARE(answer->title, QString("VYR"));
    QCOMPARE(answer->text, "Cannot retrieve table of data: " + reason);
    QVERIFY(button(dlg, "getTable")->isEnabled());
    QCOMPARE(strTable(dlg)->rowCount(), 0);
  }

  // After a complete table another caster may be asked: a changed host or
  // port enables "Get table" again. The cursor starts in the host field.
  void anotherCaster() {
    auto peer = caster();
    vyrTableDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QComboBox* host = dlg.findChild<QComboBox*>("casterHost");
    QTRY_VERIFY(host->hasFocus());
    fill(dlg, "127.0.0.1", peer->port(), "u", "p");
    getTable(dlg);
    QCOMPARE(strTable(dlg)->rowCount(), 4);
    QVERIFY(!button(dlg, "getTable")->isEnabled());
    // Enter now takes the rows picked; after a change it asks again.
    QVERIFY(button(dlg, "ok")->isDefault());
    host->setEditText("localhost");
    QVERIFY(button(dlg, "getTable")->isEnabled());
    QVERIFY(button(dlg, "getTable")->isDefault());
    host->setEditText("127.0.0.1");
    button(dlg, "getTable")->click();
    QTRY_VERIFY_WITH_TIMEOUT(dlg.findChildren<vyrSourceTableDownload*>().isEmpty(), 10000);
    QVERIFY(!button(dlg, "getTable")->isEnabled());
    QLineEdit* port = dlg.findChild<QLineEdit*>("casterPort");
    QTest::keyClick(port, Qt::Key_Backspace);
    QVERIFY(button(dlg, "getTable")->isEnabled());
  }

  // Enter in the host field asks for the table, also for a host that is
  // already an item of the field, and then takes the rows picked.
  void enterFromTheHostField() {
    auto peer = caster();
    QSettings().setValue("casterHost", "127.0.0.1");
    QSettings().setValue("casterPort", QString::number(peer->port()));
    vyrTableDlg dlg;
    listen(dlg);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QComboBox* host = dlg.findChild<QComboBox*>("casterHost");
    QTRY_VERIFY(host->hasFocus());
    QTest::keyClick(host->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(strTable(dlg)->rowCount(), 4, 10000);
    selectRows(strTable(dlg), {3});
    QTest::keyClick(strTable(dlg), Qt::Key_Return);
    QCOMPARE(emitted.size(), 1);
    QCOMPARE(emitted.first().size(), 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
  }

  // Streams already in the window's list are not added again, whatever the
  // account; the dialog says which were left out.
  void alreadyListed() {
    auto peer = caster();
    vyrTableDlg dlg;
    listen(dlg);
    dlg.setListedMountPoints(
        {QUrl(QString("//other:pw@127.0.0.1:%1/ZZZ0").arg(peer->port())),
         QUrl(QString("//u:p@127.0.0.1:%1/MMM0").arg(peer->port() == 1 ? 2 : 1))});
    fill(dlg, "127.0.0.1", peer->port(), "u", "p");
    getTable(dlg);
    selectRows(strTable(dlg), {2, 3});
    auto note = answerNextBox(QMessageBox::Ok);
    button(dlg, "ok")->click();
    QVERIFY(note->seen);
    QCOMPARE(note->text,
             QString("Already in the list, not added again:\n127.0.0.1:%1/ZZZ0").arg(peer->port()));
    QCOMPARE(emitted,
             QList<QStringList>{{QString("//u:p@127.0.0.1:%1/MMM0 RTCM_3   ").arg(peer->port())}});
  }

  void cancelSavesNothing() {
    vyrTableDlg dlg;
    listen(dlg);
    fill(dlg, "h.example", 2101, "u", "p");
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
      if (b->text() == "Cancel")
        b->click();
    QVERIFY(emitted.isEmpty());
    // init() emptied the settings, so the key could only come from this dialog.
    QVERIFY(!QSettings().contains("casterHost"));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
  }

  // A reply that is no table leaves the table empty, names the caster's
  // status line (escaped) and lets the user try again.
  void notATable_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    // The ESC byte must appear in the message as the four characters \x1B, and the header lines
    // after the status line must not appear.
    QTest::newRow("401") << QByteArray("HTTP/1.0 401 Unauthorized\x1b[2J\r\nServer: x\r\n\r\n")
                         << "No source table received: HTTP/1.0 401 Unauthorized\\x1B[2J";
    // A status of 200 is not enough: the reply is HTML, so it counts as no table and its status
    // line is quoted.
    QTest::newRow("html") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
                                        "<html><body>Hello</body></html>\r\n")
                          << "No source table received: HTTP/1.1 200 OK";
    QTest::newRow("empty") << QByteArray() << "No source table received: empty reply";
    // This is a proper source table, but its one record is a CAS line, so it gets a message of its
    // own rather than the one for a wrong reply.
    QTest::newRow("table without streams")
        << QByteArray("SOURCETABLE 200 OK\r\nCAS;c;2101;\r\nENDSOURCETABLE\r\n")
        << "The source table lists no streams";
  }
  void notATable() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    FakePeer peer([reply](const QByteArray&, int) { return Reply{reply, true, 0}; });
    vyrTableDlg dlg;
    fill(dlg, "127.0.0.1", peer.port(), "u", "p");
    auto answer = answerNextBox(QMessageBox::Ok);
    getTable(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(answer->seen, 10000);
    QCOMPARE(answer->title, QString("VYR"));
    QCOMPARE(answer->text, message);
    QVERIFY(button(dlg, "getTable")->isEnabled());
    QCOMPARE(strTable(dlg)->rowCount(), 0);
  }

  // A table cut by a bound lists what arrived, says so, and may be fetched again.
  void cutTableShownWithNotice() {
    const sourceTable::t_limits defaults = sourceTable::limits();
    sourceTable::t_limits small = defaults;
    // The limit is the offset of the fourth STR line, so the bytes within it end right after the
    // MMM0 line and hold three complete streams.
    small.maxBytes = table.indexOf("STR;AAA0;Again");
    sourceTable::setLimits(small);
    auto peer = caster();
    vyrTableDlg dlg;
    fill(dlg, "127.0.0.1", peer->port(), "u", "p");
    getTable(dlg);
    // The limits are shared by the whole process. They are restored before the checks because a
    // failing check returns from the function at once and would leave the small limit to later
    // tests.
    sourceTable::setLimits(defaults);
    // getTable() may return as soon as rows exist, so the button gets its own wait. Unlike after a
    // complete table, it must become enabled again.
    QTRY_VERIFY_WITH_TIMEOUT(button(dlg, "getTable")->isEnabled(), 10000);
    QCOMPARE(strTable(dlg)->rowCount(), 3);
    QLabel* notice = dlg.findChild<QLabel*>("notice");
    QVERIFY(notice->isVisibleTo(&dlg));
    QCOMPARE(notice->text(), QString("Incomplete source table: more than %1 bytes; the streams "
                                     "received are listed.")
                                 .arg(small.maxBytes));
  }

  // Source-table fields are shown with control bytes escaped, UTF-8 kept.
  void fieldsEscaped() {
    // A hex escape in a C++ literal takes in all hex digits that follow, so the characters after
    // \x07, \xBC and \x1b must not be one of 0-9 or a-f.
    const QByteArray odd =
        "SOURCETABLE 200 OK\r\n"
        "STR;M\x07X;Z\xC3\xBCrich\x1b[31m;RTCM 3;;2;GPS;N;CHE;47;8;0;0;g;n;B;N;1;\r\n"
        "ENDSOURCETABLE\r\n";
    FakePeer peer([odd](const QByteArray&, int) { return Reply{odd, true, 0}; });
    vyrTableDlg dlg;
    fill(dlg, "127.0.0.1", peer.port(), "u", "p");
    getTable(dlg);
    QTableWidget* t = strTable(dlg);
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 0)->text(), QString("M\\x07X"));
    // The two UTF-8 bytes stay one letter, while ESC becomes visible text and the rest of its
    // sequence remains as ordinary characters.
    QCOMPARE(t->item(0, 1)->text(), QString::fromUtf8("Z\xC3\xBCrich\\x1B[31m"));
  }

  // The window keeps running while a table trickles in or never ends, and
  // Cancel closes the dialog and the connection at once.
  void cancelDuringDownload_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("slow table") << table;
    // 5000 lines of 49 bytes make about 245000 bytes, and no ENDSOURCETABLE line follows.
    QTest::newRow("endless table")
        << "SOURCETABLE 200 OK\r\n" +
               QByteArray("STR;E;E;RTCM 3;;2;GPS;N;DEU;50;8;0;0;g;n;B;N;1;\r\n").repeated(5000);
  }
  void cancelDuringDownload() {
    QFETCH(QByteArray, reply);
    FakePeer peer([reply](const QByteArray&, int) { return Reply{reply, true, 5}; });
    vyrTableDlg dlg;
    // Needed for the later check that Cancel hides the dialog; on a dialog that was not shown it
    // would prove nothing.
    dlg.show();
    fill(dlg, "127.0.0.1", peer.port(), "u", "p");
    // The timer lives in this thread, so the count grows only while the event loop runs. Reaching
    // 20 ticks of 10 ms means the window could react for about 200 ms during the download.
    int ticks = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&ticks]() { ++ticks; });
    heartbeat.start(10);
    // Clicks directly instead of through getTable(), which would wait for the download to end.
    button(dlg, "getTable")->click();
    // The click returned while the caster is still sending.
    QVERIFY(!button(dlg, "getTable")->isEnabled());
    // The download runs in this thread: wait in its event loop.
    QTRY_VERIFY_WITH_TIMEOUT(peer.received(0).contains("\r\n\r\n"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 10000);
    // Lines that have arrived so far are not listed while the download is still running.
    QCOMPARE(strTable(dlg)->rowCount(), 0);
    // The connection must still be open here, so that the close seen at the end can be put down to
    // Cancel.
    QVERIFY(!peer.waitForClosed(0, 0));

    QPushButton* cancel = nullptr;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
      if (b->text() == "Cancel")
        cancel = b;
    QElapsedTimer clock;
    clock.start();
    cancel->click();
    QVERIFY(!dlg.isVisible());
    // Cancel must not wait for the rest of the reply; the 250 ms limit covers the click and the
    // check that the dialog is hidden.
    QVERIFY2(clock.elapsed() < 250, QByteArray::number(clock.elapsed()).constData());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(peer.waitForClosed(0));
  }

  // Only ports 1 to 65535 can be typed; a stored port that is none gives way
  // to the default (what the start log says is used), and an empty field is
  // refused before any connection.
  void portField() {
    for (const char* bad : {"abc", "99999", "-1"}) {
      QSettings().setValue("casterPort", bad);
      vyrTableDlg dlg;
      QCOMPARE(dlg.findChild<QLineEdit*>("casterPort")->text(), QString("2101"));
    }
    QSettings().setValue("casterPort", "21x1");
    QSettings().setValue("casterHost", "127.0.0.1");
    vyrTableDlg dlg;
    QLineEdit* port = dlg.findChild<QLineEdit*>("casterPort");
    QCOMPARE(port->text(), QString("2101"));
    port->clear();
    auto answer = answerNextBox(QMessageBox::Ok);
    button(dlg, "getTable")->click();
    QTRY_VERIFY_WITH_TIMEOUT(answer->seen, 10000);
    QCOMPARE(answer->text, QString("Caster port must be a number from 1 to 65535"));
    QVERIFY(button(dlg, "getTable")->isEnabled());
    const QList<QPair<QString, QString>> typedAndKept{
        {"21x1", "211"}, {"70000", "7000"}, {"0", ""}, {"65536", "6553"}, {"65535", "65535"}};
    for (const auto& [typed, kept] : typedAndKept) {
      port->clear();
      QTest::keyClicks(port, typed);
      QCOMPARE(port->text(), kept);
    }
  }

  // A host typed without Enter leaves no empty history entry; the field holds
  // a host name of 20 letters.
  void hostHistory() {
    QSettings().setValue("casterHostList", QStringList{"b.example"});
    vyrTableDlg dlg;
    listen(dlg);
    QComboBox* host = dlg.findChild<QComboBox*>("casterHost");
    // No current host is stored, so the list starts with an empty item ahead of the history. That
    // item must not be saved on OK.
    QCOMPARE(host->itemText(0), QString());
    host->setEditText("a.example");
    button(dlg, "ok")->click();
    QSettings s;
    QCOMPARE(s.value("casterHost").toString(), QString("a.example"));
    // The typed host is saved as the current one but does not enter the history.
    QCOMPARE(s.value("casterHostList").toStringList(), QStringList{"b.example"});

    vyrTableDlg shown;
    shown.show();
    // The width is settled by the layout once the window is shown, so it is measured only after
    // that.
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QComboBox* field = shown.findChild<QComboBox*>("casterHost");
    QCOMPARE(field->width(), 20 * QFontMetrics(field->font()).horizontalAdvance('w'));
  }

  // The window's action: proxy question, the dialog, rows in the table, and
  // after a save the entries in the store, the added one after the stored one.
  void throughTheWindow() {
    auto peer = caster();
    const QString stored = "//u:p@zzz.example:2101/LAST RTCM_3 1 2 no";
    // The settings must be in place before the window is constructed, since it fills its table
    // from them.
    QSettings().setValue("proxyHost", "");
    QSettings().setValue("mountPoints", QStringList{stored});
    vyrWindow w;
    QAction* add = w.findChild<QAction*>("addMountPoints");
    QAction* del = w.findChild<QAction*>("deleteMountPoints");
    QAction* start = w.findChild<QAction*>("getData");
    QTableWidget* t = w.findChild<QTableWidget*>("mountPointsTable");
    // Deleting the stored row empties the table, which must disable the start action; the row
    // added later must enable it again.
    t->selectRow(0);
    del->trigger();
    QVERIFY(!start->isEnabled());
    w.findChild<QLineEdit*>("proxyHost")->setText("");
    // No proxy port is stored, so 8080 counts as a change and makes the action ask its question
    // first.
    w.findChild<QLineEdit*>("proxyPort")->setText("8080");
    bool dialogSeen = false;
    // Set up before the trigger, because the action runs the dialog modally and returns only after
    // it is closed. The lambda therefore does the whole visit to the dialog from inside that call.
    testgui::whenModalOpen("vyrTableDlg", [&](QWidget* dlg) {
      dialogSeen = true;
      // The proxy question has been answered No: nothing stored yet.
      QCOMPARE(QSettings().value("proxyPort").toString(), QString());
      fill(*dlg, "127.0.0.1", peer->port(), "user", "pw:1");
      getTable(*dlg);
      selectRows(strTable(*dlg), {3});
      button(*dlg, "ok")->click();
    });
    auto proxy = answerNextBox(QMessageBox::No);
    add->trigger();
    QVERIFY(proxy->seen);
    QCOMPARE(proxy->title, QString("Question"));
    QCOMPARE(proxy->text, QString("Proxy options changed. Use the new ones?"));
    QVERIFY(dialogSeen);
    QCOMPARE(t->rowCount(), 1);
    // The visible text names caster and mountpoint but leaves out user and password.
    QCOMPARE(t->item(0, 1)->text(), QString("127.0.0.1:%1/ZZZ0").arg(peer->port()));
    QVERIFY(t->isColumnHidden(0));
    // Added rows are read-only like stored ones, but for the decoder.
    QVERIFY(!(t->item(0, 6)->flags() & Qt::ItemIsEditable));
    QVERIFY(t->item(0, 2)->flags() & Qt::ItemIsEditable);
    QVERIFY(start->isEnabled());
    // The dialog must be gone after use, not kept as a child of the window, or repeated use would
    // pile them up.
    QVERIFY(!w.findChildren<vyrTableDlg*>().size());
    w.findChild<QAction*>("saveOptions")->trigger();
    const QString added =
        QString("//user:pw%3A1@127.0.0.1:%1/ZZZ0 RTCM_3.1 47.40 8.55 no").arg(peer->port());
    // The entry deleted above is gone from the store too, and the colon in the password is
    // encoded.
    QCOMPARE(QSettings().value("mountPoints").toStringList(), QStringList{added});

    // Rebuilt from the store, the row is a stored one; another added row
    // follows it in the store although the table sorts it first.
    QSettings().setValue("mountPoints", QStringList{stored, added});
    // Its proxy fields are left untouched, so no proxy question is expected and no answer is
    // prepared for one.
    vyrWindow again;
    testgui::whenModalOpen("vyrTableDlg", [&](QWidget* dlg) {
      fill(*dlg, "127.0.0.1", peer->port(), "user", "pw:1");
      getTable(*dlg);
      selectRows(strTable(*dlg), {0});
      button(*dlg, "ok")->click();
    });
    again.findChild<QAction*>("addMountPoints")->trigger();
    QTableWidget* rows = again.findChild<QTableWidget*>("mountPointsTable");
    QCOMPARE(rows->rowCount(), 3);
    QCOMPARE(rows->item(0, 1)->text(), QString("127.0.0.1:%1/AAA0").arg(peer->port()));
    again.findChild<QAction*>("saveOptions")->trigger();
    const QStringList saved = QSettings().value("mountPoints").toStringList();
    // The stored entries keep their places although the table shows the AAA0 row first; the new
    // one goes to the end.
    QCOMPARE(saved.mid(0, 2), QStringList({stored, added}));
    QVERIFY2(
        saved.value(2).startsWith(QString("//user:pw%3A1@127.0.0.1:%1/AAA0 ").arg(peer->port())),
        qPrintable(saved.value(2)));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir dir;
  // Must come before the application and the tests, since init() clears the settings and would
  // otherwise erase the user's own.
  testenv::isolateSettings(dir);
  vyrApp app(argc, argv, true);
  // Tests close the only visible window again and again; without this Qt could quit the
  // application while later tests still need its event loop.
  app.setQuitOnLastWindowClosed(false);
  TestTableDlg test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_tabledlg.moc"
