// libFuzzer target for one entry of the setting mountPoints (the input, as
// UTF-8 text) and what is made of it: the station id as a file-name part and
// the NTRIP request, directly and through a proxy.
//  - a file-name part holds only [A-Za-z0-9._-] and does not begin with ".";
//  - a request ends every line with CR LF and has no CR or LF elsewhere: the
//    request line, the user agent, the proxy's Host line, the authorization
//    (which decodes to the entry's user and password), an empty line, and
//    at most a GGA sentence with a right checksum.

#include <QUrl>

#include "fuzzsupport.h"
#include "vyrntriprequest.h"
#include "vyrutils.h"

using fuzz::require;

namespace {

void checkFileNamePart(const QByteArray& staID) {
  const QString part = safeFileNamePart(staID);
  for (const QChar c : part) {
    const char l = c.toLatin1();
    require((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') ||
                l == '.' || l == '_' || l == '-',
            "character outside the file-name alphabet");
  }
  require(!part.startsWith(QLatin1Char('.')), "file-name part begins with a dot");
}

void checkGga(const QByteArray& line) {
  require(line.startsWith("$GPGGA,") && line.size() > 4 && line[line.size() - 3] == '*',
          "GGA sentence");
  unsigned char x = 0;
  for (const char c : line.mid(1, line.size() - 4))
    x ^= uchar(c);
  require(line.right(2) == QByteArray::number(x, 16).toUpper().rightJustified(2, '0'),
          "GGA checksum");
}

void checkRequest(const t_mountPointEntry& e, bool proxy) {
  const QByteArray text =
      ntrip::requestText(e.url, e.latitude, e.longitude, e.nmea, proxy ? "proxy" : "");
  if (text.isEmpty())
    return; // refused
  require(text.endsWith("\r\n"), "request does not end its last line");
  QList<QByteArray> lines = text.split('\n');
  lines.removeLast();
  for (QByteArray& line : lines) {
    require(line.endsWith('\r'), "line feed without carriage return");
    line.chop(1);
    require(!line.contains('\r'), "carriage return inside a line");
  }
  int i = 0;
  require(lines.value(i).startsWith("GET ") && lines.value(i).endsWith(" HTTP/1.0") &&
              lines.value(i).count(' ') == 2,
          "request line");
  require(lines.value(++i) == "User-Agent: NTRIP VYR/1.6.1", "user agent line");
  if (proxy)
    require(lines.value(++i).startsWith("Host: "), "host line");
  const QByteArray user =
      QByteArray::fromPercentEncoding(e.url.userName(QUrl::FullyEncoded).toLatin1());
  const QByteArray password =
      QByteArray::fromPercentEncoding(e.url.password(QUrl::FullyEncoded).toLatin1());
  if (!user.isEmpty() || !password.isEmpty()) {
    const QByteArray auth = lines.value(++i);
    require(auth.startsWith("Authorization: Basic ") &&
                QByteArray::fromBase64(auth.mid(21)) == user + ':' + password,
            "authorization");
  }
  require(lines.value(++i).isEmpty(), "header not ended by an empty line");
  if (++i < lines.size())
    checkGga(lines.value(i++));
  require(i == lines.size(), "lines after the header");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString entry = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  t_mountPointEntry e;
  if (!parseMountPointEntry(entry, e)) {
    require(entry.split(QLatin1Char(' ')).size() < 5, "five fields refused");
    return 0;
  }
  // The station id as the stream thread takes it, and as the duplicate rule
  // may change it.
  const QByteArray staID = e.url.path(QUrl::FullyDecoded).mid(1).toLatin1();
  checkFileNamePart(staID);
  checkFileNamePart(staID.left(staID.size() - 1) + QByteArray::number(int(size)));
  checkFileNamePart(staID.left(4));
  checkRequest(e, false);
  checkRequest(e, true);
  return 0;
}
