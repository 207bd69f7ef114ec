// A posting kind: one blog's way of taking a manuscript. Asynchronous on a
// QNetworkAccessManager; every operation ends in exactly one succeeded() or failed().
#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

#include "posting.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace post {

class BlogPoster : public QObject {
  Q_OBJECT
 public:
  // The poster for the account's method; nullptr for Method::None. The manager is the
  // caller's (one per program) and must outlive the poster.
  static std::unique_ptr<BlogPoster> Create(const Account& account, QNetworkAccessManager* network);

  static constexpr std::chrono::seconds kDefaultTimeout{30};

  ~BlogPoster() override;

  // Posts the manuscript: updates request.remoteId when given; otherwise first looks for a
  // post carrying the manuscript's marker (a reply lost earlier) and updates that, and only
  // when there is none makes a new post. Ends in succeeded() with the post as stored.
  // False (and no signal) while another operation runs.
  bool Submit(const PostRequest& request);
  // Reads a post back as stored. Ends in succeeded() or failed() (NotFound when gone).
  bool LookUp(const QString& remoteId);
  // Ends the running operation with failed(Cancelled); nothing more is sent.
  void Cancel();
  bool IsBusy() const { return busy_; }

  // How long one exchange may go without an answer.
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  const Account& account() const { return account_; }

 signals:
  // A step the user can follow, e.g. "投稿しています…".
  void progress(const QString& step);
  void succeeded(const post::RemotePost& post);
  void failed(const post::PostError& error);

 protected:
  BlogPoster(const Account& account, QNetworkAccessManager* network);

  struct Reply {
    int httpStatus = 0;
    QByteArray body;
    QUrl url;  // where the answer came from, after any redirect
  };
  using Next = std::function<void(const Reply&)>;

  // The kind's own steps. They end by calling Succeed() or Fail().
  virtual void StartSubmit(const PostRequest& request) = 0;
  virtual void StartLookUp(const QString& remoteId) = 0;
  // What stops a request before anything is sent (empty when it may go).
  virtual QString CheckInput(const PostRequest& request) const;

  // One exchange. `sendsPost` says it could make or change a post (a timeout then means the
  // post may exist). Network errors and HTTP errors end the operation with Fail(); `next`
  // sees only answers with HTTP status below 400, unless acceptStatus says otherwise.
  void Send(QNetworkRequest request, const QByteArray& verb, const QByteArray& body,
            bool sendsPost, Next next, std::function<bool(int)> acceptStatus = {});
  void Step(const QString& text) { emit progress(text); }
  void Succeed(const RemotePost& post);
  void Fail(const PostError& error);
  PostError Failure(ErrorKind kind, const QString& message) const;

  Account account_;

 private:
  void Begin();
  void Finish();

  QNetworkAccessManager* network_;
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QTimer> timer_;
  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  bool busy_ = false;
  bool replySendsPost_ = false;
  quint64 operation_ = 0;  // answers of an operation that has ended are ignored
};

}  // namespace post
