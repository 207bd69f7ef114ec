// Posting without a server: the XML-RPC codec (round trips, what it refuses to send, faults,
// broken answers), the pure helpers (addresses, marker, errors in words) and the password
// vault against whatever keyring the machine has.
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

#include "blogposter.h"
#include "passwordvault.h"
#include "posting.h"
#include "xmlrpc.h"

using namespace post;

// Qt Test pairs each name_data slot with its name slot: the runner first calls the _data slot to
// build a table of rows, then calls the test slot once per row, and QFETCH reads that row's
// columns. Slots with no _data partner run once. They must stay under private slots for moc to
// expose them to the runner.
class TestPostOffline : public QObject {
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
  void methodKeys();
  void wordPressAddresses_data();
  void wordPressAddresses();
  void marker_data();
  void marker();
  void classify_data();
  void classify();
  void faults_data();
  void faults();
  void serverReason_data();
  void serverReason();
  void termNames();
  void unsendable_data();
  void unsendable();
  void vaultRoundTripOrNotAvailable();
  void tlsErrorNeverIgnored_data();
  void tlsErrorNeverIgnored();
  void noSuchHost_data();
  void noSuchHost();
};

namespace {

// Wraps one value fragment in a complete methodResponse with a single param, so each table row
// only spells out its value. Row 256 cuts this wrapper's output at 60 bytes, so its layout decides
// where that truncation lands.
QByteArray Response(const QByteArray& value) {
  return "<?xml version=\"1.0\"?>\n<methodResponse>\n  <params>\n    <param>\n      " + value +
         "\n    </param>\n  </params>\n</methodResponse>\n";
}

}  // namespace

void TestPostOffline::roundTrip_data() {
  QTest::addColumn<QVariant>("value");
  // The dateTime rows expect zone-less text to be read as this UTC instant, so a UTC value is what
  // survives the trip whatever the machine's time zone is.
  const QDateTime when(QDate(2024, 1, 31), QTime(9, 5, 7), Qt::UTC);
  QTest::newRow("empty string") << QVariant(QString());
  QTest::newRow("ascii") << QVariant(QStringLiteral("hello"));
  // Holds surrogate pairs, a zero-width-joiner family sequence and a combining mark. The encoder
  // must pass these whole pairs through unchanged, even though the refused table rejects a
  // surrogate that stands alone.
  QTest::newRow("japanese and beyond the BMP")
      << QVariant(QStringLiteral("𠮷野家の髙﨑さん 👨‍👩‍👧‍👦 か\u3099"));
  // Escaping must be applied exactly once: the literal text "&amp;" has to come back as five
  // characters and not as "&", and "]]>" must not end anything.
  QTest::newRow("markup characters") << QVariant(QStringLiteral("& < > \" ' ]]> &amp;"));
  QTest::newRow("user html") << QVariant(QStringLiteral("<p class=\"x\">a<br />\r\nb</p><!-- c -->"));
  // A raw CR would be turned into LF by any conforming XML parser, so these rows only survive
  // because the encoder writes CR as a character reference (see crGoesAsReference).
  QTest::newRow("CR LF") << QVariant(QStringLiteral("line1\r\nline2\r\n"));
  QTest::newRow("lone CR and LF") << QVariant(QStringLiteral("a\rb\nc\r"));
  QTest::newRow("tab and blanks") << QVariant(QStringLiteral("\t a \t\n  "));
  QTest::newRow("int zero") << QVariant(0);
  // XML-RPC int is 32 bits, so both ends of int's range must encode as an int element and decode
  // back; the refused table shows that anything wider is rejected.
  QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min());
  QTest::newRow("int max") << QVariant(std::numeric_limits<int>::max());
  QTest::newRow("true") << QVariant(true);
  QTest::newRow("false") << QVariant(false);
  // These need enough digits in the written double for 0.1, a small negative exponent and a value
  // near the top of the range to read back equal.
  QTest::newRow("double tenth") << QVariant(0.1);
  QTest::newRow("double small") << QVariant(-1.5e-7);
  QTest::newRow("double large") << QVariant(1e300);
  QTest::newRow("dateTime") << QVariant(when);
  // The explicit length 10 keeps the embedded NUL and the bytes after it, which a plain C string
  // literal would cut off. A QByteArray travels as base64.
  QTest::newRow("base64 with NUL") << QVariant(QByteArray("\0\x01\xff binary", 10));
  // The empty containers check that empty base64, struct and array elements are written validly
  // and come back with the same type rather than as a string or null.
  QTest::newRow("empty base64") << QVariant(QByteArray());
  QTest::newRow("empty struct") << QVariant(QVariantMap());
  QTest::newRow("empty array") << QVariant(QVariantList());
  // Nests an array and a struct inside a struct, and uses a non-ASCII member name that holds a
  // dateTime.
  QTest::newRow("struct nested") << QVariant(QVariantMap{
      {QStringLiteral("title"), QStringLiteral("題名")},
      {QStringLiteral("categories"), QVariantList{QStringLiteral("日記"), QStringLiteral("旅")}},
      {QStringLiteral("inner"), QVariantMap{{QStringLiteral("n"), 3}, {QStringLiteral("ok"), true}}},
      {QStringLiteral("名前"), when}});
  // The last element is an array holding an empty struct, so containers nested inside arrays are
  // covered too.
  QTest::newRow("array mixed") << QVariant(QVariantList{1, QStringLiteral("two"), 3.5, false,
                                                        QVariantList{QVariantMap()}});
}

// Each value is checked twice: as a call's parameter through EncodeCall/DecodeCall, and as a
// response through EncodeResponse/DecodeResponse. The leading "1" puts the value in second place,
// so parameter order is checked as well.
void TestPostOffline::roundTrip() {
  QFETCH(QVariant, value);
  // As a call's parameter (what we send) ...
  const xmlrpc::Encoded call = xmlrpc::EncodeCall(QStringLiteral("demo.echo"),
                                                  {QStringLiteral("1"), value});
  QVERIFY2(call.ok(), qPrintable(call.error));
  const xmlrpc::Decoded back = xmlrpc::DecodeCall(call.xml);
  // On failure the message appends the generated XML, so the document the decoder refused can be
  // seen.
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

// "a\r\nb\rc" holds two CRs. The output must contain no raw CR and exactly two "&#13;", one for
// each CR, so the CR LF pair keeps its CR instead of merging into one line end.
void TestPostOffline::crGoesAsReference() {
  const xmlrpc::Encoded call =
      xmlrpc::EncodeCall(QStringLiteral("m"), {QStringLiteral("a\r\nb\rc")});
  QVERIFY(call.ok());
  QVERIFY2(!call.xml.contains('\r'), call.xml.constData());
  QCOMPARE(call.xml.count("&#13;"), 2);
}

void TestPostOffline::refused_data() {
  QTest::addColumn<QVariant>("value");
  QTest::addColumn<QString>("expected");  // a part of the message
  QTest::newRow("SOH on line 2")
      << QVariant(QVariantMap{{QStringLiteral("description"), QStringLiteral("a\nb\x01")}})
      << QStringLiteral("descriptionの2行目に XML-RPC で送れない文字 U+0001");
  // These rows cover characters outside the XML 1.0 Char set: C0 controls other than tab, LF and
  // CR, the U+FFFE/U+FFFF noncharacters, and unpaired surrogates.
  QTest::newRow("vertical tab") << QVariant(QStringLiteral("a\vb"))
                                << QStringLiteral("U+000B");
  QTest::newRow("escape") << QVariant(QStringLiteral("\x1b[0m")) << QStringLiteral("U+001B");
  QTest::newRow("NUL") << QVariant(QString(QChar(0))) << QStringLiteral("U+0000");
  QTest::newRow("U+FFFE") << QVariant(QString(QChar(0xFFFE))) << QStringLiteral("U+FFFE");
  // A high surrogate followed by an ordinary "x" is reported by its own code unit value, not as a
  // combined code point.
  QTest::newRow("lone high surrogate")
      << QVariant(QString(QChar(0xD842)) + QStringLiteral("x")) << QStringLiteral("U+D842");
  // A low surrogate at the very end covers the case where no code unit follows.
  QTest::newRow("lone low surrogate at end")
      << QVariant(QStringLiteral("x") + QChar(0xDFB7)) << QStringLiteral("U+DFB7");
  // Struct member names are checked for unsendable characters, not only the values.
  QTest::newRow("control in a member name")
      << QVariant(QVariantMap{{QStringLiteral("a\x02"), 1}}) << QStringLiteral("U+0002");
  // 1 << 40 is 1099511627776, well beyond 32 bits. It is refused rather than truncated, and the
  // message names the 32-bit limit.
  QTest::newRow("64-bit number") << QVariant(qlonglong(1) << 40)
                                 << QStringLiteral("32 ビット");
  // 2147483648 fits an unsigned 32-bit value but not a signed int, so an unsigned type is judged
  // by its value and not by its width.
  QTest::newRow("unsigned above int")
      << QVariant(quint32(std::numeric_limits<int>::max()) + 1) << QStringLiteral("32 ビット");
  // NaN has no XML-RPC double form.
  QTest::newRow("not a number") << QVariant(qQNaN()) << QStringLiteral("送れません");
  // An invalid QVariant is refused on encoding, even though the response table reads <nil/> into
  // one, so null is read but never written.
  QTest::newRow("null") << QVariant() << QStringLiteral("送れない種類");
  QTest::newRow("invalid date") << QVariant(QDateTime()) << QStringLiteral("日時");
}

// A refused call must report its error and leave xml empty, so a caller can never send a partial
// document.
void TestPostOffline::refused() {
  QFETCH(QVariant, value);
  QFETCH(QString, expected);
  const xmlrpc::Encoded call = xmlrpc::EncodeCall(QStringLiteral("m"), {value});
  QVERIFY(!call.ok());
  QVERIFY(call.xml.isEmpty());
  QVERIFY2(call.error.contains(expected), qPrintable(call.error));
}

void TestPostOffline::response_data() {
  QTest::addColumn<QByteArray>("xml");
  QTest::addColumn<QVariant>("expected");
  // A value with no type element is a string. Its surrounding blanks are kept exactly ("  plain
  // "), unlike the trimmed boolean below.
  QTest::newRow("untyped value is a string")
      << Response("<value>  plain </value>") << QVariant(QStringLiteral("  plain "));
  QTest::newRow("post id as string (WordPress)")
      << Response("<value><string>123</string></value>") << QVariant(QStringLiteral("123"));
  QTest::newRow("i4") << Response("<value><i4>-7</i4></value>") << QVariant(-7);
  // i8 lies outside the base XML-RPC types. It is read as qlonglong, and 4294967296 is 2^32, which
  // no int holds.
  QTest::newRow("i8 beyond int") << Response("<value><i8>4294967296</i8></value>")
                                 << QVariant(qlonglong(4294967296LL));
  // Blanks around the digit are trimmed for boolean, while "yes" is rejected in the malformed
  // table.
  QTest::newRow("boolean with blanks") << Response("<value><boolean> 1 </boolean></value>")
                                       << QVariant(true);
  // References decode to CR and tab, and the literal newline after "&#13;" completes a CR LF pair.
  QTest::newRow("CR reference kept")
      << Response("<value><string>a&#13;\nb&#x9;c</string></value>")
      << QVariant(QStringLiteral("a\r\nb\tc"));
  // The decoder must keep a raw CR inside string content, so a raw CR LF or lone CR comes back
  // exactly as sent.
  QTest::newRow("raw CR LF kept (WordPress writes CR raw)")
      << Response("<value><string>a\r\nb\rc</string></value>")
      << QVariant(QStringLiteral("a\r\nb\rc"));
  // CR LF between elements, the prolog included, is ignorable whitespace and must not break
  // parsing.
  QTest::newRow("raw CR LF between elements")
      << QByteArray("<?xml version=\"1.0\"?>\r\n<methodResponse>\r\n<params>\r\n<param>\r\n"
                    "<value><int>4</int></value>\r\n</param>\r\n</params>\r\n</methodResponse>\r\n")
      << QVariant(4);
  // The second member gives value before name, so member children are matched by tag and not by
  // position. The indentation around elements is ignored.
  QTest::newRow("pretty printed struct")
      << Response("<value>\n <struct>\n  <member>\n   <name>postid</name>\n   "
                  "<value><string>5</string></value>\n  </member>\n  <member>"
                  "<value><int>1</int></value><name>order</name></member>\n </struct>\n</value>")
      << QVariant(QVariantMap{{QStringLiteral("postid"), QStringLiteral("5")},
                              {QStringLiteral("order"), 1}});
  // Untyped and typed string values can be mixed in one array.
  QTest::newRow("array of untyped values")
      << Response("<value><array><data><value>a</value>\n<value><string>b</string></value>"
                  "</data></array></value>")
      << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
  // The line break inside the base64 text is skipped before decoding.
  QTest::newRow("base64 with line breaks")
      << Response("<value><base64>aGVs\nbG8=</base64></value>") << QVariant(QByteArray("hello"));
  // <nil/> decodes to an invalid QVariant.
  QTest::newRow("nil") << Response("<value><nil/></value>") << QVariant();
  // A comment next to the typed element is ignored and does not count as a second type.
  QTest::newRow("comment inside value")
      << Response("<value><int>3</int><!-- x --></value>") << QVariant(3);
}

// Every well-formed row must decode without a fault, and value() must equal the expected variant.
void TestPostOffline::response() {
  QFETCH(QByteArray, xml);
  QFETCH(QVariant, expected);
  const xmlrpc::Decoded read = xmlrpc::DecodeResponse(xml);
  QVERIFY2(read.ok(), qPrintable(read.error));
  QVERIFY(!read.fault);
  QCOMPARE(read.value(), expected);
}

void TestPostOffline::fault_data() {
  QTest::addColumn<QByteArray>("xml");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  // A pretty-printed fault with an int code and a string element for faultString.
  QTest::newRow("WordPress wrong password")
      << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <fault>\n"
                    "    <value>\n      <struct>\n        <member>\n          <name>faultCode</name>\n"
                    "          <value><int>403</int></value>\n        </member>\n        <member>\n"
                    "          <name>faultString</name>\n          <value><string>Incorrect username "
                    "or password.</string></value>\n        </member>\n      </struct>\n    </value>\n"
                    "  </fault>\n</methodResponse>\n")
      << 403 << QStringLiteral("Incorrect username or password.");
  // An i4 code with an untyped faultString, which is read as a string like any untyped value.
  QTest::newRow("parse error, untyped string")
      << QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name><value>"
                    "<i4>-32700</i4></value></member><member><name>faultString</name><value>parse "
                    "error. not well formed</value></member></struct></value></fault>"
                    "</methodResponse>")
      << -32700 << QStringLiteral("parse error. not well formed");
  // Built with EncodeFault, so the encoder and decoder must agree on the fault layout, non-ASCII
  // text included.
  const xmlrpc::Encoded own = xmlrpc::EncodeFault(-32601, QStringLiteral("メソッドがありません"));
  QTest::newRow("own fault") << own.xml << -32601 << QStringLiteral("メソッドがありません");
}

// A fault decodes as ok() with the fault flag set, so callers have to check fault separately from
// ok().
void TestPostOffline::fault() {
  QFETCH(QByteArray, xml);
  QFETCH(int, code);
  QFETCH(QString, text);
  const xmlrpc::Decoded read = xmlrpc::DecodeResponse(xml);
  QVERIFY2(read.ok(), qPrintable(read.error));
  QVERIFY(read.fault);
  QCOMPARE(read.faultCode, code);
  QCOMPARE(read.faultString, text);
}

// Every row must fail to decode, from non-XML bodies through to XML-RPC structures that break the
// rules.
void TestPostOffline::malformed_data() {
  QTest::addColumn<QByteArray>("xml");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("html error page")
      << QByteArray("<!DOCTYPE html><html><body>Error establishing a database connection</body></html>");
  QTest::newRow("plain text") << QByteArray("XML-RPC server accepts POST requests only.");
  // The first 60 bytes of the wrapped document end before its closing tags.
  QTest::newRow("truncated") << Response("<value><string>abc</string></value>").left(60);
  // A methodResponse with neither params nor fault is refused, as is a param with no value.
  QTest::newRow("empty response") << QByteArray("<methodResponse></methodResponse>");
  QTest::newRow("no value in param")
      << QByteArray("<methodResponse><params><param></param></params></methodResponse>");
  QTest::newRow("bad int") << Response("<value><int>12x</int></value>");
  QTest::newRow("bad boolean") << Response("<value><boolean>yes</boolean></value>");
  QTest::newRow("bad double") << Response("<value><double>one</double></value>");
  QTest::newRow("bad date") << Response("<value><dateTime.iso8601>yesterday</dateTime.iso8601></value>");
  QTest::newRow("bad base64") << Response("<value><base64>@@@</base64></value>");
  QTest::newRow("unknown type") << Response("<value><decimal>1</decimal></value>");
  // A value may hold only one typed element.
  QTest::newRow("two types in one value")
      << Response("<value><int>1</int><int>2</int></value>");
  QTest::newRow("member without name")
      << Response("<value><struct><member><value>1</value></member></struct></value>");
  QTest::newRow("array without data") << Response("<value><array><value>1</value></array></value>");
  // An element inside a string is refused; the text is not stitched back together around it.
  QTest::newRow("markup inside string") << Response("<value><string>a<b/>c</string></value>");
  // Text after the root element, such as a server warning printed after the document, makes the
  // whole response unreadable.
  QTest::newRow("PHP warning after the document")
      << Response("<value><string>1</string></value>") + "<br />\n<b>Warning</b>: x";
  // A fault without faultCode is refused, not given some default code.
  QTest::newRow("fault without code")
      << QByteArray("<methodResponse><fault><value><struct><member><name>faultString</name>"
                    "<value>x</value></member></struct></value></fault></methodResponse>");
  // A methodCall root is not accepted where a methodResponse is expected.
  QTest::newRow("call instead of response")
      << xmlrpc::EncodeCall(QStringLiteral("m"), {1}).xml;
}

// Every failure shares one fixed message prefix. A failed decode leaves params empty and fault
// false, so nothing half-read reaches callers. The QVERIFY2 message shows whatever value()
// returned.
void TestPostOffline::malformed() {
  QFETCH(QByteArray, xml);
  const xmlrpc::Decoded read = xmlrpc::DecodeResponse(xml);
  QVERIFY2(!read.ok(), qPrintable(read.value().toString()));
  QVERIFY2(read.error.startsWith(QStringLiteral("XML-RPC の応答として読めません: ")),
           qPrintable(read.error));
  QVERIFY(read.params.isEmpty());
  QVERIFY(!read.fault);
}

// ParseDateTime accepts the compact form with or without colons, the dashed form, and an optional
// Z, all giving the same UTC instant. Text that is too short or has month 13 yields an invalid
// QDateTime.
void TestPostOffline::dateTime_data() {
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

// Validity is compared first, and content only when a valid result is expected.
void TestPostOffline::dateTime() {
  QFETCH(QString, text);
  QFETCH(QDateTime, expected);
  const QDateTime got = xmlrpc::ParseDateTime(text);
  QCOMPARE(got.isValid(), expected.isValid());
  if (expected.isValid()) QCOMPARE(got, expected);
}

// Each method must survive MethodKey then MethodFromKey. An unknown key falls back to
// Method::None, so a record holding a key this code does not know reads as not posting.
void TestPostOffline::methodKeys() {
  for (Method m : {Method::None, Method::WordPress, Method::MetaWeblog})
    QCOMPARE(MethodFromKey(MethodKey(m)), m);
  QCOMPARE(MethodKey(Method::None), QString());  // what old blog records hold
  QCOMPARE(MethodFromKey(QStringLiteral("something newer")), Method::None);
  // The captions come in the same order as the loop lists the methods.
  QCOMPARE(MethodCaptions(), (QStringList{QStringLiteral("投稿しない"), QStringLiteral("WordPress"),
                                          QStringLiteral("MetaWeblog (XML-RPC)")}));
}

// From any page the user enters, two addresses are derived: the REST root and the XML-RPC
// endpoint. The path is cut at a whole wp-admin or wp-login.php segment, with query and fragment
// dropped, and the rest is treated as the site folder.
void TestPostOffline::wordPressAddresses_data() {
  QTest::addColumn<QString>("entered");
  QTest::addColumn<QString>("rest");
  QTest::addColumn<QString>("xmlrpc");
  QTest::newRow("admin page") << "http://127.0.0.1:8080/wp-admin/"
                              << "http://127.0.0.1:8080/wp-json/" << "http://127.0.0.1:8080/xmlrpc.php";
  QTest::newRow("admin page without slash") << "https://example.jp/wp-admin"
                                            << "https://example.jp/wp-json/" << "https://example.jp/xmlrpc.php";
  QTest::newRow("admin subpage with query") << "https://example.jp/blog/wp-admin/post-new.php?x=1#top"
                                            << "https://example.jp/blog/wp-json/"
                                            << "https://example.jp/blog/xmlrpc.php";
  QTest::newRow("login page") << "https://example.jp/wp-login.php"
                              << "https://example.jp/wp-json/" << "https://example.jp/xmlrpc.php";
  QTest::newRow("site root") << "https://example.jp" << "https://example.jp/wp-json/"
                             << "https://example.jp/xmlrpc.php";
  QTest::newRow("site in a folder") << "https://example.jp/blog/" << "https://example.jp/blog/wp-json/"
                                    << "https://example.jp/blog/xmlrpc.php";
  // A path ending in xmlrpc.php is kept as the endpoint, and the REST root is built in that file's
  // folder.
  QTest::newRow("xmlrpc endpoint kept") << "https://example.jp/blog/xmlrpc.php"
                                        << "https://example.jp/blog/wp-json/"
                                        << "https://example.jp/blog/xmlrpc.php";
  // A path with no trailing slash that is not an admin or login page is kept as the endpoint. The
  // REST root then treats that whole path as a folder and appends wp-json/ to it.
  QTest::newRow("other MetaWeblog endpoint kept") << "https://blog.example.jp/xmlrpc/user1"
                                                  << "https://blog.example.jp/xmlrpc/user1/wp-json/"
                                                  << "https://blog.example.jp/xmlrpc/user1";
  // Only a whole segment named wp-admin is cut, so a folder whose name merely starts with it is
  // kept.
  QTest::newRow("a folder named like wp-admin is not cut") << "https://example.jp/wp-administration/"
                                                          << "https://example.jp/wp-administration/wp-json/"
                                                          << "https://example.jp/wp-administration/xmlrpc.php";
}

void TestPostOffline::wordPressAddresses() {
  QFETCH(QString, entered);
  QFETCH(QString, rest);
  QFETCH(QString, xmlrpc);
  // Comparing strings means scheme, host, port and trailing slashes must all match exactly.
  QCOMPARE(WordPressRestRoot(QUrl(entered)).toString(), rest);
  QCOMPARE(XmlRpcEndpoint(QUrl(entered)).toString(), xmlrpc);
}

void TestPostOffline::marker_data() {
  QTest::addColumn<QString>("body");
  QTest::newRow("empty") << QString();
  QTest::newRow("one line") << QStringLiteral("本文");
  QTest::newRow("ends with CR LF") << QStringLiteral("本文\r\n");
  // A body that already ends in an HTML comment of a similar shape must come back unchanged after
  // the marker is removed.
  QTest::newRow("ends with a comment") << QStringLiteral("a<!-- quillet:other -->");
  QTest::newRow("user html and more") << QStringLiteral("<p>a</p><!--more-->\n<b>b</b>\n");
}

// WithMarker appends Marker(key) after the body. WithoutMarker strips it again and reports through
// found whether it did. The checks below show that stripping only happens for a matching key or an
// empty one, and that an empty key adds no marker at all.
void TestPostOffline::marker() {
  QFETCH(QString, body);
  const QString key = QStringLiteral("2024013109050");
  const QString sent = WithMarker(body, key);
  QVERIFY(sent.startsWith(body));
  QVERIFY(sent.endsWith(Marker(key)));
  bool found = false;
  QCOMPARE(WithoutMarker(sent, key, &found), body);
  QVERIFY(found);
  QCOMPARE(WithoutMarker(sent, QString(), &found), body);  // any manuscript's marker
  QVERIFY(found);
  // A marker written with another key is left in place and found stays false.
  QCOMPARE(WithoutMarker(sent, QStringLiteral("another"), &found), sent);  // not ours
  QVERIFY(!found);
  // A body with no marker comes back as it is, and found is reset to false.
  QCOMPARE(WithoutMarker(body, key, &found), body);
  QVERIFY(!found);
  QCOMPARE(WithMarker(body, QString()), body);  // no key, no marker
}

// Each row feeds ClassifyFailure one set of reply facts and expects a kind, a mayExist flag and a
// fragment of the message. mayExist is true only when sentPost is set and the failure leaves open
// whether the server stored the post.
void TestPostOffline::classify_data() {
  QTest::addColumn<int>("error");
  QTest::addColumn<int>("status");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<bool>("timedOut");
  QTest::addColumn<bool>("cancelled");
  QTest::addColumn<bool>("sentPost");
  QTest::addColumn<QString>("tls");
  QTest::addColumn<int>("kind");
  QTest::addColumn<bool>("mayExist");
  QTest::addColumn<QString>("words");  // a part of the message
  const QByteArray none;
  using E = QNetworkReply::NetworkError;
  // Returning the row by reference lets the << chain fill it in, as QTest::newRow does directly.
  auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
  row("no such host") << int(E::HostNotFoundError) << 0 << none << false << false << false << QString()
                      << int(ErrorKind::HostNotFound) << false << QStringLiteral("「blog.example.jp」が見つかりません");
  // A refused connection never reached the server, so sentPost alone does not make mayExist true.
  row("refused") << int(E::ConnectionRefusedError) << 0 << none << false << false << true << QString()
                 << int(ErrorKind::Refused) << false << QStringLiteral("接続を断られました");
  row("timeout while searching") << int(E::OperationCanceledError) << 0 << none << true << false << false
                                 << QString() << int(ErrorKind::Timeout) << false
                                 << QStringLiteral("30 秒たっても応答がありません");
  // Same error as the row above, but here sentPost is set, so the post may have arrived and the
  // message says so.
  row("timeout while posting") << int(E::OperationCanceledError) << 0 << none << true << false << true
                               << QString() << int(ErrorKind::Timeout) << true
                               << QStringLiteral("届いている可能性があります");
  row("cancelled while posting") << int(E::OperationCanceledError) << 0 << none << false << true << true
                                 << QString() << int(ErrorKind::Cancelled) << true
                                 << QStringLiteral("取り消しました");
  // The TLS error text is quoted in the message. mayExist stays false because the handshake failed
  // before any request was sent.
  row("TLS error") << int(E::SslHandshakeFailedError) << 0 << none << false << false << true
                   << QStringLiteral("The certificate is self-signed, and untrusted") << int(ErrorKind::Tls)
                   << false << QStringLiteral("self-signed");
  // With no TLS details, the message falls back to its general TLS wording.
  row("TLS handshake without details") << int(E::SslHandshakeFailedError) << 0 << none << false << false
                                       << false << QString() << int(ErrorKind::Tls) << false
                                       << QStringLiteral("安全な接続（TLS）");
  // The JSON body's message and code appear as "message [code]".
  row("401 WordPress") << int(E::AuthenticationRequiredError) << 401
                       << QByteArray(R"({"code":"rest_not_logged_in","message":"You are not currently logged in.","data":{"status":401}})")
                       << false << false << false << QString() << int(ErrorKind::Login) << false
                       << QStringLiteral("You are not currently logged in. [rest_not_logged_in]");
  // A 403 while posting is an answered refusal, so mayExist stays false despite sentPost.
  row("403") << int(E::ContentAccessDenied) << 403
             << QByteArray(R"({"code":"rest_cannot_create","message":"Sorry, you are not allowed to create posts as this user."})")
             << false << false << true << QString() << int(ErrorKind::Permission) << false
             << QStringLiteral("権限がありません");
  row("404 html") << int(E::ContentNotFoundError) << 404 << QByteArray("<html><body><h1>Not Found</h1></body></html>")
                  << false << false << false << QString() << int(ErrorKind::NotFound) << false
                  << QStringLiteral("Not Found");
  // A 400 with a JSON code counts as a server error, and the code appears in brackets.
  row("400 duplicate tag") << int(E::ProtocolInvalidOperationError) << 400
                           << QByteArray(R"({"code":"term_exists","message":"A term with the name provided already exists in this taxonomy.","data":{"status":400,"term_id":5}})")
                           << false << false << false << QString() << int(ErrorKind::Server) << false
                           << QStringLiteral("[term_exists]");
  // A 500 after sending may still have stored the post, so mayExist is true. The message carries
  // the HTTP status.
  row("500 while posting") << int(E::InternalServerError) << 500
                           << QByteArray("<p>There has been a critical error on this website.</p>") << false
                           << false << true << QString() << int(ErrorKind::Server) << true
                           << QStringLiteral("HTTP 500");
  row("503 while reading") << int(E::ServiceUnavailableError) << 503 << none << false << false << false
                           << QString() << int(ErrorKind::Server) << false << QStringLiteral("HTTP 503");
  row("connection closed while posting") << int(E::RemoteHostClosedError) << 0 << none << false << false
                                         << true << QString() << int(ErrorKind::Network) << true
                                         << QStringLiteral("通信できませんでした");
}

// The host "blog.example.jp" and timeoutSeconds = 30 are what the host-not-found and "30" timeout
// messages in the table are built from.
void TestPostOffline::classify() {
  QFETCH(int, error);
  QFETCH(int, status);
  QFETCH(QByteArray, body);
  QFETCH(bool, timedOut);
  QFETCH(bool, cancelled);
  QFETCH(bool, sentPost);
  QFETCH(QString, tls);
  QFETCH(int, kind);
  QFETCH(bool, mayExist);
  QFETCH(QString, words);
  ReplyFacts f;
  f.error = QNetworkReply::NetworkError(error);
  f.errorText = QStringLiteral("Qt's words");
  f.httpStatus = status;
  f.body = body;
  f.host = QStringLiteral("blog.example.jp");
  f.timedOut = timedOut;
  f.cancelled = cancelled;
  f.sentPost = sentPost;
  f.timeoutSeconds = 30;
  f.tlsErrors = tls;
  const PostError e = ClassifyFailure(f);
  QCOMPARE(int(e.kind), kind);
  QCOMPARE(e.mayExist, mayExist);
  QVERIFY2(e.message.contains(words), qPrintable(e.message));
}

// XML-RPC fault codes map onto kinds: 403 is Login and 401 is Permission, the reverse of the HTTP
// rows above. 404 is NotFound, and any other code is Fault.
void TestPostOffline::faults_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("kind");
  QTest::newRow("wrong login") << 403 << QStringLiteral("Incorrect username or password.") << int(ErrorKind::Login);
  QTest::newRow("not allowed") << 401 << QStringLiteral("Sorry, you are not allowed to edit this post.")
                               << int(ErrorKind::Permission);
  QTest::newRow("no such post") << 404 << QStringLiteral("Invalid post ID.") << int(ErrorKind::NotFound);
  QTest::newRow("parse error") << -32700 << QStringLiteral("parse error. not well formed") << int(ErrorKind::Fault);
  QTest::newRow("other service") << 1 << QStringLiteral("記事の保存に失敗しました") << int(ErrorKind::Fault);
}

// Every fault message must quote both the server's text and its code, and mayExist must be false.
void TestPostOffline::faults() {
  QFETCH(int, code);
  QFETCH(QString, text);
  QFETCH(int, kind);
  const PostError e = FaultError(code, text);
  QCOMPARE(int(e.kind), kind);
  QVERIFY2(e.message.contains(text), qPrintable(e.message));
  QVERIFY2(e.message.contains(QString::number(code)), qPrintable(e.message));
  QVERIFY(!e.mayExist);
}

// ServerReason turns a body into a short reason. A blank body gives nothing. JSON gives its
// message with tags stripped, plus "[code]". HTML gives body text with runs of spaces collapsed
// and without the title. An XML-RPC fault gives "string (code)". Text longer than 200 characters
// is cut to 200 and gets an ellipsis.
void TestPostOffline::serverReason_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("reason");
  QTest::newRow("nothing") << QByteArray(" \n") << QString();
  QTest::newRow("json with html") << QByteArray(R"({"code":"x","message":"<strong>Error:</strong> no"})")
                                  << QStringLiteral("Error: no [x]");
  QTest::newRow("html page") << QByteArray("<html><head><title>T</title></head><body><p>Bad  gateway</p></body></html>")
                             << QStringLiteral("Bad gateway");
  QTest::newRow("xml-rpc fault")
      << xmlrpc::EncodeFault(-32700, QStringLiteral("parse error")).xml << QStringLiteral("parse error (-32700)");
  QTest::newRow("long text is cut") << QByteArray(300, 'a') << QString(200, QLatin1Char('a')) + QStringLiteral("…");
}

void TestPostOffline::serverReason() {
  QFETCH(QByteArray, body);
  QFETCH(QString, reason);
  QCOMPARE(ServerReason(body), reason);
}

// TermName decodes named and numeric HTML entities in term names and leaves plain text unchanged.
void TestPostOffline::termNames() {
  QCOMPARE(TermName(QStringLiteral("旅 &amp; 食")), QStringLiteral("旅 & 食"));
  QCOMPARE(TermName(QStringLiteral("&quot;a&quot; &#039;b&#039; &lt;c&gt;")), QStringLiteral("\"a\" 'b' <c>"));
  QCOMPARE(TermName(QStringLiteral("日記")), QStringLiteral("日記"));
}

// UnsendableCharacter returns an empty string when everything can be sent. Otherwise it names the
// label, the line and the code point of the first bad character.
void TestPostOffline::unsendable_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("all sendable") << QStringLiteral("𠮷\t\r\n👩‍👩‍👧") << QString();
  QTest::newRow("form feed on line 3") << QStringLiteral("a\r\nb\nc\fd") << QStringLiteral("本文の 3 行目の U+000C");
  // DEL (U+007F) is allowed by XML 1.0, unlike the C0 controls.
  QTest::newRow("DEL is sendable") << QStringLiteral("a\x7f") << QString();
  QTest::newRow("U+FFFF") << QStringLiteral("a") + QChar(0xFFFF) << QStringLiteral("本文の 1 行目の U+FFFF");
}

void TestPostOffline::unsendable() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QCOMPARE(UnsendableCharacter(QStringLiteral("本文"), text), expected);
}

namespace {

constexpr int kVaultWaitMs = 30000;  // a keyring may ask D-Bus to start it
// Mixes accented letters, characters beyond the BMP and quote and markup characters, so any
// escaping or encoding loss in the storage path shows up when the password is read back.
const QString kVaultPassword = QStringLiteral("pässwörd 𠮷 👩‍👩‍👧 \"'&<>");

// The spy is attached before start() runs. If no finished signal arrives in time, or more than one
// arrives, an empty Result is returned, so the caller's comparisons fail instead of reading a
// stale or duplicate answer.
PasswordVault::Result Await(PasswordVault& vault, const std::function<void()>& start) {
  QSignalSpy spy(&vault, &PasswordVault::finished);
  start();
  if (!spy.wait(kVaultWaitMs)) return {};
  // Running the event loop once more lets a second queued emission of finished reach the spy
  // before it is counted.
  QTest::qWait(0);  // a second answer would show here
  if (spy.size() != 1) return {};
  return spy.first().first().value<PasswordVault::Result>();
}

}  // namespace

// Writes, reads, removes and reads again under a fresh key, in that order, so the last read proves
// the entry was deleted. When no keyring can store the entry, only the not-available path is
// checked, and then the test is skipped.
void TestPostOffline::vaultRoundTripOrNotAvailable() {
  PasswordVault vault(QStringLiteral("Quillet tests"));
  // A fresh random key per run keeps runs apart from each other and from any entries left behind.
  const QString key = QUuid::createUuid().toString(QUuid::Id128).left(13);

  const PasswordVault::Result written = Await(vault, [&] { vault.Write(key, kVaultPassword); });
  QCOMPARE(written.operation, PasswordVault::Operation::Write);
  QCOMPARE(written.key, key);
  // No result message may ever contain the password itself.
  QVERIFY(!written.message.contains(kVaultPassword));
  if (written.status == PasswordVault::Status::NotAvailable) {
    QVERIFY2(written.message.contains(QStringLiteral("ストアに保存")), qPrintable(written.message));
    // A keyring that runs but cannot store (locked, no prompt) has nothing to read either.
    const PasswordVault::Result read = Await(vault, [&] { vault.Read(key); });
    QCOMPARE(read.operation, PasswordVault::Operation::Read);
    QVERIFY(read.status == PasswordVault::Status::NotAvailable ||
            read.status == PasswordVault::Status::NotFound);
    QVERIFY(read.password.isEmpty());
    QSKIP(qPrintable(QStringLiteral("No Secret Service keyring runs here, so only \"not available\" "
                                    "was checked (test_post_keyring starts one): %1").arg(written.message)));
  }
  QCOMPARE(written.status, PasswordVault::Status::Done);
  const PasswordVault::Result read = Await(vault, [&] { vault.Read(key); });
  QCOMPARE(read.status, PasswordVault::Status::Done);
  QCOMPARE(read.password, kVaultPassword);
  const PasswordVault::Result removed = Await(vault, [&] { vault.Remove(key); });
  QCOMPARE(removed.status, PasswordVault::Status::Done);
  const PasswordVault::Result gone = Await(vault, [&] { vault.Read(key); });
  QCOMPARE(gone.status, PasswordVault::Status::NotFound);
  QVERIFY(gone.password.isEmpty());
}

namespace {

constexpr int kNetWaitMs = 30000;

// Submits one request and returns the PostError from the first failed signal. If failed does not
// arrive within 30 seconds, or succeeded was emitted, a default PostError is returned instead.
PostError FailureOf(BlogPoster& poster, const PostRequest& request) {
  QSignalSpy good(&poster, &BlogPoster::succeeded);
  QSignalSpy bad(&poster, &BlogPoster::failed);
  poster.Submit(request);
  if (!bad.wait(kNetWaitMs) || !good.isEmpty()) return {};
  return bad.first().first().value<PostError>();
}

// Both network tests run once over the REST path and once over XML-RPC.
void AddMethodRows() {
  QTest::addColumn<int>("method");
  QTest::newRow("rest") << int(Method::WordPress);
  QTest::newRow("xmlrpc") << int(Method::MetaWeblog);
}

}  // namespace

void TestPostOffline::tlsErrorNeverIgnored_data() { AddMethodRows(); }

// A local TLS server with a self-signed certificate must make both posting paths fail with a TLS
// error that names the cause. No request bytes may reach the server, and the password must not
// appear in the message.
void TestPostOffline::tlsErrorNeverIgnored() {
  QFETCH(int, method);
  if (!QSslSocket::supportsSsl()) QSKIP("Qt has no TLS backend here");
  // A server with a self-signed certificate, as a misconfigured or intercepted blog shows.
  QTemporaryDir dir;
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                 QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
  if (!openssl.waitForFinished(kNetWaitMs) || openssl.exitCode() != 0)
    QSKIP("the openssl command could not make a test certificate");
  QFile certFile(dir.filePath(QStringLiteral("cert.pem"))), keyFile(dir.filePath(QStringLiteral("key.pem")));
  QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
  tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
  QSslServer server;
  server.setSslConfiguration(tls);
  // Listens on a free local port, which the account address below then uses.
  QVERIFY(server.listen(QHostAddress::LocalHost));
  // QSslSocket's readAll returns decrypted application data, so any count above zero means a
  // request got past the failed handshake.
  qint64 received = 0;  // request bytes that got through: there must be none
  QList<QSslSocket*> clients;
  connect(&server, &QSslServer::pendingConnectionAvailable, this, [&] {
    // Drains every pending connection. The cast relies on QSslServer handing out QSslSocket
    // objects.
    while (auto* s = static_cast<QSslSocket*>(server.nextPendingConnection())) {
      clients.append(s);
      connect(s, &QSslSocket::readyRead, this, [&received, s] { received += s->readAll().size(); });
    }
  });

  QNetworkAccessManager network;
  Account account;
  account.method = Method(method);
  // An admin-page address, so the poster derives its REST root or XML-RPC endpoint on this port by
  // the address rules above.
  account.address = QUrl(QStringLiteral("https://127.0.0.1:%1/wp-admin/").arg(server.serverPort()));
  account.login = QStringLiteral("someone");
  account.password = QStringLiteral("secret password");
  auto poster = BlogPoster::Create(account, &network);
  PostRequest request;
  request.key = QStringLiteral("tls");
  request.remoteId = QStringLiteral("1");
  request.body = QStringLiteral("本文");
  const PostError e = FailureOf(*poster, request);
  QCOMPARE(e.kind, ErrorKind::Tls);
  QVERIFY2(e.message.contains(QStringLiteral("安全な接続（TLS）")), qPrintable(e.message));
  // Either spelling is accepted, because the reason text comes from the TLS library.
  QVERIFY2(e.message.contains(QStringLiteral("self signed"), Qt::CaseInsensitive) ||
               e.message.contains(QStringLiteral("self-signed"), Qt::CaseInsensitive),
           qPrintable(e.message));
  QVERIFY(!e.message.contains(account.password));
  QCOMPARE(received, 0);  // neither the login nor the manuscript left the machine's client
}

void TestPostOffline::noSuchHost_data() { AddMethodRows(); }

// The .invalid top-level domain is reserved so that it never resolves, which makes the lookup fail
// without depending on what DNS holds. No credentials are set, since the failure comes before any
// request.
void TestPostOffline::noSuchHost() {
  QFETCH(int, method);
  QNetworkAccessManager network;
  Account account;
  account.method = Method(method);
  account.address = QUrl(QStringLiteral("http://quillet-no-such-blog.invalid/wp-admin/"));
  auto poster = BlogPoster::Create(account, &network);
  PostRequest request;
  request.body = QStringLiteral("本文");
  const PostError e = FailureOf(*poster, request);
  QCOMPARE(e.kind, ErrorKind::HostNotFound);
  // The message quotes the host taken from the account address.
  QVERIFY2(e.message.contains(QStringLiteral("「quillet-no-such-blog.invalid」が見つかりません")), qPrintable(e.message));
}

// Provides main with a QCoreApplication, whose event loop the signal spies and network access
// need, and no GUI.
QTEST_GUILESS_MAIN(TestPostOffline)
#include "test_post_offline.moc"
