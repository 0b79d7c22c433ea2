#ifndef VYRTABLEITEM_H
#define VYRTABLEITEM_H

#include <QByteArray>
#include <QObject>
#include <QTableWidgetItem>

class vyrGetThread;

// The "bytes" cell of one mountpoint row: counts what its thread reports. It
// lives in the main thread, where the queued newBytes reach it: no lock.
class vyrTableItem : public QObject, public QTableWidgetItem {
  Q_OBJECT
 public:
  vyrTableItem();
  ~vyrTableItem() override;

  void setGetThread(vyrGetThread* getThread);

  // The cell text for a byte total.
  static QString bytesText(double total);

 public slots:
  void slotNewBytes(QByteArray staID, double nbyte);

 private:
  double bytesRead;
};

#endif
