/*
 * Drives one post through a three-state dialog. Ready lets the user choose draft or publish and
 * post. Running shows progress and turns cancel, Escape and the close box into a cancel of the
 * poster. Done shows the address, an open button and a close label. The poster's progress,
 * succeeded and failed signals update the dialog, and results arriving outside Running are
 * ignored. The request is kept between tries, so a remote id learned from an error makes the next
 * try update the same post.
 */
#include "postdialog.h"

#include "ui_post.h"

namespace post {

PostDialog::PostDialog(BlogPoster* poster, PostRequest request, const QString& blogName,
                       QWidget* parent)
    : QDialog(parent), ui(new Ui::TFormPost), poster_(poster), request_(std::move(request)) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("FormPost"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  ui->lblTarget->setText(request_.remoteId.isEmpty()
                             ? QStringLiteral("「%1」に投稿します。").arg(blogName)
                             : QStringLiteral("「%1」の投稿を更新します。").arg(blogName));
  // The choice starts from the request's visibility; only Publish checks its button.
  if (request_.visibility == Visibility::Publish) ui->rbPublish->setChecked(true);
  connect(ui->btnPost, &QPushButton::clicked, this, &PostDialog::btnPostClick);
  connect(ui->btnCancel, &QPushButton::clicked, this, &PostDialog::btnCancelClick);
  connect(ui->btnOpen, &QPushButton::clicked, this, &PostDialog::btnOpenClick);
  connect(poster_, &BlogPoster::progress, ui->lblStatus, &QLabel::setText);
  connect(poster_, &BlogPoster::succeeded, this, &PostDialog::Succeeded);
  connect(poster_, &BlogPoster::failed, this, &PostDialog::Failed);
  SetState(State::Ready);
}

PostDialog::~PostDialog() { delete ui; }

// Every widget's visibility and enabled state derive from state here, so each state change goes
// through this method.
void PostDialog::SetState(State state) {
  state_ = state;
  const bool ready = state == State::Ready;
  ui->grpVisibility->setEnabled(ready);
  ui->btnPost->setVisible(state != State::Done);
  ui->btnPost->setEnabled(ready);
  ui->barProgress->setVisible(state == State::Running);
  ui->btnOpen->setVisible(state == State::Done);
  ui->btnCancel->setText(state == State::Done ? QStringLiteral("閉じる") : QStringLiteral("キャンセル"));
  ui->lblNotice->setVisible(state == State::Done);
}

void PostDialog::btnPostClick() {
  // Ignores clicks while Running or after Done, so one dialog never starts two submits at once.
  if (state_ != State::Ready) return;
  request_.visibility = ui->rbPublish->isChecked() ? Visibility::Publish : Visibility::Draft;
  ui->lblStatus->clear();
  SetState(State::Running);
  poster_->Submit(request_);
}

void PostDialog::btnCancelClick() {
  if (state_ == State::Running) {
    poster_->Cancel();  // ends in failed(Cancelled); the dialog stays for another try
    return;
  }
  // Done closes as accepted, since a post was made.
  if (state_ == State::Done)
    accept();
  else
    QDialog::reject();
}

void PostDialog::reject() {
  // Escape or the close box while posting cancel the post first; the dialog stays open.
  if (state_ == State::Running) {
    poster_->Cancel();
    return;
  }
  if (state_ == State::Done) {
    accept();
    return;
  }
  QDialog::reject();
}

void PostDialog::btnOpenClick() {
  if (url_.isValid()) emit openRequested(url_);
}

void PostDialog::Succeeded(const RemotePost& post) {
  // Signals that arrive when the dialog is not posting are dropped.
  if (state_ != State::Running) return;
  url_ = post.url;
  request_.remoteId = post.id;
  ui->lblStatus->clear();
  ui->lblNotice->setText(QStringLiteral("投稿しました\n%1").arg(post.url.toString()));
  SetState(State::Done);
  emit posted(post);
}

void PostDialog::Failed(const PostError& error) {
  if (state_ != State::Running) return;
  // A post the blog took although an error followed is updated on the next try.
  if (!error.remoteId.isEmpty()) request_.remoteId = error.remoteId;
  // The failure message stays in the status label and the dialog returns to Ready for another try.
  ui->lblStatus->setText(error.message);
  SetState(State::Ready);
}

}  // namespace post
