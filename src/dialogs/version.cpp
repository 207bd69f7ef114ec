/*
 * Builds the About box's version text from the FileVersion resource. Whitespace and control
 * characters are trimmed from both ends, and a dotted a.b.c.d is shortened to a.bb.ddd, dropping
 * the third part.
 */
#include "version.h"

#include <QFile>

namespace {

QString TrimControls(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

int IntOr(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : fallback;
}

}  // namespace

QString FormatVersionText(const QString& fileVersion) {
  QString v = TrimControls(fileVersion);
  // A version with no dot, such as "beta", is returned trimmed but otherwise unchanged.
  if (!v.contains(QLatin1Char('.'))) return v;
  qsizetype dot = v.indexOf(QLatin1Char('.'));
  const int major = IntOr(v.left(dot), 0);
  v = v.mid(dot + 1);
  int minor = 0;
  dot = v.indexOf(QLatin1Char('.'));
  if (dot >= 0) {
    minor = IntOr(v.left(dot), 0);
    v = v.mid(dot + 1);
    dot = v.indexOf(QLatin1Char('.'));
    if (dot >= 0) v = v.mid(dot + 1);  // the third part is not shown
  }
  // An empty or non-numeric last part counts as 1.
  const int last = IntOr(v, 1);
  return QStringLiteral("%1.%2.%3")
      .arg(major)
      .arg(minor, 2, 10, QLatin1Char('0'))
      .arg(last, 3, 10, QLatin1Char('0'));
}

QString GetVersionText() {
  QFile file(QStringLiteral(":/version/FileVersion"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("Alpha 0.1");
  const QString version = QString::fromUtf8(file.readAll());
  if (TrimControls(version).isEmpty()) return QStringLiteral("Alpha 0.1");
  return FormatVersionText(version);
}
