/*
 * The shared engine of the posting kinds. Create picks a WordPressPoster or a MetaWeblogPoster by
 * the account's method. Each operation runs Begin, then the kind's steps through Send, then
 * Succeed or Fail, both of which call Finish before emitting one signal. operation_ moves on at
 * both Begin and Finish, and every deferred callback captures it, so answers and refusals from an
 * operation that has ended are dropped. One timer bounds each exchange; a timeout or a Cancel
 * fails the operation with facts saying whether a post may have been sent.
 */
#include "blogposter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QTimer>

#include "metaweblogposter.h"
#include "wordpressposter.h"

namespace post {

std::unique_ptr<BlogPoster> BlogPoster::Create(const Account& account,
                                               QNetworkAccessManager* network) {
  switch (account.method) {
    case Method::WordPress: return std::make_unique<WordPressPoster>(account, network);
    case Method::MetaWeblog: return std::make_unique<MetaWeblogPoster>(account, network);
    case Method::None: break;
  }
  return nullptr;
}

BlogPoster::BlogPoster(const Account& account, QNetworkAccessManager* network)
    : account_(account), network_(network), timer_(std::make_unique<QTimer>()) {
  // Registered so these result types can be passed through queued signal connections.
  qRegisterMetaType<post::RemotePost>();
  qRegisterMetaType<post::PostError>();
  timer_->setSingleShot(true);
  connect(timer_.get(), &QTimer::timeout, this, [this] {
    ReplyFacts f;
    f.timedOut = true;
    f.sentPost = replySendsPost_;
    f.host = account_.address.host();
    // Rounded up: a 1500 ms timeout is reported as 2 seconds.
    f.timeoutSeconds = int(std::chrono::ceil<std::chrono::seconds>(timeout_).count());
    Fail(ClassifyFailure(f));
  });
}

BlogPoster::~BlogPoster() = default;

bool BlogPoster::Submit(const PostRequest& request) {
  if (busy_) return false;
  Begin();
  const QString refused = CheckInput(request);
  if (!refused.isEmpty()) {
    // Told after the caller has connected to the result, like every other outcome.
    const quint64 op = operation_;
    QTimer::singleShot(0, this, [this, op, refused] {
      if (op == operation_) Fail(Failure(ErrorKind::Input, refused));
    });
    return true;
  }
  StartSubmit(request);
  return true;
}

bool BlogPoster::LookUp(const QString& remoteId) {
  if (busy_) return false;
  Begin();
  StartLookUp(remoteId);
  return true;
}

void BlogPoster::Cancel() {
  if (!busy_) return;
  ReplyFacts f;
  f.cancelled = true;
  // A post may exist only if a sending exchange still has a reply in flight.
  f.sentPost = reply_ && replySendsPost_;
  Fail(ClassifyFailure(f));
}

QString BlogPoster::CheckInput(const PostRequest&) const { return {}; }

void BlogPoster::Begin() {
  busy_ = true;
  ++operation_;
}

void BlogPoster::Finish() {
  busy_ = false;
  // Moving the counter makes the finished handler of the reply aborted below return early, instead
  // of reporting a second outcome.
  ++operation_;
  timer_->stop();
  if (reply_) {
    QNetworkReply* running = reply_;
    // Cleared before abort, so nothing treats the aborting reply as the running one.
    reply_ = nullptr;
    running->abort();
  }
}

void BlogPoster::Succeed(const RemotePost& post) {
  Finish();
  emit succeeded(post);
}

void BlogPoster::Fail(const PostError& error) {
  Finish();
  emit failed(error);
}

PostError BlogPoster::Failure(ErrorKind kind, const QString& message) const {
  PostError e;
  e.kind = kind;
  e.message = message;
  return e;
}

void BlogPoster::Send(QNetworkRequest request, const QByteArray& verb, const QByteArray& body,
                      bool sendsPost, Next next, std::function<bool(int)> acceptStatus) {
  // Captured now; the finished handler compares it with operation_ to tell whether this exchange
  // still belongs to a live operation.
  const quint64 op = operation_;
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network_->sendCustomRequest(request, verb, body);
  // The reply belongs to the manager; it goes once finished, whoever still listens.
  connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  reply_ = reply;
  replySendsPost_ = sendsPost;
  auto tls = std::make_shared<QStringList>();
  // Certificate errors are collected for the message and never ignored.
  connect(reply, &QNetworkReply::sslErrors, this, [tls](const QList<QSslError>& errors) {
    for (const QSslError& e : errors) tls->append(e.errorString());
  });
  timer_->start(timeout_);
  connect(reply, &QNetworkReply::finished, this,
          [this, reply, op, sendsPost, tls, next = std::move(next),
           accept = std::move(acceptStatus)] {
            if (op != operation_) return;  // cancelled, timed out or already ended
            timer_->stop();
            reply_ = nullptr;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray data = reply->readAll();
            // A status of 0 (no HTTP answer) never counts as OK. Traced: with a status of 404 and
            // an accept callback that returns true for 404, httpOk holds.
            const bool httpOk = status > 0 && (status < 400 || (accept && accept(status)));
            // An accepted status of 400 or above reaches next even though Qt reports an error for
            // it; a status below 400 also needs an error-free reply.
            if (httpOk && (reply->error() == QNetworkReply::NoError || status >= 400)) {
              next(Reply{status, data, reply->url()});
              return;
            }
            ReplyFacts f;
            f.error = reply->error();
            f.errorText = reply->errorString();
            f.httpStatus = status;
            f.body = data;
            f.host = reply->url().host();
            f.sentPost = sendsPost;
            f.tlsErrors = tls->join(QStringLiteral("、"));
            Fail(ClassifyFailure(f));
          });
}

}  // namespace post
