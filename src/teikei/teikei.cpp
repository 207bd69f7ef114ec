/*
 * Implements the template chooser. It lists the templates of one kind from a TeikeiStore, sorts
 * them by column and previews the selected body; on OK it hands back that body in ChosenText and
 * raises its use count. Adding and changing go through the shared TEditForm, which writes into
 * TeikeiRecord, and EditUntilStored reopens the editor until the store takes the record. Each
 * write opens the store first, and a scope guard closes it again whatever happens. One chooser and
 * one editor live in globals: they are made on the first request and deleted when the application
 * quits.
 */
#include "teikei.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

#include "combolist.h"
#include "Database.h"
#include "dialog.h"
#include "editTeikei.h"
#include "ui_teikei.h"

// The current sort order: 0 for none, the column plus one for ascending, its negative for
// descending. It is shared by every chooser.
int SortColumn = 0;
TTeikeiForm* TeikeiForm = nullptr;
TEditForm* EditForm = nullptr;

namespace {

// Its leading number is what GetKindCode reads when this entry is chosen, so FillTeikeiList then
// asks for kind 99.
const QString kAllKindsEntry = QStringLiteral("99 全て表示");

QFont FormFont(const char* family, int pixels) {
  QFont font{QString::fromLatin1(family)};
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

TTeikeiForm::TTeikeiForm(const QString& storeFolder, TEditForm* editor, QWidget* parent)
    : QDialog(parent), ui(new Ui::TTeikeiForm), editor_(editor), store_(storeFolder) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("TeikeiForm"));
  Label1 = ui->Label1;
  Label2 = ui->Label2;
  cmbType = ui->cmbType;
  ReleaseListStyleData(cmbType);
  // The typed-in field of the kind box answers a screen reader with the box's own name.
  if (cmbType->lineEdit()) cmbType->lineEdit()->setAccessibleName(cmbType->accessibleName());
  lstMeisai = ui->lstMeisai;
  btnEnter = ui->btnEnter;
  btnEdit = ui->btnEdit;
  btnDelete = ui->btnDelete;
  Memo = ui->Memo;
  btnCancel = ui->btnCancel;
  btnOk = ui->btnOk;
  acEnter = ui->acEnter;
  acChange = ui->acChange;
  acDelete = ui->acDelete;

  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(715, 622);
  Label2->setFont(FormFont("IPAGothic", 16));
  Label1->setFont(FormFont("IPAPGothic", 13));
  cmbType->setFont(FormFont("IPAGothic", 15));
  lstMeisai->setFont(FormFont("IPAGothic", 16));
  Memo->setFont(FormFont("IPAGothic", 15));
  btnCancel->setFont(FormFont("IPAGothic", 16));
  btnOk->setFont(FormFont("IPAGothic", 16));
  // Eight full-width characters fit the 134-pixel buttons at this size.
  for (QPushButton* b : {btnEnter, btnEdit, btnDelete}) b->setFont(FormFont("IPAPGothic", 13));
  cmbType->setCompleter(nullptr);
  cmbType->setInsertPolicy(QComboBox::NoInsert);

  // The body, the code and the count travel with each row out of sight.
  QHeaderView* header = lstMeisai->header();
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  lstMeisai->setColumnWidth(ColNumber, 56);
  lstMeisai->setColumnWidth(ColKind, 150);
  lstMeisai->setColumnWidth(ColTitle, 300);
  for (int c : {int(ColCode), int(ColMemo), int(ColCount)}) lstMeisai->setColumnHidden(c, true);
  lstMeisai->setStyleSheet(QStringLiteral(
      "QTreeWidget#lstMeisai::item { border-right: 1px solid #DDE6E8; border-bottom: 1px solid #DDE6E8; }"));
  Memo->setStyleSheet(QStringLiteral("QPlainTextEdit#Memo { background: transparent; }"));

  // The three buttons run their actions; the actions' own captions are not shown.
  connect(btnEnter, &QPushButton::clicked, acEnter, &QAction::trigger);
  connect(btnEdit, &QPushButton::clicked, acChange, &QAction::trigger);
  connect(btnDelete, &QPushButton::clicked, acDelete, &QAction::trigger);
  connect(acEnter, &QAction::triggered, this, &TTeikeiForm::acEnterExecute);
  connect(acChange, &QAction::triggered, this, &TTeikeiForm::acChangeExecute);
  connect(acDelete, &QAction::triggered, this, &TTeikeiForm::acDeleteExecute);
  connect(btnOk, &QPushButton::clicked, this, &TTeikeiForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TTeikeiForm::btnCancelClick);
  connect(cmbType, &QComboBox::currentTextChanged, this, &TTeikeiForm::cmbTypeChange);
  connect(header, &QHeaderView::sectionClicked, this, &TTeikeiForm::lstMeisaiColumnClick);
  connect(lstMeisai, &QTreeWidget::itemSelectionChanged, this, &TTeikeiForm::lstMeisaiSelectItem);
  connect(lstMeisai, &QTreeWidget::itemDoubleClicked, this, &TTeikeiForm::lstMeisaiDblClick);

  // The editor writes into this chooser's TeikeiRecord and makes new codes with this store's
  // maker.
  if (editor_) {
    editor_->Record = &TeikeiRecord;
    editor_->CodeMaker = [this] { return store_.MakeTeikeiCode(); };
  }
  // Key preview: the dialog sees Enter and Esc before the focused control does.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

TTeikeiForm::~TTeikeiForm() {
  // The editor's pointer is reset only while it still points here, so the editor is not left
  // holding a destroyed record.
  if (editor_ && editor_->Record == &TeikeiRecord) editor_->Record = nullptr;
  delete ui;
}

TeikeiStore& TTeikeiForm::Store() { return store_; }
TEditForm* TTeikeiForm::Editor() const { return editor_; }

// ---- store ----

void TTeikeiForm::OpenTeikeiStore() { store_.OpenTeikeiStore(); }
void TTeikeiForm::CloseTeikeiStore() { store_.CloseTeikeiStore(); }
bool TTeikeiForm::GetTeikei(const QString& code, TABLE_INFO& record) {
  return store_.GetTeikei(code, record);
}
bool TTeikeiForm::UpdateTeikei(const TABLE_INFO& record) { return store_.UpdateTeikei(record); }
bool TTeikeiForm::InsertTeikei(const TABLE_INFO& record) { return store_.InsertTeikei(record); }
bool TTeikeiForm::DeleteTeikei(const QString& code) { return store_.DeleteTeikei(code); }
bool TTeikeiForm::UpdateTeikeiCount(const QString& code, qint32 count) {
  return store_.UpdateTeikeiCount(code, count);
}

void TTeikeiForm::FillKindCombo(const QString& list, QComboBox* selector) {
  // Filling is not a choice of the user's: no change handler runs for it.
  const QSignalBlocker quiet(selector);
  selector->clear();
  selector->setEditText(QString());
  const QList<KIND_INFO> rows = store_.ReadCodeList(list);
  for (const KIND_INFO& row : rows) {
    // Kinds are read back from two digits, and 99 means every kind.
    if (row.CODE < 0 || row.CODE >= TeikeiStore::kAllKinds) continue;
    selector->addItem(TEditForm::KindEntry(row.CODE, row.MEISHO));
  }
  // No entry is chosen after filling; for the chooser's own box, FormShow then appends the
  // all-kinds entry and selects it.
  selector->setCurrentIndex(-1);
  selector->setEditText(QString());
}

void TTeikeiForm::FillTeikeiList(QTreeWidget* list) {
  list->clear();
  list->header()->setSortIndicatorShown(false);
  // The filter comes from the box's text, for example 99 when the all-kinds entry is chosen.
  const qint32 kind = TEditForm::GetKindCode(cmbType);
  int number = 0;
  // A template library holds hundreds of rows, read in a moment: the list is filled in one
  // go, with nothing else running in between.
  store_.ReadTeikeiList(kind, [&](const TABLE_INFO& row) {
    auto* item = new QTreeWidgetItem;
    // Rows are numbered 001, 002 and so on in the order the store gives them, so text sorting
    // keeps numeric order up to 999.
    item->setText(ColNumber, QString::asprintf("%03d", ++number));
    item->setText(ColCode, row.CODE);
    QString kindText;
    // The kind caption comes from the editor's selector, so it is blank when there is no editor or
    // when the code has no entry there.
    if (editor_) TEditForm::FindKindEntry(editor_->cmbType, row.TYPE, kindText);
    item->setText(ColKind, kindText);
    item->setText(ColTitle, row.TITLE);
    item->setText(ColMemo, row.MEMO);
    // The hidden count is padded to five digits; btnOkClick reads it back with toLongLong.
    item->setText(ColCount, QString::asprintf("%05d", row.COUNT));
    list->addTopLevelItem(item);
  });
}

int TTeikeiForm::CompareRows(const QTreeWidgetItem* row1, const QTreeWidgetItem* row2, int code) {
  // code is SortColumn: the column index plus one, negative for descending. 0 leaves the order
  // unchanged.
  if (code == 0) return 0;
  const int column = std::abs(code) - 1;  // column 0 is the row's caption, the row number
  const QString a = row1->text(column);
  const QString b = row2->text(column);
  int result = 0;
  // In ascending order an empty cell sorts before any filled one, and two empty cells are equal.
  if (a.isEmpty() || b.isEmpty()) {
    result = a.isEmpty() ? (b.isEmpty() ? 0 : -1) : 1;
  } else {
    // The user's locale decides the order; case does not count.
    static QCollator collator;
    static QString collatorLocale;
    const QLocale locale;
    // The collator is rebuilt when the default locale changes, and on first use, when
    // collatorLocale is still empty.
    if (collatorLocale != locale.bcp47Name() || collator.caseSensitivity() != Qt::CaseInsensitive) {
      collator = QCollator(locale);
      collator.setCaseSensitivity(Qt::CaseInsensitive);
      collatorLocale = locale.bcp47Name();
    }
    const int c = collator.compare(a, b);
    // The result is reduced to -1, 0 or 1, so negating it for descending order stays symmetric.
    result = (c > 0) - (c < 0);
  }
  return code < 0 ? -result : result;
}

void TTeikeiForm::SortRows(int code) {
  QTreeWidgetItem* selected = SelectedRow();
  QList<QTreeWidgetItem*> rows;
  {
    const QSignalBlocker quiet(lstMeisai);
    // Rows are taken out, sorted and put back with signals blocked, so no selection handler sees
    // the empty list; stable_sort keeps the store's order among equal cells.
    rows = lstMeisai->invisibleRootItem()->takeChildren();
    std::stable_sort(rows.begin(), rows.end(), [code](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
      return CompareRows(a, b, code) < 0;
    });
    lstMeisai->addTopLevelItems(rows);
    // Taking the items out loses the selection, so the row that was selected is selected again.
    if (selected) {
      lstMeisai->setCurrentItem(selected);
      selected->setSelected(true);
    }
  }
  if (selected) lstMeisai->scrollToItem(selected);
  const int column = std::abs(code) - 1;
  lstMeisai->header()->setSortIndicator(column, code > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
  lstMeisai->header()->setSortIndicatorShown(true);
}

// ---- handlers ----

template <typename F>
void TTeikeiForm::Guard(F&& work) {
  // Store errors, and any other std::exception, end up in a message box instead of leaving the
  // handler.
  try {
    work();
  } catch (const StoreError& e) {
    ShowStoreError(e.text);
  } catch (const std::exception& e) {
    ShowStoreError(QString::fromUtf8(e.what()));
  }
}

void TTeikeiForm::ShowStoreError(const QString& text, bool error) {
  // Passing error as false gives a warning box instead of a critical one; the failed-write paths
  // use it.
  if (error)
    QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
  else
    QMessageBox::warning(this, QApplication::applicationDisplayName(), text);
}

void TTeikeiForm::FormShow() {
  QString failure;
  // Keeps only the first StoreError, so several failing steps raise a single message.
  const auto attempt = [&](auto&& work) {
    try {
      work();
    } catch (const StoreError& e) {
      if (failure.isEmpty()) failure = e.text;
    }
  };
  // The editor's selector is filled first, because FillTeikeiList takes each row's kind caption
  // from it.
  if (editor_) attempt([&] { FillKindCombo(QStringLiteral("TYPE"), editor_->cmbType); });
  attempt([&] { FillKindCombo(QStringLiteral("TYPE"), cmbType); });
  {
    // Added with signals blocked so that choosing it does not run cmbTypeChange; the list is
    // filled explicitly below.
    const QSignalBlocker quiet(cmbType);
    cmbType->addItem(kAllKindsEntry);
    cmbType->setCurrentIndex(cmbType->count() - 1);
  }
  // A store that failed once fails again here; the first message says it.
  if (failure.isEmpty()) attempt([&] { FillTeikeiList(lstMeisai); });
  else lstMeisai->clear();
  lstMeisai->setFocus();
  // Shown once the dialog is up, not from inside its showing.
  if (!failure.isEmpty())
    QTimer::singleShot(0, this, [this, failure] { ShowStoreError(failure); });
}

void TTeikeiForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TTeikeiForm::cmbTypeChange() {
  Guard([&] { FillTeikeiList(lstMeisai); });
}

void TTeikeiForm::lstMeisaiColumnClick(int column) {
  const int k = column + 1;
  // Clicking the same column again flips the order: the first click on column 2 gives 3, the next
  // gives -3.
  SortColumn = SortColumn == k ? -k : k;
  SortRows(SortColumn);
}

QTreeWidgetItem* TTeikeiForm::SelectedRow() const {
  const QList<QTreeWidgetItem*> rows = lstMeisai->selectedItems();
  return rows.isEmpty() ? nullptr : rows.first();
}

void TTeikeiForm::SelectCode(const QString& code) {
  for (int i = 0; i < lstMeisai->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lstMeisai->topLevelItem(i);
    if (row->text(ColCode) != code) continue;
    lstMeisai->setCurrentItem(row);
    row->setSelected(true);
    lstMeisai->scrollToItem(row);
    return;
  }
}

void TTeikeiForm::lstMeisaiSelectItem() {
  if (QTreeWidgetItem* row = SelectedRow()) {
    Memo->clear();
    Memo->setPlainText(row->text(ColMemo));
  }
}

void TTeikeiForm::lstMeisaiDblClick() { acChange->trigger(); }

// Each accepted round of the editor tries the write. Success refreshes the list, selects the
// stored code and returns. Failure shows the reason and reopens the editor on the written record.
// Cancel ends the loop without writing.
void TTeikeiForm::EditUntilStored(int mode) {
  editor_->Tag = mode;
  editor_->Record = &TeikeiRecord;
  editor_->RestoreInput = false;
  while (editor_->exec() == QDialog::Accepted) {
    // The scope guard closes the store at the end of every round, whether the write succeeds,
    // fails or throws.
    const auto close = qScopeGuard([this] { CloseTeikeiStore(); });
    try {
      OpenTeikeiStore();
    } catch (const StoreError&) {
      // The write below tries again and reports why it cannot.
    }
    if (mode == 1 ? InsertTeikei(TeikeiRecord) : UpdateTeikei(TeikeiRecord)) {
      FillTeikeiList(lstMeisai);
      // The refreshed list is filtered by the chosen kind, so a record of another kind is not
      // found and nothing is selected.
      SelectCode(TeikeiRecord.CODE);
      return;
    }
    ShowStoreError(store_.LastError() +
                       (mode == 1 ? QStringLiteral("\n\n書いた内容は登録画面に残してあります。")
                                  : QStringLiteral("\n\n書いた内容は変更画面に残してあります。")),
                   false);
    // The editor comes back with what was written (change mode always shows TeikeiRecord).
    editor_->RestoreInput = true;
  }
}

void TTeikeiForm::acEnterExecute() {
  if (!editor_) return;
  Guard([&] { EditUntilStored(1); });
}

void TTeikeiForm::acChangeExecute() {
  if (!editor_) return;
  QTreeWidgetItem* row = SelectedRow();
  if (!row) return;
  const QString code = row->text(ColCode);
  Guard([&] {
    // The record is read afresh from the store, not taken from the row, so the editor shows what
    // is stored now.
    if (!GetTeikei(code, TeikeiRecord)) {
      QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                      QStringLiteral("失敗しました"), QMessageBox::Ok, this);
      box.exec();
      return;
    }
    EditUntilStored(2);
  });
}

void TTeikeiForm::acDeleteExecute() {
  QTreeWidgetItem* row = SelectedRow();
  if (!row) return;
  const QString code = row->text(ColCode);
  Guard([&] {
    // Same open-then-close pattern as EditUntilStored: a failed open is left for DeleteTeikei to
    // report.
    const auto close = qScopeGuard([this] { CloseTeikeiStore(); });
    try {
      OpenTeikeiStore();
    } catch (const StoreError&) {
    }
    if (DeleteTeikei(code))
      FillTeikeiList(lstMeisai);
    else
      ShowStoreError(store_.LastError(), false);
  });
}

void TTeikeiForm::btnOkClick() {
  // Without a chosen row the dialog stays open: nothing is to be inserted.
  QTreeWidgetItem* row = SelectedRow();
  if (!row) return;
  const QString code = row->text(ColCode);
  // ChosenText is set before accept, so it holds the body by the time exec returns Accepted.
  ChosenText = row->text(ColMemo);
  const qint64 count = row->text(ColCount).trimmed().toLongLong();
  // The padded count is raised by one and clamped to the qint32 range: "00041" gives 42, and an
  // unreadable count reads as 0 and gives 1.
  const qint32 next = qint32(std::clamp<qint64>(count + 1, 0, std::numeric_limits<qint32>::max()));
  if (!UpdateTeikeiCount(code, next)) {
    // The choice stands; only its count is lost. Say so without stopping the user.
    const QString text = QStringLiteral("利用回数を記録できませんでした。\n") + store_.LastError();
    if (DialogForm) DialogForm->ShowNotice(text, 2);
    else qWarning("%s", qPrintable(text));
  }
  lstMeisai->clearSelection();
  Memo->clear();
  accept();
}

void TTeikeiForm::btnCancelClick() { reject(); }

bool TTeikeiForm::FormKey(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // An auto-repeated key is still consumed but does nothing, so holding Enter chooses only
      // once.
      if (!event->isAutoRepeat()) btnOkClick();
      return true;
    case Qt::Key_Escape:
      if (!event->isAutoRepeat()) btnCancelClick();
      return true;
    default:
      return false;
  }
}

bool TTeikeiForm::eventFilter(QObject* watched, QEvent* event) {
  // The constructor installed this filter on every child; only key presses while the dialog is
  // visible are handled.
  if (event->type() == QEvent::KeyPress && isVisible()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys for this dialog's own controls (a combo box's open list is a window of its own).
    if (widget && widget->window() == this && FormKey(static_cast<QKeyEvent*>(event))) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TTeikeiForm::keyPressEvent(QKeyEvent* event) {
  // Keys that reach the dialog itself get the same handling as keys filtered from its children.
  if (FormKey(event)) return;
  QDialog::keyPressEvent(event);
}

// ---- the program's instances ----

void CreateTeikeiForms(const QString& folder) {
  // The forms are made only once, so later calls keep the first folder.
  if (TeikeiForm) return;
  EditForm = new TEditForm;
  TeikeiForm = new TTeikeiForm(folder, EditForm);
  if (QCoreApplication* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { DestroyTeikeiForms(); });
}

void DestroyTeikeiForms() {
  // The chooser goes first, because its destructor reads the editor's Record.
  delete TeikeiForm;
  TeikeiForm = nullptr;
  delete EditForm;
  EditForm = nullptr;
}

TTeikeiForm* GetTeikeiForm() {
  // A first request made before CreateTeikeiForms uses the Database default folder.
  if (!TeikeiForm) CreateTeikeiForms(Database::DefaultFolder());
  return TeikeiForm;
}

TEditForm* GetEditForm() {
  // Called only for its effect: the editor is made together with the chooser.
  GetTeikeiForm();
  return EditForm;
}
