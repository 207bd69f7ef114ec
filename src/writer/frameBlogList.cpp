/*
 * Fills the manuscript list pane in one of two ways: at once from the store, or in steps from a
 * reader that answers by signal. A request through the reader records its ticket and shows the
 * busy cursor. FirstRowsArrived puts the first rows up, RowsArrived completes or replaces them and
 * ends the wait, and ReadFailed ends it with an error, putting back the list that a search's first
 * rows replaced. Replies whose ticket is not the newest request's are ignored. Double-clicking a
 * row switches to the page that already holds its manuscript, or opens a new writer page for it.
 */
#include "frameBlogList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScopeGuard>

#include "CODEDEF.h"
#include "dialog.h"
#include "ui_frameBlogList.h"

namespace {

// Strips characters whose code is 0x20 or lower (the ASCII space and control characters) from both
// ends; other blanks, such as the full-width space, stay. An all-blank text gives an empty string.
QString TrimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

int MemoListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children.
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MemoListModel::data(const QModelIndex& index, int role) const {
  // Only the title is offered, and only for display; other roles and rows past the end give an
  // empty QVariant.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size()) return {};
  return rows_.at(index.row()).title;
}

void MemoListModel::SetRows(QList<ListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// The new list continues the shown one when it is at least as long and its first rows match the
// shown ones in code and title. With 40 rows shown and 80,000 arriving that begin with the same
// 40, rows 40 to 79,999 are inserted; if any of the 40 differs, the whole model is reset.
void MemoListModel::Complete(QList<ListRow> rows) {
  const qsizetype shown = rows_.size();
  bool continues = rows.size() >= shown;
  for (qsizetype i = 0; continues && i < shown; ++i)
    continues = rows.at(i).code == rows_.at(i).code && rows.at(i).title == rows_.at(i).title;
  if (!continues) {
    SetRows(std::move(rows));
    return;
  }
  // Same length as shown: there is nothing to insert, and beginInsertRows needs last >= first.
  if (rows.size() == shown) return;
  beginInsertRows(QModelIndex(), int(shown), int(rows.size() - 1));
  rows_ = std::move(rows);
  endInsertRows();
}

TFrameBlog::TFrameBlog(const AppContext& context, QWidget* parent)
    : QWidget(parent), ui(new Ui::TFrameBlog), context_(context), model_(new MemoListModel(this)) {
  ui->setupUi(this);
  ui->lstMeisai->setModel(model_);
  setObjectName(QStringLiteral("FrameBlog"));
  // The Tag property carries the state each button stands for, and rbStateClick reads it back.
  ui->rbTest->setProperty("Tag", 0);
  ui->rbPost->setProperty("Tag", 1);
  connect(ui->rbTest, &QRadioButton::clicked, this, &TFrameBlog::rbStateClick);
  connect(ui->rbPost, &QRadioButton::clicked, this, &TFrameBlog::rbStateClick);
  connect(ui->btnUpdate, &QPushButton::clicked, this, &TFrameBlog::btnUpdateClick);
  connect(ui->btnFind, &QPushButton::clicked, this, &TFrameBlog::btnFindClick);
  connect(ui->lstMeisai, &QListView::doubleClicked, this, &TFrameBlog::lstMeisaiDblClick);
  // Lets eventFilter move the focus to the find button when Return is released in the search box.
  ui->edtFind->installEventFilter(this);
  if (context_.reader) {
    connect(context_.reader, &StoreReader::FirstRowsReady, this, &TFrameBlog::FirstRowsArrived);
    connect(context_.reader, &StoreReader::RowsReady, this, &TFrameBlog::RowsArrived);
    connect(context_.reader, &StoreReader::ReadFailed, this, &TFrameBlog::ReadFailed);
  }
}

TFrameBlog::~TFrameBlog() {
  // A read still running for this pane is of no use to anyone.
  if (waiting_ != Waiting::Nothing) {
    if (context_.reader) context_.reader->Cancel();
    // Pops the busy cursor that Wait pushed, so it does not outlive the pane.
    QApplication::restoreOverrideCursor();
  }
  delete ui;
}

QListView* TFrameBlog::lstMeisai() const { return ui->lstMeisai; }
QString TFrameBlog::MemoCode(int row) const { return model_->Rows().value(row).code; }
QString TFrameBlog::MemoTitle(int row) const { return model_->Rows().value(row).title; }
QRadioButton* TFrameBlog::rbTest() const { return ui->rbTest; }
QRadioButton* TFrameBlog::rbPost() const { return ui->rbPost; }
QPushButton* TFrameBlog::btnUpdate() const { return ui->btnUpdate; }
QPushButton* TFrameBlog::btnFind() const { return ui->btnFind; }
QLineEdit* TFrameBlog::edtFind() const { return ui->edtFind; }

void TFrameBlog::ShowRows(const QList<ListRow>& rows) { model_->SetRows(rows); }

void TFrameBlog::Wait(Waiting what, quint64 ticket) {
  // The cursor is pushed only when no wait is running. A newer request that replaces an older one
  // therefore leaves exactly one cursor for EndWait to pop.
  if (waiting_ == Waiting::Nothing) QApplication::setOverrideCursor(Qt::BusyCursor);
  waiting_ = what;
  ticket_ = ticket;
  // None of the new request's rows are on the screen yet.
  firstShown_ = false;
}

TFrameBlog::Waiting TFrameBlog::EndWait() {
  const Waiting what = waiting_;
  if (what != Waiting::Nothing) QApplication::restoreOverrideCursor();
  waiting_ = Waiting::Nothing;
  return what;
}

void TFrameBlog::FillMemoList(int state) {
  if (context_.reader) {
    // The rows come back by signal; the window goes on meanwhile.
    Wait(Waiting::List, context_.reader->RequestList(state));
    return;
  }
  // Without a reader the store is read synchronously; a StoreError empties the list and shows the
  // error box.
  if (!context_.store) return;
  try {
    ShowRows(context_.store->FillMemoList(state));
  } catch (const StoreError& e) {
    ListFailed(e.text);
  }
}

void TFrameBlog::FirstRowsArrived(quint64 ticket, const QList<ListRow>& rows) {
  if (ticket != ticket_ || waiting_ == Waiting::Nothing) return;  // an outdated request
  // The screen fills now; the rest is added when the read ends.
  if (waiting_ == Waiting::Find) beforeFind_ = model_->Rows();
  ShowRows(rows);
  firstShown_ = true;
}

void TFrameBlog::RowsArrived(quint64 ticket, const QList<ListRow>& rows) {
  if (ticket != ticket_ || waiting_ == Waiting::Nothing) return;  // an outdated request
  // EndWait resets waiting_ first, so any later reply with this ticket is dropped.
  const Waiting what = EndWait();
  // With the first rows on the screen, Complete appends the rest without resetting the view;
  // otherwise the full list is simply shown.
  if (firstShown_)
    model_->Complete(rows);
  else
    ShowRows(rows);
  firstShown_ = false;
  beforeFind_.clear();
  if (what == Waiting::Find) Searched();
}

void TFrameBlog::ReadFailed(quint64 ticket, const QString& message) {
  if (ticket != ticket_ || waiting_ == Waiting::Nothing) return;
  // Only a search undoes its first rows; a failed list read is emptied by ListFailed instead.
  if (EndWait() == Waiting::Find) {
    // Restores the saved list only if the search's first rows had replaced it.
    if (firstShown_) ShowRows(beforeFind_);
    firstShown_ = false;
    beforeFind_.clear();
    SearchFailed(message);
  }
  else
    ListFailed(message);
}

void TFrameBlog::ListFailed(const QString& message) {
  // Empties the list so that no rows of the previous request remain beside the error.
  ShowRows({});
  QMessageBox::critical(this, QStringLiteral("Quillet"), message);
}

void TFrameBlog::SearchFailed(const QString& message) {
  // The previous list stays.
  QMessageBox::critical(this, QStringLiteral("Quillet"), message);
}

void TFrameBlog::Searched() {
  if (context_.notices)
    context_.notices->ShowNotice(QStringLiteral("フリーワードで原稿を検索しました"), 0);
}

void TFrameBlog::rbStateClick() {
  // sender() is the clicked radio button; with no button, the drafts (0) are listed.
  auto* button = qobject_cast<QRadioButton*>(sender());
  FillMemoList(button ? button->property("Tag").toInt() : 0);
}

void TFrameBlog::btnUpdateClick() {
  // Lists again the state whose button is checked: posted (1), otherwise drafts (0).
  FillMemoList(ui->rbPost->isChecked() ? 1 : 0);
}

void TFrameBlog::btnFindClick() {
  const QString word = TrimBlanks(ui->edtFind->text());
  // A blank search word does nothing, not even a request.
  if (word.isEmpty()) return;
  if (context_.reader) {
    Wait(Waiting::Find, context_.reader->RequestFind(word));
    return;
  }
  if (!context_.store) return;
  try {
    ShowRows(context_.store->FindMemos(word));
  } catch (const StoreError& e) {
    SearchFailed(e.text);
    return;
  }
  Searched();
}

bool TFrameBlog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->edtFind && event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Only moves the focus. The event is not consumed, because QWidget::eventFilter passes it on.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) ui->btnFind->setFocus();
  }
  return QWidget::eventFilter(watched, event);
}

void TFrameBlog::lstMeisaiDblClick() {
  const QModelIndex current = ui->lstMeisai->currentIndex();
  // Needs a current row that is selected and within the list; a double-click on empty space or on
  // a deselected row does nothing.
  if (!current.isValid() || current.row() >= MemoCount() ||
      !ui->lstMeisai->selectionModel()->isSelected(current))
    return;
  PageHost* host = context_.host;
  if (!host) return;
  const QString code = MemoCode(current.row());
  // A manuscript already open in a page is shown there, never opened twice.
  const QList<Page*> pages = host->OpenPages();
  // The index i is taken in OpenPages' order, which is the index ActivatePage is given.
  for (int i = 0; i < pages.size(); ++i) {
    if (pages[i]->StoredCode() == code) {
      host->ActivatePage(i);
      return;
    }
  }
  // No open page holds the code, so a new writer page opens with it.
  host->AddPage(PAGE_WRITER, code);
}
