#include "message1.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <algorithm>

#include "images.h"
#include "ui_message1.h"

TFormMsg1* FormMsg1 = nullptr;

TFormMsg1::TFormMsg1(QWidget* parent) : QDialog(parent), ui(new Ui::TFormMsg1) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(false);
  // Long messages (a store's error text) wrap and the box grows downwards, so that nothing
  // of what it says is cut off; short ones keep the form's 594x271.
  setFixedWidth(594);
  setMinimumHeight(271);
  ui->lblMessage->setWordWrap(true);
  timeClose = new QTimer(this);
  timeClose->setObjectName(QStringLiteral("timeClose"));
  timeClose->setInterval(1800);
  timeClose->setSingleShot(false);
  connect(timeClose, &QTimer::timeout, this, &TFormMsg1::timeCloseTimer);
  // A lasting box is closed by the user; the button is there even without a window manager
  // to draw a title bar.
  closeButton_ = new QPushButton(QStringLiteral("閉じる"), this);
  closeButton_->setObjectName(QStringLiteral("btnClose"));
  closeButton_->setAutoDefault(false);
  closeButton_->hide();
  layout()->addWidget(closeButton_);
  layout()->setAlignment(closeButton_, Qt::AlignBottom);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
}

TFormMsg1::~TFormMsg1() { delete ui; }

void TFormMsg1::SetColour(const QColor& colour) {
  colour_ = colour;
  QPalette palette = ui->lblMessage->palette();
  palette.setColor(QPalette::WindowText, colour);
  ui->lblMessage->setPalette(palette);
  ui->lblMessage->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

void TFormMsg1::SetPicture(Picture picture) {
  picture_ = picture;
  switch (picture) {
    case Picture::Info:
      ui->imgState->setPixmap(SvgPixmap(QStringLiteral(":/icons/msg_info.svg"), QSize(128, 128)));
      break;
    case Picture::Warning:
      ui->imgState->setPixmap(SvgPixmap(QStringLiteral(":/icons/msg_warning.svg"), QSize(82, 82)));
      break;
    case Picture::Error:
      ui->imgState->setPixmap(SvgPixmap(QStringLiteral(":/icons/msg_error.svg"), QSize(82, 82)));
      break;
  }
}

void TFormMsg1::SetMessage(const QString& text) {
  ui->lblMessage->setText(text);
  const int height = layout()->totalHeightForWidth(width());
  resize(width(), std::max(271, height));
}
QString TFormMsg1::Message() const { return ui->lblMessage->text(); }
QColor TFormMsg1::Colour() const { return colour_; }

void TFormMsg1::Popup() {
  // It paints once the caller's work returns to the event loop; pumping the loop here would
  // run other work in the middle of the caller's.
  show();
  raise();
  if (!lasting_) activateWindow();
}

void TFormMsg1::SetLasting(bool lasting) {
  lasting_ = lasting;
  closeButton_->setVisible(lasting_);
  // It stays up while the user goes on typing: it does not take the keyboard.
  setAttribute(Qt::WA_ShowWithoutActivating, lasting_);
  if (lasting_) timeClose->stop();
  else if (isVisible() && !timeClose->isActive()) timeClose->start();
}

void TFormMsg1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (lasting_) return;
  // Only the change from hidden to shown starts the countdown; a second notice while the
  // box is up does not restart it.
  timeClose->start();
}

void TFormMsg1::timeCloseTimer() {
  timeClose->stop();
  close();
}
