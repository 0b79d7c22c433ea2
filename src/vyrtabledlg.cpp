#include "vyrtabledlg.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTcpSocket>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <memory>

#include "vyrblocking.h"
#include "vyrgetthread.h"
#include "vyrutils.h"

namespace {
struct t_tableCache {
  QMutex mutex;
  QMap<QString, QStringList> allTables;
  vyrTableDlg::t_downloadLimits limits;
};

t_tableCache& tableCache() {
  static t_tableCache cache;
  return cache;
}

// Reads the reply; true only when it is a whole table, "SOURCETABLE 200 OK"
// through "ENDSOURCETABLE", within the bounds.
bool readTable(QTcpSocket& socket, const vyrTableDlg::t_downloadLimits& limits,
               const QDeadlineTimer& deadline, QStringList& lines) {
  qint64 received = 0;
  bool inProxyHeader = false;
  for (;;) {
    QByteArray line;
    if (socket.canReadLine()) {
      line = socket.readLine();
    } else {
      if (socket.bytesAvailable() > limits.maxLineBytes)
        return false;
      const int wait = int(qMin<qint64>(limits.silenceMs, deadline.remainingTime()));
      if (wait > 0 && waitForMoreData(socket, wait))
        continue;
      // The caster closed after its last line without a line end.
      if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() > 0)
        line = socket.readAll();
      else
        return false;
    }
    received += line.size();
    if (received > limits.maxBytes || line.size() > limits.maxLineBytes)
      return false;

    const QString text = QString::fromLatin1(line);
    if (inProxyHeader) {
      if (text.trimmed().isEmpty())
        inProxyHeader = false;
      continue;
    }
    if (lines.isEmpty() && text.contains(QLatin1String("200 OK")) &&
        !text.contains(QLatin1String("SOURCETABLE 200 OK"))) {
      inProxyHeader = true;
      continue;
    }
    lines << text;
    if (lines.size() == 1 && !text.startsWith(QLatin1String("SOURCETABLE 200 OK")))
      return false;
    if (text.startsWith(QLatin1String("ENDSOURCETABLE")))
      return true;
  }
}

int download(t_tableCache& cache, const QString& casterHost, int casterPort, QStringList& lines,
             bool forceDownload) {
  if (!forceDownload && cache.allTables.contains(casterHost)) {
    lines = cache.allTables.value(casterHost);
    return 0;
  }

  lines.clear();
  const vyrTableDlg::t_downloadLimits limits = cache.limits;
  const QDeadlineTimer deadline(limits.totalMs);
  QUrl url;
  url.setHost(casterHost);
  url.setPort(casterPort);
  QString msg;
  std::unique_ptr<QTcpSocket> socket(
      vyrGetThread::request(url, QByteArray(), QByteArray(), QByteArray(), limits.connectMs, msg));
  if (!socket)
    return -1;

  // Only a whole table is kept, so a failed download is tried again next time.
  if (readTable(*socket, limits, deadline, lines))
    cache.allTables.insert(casterHost, lines);
  return 0;
}
} // namespace

void vyrTableDlg::setDownloadLimits(const t_downloadLimits& limits) {
  t_tableCache& cache = tableCache();
  QMutexLocker locker(&cache.mutex);
  cache.limits = limits;
}

vyrTableDlg::t_downloadLimits vyrTableDlg::downloadLimits() {
  t_tableCache& cache = tableCache();
  QMutexLocker locker(&cache.mutex);
  return cache.limits;
}

int vyrTableDlg::getFullTable(const QString& casterHost, int casterPort, QStringList& lines,
                              bool forceDownload) {
  t_tableCache& cache = tableCache();
  // Downloads run one after another; a stream asked to stop gives up waiting.
  while (!cache.mutex.tryLock(250)) {
    if (stopRequested())
      return -1;
  }
  const int result = download(cache, casterHost, casterPort, lines, forceDownload);
  cache.mutex.unlock();
  return result;
}

namespace sourceTable {
QStringList fields(const QString& line) {
  QString text = line;
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
    text.chop(1);
  return text.split(QLatin1Char(';'));
}

QString lookup(const QStringList& lines, const QString& type, const QString& key, int field) {
  for (const QString& line : lines) {
    if (!line.startsWith(type))
      continue;
    const QStringList f = fields(line);
    // Short records match no search.
    if (f.size() < 8 || f.size() <= field)
      continue;
    if (f[1] == key)
      return f[field];
  }
  return QString();
}
} // namespace sourceTable

namespace {
const char* const casterWhatsThis =
    "<p>Enter the NTRIP broadcaster's host name or IP number and its port number.</p><p>Lists "
    "of known broadcasters are published by the NTRIP community; many broadcasters serve on "
    "port 2101 or 80.</p>";
const char* const accountWhatsThis =
    "<p>Access to some streams on NTRIP broadcasters is restricted. You need a valid user id "
    "and password for protected streams.</p><p>Accounts are given by registering with the "
    "operator of the broadcaster.</p>";
const char* const tableWhatsThis =
    "<p>Use the 'Get Table' button to download the sourcetable from the NTRIP broadcaster. "
    "Select the desired streams line by line, using +Shift and +Ctrl when necessary. Hit 'OK' "
    "to return to the main window.</p><p>Pay attention to data fields 'format' and "
    "'format-details'. Keep in mind that VYR can only decode and convert streams that come in "
    "RTCM Version 2.x, RTCM Version 3.x, or RTIGS format. RTCM Version 2.x streams must "
    "contain message Type 18 and 19 or 20 and 21 while RTCM Version 3.x streams must contain "
    "GPS or SBAS message Type 1002 or 1004 and may contain GLONASS message types 1010 or 1012. "
    "See data field 'format-details' for available message types and their repetition rates "
    "in brackets.</p><p>Note that in order to produce RINEX Navigation files, RTCM Version 3.x "
    "streams containing message Type 1019 (GPS) and 1020 (GLONASS) or RTIGS streams are "
    "required.</p><p>Search for RTCM Version 3.x streams containing (premature) message Types "
    "4056 and 4057 if you need corrections to Broadcast Ephemeris.</p><p>The content of data "
    "field 'nmea' tells you whether a stream retrieval needs to be initiated by VYR by sending "
    "an NMEA-GGA message containing the user (or virtual reference station)'s coordinate.</p>";

// Columns of the table widget, which start after the type field "STR" that slotTableDownloaded
// leaves out. They must stay in step with the header labels set there: 'format' is the third
// label, so its column is 2.
enum t_strColumn {
  colMountpoint = 0,
  colFormat = 2,
  colLatitude = 8,
  colLongitude = 9,
  colNmea = 10
};

int letterWidth(const QWidget* widget) {
  return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('w'));
}

// A cell as one field of a mountpoint entry: a blank would split the entry.
QString entryCell(const QTableWidget* table, int row, int column) {
  // A source-table line with few fields leaves cells without an item; they give an empty field, so
  // the entry still splits into five. text() returns a copy, so "RTCM 3.0" stays on the screen
  // while "RTCM_3.0" goes into the entry.
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text().replace(QLatin1Char(' '), QLatin1Char('_')) : QString();
}
} // namespace

vyrTableDlg::vyrTableDlg(QWidget* parent) : QDialog(parent) {
  setMinimumSize(600, 400);
  setWindowTitle(tr("Add Mountpoints"));
  QVBoxLayout* mainLayout = new QVBoxLayout(this);

  const QSettings settings;
  casterHostComboBox = new QComboBox();
  casterHostComboBox->setObjectName(QStringLiteral("casterHost"));
  casterHostComboBox->setEditable(true);
  casterHostComboBox->setDuplicatesEnabled(false);
  casterHostComboBox->setMaximumWidth(20 * letterWidth(casterHostComboBox));
  casterHostComboBox->addItem(settings.value(QStringLiteral("casterHost")).toString());
  const QStringList history = settings.value(QStringLiteral("casterHostList")).toStringList();
  for (const QString& host : history) {
    if (casterHostComboBox->findText(host, Qt::MatchFixedString) == -1)
      casterHostComboBox->addItem(host);
  }

  auto field = [](const char* key, const QSettings& s) {
    QLineEdit* edit = new QLineEdit(s.value(QLatin1String(key)).toString());
    edit->setObjectName(QLatin1String(key));
    edit->setMaximumWidth(9 * letterWidth(edit));
    return edit;
  };
  casterPortLineEdit = field("casterPort", settings);
  casterUserLineEdit = field("casterUser", settings);
  casterPasswordLineEdit = field("casterPassword", settings);
  casterPasswordLineEdit->setEchoMode(QLineEdit::Password);

  casterHostComboBox->setWhatsThis(tr(casterWhatsThis));
  casterPortLineEdit->setWhatsThis(tr(casterWhatsThis));
  casterUserLineEdit->setWhatsThis(tr(accountWhatsThis));
  casterPasswordLineEdit->setWhatsThis(tr(accountWhatsThis));

  table = new QTableWidget(this);
  table->setObjectName(QStringLiteral("table"));
  table->setWhatsThis(tr(tableWhatsThis));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);

  QGridLayout* editLayout = new QGridLayout();
  editLayout->addWidget(new QLabel(tr("Caster host")), 0, 0);
  editLayout->addWidget(casterHostComboBox, 0, 1);
  editLayout->addWidget(new QLabel(tr("Caster port")), 0, 2);
  editLayout->addWidget(casterPortLineEdit, 0, 3);
  editLayout->addWidget(new QLabel(tr("User")), 1, 0);
  editLayout->addWidget(casterUserLineEdit, 1, 1);
  editLayout->addWidget(new QLabel(tr("Password")), 1, 2);
  editLayout->addWidget(casterPasswordLineEdit, 1, 3);
  mainLayout->addLayout(editLayout);
  mainLayout->addWidget(table);

  buttonWhatsThis = new QPushButton(tr("Help=Shift+F1"), this);
  buttonGet = new QPushButton(tr("Get table"), this);
  buttonGet->setObjectName(QStringLiteral("getTable"));
  buttonGet->setDefault(true);
  buttonCancel = new QPushButton(tr("Cancel"), this);
  buttonOK = new QPushButton(tr("OK"), this);
  buttonOK->setObjectName(QStringLiteral("ok"));
  connect(buttonWhatsThis, &QPushButton::clicked, this, &vyrTableDlg::slotWhatsThis);
  connect(buttonGet, &QPushButton::clicked, this, &vyrTableDlg::slotGetTable);
  connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(buttonOK, &QPushButton::clicked, this, &vyrTableDlg::accept);

  QHBoxLayout* buttonLayout = new QHBoxLayout();
  buttonLayout->addWidget(buttonWhatsThis);
  buttonLayout->addStretch(1);
  buttonLayout->addWidget(buttonGet);
  buttonLayout->addWidget(buttonCancel);
  buttonLayout->addWidget(buttonOK);
  mainLayout->addLayout(buttonLayout);
}

// The table deletes its items, the dialog its children.
vyrTableDlg::~vyrTableDlg() {}

void vyrTableDlg::slotWhatsThis() { QWhatsThis::enterWhatsThisMode(); }

void vyrTableDlg::slotGetTable() {
  buttonGet->setEnabled(false);
  allLines.clear();

  if (getFullTable(casterHostComboBox->currentText(), casterPortLineEdit->text().toInt(), allLines,
                   true) != 0) {
    QMessageBox::warning(nullptr, "VYR", "Cannot retrieve table of data", QMessageBox::Ok);
    buttonGet->setEnabled(true);
    return;
  }

  QStringList lines;
  for (const QString& line : allLines) {
    if (line.startsWith(QLatin1String("STR")))
      lines << line;
  }
  if (lines.isEmpty())
    return;

  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  const int columns = int(sourceTable::fields(lines.first()).size()) - 1;
  table->setColumnCount(qMax(columns, 0));
  table->setRowCount(int(lines.size()));
  for (int row = 0; row < lines.size(); ++row) {
    const QStringList fields = sourceTable::fields(lines[row]);
    for (int i = 1; i < fields.size() && i - 1 < columns; ++i) {
      QString text = fields[i];
      if (i == sourceTable::strNmea)
        text = text == QLatin1String("0") ? QStringLiteral("no") : QStringLiteral("yes");
      QTableWidgetItem* item = new QTableWidgetItem(text);
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      table->setItem(row, i - 1, item);
    }
  }
  table->sortItems(0);
  table->setHorizontalHeaderLabels(
      QStringLiteral("mountpoint,identifier,format,format-details,carrier,system,network,country,"
                     "latitude,longitude,nmea,solution,generator,compress.,authentic.,fee,bitrate,"
                     "misc")
          .split(QLatin1Char(',')));
  table->setSortingEnabled(true);
  const int ww = letterWidth(this);
  const int widths[] = {10, 0, 8, 15, 8, 8, 8, 8, 8, 8, 8, 8, 15, 8, 8, 8, 8, 15};
  for (int column = 0; column < 18; ++column) {
    if (widths[column] > 0)
      table->setColumnWidth(column, widths[column] * ww);
  }
}

// The encoded text is plain ASCII, so fromLatin1 loses nothing. "p@s:1" becomes "p%40s%3A1", and
// its '@' and ':' cannot be taken for the separators of the URL.
QString vyrTableDlg::percentEncoded(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

void vyrTableDlg::accept() {
  QSettings settings;
  settings.setValue(QStringLiteral("casterHost"), casterHostComboBox->currentText());
  QStringList hosts;
  for (int i = 0; i < casterHostComboBox->count(); ++i)
    hosts << casterHostComboBox->itemText(i);
  settings.setValue(QStringLiteral("casterHostList"), hosts);
  settings.setValue(QStringLiteral("casterPort"), casterPortLineEdit->text());
  settings.setValue(QStringLiteral("casterUser"), casterUserLineEdit->text());
  settings.setValue(QStringLiteral("casterPassword"), casterPasswordLineEdit->text());
  syncSettings(settings);

  QStringList* mountPoints = new QStringList;
  const QString prefix = "//" + percentEncoded(casterUserLineEdit->text()) + ":" +
                         percentEncoded(casterPasswordLineEdit->text()) + "@" +
                         casterHostComboBox->currentText() + ":" +
                         QString::number(casterPortLineEdit->text().toInt()) + "/";
  for (int row = 0; row < table->rowCount(); ++row) {
    const QTableWidgetItem* mountpoint = table->item(row, colMountpoint);
    if (!mountpoint || !mountpoint->isSelected())
      continue;
    // A blank in the mountpoint would split the entry.
    QString path = mountpoint->text();
    path.replace(QLatin1Char(' '), QLatin1String("%20"));
    *mountPoints << prefix + path + " " + entryCell(table, row, colFormat) + " " +
                        entryCell(table, row, colLatitude) + " " +
                        entryCell(table, row, colLongitude) + " " + entryCell(table, row, colNmea);
  }
  emit newMountPoints(mountPoints);
  QDialog::accept();
}
