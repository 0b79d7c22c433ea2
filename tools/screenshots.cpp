// Renders every window offscreen to PNG files for a reviewer to look at: the
// main window on each of its tabs, the add-mountpoints dialog on the table of
// a loopback caster, the help, about and flow-chart dialogs; then, in a second
// run of its own on a 1024 x 600 screen, the main window there before and
// after a 14 pt font is chosen. Fails when a window renders empty or a file
// cannot be written. Run by tools/screenshots.
#include <QtTest>
#include <QtWidgets>

#include "boxanswer.h"
#include "fakepeer.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrhlpdlg.h"
#include "vyrtabledlg.h"
#include "vyrwindow.h"

namespace {
// addDialog() waits for exactly four rows, one per STR line; the NET line is not counted. Adding
// or removing an STR line means changing that number too. The \xC3\xBC bytes are a UTF-8 u umlaut,
// which puts a non-ASCII name in the table.
const QByteArray table =
    "SOURCETABLE 200 OK\r\n"
    "STR;FFMJ1;Frankfurt;RTCM 3.1;1004(1),1006(10),1019(60);2;GPS+GLO;NET0;DEU;50.09;8.66;0;0;"
    "rx;none;B;N;4800;\r\n"
    "STR;VRS0;Virtual;RTCM 3.1;1004(1),1012(1);2;GPS+GLO;NET0;DEU;48.00;11.00;1;1;net;none;B;"
    "N;5600;\r\n"
    "STR;ZUR2;Z\xC3\xBCrich;RTCM 2.3;18(1),19(1);2;GPS;NET1;CHE;47.40;8.55;0;0;rx;none;B;N;"
    "2400;\r\n"
    "STR;RTIG1;Wettzell;RTIGS;;0;GPS;NET1;DEU;49.14;12.88;0;0;rx;none;N;N;1200;\r\n"
    "NET;NET0;op;B;N;http://web;http://info/;http://register/;\r\n"
    "ENDSOURCETABLE\r\n";

// Set in main() before the first save(), which builds every path from it.
QDir outDir;
QStringList written;

QString fileName(const QString& title) {
  QString name = title.toLower();
  // Each run of other characters, accented letters included, becomes one hyphen, so "A & B (x)"
  // turns into "a-b-x-".
  name.replace(QRegularExpression("[^a-z0-9]+"), "-");
  return name;
}

// False, with a reason on standard error, when the picture shows nothing.
bool save(QWidget* widget, const QString& name) {
  // Lets pending layout and paint events run, so that a tab just switched to is grabbed in its
  // final state.
  QCoreApplication::processEvents();
  const QImage image = widget->grab().toImage();
  bool varied = false;
  // Compares every fourth pixel in both directions with the top left one and stops at the first
  // difference. A single-coloured picture leaves varied false, as does a null image, for which the
  // loops never run.
  for (int y = 0; y < image.height() && !varied; y += 4) {
    for (int x = 0; x < image.width() && !varied; x += 4)
      varied = image.pixel(x, y) != image.pixel(0, 0);
  }
  const QString path = outDir.filePath(name + ".png");
  // The order matters: an empty picture fails before image.save() is reached, so no file is
  // written for it.
  if (image.isNull() || !varied || !image.save(path)) {
    std::fprintf(stderr, "screenshots: %s renders empty or cannot be written\n", qPrintable(path));
    return false;
  }
  written << path;
  return true;
}

bool mainWindowTabs(vyrWindow& w) {
  QTabWidget* tabs = w.findChild<QTabWidget*>();
  bool ok = tabs != nullptr;
  // Having ok in the condition ends the loop at the first tab that fails, and also covers a window
  // without a tab widget.
  for (int i = 0; ok && i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    // The number counts from 1 and keeps file names distinct even if two tab titles reduce to the
    // same text.
    ok = save(&w, QStringLiteral("window-%1-").arg(i + 1) + fileName(tabs->tabText(i)));
  }
  return ok;
}

bool addDialog(vyrWindow& w) {
  // Answers any request with the table above. Declared before dlg, so it is destroyed after the
  // dialog that connects to it.
  testpeer::FakePeer caster([](const QByteArray&, int) { return testpeer::Reply{table, true, 0}; });
  vyrTableDlg dlg(&w);
  // The names passed to findChild must match the object names set in the dialog, since the results
  // are used without a null check.
  dlg.findChild<QComboBox*>("casterHost")->setEditText("127.0.0.1");
  dlg.findChild<QLineEdit*>("casterPort")->setText(QString::number(caster.port()));
  dlg.findChild<QLineEdit*>("casterUser")->setText("user");
  dlg.findChild<QLineEdit*>("casterPassword")->setText("secret");
  dlg.resize(1000, 420);
  dlg.show();
  if (!QTest::qWaitForWindowExposed(&dlg))
    return false;
  dlg.findChild<QPushButton*>("getTable")->click();
  QTableWidget* t = dlg.findChild<QTableWidget*>("table");
  // Runs the event loop for up to 10 seconds while the table is fetched; the click alone does not
  // guarantee filled rows.
  if (!QTest::qWaitFor([t]() { return t->rowCount() == 4; }, 10000)) {
    std::fputs("screenshots: the add dialog shows no table\n", stderr);
    return false;
  }
  t->selectRow(0);
  return save(&dlg, "add-mountpoints");
}

// The whole screen with the window on it, frame area included.
bool smallScreen(vyrWindow& w) {
  w.show();
  if (!QTest::qWaitForWindowExposed(&w))
    return false;
  QTest::qWait(50);
  bool ok = save(&w, "window-1024x600");
  QFont large = QApplication::font();
  large.setPointSize(14);
  testgui::whenModalOpen("QFontDialog", [large](QWidget* dialog) {
    static_cast<QFontDialog*>(dialog)->setCurrentFont(large);
    static_cast<QFontDialog*>(dialog)->accept();
  });
  w.findChild<QAction*>("fontSel")->trigger();
  QTest::qWait(50);
  return ok && save(&w, "window-1024x600-14pt");
}

// Expects a dialog that is already being shown, as nothing here calls show(). The result is taken
// before close(), and dlg is not touched afterwards.
bool dialog(QDialog* dlg, const QString& name) {
  const bool ok = QTest::qWaitForWindowExposed(dlg) && save(dlg, name);
  dlg->close();
  return ok;
}
} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: vyr_screenshots <output directory>\n", stderr);
    return 2;
  }
  const bool small = argc > 2 && qstrcmp(argv[2], "--small") == 0;
  QTemporaryDir home;
  testenv::isolateSettings(home);
  if (!testenv::useOffscreenScreen(home, small ? 1024 : 1600, small ? 600 : 1000))
    return 1;
  vyrApp app(argc, argv, true);
  app.setQuitOnLastWindowClosed(false);
  outDir = QDir(QString::fromLocal8Bit(argv[1]));
  if (!outDir.mkpath("."))
    return 1;

  QSettings settings;
  settings.setValue("mountPoints",
                    QStringList{"//user:pw@caster.example:2101/FFMJ1 RTCM_3.1 50.09 8.66 no",
                                "//user:pw@caster.example:2101/VRS0 RTCM_3.1 48.00 11.00 yes",
                                "//[::1]:2111/VRS01 RTCM_3 52.5 13.4 yes",
                                "//127.0.0.1/NOPORT RTCM_2.3 47.40 8.55 no"});
  settings.setValue("rnxPath", "/data/rinex");
  settings.setValue("rnxIntr", "15 min");
  settings.setValue("waitTime", 5);
  settings.setValue("corrTime", 5);
  settings.sync();

  vyrWindow w;
  if (small) {
    app.slotMessage("Configuration read: 4 stream(s)");
    const bool ok = smallScreen(w);
    for (const QString& path : written)
      std::printf("%s\n", qPrintable(path));
    return ok ? 0 : 1;
  }
  w.show();
  if (!QTest::qWaitForWindowExposed(&w))
    return 1;
  app.slotMessage("============ Start VYR ============");
  app.slotMessage("Configuration read: 4 stream(s)");
  app.slotMessage("FFMJ1: Get Data: caster.example:2101/FFMJ1");

  bool ok = mainWindowTabs(w) && addDialog(w);
  ok = ok && dialog(new vyrHlpDlg(nullptr, QUrl("qrc:/vyrhelp.html")), "help");
  ok = ok && dialog(new vyrAboutDlg(nullptr), "about");
  ok = ok && dialog(new vyrFlowchartDlg(nullptr), "flowchart");
  for (const QString& path : written)
    std::printf("%s\n", qPrintable(path));
  std::fflush(stdout);
  // The screen is the platform's, one per process: the small one in a run of its own.
  ok = ok && QProcess::execute(QCoreApplication::applicationFilePath(),
                               {QString::fromLocal8Bit(argv[1]), "--small"}) == 0;
  return ok ? 0 : 1;
}
