// Text helpers of the writer page: the character count, the generated title, line breaks,
// and the pieces of a line that the body editor highlights or selects as a whole.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

// Visible characters: one per grapheme cluster that holds a character above U+0020, so
// blanks, tabs and line breaks count 0, a full-width blank counts 1 and an emoji counts 1.
// A half-width voiced sound mark (U+FF9E, U+FF9F) counts on its own, as it is a character
// of its own in Shift-JIS.
int CountChars(QStringView text);
// The same for UTF-8 bytes (the body editor's buffer); pure ASCII takes a fast path.
int CountCharsUtf8(const char* data, qsizetype size);

// "無題 (yyyy.mm.dd[曜])" with the Japanese weekday, whatever the system locale.
QString UntitledTitle(const QDate& date);
// The store's date form: yyyymmdd as an integer.
qint32 DateNumber(const QDate& date);

// Every line break (CR LF, lone CR, lone LF) as CR LF.
QString JoinLinesCrLf(const QString& text);

// A stretch of a line, in UTF-16 units of that line.
struct TextSpan {
  enum Kind { Url, Mail, Quote };
  int start = 0;
  int length = 0;
  Kind kind = Url;
  bool operator==(const TextSpan& o) const {
    return start == o.start && length == o.length && kind == o.kind;
  }
};

// Web addresses (scheme:// or www.) and mail addresses of one line, in order.
QList<TextSpan> FindAddresses(QStringView line);
// Closed pairs of double quotes ("..." and “...”) of one line, quotes included.
QList<TextSpan> FindQuotes(QStringView line);

// The word around index of a line, as [start, end): a run of one kind of character
// (kanji, hiragana, katakana, Latin letters and digits, full-width letters and digits,
// blanks); a punctuation mark or symbol is a word of its own. Empty line: (0, 0).
QPair<int, int> WordRangeAt(QStringView line, int index);

// Bytes of the UTF-8 form of line.left(index), without building it.
int Utf8Offset(QStringView line, int index);
