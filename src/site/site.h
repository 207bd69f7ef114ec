// The site settings dialog "ブログの設定": the user's blogs (name, administration page
// address, login ID, password), kept in SITETBL of the main store.
#pragma once

#include <QDialog>
#include <QStringList>

#include "CODEDEF.h"

class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace Ui { class TFormSite; }

class TFormSite : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSite(const AppContext& context, QWidget* parent = nullptr);
  ~TFormSite() override;

  // The dialog's own blog codes, index-parallel to lstMeisai.
  QStringList SiteCodes;

  // Components.
  QListWidget* lstMeisai = nullptr;
  QLineEdit* edtTitle = nullptr;
  QLineEdit* edtURL = nullptr;
  QLineEdit* edtID = nullptr;
  QLineEdit* edtPassword = nullptr;
  QLineEdit* edtCode = nullptr;
  QFrame* pnlInput = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnClose = nullptr;

 public slots:
  void lstMeisaiClick();
  void btnAddClick();
  void btnSaveClick();
  void btnDeleteClick();
  void btnCloseClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void ClearInput();
  void ShowInputPanel();
  // The selected entry, or -1.
  int SelectedRow() const;
  void SelectRow(int row);

  Ui::TFormSite* ui;
  AppContext context_;
};

// Removes leading and trailing characters up to U+0020 (the full-width blank stays).
QString TrimBlanks(const QString& text);
