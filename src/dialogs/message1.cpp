#include "message1.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "images.h"
#include "ui_message1.h"


TFormMsg1::TFormMsg1(QWidget* parent) : QDialog(parent), ui(new Ui::TFormMsg1) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(false);
  // Shown in front, but the keyboard stays where the user is typing: the box takes no input,
  // so keys it took would be lost (and with no window manager nothing gives the focus back
  // when it closes).
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Long messages (a store's error text) wrap and the box grows downwards, so that nothing
  // of what it says is cut off; short ones keep the form's 594x271.
  setFixedWidth(594);
  setMinimumHeight(271);
  ui->lblMessage->setWordWrap(true);
  // A message taller than the screen (many refused pages at once) scrolls inside the box, so
  // the box and its close button stay on the screen.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("scrollMessage"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  delete layout()->replaceWidget(ui->lblMessage, scroll_);
  scroll_->setWidget(ui->lblMessage);
  ui->lblMessage->setAutoFillBackground(false);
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
  layout()->activate();
  // The text's width leaves room for a scroll bar, should one be needed.
  const int textWidth =
      std::max(1, scroll_->width() - scroll_->verticalScrollBar()->sizeHint().width());
  const QMargins margins = layout()->contentsMargins();
  const int wanted = ui->lblMessage->heightForWidth(textWidth) + margins.top() + margins.bottom();
  const QScreen* screen = this->screen();
  const int most = screen ? screen->availableGeometry().height() * 4 / 5 : wanted;
  resize(width(), std::max(271, std::min(wanted, most)));
  // A box already up grows downwards: it moves up as far as it must to stay on the screen.
  if (screen && isVisible()) {
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() > area.bottom())
      move(x(), std::max(area.top(), area.bottom() - frame.height() + 1));
  }
}
QString TFormMsg1::Message() const { return ui->lblMessage->text(); }
QColor TFormMsg1::Colour() const { return colour_; }

void TFormMsg1::Popup() {
  // It paints once the caller's work returns to the event loop; pumping the loop here would
  // run other work in the middle of the caller's.
  show();
  raise();
}

void TFormMsg1::SetLasting(bool lasting) {
  lasting_ = lasting;
  closeButton_->setVisible(lasting_);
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
