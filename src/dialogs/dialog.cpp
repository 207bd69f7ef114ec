#include "dialog.h"

#include <QCoreApplication>

#include "help.h"
#include "images.h"
#include "message1.h"
#include "message2.h"

TDialogForm* DialogForm = nullptr;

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
  QString message = text;
  if (FormMsg1->isVisible() && FormMsg1->Lasting()) {
    message = FormMsg1->Message() + QStringLiteral("\n\n") + text;
    if (kind != 3) look = {"エラー", QColor(255, 0, 0), TFormMsg1::Picture::Error};
  } else {
    FormMsg1->SetLasting(kind == 3);
  }
  FormMsg1->setWindowTitle(QString::fromUtf8(look.title));
  FormMsg1->SetColour(look.colour);
  FormMsg1->SetPicture(look.picture);
  FormMsg1->SetMessage(message);
  FormMsg1->Popup();
}

bool TDialogForm::Confirm(const QString& text) {
  FormMsg2->setWindowTitle(QStringLiteral("確認"));
  FormMsg2->SetMessage(text);
  return FormMsg2->exec() == QDialog::Accepted;
}

void CreateDialogForms() {
  if (DialogForm) return;
  DialogForm = new TDialogForm;
  FormMsg1 = new TFormMsg1;
  FormMsg2 = new TFormMsg2;
  FormHelp = new TFormHelp;
}

void DestroyDialogForms() {
  delete FormHelp;
  FormHelp = nullptr;
  delete FormMsg2;
  FormMsg2 = nullptr;
  delete FormMsg1;
  FormMsg1 = nullptr;
  delete DialogForm;
  DialogForm = nullptr;
}
