// A small XML-RPC codec on QXmlStreamWriter/QXmlStreamReader.
//
// Values are QVariants: QString (string), int (int/i4), bool (boolean), double, QDateTime
// (dateTime.iso8601, sent and read as UTC), QByteArray (base64), QVariantMap (struct) and
// QVariantList (array). Debian's XML-RPC libraries block or bring an HTTP stack of their own;
// this one only turns values into bytes and back, so the network code stays asynchronous.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace xmlrpc {

// The outcome of encoding: the document, or why it cannot be sent (error, in Japanese).
struct Encoded {
  QByteArray xml;
  QString error;
  bool ok() const { return error.isEmpty(); }
};

// The outcome of reading a call or a response. A fault is a well-formed answer; `error` is
// set only when the bytes are not an XML-RPC document we can read.
struct Decoded {
  QString method;            // methodCall only
  QVariantList params;       // methodCall, or the one value of a methodResponse
  bool fault = false;
  int faultCode = 0;
  QString faultString;
  QString error;
  bool ok() const { return error.isEmpty(); }
  QVariant value() const { return params.isEmpty() ? QVariant() : params.first(); }
};

Encoded EncodeCall(const QString& method, const QVariantList& params);
Encoded EncodeResponse(const QVariant& value);
Encoded EncodeFault(int code, const QString& text);

Decoded DecodeCall(const QByteArray& xml);
Decoded DecodeResponse(const QByteArray& xml);

// The first character XML 1.0 cannot carry (controls other than tab, LF and CR, U+FFFE,
// U+FFFF, lone surrogates) as its index, or -1. WordPress answers such a body with fault
// -32700, so the caller is told before anything is sent.
qsizetype FirstUnsendable(const QString& text);

// dateTime.iso8601 as XML-RPC servers write it ("20240131T09:05:00", with or without "Z",
// dashes or colons); invalid QDateTime when it is none of these.
QDateTime ParseDateTime(const QString& text);

}  // namespace xmlrpc
