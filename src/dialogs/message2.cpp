/*
 * A fixed-size modal question dialog with blue message text, a question icon, and OK and Cancel
 * buttons that accept and reject it. Showing it focuses OK and starts a one-second timer that
 * raises and activates the window on each tick. done() stops that timer before closing, so an
 * answered dialog stops pulling itself to the front.
 */
#include "message2.h"

#include "images.h"
#include "ui_message2.h"


TFormMsg2::TFormMsg2(QWidget* parent) : QDialog(parent), ui(new Ui::TFormMsg2) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  setFixedSize(594, 271);
  QPalette palette = ui->lblMessage->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  ui->lblMessage->setPalette(palette);
  // The colour is set in the style sheet as well as the palette, because a style sheet rule for
  // the label would replace the palette's colour.
  ui->lblMessage->setStyleSheet(QStringLiteral("color: #0000ff;"));
  ui->imgState->setPixmap(SvgPixmap(QStringLiteral(":/icons/msg_question.svg"), QSize(82, 82)));
  connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TFormMsg2::Timer1Timer);
}

TFormMsg2::~TFormMsg2() { delete ui; }

void TFormMsg2::SetMessage(const QString& text) { ui->lblMessage->setText(text); }
QString TFormMsg2::Message() const { return ui->lblMessage->text(); }
QPushButton* TFormMsg2::OkButton() const { return ui->btnOk; }
QPushButton* TFormMsg2::CancelButton() const { return ui->btnCancel; }

void TFormMsg2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui->btnOk->setFocus();
  Timer1->start();
}

void TFormMsg2::done(int result) {
  // The timer is stopped first, so no tick can raise the dialog after it has been answered.
  Timer1->stop();
  QDialog::done(result);
}

void TFormMsg2::Timer1Timer() {
  // Keep the question in front of every other window until it is answered.
  raise();
  activateWindow();
}
