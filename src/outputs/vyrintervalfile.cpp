#include "vyrintervalfile.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vyrfilenames.h"

QString intervalFileName(const QString& stem, const QDateTime& time, const QString& interval,
                         const QString& infix, QChar letter, QDateTime* nextStart) {
  return stem + QString::asprintf("%03d", time.date().dayOfYear()) +
         fileIntervalPart(time, interval, nextStart) + infix + QLatin1Char('.') +
         QString::asprintf("%02d", time.date().year() % 100) + letter;
}

t_intervalFile::t_intervalFile(const QByteArray& kind, const QByteArray& prefix,
                               const t_reporter& report)
    : t_intervalFile(kind, prefix, report, t_options()) {}

t_intervalFile::t_intervalFile(const QByteArray& kind, const QByteArray& prefix,
                               const t_reporter& report, const t_options& options)
    : kind(kind), prefix(prefix), reporter(report), options(options) {}

t_intervalFile::~t_intervalFile() { close(); }

bool t_intervalFile::open(const QString& fileName, bool append, const QByteArray& headerText) {
  if (fd >= 0)
    write();
  closeNow();
  used = 0;
  name = fileName;
  header = headerText;
  appendWanted = append;
  return openNow(append, false);
}

void t_intervalFile::close() {
  if (fd >= 0)
    write();
  closeNow();
  used = 0;
  name.clear();
  header.clear();
}

void t_intervalFile::closeNow() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

bool t_intervalFile::openNow(bool append, bool reopening) {
  const QByteArray path = QFile::encodeName(name);
  // Always at the end: a write cut back leaves the offset where it was.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND | (append ? 0 : O_TRUNC);
  do
    fd = ::open(path.constData(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    report("Cannot open", errno);
    return false;
  }
  // Whatever opens it again later goes on after what it holds.
  appendWanted = true;
  struct stat st;
  onDisk = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
  if (reopening && options.reportReopen && reporter)
    reporter(prefix + kind + ' ' + path + " was removed or replaced: opened again");
  if (onDisk == 0 && !header.isEmpty()) {
    // The header alone, now: a file of no records still shows what it is.
    const qsizetype held = used;
    used = 0;
    write();
    used = held;
  }
  return fd >= 0;
}

// Once in each period of the steady clock: writes once a second, a little
// early or late, still look at every second.
bool t_intervalFile::entryCheckDue() {
  if (options.entryCheckMs <= 0)
    return true;
  const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
  const qint64 period = ms / options.entryCheckMs;
  if (period == checkedPeriod)
    return false;
  checkedPeriod = period;
  return true;
}

bool t_intervalFile::entryGone() const {
  struct stat byName, byHandle;
  return ::stat(QFile::encodeName(name).constData(), &byName) != 0 || ::fstat(fd, &byHandle) != 0 ||
         byName.st_ino != byHandle.st_ino || byName.st_dev != byHandle.st_dev;
}

// Said once, with the first file it hit, until a write succeeds again; a
// failure of another kind or reason is said anew.
void t_intervalFile::report(const char* what, int error) {
  const QByteArray reason = QByteArray(std::strerror(error));
  const QByteArray key = what + reason;
  if (key == reported)
    return;
  reported = key;
  if (reporter)
    reporter(prefix + what + ' ' + kind + ' ' + QFile::encodeName(name) + ": " + reason);
}

char* t_intervalFile::room(qsizetype n) {
  if (capacity - used < n) {
    const qsizetype grown = qMax(2 * capacity, used + n);
    std::unique_ptr<char[]> larger(new char[size_t(grown)]);
    if (used > 0)
      std::memcpy(larger.get(), text.get(), size_t(used));
    text.swap(larger);
    capacity = grown;
  }
  return text.get() + used;
}

void t_intervalFile::add(const char* data, qsizetype size) {
  char* p = room(size);
  std::memcpy(p, data, size_t(size));
  commit(p + size);
}

namespace {
// 0, or the reason the bytes did not all go.
int writeAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      return ENOSPC;
    data += n;
    size -= n;
  }
  return 0;
}
} // namespace

bool t_intervalFile::write() {
  if (name.isEmpty()) {
    used = 0;
    return false;
  }
  // A file that failed is looked at each time: space may have come back
  // elsewhere, in a file that took its name.
  if (fd >= 0 && (!reported.isEmpty() || entryCheckDue())) {
    if (entryGone()) {
      closeNow();
      openNow(true, true);
    }
  }
  if (fd < 0 && (used == 0 || !openNow(appendWanted, false))) {
    used = 0;
    return false;
  }
  const bool headerDue = onDisk == 0 && !header.isEmpty();
  if (used == 0 && !headerDue)
    return true;
  const qint64 before = onDisk;
  int error = headerDue ? writeAll(fd, header.constData(), header.size()) : 0;
  if (error == 0)
    error = writeAll(fd, text.get(), used);
  const qsizetype piece = (headerDue ? header.size() : 0) + used;
  used = 0;
  if (error == 0) {
    onDisk = before + piece;
    reported.clear();
    return true;
  }
  // Cut back to the last whole record; a device that cannot be cut (such
  // as /dev/full) took nothing anyway.
  while (::ftruncate(fd, off_t(before)) != 0 && errno == EINTR) {
  }
  report("Cannot write", error);
  return false;
}
