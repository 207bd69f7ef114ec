// The XML-RPC codec: round trips, what it refuses to send, faults and broken answers.
#include <QDateTime>
#include <QTest>
#include <QTimeZone>

#include "xmlrpc.h"

// Each test slot below pairs with a matching _data slot; QTest runs the slot once per row that the
// _data slot adds, and QFETCH reads that row's columns by name.
class TestXmlRpc : public QObject {
  Q_OBJECT
 private slots:
  void roundTrip_data();
  void roundTrip();
  void crGoesAsReference();
  void refused_data();
  void refused();
  void response_data();
  void response();
  void fault_data();
  void fault();
  void malformed_data();
  void malformed();
  void dateTime_data();
  void dateTime();
};

namespace {

// Wraps a single value fragment in a methodResponse with one param, indented with spaces and LFs,
// so every row built with it also checks that whitespace between elements is skipped.
QByteArray Response(const QByteArray& value) {
  return "<?xml version=\"1.0\"?>\n<methodResponse>\n  <params>\n    <param>\n      " + value +
         "\n    </param>\n  </params>\n</methodResponse>\n";
}

}  // namespace

// Every row here must come back unchanged both as a call parameter and as a response value, so
// each type the encoder accepts is covered once, with its edge values.
void TestXmlRpc::roundTrip_data() {
  QTest::addColumn<QVariant>("value");
  // A whole-second UTC time, so a text form that carries only seconds can still give back an equal
  // QDateTime.
  const QDateTime when(QDate(2024, 1, 31), QTime(9, 5, 7), Qt::UTC);
  QTest::newRow("empty string") << QVariant(QString());
  QTest::newRow("ascii") << QVariant(QStringLiteral("hello"));
  // Characters outside the BMP are surrogate pairs in a QString, and the last character is
  // followed by a combining mark; pairs must pass through whole, while refused() rejects a lone
  // half.
  QTest::newRow("japanese and beyond the BMP")
      << QVariant(QStringLiteral("𠮷野家の髙﨑さん 👨‍👩‍👧‍👦 か\u3099"));
  // Quotes, apostrophes, the CDATA end and an already escaped entity must all be escaped on the
  // way out so the decoder returns them literally, not as markup or a decoded "&".
  QTest::newRow("markup characters") << QVariant(QStringLiteral("& < > \" ' ]]> &amp;"));
  QTest::newRow("user html") << QVariant(QStringLiteral("<p class=\"x\">a<br />\r\nb</p><!-- c -->"));
  QTest::newRow("CR LF") << QVariant(QStringLiteral("line1\r\nline2\r\n"));
  // An XML parser turns a raw CR or CR LF in text into LF; these rows come back exactly only
  // because CR is written as a reference (see crGoesAsReference).
  QTest::newRow("lone CR and LF") << QVariant(QStringLiteral("a\rb\nc\r"));
  // Whitespace-only and edge whitespace must not be trimmed from string values.
  QTest::newRow("tab and blanks") << QVariant(QStringLiteral("\t a \t\n  "));
  QTest::newRow("int zero") << QVariant(0);
  // Both ends of the 32-bit range; wider integers are refused when sending (see refused_data).
  QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min());
  QTest::newRow("int max") << QVariant(std::numeric_limits<int>::max());
  QTest::newRow("true") << QVariant(true);
  QTest::newRow("false") << QVariant(false);
  // 0.1 has no exact binary form, so the written text must carry enough digits to read back an
  // equal double.
  QTest::newRow("double tenth") << QVariant(0.1);
  QTest::newRow("double small") << QVariant(-1.5e-7);
  QTest::newRow("double large") << QVariant(1e300);
  QTest::newRow("dateTime") << QVariant(when);
  // The explicit length keeps the embedded NUL that the literal would otherwise end at; a
  // QByteArray travels as base64.
  QTest::newRow("base64 with NUL") << QVariant(QByteArray("\0\x01\xff binary", 10));
  // Empty base64, struct and array must decode to the same empty type, not to a null or a string.
  QTest::newRow("empty base64") << QVariant(QByteArray());
  QTest::newRow("empty struct") << QVariant(QVariantMap());
  QTest::newRow("empty array") << QVariant(QVariantList());
  // A struct holding a string, an array, a nested struct and a dateTime, with a non-ASCII member
  // name.
  QTest::newRow("struct nested") << QVariant(QVariantMap{
      {QStringLiteral("title"), QStringLiteral("題名")},
      {QStringLiteral("categories"), QVariantList{QStringLiteral("日記"), QStringLiteral("旅")}},
      {QStringLiteral("inner"), QVariantMap{{QStringLiteral("n"), 3}, {QStringLiteral("ok"), true}}},
      {QStringLiteral("名前"), when}});
  // The last element is an array holding an empty struct, so nesting in both directions is
  // covered.
  QTest::newRow("array mixed") << QVariant(QVariantList{1, QStringLiteral("two"), 3.5, false,
                                                        QVariantList{QVariantMap()}});
}

// Sends the value as the second parameter after the string "1", so the check also shows params
// keep their order and count.
void TestXmlRpc::roundTrip() {
  QFETCH(QVariant, value);
  // As a call's parameter (what we send) ...
  const xmlrpc::Encoded call = xmlrpc::EncodeCall(QStringLiteral("demo.echo"),
                                                  {QStringLiteral("1"), value});
  QVERIFY2(call.ok(), qPrintable(call.error));
  const xmlrpc::Decoded back = xmlrpc::DecodeCall(call.xml);
  // On failure the message appends the generated XML to show what could not be read back.
  QVERIFY2(back.ok(), qPrintable(back.error + QString::fromUtf8(call.xml)));
  QCOMPARE(back.method, QStringLiteral("demo.echo"));
  QCOMPARE(back.params.size(), 2);
  QCOMPARE(back.params.at(1), value);
  // ... and as a response (what we read).
  const xmlrpc::Encoded response = xmlrpc::EncodeResponse(value);
  QVERIFY2(response.ok(), qPrintable(response.error));
  const xmlrpc::Decoded read = xmlrpc::DecodeResponse(response.xml);
  QVERIFY2(read.ok(), qPrintable(read.error));
  QVERIFY(!read.fault);
  QCOMPARE(read.value(), value);
}

// A raw CR would be turned into LF by the reader, so the encoder writes each CR as "&#13;"; this
// input has two CRs, so two references and no raw CR byte in the document, while LF needs no
// reference.
void TestXmlRpc::crGoesAsReference() {
  const xmlrpc::Encoded call =
      xmlrpc::EncodeCall(QStringLiteral("m"), {QStringLiteral("a\r\nb\rc")});
  QVERIFY(call.ok());
  QVERIFY2(!call.xml.contains('\r'), call.xml.constData());
  QCOMPARE(call.xml.count("&#13;"), 2);
}

// The expected column is only a substring of the error, so each message may carry more wording
// around it.
void TestXmlRpc::refused_data() {
  QTest::addColumn<QVariant>("value");
  QTest::addColumn<QString>("expected");  // a part of the message
  // The message names the struct member, the line of its text counted from 1 (here the second,
  // after one LF) and the code point found there.
  QTest::newRow("SOH on line 2")
      << QVariant(QVariantMap{{QStringLiteral("description"), QStringLiteral("a\nb\x01")}})
      << QStringLiteral("descriptionの2行目に XML-RPC で送れない文字 U+0001");
  // Vertical tab, ESC, NUL and U+FFFE are outside the characters XML 1.0 allows, unlike tab, LF
  // and CR, which the round trip rows send.
  QTest::newRow("vertical tab") << QVariant(QStringLiteral("a\vb"))
                                << QStringLiteral("U+000B");
  QTest::newRow("escape") << QVariant(QStringLiteral("\x1b[0m")) << QStringLiteral("U+001B");
  QTest::newRow("NUL") << QVariant(QString(QChar(0))) << QStringLiteral("U+0000");
  QTest::newRow("U+FFFE") << QVariant(QString(QChar(0xFFFE))) << QStringLiteral("U+FFFE");
  // An unpaired surrogate is not a character at all and is reported by its own code unit, whether
  // it stands before other text or at the very end.
  QTest::newRow("lone high surrogate")
      << QVariant(QString(QChar(0xD842)) + QStringLiteral("x")) << QStringLiteral("U+D842");
  QTest::newRow("lone low surrogate at end")
      << QVariant(QStringLiteral("x") + QChar(0xDFB7)) << QStringLiteral("U+DFB7");
  // Member names are checked like string values.
  QTest::newRow("control in a member name")
      << QVariant(QVariantMap{{QStringLiteral("a\x02"), 1}}) << QStringLiteral("U+0002");
  // 1 << 40 is 1099511627776 and INT_MAX + 1 as unsigned is 2147483648; both exceed the 32-bit
  // range that outgoing integers are held to, though <i8> is read on the way in.
  QTest::newRow("64-bit number") << QVariant(qlonglong(1) << 40)
                                 << QStringLiteral("32 ビット");
  QTest::newRow("unsigned above int")
      << QVariant(quint32(std::numeric_limits<int>::max()) + 1) << QStringLiteral("32 ビット");
  // NaN has no form in the double type, so it is refused rather than written.
  QTest::newRow("not a number") << QVariant(qQNaN()) << QStringLiteral("送れません");
  // A null QVariant has no type to send, although a received <nil/> decodes to one (see
  // response_data).
  QTest::newRow("null") << QVariant() << QStringLiteral("送れない種類");
  QTest::newRow("invalid date") << QVariant(QDateTime()) << QStringLiteral("日時");
}

// A refused call must leave xml empty, so a caller cannot send a half-built document.
void TestXmlRpc::refused() {
  QFETCH(QVariant, value);
  QFETCH(QString, expected);
  const xmlrpc::Encoded call = xmlrpc::EncodeCall(QStringLiteral("m"), {value});
  QVERIFY(!call.ok());
  QVERIFY(call.xml.isEmpty());
  QVERIFY2(call.error.contains(expected), qPrintable(call.error));
}

// Forms a server may write that the encoder itself never produces; each must still read as the
// expected value.
void TestXmlRpc::response_data() {
  QTest::addColumn<QByteArray>("xml");
  QTest::addColumn<QVariant>("expected");
  // A <value> with no type child is a string, and its edge blanks are kept.
  QTest::newRow("untyped value is a string")
      << Response("<value>  plain </value>") << QVariant(QStringLiteral("  plain "));
  QTest::newRow("post id as string (WordPress)")
      << Response("<value><string>123</string></value>") << QVariant(QStringLiteral("123"));
  QTest::newRow("i4") << Response("<value><i4>-7</i4></value>") << QVariant(-7);
  // <i8> reads 4294967296 (2^32) into a qlonglong, beyond what <int>/<i4> hold.
  QTest::newRow("i8 beyond int") << Response("<value><i8>4294967296</i8></value>")
                                 << QVariant(qlonglong(4294967296LL));
  // Blanks around the boolean's 1 are ignored.
  QTest::newRow("boolean with blanks") << Response("<value><boolean> 1 </boolean></value>")
                                       << QVariant(true);
  // &#13; and &#x9; become CR and tab, while the raw LF stays LF.
  QTest::newRow("CR reference kept")
      << Response("<value><string>a&#13;\nb&#x9;c</string></value>")
      << QVariant(QStringLiteral("a\r\nb\tc"));
  // A raw CR inside a string survives as CR, and a raw CR LF is not folded into LF.
  QTest::newRow("raw CR LF kept (WordPress writes CR raw)")
      << Response("<value><string>a\r\nb\rc</string></value>")
      << QVariant(QStringLiteral("a\r\nb\rc"));
  // CR LF between elements counts as whitespace, like LF in the other rows.
  QTest::newRow("raw CR LF between elements")
      << QByteArray("<?xml version=\"1.0\"?>\r\n<methodResponse>\r\n<params>\r\n<param>\r\n"
                    "<value><int>4</int></value>\r\n</param>\r\n</params>\r\n</methodResponse>\r\n")
      << QVariant(4);
  // Whitespace between struct parts is skipped, and a member may give its value before its name.
  QTest::newRow("pretty printed struct")
      << Response("<value>\n <struct>\n  <member>\n   <name>postid</name>\n   "
                  "<value><string>5</string></value>\n  </member>\n  <member>"
                  "<value><int>1</int></value><name>order</name></member>\n </struct>\n</value>")
      << QVariant(QVariantMap{{QStringLiteral("postid"), QStringLiteral("5")},
                              {QStringLiteral("order"), 1}});
  QTest::newRow("array of untyped values")
      << Response("<value><array><data><value>a</value>\n<value><string>b</string></value>"
                  "</data></array></value>")
      << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
  // Line breaks inside base64 text are ignored while decoding.
  QTest::newRow("base64 with line breaks")
      << Response("<value><base64>aGVs\nbG8=</base64></value>") << QVariant(QByteArray("hello"));
  QTest::newRow("nil") << Response("<value><nil/></value>") << QVariant();
  // A comment after the typed child is skipped and does not count as a second child.
  QTest::newRow("comment inside value")
      << Response("<value><int>3</int><!-- x --></value>") << QVariant(3);
}

// Every row must read as a normal answer: ok, no fault flag, and the single param's value.
void TestXmlRpc::response() {
  QFETCH(QByteArray, xml);
  QFETCH(QVariant, expected);
  const xmlrpc::Decoded read = xmlrpc::DecodeResponse(xml);
  QVERIFY2(read.ok(), qPrintable(read.error));
  QVERIFY(!read.fault);
  QCOMPARE(read.value(), expected);
}

// Faults give their code as <int> or <i4> and their text typed or untyped; the last row reads back
// a fault made by EncodeFault.
void TestXmlRpc::fault_data() {
  QTest::addColumn<QByteArray>("xml");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  QTest::newRow("WordPress wrong password")
      << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <fault>\n"
                    "    <value>\n      <struct>\n        <member>\n          <name>faultCode</name>\n"
                    "          <value><int>403</int></value>\n        </member>\n        <member>\n"
                    "          <name>faultString</name>\n          <value><string>Incorrect username "
                    "or password.</string></value>\n        </member>\n      </struct>\n    </value>\n"
                    "  </fault>\n</methodResponse>\n")
      << 403 << QStringLiteral("Incorrect username or password.");
  QTest::newRow("parse error, untyped string")
      << QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name><value>"
                    "<i4>-32700</i4></value></member><member><name>faultString</name><value>parse "
                    "error. not well formed</value></member></struct></value></fault>"
                    "</methodResponse>")
      << -32700 << QStringLiteral("parse error. not well formed");
  // Built while the table is filled, so EncodeFault's output is decoded by the same path as a
  // server's fault.
  const xmlrpc::Encoded own = xmlrpc::EncodeFault(-32601, QStringLiteral("メソッドがありません"));
  QTest::newRow("own fault") << own.xml << -32601 << QStringLiteral("メソッドがありません");
}

// A fault is a well-formed answer, so ok() holds and the fault flag, code and text carry the
// outcome.
void TestXmlRpc::fault() {
  QFETCH(QByteArray, xml);
  QFETCH(int, code);
  QFETCH(QString, text);
  const xmlrpc::Decoded read = xmlrpc::DecodeResponse(xml);
  QVERIFY2(read.ok(), qPrintable(read.error));
  QVERIFY(read.fault);
  QCOMPARE(read.faultCode, code);
  QCOMPARE(read.faultString, text);
}

// Each row must be rejected as a whole by DecodeResponse.
void TestXmlRpc::malformed_data() {
  QTest::addColumn<QByteArray>("xml");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("html error page")
      << QByteArray("<!DOCTYPE html><html><body>Error establishing a database connection</body></html>");
  QTest::newRow("plain text") << QByteArray("XML-RPC server accepts POST requests only.");
  // The envelope before the value is 62 characters, so left(60) ends at "<param", inside the
  // opening param tag, before any value.
  QTest::newRow("truncated") << Response("<value><string>abc</string></value>").left(60);
  // A methodResponse with neither params nor fault.
  QTest::newRow("empty response") << QByteArray("<methodResponse></methodResponse>");
  QTest::newRow("no value in param")
      << QByteArray("<methodResponse><params><param></param></params></methodResponse>");
  QTest::newRow("bad int") << Response("<value><int>12x</int></value>");
  QTest::newRow("bad boolean") << Response("<value><boolean>yes</boolean></value>");
  QTest::newRow("bad double") << Response("<value><double>one</double></value>");
  QTest::newRow("bad date") << Response("<value><dateTime.iso8601>yesterday</dateTime.iso8601></value>");
  QTest::newRow("bad base64") << Response("<value><base64>@@@</base64></value>");
  QTest::newRow("unknown type") << Response("<value><decimal>1</decimal></value>");
  // A value may hold only one typed child.
  QTest::newRow("two types in one value")
      << Response("<value><int>1</int><int>2</int></value>");
  QTest::newRow("member without name")
      << Response("<value><struct><member><value>1</value></member></struct></value>");
  QTest::newRow("array without data") << Response("<value><array><value>1</value></array></value>");
  // Child elements inside a <string> are not turned into text.
  QTest::newRow("markup inside string") << Response("<value><string>a<b/>c</string></value>");
  // Text after the closing root element makes the whole answer unreadable, even though the value
  // itself is fine.
  QTest::newRow("PHP warning after the document")
      << Response("<value><string>1</string></value>") + "<br />\n<b>Warning</b>: x";
  // A fault struct missing faultCode is rejected rather than given a default code.
  QTest::newRow("fault without code")
      << QByteArray("<methodResponse><fault><value><struct><member><name>faultString</name>"
                    "<value>x</value></member></struct></value></fault></methodResponse>");
  // A methodCall document, here from EncodeCall, is not accepted where a response is expected.
  QTest::newRow("call instead of response")
      << xmlrpc::EncodeCall(QStringLiteral("m"), {1}).xml;
}

// Besides failing with the fixed error prefix, a rejected answer must carry no params and no fault
// flag, so a caller cannot act on part of it.
void TestXmlRpc::malformed() {
  QFETCH(QByteArray, xml);
  const xmlrpc::Decoded read = xmlrpc::DecodeResponse(xml);
  QVERIFY2(!read.ok(), qPrintable(read.value().toString()));
  QVERIFY2(read.error.startsWith(QStringLiteral("XML-RPC の応答として読めません: ")),
           qPrintable(read.error));
  QVERIFY(read.params.isEmpty());
  QVERIFY(!read.fault);
}

// Accepted dateTime spellings, all read as UTC; text that is too short or holds month 13 gives an
// invalid QDateTime.
void TestXmlRpc::dateTime_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QDateTime>("expected");
  const QDateTime when(QDate(2024, 1, 31), QTime(9, 5, 7), Qt::UTC);
  QTest::newRow("compact") << QStringLiteral("20240131T09:05:07") << when;
  QTest::newRow("compact Z") << QStringLiteral("20240131T09:05:07Z") << when;
  QTest::newRow("dashes") << QStringLiteral("2024-01-31T09:05:07") << when;
  QTest::newRow("no colons") << QStringLiteral("20240131T090507") << when;
  QTest::newRow("garbage") << QStringLiteral("2024") << QDateTime();
  QTest::newRow("month 13") << QStringLiteral("20241331T09:05:07") << QDateTime();
}

// Validity is compared first; the values are compared only when a valid time is expected.
void TestXmlRpc::dateTime() {
  QFETCH(QString, text);
  QFETCH(QDateTime, expected);
  const QDateTime got = xmlrpc::ParseDateTime(text);
  QCOMPARE(got.isValid(), expected.isValid());
  if (expected.isValid()) QCOMPARE(got, expected);
}

// QTEST_GUILESS_MAIN starts a QCoreApplication, enough here since no widget is made.
QTEST_GUILESS_MAIN(TestXmlRpc)
#include "test_xmlrpc.moc"
