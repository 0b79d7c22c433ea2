#ifndef VYRTABLEITEM_H
#define VYRTABLEITEM_H

#include <QByteArray>
#include <QObject>
#include <QPointer>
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
  // The thread counted here, while it exists.
  vyrGetThread* getThread() const;
  double bytes() const { return bytesRead; }
  // Goes on from a total counted before (by a cell of an older table).
  void setBytes(double total);

  // The cell text for a byte total.
  static QString bytesText(double total);

 public slots:
  void slotNewBytes(QByteArray staID, double nbyte);

 private:
  double bytesRead;
  QPointer<vyrGetThread> counted;
};

#endif
