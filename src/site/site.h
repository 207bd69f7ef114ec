// The site settings dialog "ブログの設定": the user's blogs (name, administration page
// address, login ID, password, how they are posted to), kept in SITETBL of the main store.
// With a keyring (AppContext::vault) the password goes there and the store keeps none.
#pragma once

#include <QDialog>
#include <QStringList>

#include "CODEDEF.h"
#include "Database.h"

class QComboBox;
class QFrame;
class QLabel;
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
  QComboBox* cmbMethod = nullptr;  // "投稿方式", in the order of post::Method
  QLineEdit* edtBlogId = nullptr;  // MetaWeblog's blog id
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

 signals:
  // A save has ended (stored or refused); with a keyring this comes after its answer.
  void saveFinished(bool stored);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void ClearInput();
  void ShowInputPanel();
  // The selected entry, or -1.
  int SelectedRow() const;
  void SelectRow(int row);
  void MethodChanged();
  // Stores the blog (the password already placed in PASS or the keyring) and shows it.
  void StoreSite(SITE_INFO site, bool update, bool hadVault, const QString& keyringNote);
  void SetSaving(bool saving);

  Ui::TFormSite* ui;
  AppContext context_;
};

// Removes leading and trailing characters up to U+0020 (the full-width blank stays).
QString TrimBlanks(const QString& text);
