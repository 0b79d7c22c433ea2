#include "vyrrinex.h"

vyrRinex::vyrRinex(const QByteArray& statID, const QUrl& mountPoint, const QByteArray& format,
                   const QByteArray& latitude, const QByteArray& longitude, const QByteArray& nmea)
    : stationId(statID), mountUrl(mountPoint), formatTag(format.left(6)), latText(latitude),
      lonText(longitude), nmeaFlag(nmea), reconnectFlag(false) {}

vyrRinex::~vyrRinex() {
  for (const p_obs& obs : obsBuffer)
    delete obs.data();
}

void vyrRinex::deepCopy(const p_obs& obs) {
  if (obs.isNull())
    return;
  t_obs* copy = new t_obs;
  copy->record = obs->record;
  obsBuffer << p_obs(copy);
}

void vyrRinex::dumpEpoch(qint64 currentKey) {
  for (int i = 0; i < obsBuffer.size();) {
    const t_obs* obs = obsBuffer[i].data();
    if (obs && obs->record.GPSWeek * 604800.0 + obs->record.GPSWeeks >= currentKey - 0.05) {
      ++i;
      continue;
    }
    delete obs;
    obsBuffer.removeAt(i);
  }
}
