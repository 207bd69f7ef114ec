/*
 * Posts a manuscript to a blog over MetaWeblog XML-RPC and reads the stored post back. StartSubmit
 * starts a chain of asynchronous calls, and each one continues from the answer to the one before.
 * CheckCategories confirms the requested categories exist. FindMarked looks among recent posts for
 * one carrying this request's marker, so a resent post updates instead of duplicating. Write calls
 * newPost or editPost, and ReadBack fetches the result to report it and to spot dropped
 * categories. Call wraps every request, turning unreadable replies and faults into failures, so
 * each step only handles a good value.
 */
#include "metaweblogposter.h"

#include "xmlrpc.h"

namespace post {

namespace {

constexpr int kRecentPosts = 50;  // a post whose reply was lost is among the newest
// Separator used to rejoin description and mt_text_more, so a body split by the server compares
// with the body that was sent.
const QString kMore = QStringLiteral("<!--more-->");

QString Text(const QVariant& v) { return v.toString(); }

}  // namespace

MetaWeblogPoster::MetaWeblogPoster(const Account& account, QNetworkAccessManager* network)
    : BlogPoster(account, network) {}

// Checks the title, then the body, then each category, then each tag, and reports only the first
// unsendable character; an empty result lets the request go, and the message tells the user
// nothing has been sent.
QString MetaWeblogPoster::CheckInput(const PostRequest& request) const {
  QString where = UnsendableCharacter(QStringLiteral("タイトル"), request.title);
  // Each later check runs only while where is still empty, so the first hit wins; a bad character
  // in the title hides any in the body.
  if (where.isEmpty()) where = UnsendableCharacter(QStringLiteral("本文"), request.body);
  for (const QString& c : request.categories)
    if (where.isEmpty()) where = UnsendableCharacter(QStringLiteral("カテゴリー名"), c);
  for (const QString& t : request.tags)
    if (where.isEmpty()) where = UnsendableCharacter(QStringLiteral("タグ"), t);
  if (where.isEmpty()) return {};
  return QStringLiteral("%1 は XML-RPC で送れない制御文字です。取り除いてから、もう一度投稿してください。"
                        "何も送っていません。")
      .arg(where);
}

// sendsPost marks calls that may create or change a post; it goes to Send, and when the reply
// cannot be decoded it sets mayExist, so the user hears the post may have arrived.
void MetaWeblogPoster::Call(const QString& method, const QVariantList& params, bool sendsPost,
                            Answer next) {
  const xmlrpc::Encoded call = xmlrpc::EncodeCall(method, params);
  // An encoding failure stops before any network traffic and is reported as an input error.
  if (!call.ok()) {
    Fail(Failure(ErrorKind::Input, call.error));
    return;
  }
  // The user's address is mapped to the XML-RPC endpoint, e.g. a WordPress site root becomes its
  // xmlrpc.php.
  QNetworkRequest request(XmlRpcEndpoint(account_.address));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=utf-8"));
  Send(request, "POST", call.xml, sendsPost, [this, sendsPost, next](const Reply& reply) {
    const xmlrpc::Decoded answer = xmlrpc::DecodeResponse(reply.body);
    if (!answer.ok()) {
      // The raw body, reduced to a short plain-text reason, is appended when present, to show what
      // answered instead of XML-RPC.
      const QString reason = ServerReason(reply.body);
      PostError e = Failure(
          ErrorKind::BadReply,
          QStringLiteral("ブログの XML-RPC の答えが読めません。アドレス（%1）を確かめてください。%2%3")
              .arg(XmlRpcEndpoint(account_.address).toString(), answer.error,
                   reason.isEmpty() ? QString() : QStringLiteral("（サーバーの応答: %1）").arg(reason)));
      e.mayExist = sendsPost;
      Fail(e);
      return;
    }
    // A well-formed fault is classified by its code (login, permission, missing post) rather than
    // reported as an unreadable reply.
    if (answer.fault) {
      Fail(FaultError(answer.faultCode, answer.faultString));
      return;
    }
    // next only ever receives a decoded, non-fault value.
    next(answer.value());
  });
}

// key strips that exact marker from the body; an empty key strips any trailing marker.
RemotePost MetaWeblogPoster::FromStruct(const QVariantMap& s, const QString& key) const {
  RemotePost post;
  post.id = Text(s.value(QStringLiteral("postid")));
  post.title = Text(s.value(QStringLiteral("title")));
  // WordPress hands the part after <!--more--> back apart.
  QString body = Text(s.value(QStringLiteral("description")));
  const QString more = Text(s.value(QStringLiteral("mt_text_more")));
  if (!more.isEmpty()) body += kMore + more;
  post.body = WithoutMarker(body, key);
  const QString link = Text(s.value(QStringLiteral("permaLink")));
  // permaLink is preferred; link is used when permaLink is missing or empty.
  post.url = QUrl(link.isEmpty() ? Text(s.value(QStringLiteral("link"))) : link);
  post.status = Text(s.value(QStringLiteral("post_status")));
  for (const QVariant& c : s.value(QStringLiteral("categories")).toList())
    post.categories.append(TermName(Text(c)));
  // mt_keywords is one comma-separated string; empty pieces are skipped and each tag is trimmed,
  // e.g. "a, b,,c" gives a, b and c.
  for (const QString& t : Text(s.value(QStringLiteral("mt_keywords"))).split(QLatin1Char(','), Qt::SkipEmptyParts))
    post.tags.append(TermName(t.trimmed()));
  return post;
}

// Reads one post by id with no key, so any trailing marker is removed from the body; sendsPost is
// false because a read creates nothing.
void MetaWeblogPoster::StartLookUp(const QString& remoteId) {
  Step(QStringLiteral("投稿を読み込んでいます…"));
  Call(QStringLiteral("metaWeblog.getPost"), {remoteId, account_.login, account_.password}, false,
       [this](const QVariant& value) {
         if (value.typeId() != QMetaType::QVariantMap) {
           Fail(Failure(ErrorKind::BadReply, QStringLiteral("metaWeblog.getPost の答えに投稿がありません。")));
           return;
         }
         Succeed(FromStruct(value.toMap(), QString()));
       });
}

void MetaWeblogPoster::StartSubmit(const PostRequest& request) { CheckCategories(request); }

// With no categories the server check is skipped: a request without remoteId goes on to search for
// a marked post, one with remoteId edits that post.
void MetaWeblogPoster::CheckCategories(const PostRequest& request) {
  if (request.categories.isEmpty()) {
    if (request.remoteId.isEmpty())
      FindMarked(request);
    else
      Write(request, request.remoteId);
    return;
  }
  Step(QStringLiteral("カテゴリーを確かめています…"));
  Call(QStringLiteral("metaWeblog.getCategories"), {account_.blogId, account_.login, account_.password},
       false, [this, request](const QVariant& value) {
         QStringList known;
         for (const QVariant& item : value.toList()) {
           const QVariantMap c = item.toMap();
           // WordPress names it categoryName; the original API only has description/title.
           for (const char* field : {"categoryName", "description", "title"})
             known.append(TermName(Text(c.value(QLatin1String(field)))));
         }
         // The first unknown category stops the chain before anything is written.
         for (const QString& name : request.categories) {
           if (!known.contains(name)) {
             Fail(Failure(ErrorKind::CategoryMissing,
                          QStringLiteral("ブログにカテゴリー「%1」がありません。ブログの管理画面で作るか、"
                                         "カテゴリーを選び直してください。何も投稿していません。")
                              .arg(name)));
             return;
           }
         }
         if (request.remoteId.isEmpty())
           FindMarked(request);
         else
           Write(request, request.remoteId);
       });
}

void MetaWeblogPoster::FindMarked(const PostRequest& request) {
  // Without a key there is no marker to look for, so a new post is written.
  if (request.key.isEmpty()) {
    Write(request, QString());
    return;
  }
  Step(QStringLiteral("前に送った投稿がないか確かめています…"));
  Call(QStringLiteral("metaWeblog.getRecentPosts"),
       {account_.blogId, account_.login, account_.password, kRecentPosts}, false,
       [this, request](const QVariant& value) {
         // The first recent post whose rejoined body ends with this key's marker is edited instead
         // of posting twice; if none matches, a new post is made.
         for (const QVariant& item : value.toList()) {
           const QVariantMap s = item.toMap();
           QString body = Text(s.value(QStringLiteral("description")));
           const QString more = Text(s.value(QStringLiteral("mt_text_more")));
           if (!more.isEmpty()) body += kMore + more;
           bool marked = false;
           // Only found is used; the stripped body is discarded.
           WithoutMarker(body, request.key, &marked);
           if (marked) {
             Write(request, Text(s.value(QStringLiteral("postid"))));
             return;
           }
         }
         Write(request, QString());
       });
}

// An empty id means newPost, otherwise editPost on that id; both send the body with the marker
// appended, so a later retry can find the post.
void MetaWeblogPoster::Write(const PostRequest& request, const QString& id) {
  Step(id.isEmpty() ? QStringLiteral("投稿しています…") : QStringLiteral("投稿を更新しています…"));
  QVariantMap content{{QStringLiteral("title"), request.title},
                      {QStringLiteral("description"), WithMarker(request.body, request.key)}};
  if (!request.categories.isEmpty()) content.insert(QStringLiteral("categories"), request.categories);
  if (!request.tags.isEmpty()) content.insert(QStringLiteral("mt_keywords"), request.tags.join(QLatin1Char(',')));
  // The boolean last argument to newPost and editPost chooses between publishing and keeping a
  // draft.
  const bool publish = request.visibility == Visibility::Publish;
  if (id.isEmpty()) {
    Call(QStringLiteral("metaWeblog.newPost"),
         {account_.blogId, account_.login, account_.password, content, publish}, true,
         [this, request](const QVariant& value) {
           const QString made = Text(value);  // WordPress sends the id as <string>
           // newPost was sent, so a post may exist even though no id came back; mayExist says so.
           if (made.isEmpty()) {
             PostError e = Failure(ErrorKind::BadReply, QStringLiteral("metaWeblog.newPost の答えに投稿の番号がありません。"));
             e.mayExist = true;
             Fail(e);
             return;
           }
           ReadBack(request, made);
         });
  } else {
    // editPost's return value is ignored; the post is read back by the id already known.
    Call(QStringLiteral("metaWeblog.editPost"), {id, account_.login, account_.password, content, publish},
         true, [this, request, id](const QVariant&) { ReadBack(request, id); });
  }
}

void MetaWeblogPoster::ReadBack(const PostRequest& request, const QString& id) {
  Step(QStringLiteral("投稿を確かめています…"));
  // Fetches the written post with the request's key, so the reported body has that marker removed.
  Call(QStringLiteral("metaWeblog.getPost"), {id, account_.login, account_.password}, false,
       [this, request, id](const QVariant& value) {
         RemotePost post = FromStruct(value.toMap(), request.key);
         // Falls back to the id used for the write when the struct carries no postid.
         if (post.id.isEmpty()) post.id = id;
         if (post.status.isEmpty())  // servers other than WordPress do not say
           post.status = request.visibility == Visibility::Publish ? QStringLiteral("publish")
                                                                   : QStringLiteral("draft");
         // Any requested category missing from the stored post fails the submit, but the error
         // carries the post's id, so the next try updates this post instead of making another.
         QStringList dropped;
         for (const QString& c : request.categories)
           if (!post.categories.contains(c)) dropped.append(c);
         if (!dropped.isEmpty()) {
           PostError e = Failure(ErrorKind::CategoryDropped,
                                 QStringLiteral("ブログは投稿を受け取りましたが、カテゴリー「%1」を付けませんでした。"
                                                "ブログの管理画面で確かめてください。")
                                     .arg(dropped.join(QStringLiteral("」「"))));
           e.remoteId = post.id;
           Fail(e);
           return;
         }
         Succeed(post);
       });
}

}  // namespace post
