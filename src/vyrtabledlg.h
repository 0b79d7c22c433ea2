#ifndef VYRTABLEDLG_H
#define VYRTABLEDLG_H

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The add-mountpoints dialog on a caster's source table. The download with its
// process-wide cache is usable from any thread, also without the dialog.
class vyrTableDlg : public QDialog {
  Q_OBJECT
 public:
  explicit vyrTableDlg(QWidget* parent = nullptr);
  ~vyrTableDlg() override;

  // Fills lines with the caster's source table, one line as received per entry
  // (line end included), from the cache unless forceDownload. 0: lines holds
  // what the caster sent (possibly an error reply), -1: no connection.
  static int getFullTable(const QString& casterHost, int casterPort, QStringList& lines,
                          bool forceDownload = false);

  // Bounds of one download; tests shorten them.
  struct t_downloadLimits {
    int totalMs = 60000;
    int silenceMs = 10000;
    int connectMs = 10000;
    qint64 maxBytes = 16 * 1024 * 1024;
    int maxLineBytes = 64 * 1024;
  };
  static void setDownloadLimits(const t_downloadLimits& limits);
  static t_downloadLimits downloadLimits();

  // The user information of a mountpoint entry: every byte but letters,
  // digits and "-._~" as %XX.
  static QString percentEncoded(const QString& text);

 signals:
  void newMountPoints(QStringList* mountPoints);

 public slots:
  void accept() override;

 private slots:
  void slotGetTable();
  void slotWhatsThis();

 private:
  QComboBox* casterHostComboBox;
  QLineEdit* casterPortLineEdit;
  QLineEdit* casterUserLineEdit;
  QLineEdit* casterPasswordLineEdit;
  QPushButton* buttonGet;
  QPushButton* buttonCancel;
  QPushButton* buttonOK;
  QPushButton* buttonWhatsThis;
  QTableWidget* table;
  QStringList allLines;
};

// Source-table records are split at ";" keeping empty fields; field 0 is the
// record type.
namespace sourceTable {
enum strField { strMountpoint = 1, strFormat = 3, strNetwork = 7, strNmea = 11 };
enum netField { netIdentifier = 1, netStreamInfo = 6, netRegistration = 7 };
// The fields of one line (its line end removed).
QStringList fields(const QString& line);
// Field `field` of the first record of `type` whose field 1 is `key`, or empty.
QString lookup(const QStringList& lines, const QString& type, const QString& key, int field);
} // namespace sourceTable

#endif
