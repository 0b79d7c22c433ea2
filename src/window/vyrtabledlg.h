#ifndef VYRTABLEDLG_H
#define VYRTABLEDLG_H

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "vyrsourcetable.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The add-mountpoints dialog on a caster's source table, downloaded without
// blocking the window.
class vyrTableDlg : public QDialog {
  Q_OBJECT
 public:
  explicit vyrTableDlg(QWidget* parent = nullptr);
  ~vyrTableDlg() override;

  // Fills lines with the caster's source table, one line as received per entry
  // (line end included), from the cache unless forceDownload. 0: lines holds
  // what the caster sent (possibly an error reply), -1: no connection.
  // Blocking, for any thread; the dialog itself never blocks.
  static int getFullTable(const QString& casterHost, int casterPort, QStringList& lines,
                          bool forceDownload = false);

  // The user information of a mountpoint entry: every byte but letters,
  // digits and "-._~" as %XX.
  static QString percentEncoded(const QString& text);

  // The streams already listed (any user information): OK adds none of
  // them again, and says so.
  void setListedMountPoints(const QList<QUrl>& urls);

 signals:
  void newMountPoints(QStringList* mountPoints);

 public slots:
  void accept() override;
  void done(int result) override;

 private slots:
  void slotGetTable();
  void slotWhatsThis();
  void slotTableDownloaded(vyrSourceTableDownload::t_result result);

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
  QLabel* notice;
  vyrSourceTableDownload* download = nullptr;
  // Where the rows of the table came from: the entries name this caster.
  QString tableHost;
  int tablePort = 0;
  QSet<QUrl> listedStreams;
};

#endif
