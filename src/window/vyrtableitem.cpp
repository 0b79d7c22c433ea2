#include "vyrtableitem.h"

#include "vyrgetthread.h"

vyrTableItem::vyrTableItem() : QObject(), QTableWidgetItem(), bytesRead(0.0) {
  setText(bytesText(0.0));
}

vyrTableItem::~vyrTableItem() {}

void vyrTableItem::setGetThread(vyrGetThread* getThread) {
  counted = getThread;
  connect(getThread, &vyrGetThread::newBytes, this, &vyrTableItem::slotNewBytes);
}

vyrGetThread* vyrTableItem::getThread() const { return counted; }

void vyrTableItem::setBytes(double total) {
  bytesRead = total;
  setText(bytesText(bytesRead));
}

QString vyrTableItem::bytesText(double total) {
  if (total < 1e3)
    return QStringLiteral("%1 byte(s)").arg(qint64(total));
  if (total < 1e6)
    return QStringLiteral("%1 kb").arg(total / 1e3, 5, 'g');
  return QStringLiteral("%1 Mb").arg(total / 1e6, 5, 'g');
}

void vyrTableItem::slotNewBytes(QByteArray staID, double nbyte) {
  Q_UNUSED(staID);
  bytesRead += nbyte;
  setText(bytesText(bytesRead));
}
