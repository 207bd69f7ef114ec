#include "site.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>

#include "CODEDEF.h"
#include "Database.h"
#include "dialog.h"
#include "inputmethod.h"
#include "ui_site.h"

namespace {

void ShowStoreError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

}  // namespace

QString TrimBlanks(const QString& text) {
  qsizetype from = 0;
  qsizetype to = text.size();
  while (from < to && text.at(from).unicode() <= 0x20) ++from;
  while (to > from && text.at(to - 1).unicode() <= 0x20) --to;
  return text.mid(from, to - from);
}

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
  pnlInput = ui->pnlInput;
  btnAdd = ui->btnAdd;
  btnDelete = ui->btnDelete;
  btnSave = ui->btnSave;
  btnClose = ui->btnClose;

  edtCode->setVisible(false);
  // Shown unmasked so the user can check what was typed; the dialog is the user's own.
  edtPassword->setEchoMode(QLineEdit::Normal);
  // Addresses, IDs and passwords are typed without the input method; the name with it.
  for (QLineEdit* field : {edtURL, edtID, edtPassword}) SetInputMethodOff(field);
  edtTitle->setAttribute(Qt::WA_InputMethodEnabled, true);
  // The hints say the same to an input method that still looks (on-screen keyboards, and
  // fcitx5 keeps such a field in Latin letters): no conversion, no prediction, and the
  // password is not to be remembered by a dictionary.
  const Qt::InputMethodHints latin =
      Qt::ImhLatinOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
  edtURL->setInputMethodHints(latin | Qt::ImhUrlCharactersOnly);
  edtID->setInputMethodHints(latin);
  edtPassword->setInputMethodHints(latin | Qt::ImhHiddenText | Qt::ImhSensitiveData);

  connect(lstMeisai, &QListWidget::currentRowChanged, this, &TFormSite::lstMeisaiClick);
  connect(lstMeisai, &QListWidget::itemClicked, this, &TFormSite::lstMeisaiClick);
  connect(btnAdd, &QPushButton::clicked, this, &TFormSite::btnAddClick);
  connect(btnSave, &QPushButton::clicked, this, &TFormSite::btnSaveClick);
  connect(btnDelete, &QPushButton::clicked, this, &TFormSite::btnDeleteClick);
  connect(btnClose, &QPushButton::clicked, this, &TFormSite::btnCloseClick);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

TFormSite::~TFormSite() { delete ui; }

void TFormSite::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFormSite::ClearInput() {
  edtCode->clear();
  edtTitle->clear();
  edtURL->clear();
  edtID->clear();
  edtPassword->clear();
}

void TFormSite::ShowInputPanel() { pnlInput->setVisible(lstMeisai->count() > 0); }

int TFormSite::SelectedRow() const {
  const int row = lstMeisai->currentRow();
  if (row < 0 || row >= SiteCodes.size()) return -1;
  const QListWidgetItem* item = lstMeisai->item(row);
  return item && item->isSelected() ? row : -1;
}

void TFormSite::SelectRow(int row) {
  const QSignalBlocker block(lstMeisai);
  lstMeisai->setCurrentRow(row);
  if (row < 0) lstMeisai->clearSelection();
}

void TFormSite::FormShow() {
  ClearInput();
  {
    const QSignalBlocker block(lstMeisai);
    lstMeisai->clear();
    SiteCodes.clear();
  }
  try {
    const QList<ListRow> rows = context_.store->FillSiteList(0);
    const QSignalBlocker block(lstMeisai);
    for (const ListRow& row : rows) {
      lstMeisai->addItem(row.title);
      SiteCodes.append(row.code);
    }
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
}

void TFormSite::btnAddClick() {
  ClearInput();
  pnlInput->show();
  edtTitle->setFocus();
}

void TFormSite::btnSaveClick() {
  try {
    SITE_INFO site;
    // A name or address of blanks alone would be stored empty.
    if (TrimBlanks(edtTitle->text()).isEmpty() || TrimBlanks(edtURL->text()).isEmpty()) {
      context_.notices->ShowNotice(QStringLiteral("設定内容に誤りがあります。"), 3);
      return;
    }
    Database& store = *context_.store;
    // The blog the fields show, wherever the list's selection is; one no longer listed
    // (deleted meanwhile) is stored anew rather than silently not at all.
    int row = edtCode->text().isEmpty() ? -1 : SiteCodes.indexOf(edtCode->text());
    const bool update = row >= 0;
    QString code;
    if (update) {
      store.GetSite(SiteCodes.at(row), site);  // keeps the stored CATEGORY, COUNT and TYPE
      code = edtCode->text();
    } else {
      code = store.MakeCode(0);
      site.TYPE = 0;
    }
    site.CODE = code;
    site.TITLE = TrimBlanks(edtTitle->text());
    site.URL = TrimBlanks(edtURL->text());
    site.ID = TrimBlanks(edtID->text());
    site.PASS = TrimBlanks(edtPassword->text());

    const bool written = update ? store.UpdateSite(site) : store.InsertSite(site);
    if (!written) {
      // Nothing was stored: say why, and keep the input as it is (an insert stays one).
      context_.notices->ShowNotice(
          QStringLiteral("情報を保存できませんでした。\n%1").arg(store.LastError()), 3);
      return;
    }
    if (update) {
      lstMeisai->item(row)->setText(site.TITLE);
    } else {
      edtCode->setText(code);
      lstMeisai->addItem(site.TITLE);
      SiteCodes.append(code);
      // The new blog is the chosen one, so that the next save updates it.
      SelectRow(lstMeisai->count() - 1);
    }
    if (context_.host) context_.host->SitesChanged();
    context_.notices->ShowNotice(QStringLiteral("情報を保存しました。"), 0);
    ShowInputPanel();
  } catch (const StoreError& e) {
    ShowStoreError(this, e.text);
  }
}

void TFormSite::btnDeleteClick() {
  try {
    const int row = SelectedRow();
    if (row < 0) {
      context_.notices->ShowNotice(QStringLiteral("削除したいデータを選択して下さい。"), 3);
      return;
    }
    if (!context_.notices->Confirm(QStringLiteral("選択したデータを削除しますか？"))) return;
    Database& store = *context_.store;
    if (!store.DeleteSite(SiteCodes.at(row))) {
      context_.notices->ShowNotice(
          QStringLiteral("データを削除できませんでした。\n%1").arg(store.LastError()), 3);
      return;
    }
    {
      const QSignalBlocker block(lstMeisai);
      delete lstMeisai->takeItem(row);
      SiteCodes.removeAt(row);
    }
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

void TFormSite::btnCloseClick() { reject(); }
