/*
 * Runs the blog settings dialog: a list of the stored blogs on the left and an input panel for the
 * chosen one, with SiteCodes holding each list row's store code at the same index. Every
 * non-spontaneous show reloads the list from the store through FormShow. Picking a row fills the
 * fields through GetSite, and the hidden edtCode field remembers which blog they show. Saving
 * writes the fields back through StoreSite, directly or after an asynchronous keyring write that
 * first locks the buttons. Deleting removes the store row, the list row and any keyring entry, and
 * both paths tell the host so writer pages refill their blog selectors.
 */
#include "site.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>

#include "combolist.h"
#include "CODEDEF.h"
#include "Database.h"
#include "dialog.h"
#include "inputmethod.h"
#include "passwordvault.h"
#include "posting.h"
#include "ui_site.h"

namespace {

// Used only for StoreError exceptions. A refused write is reported through the notice box instead.
void ShowStoreError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

// What the user enters for each way of posting.
QString MethodHint(post::Method method) {
  // Method::None, and any value the switch does not name, falls through to the last text after the
  // switch.
  switch (method) {
    case post::Method::WordPress:
      return QStringLiteral("管理画面URL（例: https://example.jp/wp-admin/）、ログインID、"
                            "プロフィール画面で作るアプリケーションパスワードを入れてください。");
    case post::Method::MetaWeblog:
      return QStringLiteral("管理画面URL の欄に XML-RPC の宛先（例: https://example.jp/xmlrpc.php）を"
                            "入れてください。ブログIDが分からなければ空のまま（1）で構いません。");
    case post::Method::None: break;
  }
  return QStringLiteral("このブログには投稿しません（「投稿準備」で管理画面のURLを表示します）。");
}

}  // namespace

// Only code units up to 0x20 are cut, and only at the ends, so " a b\t" becomes "a b". A string of
// blanks alone becomes empty, which btnSaveClick treats as missing.
QString TrimBlanks(const QString& text) {
  qsizetype from = 0;
  qsizetype to = text.size();
  while (from < to && text.at(from).unicode() <= 0x20) ++from;
  while (to > from && text.at(to - 1).unicode() <= 0x20) --to;
  return text.mid(from, to - from);
}

// The combo gets its captions before MethodChanged is connected and called, so the first hint
// matches the first item. Combo indexes are used as post::Method values throughout the dialog.
TFormSite::TFormSite(const AppContext& context, QWidget* parent)
    : QDialog(parent), ui(new Ui::TFormSite), context_(context) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("FormSite"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  lstMeisai = ui->lstMeisai;
  edtTitle = ui->edtTitle;
  edtURL = ui->edtURL;
  edtID = ui->edtID;
  edtPassword = ui->edtPassword;
  edtCode = ui->edtCode;
  cmbMethod = ui->cmbMethod;
  ReleaseListStyleData(cmbMethod);
  edtBlogId = ui->edtBlogId;
  cmbMethod->addItems(post::MethodCaptions());
  pnlInput = ui->pnlInput;
  btnAdd = ui->btnAdd;
  btnDelete = ui->btnDelete;
  btnSave = ui->btnSave;
  btnClose = ui->btnClose;

  // edtCode holds the code of the blog the fields show. When it is empty, a save inserts a new
  // blog.
  edtCode->setVisible(false);
  // Masked: the dialog may be open while someone looks at the screen or shares it.
  edtPassword->setEchoMode(QLineEdit::Password);
  // Addresses, IDs and passwords are typed without the input method; the name with it.
  for (QLineEdit* field : {edtURL, edtID, edtPassword, edtBlogId}) SetInputMethodOff(field);
  edtTitle->setAttribute(Qt::WA_InputMethodEnabled, true);
  // The hints say the same to an input method that still looks (on-screen keyboards, and
  // fcitx5 keeps such a field in Latin letters): no conversion, no prediction, and the
  // password is not to be remembered by a dictionary.
  const Qt::InputMethodHints latin =
      Qt::ImhLatinOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
  edtURL->setInputMethodHints(latin | Qt::ImhUrlCharactersOnly);
  edtID->setInputMethodHints(latin);
  edtBlogId->setInputMethodHints(latin);
  edtPassword->setInputMethodHints(latin | Qt::ImhHiddenText | Qt::ImhSensitiveData);

  // Both signals load the row. Clicking the row that is already current changes no row, so only
  // itemClicked reloads it, for example after SelectRow(-1) has cleared the selection.
  connect(lstMeisai, &QListWidget::currentRowChanged, this, &TFormSite::lstMeisaiClick);
  connect(lstMeisai, &QListWidget::itemClicked, this, &TFormSite::lstMeisaiClick);
  connect(btnAdd, &QPushButton::clicked, this, &TFormSite::btnAddClick);
  connect(btnSave, &QPushButton::clicked, this, &TFormSite::btnSaveClick);
  connect(btnDelete, &QPushButton::clicked, this, &TFormSite::btnDeleteClick);
  connect(btnClose, &QPushButton::clicked, this, &TFormSite::btnCloseClick);
  connect(cmbMethod, &QComboBox::currentIndexChanged, this, &TFormSite::MethodChanged);
  // Called once by hand so the hint and the blog-id field match the initial index.
  MethodChanged();

  // Centres the dialog on the primary screen's available area, using the size setupUi gave it.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

TFormSite::~TFormSite() { delete ui; }

void TFormSite::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show the program asks for reloads. A show from the window system, such as restoring
  // from minimised, leaves the entered fields alone.
  if (!event->spontaneous()) FormShow();
}

void TFormSite::ClearInput() {
  edtCode->clear();
  edtTitle->clear();
  edtURL->clear();
  edtID->clear();
  edtPassword->clear();
  edtBlogId->clear();
  // Resets the method to None, so the blog-id field hides and the "no posting" hint shows.
  cmbMethod->setCurrentIndex(int(post::Method::None));
}

void TFormSite::MethodChanged() {
  // An index of -1 (no current item) becomes 0 rather than an out-of-range cast.
  const auto method = post::Method(std::max(0, cmbMethod->currentIndex()));
  ui->lblBlogId->setVisible(method == post::Method::MetaWeblog);
  edtBlogId->setVisible(method == post::Method::MetaWeblog);
  ui->lblMethodHint->setText(MethodHint(method));
}

// Locks everything that could start another save or change which blog is shown while the keyring
// answers. Close stays usable.
void TFormSite::SetSaving(bool saving) {
  btnSave->setEnabled(!saving);
  btnDelete->setEnabled(!saving);
  btnAdd->setEnabled(!saving);
  lstMeisai->setEnabled(!saving);
}

// The panel hides when there are no blogs. btnAddClick shows it regardless.
void TFormSite::ShowInputPanel() { pnlInput->setVisible(lstMeisai->count() > 0); }

int TFormSite::SelectedRow() const {
  const int row = lstMeisai->currentRow();
  // A current row counts only when it is selected and inside SiteCodes. SelectRow(-1) can leave a
  // current row without a selection, and that gives -1.
  if (row < 0 || row >= SiteCodes.size()) return -1;
  const QListWidgetItem* item = lstMeisai->item(row);
  return item && item->isSelected() ? row : -1;
}

void TFormSite::SelectRow(int row) {
  // Blocked so that selecting from code does not run lstMeisaiClick and overwrite the fields.
  const QSignalBlocker block(lstMeisai);
  lstMeisai->setCurrentRow(row);
  if (row < 0) lstMeisai->clearSelection();
}

void TFormSite::FormShow() {
  ClearInput();
  {
    const QSignalBlocker block(lstMeisai);
    // The list and SiteCodes are cleared together under the blocker so that they stay
    // index-parallel.
    lstMeisai->clear();
    SiteCodes.clear();
  }
  try {
    // If this throws, nothing has been added yet, so the list stays empty and ShowInputPanel hides
    // the panel.
    const QList<ListRow> rows = context_.store->FillSiteList(0);
    const QSignalBlocker block(lstMeisai);
    for (const ListRow& row : rows) {
      lstMeisai->addItem(row.title);
      SiteCodes.append(row.code);
    }
    // Nothing starts selected, and the fields stay empty until a row is picked.
    SelectRow(-1);
  } catch (const StoreError& e) {
    ShowStoreError(this, e.text);
  }
  ShowInputPanel();
}

void TFormSite::lstMeisaiClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  SITE_INFO site;
  try {
    // If no row matches the code, GetSite assigns nothing, so site keeps its default-constructed
    // values.
    context_.store->GetSite(SiteCodes.at(row), site);
  } catch (const StoreError& e) {
    ShowStoreError(this, e.text);
    return;
  }
  edtCode->setText(site.CODE);
  edtTitle->setText(site.TITLE);
  edtURL->setText(site.URL);
  edtID->setText(site.ID);
  edtPassword->setText(site.PASS);
  edtBlogId->setText(site.BLOGID);
  cmbMethod->setCurrentIndex(int(post::MethodFromKey(site.POSTMETHOD)));
  // When the password is in the keyring, the read is asynchronous. The field shows the store's
  // PASS until the answer arrives.
  if (site.PASSVAULT && context_.vault) {
    // Filled in when the keyring answers, if the same blog is still shown.
    post::PasswordVault* vault = context_.vault;
    // finished is shared by every keyring request, so the lambda checks the operation and key
    // itself. The shared connection lets it disconnect after its own answer and not before.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(vault, &post::PasswordVault::finished, this,
                    [this, once, code = site.CODE](const post::PasswordVault::Result& r) {
                      if (r.operation != post::PasswordVault::Operation::Read || r.key != code) return;
                      disconnect(*once);
                      // Drops the answer if the user has since picked another blog or pressed Add.
                      if (edtCode->text() != code) return;
                      if (r.status == post::PasswordVault::Status::Done)
                        edtPassword->setText(r.password);
                      else if (context_.notices)
                        context_.notices->ShowNotice(
                            r.message.isEmpty()
                                ? QStringLiteral("キーリングにこのブログのパスワードがありません。入れ直してください。")
                                : r.message,
                            3);
                    });
    // Read is issued only after connecting, so an answer emitted at once is not missed.
    vault->Read(site.CODE);
  }
}

void TFormSite::btnAddClick() {
  // Clearing edtCode is what makes the next save an insert. Nothing is stored until Save.
  ClearInput();
  pnlInput->show();
  edtTitle->setFocus();
}

void TFormSite::btnSaveClick() {
  // SetSaving disables the button, and a second save must not start while the keyring still holds
  // the first.
  if (!btnSave->isEnabled()) return;  // a save is waiting for the keyring
  try {
    SITE_INFO site;
    // A name or address of blanks alone would be stored empty.
    if (TrimBlanks(edtTitle->text()).isEmpty() || TrimBlanks(edtURL->text()).isEmpty()) {
      context_.notices->ShowNotice(QStringLiteral("設定内容に誤りがあります。"), 3);
      emit saveFinished(false);
      return;
    }
    Database& store = *context_.store;
    // The blog the fields show, wherever the list's selection is; one no longer listed
    // (deleted meanwhile) is stored anew rather than silently not at all.
    const int row = edtCode->text().isEmpty() ? -1 : SiteCodes.indexOf(edtCode->text());
    const bool update = row >= 0;
    if (update) {
      // kUpdateSite assigns every column, so the untouched columns must come from the stored
      // record or they would be overwritten.
      store.GetSite(SiteCodes.at(row), site);  // keeps the stored CATEGORY, COUNT and TYPE
      site.CODE = edtCode->text();
    } else {
      // Blogs take prefix 0, so codes look like "0" followed by yyMMddHHmmss.
      site.CODE = store.MakeCode(0);
      site.TYPE = 0;
    }
    // Read before PASSVAULT is reset below. StoreSite uses it to drop a keyring entry once the
    // password lives in the store.
    const bool hadVault = update && site.PASSVAULT;
    site.TITLE = TrimBlanks(edtTitle->text());
    site.URL = TrimBlanks(edtURL->text());
    site.ID = TrimBlanks(edtID->text());
    site.POSTMETHOD = post::MethodKey(post::Method(std::max(0, cmbMethod->currentIndex())));
    site.BLOGID = TrimBlanks(edtBlogId->text());
    const QString password = TrimBlanks(edtPassword->text());
    site.PASS = password;
    // The record starts as "password in PASS". Only a Done keyring write turns it into an empty
    // PASS with PASSVAULT 1.
    site.PASSVAULT = 0;
    // With no keyring, or an emptied password, the save is synchronous. An emptied password of a
    // keyring blog also clears its keyring entry in StoreSite.
    if (!context_.vault || password.isEmpty()) {
      StoreSite(site, update, hadVault, QString());
      return;
    }
    // The keyring first: the password reaches the store's file only where there is none.
    SetSaving(true);
    post::PasswordVault* vault = context_.vault;
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(vault, &post::PasswordVault::finished, this,
                    [this, once, site, update, hadVault](const post::PasswordVault::Result& r) mutable {
                      if (r.operation != post::PasswordVault::Operation::Write || r.key != site.CODE)
                        return;
                      disconnect(*once);
                      SetSaving(false);
                      QString note;
                      // Done keeps the password out of the store. Failed keeps it in PASS and adds
                      // a note. Any other status stores it in PASS without a note.
                      if (r.status == post::PasswordVault::Status::Done) {
                        site.PASS.clear();
                        site.PASSVAULT = 1;
                      } else if (r.status == post::PasswordVault::Status::Failed) {
                        note = r.message + QStringLiteral("\nパスワードはストアに保存します。");
                      }
                      // The outer try has already returned by the time this runs, so store errors
                      // are caught here.
                      try {
                        StoreSite(site, update, hadVault, note);
                      } catch (const StoreError& e) {
                        ShowStoreError(this, e.text);
                        emit saveFinished(false);
                      }
                    });
    // As with Read, the write starts only after the handler is connected.
    vault->Write(site.CODE, password);
  } catch (const StoreError& e) {
    ShowStoreError(this, e.text);
    emit saveFinished(false);
  }
}

void TFormSite::StoreSite(SITE_INFO site, bool update, bool hadVault, const QString& keyringNote) {
  Database& store = *context_.store;
  // update picks UpdateSite, which fails when the row has vanished, or InsertSite for a new code.
  const bool written = update ? store.UpdateSite(site) : store.InsertSite(site);
  if (!written) {
    // Nothing was stored: say why, and keep the input as it is (an insert stays one).
    context_.notices->ShowNotice(
        QStringLiteral("情報を保存できませんでした。\n%1").arg(store.LastError()), 3);
    emit saveFinished(false);
    return;
  }
  // A password that now lives in the store leaves the keyring.
  if (hadVault && !site.PASSVAULT && context_.vault) context_.vault->Remove(site.CODE);
  // An existing blog only renames its list row. A new one is appended, and edtCode takes its code
  // so that the next save updates it.
  const int row = SiteCodes.indexOf(site.CODE);
  if (row >= 0) {
    lstMeisai->item(row)->setText(site.TITLE);
  } else {
    edtCode->setText(site.CODE);
    lstMeisai->addItem(site.TITLE);
    SiteCodes.append(site.CODE);
    // The new blog is the chosen one, so that the next save updates it.
    SelectRow(lstMeisai->count() - 1);
  }
  // Lets open writer pages refill their blog selectors.
  if (context_.host) context_.host->SitesChanged();
  if (keyringNote.isEmpty())
    context_.notices->ShowNotice(QStringLiteral("情報を保存しました。"), 0);
  else
    context_.notices->ShowNotice(QStringLiteral("情報を保存しました。\n%1").arg(keyringNote), 3);
  // A successful save leaves at least one blog, so the panel shows. saveFinished comes last, after
  // the list and notices are updated.
  ShowInputPanel();
  emit saveFinished(true);
}

void TFormSite::btnDeleteClick() {
  try {
    // Delete goes by the selection, unlike Save, which goes by edtCode.
    const int row = SelectedRow();
    if (row < 0) {
      context_.notices->ShowNotice(QStringLiteral("削除したいデータを選択して下さい。"), 3);
      return;
    }
    if (!context_.notices->Confirm(QStringLiteral("選択したデータを削除しますか？"))) return;
    Database& store = *context_.store;
    SITE_INFO gone;
    // Read before deleting, so the keyring flag and code are still known once the row is gone.
    store.GetSite(SiteCodes.at(row), gone);
    if (!store.DeleteSite(SiteCodes.at(row))) {
      context_.notices->ShowNotice(
          QStringLiteral("データを削除できませんでした。\n%1").arg(store.LastError()), 3);
      return;
    }
    {
      const QSignalBlocker block(lstMeisai);
      // Removed under the blocker so that the row change does not load another blog into the
      // fields. SiteCodes loses the same index so that the two stay parallel.
      delete lstMeisai->takeItem(row);
      SiteCodes.removeAt(row);
    }
    // The keyring entry goes only after the store delete has succeeded.
    if (gone.PASSVAULT && context_.vault) context_.vault->Remove(gone.CODE);
    // The fields stay for a second look, but no longer name a stored blog.
    edtCode->clear();
    SelectRow(-1);
    ShowInputPanel();
    if (context_.host) context_.host->SitesChanged();
    context_.notices->ShowNotice(QStringLiteral("データを削除しました。"), 0);
  } catch (const StoreError& e) {
    ShowStoreError(this, e.text);
  }
}

// Close ends the dialog as rejected, and nothing unsaved is stored.
void TFormSite::btnCloseClick() { reject(); }
