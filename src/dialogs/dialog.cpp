/*
 * Keeps the notice, question and About boxes as singletons made on first use behind the DialogForm
 * facade; ShowNotice styles the notice by kind and appends to a lasting box still up, and Confirm
 * runs the question box modally.
 */
#include "dialog.h"

#include <QCoreApplication>

#include "help.h"
#include "images.h"
#include "message1.h"
#include "message2.h"

TDialogForm* DialogForm = nullptr;

namespace {
TFormMsg1* notice = nullptr;
TFormMsg2* question = nullptr;
TFormHelp* help = nullptr;
}  // namespace

TFormMsg1* FormMsg1() {
  if (!notice) notice = new TFormMsg1;
  return notice;
}

TFormMsg2* FormMsg2() {
  if (!question) question = new TFormMsg2;
  return question;
}

TFormHelp* FormHelp() {
  if (!help) help = new TFormHelp;
  return help;
}

TDialogForm::TDialogForm(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("DialogForm"));
}

void TDialogForm::ShowNotice(const QString& text, int kind) {
  struct Look {
    const char* title;
    QColor colour;
    TFormMsg1::Picture picture;
  };
  Look look{"通知", QColor(0, 0, 255), TFormMsg1::Picture::Info};
  if (kind == 2) look = {"警告", QColor(0, 255, 0), TFormMsg1::Picture::Warning};
  if (kind == 3) look = {"エラー", QColor(255, 0, 0), TFormMsg1::Picture::Error};
  // An error stays until the user closes it, and errors that come while one is up are
  // added below it: two pages refused at the end are both named.
  TFormMsg1* box = FormMsg1();
  QString message = text;
  if (box->isVisible() && box->Lasting()) {
    message = box->Message() + QStringLiteral("\n\n") + text;
    // Appended text keeps the box red with the error picture whatever its own kind, so a notice
    // added under an error never turns it blue.
    if (kind != 3) look = {"エラー", QColor(255, 0, 0), TFormMsg1::Picture::Error};
  } else {
    // Only a hidden box, or one showing a passing notice, decides lasting anew: kind 3 stays,
    // other kinds close themselves.
    box->SetLasting(kind == 3);
  }
  box->setWindowTitle(QString::fromUtf8(look.title));
  box->SetColour(look.colour);
  box->SetPicture(look.picture);
  box->SetMessage(message);
  box->Popup();
}

bool TDialogForm::Confirm(const QString& text) {
  TFormMsg2* box = FormMsg2();
  box->setWindowTitle(QStringLiteral("確認"));
  box->SetMessage(text);
  return box->exec() == QDialog::Accepted;
}

void CreateDialogForms() {
  if (!DialogForm) DialogForm = new TDialogForm;
}

void DestroyDialogForms() {
  // Each pointer is reset so that a later call makes a fresh box.
  delete help;
  help = nullptr;
  delete question;
  question = nullptr;
  delete notice;
  notice = nullptr;
  delete DialogForm;
  DialogForm = nullptr;
}
