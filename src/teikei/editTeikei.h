// The template editor: writes a new template or changes one, on the chooser's working
// record. It never touches the store; the chooser stores the record after OK.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "teikeiStore.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Ui { class TEditForm; }

class TEditForm : public QDialog {
  Q_OBJECT

 public:
  explicit TEditForm(QWidget* parent = nullptr);
  ~TEditForm() override;

  // Set before each opening: 1 add, 2 change.
  int Tag = 1;
  // The record shown in change mode and filled on OK (the chooser's TeikeiRecord).
  TABLE_INFO* Record = nullptr;
  // Makes the code of a new template (the chooser hands in its store's maker).
  std::function<QString()> CodeMaker;
  // Set by the chooser after a failed save: the next opening shows Record again instead of
  // empty fields, so nothing the user wrote is lost. Cleared by that opening.
  bool RestoreInput = false;

  void ClearFields();
  void ShowTeikei(const TABLE_INFO& record);
  void GatherTeikei(TABLE_INFO& record);
  QString MakeTeikeiCode();

  // Kind selector entries: "%02d " + name. The whole entry stays within kEntryBytes bytes
  // of UTF-8; a longer name is cut where a character ends.
  static constexpr int kEntryBytes = 255;
  static QString KindEntry(qint32 code, const QString& name);
  // The kind code in the first two characters of the selector's text; 0 when they are not
  // a number or the text is shorter.
  static qint32 GetKindCode(const QComboBox* selector);
  // The first entry whose leading number (first two characters, leading blanks and a sign
  // allowed, up to the first non-digit; none gives 0) equals code: its text goes to text
  // and its index is returned. -1 and an empty text when there is none.
  static int FindKindEntry(const QComboBox* selector, qint32 code, QString& text);

  // Components.
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QComboBox* cmbType = nullptr;
  QLineEdit* edtTitle = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QLineEdit* edtCode = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnOk = nullptr;

 public slots:
  void btnOkClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  // The entry of cmbType that the selector's text names, or -1 when it names none.
  int SelectedKindEntry() const;

  Ui::TEditForm* ui;
  TABLE_INFO ownRecord_;
};
