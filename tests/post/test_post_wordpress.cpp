// Posting to a real WordPress on loopback (scripts/wordpress, started once by a CTest fixture),
// over REST and over XML-RPC: draft, publish, update in place, exact round trips, a wrong
// password, a stopped server, a timeout and a retry after a lost reply.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include "blogposter.h"
#include "postdialog.h"

using namespace post;

namespace {

// Upper bound for every wait on the blog: Run, MarkedPosts and the QTRY checks. When it runs out,
// Run reports done as false instead of blocking the suite.
constexpr int kWaitMs = 60000;          // one posting operation on a loaded machine
// Timeout given to posters that talk to a SilentServer. cancel() also waits this long afterwards
// to prove that no late Timeout failure follows the Cancelled one.
constexpr std::chrono::milliseconds kShortTimeout{1500};

// Every character the issue names: beyond the BMP, variant kanji, a ZWJ emoji, a combining
// mark, markup characters, a tab and CR LF, plus HTML the user typed.
const QString kTrickyBody = QStringLiteral(
    "𠮷野家で髙﨑さんと👩‍👩‍👧‍👦。か\u3099が\r\n"
    "& < > \" '\tタブの後\r\n"
    "<p class=\"note\">手で書いた <b>HTML</b></p>\r\n\r\n最後の行");

// Result of one operation. done is true only when exactly one of succeeded and failed fired, so
// two signals fail any test that checks done. post is filled only on success and error only on
// failure.
struct Outcome {
  bool done = false;
  bool ok = false;
  RemotePost post;
  PostError error;
};

// Runs one operation to its end. Every operation must end in exactly one signal.
Outcome Run(BlogPoster& poster, const std::function<void()>& start) {
  // Both spies exist before start() runs, so a signal emitted while Submit is still on the stack
  // is counted too, such as an input check that fails at once.
  QSignalSpy good(&poster, &BlogPoster::succeeded);
  QSignalSpy bad(&poster, &BlogPoster::failed);
  Outcome out;
  start();
  // Returns as soon as the first signal arrives. A second signal is caught only if it came in the
  // same event-loop pass.
  QTest::qWaitFor([&] { return good.size() + bad.size() > 0; }, kWaitMs);
  // Example: one succeeded plus one failed gives done false and ok false. A wait that runs out
  // with no signal also gives done false and ok false.
  out.done = good.size() + bad.size() == 1;
  out.ok = good.size() == 1;
  // first() is the first emission and its first() is that emission's first argument, converted out
  // of the QVariant the spy stored.
  if (out.ok) out.post = good.first().first().value<RemotePost>();
  if (!bad.isEmpty()) out.error = bad.first().first().value<PostError>();
  return out;
}

// A loopback socket that takes connections and never answers.
class SilentServer : public QTcpServer {
 public:
  // Listens on a free loopback port chosen by the system; tests point an account at serverPort().
  SilentServer() {
    listen(QHostAddress::LocalHost);
    // Accepted sockets are children of the server and are kept in held_. Each connection stays
    // open and silent until the server is destroyed, so the client can only end by its own timeout
    // or a cancel.
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) held_.append(s);
    });
  }

 private:
  // Keeps every accepted connection, so none is closed while the test runs.
  QList<QTcpSocket*> held_;
};

// Passes traffic to the blog, but throws away the answer to the first request that contains
// `trigger`: the post is made, the reply is lost.
class LosingRelay : public QTcpServer {
 public:
  // upstream is the real blog's port. trigger is a byte sequence looked for in what a client
  // sends.
  LosingRelay(quint16 upstream, QByteArray trigger) : upstream_(upstream), trigger_(std::move(trigger)) {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* client = nextPendingConnection()) Relay(client);
    });
  }
  // Bytes of the blog's answers that were dropped. A value above zero shows that the blog did
  // answer the lost request.
  int swallowedBytes = 0;

 private:
  // Pairs each client connection with its own socket to the blog, made a child of the client so
  // both go together. losing and pending are shared_ptrs because every lambda below captures them
  // by value and must see the same state.
  void Relay(QTcpSocket* client) {
    auto* server = new QTcpSocket(client);
    // Per connection: once set, every later byte and the close coming from the blog on this
    // connection are withheld from the client.
    auto losing = std::make_shared<bool>(false);
    auto pending = std::make_shared<QByteArray>();
    // The connect is asynchronous; anything the client sends before it completes is kept in
    // pending.
    server->connectToHost(QHostAddress::LocalHost, upstream_);
    // Sends the buffered request bytes once, in the order they came, and clears them so they are
    // never sent twice.
    connect(server, &QTcpSocket::connected, client, [server, pending] {
      server->write(*pending);
      pending->clear();
    });
    connect(client, &QTcpSocket::readyRead, client, [this, client, server, losing, pending] {
      const QByteArray data = client->readAll();
      // used_ belongs to the whole relay, so only the first chunk that contains the trigger, on
      // any connection, loses its answer. Later matching requests pass through normally.
      if (!used_ && data.contains(trigger_)) {
        used_ = true;
        *losing = true;
      }
      // Forwards straight away if the blog socket is up, otherwise queues behind the bytes already
      // pending.
      if (server->state() == QAbstractSocket::ConnectedState)
        server->write(data);
      else
        pending->append(data);
    });
    // The client is the context object, so this connection goes away when the client is deleted.
    connect(server, &QTcpSocket::readyRead, client, [this, client, server, losing] {
      const QByteArray data = server->readAll();
      if (*losing)
        swallowedBytes += int(data.size());
      else
        client->write(data);
    });
    // php -S ends each answer by closing the connection: pass that on, unless it is lost.
    connect(server, &QTcpSocket::disconnected, client, [client, losing] {
      // On a losing connection the client is never told the exchange ended: it keeps waiting and
      // reaches its own timeout.
      if (!*losing) client->disconnectFromHost();
    });
    // Deleting the client also deletes the blog socket, which is its child.
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
  }

  // Port of the real blog that traffic is forwarded to.
  quint16 upstream_;
  QByteArray trigger_;
  // Set by the first request that matches trigger; never reset.
  bool used_ = false;
};

// A blog that moved: every request is answered with 301 to the same path on `target`.
class MovedServer : public QTcpServer {
 public:
  // Answers every request with a redirect to the same path on port target. Used to stand where the
  // real blog used to be.
  explicit MovedServer(quint16 target) : target_(target) {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // Only the request line is used: "POST /wp-json/wp/v2/posts HTTP/1.1" splits into three
          // parts, and parts.at(1) is "/wp-json/wp/v2/posts". The rest of the request is read and
          // thrown away.
          const QByteArray line = s->readLine();
          s->readAll();
          const QList<QByteArray> parts = line.split(' ');
          // A line without a path gets no answer and is not counted.
          if (parts.size() < 2) return;
          // Counts redirects sent; siteMoved expects exactly one.
          ++answered;
          // Only the port changes; path and query stay as the client sent them. Content-Length 0
          // together with Connection: close ends the reply cleanly.
          s->write("HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:" +
                   QByteArray::number(target_) + parts.at(1) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  // Number of requests that were answered with a redirect.
  int answered = 0;

 private:
  quint16 target_;
};

// Gets a loopback port the system just handed out and then frees it, so a connection made to it
// right afterwards is expected to be refused.
quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace

// Each slot with a _data partner runs once per row. Most run once per protocol, over rows made by
// AddMethods.
class TestPostWordPress : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void draftPublishUpdate_data();
  void draftPublishUpdate();
  void categories_data();
  void categories();
  void categoryDropped_data();
  void categoryDropped();
  void serverError_data();
  void serverError();
  void siteMoved();
  void tags_data();
  void tags();
  void wrongPassword_data();
  void wrongPassword();
  void serverStopped_data();
  void serverStopped();
  void timeout_data();
  void timeout();
  void retryAfterLostReply_data();
  void retryAfterLostReply();
  void controlCharacterRefused();
  void cancel();
  void dialogPublishes();
  void dialogCancelsAndStaysOpen();
  void dialogTellsWrongPassword();

 private:
  // Adds the single "method" column with the rows "rest" and "xmlrpc", shared by the tests that
  // run the same checks over both protocols.
  void AddMethods();
  // Builds the account for one protocol from the site state; the login and the application
  // password are the same for both.
  Account AccountFor(const QString& method) const;
  // The posts on the blog that carry the manuscript's marker, read straight from REST.
  QList<QJsonObject> MarkedPosts(const QString& key);
  // 13 characters of a random UUID: a fresh marker for each test, so posts left by earlier runs on
  // the same blog never match.
  static QString NewKey() { return QUuid::createUuid().toString(QUuid::Id128).left(13); }

  // Parsed state file. It holds login, app_password, password, admin, xmlrpc, site,
  // dropped_category and fail_title, or a skip reason instead.
  QJsonObject site_;
  // One manager shared by all posters and by MarkedPosts. It outlives every poster because each
  // poster is local to a test slot.
  QNetworkAccessManager network_;
};

// A QSKIP here skips the whole test case, so no slot runs without a blog.
void TestPostWordPress::initTestCase() {
  const QString path = qEnvironmentVariable("QUILLET_WP_STATE");
  QFile file(path);
  // Skips when the environment variable is unset or names a file that cannot be read.
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    QSKIP("No WordPress running: CTest starts one (post_wordpress_start), or run "
          "scripts/wordpress start --state FILE and set QUILLET_WP_STATE=FILE");
  site_ = QJsonDocument::fromJson(file.readAll()).object();
  // The state file may carry a "skip" reason instead of a site; it is shown as the skip message.
  if (site_.contains(QStringLiteral("skip")))
    QSKIP(qPrintable(site_.value(QStringLiteral("skip")).toString()));
  // Every account below needs the application password, so its absence fails here instead of in
  // each test.
  QVERIFY(site_.contains(QStringLiteral("app_password")));
}

void TestPostWordPress::AddMethods() {
  QTest::addColumn<QString>("method");
  QTest::newRow("rest") << QStringLiteral("rest");
  QTest::newRow("xmlrpc") << QStringLiteral("xmlrpc");
}

// "rest" maps to Method::WordPress with the admin address. Any other value maps to
// Method::MetaWeblog with the xmlrpc address.
Account TestPostWordPress::AccountFor(const QString& method) const {
  Account a;
  a.login = site_.value(QStringLiteral("login")).toString();
  a.password = site_.value(QStringLiteral("app_password")).toString();
  if (method == QLatin1String("rest")) {
    a.method = Method::WordPress;
    a.address = QUrl(site_.value(QStringLiteral("admin")).toString());
  } else {
    a.method = Method::MetaWeblog;
    a.address = QUrl(site_.value(QStringLiteral("xmlrpc")).toString());
  }
  return a;
}

// Queries REST directly, apart from the poster. search finds the marker text, status lists drafts
// and the other states as well as published posts, and context=edit returns content.raw, which
// requires authentication.
QList<QJsonObject> TestPostWordPress::MarkedPosts(const QString& key) {
  QUrl url(site_.value(QStringLiteral("site")).toString() + QStringLiteral("wp-json/wp/v2/posts"));
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("search"), QStringLiteral("quillet:") + key);
  q.addQueryItem(QStringLiteral("status"), QStringLiteral("publish,draft,pending,private,future"));
  q.addQueryItem(QStringLiteral("context"), QStringLiteral("edit"));
  url.setQuery(q);
  QNetworkRequest request(url);
  const QByteArray login = (site_.value(QStringLiteral("login")).toString() + QLatin1Char(':') +
                            site_.value(QStringLiteral("app_password")).toString()).toUtf8();
  // Basic authentication is the Base64 of "login:app_password" in UTF-8.
  request.setRawHeader("Authorization", "Basic " + login.toBase64());
  // The reply is deleted when the function returns, on every path.
  std::unique_ptr<QNetworkReply> reply(network_.get(request));
  QSignalSpy done(reply.get(), &QNetworkReply::finished);
  // If no answer arrives within kWaitMs, the result is an empty list.
  if (!done.wait(kWaitMs)) return {};
  QList<QJsonObject> posts;
  // An answer that is not a JSON array, such as an error object, gives an empty array and so an
  // empty list.
  for (const QJsonValue& v : QJsonDocument::fromJson(reply->readAll()).array())
    posts.append(v.toObject());
  return posts;
}

void TestPostWordPress::draftPublishUpdate_data() { AddMethods(); }

// Follows one post through its life, keeping the same key for all four submits: create as a draft,
// publish by id, update by id, then update again with no id.
void TestPostWordPress::draftPublishUpdate() {
  QFETCH(QString, method);
  auto poster = BlogPoster::Create(AccountFor(method), &network_);
  QVERIFY(poster);
  PostRequest request;
  request.key = NewKey();
  request.title = QStringLiteral("髙﨑の𠮷日記 %1").arg(method);
  request.body = kTrickyBody;
  request.visibility = Visibility::Draft;

  // A draft ...
  Outcome draft = Run(*poster, [&] { poster->Submit(request); });
  // QVERIFY2 prints the poster's error message when the check fails.
  QVERIFY2(draft.ok, qPrintable(draft.error.message));
  QVERIFY(!draft.post.id.isEmpty());
  QCOMPARE(draft.post.status, QStringLiteral("draft"));
  // The body must come back exactly, including CR LF, the tab, markup characters and characters
  // beyond the BMP.
  QCOMPARE(draft.post.body, kTrickyBody);
  QCOMPARE(draft.post.title, request.title);

  // ... read back exactly, raw, as the blog keeps it (REST, whichever way it was sent).
  QList<QJsonObject> stored = MarkedPosts(request.key);
  // Exactly one post with this marker, whichever protocol created it.
  QCOMPARE(stored.size(), 1);
  // REST gives the id as a number while the poster gives a string, so the number is compared as
  // decimal text.
  QCOMPARE(QString::number(stored.first().value(QStringLiteral("id")).toInteger()), draft.post.id);
  // The raw content must equal what WithMarker builds from the body and the key, with no escaping
  // or other change.
  QCOMPARE(stored.first().value(QStringLiteral("content")).toObject().value(QStringLiteral("raw")).toString(),
           WithMarker(kTrickyBody, request.key));
  // Reading back by id returns the body and title as they were submitted.
  Outcome looked = Run(*poster, [&] { poster->LookUp(draft.post.id); });
  QVERIFY2(looked.ok, qPrintable(looked.error.message));
  QCOMPARE(looked.post.body, kTrickyBody);
  QCOMPARE(looked.post.title, request.title);

  // ... published: the same post, never a second one.
  request.remoteId = draft.post.id;
  request.visibility = Visibility::Publish;
  // With remoteId set, the submit must update this post rather than create a new one, so the id
  // stays the same.
  Outcome published = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY2(published.ok, qPrintable(published.error.message));
  QCOMPARE(published.post.id, draft.post.id);
  QVERIFY(published.post.published());
  QVERIFY(published.post.url.isValid());
  // The public address must lie under the site's own address.
  QVERIFY2(published.post.url.toString().startsWith(site_.value(QStringLiteral("site")).toString()),
           qPrintable(published.post.url.toString()));

  // ... and updated in place after an edit.
  request.title += QStringLiteral("（改）");
  request.body += QStringLiteral("\r\n追記 🇯🇵");
  // Second update in place: the title and body now differ from the stored ones.
  Outcome updated = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY2(updated.ok, qPrintable(updated.error.message));
  QCOMPARE(updated.post.id, draft.post.id);
  QCOMPARE(updated.post.body, request.body);
  QCOMPARE(updated.post.title, request.title);
  QVERIFY(updated.post.published());
  // Still one post after the edit, and its raw content holds the new body with the same marker.
  stored = MarkedPosts(request.key);
  QCOMPARE(stored.size(), 1);
  QCOMPARE(stored.first().value(QStringLiteral("content")).toObject().value(QStringLiteral("raw")).toString(),
           WithMarker(request.body, request.key));

  // Without the recorded id (the store lost it), the marker still finds the post.
  request.remoteId.clear();
  // With no id, the poster must find the post through the key's marker and update it, still giving
  // the same id.
  Outcome again = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY2(again.ok, qPrintable(again.error.message));
  QCOMPARE(again.post.id, draft.post.id);
  QCOMPARE(MarkedPosts(request.key).size(), 1);
}

// Rows per protocol: a category the blog has, one whose name contains markup characters, and one
// the blog lacks.
void TestPostWordPress::categories_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("category");
  QTest::addColumn<bool>("exists");
  const QString known = QStringLiteral("日記");  // made by scripts/wordpress
  QTest::newRow("rest, known") << QStringLiteral("rest") << known << true;
  QTest::newRow("xmlrpc, known") << QStringLiteral("xmlrpc") << known << true;
  // The test expects the category name back exactly as sent, not in its escaped form.
  const QString markup = QStringLiteral("旅 & 食+");  // WordPress answers "旅 &amp; 食+"
  QTest::newRow("rest, with &") << QStringLiteral("rest") << markup << true;
  QTest::newRow("xmlrpc, with &") << QStringLiteral("xmlrpc") << markup << true;
  QTest::newRow("rest, missing") << QStringLiteral("rest") << QStringLiteral("ない分類") << false;
  QTest::newRow("xmlrpc, missing") << QStringLiteral("xmlrpc") << QStringLiteral("ない分類") << false;
}

void TestPostWordPress::categories() {
  QFETCH(QString, method);
  QFETCH(QString, category);
  QFETCH(bool, exists);
  auto poster = BlogPoster::Create(AccountFor(method), &network_);
  PostRequest request;
  request.key = NewKey();
  request.title = QStringLiteral("分類つき");
  request.body = QStringLiteral("本文");
  request.categories = {category};
  const Outcome out = Run(*poster, [&] { poster->Submit(request); });
  // A missing category must fail the submit; an existing one must succeed.
  QCOMPARE(out.ok, exists);
  if (exists) {
    // Exactly one category comes back, spelled as sent.
    QCOMPARE(out.post.categories, QStringList{category});
  } else {
    // A missing category fails before any write: the kind is CategoryMissing, the message names
    // the category, and the blog holds no marked post.
    QCOMPARE(out.error.kind, ErrorKind::CategoryMissing);
    QVERIFY2(out.error.message.contains(category), qPrintable(out.error.message));
    QVERIFY(MarkedPosts(request.key).isEmpty());  // nothing was posted
  }
}

void TestPostWordPress::categoryDropped_data() { AddMethods(); }

// Of the two categories, the blog keeps 日記 and drops the one named in the state file's
// dropped_category, after the post has been made. The operation must fail with CategoryDropped
// while still leaving a usable post.
void TestPostWordPress::categoryDropped() {
  QFETCH(QString, method);
  auto poster = BlogPoster::Create(AccountFor(method), &network_);
  const QString dropped = site_.value(QStringLiteral("dropped_category")).toString();
  PostRequest request;
  request.key = NewKey();
  request.title = QStringLiteral("分類が消える");
  request.body = QStringLiteral("本文");
  request.visibility = Visibility::Publish;
  request.categories = {QStringLiteral("日記"), dropped};
  const Outcome out = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY(out.done);
  QCOMPARE(out.error.kind, ErrorKind::CategoryDropped);
  // The message must name only the dropped category, in the quoted form, and not the category that
  // was kept.
  QVERIFY2(out.error.message.contains(QStringLiteral("「%1」を付けませんでした").arg(dropped)),
           qPrintable(out.error.message));
  QVERIFY2(!out.error.message.contains(QStringLiteral("日記")), qPrintable(out.error.message));
  // The blog kept the post: the error names it, and posting again updates it.
  const QList<QJsonObject> made = MarkedPosts(request.key);
  QCOMPARE(made.size(), 1);
  // The error carries the id of the post that was made, so a caller can record it.
  QCOMPARE(out.error.remoteId, QString::number(made.first().value(QStringLiteral("id")).toInteger()));
  // Resubmitting with the kept category and the same key updates that post; the count stays at
  // one.
  request.categories = {QStringLiteral("日記")};
  const Outcome again = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY2(again.ok, qPrintable(again.error.message));
  QCOMPARE(again.post.id, out.error.remoteId);
  QCOMPARE(MarkedPosts(request.key).size(), 1);
}

void TestPostWordPress::serverError_data() { AddMethods(); }

// The title taken from fail_title makes the site answer HTTP 500.
void TestPostWordPress::serverError() {
  QFETCH(QString, method);
  auto poster = BlogPoster::Create(AccountFor(method), &network_);
  PostRequest request;
  request.key = NewKey();
  request.title = site_.value(QStringLiteral("fail_title")).toString();  // the site answers 500
  request.body = QStringLiteral("本文");
  const Outcome out = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY(out.done);
  QCOMPARE(out.error.kind, ErrorKind::Server);
  // The message must carry both the status and the text of the server's answer.
  QVERIFY2(out.error.message.contains(QStringLiteral("HTTP 500")), qPrintable(out.error.message));
  QVERIFY2(out.error.message.contains(QStringLiteral("Injected server failure")), qPrintable(out.error.message));
  QVERIFY(out.error.mayExist);  // a server may fail after storing
  // mayExist is true, yet this site keeps nothing, so no marked post exists.
  QVERIFY(MarkedPosts(request.key).isEmpty());
}

// Checks that writes still reach the blog when the account points at an address that only
// redirects.
void TestPostWordPress::siteMoved() {
  // The user entered the old address; the blog now answers elsewhere. Writes must go there
  // directly: a POST that follows a 301 arrives as a GET and posts nothing.
  Account account = AccountFor(QStringLiteral("rest"));
  // The redirect target is the real blog's port; the account then points at the redirecting
  // server.
  MovedServer moved(quint16(account.address.port()));
  account.address.setPort(moved.serverPort());
  auto poster = BlogPoster::Create(account, &network_);
  PostRequest request;
  request.key = NewKey();
  request.title = QStringLiteral("引っ越したブログ");
  request.body = kTrickyBody;
  const Outcome out = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY2(out.ok, qPrintable(out.error.message));
  QCOMPARE(out.post.body, kTrickyBody);
  QCOMPARE(MarkedPosts(request.key).size(), 1);
  // A second redirect would mean a later request was sent to the old address.
  QCOMPARE(moved.answered, 1);  // only the login check went to the old address
}

void TestPostWordPress::tags_data() { AddMethods(); }

// fresh is new on each run. In the first round it is created; in the second it already exists, and
// the same name must be taken over rather than failing.
void TestPostWordPress::tags() {
  QFETCH(QString, method);
  auto poster = BlogPoster::Create(AccountFor(method), &network_);
  const QString fresh = QStringLiteral("タグ") + NewKey();
  // The second post meets tags that exist (WordPress: 400 term_exists) and takes them.
  for (int round = 0; round < 2; ++round) {
    PostRequest request;
    request.key = NewKey();
    request.title = QStringLiteral("タグつき");
    request.body = QStringLiteral("本文");
    request.tags = {QStringLiteral("旅"), fresh};
    const Outcome out = Run(*poster, [&] { poster->Submit(request); });
    QVERIFY2(out.ok, qPrintable(out.error.message));
    QStringList got = out.post.tags, sent = request.tags;  // a blog keeps tags in its own order
    got.sort();
    sent.sort();
    QCOMPARE(got, sent);
    const QList<QJsonObject> stored = MarkedPosts(request.key);
    QCOMPARE(stored.size(), 1);
    // Two tag ids on the stored post in both rounds, so an existing tag is attached, not left out.
    QCOMPARE(stored.first().value(QStringLiteral("tags")).toArray().size(), 2);
  }
}

// Uses site_, which initTestCase has already filled, since QtTest runs initTestCase before any
// _data function. The second REST row sends the account's login password instead of the
// application password.
void TestPostWordPress::wrongPassword_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("password");
  QTest::newRow("rest, wrong") << QStringLiteral("rest") << QStringLiteral("abcd efgh ijkl mnop qrst uvwx");
  QTest::newRow("rest, login password instead of an application password")
      << QStringLiteral("rest") << site_.value(QStringLiteral("password")).toString();
  QTest::newRow("xmlrpc, wrong") << QStringLiteral("xmlrpc") << QStringLiteral("abcd efgh ijkl mnop qrst uvwx");
}

void TestPostWordPress::wrongPassword() {
  QFETCH(QString, method);
  QFETCH(QString, password);
  Account account = AccountFor(method);
  account.password = password;
  auto poster = BlogPoster::Create(account, &network_);
  PostRequest request;
  request.key = NewKey();
  request.title = QStringLiteral("届かない");
  request.body = QStringLiteral("本文");
  const Outcome out = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY(out.done);
  QVERIFY(!out.ok);
  QCOMPARE(out.error.kind, ErrorKind::Login);
  QVERIFY2(out.error.message.contains(QStringLiteral("パスワードが違います")), qPrintable(out.error.message));
  QVERIFY2(out.error.message.contains(QStringLiteral("サーバーの応答")), qPrintable(out.error.message));
  // The password that was sent must not appear in the message.
  QVERIFY(!out.error.message.contains(password));
  // A rejected login means nothing was written: mayExist is false and no marked post exists.
  QVERIFY(!out.error.mayExist);
  QVERIFY(MarkedPosts(request.key).isEmpty());
}

void TestPostWordPress::serverStopped_data() { AddMethods(); }

// The port is closed, so the connection is refused. The error kind is Refused, and since nothing
// was sent mayExist is false.
void TestPostWordPress::serverStopped() {
  QFETCH(QString, method);
  Account account = AccountFor(method);
  const quint16 port = ClosedPort();
  account.address.setPort(port);
  auto poster = BlogPoster::Create(account, &network_);
  PostRequest request;
  request.key = NewKey();
  request.body = QStringLiteral("本文");
  const Outcome out = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY(out.done);
  QCOMPARE(out.error.kind, ErrorKind::Refused);
  QVERIFY2(out.error.message.contains(QStringLiteral("接続を断られました")), qPrintable(out.error.message));
  QVERIFY(!out.error.mayExist);
}

// mayExist is true only where the first unanswered request is itself the write. REST always checks
// the login first, so it stalls before any write. XML-RPC with no id searches first. XML-RPC with
// an id goes straight to the edit.
void TestPostWordPress::timeout_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<bool>("knownPost");  // a recorded post id: no search before the write
  QTest::addColumn<bool>("mayExist");   // the silent request was the write
  // REST checks the login before anything else; retryAfterLostReply loses a REST write.
  QTest::newRow("rest, new post") << QStringLiteral("rest") << false << false;
  QTest::newRow("rest, updating") << QStringLiteral("rest") << true << false;
  QTest::newRow("xmlrpc, new post") << QStringLiteral("xmlrpc") << false << false;
  QTest::newRow("xmlrpc, updating") << QStringLiteral("xmlrpc") << true << true;
}

void TestPostWordPress::timeout() {
  QFETCH(QString, method);
  QFETCH(bool, knownPost);
  QFETCH(bool, mayExist);
  SilentServer silent;
  Account account = AccountFor(method);
  account.address.setPort(silent.serverPort());
  auto poster = BlogPoster::Create(account, &network_);
  poster->SetTimeout(kShortTimeout);
  PostRequest request;
  request.key = NewKey();
  request.body = QStringLiteral("本文");
  // Any id will do: the silent server never reads it, but its presence changes which request goes
  // first.
  if (knownPost) request.remoteId = QStringLiteral("1");
  const Outcome out = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY(out.done);
  QCOMPARE(out.error.kind, ErrorKind::Timeout);
  QVERIFY2(out.error.message.contains(QStringLiteral("応答がありません")), qPrintable(out.error.message));
  QCOMPARE(out.error.mayExist, mayExist);
  // The message speaks of a possible delivery exactly when mayExist is true.
  QCOMPARE(out.error.message.contains(QStringLiteral("届いている可能性があります")), mayExist);
  // After a timeout the poster is free for another operation.
  QVERIFY(!poster->IsBusy());
}

void TestPostWordPress::retryAfterLostReply_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QByteArray>("trigger");  // the request whose answer is lost
  // The request line of the REST create.
  QTest::newRow("rest") << QStringLiteral("rest") << QByteArray("POST /wp-json/wp/v2/posts");
  // The XML-RPC method name of a create.
  QTest::newRow("xmlrpc") << QStringLiteral("xmlrpc") << QByteArray("metaWeblog.newPost");
}

// The first poster goes through the relay, whose answer to the create is lost. A second poster,
// connected directly and given no id, must then find the post by its marker and update it instead
// of making a second one.
void TestPostWordPress::retryAfterLostReply() {
  QFETCH(QString, method);
  QFETCH(QByteArray, trigger);
  const Account direct = AccountFor(method);
  LosingRelay relay(quint16(direct.address.port()), trigger);
  Account relayed = direct;
  relayed.address.setPort(relay.serverPort());
  PostRequest request;
  request.key = NewKey();
  request.title = QStringLiteral("返事の消えた投稿");
  request.body = kTrickyBody;
  request.visibility = Visibility::Publish;

  auto first = BlogPoster::Create(relayed, &network_);
  // Longer than kShortTimeout, leaving time for the requests before the write to pass through the
  // relay and be answered.
  first->SetTimeout(std::chrono::seconds(5));
  const Outcome lost = Run(*first, [&] { first->Submit(request); });
  QVERIFY(lost.done);
  QCOMPARE(lost.error.kind, ErrorKind::Timeout);
  QVERIFY(lost.error.mayExist);
  // The swallowed reply can arrive after the failed signal, so this waits for it.
  QTRY_VERIFY_WITH_TIMEOUT(relay.swallowedBytes > 0, kWaitMs);  // the blog did answer
  const QList<QJsonObject> made = MarkedPosts(request.key);
  QCOMPARE(made.size(), 1);  // the post exists although the reply never came

  // A fresh poster with a direct account; request.remoteId is still empty.
  auto retry = BlogPoster::Create(direct, &network_);
  const Outcome again = Run(*retry, [&] { retry->Submit(request); });
  QVERIFY2(again.ok, qPrintable(again.error.message));
  QCOMPARE(again.post.id, QString::number(made.first().value(QStringLiteral("id")).toInteger()));
  QCOMPARE(MarkedPosts(request.key).size(), 1);
  QCOMPARE(again.post.body, kTrickyBody);
}

// The body holds U+0001 on its second line ("\r\n" counts as one line break). XML-RPC must refuse
// it before sending, naming the line and the code point.
void TestPostWordPress::controlCharacterRefused() {
  auto poster = BlogPoster::Create(AccountFor(QStringLiteral("xmlrpc")), &network_);
  PostRequest request;
  request.key = NewKey();
  request.title = QStringLiteral("制御文字");
  request.body = QStringLiteral("一行目\r\n二行目\x01です");
  const Outcome out = Run(*poster, [&] { poster->Submit(request); });
  QVERIFY(out.done);
  QCOMPARE(out.error.kind, ErrorKind::Input);
  QVERIFY2(out.error.message.contains(QStringLiteral("本文の 2 行目の U+0001")), qPrintable(out.error.message));
  QVERIFY(MarkedPosts(request.key).isEmpty());
}

// The SilentServer keeps the edit request unanswered while the test cancels it.
void TestPostWordPress::cancel() {
  SilentServer silent;
  Account account = AccountFor(QStringLiteral("xmlrpc"));
  account.address.setPort(silent.serverPort());
  auto poster = BlogPoster::Create(account, &network_);
  PostRequest request;
  request.key = NewKey();
  request.remoteId = QStringLiteral("1");  // straight to metaWeblog.editPost
  QSignalSpy bad(poster.get(), &BlogPoster::failed);
  // Submit returns true when an operation starts. While one is running, Submit and LookUp both
  // return false and emit nothing.
  QVERIFY(poster->Submit(request));
  QVERIFY(poster->IsBusy());
  QVERIFY(!poster->Submit(request));  // one operation at a time
  QVERIFY(!poster->LookUp(QStringLiteral("1")));
  // The failed signal is already counted right after Cancel returns, without any wait.
  poster->Cancel();
  QCOMPARE(bad.size(), 1);
  const PostError e = bad.first().first().value<PostError>();
  QCOMPARE(e.kind, ErrorKind::Cancelled);
  // The edit request was already on its way, so the post may have changed.
  QVERIFY(e.mayExist);  // the update had gone out
  QVERIFY(!poster->IsBusy());
  // Waits past the timeout to show that the cancelled operation ends with no second signal.
  QTest::qWait(int(kShortTimeout.count()));
  QCOMPARE(bad.size(), 1);  // nothing more after a cancel
}

namespace {

// Looks up a dialog widget by object name. A missing name stops the whole run with qFatal instead
// of dereferencing null.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QLatin1String(name));
  if (!child) qFatal("no %s in the dialog", name);
  return child;
}

}  // namespace

// Drives the dialog as a user would: choose publish, post, wait, open the result, close. The
// dialog must end Accepted with exactly one post.
void TestPostWordPress::dialogPublishes() {
  auto poster = BlogPoster::Create(AccountFor(QStringLiteral("rest")), &network_);
  PostRequest request;
  request.key = NewKey();
  request.title = QStringLiteral("ダイアログから公開");
  request.body = kTrickyBody;
  PostDialog dialog(poster.get(), request, QStringLiteral("テストのブログ"));
  QSignalSpy posted(&dialog, &PostDialog::posted);
  QSignalSpy open(&dialog, &PostDialog::openRequested);
  dialog.show();
  QCOMPARE(dialog.windowTitle(), QStringLiteral("投稿"));
  QCOMPARE(Child<QRadioButton>(dialog, "rbDraft")->text(), QStringLiteral("下書きとして投稿"));
  QCOMPARE(Child<QRadioButton>(dialog, "rbPublish")->text(), QStringLiteral("公開する"));
  QCOMPARE(Child<QPushButton>(dialog, "btnPost")->text(), QStringLiteral("投稿"));
  QCOMPARE(Child<QPushButton>(dialog, "btnCancel")->text(), QStringLiteral("キャンセル"));
  // The open button stays hidden until a post has been made.
  QVERIFY(!Child<QPushButton>(dialog, "btnOpen")->isVisible());

  QRadioButton* publish = Child<QRadioButton>(dialog, "rbPublish");
  // On the caption's first character: the button stretches wider than what it draws.
  QTest::mouseClick(publish, Qt::LeftButton, {}, QPoint(publish->height(), publish->height() / 2));
  QVERIFY(publish->isChecked());
  QTest::mouseClick(Child<QPushButton>(dialog, "btnPost"), Qt::LeftButton);
  // The state changes on the click itself, before any network answer.
  QCOMPARE(dialog.state(), PostDialog::State::Running);
  QVERIFY(Child<QProgressBar>(dialog, "barProgress")->isVisible());
  // Spins the event loop until the operation ends or kWaitMs passes.
  QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), PostDialog::State::Done, kWaitMs);
  QCOMPARE(posted.size(), 1);
  const RemotePost post = posted.first().first().value<RemotePost>();
  QVERIFY(post.published());
  QCOMPARE(post.body, kTrickyBody);
  const QString notice = Child<QLabel>(dialog, "lblNotice")->text();
  QVERIFY2(notice.startsWith(QStringLiteral("投稿しました")), qPrintable(notice));
  // The notice shows the public address of the new post.
  QVERIFY2(notice.contains(post.url.toString()), qPrintable(notice));
  QVERIFY(Child<QLabel>(dialog, "lblNotice")->isVisible());
  QVERIFY(!Child<QProgressBar>(dialog, "barProgress")->isVisible());
  QTest::mouseClick(Child<QPushButton>(dialog, "btnOpen"), Qt::LeftButton);
  // The open button emits openRequested once, carrying that post's URL.
  QCOMPARE(open.size(), 1);
  QCOMPARE(open.first().first().toUrl(), post.url);
  // After success the cancel button reads "close" instead, and clicking it accepts the dialog.
  QCOMPARE(Child<QPushButton>(dialog, "btnCancel")->text(), QStringLiteral("閉じる"));
  QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(MarkedPosts(request.key).size(), 1);
}

// The SilentServer keeps the post unanswered while the dialog is checked.
void TestPostWordPress::dialogCancelsAndStaysOpen() {
  SilentServer silent;
  Account account = AccountFor(QStringLiteral("xmlrpc"));
  account.address.setPort(silent.serverPort());
  auto poster = BlogPoster::Create(account, &network_);
  PostRequest request;
  request.key = NewKey();
  PostDialog dialog(poster.get(), request, QStringLiteral("止まったブログ"));
  QSignalSpy posted(&dialog, &PostDialog::posted);
  dialog.show();
  QTest::mouseClick(Child<QPushButton>(dialog, "btnPost"), Qt::LeftButton);
  QCOMPARE(dialog.state(), PostDialog::State::Running);
  QVERIFY(!Child<QPushButton>(dialog, "btnPost")->isEnabled());
  // The status label names the step being taken while the post is running.
  QVERIFY(!Child<QLabel>(dialog, "lblStatus")->text().isEmpty());  // the step being taken
  // The window keeps working while the post waits: timers fire, the dialog repaints.
  QElapsedTimer alive;
  alive.start();
  // qWait runs the event loop for 300 ms, so the dialog must stay responsive and still be Running
  // afterwards.
  QTest::qWait(300);
  QVERIFY(alive.elapsed() >= 300);
  QCOMPARE(dialog.state(), PostDialog::State::Running);
  QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
  // The first cancel click stops the operation only: the dialog returns to Ready, stays visible
  // with the post button enabled, and says the post was cancelled.
  QCOMPARE(dialog.state(), PostDialog::State::Ready);
  QVERIFY(dialog.isVisible());
  QVERIFY(Child<QPushButton>(dialog, "btnPost")->isEnabled());
  QVERIFY2(Child<QLabel>(dialog, "lblStatus")->text().contains(QStringLiteral("取り消しました")),
           qPrintable(Child<QLabel>(dialog, "lblStatus")->text()));
  QCOMPARE(posted.size(), 0);
  // Now the cancel button closes it.
  QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
  QVERIFY(!dialog.isVisible());
  // The second click closes the dialog with Rejected, and no posted signal has fired.
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// A login failure returns the dialog to Ready, shows the password message without the password
// itself, and keeps the success notice hidden.
void TestPostWordPress::dialogTellsWrongPassword() {
  Account account = AccountFor(QStringLiteral("rest"));
  account.password = QStringLiteral("wrong wrong wrong wrong");
  auto poster = BlogPoster::Create(account, &network_);
  PostRequest request;
  request.key = NewKey();
  PostDialog dialog(poster.get(), request, QStringLiteral("テストのブログ"));
  dialog.show();
  QTest::mouseClick(Child<QPushButton>(dialog, "btnPost"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), PostDialog::State::Ready, kWaitMs);
  const QString status = Child<QLabel>(dialog, "lblStatus")->text();
  QVERIFY2(status.contains(QStringLiteral("パスワードが違います")), qPrintable(status));
  QVERIFY(!status.contains(account.password));
  QVERIFY(!Child<QLabel>(dialog, "lblNotice")->isVisible());
}

// Creates the application object and runs every private slot. The .moc include is needed because
// the test class is declared in this source file.
QTEST_MAIN(TestPostWordPress)
#include "test_post_wordpress.moc"
