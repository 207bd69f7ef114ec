// The two message boxes, reached through one facade: a self-closing notice and a
// yes/no confirmation.
#pragma once

#include <QObject>
#include <QString>

class TDialogForm : public QObject {
  Q_OBJECT
 public:
  explicit TDialogForm(QObject* parent = nullptr);

  // kind 0 notice, 2 warning, 3 error; any other value is shown as 0. An error stays until
  // dismissed; notices that come while it is up are added to it.
  void ShowNotice(const QString& text, int kind);
  // true only for "はい(&Y)".
  bool Confirm(const QString& text);
};

// Creates the application-wide boxes (DialogForm, FormMsg1, FormMsg2, FormHelp) once.
void CreateDialogForms();
void DestroyDialogForms();

extern TDialogForm* DialogForm;
