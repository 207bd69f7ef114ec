// What posting to a blog works with: the blog's account, the manuscript to post, the remote
// post, errors in words the user can act on, and the pure helpers behind them.
#pragma once

#include <QMetaType>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace post {

// How a blog is posted to. The key is what a blog record stores ("" for none).
enum class Method { None, WordPress, MetaWeblog };
QString MethodKey(Method method);
Method MethodFromKey(const QString& key);
// The captions of the "投稿方式" selector, in the order of the enum.
QStringList MethodCaptions();

struct Account {
  Method method = Method::None;
  // WordPress: the admin page the user knows (https://example.jp/wp-admin/) or the site's
  // address. MetaWeblog: the XML-RPC endpoint (a WordPress admin address also works).
  QUrl address;
  QString login;
  QString password;  // WordPress REST: an application password
  QString blogId = QStringLiteral("1");  // MetaWeblog's blog id; WordPress ignores it
};

enum class Visibility { Draft, Publish };

struct PostRequest {
  // The manuscript's own code. It marks the remote post, so that a post whose reply was lost
  // is found again instead of made twice.
  QString key;
  QString title;
  QString body;
  Visibility visibility = Visibility::Draft;
  // The post made before for this manuscript: updated in place, never posted a second time.
  QString remoteId;
  // Category names; each must already exist on the blog.
  QStringList categories;
  // Tag names; missing ones are made.
  QStringList tags;
};

struct RemotePost {
  QString id;
  QUrl url;
  QString title;
  QString body;  // as stored on the blog (raw, never the rendered HTML), without the marker
  QString status;  // the server's word: "draft", "publish", "pending", ...
  // Names after Submit. A LookUp gives what the server lists: names over MetaWeblog, term
  // ids over WordPress REST.
  QStringList categories;
  QStringList tags;
  bool published() const { return status == QLatin1String("publish"); }
};

enum class ErrorKind {
  Input,            // the manuscript cannot be sent as it is (e.g. a control character)
  Login,            // wrong login ID or password
  Permission,       // logged in, but not allowed
  HostNotFound,
  Refused,          // nothing listens at the address: the server is stopped or the port wrong
  Timeout,
  Tls,
  Server,           // HTTP 4xx/5xx
  Fault,            // XML-RPC fault
  BadReply,         // an answer we cannot read
  NotFound,         // no such post, or no posting endpoint at the address
  CategoryMissing,  // a category the blog does not have (found before posting)
  CategoryDropped,  // the server took the post but silently dropped a category
  Cancelled,
  Network,          // any other network failure
};

struct PostError {
  ErrorKind kind = ErrorKind::Network;
  QString message;  // Japanese, with the server's reason; never a password
  // The post may exist on the blog although no answer said so (a timeout after sending).
  bool mayExist = false;
  // Set when the post is known to exist (e.g. a category was dropped after it was made).
  QString remoteId;
};

// The facts of one failed exchange, for ClassifyFailure.
struct ReplyFacts {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorText;        // Qt's text for the error
  int httpStatus = 0;       // 0 when no HTTP answer came
  QByteArray body;          // the answer, if any
  QString host;
  bool timedOut = false;
  bool cancelled = false;
  bool sentPost = false;    // the request could have made or changed a post
  int timeoutSeconds = 0;
  QString tlsErrors;        // the TLS errors reported, joined
};

// The error the user is told about for a failed exchange.
PostError ClassifyFailure(const ReplyFacts& facts);
// The server's own reason from an answer body: WordPress's JSON "message", or the text of an
// HTML page, shortened; empty when there is none.
QString ServerReason(const QByteArray& body);
// A fault from an XML-RPC server.
PostError FaultError(int code, const QString& text);

// WordPress's site root for the address the user entered: ".../wp-admin/..." and
// ".../wp-login.php" are cut off; "wp-json" and "xmlrpc.php" below it are what we use.
QUrl WordPressSiteRoot(const QUrl& address);
QUrl WordPressRestRoot(const QUrl& address);
// The XML-RPC endpoint: an address ending in a file is used as it is; a WordPress address
// (admin page or site) gets its xmlrpc.php.
QUrl XmlRpcEndpoint(const QUrl& address);

// The marker that recognises a manuscript's post on the blog: an HTML comment at the end of
// the body, which readers of the page never see, that survives every editor, and that both
// REST search and MetaWeblog's recent posts return as written.
QString Marker(const QString& key);
QString WithMarker(const QString& body, const QString& key);
// The body without our marker (any manuscript's when key is empty); `found` tells whether
// the marker was there.
QString WithoutMarker(const QString& content, const QString& key, bool* found = nullptr);

// A category or tag name as the user wrote it: WordPress hands names back with HTML entities
// ("A &amp; B"), over REST and over XML-RPC alike.
QString TermName(const QString& fromServer);

// The first character of `text` that XML-RPC cannot carry, described for the user as
// "<field>の N 行目の U+XXXX", or empty when every character can be sent.
QString UnsendableCharacter(const QString& field, const QString& text);

}  // namespace post

Q_DECLARE_METATYPE(post::RemotePost)
Q_DECLARE_METATYPE(post::PostError)
