/*
 * Counts visible characters, builds the untitled title and the date number, turns every line break
 * into CR LF, and finds the spans and word ranges that the body editor highlights or selects.
 * CountChars counts UTF-16 units directly when nothing reaches U+0300 and otherwise walks grapheme
 * clusters; CountCharsUtf8 counts ASCII bytes itself and hands the whole buffer to CountChars at
 * the first non-ASCII byte. WordRangeAt sorts code points with ClassOf and grows one run both ways
 * from the index, using PointStart and PointAt to keep surrogate pairs whole. Positions are UTF-16
 * units of the line given; Utf8Offset turns one into a byte offset.
 */
#include "stringfunction.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

bool IsHalfWidthSoundMark(char16_t c) { return c == 0xFF9E || c == 0xFF9F; }

// Grapheme clusters only join characters from U+0300 up; below that every visible
// character stands alone.
bool NeedsClusters(QStringView text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x300) return true;
  return false;
}

}  // namespace

int CountChars(QStringView text) {
  if (text.isEmpty()) return 0;
  int count = 0;
  // Fast path: each unit below U+0300 is a cluster of its own, so "a b\n" counts the two units
  // above U+0020, giving 2.
  if (!NeedsClusters(text)) {
    for (const QChar c : text)
      if (c.unicode() > 0x20) ++count;
    return count;
  }
  // QTextBoundaryFinder wants a QString; the line-sized pieces the editor passes are short.
  const QString copy = text.toString();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, copy);
  qsizetype from = 0;
  // Each [from, to) between boundaries is one cluster, counted once if it holds a unit above
  // U+0020 other than a sound mark; if "ｶﾞ" forms one cluster, ｶ adds 1 and ﾞ adds 1, giving 2.
  for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
    bool visible = false;
    for (qsizetype i = from; i < to; ++i) {
      const char16_t c = copy.at(i).unicode();
      if (IsHalfWidthSoundMark(c)) ++count;
      else if (c > 0x20) visible = true;
    }
    if (visible) ++count;
    from = to;
  }
  return count;
}

int CountCharsUtf8(const char* data, qsizetype size) {
  int count = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    // At the first byte of 0x80 or more, the ASCII count so far is dropped and the whole buffer is
    // decoded and counted again from the start.
    if (b >= 0x80) return CountChars(QString::fromUtf8(data, size));
    if (b > 0x20) ++count;
  }
  return count;
}

QString UntitledTitle(const QDate& date) {
  static const char16_t* const kWeekdays[] = {u"月", u"火", u"水", u"木", u"金", u"土", u"日"};
  // An invalid date takes weekday 1, so that kWeekdays[day - 1] stays inside the seven entries.
  const int day = date.isValid() ? date.dayOfWeek() : 1;
  return QStringLiteral("無題 (%1.%2.%3[%4])")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'))
      .arg(QString::fromUtf16(kWeekdays[day - 1]));
}

qint32 DateNumber(const QDate& date) {
  // The year times 10000 leaves the last four digits to month and day, so larger numbers are later
  // dates.
  return date.year() * 10000 + date.month() * 100 + date.day();
}

QString JoinLinesCrLf(const QString& text) {
  const QChar* d = text.constData();
  const qsizetype n = text.size();
  // The editor already ends its lines in CR LF: such a text is handed back as it is
  // (shared, not copied), which matters for a manuscript of megabytes.
  qsizetype i = 0;
  for (; i < n; ++i) {
    if (d[i] == u'\n') break;
    if (d[i] == u'\r') {
      if (i + 1 < n && d[i + 1] == u'\n') {
        ++i;
        continue;
      }
      break;
    }
  }
  if (i == n) return text;
  QString out;
  // The extra n / 32 leaves room for LFs that grow to CR LF; anything beyond that grows through
  // append.
  out.reserve(n + n / 32);
  qsizetype start = 0;
  for (i = 0; i < n; ++i) {
    const char16_t c = d[i].unicode();
    if (c != u'\r' && c != u'\n') continue;
    out.append(QStringView(d + start, i - start));
    out += QLatin1String("\r\n");
    // A CR LF pair is used up as one break, while a lone CR or LF each become CR LF: "a\nb\rc"
    // gives "a\r\nb\r\nc".
    if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  out.append(QStringView(d + start, n - start));
  return out;
}

QList<TextSpan> FindAddresses(QStringView line) {
  QList<TextSpan> spans;
  // Cheap test first: most lines hold no address at all.
  if (!line.contains(u'@') && !line.contains(QLatin1String("://")) &&
      !line.contains(QLatin1String("www."), Qt::CaseInsensitive))
    return spans;
  static const QRegularExpression kAddress(
      QStringLiteral(
          R"((?<url>(?:(?:https?|ftp|file)://|www\.)[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]+))"
          R"(|(?<mail>(?:mailto:)?[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+))"),
      QRegularExpression::CaseInsensitiveOption);
  const QString text = line.toString();
  auto it = kAddress.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    // Only the alternative that matched has a start of 0 or more, which tells a web address from a
    // mail address.
    const bool url = m.capturedStart(u"url") >= 0;
    int start = int(m.capturedStart());
    int length = int(m.capturedLength());
    if (url) {
      // Sentence punctuation and an unmatched closing bracket after an address are not
      // part of it.
      while (length > 0) {
        const QChar last = text.at(start + length - 1);
        if (QStringLiteral(".,;:!?'").contains(last)) {
          --length;
        } else if (last == u')' &&
                   text.mid(start, length).count(u'(') < text.mid(start, length).count(u')')) {
          --length;
        } else {
          break;
        }
      }
    }
    // Mail addresses are kept as matched, without trimming.
    if (length > 0) spans.append({start, length, url ? TextSpan::Url : TextSpan::Mail});
  }
  return spans;
}

QList<TextSpan> FindQuotes(QStringView line) {
  QList<TextSpan> spans;
  // open < 0 means no quote is pending; a quote still open at the end of the line gives no span,
  // and while one is open, other opening quotes are plain text.
  qsizetype open = -1;
  char16_t closing = 0;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const char16_t c = line.at(i).unicode();
    if (open < 0) {
      if (c == u'"') { open = i; closing = u'"'; }
      else if (c == u'\u201C') { open = i; closing = u'\u201D'; }
    } else if (c == closing) {
      spans.append({int(open), int(i - open + 1), TextSpan::Quote});
      open = -1;
    }
  }
  return spans;
}

namespace {

enum class CharClass { Blank, Latin, Hiragana, Katakana, Kanji, FullWidthAlnum, Other, Mark };

CharClass ClassOf(char32_t c) {
  // U+3000, the full-width blank, is a blank, so runs of it select together.
  if (c <= 0x20 || c == 0x3000) return CharClass::Blank;
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
      c == u'_')
    return CharClass::Latin;
  // U+309B and U+309C are left out here, and U+30FB is left out of the next test, so they fall
  // through to the later tests.
  if (c >= 0x3041 && c <= 0x309F && c != 0x309B && c != 0x309C) return CharClass::Hiragana;
  if ((c >= 0x30A1 && c <= 0x30FF && c != 0x30FB) || (c >= 0xFF66 && c <= 0xFF9F) ||
      (c >= 0x31F0 && c <= 0x31FF))
    return CharClass::Katakana;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF) || c == 0x3005 ||
      c == 0x3006 || c == 0x3007)
    return CharClass::Kanji;
  if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))
    return CharClass::FullWidthAlnum;
  // Letters, digits and marks outside the ranges above share one class and join each other's runs.
  if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) return CharClass::Other;
  return CharClass::Mark;  // punctuation and symbols: one at a time
}

// Start of the code point holding index (steps back over a low surrogate).
qsizetype PointStart(QStringView s, qsizetype i) {
  // Steps back only over a whole pair; a lone surrogate stands as one unit.
  if (i > 0 && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate()) return i - 1;
  return i;
}

char32_t PointAt(QStringView s, qsizetype i, qsizetype* width) {
  if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
    *width = 2;
    return QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
  }
  *width = 1;
  return s.at(i).unicode();
}

}  // namespace

QPair<int, int> WordRangeAt(QStringView line, int index) {
  // Line breaks are not part of a word.
  qsizetype size = line.size();
  while (size > 0 && (line.at(size - 1) == u'\n' || line.at(size - 1) == u'\r')) --size;
  line = line.first(size);
  if (line.isEmpty()) return {0, 0};
  // An index past the end is clamped: on a 5-unit line, index 99 starts from unit 4.
  qsizetype at = qBound(qsizetype(0), qsizetype(index), line.size() - 1);
  at = PointStart(line, at);
  qsizetype width = 0;
  const CharClass cls = ClassOf(PointAt(line, at, &width));
  qsizetype end = at + width;
  if (cls == CharClass::Mark) return {int(at), int(end)};
  while (end < line.size()) {
    qsizetype w = 0;
    const char32_t c = PointAt(line, end, &w);
    const CharClass next = ClassOf(c);
    // The prolonged sound mark belongs to kana on either side.
    const bool joins = next == cls || (c == 0x30FC && cls == CharClass::Hiragana) ||
                       (QChar::isMark(c) && cls != CharClass::Blank);
    if (!joins) break;
    end += w;
  }
  qsizetype start = at;
  // Walks back under the same joining rule, one code point at a time.
  while (start > 0) {
    const qsizetype prev = PointStart(line, start - 1);
    qsizetype w = 0;
    const char32_t c = PointAt(line, prev, &w);
    const CharClass before = ClassOf(c);
    const bool joins = before == cls || (c == 0x30FC && cls == CharClass::Hiragana) ||
                       (QChar::isMark(c) && cls != CharClass::Blank);
    if (!joins) break;
    start = prev;
  }
  return {int(start), int(end)};
}

int Utf8Offset(QStringView line, int index) {
  int bytes = 0;
  // An index past the end counts the whole line; a negative one gives 0.
  const qsizetype stop = qMin<qsizetype>(index, line.size());
  for (qsizetype i = 0; i < stop; ++i) {
    const char16_t c = line.at(i).unicode();
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (QChar::isHighSurrogate(c) && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
      bytes += 4;
      ++i;
    } else bytes += 3;
  }
  return bytes;
}
