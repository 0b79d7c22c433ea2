#ifndef VYRINTERVALFILE_H
#define VYRINTERVALFILE_H

// One output file of a writer (RINEX observation or navigation file, the
// plain-text file, a raw or correction file, the log): opened by name,
// appending or truncating; written in whole records only, so that a file
// never holds half an epoch or half a line; a failure said once with the
// file and the system's reason; reopened when its directory entry is gone.
// The writers differ only in what they write. Used by one thread at a time.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

// The name of a file that holds one interval: stem, day of year (3 digits),
// the interval part (fileIntervalPart), infix, '.', two-digit year, letter.
// nextStart, when given, receives the start of the next interval.
QString intervalFileName(const QString& stem, const QDateTime& time, const QString& interval,
                         const QString& infix, QChar letter, QDateTime* nextStart = nullptr);

class t_intervalFile {
 public:
  using t_reporter = std::function<void(const QByteArray& line)>;
  struct t_options {
    // How often a healthy file's directory entry is compared with the file
    // open; 0: at every write.
    int entryCheckMs = 1000;
    // Whether a file reopened because its entry was gone is said.
    bool reportReopen = true;
  };

  // kind names the file in log lines ("RINEX file"); prefix leads them
  // ("ABCD0: "); report receives each line (none: dropped).
  t_intervalFile(const QByteArray& kind, const QByteArray& prefix, const t_reporter& report);
  t_intervalFile(const QByteArray& kind, const QByteArray& prefix, const t_reporter& report,
                 const t_options& options);
  ~t_intervalFile();
  t_intervalFile(const t_intervalFile&) = delete;
  t_intervalFile& operator=(const t_intervalFile&) = delete;

  // Makes name the file written to, after writing what is pending to the
  // one before: appended to when append is set, else truncated. header goes
  // ahead of the first record whenever the file is empty (also after a
  // reopening). False when it did not open; every later write tries again.
  bool open(const QString& name, bool append, const QByteArray& header = QByteArray());
  // Writes what is pending and lets the file go; the next open starts anew.
  void close();
  bool isOpen() const { return fd >= 0; }
  // The file written to (also while it cannot be opened); empty before open.
  const QString& fileName() const { return name; }

  // Room for n more bytes of the record being made; what is written there
  // counts once commit is given its end.
  char* room(qsizetype n);
  void commit(const char* end) { used = end - text.get(); }
  void add(const char* data, qsizetype size);
  void add(const QByteArray& data) { add(data.constData(), data.size()); }
  qsizetype pendingSize() const { return used; }
  // Drops what is pending.
  void discard() { used = 0; }
  // What is pending becomes the header of the file open (see open), for a
  // header made after the file was opened.
  void takePendingAsHeader() {
    header = QByteArray(text.get(), used);
    used = 0;
  }

  // Hands what is pending to the file in one piece: all of it, or nothing
  // (a write cut short is cut back to the records before it). A failed
  // piece is dropped, said once until a write succeeds again, and the next
  // write tries again (a file that did not open is opened again first).
  bool write();

 private:
  bool openNow(bool append, bool reopening);
  bool entryCheckDue();
  bool entryGone() const;
  void report(const char* what, int error);
  void closeNow();

  QByteArray kind;
  QByteArray prefix;
  t_reporter reporter;
  t_options options;
  QString name;
  QByteArray header;
  int fd = -1;
  bool appendWanted = false;
  qint64 onDisk = 0;
  qint64 checkedPeriod = -1;
  // The failure last said; empty once a write succeeds.
  QByteArray reported;
  std::unique_ptr<char[]> text;
  qsizetype used = 0;
  qsizetype capacity = 0;
};

#endif
