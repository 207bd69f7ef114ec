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

// Creates the facade (DialogForm) once; the boxes behind it (FormMsg1(), FormMsg2(),
// FormHelp()) are made the first time one is needed, so the program's start builds none.
void CreateDialogForms();
// Deletes the facade and whichever boxes were made.
void DestroyDialogForms();

extern TDialogForm* DialogForm;
