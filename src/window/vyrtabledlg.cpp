#include "vyrtabledlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <iterator>

#include "vyrconstants.h"
#include "vyrsettings.h"
#include "vyrutils.h"
#include "vyrvalidators.h"

int vyrTableDlg::getFullTable(const QString& casterHost, int casterPort, QStringList& lines,
                              bool forceDownload) {
  return sourceTable::fetch(casterHost, casterPort, lines, forceDownload);
}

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
  // Wide enough for a host name of 20 letters, whatever its items.
  casterHostComboBox->setMinimumWidth(20 * letterWidth(casterHostComboBox));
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
  // A stored port that does not parse gives way to the default, as the start said.
  int storedPort = 0;
  if (!vyrSettings::portValue(casterPortLineEdit->text(), storedPort))
    casterPortLineEdit->setText(QString::number(ntripDefaultPort));
  casterUserLineEdit = field("casterUser", settings);
  casterPasswordLineEdit = field("casterPassword", settings);
  casterPasswordLineEdit->setEchoMode(QLineEdit::Password);
  casterPortLineEdit->setValidator(newPortValidator(casterPortLineEdit, false));

  casterHostComboBox->setWhatsThis(tr(casterWhatsThis));
  casterPortLineEdit->setWhatsThis(tr(casterWhatsThis));
  casterUserLineEdit->setWhatsThis(tr(accountWhatsThis));
  casterPasswordLineEdit->setWhatsThis(tr(accountWhatsThis));

  table = new QTableWidget(this);
  table->setObjectName(QStringLiteral("table"));
  table->setWhatsThis(tr(tableWhatsThis));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows are picked whole: Tab leaves the table.
  table->setTabKeyNavigation(false);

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
  notice = new QLabel(this);
  notice->setObjectName(QStringLiteral("notice"));
  notice->setWordWrap(true);
  notice->hide();
  mainLayout->addWidget(notice);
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

  // Another caster may be asked, also after a complete table.
  auto casterChanged = [this]() {
    buttonGet->setEnabled(!download);
    buttonGet->setDefault(true);
  };
  connect(casterHostComboBox, &QComboBox::editTextChanged, this, casterChanged);
  connect(casterPortLineEdit, &QLineEdit::textChanged, this, casterChanged);
  // Enter in the host field asks for the table, also for a host the list
  // already holds (the field keeps that key to itself then). Queued: where
  // the dialog has clicked already, the button is disabled by then.
  connect(casterHostComboBox->lineEdit(), &QLineEdit::returnPressed, this, [this]() {
    if (buttonGet->isDefault())
      QTimer::singleShot(0, buttonGet, &QPushButton::click);
  });

  QHBoxLayout* buttonLayout = new QHBoxLayout();
  buttonLayout->addWidget(buttonWhatsThis);
  buttonLayout->addStretch(1);
  buttonLayout->addWidget(buttonGet);
  buttonLayout->addWidget(buttonCancel);
  buttonLayout->addWidget(buttonOK);
  mainLayout->addLayout(buttonLayout);
  // The keyboard goes from the caster to the table to the buttons.
  QWidget* order[] = {
      casterHostComboBox, casterPortLineEdit, casterUserLineEdit, casterPasswordLineEdit, table,
      buttonGet,          buttonCancel,       buttonOK,           buttonWhatsThis};
  for (size_t i = 1; i < std::size(order); ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);
  // A new user starts by typing the caster.
  casterHostComboBox->setFocus();
}

// The table deletes its items, the dialog its children.
vyrTableDlg::~vyrTableDlg() {}

void vyrTableDlg::slotWhatsThis() { QWhatsThis::enterWhatsThisMode(); }

void vyrTableDlg::slotGetTable() {
  if (casterHostComboBox->currentText().trimmed().isEmpty()) {
    QMessageBox::warning(nullptr, "VYR", "Cannot retrieve table of data: no host given",
                         QMessageBox::Ok);
    casterHostComboBox->setFocus();
    return;
  }
  if (!casterPortLineEdit->hasAcceptableInput()) {
    QMessageBox::warning(nullptr, "VYR", "Caster port must be a number from 1 to 65535",
                         QMessageBox::Ok);
    return;
  }
  buttonGet->setEnabled(false);
  delete download;
  download = new vyrSourceTableDownload(casterHostComboBox->currentText().trimmed(),
                                        casterPortLineEdit->text().toInt(), this);
  connect(download, &vyrSourceTableDownload::finished, this, &vyrTableDlg::slotTableDownloaded);
  download->start();
}

void vyrTableDlg::slotTableDownloaded(vyrSourceTableDownload::t_result result) {
  vyrSourceTableDownload* finished = download;
  download = nullptr;
  finished->deleteLater();
  buttonGet->setEnabled(true);

  if (result == vyrSourceTableDownload::noConnection) {
    QMessageBox::warning(nullptr, "VYR",
                         "Cannot retrieve table of data: " + finished->noConnectionText(),
                         QMessageBox::Ok);
    return;
  }
  if (result == vyrSourceTableDownload::notTable) {
    const QByteArray status = finished->statusLine();
    QMessageBox::warning(nullptr, "VYR",
                         "No source table received: " +
                             (status.isEmpty() ? QStringLiteral("empty reply")
                                               : QString::fromUtf8(escapedPeerText(status))),
                         QMessageBox::Ok);
    return;
  }

  QStringList lines;
  for (const QString& line : finished->lines()) {
    if (line.startsWith(QLatin1String("STR")))
      lines << line;
  }
  const QString incomplete = result == vyrSourceTableDownload::incomplete
                                 ? "Incomplete source table: " + finished->incompleteText()
                                 : QString();
  if (lines.isEmpty()) {
    QMessageBox::warning(nullptr, "VYR",
                         incomplete.isEmpty() ? QStringLiteral("The source table lists no streams")
                                              : incomplete,
                         QMessageBox::Ok);
    return;
  }

  // A whole table is not asked for again; a cut one may be. Enter then
  // takes the rows picked.
  buttonGet->setEnabled(!incomplete.isEmpty());
  if (incomplete.isEmpty())
    buttonOK->setDefault(true);
  notice->setText(incomplete + (incomplete.isEmpty() ? "" : "; the streams received are listed."));
  notice->setVisible(!incomplete.isEmpty());
  tableHost = finished->casterHost();
  tablePort = finished->casterPort();

  table->setSortingEnabled(false);
  table->clearContents();
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  const int columns = int(sourceTable::fields(lines.first()).size()) - 1;
  table->setColumnCount(qMax(columns, 0));
  table->setRowCount(int(lines.size()));
  for (int row = 0; row < lines.size(); ++row) {
    const QStringList fields = sourceTable::fields(lines[row]);
    for (int i = 1; i < fields.size() && i - 1 < columns; ++i) {
      QString text = QString::fromUtf8(escapedPeerText(fields[i].toLatin1()));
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

QString vyrTableDlg::percentEncoded(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

void vyrTableDlg::accept() {
  QSettings settings;
  settings.setValue(QStringLiteral("casterHost"), casterHostComboBox->currentText());
  QStringList hosts;
  for (int i = 0; i < casterHostComboBox->count(); ++i) {
    // The first item is empty until a host has been used.
    if (!casterHostComboBox->itemText(i).isEmpty())
      hosts << casterHostComboBox->itemText(i);
  }
  settings.setValue(QStringLiteral("casterHostList"), hosts);
  settings.setValue(QStringLiteral("casterPort"), casterPortLineEdit->text());
  settings.setValue(QStringLiteral("casterUser"), casterUserLineEdit->text());
  settings.setValue(QStringLiteral("casterPassword"), casterPasswordLineEdit->text());
  vyrSettings::sync(settings);

  QStringList* mountPoints = new QStringList;
  QStringList skipped;
  QSet<QUrl> streams = listedStreams;
  QUrl url;
  url.setUserName(percentEncoded(casterUserLineEdit->text()), QUrl::TolerantMode);
  url.setPassword(percentEncoded(casterPasswordLineEdit->text()), QUrl::TolerantMode);
  url.setHost(tableHost);
  url.setPort(tablePort);
  for (int row = 0; row < table->rowCount(); ++row) {
    const QTableWidgetItem* mountpoint = table->item(row, colMountpoint);
    if (!mountpoint || !mountpoint->isSelected())
      continue;
    // Encoded, so that a blank in the mountpoint cannot split the entry.
    url.setPath("/" + mountpoint->text(), QUrl::DecodedMode);
    const QUrl stream = url.adjusted(QUrl::RemoveUserInfo);
    if (streams.contains(stream)) {
      skipped << stream.toString(QUrl::RemoveScheme).mid(2);
      continue;
    }
    streams.insert(stream);
    *mountPoints << url.toString(QUrl::FullyEncoded) + " " + entryCell(table, row, colFormat) +
                        " " + entryCell(table, row, colLatitude) + " " +
                        entryCell(table, row, colLongitude) + " " + entryCell(table, row, colNmea);
  }
  if (!skipped.isEmpty())
    QMessageBox::information(this, tr("Add Mountpoints"),
                             "Already in the list, not added again:\n" + skipped.join('\n'),
                             QMessageBox::Ok);
  emit newMountPoints(mountPoints);
  QDialog::accept();
}

void vyrTableDlg::setListedMountPoints(const QList<QUrl>& urls) {
  listedStreams.clear();
  for (const QUrl& url : urls)
    listedStreams.insert(url.adjusted(QUrl::RemoveUserInfo));
}

void vyrTableDlg::done(int result) {
  // Cancel, Escape and the close button end a running download at once.
  delete download;
  download = nullptr;
  QDialog::done(result);
}
