#include "vyrwindow.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <algorithm>
#include <climits>
#include <functional>

#include "vyrapp.h"
#include "vyrassembly.h"
#include "vyrcaster.h"
#include "vyrgetthread.h"
#include "vyrhlpdlg.h"
#include "vyrhtml.h"
#include "vyrsettings.h"
#include "vyrtabledlg.h"
#include "vyrtableitem.h"
#include "vyrutils.h"
#include "vyrvalidators.h"
#include "vyrversion.h"

namespace {
// Whole lines; with hundreds of streams the lines of a start are still there.
const int logPaneLines = 2000;
// The pane takes new lines at most this often.
const int logBatchMs = 100;

enum t_kind { lineEdit, spinBox, checkBox, comboBox };

struct t_option {
  const char* key;
  t_kind kind;
  int maxWidth; // letter widths; 0: stretches
  QStringList items;
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  const char* suffix = "";
};

const QStringList fileIntervals{"1 min",  "2 min",  "5 min",  "10 min",
                                "15 min", "30 min", "1 hour", "1 day"};

// Every option key with its widget; the pages place them below.
const QList<t_option>& options() {
  static const QList<t_option> all{
      {"proxyHost", lineEdit, 0, {}},
      {"proxyPort", lineEdit, 9, {}},
      {"logFile", lineEdit, 0, {}},
      {"rnxAppend", checkBox, 0, {}},
      {"onTheFlyInterval", comboBox, 9, {"1 day", "1 hour", "1 min"}},
      {"rnxPath", lineEdit, 0, {}},
      {"rnxIntr", comboBox, 9, fileIntervals},
      {"rnxSampl", spinBox, 9, {}, 0, 60, 5, " sec"},
      {"rnxSkel", lineEdit, 5, {}},
      {"rnxScript", lineEdit, 0, {}},
      {"rnxV3", checkBox, 0, {}},
      {"ephPath", lineEdit, 0, {}},
      {"ephIntr", comboBox, 9, fileIntervals},
      {"outEphPort", lineEdit, 9, {}},
      {"ephV3", checkBox, 0, {}},
      {"corrPath", lineEdit, 0, {}},
      {"corrIntr", comboBox, 9, fileIntervals},
      {"corrPort", lineEdit, 9, {}},
      {"corrTime", spinBox, 9, {}, 1, 30, 1, " sec"},
      {"outPort", lineEdit, 9, {}},
      {"waitTime", spinBox, 9, {}, 1, 30, 1, " sec"},
      {"outUPort", lineEdit, 9, {}},
      {"outFile", lineEdit, 0, {}},
      {"binSampl", spinBox, 9, {}, 0, 60, 5, " sec"},
      {"obsRate", comboBox, 9, {"", "0.1 Hz", "0.2 Hz", "0.5 Hz", "1 Hz", "5 Hz"}},
      {"adviseFail", spinBox, 9, {}, 0, 60, 1, " min"},
      {"adviseReco", spinBox, 9, {}, 0, 60, 1, " min"},
      {"makePause", checkBox, 0, {}},
      {"adviseScript", lineEdit, 0, {}},
      {"perfIntr", comboBox, 9, {"", "1 min", "5 min", "15 min", "1 hour", "6 hours", "1 day"}},
      {"messTypes", lineEdit, 20, {}},
  };
  return all;
}

// The fields that take a port number.
const char* const portKeys[] = {"proxyPort", "outEphPort", "corrPort", "outPort", "outUPort"};

// The order in which the options are written.
const char* const saveOrder[] = {
    "proxyHost", "proxyPort",        "waitTime", "obsRate",  "adviseFail", "adviseReco",
    "makePause", "outFile",          "perfIntr", "outPort",  "outUPort",   "outEphPort",
    "corrPort",  "corrTime",         "rnxPath",  "ephPath",  "corrPath",   "rnxScript",
    "rnxIntr",   "onTheFlyInterval", "ephIntr",  "corrIntr", "rnxSampl",   "binSampl",
    "rnxSkel",   "rnxAppend",        "rnxV3",    "ephV3",    "logFile",    "adviseScript",
    "messTypes"};

const QMap<QString, QString>& whatsThisTexts() {
  static const QMap<QString, QString> texts{
      {"proxyHost",
       "<p>You may need to use a proxy server to reach the Internet from inside a protected "
       "local network. Enter the proxy's host name or IP number and its port here; your "
       "network administrator or the proxy settings of your web browser tell you what they "
       "are.</p><p>Note that streaming may be blocked inside such a network altogether. A change "
       "of the local security policy, a TCP relay to the NTRIP broadcasters, or running VYR "
       "outside the protected network may then be needed.</p>"},
      {"logFile",
       "Records of VYR's activities are shown in the Log section on the bottom of this window. "
       "They can be saved into a file when a valid path is specified in the 'Logfile (full "
       "path)' field."},
      {"rnxAppend",
       "<p>By default VYR creates new files when it starts, and an existing file of the same "
       "name is overwritten. Tick 'Append files' to continue existing files, for instance after "
       "a restart of the program or a crash of the computer.</p>"},
      {"onTheFlyInterval",
       "<p>When VYR runs in 'no window' mode, some of its options can be changed on the fly: "
       "edit the configuration file while the program runs.</p><p>The configuration is read "
       "again every full minute, hour or day ('1 min', '1 hour', '1 day'); streams whose "
       "configuration is unchanged keep running.</p><p>In window mode such changes take effect "
       "at once through 'Save & Activate Options'.</p>"},
      {"rnxPath",
       "Here you specify the path to where the RINEX Observation files will be stored. If the "
       "specified directory does not exist, VYR will not create RINEX Observation files."},
      {"rnxIntr", "<p>Select the length of the RINEX Observation file.</p>"},
      {"rnxSampl",
       "<p>Select the RINEX Observation sampling interval in seconds. A value of zero '0' tells "
       "VYR to store all received epochs into RINEX.</p>"},
      {"rnxSkel",
       "<p>Whenever VYR starts generating RINEX Observation files (and then once every day at "
       "midnight), it takes header information from public RINEX header skeleton files derived "
       "from the site logs of the stations.</p><p>A personal skeleton file can add or replace "
       "header records for its stream: put it into the RINEX 'Directory', named after the "
       "station with the 'Skeleton extension' given here.</p>"},
      {"rnxScript",
       "<p>Whenever a RINEX Observation file is saved, VYR can run a script or batch file named "
       "here, with the file's full path as its command-line argument, for instance to compress, "
       "copy or upload the file.</p><p>The script runs at the end of each file 'Interval', or "
       "at the reconnection when an outage of the stream overrides that.</p>"},
      {"rnxV3",
       "The default format for RINEX Observation files is RINEX Version 2.11. Select 'Version "
       "3' if you want to save the observations in RINEX Version 3 format."},
      {"ephPath",
       "Specify the path for saving Broadcast Ephemeris data as RINEX Navigation files. If the "
       "specified directory does not exist, VYR will not create RINEX Navigation files."},
      {"ephIntr", "<p>Select the length of the RINEX Navigation file.</p>"},
      {"outEphPort",
       "VYR can produce ephemeris data in RINEX ASCII format on your local host through an IP "
       "port. Specify a port number here to activate this function."},
      {"ephV3",
       "The default format for RINEX Navigation files containing Broadcast Ephemeris is RINEX "
       "Version 2.11. Select 'Version 3' if you want to save the ephemeris in RINEX Version 3 "
       "format."},
      {"corrPath",
       "Specify a directory for saving Broadcast Ephemeris Correction files. If the specified "
       "directory does not exist, VYR will not create the files."},
      {"corrIntr", "<p>Select the length of the Broadcast Ephemeris Correction files.</p>"},
      {"corrPort",
       "VYR can produce Broadcast Ephemeris Corrections on your local host through an IP port. "
       "Specify a port number here to activate this function."},
      {"corrTime",
       "Concerning output through IP port, VYR drops Broadcast Ephemeris Corrections received "
       "later than 'Wait for full epoch' seconds. A value of 2 to 5 seconds is recommended, "
       "depending on the latency of the incoming correction stream(s) and the delay acceptable "
       "to your real-time application."},
      {"outPort",
       "VYR can produce synchronized observations in binary format on your local host through "
       "an IP port. Specify a port number here to activate this function."},
      {"waitTime",
       "<p>When feeding a real-time GNSS engine epoch by epoch, VYR drops whatever arrives later "
       "than 'Wait for full epoch' seconds. A value of 3 to 5 seconds is recommended.</p><p>This "
       "setting does not affect the RINEX Observation files: late observations still reach "
       "them.</p>"},
      {"outUPort",
       "VYR can produce unsynchronized observations in binary format on your local host through "
       "an IP port. Specify a port number here to activate this function."},
      {"outFile",
       "Specify the full path to a file where synchronized observations are saved in plain "
       "ASCII format. Beware that the size of this file can rapidly increase depending on the "
       "number of incoming streams."},
      {"binSampl",
       "<p>Select the Observation sampling interval in seconds. A value of zero '0' tells VYR to "
       "send/store all received epochs.</p>"},
      {"obsRate",
       "<p>VYR collects the decoder's results over a short span to decide whether a stream has "
       "an outage or its content is corrupted. This needs a rough idea of the stream's "
       "'Observation rate'. When a problem continues, an advisory note informs the "
       "operator.</p><p>The empty item means no advisory notes and no special handling of "
       "corrupted streams.</p>"},
      {"adviseFail",
       "<p>An advisory note is generated when no observations, or only corrupted ones, are seen "
       "throughout the 'Failure threshold' span.</p><p>A value of 15 min is recommended; 0 "
       "means at once.</p><p>This needs an 'Observation rate'.</p>"},
      {"adviseReco",
       "<p>After an outage or a series of corrupted observations, an advisory note is generated "
       "when valid observations are received again throughout the 'Recovery threshold' "
       "span.</p><p>About 5 min are recommended; 0 means at once.</p><p>This needs an "
       "'Observation rate'.</p>"},
      {"makePause",
       "<p>Decoding of a stream whose content stays corrupted can be paused and tried again at "
       "a decreasing rate: tick 'Pause'.</p><p>It is unticked by default, which may cost "
       "needless decoding work.</p><p>This is effective only with an 'Observation "
       "rate'.</p>"},
      {"adviseScript",
       "<p>A script or batch file named here handles the advisory notes. It gets the affected "
       "mountpoint and one of 'Begin_Outage', 'End_Outage', 'Begin_Corrupted' and "
       "'End_Corrupted' as its command-line parameters, and could for instance send a mail to "
       "the operator or the stream provider.</p><p>Empty, or a path that is not valid, means no "
       "script.</p><p>This needs an 'Observation rate'.</p>"},
      {"perfIntr",
       "<p>VYR averages the latencies of each stream over a span of GPS time and logs them at "
       "the end of each 'Performance log' interval, with a statistical evaluation (the "
       "approximate number of covered epochs and the data gaps).</p><p>The empty item means no "
       "latency log.</p>"},
      {"messTypes",
       "<p>Enter the mountpoint of a stream to log what it carries.</p><p>For an RTCM Version 3 "
       "stream VYR logs the numbers of the incoming message types and the antenna coordinates "
       "and height it contains.</p><p>For an RTCM Version 2 stream it logs the antenna "
       "coordinates and the L1 and L2 phase-centre corrections; this requires the RINEX "
       "'Directory'. Empty means no such log.</p>"},
  };
  return texts;
}

const char* const tableWhatsThis =
    "<p>Streams to retrieve are listed under 'Mountpoints'. 'Add Mountpoints' opens the "
    "selection of streams from a broadcaster's source table; 'Delete Mountpoints' removes the "
    "highlighted rows (several at once with Shift and Ctrl).</p><p>The decoder is chosen from "
    "the stream's format. It can be overridden by editing the 'decoder' cell; the accepted "
    "texts are 'RTCM_2.x', 'RTCM_3.x' and 'RTIGS'.</p><p>'ZERO' stores the raw stream in daily "
    "files without decoding it.</p><p>Streams from virtual reference stations ('yes' in the "
    "'nmea' column) are sent an NMEA GGA position built from the 'lat' and 'long' cells, "
    "north latitude and east longitude in degrees; only such rows let you edit these "
    "cells.</p>";

const char* const logWhatsThis =
    "Records of VYR's activities are shown in the Log section. The message log covers the "
    "communication status between VYR and the NTRIP broadcaster as well as any problems that "
    "occur in the communication link, stream availability, stream delay, stream conversion "
    "etc.";

enum t_column { colAccount, colMountPoint, colDecoder, colLat, colLon, colNmea, colBytes };

// A cell text that must not split the entry it is written into.
QString entryField(const QTableWidgetItem* item) {
  return item ? item->text().trimmed().replace(QLatin1Char(' '), QLatin1Char('_')) : QString();
}

QString cellText(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString();
}

// Column 1's item keeps the entry the row was made from and, for a stored
// entry, its place in the stored list.
const int entryRole = Qt::UserRole;
const int storedPlaceRole = Qt::UserRole + 1;
const int notStored = INT_MAX;

QString rowEntry(const QTableWidget* table, int row) {
  const QTableWidgetItem* item = table->item(row, colMountPoint);
  return item ? item->data(entryRole).toString() : QString();
}

// The row's URL, user and password included, parsed as the streams parse it.
QUrl rowUrl(const QTableWidget* table, int row) {
  t_mountPointEntry entry;
  return parseMountPointEntry(rowEntry(table, row), entry) ? entry.url : QUrl();
}

// "host:port/path" as the URL names them: brackets around an IPv6 address, no
// port when the entry gives none.
QString hostAndPath(const QUrl& url) {
  QString text = url.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo | QUrl::RemoveScheme);
  if (text.startsWith(QLatin1String("//")))
    text.remove(0, 2);
  return text;
}

// A cell that takes only what its validator accepts; anything else leaves
// the cell as it was.
class t_validatedDelegate : public QStyledItemDelegate {
 public:
  t_validatedDelegate(QObject* parent, std::function<QValidator*(QObject*)> validator)
      : QStyledItemDelegate(parent), newValidator(std::move(validator)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (QLineEdit* edit = qobject_cast<QLineEdit*>(editor))
      edit->setValidator(newValidator(edit));
    return editor;
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    const QLineEdit* edit = qobject_cast<QLineEdit*>(editor);
    if (edit && !edit->hasAcceptableInput())
      return;
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  std::function<QValidator*(QObject*)> newValidator;
};

// Latitude and longitude take decimal degrees only: the GGA sentence reads
// them as numbers.
QValidator* newDegreesValidator(QObject* parent) {
  return new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)")), parent);
}

QValidator* newFormatValidator(QObject* parent) { return new t_formatValidator(parent); }

vyrApp* application() { return qobject_cast<vyrApp*>(qApp); }

int decimal(const QString& text) { return text.toInt(); }

QLabel* blankLabel() { return new QLabel(QStringLiteral("    ")); }
} // namespace

vyrWindow::vyrWindow() : QMainWindow(nullptr), running(nullptr) {
  ww = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));
  setMinimumSize(fittedToScreen(QSize(80 * ww, 65 * ww)));
  setWindowTitle(QLatin1String(vyrProgramTitle));
  logTimer = new QTimer(this);
  logTimer->setSingleShot(true);
  connect(logTimer, &QTimer::timeout, this, &vyrWindow::flushLog);
  sinceLogFlush.start();

  if (vyrApp* app = application()) {
    connect(app, &vyrApp::newMessage, this, &vyrWindow::slotWindowMessage);
    // The window is never deleted: stop the streams before the process ends.
    connect(app, &QCoreApplication::aboutToQuit, this, &vyrWindow::stopRunning);
  }

  auto makeAction = [this](const char* text, const char* name, void (vyrWindow::*slot)()) {
    QAction* action = new QAction(tr(text), this);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  actHelp = makeAction("&Help Contents", "help", &vyrWindow::slotHelp);
  actAbout = makeAction("&About VYR", "about", &vyrWindow::slotAbout);
  actFlowchart = makeAction("&Flow Chart", "flowchart", &vyrWindow::slotFlowchart);
  actFontSel = makeAction("Select &Font", "fontSel", &vyrWindow::slotFontSel);
  actSaveOpt = makeAction("&Save && Activate Options", "saveOptions", &vyrWindow::slotSaveOptions);
  actQuit = new QAction(tr("&Quit"), this);
  actQuit->setObjectName(QStringLiteral("quit"));
  connect(actQuit, &QAction::triggered, this, &QWidget::close);
  actAddMountPoints =
      makeAction("Add &Mountpoints", "addMountPoints", &vyrWindow::slotAddMountPoints);
  actDeleteMountPoints =
      makeAction("&Delete Mountpoints", "deleteMountPoints", &vyrWindow::slotDeleteMountPoints);
  actDeleteMountPoints->setEnabled(false);
  actGetData = makeAction("Sta&rt", "getData", &vyrWindow::slotGetData);
  actStop = makeAction("Sto&p", "stop", &vyrWindow::slotStop);
  actStop->setEnabled(false);
  actWhatsThis = makeAction("Help=Shift+F1", "whatsThis", &vyrWindow::slotWhatsThis);
  actAddMountPoints->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  // Only in the table: elsewhere the key edits text.
  actDeleteMountPoints->setShortcut(QKeySequence::Delete);
  actDeleteMountPoints->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  actGetData->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  actStop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

  CreateMenu();
  AddToolbar();

  createOptionWidgets();

  mountPointsTable = new QTableWidget(0, 7);
  mountPointsTable->setObjectName(QStringLiteral("mountPointsTable"));
  mountPointsTable->setHorizontalHeaderLabels(
      QStringLiteral("account,broadcaster:port / mountpoint,decoder,lat,long,nmea,bytes")
          .split(QLatin1Char(',')));
  mountPointsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  mountPointsTable->horizontalHeader()->setStretchLastSection(true);
  mountPointsTable->setShowGrid(false);
  // A narrow screen or a large font still reaches every column.
  mountPointsTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mountPointsTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  mountPointsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The arrows move between cells; Tab goes on to the next widget.
  mountPointsTable->setTabKeyNavigation(false);
  mountPointsTable->setItemDelegateForColumn(
      colDecoder, new t_validatedDelegate(mountPointsTable, newFormatValidator));
  mountPointsTable->setItemDelegateForColumn(
      colLat, new t_validatedDelegate(mountPointsTable, newDegreesValidator));
  mountPointsTable->setItemDelegateForColumn(
      colLon, new t_validatedDelegate(mountPointsTable, newDegreesValidator));
  // The account holds the password.
  mountPointsTable->hideColumn(colAccount);
  connect(mountPointsTable, &QTableWidget::itemSelectionChanged, this,
          &vyrWindow::slotSelectionChanged);
  mountPointsTable->addAction(actDeleteMountPoints);
  populateMountPointsTable();

  log = new QTextBrowser();
  log->setObjectName(QStringLiteral("log"));
  log->setReadOnly(true);
  // Reached by Tab and scrolled by keys, as the rest of the window is.
  log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log->setFocusPolicy(Qt::StrongFocus);
  // The pane lays its text out after the lines went in, and wraps it anew
  // when its scroll bar appears: the end moves on with no one scrolling.
  // Only the user's scrolling decides whether the view follows.
  QScrollBar* logBar = log->verticalScrollBar();
  connect(logBar, &QScrollBar::rangeChanged, this, [this, logBar](int, int maximum) {
    if (logFollows)
      logBar->setValue(maximum);
  });
  connect(logBar, &QScrollBar::valueChanged, this,
          [this, logBar](int value) { logFollows = value >= logBar->maximum(); });

  for (auto it = whatsThisTexts().cbegin(); it != whatsThisTexts().cend(); ++it) {
    QWidget* widget = findChild<QWidget*>(it.key());
    if (widget)
      widget->setWhatsThis(tr(it.value().toUtf8().constData()));
  }
  lineEdits.value("proxyPort")
      ->setWhatsThis(tr(whatsThisTexts().value("proxyHost").toUtf8().constData()));
  mountPointsTable->setWhatsThis(tr(tableWhatsThis));
  log->setWhatsThis(tr(logWhatsThis));

  createPages();
  for (const t_option& opt : options())
    shownValues.insert(QLatin1String(opt.key), shownValue(QLatin1String(opt.key)));
  fitToScreen(true);
}

vyrWindow::~vyrWindow() { stopRunning(); }

vyrCaster* vyrWindow::caster() const { return running ? running->synchronizer() : nullptr; }

void vyrWindow::stopRunning() {
  delete running;
  running = nullptr;
}

void vyrWindow::createOptionWidgets() {
  // A missing key shows its default, a bad value what is used instead; a
  // save writes only what the user changed.
  vyrSettings::t_reader settings;
  for (const t_option& opt : options()) {
    const QString key = QLatin1String(opt.key);
    const QVariant value = settings.shownValue(opt.key);
    QWidget* widget = nullptr;
    switch (opt.kind) {
    case lineEdit: {
      QLineEdit* edit = new QLineEdit(value.toString(), this);
      if (std::find(std::begin(portKeys), std::end(portKeys), key) != std::end(portKeys)) {
        edit->setValidator(newPortValidator(edit, true));
        // A stored text that is no port means none; it is shown as a hint
        // and stays in the settings until the user types a port.
        if (!edit->hasAcceptableInput()) {
          edit->setPlaceholderText(QStringLiteral("no port: ") + edit->text());
          edit->clear();
        }
      }
      lineEdits.insert(key, edit);
      widget = edit;
      break;
    }
    case spinBox: {
      QSpinBox* spin = new QSpinBox(this);
      spin->setMinimum(opt.minimum);
      spin->setMaximum(opt.maximum);
      spin->setSingleStep(opt.step);
      spin->setSuffix(QLatin1String(opt.suffix));
      spin->setValue(value.toInt());
      spinBoxes.insert(key, spin);
      widget = spin;
      break;
    }
    case checkBox: {
      QCheckBox* check = new QCheckBox(this);
      // Two states only: every reader takes 2 as on and anything else as off.
      check->setCheckState(value.toInt() == 2 ? Qt::Checked : Qt::Unchecked);
      checkBoxes.insert(key, check);
      widget = check;
      break;
    }
    case comboBox: {
      QComboBox* combo = new QComboBox(this);
      combo->setEditable(false);
      combo->addItems(opt.items);
      const int found =
          combo->findText(value.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (found != -1)
        combo->setCurrentIndex(found);
      comboBoxes.insert(key, combo);
      widget = combo;
      break;
    }
    }
    widget->setObjectName(key);
  }
}

void vyrWindow::createPages() {
  QTabWidget* tabs = new QTabWidget();
  auto widget = [this](const char* key) { return findChild<QWidget*>(QLatin1String(key)); };

  struct t_page {
    QGridLayout* grid;
    int row = 0;
  };
  auto newPage = [this, tabs](const char* title) {
    QWidget* page = new QWidget();
    QGridLayout* grid = new QGridLayout(page);
    pageGrids << grid;
    tabs->addTab(page, tr(title));
    return grid;
  };
  auto row = [&widget](QGridLayout* g, int r, const char* label, const char* key, int span = 1,
                       Qt::Alignment align = Qt::Alignment()) {
    g->addWidget(new QLabel(QLatin1String(label)), r, 0);
    g->addWidget(widget(key), r, 1, 1, span, align);
  };
  auto second = [&widget](QGridLayout* g, int r, const char* label, const char* key) {
    g->addWidget(new QLabel(QLatin1String(label)), r, 2, Qt::AlignRight);
    g->addWidget(widget(key), r, 3, Qt::AlignLeft);
  };
  auto describe = [](QGridLayout* g, int r, const char* text, int span) {
    g->addWidget(new QLabel(QLatin1String(text)), r, 0, 1, span);
    for (int blank = r + 1; blank < 6; ++blank)
      g->addWidget(blankLabel(), blank, 0);
  };

  QGridLayout* g = newPage("Proxy");
  row(g, 0, "Proxy host", "proxyHost");
  row(g, 1, "Proxy port", "proxyPort");
  describe(g, 2, "Settings for the proxy in protected networks, leave the boxes blank if none.", 2);

  g = newPage("General");
  row(g, 0, "Logfile (full path)", "logFile");
  row(g, 1, "Append files", "rnxAppend");
  row(g, 2, "Reread configuration", "onTheFlyInterval");
  describe(g, 3, "General settings for logfile, file handling and configuration on-the-fly.", 2);

  g = newPage("RINEX Observations");
  row(g, 0, "Directory", "rnxPath", 12);
  row(g, 1, "Interval", "rnxIntr");
  second(g, 1, "Sampling", "rnxSampl");
  row(g, 2, "Skeleton extension", "rnxSkel", 1, Qt::AlignLeft);
  row(g, 3, "Script (full path)", "rnxScript", 12);
  row(g, 4, "Version 3", "rnxV3");
  describe(g, 5, "Saving RINEX observation files.", 12);

  g = newPage("RINEX Ephemeris");
  row(g, 0, "Directory", "ephPath");
  row(g, 1, "Interval", "ephIntr");
  row(g, 2, "Port", "outEphPort");
  row(g, 3, "Version 3", "ephV3");
  describe(g, 4, "Saving RINEX ephemeris files and ephemeris output through IP port.", 2);

  g = newPage("Ephemeris Corrections");
  row(g, 0, "Directory", "corrPath", 30);
  row(g, 1, "Interval", "corrIntr");
  row(g, 2, "Port", "corrPort");
  second(g, 2, "Wait for full epoch", "corrTime");
  describe(g, 3,
           "Saving Broadcast Ephemeris correction files and correction output through IP port.",
           30);

  g = newPage("Feed Engine");
  row(g, 0, "Port (synchronized)", "outPort");
  second(g, 0, "Wait for full epoch", "waitTime");
  row(g, 1, "Port (unsynchronized)", "outUPort");
  row(g, 2, "File (full path)", "outFile", 30);
  row(g, 3, "Sampling", "binSampl", 1, Qt::AlignLeft);
  describe(g, 4, "Output decoded observations in a binary format to feed a real-time GNSS engine.",
           30);

  g = newPage("Monitor");
  row(g, 0, "Observation rate", "obsRate");
  row(g, 1, "Failure threshold", "adviseFail");
  row(g, 2, "Recovery threshold", "adviseReco");
  second(g, 2, "Pause", "makePause");
  row(g, 3, "Script (full path)", "adviseScript", 10);
  row(g, 4, "Performance log", "perfIntr");
  describe(g, 5,
           "Network monitoring, outages, handling of corrupted streams, latencies, statistics.",
           10);

  g = newPage("RTCM Scan");
  g->addWidget(new QLabel(QStringLiteral("Mountpoint")), 0, 0, Qt::AlignLeft);
  g->addWidget(widget("messTypes"), 0, 1, 1, 15, Qt::AlignLeft);
  describe(g, 1, "Scan RTCM stream to log numbers of message types and antenna information.", 4);

  canvas = new QWidget();
  QVBoxLayout* layout = new QVBoxLayout(canvas);
  // Room beyond what the options need goes to the table and the log.
  layout->addWidget(tabs, 0);
  layout->addWidget(mountPointsTable, 3);
  layout->addWidget(log, 2);
  setCentralWidget(canvas);
  applyLetterWidth();
}

void vyrWindow::applyLetterWidth() {
  for (const t_option& opt : options()) {
    if (opt.maxWidth > 0)
      findChild<QWidget*>(QLatin1String(opt.key))->setMaximumWidth(opt.maxWidth * ww);
  }
  for (QGridLayout* grid : pageGrids)
    grid->setColumnMinimumWidth(0, 14 * ww);
  mountPointsTable->setColumnWidth(colMountPoint, 34 * ww);
  mountPointsTable->setColumnWidth(colDecoder, 9 * ww);
  mountPointsTable->setColumnWidth(colLat, 7 * ww);
  mountPointsTable->setColumnWidth(colLon, 7 * ww);
  mountPointsTable->setColumnWidth(colNmea, 5 * ww);
}

QSize vyrWindow::frameAllowance() const {
  const QSize frame = frameGeometry().size() - geometry().size();
  if (frame.width() > 0 || frame.height() > 0)
    return frame;
  // Not framed yet: a title bar and thin borders, corrected once it is.
  const int title =
      qMax(style()->pixelMetric(QStyle::PM_TitleBarHeight), fontMetrics().height() + 8);
  return QSize(8, title + 8);
}

QSize vyrWindow::fittedToScreen(const QSize& size) const {
  const QScreen* where = screen();
  if (!where)
    return size;
  // The frame of the window manager must fit as well.
  return size.boundedTo(where->availableGeometry().size() - frameAllowance());
}

void vyrWindow::fitToScreen(bool toMinimum) {
  setMinimumSize(fittedToScreen(QSize(80 * ww, 65 * ww)));
  resize(toMinimum ? minimumSize() : fittedToScreen(size()).expandedTo(minimumSize()));
  const QScreen* where = screen();
  if (!where || !isVisible())
    return;
  // A window that would reach beyond the screen is moved back onto it.
  const QRect available = where->availableGeometry();
  QRect frame = frameGeometry();
  frame.moveRight(qMin(frame.right(), available.right()));
  frame.moveBottom(qMin(frame.bottom(), available.bottom()));
  frame.moveLeft(qMax(frame.left(), available.left()));
  frame.moveTop(qMax(frame.top(), available.top()));
  move(frame.topLeft());
}

bool vyrWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  switch (event->type()) {
  case QEvent::Show:
  case QEvent::Move:
  case QEvent::Resize:
  case QEvent::WindowActivate: {
    // The window manager frames the window only after it is shown: then the
    // size that was guessed is made right, once.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (fitPending && isVisible() && (frame.width() > 0 || frame.height() > 0)) {
      fitPending = false;
      QTimer::singleShot(0, this, [this]() { fitToScreen(false); });
    }
    break;
  }
  default:
    break;
  }
  return handled;
}

void vyrWindow::CreateMenu() {
  QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
  fileMenu->addAction(actFontSel);
  fileMenu->addSeparator();
  fileMenu->addAction(actSaveOpt);
  fileMenu->addSeparator();
  fileMenu->addAction(actQuit);

  // The tool bar's actions, reachable from the keyboard as well.
  QMenu* streamMenu = menuBar()->addMenu(tr("&Mountpoints"));
  streamMenu->addAction(actAddMountPoints);
  streamMenu->addAction(actDeleteMountPoints);
  streamMenu->addSeparator();
  streamMenu->addAction(actGetData);
  streamMenu->addAction(actStop);

  QMenu* helpMenu = menuBar()->addMenu(tr("&Help"));
  helpMenu->addAction(actHelp);
  helpMenu->addAction(actFlowchart);
  helpMenu->addAction(actAbout);
}

void vyrWindow::AddToolbar() {
  QToolBar* toolBar = new QToolBar(this);
  addToolBar(Qt::BottomToolBarArea, toolBar);
  toolBar->setMovable(false);
  toolBar->addAction(actAddMountPoints);
  toolBar->addAction(actDeleteMountPoints);
  toolBar->addAction(actGetData);
  toolBar->addAction(actStop);
  // A spacer that gives way on a narrow window, so no action is hidden.
  QWidget* spacer = new QWidget(toolBar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  spacer->setMinimumWidth(0);
  toolBar->addWidget(spacer);
  toolBar->addAction(actWhatsThis);
}

void vyrWindow::addMountPointRow(int row, const QString& entry, int storedPlace) {
  const QStringList fields = entry.split(QLatin1Char(' '));
  const QUrl url(fields[0]);
  const bool positionEditable = fields[4] == QLatin1String("yes");

  mountPointsTable->insertRow(row);
  auto put = [this, row](int column, QTableWidgetItem* item, bool editable) {
    if (!editable)
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    mountPointsTable->setItem(row, column, item);
  };
  put(colAccount, new QTableWidgetItem(url.userInfo(QUrl::FullyEncoded)), false);
  QTableWidgetItem* mountPoint = new QTableWidgetItem(hostAndPath(url));
  mountPoint->setData(entryRole, entry);
  mountPoint->setData(storedPlaceRole, storedPlace);
  put(colMountPoint, mountPoint, false);
  put(colDecoder, new QTableWidgetItem(fields[1]), true);
  put(colLat, new QTableWidgetItem(fields[2]), positionEditable);
  put(colLon, new QTableWidgetItem(fields[3]), positionEditable);
  put(colNmea, new QTableWidgetItem(fields[4]), false);
  put(colBytes, new vyrTableItem(), false);
}

void vyrWindow::populateMountPointsTable() {
  for (int row = mountPointsTable->rowCount() - 1; row >= 0; --row)
    mountPointsTable->removeRow(row);

  const QStringList entries = QSettings().value(QStringLiteral("mountPoints")).toStringList();
  if (entries.isEmpty())
    actGetData->setEnabled(false);
  for (int i = 0; i < entries.size(); ++i) {
    if (entries[i].split(QLatin1Char(' ')).size() < 5)
      continue;
    addMountPointRow(mountPointsTable->rowCount(), entries[i], i);
  }
  mountPointsTable->sortItems(colMountPoint, Qt::AscendingOrder);
}

QVariant vyrWindow::shownValue(const QString& key) const {
  if (const QLineEdit* edit = lineEdits.value(key))
    return edit->text();
  if (const QSpinBox* spin = spinBoxes.value(key))
    return spin->value();
  if (const QCheckBox* check = checkBoxes.value(key))
    return int(check->checkState());
  if (const QComboBox* combo = comboBoxes.value(key))
    return combo->currentText();
  return QVariant();
}

void vyrWindow::slotSaveOptions() {
  QSettings settings;
  // A stored key the user left alone keeps its text (a value the window
  // cannot show among them); a missing one is written as shown, its default.
  for (const char* k : saveOrder) {
    const QString key = QLatin1String(k);
    const QVariant value = shownValue(key);
    if (value != shownValues.value(key) || !settings.contains(key)) {
      settings.setValue(key, value);
      shownValues.insert(key, value);
    }
  }

  // Stored rows keep their order in the list, added ones follow in the
  // table's order: a save of an unchanged table changes no byte.
  QList<QPair<int, QString>> placed;
  for (int row = 0; row < mountPointsTable->rowCount(); ++row) {
    const int place = mountPointsTable->item(row, colMountPoint)->data(storedPlaceRole).toInt();
    const QString stored = rowEntry(mountPointsTable, row);
    const QStringList fields = stored.split(QLatin1Char(' '));
    QStringList cells;
    QString entry = fields[0];
    for (int column : {colDecoder, colLat, colLon, colNmea}) {
      cells << cellText(mountPointsTable, row, column);
      entry += " " + entryField(mountPointsTable->item(row, column));
    }
    // A row not edited is written back as it was read, byte for byte; the
    // URL is never edited in the table.
    placed << qMakePair(place, fields.mid(1, 4) == cells ? stored : entry);
  }
  std::stable_sort(
      placed.begin(), placed.end(),
      [](const QPair<int, QString>& a, const QPair<int, QString>& b) { return a.first < b.first; });
  QStringList mountPoints;
  for (const auto& entry : placed)
    mountPoints << entry.second;
  if (!settings.contains(QStringLiteral("mountPoints")) ||
      settings.value(QStringLiteral("mountPoints")).toStringList() != mountPoints)
    settings.setValue(QStringLiteral("mountPoints"), mountPoints);
  vyrSettings::sync(settings);
  {
    vyrSettings::t_reader reading;
    vyrSettings::applyProxy(reading);
    if (vyrApp* app = application())
      app->setWaitCoTime(reading.numberValue("corrTime"));
  }

  if (running)
    running->readMountPoints();
}

void vyrWindow::slotFontSel() {
  bool ok = false;
  const QFont newFont = QFontDialog::getFont(&ok, font(), this);
  if (!ok)
    return;
  QSettings settings;
  settings.setValue(QStringLiteral("font"), newFont.toString());
  vyrSettings::sync(settings);
  QApplication::setFont(newFont);
  ww = QFontMetrics(newFont).horizontalAdvance(QLatin1Char('w'));
  applyLetterWidth();
  // The same size as the next start gives in this font.
  fitToScreen(true);
}

void vyrWindow::slotWhatsThis() { QWhatsThis::enterWhatsThisMode(); }

void vyrWindow::keepInfoDialog(QDialog* dialog) {
  infoDialogs.removeIf([](const QPointer<QDialog>& closed) { return closed.isNull(); });
  infoDialogs << dialog;
}

void vyrWindow::slotHelp() {
  // Qt 6 refuses a relative URL path that begins with ':'; qrc: names the same page.
  keepInfoDialog(new vyrHlpDlg(nullptr, QUrl(QStringLiteral("qrc:/vyrhelp.html"))));
}

void vyrWindow::slotAbout() { keepInfoDialog(new vyrAboutDlg(nullptr)); }

void vyrWindow::slotFlowchart() { keepInfoDialog(new vyrFlowchartDlg(nullptr)); }

void vyrWindow::slotAddMountPoints() {
  QSettings settings;
  const QString storedHost = settings.value(QStringLiteral("proxyHost")).toString();
  const int storedPort = settings.value(QStringLiteral("proxyPort")).toInt();
  const QString host = lineEdits.value("proxyHost")->text();
  const QString port = lineEdits.value("proxyPort")->text();
  if (host != storedHost || decimal(port) != storedPort) {
    if (QMessageBox::question(this, "Question", "Proxy options changed. Use the new ones?",
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      settings.setValue(QStringLiteral("proxyHost"), host);
      settings.setValue(QStringLiteral("proxyPort"), port);
      vyrSettings::sync(settings);
      vyrSettings::t_reader reading;
      vyrSettings::applyProxy(reading);
    }
  }

  vyrTableDlg* dlg = new vyrTableDlg(this);
  QList<QUrl> listed;
  for (int row = 0; row < mountPointsTable->rowCount(); ++row)
    listed << rowUrl(mountPointsTable, row);
  dlg->setListedMountPoints(listed);
  dlg->move(pos().x() + 50, pos().y() + 50);
  connect(dlg, &vyrTableDlg::newMountPoints, this, &vyrWindow::slotNewMountPoints);
  dlg->exec();
  delete dlg;
}

void vyrWindow::slotNewMountPoints(QStringList* mountPoints) {
  int row = 0;
  for (const QString& entry : *mountPoints) {
    if (entry.split(QLatin1Char(' ')).size() < 5)
      continue;
    addMountPointRow(row++, entry, notStored);
  }
  mountPointsTable->hideColumn(colAccount);
  mountPointsTable->sortItems(colMountPoint, Qt::AscendingOrder);
  if (!mountPoints->isEmpty() && !actStop->isEnabled())
    actGetData->setEnabled(true);
  delete mountPoints;
}

void vyrWindow::slotDeleteMountPoints() {
  QList<int> selected;
  for (int row = 0; row < mountPointsTable->rowCount(); ++row) {
    const QTableWidgetItem* item = mountPointsTable->item(row, colMountPoint);
    if (item && item->isSelected())
      selected << row;
  }
  for (int i = int(selected.size()) - 1; i >= 0; --i)
    mountPointsTable->removeRow(selected[i]);
  actDeleteMountPoints->setEnabled(false);
  if (mountPointsTable->rowCount() == 0)
    actGetData->setEnabled(false);
}

void vyrWindow::slotSelectionChanged() {
  actDeleteMountPoints->setEnabled(!mountPointsTable->selectedItems().isEmpty());
}

void vyrWindow::slotGetData() {
  slotSaveOptions();

  actDeleteMountPoints->setEnabled(false);
  actGetData->setEnabled(false);
  actStop->setEnabled(true);

  vyrApp* app = application();
  if (!app)
    return;
  app->slotMessage("============ Start VYR ============");
  vyrSettings::t_reader settings;
  t_startOptions options;
  options.settings = vyrSettings::casterSource();
  options.outEphPort = settings.numberValue("outEphPort");
  options.corrPort = settings.numberValue("corrPort");
  app->setWaitCoTime(settings.numberValue("corrTime"));
  running = new t_assembly(*app, options);
  // Read at Start and at each save only: a timed re-read would drop the
  // rows the user has not saved yet and restart every counter.
  running->synchronizer()->setTimedReread(false);
  connect(running->synchronizer(), &vyrCaster::mountPointsRead, this,
          &vyrWindow::slotMountPointsRead);
  running->readMountPoints();
}

void vyrWindow::slotStop() {
  if (QMessageBox::question(this, "Stop", "Stop retrieving data?",
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  stopRunning();
  actGetData->setEnabled(true);
  actStop->setEnabled(false);
  if (vyrApp* app = application())
    app->slotMessage("============ Stop VYR ============");
}

void vyrWindow::closeEvent(QCloseEvent* event) {
  const int answer = QMessageBox::question(
      this, "Close", "Save Options?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) {
    event->ignore();
    return;
  }
  if (answer == QMessageBox::Yes)
    slotSaveOptions();
  // The program ends with its window: its dialogs close and the streams stop.
  for (const QPointer<QDialog>& dialog : infoDialogs) {
    if (dialog)
      dialog->close();
  }
  infoDialogs.clear();
  stopRunning();
  QMainWindow::closeEvent(event);
}

void vyrWindow::slotWindowMessage(QByteArray msg) {
  pendingLog << currentDateTimeUtc().toString(QStringLiteral("yy-MM-dd hh:mm:ss ")) +
                    QString::fromUtf8(msg);
  if (!logTimer->isActive())
    logTimer->start(int(qMax<qint64>(0, logBatchMs - sinceLogFlush.elapsed())));
}

void vyrWindow::flushLog() {
  sinceLogFlush.restart();
  if (pendingLog.isEmpty())
    return;
  // Follows new lines only while the user has not scrolled up.
  QScrollBar* bar = log->verticalScrollBar();
  const bool follow = logFollows;
  int position = bar->value();
  QTextDocument* doc = log->document();
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  // Plain text: a caster's words are never taken as markup.
  cursor.insertText((doc->isEmpty() ? QString() : QStringLiteral("\n")) +
                    pendingLog.join(QLatin1Char('\n')));
  pendingLog.clear();
  // The oldest lines leave whole; a view the user scrolled up keeps
  // showing the lines it showed.
  const int excess = doc->blockCount() - logPaneLines;
  if (excess > 0) {
    const QTextBlock kept = doc->findBlockByNumber(excess);
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    position -= int(layout->blockBoundingRect(kept).top() -
                    layout->blockBoundingRect(doc->firstBlock()).top());
    cursor.setPosition(0);
    cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  bar->setValue(follow ? bar->maximum() : qMax(0, position));
}

void vyrWindow::slotMountPointsRead(QList<vyrGetThread*> threads) {
  // A stream that keeps running keeps counting from where its row was.
  QHash<vyrGetThread*, double> counted;
  for (int row = 0; row < mountPointsTable->rowCount(); ++row) {
    const auto* cell = dynamic_cast<const vyrTableItem*>(mountPointsTable->item(row, colBytes));
    if (cell && cell->getThread())
      counted.insert(cell->getThread(), cell->bytes());
  }
  populateMountPointsTable();
  vyrSettings::t_reader settings;
  for (const char* key : {"binSampl", "waitTime"}) {
    spinBoxes.value(key)->setValue(settings.numberValue(key));
    shownValues.insert(QLatin1String(key), shownValue(QLatin1String(key)));
  }

  for (vyrGetThread* thread : threads) {
    for (int row = 0; row < mountPointsTable->rowCount(); ++row) {
      if (rowUrl(mountPointsTable, row) == thread->mountPoint() &&
          cellText(mountPointsTable, row, colLat) == QString::fromLatin1(thread->latitude()) &&
          cellText(mountPointsTable, row, colLon) == QString::fromLatin1(thread->longitude())) {
        auto* cell = static_cast<vyrTableItem*>(mountPointsTable->item(row, colBytes));
        cell->setGetThread(thread);
        cell->setBytes(counted.value(thread, 0.0));
        break;
      }
    }
  }
}

vyrAboutDlg::vyrAboutDlg(QWidget* parent) : QDialog(parent) {
  const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));
  QTextBrowser* browser = new vyrHtml();
  browser->setReadOnly(true);
  browser->setSource(QUrl(QStringLiteral("qrc:/vyrabout.html")));

  QLabel* logo = new QLabel();
  logo->setPixmap(QPixmap(QStringLiteral(":ntrip-logo.png")));
  QPushButton* close = new QPushButton(QStringLiteral("Close"));
  close->setMaximumWidth(10 * w);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  QGridLayout* grid = new QGridLayout(this);
  grid->addWidget(logo, 0, 0);
  grid->addWidget(new QLabel(QLatin1String(vyrProgramTitle)), 0, 1);
  grid->addWidget(browser, 1, 0, 1, 2);
  grid->addWidget(close, 2, 1, Qt::AlignRight);

  setAttribute(Qt::WA_DeleteOnClose);
  resize(60 * w, 60 * w);
  show();
}

vyrAboutDlg::~vyrAboutDlg() {}

vyrFlowchartDlg::vyrFlowchartDlg(QWidget* parent) : QDialog(parent) {
  const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));
  QLabel* chart = new QLabel();
  chart->setPixmap(QPixmap(QStringLiteral(":vyrflowchart.png")));
  QPushButton* close = new QPushButton(QStringLiteral("Close"));
  close->setMaximumWidth(10 * w);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  QGridLayout* grid = new QGridLayout(this);
  grid->addWidget(chart, 0, 0);
  grid->addWidget(close, 1, 0, Qt::AlignLeft);

  setAttribute(Qt::WA_DeleteOnClose);
  show();
}

vyrFlowchartDlg::~vyrFlowchartDlg() {}
