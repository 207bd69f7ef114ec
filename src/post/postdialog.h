// The modal dialog "投稿": draft or publish, progress while the post runs (the window stays
// responsive and the post can be cancelled), and on success "投稿しました" with the address.
// The dialog keeps no manuscript state of its own: the caller records what posted() reports.
#pragma once

#include <QDialog>
#include <QUrl>

#include "blogposter.h"

namespace Ui { class TFormPost; }

namespace post {

class PostDialog : public QDialog {
  Q_OBJECT
 public:
  // Posts `request` (its visibility is the user's choice here) through `poster`, which the
  // caller owns and keeps alive while the dialog is open. `blogName` is shown as the target.
  PostDialog(BlogPoster* poster, PostRequest request, const QString& blogName,
             QWidget* parent = nullptr);
  ~PostDialog() override;

  enum class State { Ready, Running, Done };
  State state() const { return state_; }

 signals:
  // The post as stored: record post.id and post.url on the manuscript, STATE 1 when
  // post.published().
  void posted(const post::RemotePost& post);
  // "ブラウザで開く": open the post's address in a browser tab.
  void openRequested(const QUrl& url);

 public slots:
  void reject() override;

 private slots:
  void btnPostClick();
  void btnCancelClick();
  void btnOpenClick();

 private:
  void SetState(State state);
  void Succeeded(const RemotePost& post);
  void Failed(const PostError& error);

  Ui::TFormPost* ui;
  BlogPoster* poster_;
  PostRequest request_;
  State state_ = State::Ready;
  QUrl url_;
};

}  // namespace post
