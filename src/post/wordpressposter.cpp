/*
 * Posts a manuscript to WordPress over REST as a chain of requests, each started from the previous
 * one's callback. StartSubmit checks the login at users/me and may move root_ to where that answer
 * came from. ResolveCategories turns category names into ids page by page, and ResolveTags makes
 * or finds each tag. Then Write updates the recorded post directly, or FindMarked first searches
 * for a post carrying the manuscript's marker. A 404 on an update sends the request back through
 * FindMarked without its remote id. StartLookUp reads one post by id.
 */
#include "wordpressposter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace post {

namespace {

const QString kPosts = QStringLiteral("wp/v2/posts");
const QString kCategories = QStringLiteral("wp/v2/categories");
const QString kTags = QStringLiteral("wp/v2/tags");
constexpr int kBadRequest = 400;
// Statuses a post of ours can have; REST lists only "publish" unless asked.
const QString kAnyStatus = QStringLiteral("publish,future,draft,pending,private");
// Page size for the category listing and the marker search; a full page of 100 is what makes
// ResolveCategories ask for the next one.
constexpr int kPerPage = 100;

// QUrlQuery leaves '&', '=', '+' and '#' in a value as they are, and PHP reads them as
// delimiters or a blank: a user's name such as "旅 & 食+" must go encoded.
QString QueryValue(const QString& value) {
  // toPercentEncoding encodes everything but unreserved ASCII, so '&' becomes %26, '+' %2B, '='
  // %3D and '#' %23, and non-ASCII goes as UTF-8 bytes.
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString NotWordPress(const QUrl& root, const QByteArray& body) {
  // The server's reason, when there is one, is appended in full-width parentheses so the user sees
  // what answered instead of WordPress.
  const QString reason = ServerReason(body);
  return QStringLiteral("%1 の答えが WordPress の REST API のものではありません。"
                        "ブログの管理画面のアドレス（…/wp-admin/）を確かめてください。%2")
      .arg(root.toString(), reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(reason));
}

// The post from WordPress's JSON (edit context); false when the JSON is not a post.
bool PostFromJson(const QJsonObject& o, const QString& key, RemotePost* post) {
  // An answer with no "id" member is not a post; this includes the empty object that a body which
  // is not JSON gives.
  if (!o.contains(QStringLiteral("id"))) return false;
  post->id = QString::number(o.value(QStringLiteral("id")).toInteger());
  post->url = QUrl(o.value(QStringLiteral("link")).toString());
  post->title = o.value(QStringLiteral("title")).toObject().value(QStringLiteral("raw")).toString();
  post->body = WithoutMarker(
      o.value(QStringLiteral("content")).toObject().value(QStringLiteral("raw")).toString(), key);
  post->status = o.value(QStringLiteral("status")).toString();
  post->categories.clear();
  // Categories stay as term ids written as decimal strings; Write compares them with
  // QString::number of the ids it sent.
  for (const QJsonValue& c : o.value(QStringLiteral("categories")).toArray())
    post->categories.append(QString::number(c.toInteger()));
  return true;
}

QJsonObject ObjectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// WordPress post ids are numbers; anything else would reach another route.
bool IsPostId(const QString& id) {
  bool ok = false;
  // An id such as "", "0" or "abc" fails here, so only a positive number reaches the path after
  // wp/v2/posts/.
  return id.toULongLong(&ok) > 0 && ok;
}

}  // namespace

WordPressPoster::WordPressPoster(const Account& account, QNetworkAccessManager* network)
    : BlogPoster(account, network), root_(WordPressRestRoot(account.address)) {}

QNetworkRequest WordPressPoster::Request(const QString& route, const QUrlQuery& query) const {
  QUrl url = root_.resolved(QUrl(route));
  url.setQuery(query);
  QNetworkRequest request(url);
  // user:password as UTF-8 in Base64 on every request; for example, login a and password b send
  // "Basic YTpi".
  const QByteArray login = (account_.login + QLatin1Char(':') + account_.password).toUtf8();
  request.setRawHeader("Authorization", "Basic " + login.toBase64());
  request.setRawHeader("Accept", "application/json");
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
  return request;
}

void WordPressPoster::StartLookUp(const QString& remoteId) {
  if (!IsPostId(remoteId)) {
    Fail(Failure(ErrorKind::NotFound, QStringLiteral("「%1」は WordPress の投稿の番号ではありません。").arg(remoteId)));
    return;
  }
  Step(QStringLiteral("投稿を読み込んでいます…"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("context"), QStringLiteral("edit"));
  Send(Request(kPosts + QLatin1Char('/') + remoteId, query), "GET", {}, false,
       [this, remoteId](const Reply& reply) {
         // A 404 becomes NotFound with the id in the message; the predicate passed after this
         // callback names 404 as the status handled here.
         if (reply.httpStatus == 404) {
           Fail(Failure(ErrorKind::NotFound,
                        QStringLiteral("ブログに投稿 %1 がありません（削除された可能性があります）。").arg(remoteId)));
           return;
         }
         RemotePost post;
         // A lookup does not know the manuscript: any marker of ours goes.
         if (!PostFromJson(ObjectOf(reply.body), QString(), &post)) {
           Fail(Failure(ErrorKind::BadReply, NotWordPress(root_, reply.body)));
           return;
         }
         Succeed(post);
       },
       [](int status) { return status == 404; });
}

void WordPressPoster::StartSubmit(const PostRequest& request) {
  // The login first: a search for drafts without it answers 400, not 401, and a site that is
  // not WordPress is told apart before anything is written.
  Step(QStringLiteral("ログインしています…"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("context"), QStringLiteral("edit"));
  const QString me = QStringLiteral("wp/v2/users/me");
  Send(Request(me, query), "GET", {}, false, [this, request, me](const Reply& reply) {
         // Only an object with an "id" counts as a WordPress login; anything else, such as an HTML
         // page, is reported with the site root.
         if (!QJsonDocument::fromJson(reply.body).object().contains(QStringLiteral("id"))) {
           Fail(Failure(ErrorKind::BadReply, NotWordPress(root_, reply.body)));
           return;
         }
         // The landing URL loses its query, then the 14 characters of the route, so a landing URL
         // of <site>/wp-json/wp/v2/users/me?context=edit leaves <site>/wp-json/ as root_. A URL
         // not ending in the route leaves root_ unchanged.
         const QString landed = reply.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
         if (landed.endsWith(me)) root_ = QUrl(landed.chopped(me.size()));
         ResolveCategories(request, {}, 1);
       });
}

void WordPressPoster::ResolveCategories(const PostRequest& request, QHash<QString, int> known, int page) {
  if (request.categories.isEmpty()) {
    ResolveTags(request, {}, {}, 0);
    return;
  }
  // Every category, page by page: WordPress's search compares against the stored name
  // ("旅 &amp; 食"), so a name with markup characters is never found by searching.
  Step(QStringLiteral("カテゴリーを確かめています…"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("per_page"), QString::number(kPerPage));
  query.addQueryItem(QStringLiteral("page"), QString::number(page));
  Send(Request(kCategories, query), "GET", {}, false,
       [this, request, known, page](const Reply& reply) mutable {
         const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
         if (!doc.isArray()) {
           Fail(Failure(ErrorKind::BadReply, NotWordPress(root_, reply.body)));
           return;
         }
         const QJsonArray list = doc.array();
         for (const QJsonValue& v : list) {
           const QJsonObject c = v.toObject();
           // Names are decoded with TermName so they compare with what the user wrote; if two
           // decode to the same name, the one listed later keeps its id.
           known.insert(TermName(c.value(QStringLiteral("name")).toString()),
                        int(c.value(QStringLiteral("id")).toInteger()));
         }
         QList<int> ids;
         // Stops at the first unknown name, so ids.size() is that name's index: for A, B, C with B
         // unknown, ids holds only A's id and the message names B.
         for (const QString& name : request.categories) {
           if (!known.contains(name)) break;
           ids.append(known.value(name));
         }
         if (ids.size() == request.categories.size()) {
           ResolveTags(request, ids, {}, 0);
           return;
         }
         if (list.size() == kPerPage) {  // there may be another page
           ResolveCategories(request, known, page + 1);
           return;
         }
         // Reached only after a page shorter than 100, so every category has been seen; nothing
         // has been written yet.
         Fail(Failure(ErrorKind::CategoryMissing,
                      QStringLiteral("ブログにカテゴリー「%1」がありません。ブログの管理画面で作るか、"
                                     "カテゴリーを選び直してください。何も投稿していません。")
                          .arg(request.categories.at(ids.size()))));
       });
}

void WordPressPoster::ResolveTags(const PostRequest& request, QList<int> categories, QList<int> tags,
                                  qsizetype next) {
  // With all tags done, a numeric recorded id is updated directly; otherwise the marker search
  // decides between an update and a new post.
  if (next >= request.tags.size()) {
    if (IsPostId(request.remoteId))
      Write(request, categories, tags, request.remoteId);
    else
      FindMarked(request, categories, tags);
    return;
  }
  Step(QStringLiteral("タグを確かめています…"));
  // Each tag is created by name, one request at a time, each callback starting the next index.
  const QJsonObject json{{QStringLiteral("name"), request.tags.at(next)}};
  Send(Request(kTags, {}), "POST", QJsonDocument(json).toJson(QJsonDocument::Compact), false,
       [this, request, categories, tags, next](const Reply& reply) mutable {
         const QJsonObject o = QJsonDocument::fromJson(reply.body).object();
         int id = 0;
         // A 400 other than term_exists is classified from its status and body like any failed
         // exchange; term_exists carries the existing tag's id in data.term_id.
         if (reply.httpStatus == kBadRequest) {
           if (o.value(QStringLiteral("code")).toString() != QLatin1String("term_exists")) {
             ReplyFacts f;
             f.httpStatus = reply.httpStatus;
             f.body = reply.body;
             f.host = account_.address.host();
             Fail(ClassifyFailure(f));
             return;
           }
           id = int(o.value(QStringLiteral("data")).toObject().value(QStringLiteral("term_id")).toInteger());
         } else {
           id = int(o.value(QStringLiteral("id")).toInteger());
         }
         if (id <= 0) {
           Fail(Failure(ErrorKind::BadReply, NotWordPress(root_, reply.body)));
           return;
         }
         tags.append(id);
         ResolveTags(request, categories, tags, next + 1);
       },
       [](int status) { return status == kBadRequest; });
}

void WordPressPoster::FindMarked(const PostRequest& request, const QList<int>& categories,
                                 const QList<int>& tags) {
  // Without a manuscript key there is no marker to look for, so a new post is made.
  if (request.key.isEmpty()) {
    Write(request, categories, tags, QString());
    return;
  }
  Step(QStringLiteral("前に送った投稿がないか確かめています…"));
  QUrlQuery query;
  // The search only narrows the list; each hit is still checked for this manuscript's marker below
  // before it is used.
  query.addQueryItem(QStringLiteral("search"), QueryValue(QStringLiteral("quillet:") + request.key));
  query.addQueryItem(QStringLiteral("status"), kAnyStatus);
  query.addQueryItem(QStringLiteral("context"), QStringLiteral("edit"));
  query.addQueryItem(QStringLiteral("per_page"), QString::number(kPerPage));
  // Ascending ids make the oldest marked post the one updated; only the first 100 hits are
  // examined.
  query.addQueryItem(QStringLiteral("orderby"), QStringLiteral("id"));
  query.addQueryItem(QStringLiteral("order"), QStringLiteral("asc"));
  Send(Request(kPosts, query), "GET", {}, false, [this, request, categories, tags](const Reply& reply) {
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!doc.isArray()) {
      Fail(Failure(ErrorKind::BadReply, NotWordPress(root_, reply.body)));
      return;
    }
    for (const QJsonValue& v : doc.array()) {
      const QJsonObject o = v.toObject();
      bool marked = false;
      WithoutMarker(o.value(QStringLiteral("content")).toObject().value(QStringLiteral("raw")).toString(),
                    request.key, &marked);
      RemotePost found;
      // The first post with the marker is updated in place instead of posting a second time.
      if (marked && PostFromJson(o, request.key, &found)) {
        Write(request, categories, tags, found.id);
        return;
      }
    }
    Write(request, categories, tags, QString());
  });
}

void WordPressPoster::Write(const PostRequest& request, const QList<int>& categories,
                            const QList<int>& tags, const QString& id) {
  Step(id.isEmpty() ? QStringLiteral("投稿しています…") : QStringLiteral("投稿を更新しています…"));
  QJsonObject json{
      {QStringLiteral("title"), request.title},
      {QStringLiteral("content"), WithMarker(request.body, request.key)},
      {QStringLiteral("status"), request.visibility == Visibility::Publish ? QStringLiteral("publish")
                                                                            : QStringLiteral("draft")}};
  if (!categories.isEmpty()) {
    QJsonArray ids;
    for (int c : categories) ids.append(c);
    json.insert(QStringLiteral("categories"), ids);
  }
  if (!tags.isEmpty()) {
    QJsonArray ids;
    for (int t : tags) ids.append(t);
    json.insert(QStringLiteral("tags"), ids);
  }
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("context"), QStringLiteral("edit"));
  const QString route = id.isEmpty() ? kPosts : kPosts + QLatin1Char('/') + id;
  // Only this Send passes true as its fourth argument; it is the one request here that makes or
  // changes a post.
  Send(Request(route, query), "POST", QJsonDocument(json).toJson(QJsonDocument::Compact), true,
       [this, request, categories, tags, id](const Reply& reply) {
         if (reply.httpStatus == 404) {
           // The post recorded for the manuscript was deleted on the blog: post it anew.
           PostRequest again = request;
           again.remoteId.clear();
           // With remoteId cleared, a marked post found by the search is updated, or a new one is
           // made.
           FindMarked(again, categories, tags);
           return;
         }
         RemotePost post;
         if (!PostFromJson(ObjectOf(reply.body), request.key, &post)) {
           PostError e = Failure(ErrorKind::BadReply, NotWordPress(root_, reply.body));
           // The write may have gone through although its answer cannot be read.
           e.mayExist = true;
           Fail(e);
           return;
         }
         QStringList dropped;
         // Index i pairs each sent id with its name, because the ids were built in the order of
         // request.categories: if 3 and 5 were sent for A and B and only "3" returns, B is
         // dropped.
         for (int i = 0; i < categories.size(); ++i)
           if (!post.categories.contains(QString::number(categories.at(i))))
             dropped.append(request.categories.at(i));
         if (!dropped.isEmpty()) {
           PostError e = Failure(ErrorKind::CategoryDropped,
                                 QStringLiteral("ブログは投稿を受け取りましたが、カテゴリー「%1」を付けませんでした。"
                                                "ブログの管理画面で確かめてください。")
                                     .arg(dropped.join(QStringLiteral("」「"))));
           // The post exists, so its id travels with the error for the caller to record.
           e.remoteId = post.id;
           Fail(e);
           return;
         }
         // The returned ids are replaced by the names asked for, so Succeed hands back names, as
         // RemotePost promises after a Submit.
         post.categories = request.categories;
         post.tags = request.tags;
         Succeed(post);
       },
       [id](int status) { return status == 404 && !id.isEmpty(); });
}

}  // namespace post
