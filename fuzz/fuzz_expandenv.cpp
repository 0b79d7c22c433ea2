// libFuzzer target for expandEnvVar on a path setting (the input, as UTF-8
// text), with a few variables set, one of them beyond ASCII and one holding
// a reference itself. The result must be what a plain left-to-right reading
// gives: every "${NAME}" (NAME not empty, without braces) replaced by the
// variable's value as UTF-8 text, or by nothing when it is unset; values are
// not read again, and everything else stays as it is.

#include <QString>
#include <cstdlib>

#include "fuzzsupport.h"
#include "vyrutils.h"

using fuzz::require;

namespace {

QString reference(const QString& text) {
  QString out;
  int i = 0;
  while (i < text.size()) {
    if (text.mid(i, 2) == QLatin1String("${")) {
      int end = i + 2;
      while (end < text.size() && text[end] != QLatin1Char('}') && text[end] != QLatin1Char('{'))
        ++end;
      if (end < text.size() && text[end] == QLatin1Char('}') && end > i + 2) {
        const QByteArray name = text.mid(i + 2, end - i - 2).toUtf8();
        const char* value = std::getenv(name.constData());
        out += QString::fromUtf8(value ? value : "");
        i = end + 1;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  qputenv("A", "/data/a");
  qputenv("B", "b");
  qputenv("HOME", "/home/j\xc3\xbcrgen");
  qputenv("LOOP", "${A}");
  qputenv("EMPTY", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  // A name with a NUL cannot name a variable.
  if (text.contains(QChar(0)))
    return 0;
  QString expanded = text;
  const QString& result = expandEnvVar(expanded);
  require(&result == &expanded, "not expanded in place");
  require(expanded == reference(text), "not the plain left-to-right expansion");
  if (!text.contains(QLatin1String("${")))
    require(expanded == text, "text without a reference changed");
  return 0;
}
