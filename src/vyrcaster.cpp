#include "vyrcaster.h"

#include <QSettings>

#include "vyrapp.h"
#include "vyrutils.h"

vyrCaster::vyrCaster(const QString& outFileName, int port) : outFileName(outFileName), port(port) {
  if (vyrApp* app = qobject_cast<vyrApp*>(QCoreApplication::instance()))
    connect(this, &vyrCaster::newMessage, app, &vyrApp::slotMessage);
}

vyrCaster::~vyrCaster() {}

void vyrCaster::slotReadMountPoints() {
  QSettings settings;
  staIDs.clear();
  const QStringList entries = settings.value(QStringLiteral("mountPoints")).toStringList();
  for (const QString& entry : entries) {
    t_mountPointEntry e;
    if (parseMountPointEntry(entry, e))
      staIDs << e.url.path().mid(1);
  }
}
