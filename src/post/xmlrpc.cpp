/*
 * Turns QVariant values into XML-RPC calls, responses and faults through Writer, and reads calls
 * and responses back through Reader after KeepRawCr has protected raw carriage returns. Both sides
 * keep only the first error, in Japanese, naming the field and line where they can. Finish and
 * Done then drop partial XML or values, so a result carries either its data or an error. Carriage
 * returns travel as &#13; in both directions, because an XML parser would otherwise fold them into
 * line feeds.
 */
#include "xmlrpc.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <limits>

namespace xmlrpc {

namespace {

// Allows the characters an XML 1.0 document may carry: tab, LF, CR and everything from U+0020 up
// except surrogates, U+FFFE and U+FFFF.
bool Sendable(char32_t c) {
  if (c == 0x9 || c == 0xA || c == 0xD) return true;
  if (c < 0x20) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;  // only reached for a lone surrogate
  return c != 0xFFFE && c != 0xFFFF;
}

QString CodePoint(char32_t c) {
  return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

// Writes one XML-RPC value tree into the caller's byte array; the first error is kept and later
// ones are ignored.
class Writer {
 public:
  explicit Writer(QByteArray* out) : w_(out) {}

  QXmlStreamWriter& xml() { return w_; }
  const QString& error() const { return error_; }

  bool Value(const QVariant& v, const QString& where) {
    w_.writeStartElement(QStringLiteral("value"));
    const bool ok = Typed(v, where);
    w_.writeEndElement();
    return ok;
  }

 private:
  bool Fail(const QString& text) {
    if (error_.isEmpty()) error_ = text;
    return false;
  }

  // CR goes as a character reference: a parser folds a literal CR LF (and a lone CR) into LF.
  bool Text(const QString& s, const QString& where) {
    const qsizetype bad = FirstUnsendable(s);
    if (bad >= 0) {
      const char32_t c = s.at(bad).unicode();
      const qsizetype line = s.left(bad).count(QLatin1Char('\n')) + 1;
      return Fail(QStringLiteral("%1の%2行目に XML-RPC で送れない文字 %3 があります。"
                                 "制御文字を取り除いてから、もう一度送ってください。")
                      .arg(where.isEmpty() ? QStringLiteral("送る値") : where)
                      .arg(line)
                      .arg(CodePoint(c)));
    }
    // The text is written in runs between CRs: "a\r\nb" goes as "a", then the reference &#13;,
    // then "\nb".
    qsizetype from = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
      if (s.at(i) != QLatin1Char('\r')) continue;
      if (i > from) w_.writeCharacters(s.mid(from, i - from));
      w_.writeEntityReference(QStringLiteral("#13"));
      from = i + 1;
    }
    if (from < s.size()) w_.writeCharacters(s.mid(from));
    return true;
  }

  bool Typed(const QVariant& v, const QString& where) {
    switch (v.typeId()) {
      case QMetaType::QString:
        w_.writeStartElement(QStringLiteral("string"));
        if (!Text(v.toString(), where)) return false;
        w_.writeEndElement();
        return true;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong: {
        // XML-RPC's int is 32-bit, so any integer outside INT_MIN..INT_MAX is refused rather than
        // cut, and an unsigned 64-bit value is also compared as unsigned. For example, 3000000000
        // as LongLong fails with the field's name.
        bool fits = false;
        const qlonglong n = v.toLongLong(&fits);
        if (!fits || (v.typeId() == QMetaType::ULongLong &&
                      v.toULongLong() > quint64(std::numeric_limits<int>::max())) ||
            n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
          return Fail(QStringLiteral("%1の数値 %2 は XML-RPC の整数（32 ビット）に収まりません。")
                          .arg(where, v.toString()));
        w_.writeTextElement(QStringLiteral("int"), QString::number(n));
        return true;
      }
      case QMetaType::Bool:
        w_.writeTextElement(QStringLiteral("boolean"),
                            v.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        return true;
      case QMetaType::Double:
      case QMetaType::Float: {
        const double d = v.toDouble();
        // NaN and infinities have no XML-RPC form and are refused.
        if (!qIsFinite(d))
          return Fail(QStringLiteral("%1の数値 %2 は XML-RPC で送れません。").arg(where).arg(d));
        w_.writeTextElement(QStringLiteral("double"),
                            QString::number(d, 'g', QLocale::FloatingPointShortest));
        return true;
      }
      case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        if (!t.isValid())
          return Fail(QStringLiteral("%1の日時が正しくありません。").arg(where));
        w_.writeTextElement(QStringLiteral("dateTime.iso8601"),
                            t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss")));
        return true;
      }
      case QMetaType::QByteArray:
        w_.writeTextElement(QStringLiteral("base64"), QString::fromLatin1(v.toByteArray().toBase64()));
        return true;
      case QMetaType::QVariantMap:
      case QMetaType::QVariantHash: {
        // A QVariantHash is converted to a map, so members always come out sorted by name.
        const QVariantMap map = v.toMap();
        w_.writeStartElement(QStringLiteral("struct"));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
          w_.writeStartElement(QStringLiteral("member"));
          w_.writeStartElement(QStringLiteral("name"));
          if (!Text(it.key(), where)) return false;
          w_.writeEndElement();
          // The member's name becomes the field named in error messages for its value: a control
          // character in a "description" member is reported under "description".
          if (!Value(it.value(), it.key())) return false;
          w_.writeEndElement();
        }
        w_.writeEndElement();
        return true;
      }
      case QMetaType::QVariantList:
      case QMetaType::QStringList: {
        w_.writeStartElement(QStringLiteral("array"));
        w_.writeStartElement(QStringLiteral("data"));
        // Every item is reported under the array's own field name.
        for (const QVariant& item : v.toList())
          if (!Value(item, where)) return false;
        w_.writeEndElement();
        w_.writeEndElement();
        return true;
      }
      default:
        // An invalid QVariant has no type name and is reported as "null".
        return Fail(QStringLiteral("%1の値（%2）は XML-RPC で送れない種類です。")
                        .arg(where.isEmpty() ? QStringLiteral("送る値") : where,
                             QString::fromLatin1(v.typeName() ? v.typeName() : "null")));
    }
  }

  QXmlStreamWriter w_;
  QString error_;
};

// Only one of xml and error is set: on an error, the partly written XML is dropped.
Encoded Finish(const QByteArray& xml, const QString& error) {
  Encoded out;
  if (error.isEmpty())
    out.xml = xml;
  else
    out.error = error;
  return out;
}

// Servers (WordPress among them) write a CR of a value raw, and an XML parser folds a raw
// CR LF into LF. Outside markup a raw CR can only be a value's, so it is kept as a reference.
QByteArray KeepRawCr(const QByteArray& xml) {
  if (!xml.contains('\r')) return xml;
  static const QByteArray kCdataOpen("<![CDATA["), kCdataClose("]]>");
  QByteArray out;
  out.reserve(xml.size() + xml.count('\r') * 4);
  // Only inside the root element: character data before or after it is an error.
  static const QRegularExpression rootTag(QStringLiteral("<[A-Za-z_]"));
  const qsizetype root = QString::fromLatin1(xml).indexOf(rootTag);
  // Bytes after the last '>' are outside the document and are copied as they are.
  const qsizetype last = xml.lastIndexOf('>');
  bool inTag = false;
  for (qsizetype i = 0; i < xml.size(); ++i) {
    const char c = xml.at(i);
    if (root < 0 || i < root || i > last) {
      out += c;
      continue;
    }
    // CDATA is copied whole with its CRs, since a character reference inside CDATA would be read
    // as plain text; an unclosed section copies the rest of the input.
    if (!inTag && c == '<' && xml.mid(i, kCdataOpen.size()) == kCdataOpen) {
      const qsizetype end = xml.indexOf(kCdataClose, i);
      const qsizetype stop = end < 0 ? xml.size() : end + kCdataClose.size();
      out += xml.mid(i, stop - i);
      i = stop - 1;
      continue;
    }
    // A CR between '<' and '>' is whitespace of the markup, not a value's, and is left alone.
    if (c == '<') inTag = true;
    if (c == '>') inTag = false;
    if (c == '\r' && !inTag)
      out += "&#13;";
    else
      out += c;
  }
  return out;
}

class Reader {
 public:
  // Every input is read after KeepRawCr, so a CR that a server wrote raw survives into the value.
  explicit Reader(const QByteArray& xml) : r_(KeepRawCr(xml)) {}

  Decoded Call() {
    Decoded out;
    if (!Expect(QStringLiteral("methodCall"))) return Done(out);
    if (!Expect(QStringLiteral("methodName"))) return Done(out);
    out.method = r_.readElementText().trimmed();
    // <params> is optional in a call; with none, params stays empty.
    if (r_.readNextStartElement()) {
      if (r_.name() != QLatin1String("params")) {
        Fail(QStringLiteral("<params> のあるべき所に <%1> があります").arg(r_.name()));
        return Done(out);
      }
      while (r_.readNextStartElement()) {
        if (r_.name() != QLatin1String("param") || !Expect(QStringLiteral("value"))) {
          Fail(QStringLiteral("<param><value> がありません"));
          return Done(out);
        }
        out.params.append(Value());
        if (!error_.isEmpty()) return Done(out);
        r_.skipCurrentElement();  // the rest of <param>
      }
      r_.skipCurrentElement();  // the rest of <methodCall>
    }
    return Done(out);
  }

  // Only the first <param> of a response is read. A <fault> must hold a struct with faultCode; a
  // missing faultString reads as empty.
  Decoded Response() {
    Decoded out;
    if (!Expect(QStringLiteral("methodResponse"))) return Done(out);
    if (!r_.readNextStartElement()) {
      Fail(QStringLiteral("<methodResponse> が空です"));
      return Done(out);
    }
    if (r_.name() == QLatin1String("fault")) {
      if (!Expect(QStringLiteral("value"))) return Done(out);
      const QVariant fault = Value();
      if (!error_.isEmpty()) return Done(out);
      const QVariantMap map = fault.toMap();
      if (fault.typeId() != QMetaType::QVariantMap || !map.contains(QStringLiteral("faultCode"))) {
        Fail(QStringLiteral("<fault> に faultCode がありません"));
        return Done(out);
      }
      out.fault = true;
      // toInt also turns a faultCode sent as a string of digits into its number.
      out.faultCode = map.value(QStringLiteral("faultCode")).toInt();
      out.faultString = map.value(QStringLiteral("faultString")).toString();
    } else if (r_.name() == QLatin1String("params")) {
      if (!Expect(QStringLiteral("param")) || !Expect(QStringLiteral("value"))) return Done(out);
      out.params.append(Value());
    } else {
      Fail(QStringLiteral("<params> も <fault> もありません（<%1>）").arg(r_.name()));
    }
    return Done(out);
  }

 private:
  void Fail(const QString& why) {
    if (error_.isEmpty()) error_ = why;
  }

  // On any error, a fresh Decoded holding only the message is returned, so params read before the
  // error never escape.
  Decoded Done(Decoded out) {
    // Read to the end so that a broken tail (a PHP warning after the document) is noticed.
    while (error_.isEmpty() && !r_.atEnd()) r_.readNext();
    if (error_.isEmpty() && r_.hasError())
      error_ = QStringLiteral("%1（%2行目）").arg(r_.errorString()).arg(r_.lineNumber());
    if (!error_.isEmpty()) {
      Decoded bad;
      bad.error = QStringLiteral("XML-RPC の応答として読めません: %1").arg(error_);
      return bad;
    }
    return out;
  }

  bool Expect(const QString& name) {
    if (!r_.readNextStartElement()) {
      // A parser error is reported with its own text and line; otherwise the element was simply
      // absent.
      Fail(r_.hasError() ? QStringLiteral("%1（%2行目）").arg(r_.errorString()).arg(r_.lineNumber())
                         : QStringLiteral("<%1> がありません").arg(name));
      return false;
    }
    if (r_.name() != name) {
      Fail(QStringLiteral("<%1> のあるべき所に <%2> があります").arg(name, r_.name()));
      return false;
    }
    return true;
  }

  // Positioned on <value>; leaves the reader on </value>.
  QVariant Value() {
    // Text before a type element is dropped. Text alone, e.g. <value>abc</value>, is the string
    // "abc", and comments between pieces of it are skipped.
    QString text;
    while (!r_.atEnd()) {
      r_.readNext();
      if (r_.isCharacters()) {
        text += r_.text();
      } else if (r_.isStartElement()) {
        QVariant v = Typed();
        if (!error_.isEmpty()) return {};
        // Only blanks may follow the typed element inside <value>.
        while (!r_.atEnd()) {
          r_.readNext();
          if (r_.isEndElement()) return v;
          if (r_.isCharacters() && r_.isWhitespace()) continue;
          if (r_.isComment()) continue;
          Fail(QStringLiteral("<value> の中に余分な内容があります（%1行目）").arg(r_.lineNumber()));
          return {};
        }
      } else if (r_.isEndElement()) {
        return text;  // a value without a type element is a string
      }
    }
    Fail(r_.hasError() ? QStringLiteral("%1（%2行目）").arg(r_.errorString()).arg(r_.lineNumber())
                       : QStringLiteral("<value> が閉じていません"));
    return {};
  }

  QString Leaf() {
    return r_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
  }

  QVariant Typed() {
    const QString type = r_.name().toString();
    const int line = int(r_.lineNumber());
    // Reports the element's name, its text and the line where the element started.
    auto bad = [&](const QString& text) {
      Fail(QStringLiteral("<%1> の値「%2」が正しくありません（%3行目）").arg(type, text).arg(line));
      return QVariant();
    };
    if (type == QLatin1String("string")) return Leaf();
    if (type == QLatin1String("int") || type == QLatin1String("i4") || type == QLatin1String("i8")) {
      const QString text = Leaf();
      bool ok = false;
      const qlonglong n = text.trimmed().toLongLong(&ok);
      if (!ok) return bad(text);
      // A value inside the 32-bit range comes back as int; a wider one, e.g. an i8 of 5000000000,
      // comes back as qlonglong. "i4" and "i8" are read like "int".
      if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
        return int(n);
      return n;
    }
    if (type == QLatin1String("boolean")) {
      const QString text = Leaf().trimmed();
      // Only the text 1 or 0 is a boolean; "true" is refused.
      if (text == QLatin1String("1")) return true;
      if (text == QLatin1String("0")) return false;
      return bad(text);
    }
    if (type == QLatin1String("double")) {
      const QString text = Leaf();
      bool ok = false;
      const double d = text.trimmed().toDouble(&ok);
      if (!ok) return bad(text);
      return d;
    }
    if (type == QLatin1String("dateTime.iso8601")) {
      const QString text = Leaf();
      const QDateTime t = ParseDateTime(text.trimmed());
      if (!t.isValid()) return bad(text);
      return t;
    }
    if (type == QLatin1String("base64")) {
      QString text = Leaf();
      // Whitespace, such as line breaks in wrapped base64, is removed before strict decoding; a
      // failure quotes only the first 20 characters.
      text.remove(QRegularExpression(QStringLiteral("\\s")));
      auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) return bad(text.left(20));
      return decoded.decoded;
    }
    if (type == QLatin1String("nil")) {
      r_.skipCurrentElement();
      return {};
    }
    if (type == QLatin1String("struct")) {
      QVariantMap map;
      while (r_.readNextStartElement()) {
        if (r_.name() != QLatin1String("member")) {
          Fail(QStringLiteral("<struct> の中に <%1> があります（%2行目）").arg(r_.name()).arg(r_.lineNumber()));
          return {};
        }
        QString name;
        bool named = false, valued = false;
        QVariant v;
        while (r_.readNextStartElement()) {
          // <name> and <value> may come in either order. A repeated child replaces the earlier
          // one, and a repeated member name replaces the earlier member.
          if (r_.name() == QLatin1String("name")) {
            name = Leaf();
            named = true;
          } else if (r_.name() == QLatin1String("value")) {
            v = Value();
            valued = true;
          } else {
            Fail(QStringLiteral("<member> の中に <%1> があります").arg(r_.name()));
          }
          if (!error_.isEmpty()) return {};
        }
        if (!named || !valued) {
          Fail(QStringLiteral("<member> に name か value がありません（%1行目）").arg(r_.lineNumber()));
          return {};
        }
        map.insert(name, v);
      }
      // A parser error inside the struct yields an invalid value even when no message was set
      // here; Done then reports it.
      return error_.isEmpty() && !r_.hasError() ? QVariant(map) : QVariant();
    }
    if (type == QLatin1String("array")) {
      QVariantList list;
      if (!r_.readNextStartElement() || r_.name() != QLatin1String("data")) {
        Fail(QStringLiteral("<array> に <data> がありません（%1行目）").arg(line));
        return {};
      }
      while (r_.readNextStartElement()) {
        if (r_.name() != QLatin1String("value")) {
          Fail(QStringLiteral("<data> の中に <%1> があります").arg(r_.name()));
          return {};
        }
        list.append(Value());
        if (!error_.isEmpty()) return {};
      }
      // The reader stops on </data>; this moves it to </array>.
      r_.skipCurrentElement();  // </array>
      return list;
    }
    Fail(QStringLiteral("知らない型 <%1> です（%2行目）").arg(type).arg(line));
    return {};
  }

  QXmlStreamReader r_;
  QString error_;
};

}  // namespace

// Returns the UTF-16 index of the first character XML cannot carry, or -1: "a" followed by U+0001
// gives 1, an emoji pair gives -1, and a lone surrogate gives its own index.
qsizetype FirstUnsendable(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;  // a pair is one character beyond the BMP, always sendable
      continue;
    }
    if (!Sendable(c.unicode())) return i;
  }
  return -1;
}

QDateTime ParseDateTime(const QString& text) {
  // Dashes, colons and a final Z are removed, so both yyyyMMddTHH:mm:ss and the extended ISO form
  // with dashes match one pattern. Fractions, or an offset other than Z, make the result invalid.
  QString t = text;
  t.remove(QLatin1Char('-'));
  t.remove(QLatin1Char(':'));
  if (t.endsWith(QLatin1Char('Z'))) t.chop(1);
  QDateTime out = QDateTime::fromString(t, QStringLiteral("yyyyMMdd'T'HHmmss"));
  if (!out.isValid()) return {};
  out.setTimeSpec(Qt::UTC);
  return out;
}

Encoded EncodeCall(const QString& method, const QVariantList& params) {
  QByteArray xml;
  Writer w(&xml);
  w.xml().writeStartDocument();
  w.xml().writeStartElement(QStringLiteral("methodCall"));
  w.xml().writeTextElement(QStringLiteral("methodName"), method);
  w.xml().writeStartElement(QStringLiteral("params"));
  for (const QVariant& p : params) {
    w.xml().writeStartElement(QStringLiteral("param"));
    // The first parameter that cannot be encoded stops the loop; writeEndDocument closes any open
    // elements, and Finish keeps only the error.
    if (!w.Value(p, QString())) break;
    w.xml().writeEndElement();
  }
  w.xml().writeEndDocument();
  return Finish(xml, w.error());
}

Encoded EncodeResponse(const QVariant& value) {
  QByteArray xml;
  Writer w(&xml);
  w.xml().writeStartDocument();
  w.xml().writeStartElement(QStringLiteral("methodResponse"));
  w.xml().writeStartElement(QStringLiteral("params"));
  w.xml().writeStartElement(QStringLiteral("param"));
  // The result of Value is not needed here: its error, if any, is read through w.error().
  w.Value(value, QString());
  w.xml().writeEndDocument();
  return Finish(xml, w.error());
}

Encoded EncodeFault(int code, const QString& text) {
  QByteArray xml;
  Writer w(&xml);
  w.xml().writeStartDocument();
  w.xml().writeStartElement(QStringLiteral("methodResponse"));
  w.xml().writeStartElement(QStringLiteral("fault"));
  // A fault is the struct of faultCode and faultString, written through the same Writer, so a
  // control character in the text fails the same way.
  w.Value(QVariantMap{{QStringLiteral("faultCode"), code}, {QStringLiteral("faultString"), text}},
          QString());
  w.xml().writeEndDocument();
  return Finish(xml, w.error());
}

Decoded DecodeCall(const QByteArray& xml) { return Reader(xml).Call(); }
Decoded DecodeResponse(const QByteArray& xml) { return Reader(xml).Response(); }

}  // namespace xmlrpc
