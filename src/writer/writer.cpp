#include "writer.h"

#include <QApplication>
#include <algorithm>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGestureEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPinchGesture>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "combolist.h"
#include "CODEDEF.h"
#include "dialog.h"
#include "images.h"
#include "passwordvault.h"
#include "postingmodule.h"
#include "posting.h"
#include "recovery.h"
#include "site.h"
#include "stringfunction.h"
#include "ui_writer.h"

namespace {

const char kTrashSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
    R"(<path d="M4 6h16M9 6V4h6v2M6 6l1 14h10l1-14" fill="#FFFFFF" stroke="#B8412E")"
    R"( stroke-width="1.8" stroke-linejoin="round" stroke-linecap="round"/>)"
    R"(<path d="M10 10v7M14 10v7" stroke="#B8412E" stroke-width="1.6" stroke-linecap="round"/></svg>)";

QIcon DeleteIcon() {
  QSvgRenderer renderer{QByteArray(kTrashSvg)};
  QIcon icon;
  for (int size : {24, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Opens a refused manuscript's copy in a new page once the page registry takes pages
// again. The timer is tied to the main window: when the window goes, the copy waits for the
// next start.
void ReopenLater(const AppContext& context, const QString& path, int triesLeft) {
  QObject* window = dynamic_cast<QObject*>(context.host);
  if (!window || triesLeft <= 0) return;
  QTimer::singleShot(20, window, [context, path, triesLeft] {
    if (TFormWriter::OpenRecoveryCopies(context, {path}) == 0 && QFile::exists(path) &&
        !TFormWriter::PageShowing(context, path))
      ReopenLater(context, path, triesLeft - 1);
  });
}

void ShowStoreError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

}  // namespace

bool ApplyGesture(int& zoomBase, int& pointSize, const GestureInfo& info) {
  if (info.kind == GestureKind::Other) return false;
  if (info.begin) zoomBase = 0;
  if (info.end) zoomBase = -1;
  if (info.kind != GestureKind::Zoom) return true;  // the other gestures are swallowed
  if (zoomBase < 0) return true;
  if (zoomBase == 0) {
    // The first event of a pinch only records where the fingers started.
    zoomBase = info.distance;
    return true;
  }
  if (info.distance < zoomBase) {
    if (pointSize < 10) return true;
    pointSize -= 2;
  } else {
    pointSize += 2;
  }
  return true;
}

TFormWriter::TFormWriter(const AppContext& context, QWidget* parent)
    : QWidget(parent), ui(new Ui::TFormWriter), context_(context) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("writerPage"));
  setWindowTitle(QStringLiteral("無題の原稿"));
  setWindowIcon(ImageList24(1));
  cmbBlog = ui->cmbBlog;
  ReleaseListStyleData(cmbBlog);
  btnSiteEdit = ui->btnSiteEdit;
  btnDel = ui->btnDel;
  edtTitle = ui->edtTitle;
  sSpeedButton3 = ui->sSpeedButton3;
  btnPost = ui->btnPost;
  RichEdit = ui->RichEdit;
  stateBar = ui->stateBar;

  btnDel->setIcon(DeleteIcon());
  statsChars_ = new QLabel(QStringLiteral("文字数："), stateBar);
  statsChars_->setObjectName(QStringLiteral("stateBarPanel0"));
  statsChars_->setMinimumWidth(120);
  statsLines_ = new QLabel(QStringLiteral("行数:"), stateBar);
  statsLines_->setObjectName(QStringLiteral("stateBarPanel1"));
  statsLines_->setMinimumWidth(50);
  stateBar->addWidget(statsChars_);
  stateBar->addWidget(statsLines_);

  connect(btnSiteEdit, &QPushButton::clicked, this, &TFormWriter::btnSiteEditClick);
  connect(sSpeedButton3, &QPushButton::clicked, this, &TFormWriter::sSpeedButton3Click);
  connect(btnPost, &QPushButton::clicked, this, &TFormWriter::btnPostClick);
  connect(cmbBlog, &QComboBox::currentIndexChanged, this, &TFormWriter::UpdatePostButton);
  connect(btnDel, &QToolButton::clicked, this, &TFormWriter::btnDelClick);
  connect(RichEdit, &TEditor::TextEdited, this, &TFormWriter::RichEditChange);
  connect(RichEdit, &TEditor::Clicked, this, &TFormWriter::RichEditClick);
  connect(RichEdit, &TEditor::DoubleClicked, this, &TFormWriter::RichEditDblClick);
  connect(RichEdit, &TEditor::GestureEvent, this,
          [this](const GestureInfo& info, bool* handled) { *handled = FormGesture(info); });
  grabGesture(Qt::PinchGesture);

  journalKey_ = RecoveryJournal::NewKey();
  // A change reaches the journal 750 ms after the first change not yet journaled, while
  // typing goes on as after a pause: a kill loses at most the last second of typing. The
  // write itself happens on the journal's own thread.
  journalTimer_ = new QTimer(this);
  journalTimer_->setSingleShot(true);
  journalTimer_->setInterval(750);
  connect(journalTimer_, &QTimer::timeout, this, &TFormWriter::JournalWrite);
  connect(RichEdit, &TEditor::TextEdited, this, &TFormWriter::JournalChanged);
  connect(edtTitle, &QLineEdit::textEdited, this, &TFormWriter::JournalChanged);
  connect(cmbBlog, &QComboBox::activated, this, &TFormWriter::JournalChanged);

  FormCreate();
}

// The manuscript was stored (or kept) by Commit before the page was deleted; only pending
// journal work is settled here, never the store.
TFormWriter::~TFormWriter() {
  journalTimer_->stop();
  delete ui;
}

RibbonSet TFormWriter::Ribbon() const {
  RibbonSet set;
  set.templates = true;
  set.close = true;
  return set;
}

QWidget* TFormWriter::Content() { return RichEdit; }

void TFormWriter::ScrollLines(int lines) {
  const auto step =
      lines < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
  for (int i = 0; i < std::abs(lines); ++i) RichEdit->verticalScrollBar()->triggerAction(step);
}

void TFormWriter::Start(const QString& code) {
  if (code.isEmpty() || !context_.store) return;
  // A read failure goes up to AddPage, which shows it and takes the page back.
  context_.store->GetMemo(code, MemoRecord);
  if (MemoRecord.CODE == code) base_ = MemoVersion(MemoRecord);
  if (!MemoRecord.TITLE.isEmpty()) ShowMemo();
}

// ---- blogs ----

void TFormWriter::FormCreate() {
  UpdatePostButton();
  try {
    FillSiteCombo(QString(), false);
  } catch (const StoreError& e) {
    // The page works without a blog.
    ShowStoreError(this, e.text);
  }
}

void TFormWriter::FillSiteCombo(const QString& keepCode, bool keep) {
  if (!context_.store) return;
  const QList<ListRow> rows = context_.store->FillSiteCombo(0);
  const QSignalBlocker block(cmbBlog);
  cmbBlog->clear();
  SiteCodes.clear();
  for (const ListRow& row : rows) {
    cmbBlog->addItem(row.title);
    SiteCodes.append(row.code);
  }
  cmbBlog->setCurrentIndex(keep && !keepCode.isEmpty() ? SiteCodes.indexOf(keepCode) : -1);
  UpdatePostButton();  // the blog's way of posting may have changed with the same code
}

void TFormWriter::RefillBlogs() {
  try {
    FillSiteCombo(SelectedSiteCode(), true);
  } catch (const StoreError& e) {
    ShowStoreError(this, e.text);
  }
}

QString TFormWriter::SelectedSiteCode() const {
  const int index = cmbBlog->currentIndex();
  return index >= 0 && index < SiteCodes.size() ? SiteCodes.at(index) : QString();
}

// ---- showing ----

void TFormWriter::FormShow() {
  edtTitle->setFocus();
  if (code_.isEmpty() && cmbBlog->count() > 0) cmbBlog->setCurrentIndex(0);
}

bool TFormWriter::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShowToParent:
      // The page is shown (by AddPage) before a stored manuscript is read into it; the title
      // takes the focus at once, so that keys typed right after the page was asked for land
      // there.
      if (!shown_) {
        shown_ = true;
        FormShow();
      }
      break;
    case QEvent::Gesture: {
      auto* gestures = static_cast<QGestureEvent*>(event);
      if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
        gestures->setAccepted(pinch, FormGesture(GestureInfoFromPinch(*pinch)));
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::event(event);
}

void TFormWriter::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  static const char kFocused[] = "titleFocused";
  if (!property(kFocused).toBool()) {
    setProperty(kFocused, true);
    if (!focusWidget()) edtTitle->setFocus();
  }
}

void TFormWriter::SetCode(const QString& code) { code_ = code; }

void TFormWriter::SetCaption(const QString& title) {
  setWindowTitle(title.isEmpty() ? QStringLiteral("無題の原稿") : title);
}

void TFormWriter::ShowMemo() {
  SetCode(MemoRecord.CODE);
  cmbBlog->setCurrentIndex(SiteCodes.indexOf(MemoRecord.CATEGORY));
  SetCaption(MemoRecord.TITLE);
  edtTitle->setText(MemoRecord.TITLE);
  RichEdit->SetText(MemoRecord.MEMO);
  UpdateTextStats();
}

void TFormWriter::ShowRecoveryCopy(const RecoveryCopy& copy) {
  recoveryPath_ = copy.path;
  if (!copy.key.isEmpty()) journalKey_ = copy.key;  // the page goes on under its own entry
  base_ = copy.base;
  MemoRecord = copy.memo;
  bool stored = !copy.memo.CODE.isEmpty();
  if (stored && context_.store) {
    try {
      MEMO_INFO probe;
      context_.store->GetMemo(copy.memo.CODE, probe);
      stored = probe.CODE == copy.memo.CODE;
      // Stored anew after this text was kept: the kept text becomes a manuscript of its
      // own rather than overwrite the newer one.
      if (stored && !base_.isEmpty() && MemoVersion(probe) != base_ &&
          MemoVersion(probe) != MemoVersion(copy.memo)) {
        stored = false;
        separated_ = true;
      }
    } catch (const StoreError&) {
      // Unknown: keep the code. A failed update writes the copy again; nothing is lost.
    }
  }
  if (!stored) base_.clear();
  SetCode(stored ? copy.memo.CODE : QString());
  cmbBlog->setCurrentIndex(SiteCodes.indexOf(copy.memo.CATEGORY));
  SetCaption(copy.memo.TITLE);
  edtTitle->setText(copy.memo.TITLE);
  RichEdit->SetText(copy.memo.MEMO);
  UpdateTextStats();
}

TFormWriter* TFormWriter::PageShowing(const AppContext& context, const QString& recoveryPath) {
  if (!context.host || recoveryPath.isEmpty()) return nullptr;
  for (Page* p : context.host->OpenPages())
    if (auto* page = dynamic_cast<TFormWriter*>(p); page && page->RecoveryPath() == recoveryPath)
      return page;
  return nullptr;
}

namespace {

// The page that goes on under this journal key, if any.
TFormWriter* PageWithKey(const AppContext& context, const QString& key) {
  if (!context.host || key.isEmpty()) return nullptr;
  for (Page* p : context.host->OpenPages())
    if (auto* page = dynamic_cast<TFormWriter*>(p); page && page->JournalKey() == key) return page;
  return nullptr;
}

JOURNAL_ENTRY EntryOf(const RecoveryCopy& copy) {
  JOURNAL_ENTRY e;
  e.KEY = copy.key;
  e.CODE = copy.memo.CODE;
  e.CATEGORY = copy.memo.CATEGORY;
  e.TITLE = copy.memo.TITLE;
  e.MEMO = copy.memo.MEMO;
  e.BASE = copy.base;
  return e;
}

// A copy and a journal entry of the same page: the same key, or (copies of an older
// release have none) the same manuscript and text.
bool SamePage(const RecoveryCopy& copy, const JOURNAL_ENTRY& entry) {
  if (!copy.key.isEmpty()) return copy.key == entry.KEY;
  return copy.memo.CODE == entry.CODE && copy.memo.TITLE == entry.TITLE &&
         copy.memo.MEMO == entry.MEMO && copy.memo.CATEGORY == entry.CATEGORY;
}

}  // namespace

TFormWriter* TFormWriter::OpenEmptyPage(const AppContext& context) {
  return dynamic_cast<TFormWriter*>(context.host->AddPage(PAGE_WRITER, QString()));
}

int TFormWriter::OpenRecoveryCopies(const AppContext& context, const QStringList& paths,
                                    QStringList* separated) {
  if (!context.host || !context.store) return 0;
  QList<RecoveryCopy> copies;
  if (paths.isEmpty()) {
    copies = ReadRecoveryCopies(context.store->Folder());
  } else {
    for (const QString& path : paths) {
      bool ok = false;
      RecoveryCopy copy = ReadRecoveryCopy(path, &ok);
      if (ok) copies.append(copy);
    }
  }
  int opened = 0;
  for (const RecoveryCopy& copy : copies) {
    if (PageShowing(context, copy.path)) continue;
    if (TFormWriter* page = PageWithKey(context, copy.key)) {
      // The page it was kept from is open again (restored from the journal): one page.
      if (page->recoveryPath_.isEmpty()) page->recoveryPath_ = copy.path;
      continue;
    }
    bool stored = false;
    try {
      stored = RecoveryJournal::IsStored(*context.store, EntryOf(copy));
    } catch (const StoreError&) {
    }
    if (stored) {
      // Its text went into the store after all: nothing to offer twice.
      RemoveRecoveryCopy(copy.path);
      continue;
    }
    if (TFormWriter* page = OpenEmptyPage(context)) {
      page->ShowRecoveryCopy(copy);
      if (separated && page->SeparatedFromStored()) separated->append(copy.memo.TITLE);
      ++opened;
    }
  }
  return opened;
}

// ---- statistics ----

void TFormWriter::UpdateTextStats() {
  const int n = RichEdit->CharCount();
  statsChars_->setText(n == 0 ? QStringLiteral("文字数：") : QStringLiteral("文字数：%1").arg(n));
  const int m = RichEdit->LineCount();
  statsLines_->setText(m == 0 ? QStringLiteral("行数：") : QStringLiteral("行数：%1").arg(m));
}

QString TFormWriter::StatsText(int panel) const {
  return panel == 0 ? statsChars_->text() : statsLines_->text();
}

void TFormWriter::RichEditChange() { UpdateTextStats(); }

void TFormWriter::RichEditClick() { RichEdit->setFocus(); }

void TFormWriter::RichEditDblClick(int position) {
  if (RichEdit->hasSelectedText()) return;
  RichEdit->SelectTokenAt(position);
}

bool TFormWriter::FormGesture(const GestureInfo& info) {
  int size = RichEdit->FontPointSize();
  const bool handled = ApplyGesture(ZoomBase, size, info);
  if (size != RichEdit->FontPointSize()) RichEdit->SetFontPointSize(size);
  if (info.end) RichEdit->viewport()->update();
  return handled;
}

// ---- storing ----

MEMO_INFO TFormWriter::GatherMemo() {
  MEMO_INFO record;
  Database& store = *context_.store;
  if (code_.isEmpty()) {
    record.CODE = store.MakeCode(2);
  } else {
    record.CODE = code_;
    store.GetMemo(record.CODE, record);  // brings back STATE, CREATEDATE and OPEN
  }
  record.CATEGORY = SelectedSiteCode();
  record.TITLE = edtTitle->text();
  record.MEMO = JoinLinesCrLf(RichEdit->Text());
  const qint32 today = DateNumber(QDate::currentDate());
  if (record.CREATEDATE == 0) record.CREATEDATE = today;
  record.UPDATEDATE = today;
  return record;
}

MEMO_INFO TFormWriter::ContentsRecord() const {
  MEMO_INFO m;
  m.CODE = code_;
  if (!m.CODE.isEmpty() && MemoRecord.CODE == m.CODE) {
    m.STATE = MemoRecord.STATE;
    m.CREATEDATE = MemoRecord.CREATEDATE;
    m.OPEN = MemoRecord.OPEN;
  }
  m.CATEGORY = SelectedSiteCode();
  m.TITLE = edtTitle->text();
  m.MEMO = JoinLinesCrLf(RichEdit->Text());
  m.UPDATEDATE = DateNumber(QDate::currentDate());
  return m;
}

// ---- recovery journal ----

void TFormWriter::JournalChanged() {
  if (!journalTimer_->isActive()) journalTimer_->start();
}

void TFormWriter::JournalWrite() {
  journalTimer_->stop();
  JournalWriter* journal = context_.journal;
  if (!journal) return;
  if (edtTitle->text().isEmpty() && RichEdit->length() == 0) {
    journal->PostRemove(journalKey_);
    return;
  }
  JOURNAL_ENTRY entry;
  entry.KEY = journalKey_;
  entry.CODE = code_;
  entry.CATEGORY = SelectedSiteCode();
  entry.TITLE = edtTitle->text();
  entry.MEMO = JoinLinesCrLf(RichEdit->Text());
  entry.BASE = base_;
  journal->Post(entry);
}

void TFormWriter::JournalForget() {
  journalTimer_->stop();
  if (context_.journal) context_.journal->PostRemove(journalKey_);
}

void TFormWriter::ShowJournalEntry(const JOURNAL_ENTRY& entry) {
  RecoveryCopy copy;
  copy.memo.CODE = entry.CODE;
  copy.memo.CATEGORY = entry.CATEGORY;
  copy.memo.TITLE = entry.TITLE;
  copy.memo.MEMO = entry.MEMO;
  copy.key = entry.KEY;
  copy.base = entry.BASE;
  ShowRecoveryCopy(copy);
  recoveryPath_.clear();
  MemoRecord.CODE = code_;
}

int TFormWriter::OpenJournalEntries(const AppContext& context, QStringList* separated,
                                    int* withCopy) {
  if (!context.host || !context.store) return 0;
  RecoveryJournal journal(*context.store);
  const QList<RecoveryCopy> copies = ReadRecoveryCopies(context.store->Folder());
  int opened = 0;
  for (const JOURNAL_ENTRY& entry : journal.Entries()) {
    const auto twin = std::find_if(copies.cbegin(), copies.cend(),
                                   [&](const RecoveryCopy& c) { return SamePage(c, entry); });
    if (RecoveryJournal::IsStored(*context.store, entry)) {
      if (context.journal) context.journal->PostRemove(entry.KEY); else journal.Remove(entry.KEY);
      continue;
    }
    if (PageWithKey(context, entry.KEY)) continue;
    if (TFormWriter* page = OpenEmptyPage(context)) {
      if (twin != copies.cend() && twin->written > entry.SAVEDAT) {
        RecoveryCopy newer = *twin;
        newer.key = entry.KEY;
        page->ShowRecoveryCopy(newer);
      } else {
        page->ShowJournalEntry(entry);
        // Storing the page settles the copy as well.
        if (twin != copies.cend()) page->recoveryPath_ = twin->path;
      }
      if (withCopy && twin != copies.cend()) ++*withCopy;
      if (separated && page->SeparatedFromStored()) separated->append(entry.TITLE);
      ++opened;
    }
  }
  return opened;
}

bool TFormWriter::Emptied() const {
  return edtTitle->text().isEmpty() && RichEdit->length() == 0;
}

bool TFormWriter::StoredChangedSince() {
  if (code_.isEmpty() || base_.isEmpty()) return false;
  MEMO_INFO now;
  context_.store->GetMemo(code_, now);
  if (now.CODE != code_) return false;  // gone: the update fails and the text is kept
  const QString stored = MemoVersion(now);
  return stored != base_ &&
         stored != MemoVersion(SelectedSiteCode(), edtTitle->text(), JoinLinesCrLf(RichEdit->Text()));
}

void TFormWriter::PrepareRecord() {
  storedAsNew_ = false;
  if (StoredChangedSince()) {
    // Someone stored this manuscript after the page read it: both texts are kept.
    SetCode(QString());
    base_.clear();
    storedAsNew_ = true;
  }
  MemoRecord = GatherMemo();
  if (MemoRecord.TITLE.isEmpty()) MemoRecord.TITLE = UntitledTitle(QDate::currentDate());
}

bool TFormWriter::Commit() {
  if (committed_) return true;
  committed_ = true;
  if (!context_.store) return true;
  if (Emptied()) {
    // The user emptied the page: there is nothing left to keep.
    RemoveRecoveryCopy(recoveryPath_);
    JournalForget();
    return true;
  }
  QString failure;
  return StoreContents(&failure) || Settle(false, failure);
}

bool TFormWriter::StoreContents(QString* failure) {
  bool stored = false;
  try {
    Database& store = *context_.store;
    PrepareRecord();
    stored = code_.isEmpty() ? store.InsertMemo(MemoRecord) : store.UpdateMemo(MemoRecord);
    if (!stored) *failure = store.LastError();
  } catch (const StoreError& e) {
    *failure = e.text;
  } catch (const std::exception& e) {
    *failure = QString::fromUtf8(e.what());
  }
  return stored && Settle(true, QString());
}

MEMO_INFO* TFormWriter::PrepareCommit() {
  if (committed_ || !context_.store || Emptied()) return nullptr;
  try {
    PrepareRecord();
  } catch (const std::exception&) {
    return nullptr;  // Commit tries again on its own and tells the user what failed
  }
  return &MemoRecord;
}

bool TFormWriter::FinishCommit(bool stored, const QString& failure) {
  if (committed_) return true;
  committed_ = true;
  return Settle(stored, failure);
}

bool TFormWriter::Settle(bool stored, const QString& failure) {
  if (stored) {
    SetCode(MemoRecord.CODE);
    base_ = MemoVersion(MemoRecord);
    // Only now that the store has it: the copy and the journal entry go.
    RemoveRecoveryCopy(recoveryPath_);
    JournalForget();
    if (context_.host) {
      context_.host->SaveResult(QString());
      context_.host->MemosChanged();
    }
    if (storedAsNew_ && context_.notices)
      context_.notices->ShowNotice(
          QStringLiteral("「%1」は、このページで開いた後に別の内容で保存されていたため、上書きせずに新しい原稿として保存しました。両方の原稿が「原稿一覧」にあります。")
              .arg(MemoRecord.TITLE),
          2);
    return true;
  }
  const QString reason = failure.isEmpty() ? QStringLiteral("原因が分かりません。") : failure;
  if (context_.host) context_.host->SaveResult(reason);
  // The journal keeps the latest state as well as the copy: whichever survives, the text
  // comes back once (the copy carries the entry's key).
  JournalWrite();
  KeepRefused(reason);
  return false;
}

// The store refused the manuscript: keep it in a copy beside the store and open it again
// (at once while the program runs, or at the next start when it is ending).
void TFormWriter::KeepRefused(const QString& reason) {
  const MEMO_INFO contents = ContentsRecord();
  QString error;
  const QString path = WriteRecoveryCopy(context_.store->Folder(), contents, reason,
                                         recoveryPath_, &error, journalKey_, base_);
  const QString title = contents.TITLE.isEmpty() ? QStringLiteral("無題の原稿") : contents.TITLE;
  QString text = QStringLiteral("「%1」を保存できませんでした。\n%2\n").arg(title, reason);
  if (!path.isEmpty()) {
    recoveryPath_ = path;
    text += context_.host && context_.host->Ending()
                ? QStringLiteral("書いた内容は控えに残しました（次に起動したときにタブに戻します）。")
                : QStringLiteral("書いた内容は控えに残しました（タブに戻します）。");
    ReopenLater(context_, path, 100);
  } else {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
      clipboard->setText(contents.TITLE + QStringLiteral("\r\n\r\n") + contents.MEMO);
    text += QStringLiteral("控えのファイルも書けないため、題名と本文をクリップボードにコピーしました。ほかのアプリに貼り付けて残してください。\n%1")
                .arg(error);
  }
  if (context_.notices) context_.notices->ShowNotice(text, 3);
}

// ---- buttons ----

void TFormWriter::btnDelClick() {
  try {
    const auto clearPage = [this] {
      edtTitle->clear();
      RichEdit->SetText(QString());
      RemoveRecoveryCopy(recoveryPath_);
      recoveryPath_.clear();
      JournalForget();
    };
    if (code_.isEmpty()) {
      clearPage();
      if (context_.host) context_.host->RequestClose(this);
      return;
    }
    if (!context_.notices || !context_.store) return;
    if (!context_.notices->Confirm(QStringLiteral("原稿を削除しますか？"))) return;
    const QString code = code_;
    Database& store = *context_.store;
    if (!store.DeleteMemo(code)) {
      context_.notices->ShowNotice(
          QStringLiteral("原稿を削除できませんでした。\n%1").arg(store.LastError()), 3);
      return;
    }
    clearPage();
    // The page no longer shows a stored manuscript.
    SetCode(QString());
    if (context_.host) {
      context_.host->MemosChanged();
      context_.host->RequestClose(this);
    }
    context_.notices->ShowNotice(QStringLiteral("削除しました"), 0);
  } catch (const std::exception& e) {
    ShowStoreError(this, QString::fromUtf8(e.what()));
  }
}

void TFormWriter::btnSiteEditClick() {
  // The main window never deletes a page while a dialog runs, so the dialog may live here.
  TFormSite dialog(context_, this);
  dialog.exec();
  RefillBlogs();
}

void TFormWriter::sSpeedButton3Click() {
  const QString code = SelectedSiteCode();
  if (code.isEmpty() || !context_.store) return;
  SITE_INFO site;
  try {
    context_.store->GetSite(code, site);
  } catch (const StoreError& e) {
    ShowStoreError(this, e.text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), site.URL,
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("postingAddress"));
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

// ---- posting ----

void TFormWriter::UpdatePostButton() {
  bool postable = false;
  const QString code = SelectedSiteCode();
  if (!code.isEmpty() && context_.store && context_.posting) {
    try {
      SITE_INFO site;
      context_.store->GetSite(code, site);
      postable = post::MethodFromKey(site.POSTMETHOD) != post::Method::None;
    } catch (const StoreError&) {
      // Unreadable blogs: the button stays off; the store's message comes with the next use.
    }
  }
  btnPost->setEnabled(postable && !posting_);
}

void TFormWriter::btnPostClick() {
  if (posting_ || !context_.store || !context_.posting) return;
  if (edtTitle->text().isEmpty() && RichEdit->length() == 0) {
    if (context_.notices)
      context_.notices->ShowNotice(QStringLiteral("投稿する原稿がありません。タイトルか本文を書いてください。"), 3);
    return;
  }
  SITE_INFO site;
  try {
    context_.store->GetSite(SelectedSiteCode(), site);
  } catch (const StoreError& e) {
    ShowStoreError(this, e.text);
    return;
  }
  post::Account account;
  account.method = post::MethodFromKey(site.POSTMETHOD);
  if (site.CODE.isEmpty() || account.method == post::Method::None) {
    UpdatePostButton();
    return;
  }
  // The manuscript is stored first: its code marks the post on the blog, and the post's
  // record needs a stored manuscript to go to.
  QString failure;
  if (!StoreContents(&failure)) {
    if (context_.notices)
      context_.notices->ShowNotice(
          QStringLiteral("原稿を保存できないため、投稿しませんでした。\n%1").arg(failure), 3);
    return;
  }
  account.address = QUrl::fromUserInput(site.URL);
  account.login = site.ID;
  if (!site.BLOGID.isEmpty()) account.blogId = site.BLOGID;

  post::PostRequest request;
  request.key = code_;
  request.title = edtTitle->text();
  request.body = MemoRecord.MEMO;  // as stored: the text as typed, CR LF line ends
  // The post made before is updated only on the blog it is on; on another blog the
  // manuscript is a new post there.
  if (MemoRecord.POSTSITE == site.CODE) request.remoteId = MemoRecord.POSTID;
  const bool published = !request.remoteId.isEmpty() && MemoRecord.STATE == 1;
  request.visibility = published ? post::Visibility::Publish : post::Visibility::Draft;

  if (!site.PASSVAULT || !context_.vault) {
    account.password = site.PASS;
    RunPost(account, request, site);
    return;
  }
  // The password comes from the keyring; the post starts when it answers. A page closed
  // meanwhile takes the connection with it.
  posting_ = true;
  UpdatePostButton();
  post::PasswordVault* vault = context_.vault;
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(vault, &post::PasswordVault::finished, this,
                  [this, once, account, request, site](const post::PasswordVault::Result& r) mutable {
                    if (r.operation != post::PasswordVault::Operation::Read || r.key != site.CODE)
                      return;
                    disconnect(*once);
                    posting_ = false;
                    UpdatePostButton();
                    if (r.status != post::PasswordVault::Status::Done) {
                      if (context_.notices)
                        context_.notices->ShowNotice(
                            QStringLiteral("ブログのパスワードをキーリングから読み出せないため、投稿しませんでした。\n%1\n"
                                           "「編集」でパスワードを入れ直してください。")
                                .arg(r.message.isEmpty()
                                         ? QStringLiteral("キーリングにこのブログのパスワードがありません。")
                                         : r.message),
                            3);
                      return;
                    }
                    account.password = r.password;
                    RunPost(account, request, site);
                  });
  vault->Read(site.CODE);
}

void TFormWriter::RunPost(const post::Account& account, const post::PostRequest& request,
                          const SITE_INFO& site) {
  QString problem;
  post::PostingModule* posting = post::LoadPostingModule(&problem);
  if (!posting) {
    if (context_.notices)
      context_.notices->ShowNotice(
          QStringLiteral("投稿の機能を読み込めないため、投稿できません。Quillet を入れ直してください。\n%1")
              .arg(problem),
          3);
    return;
  }
  posting_ = true;
  UpdatePostButton();
  // The dialog runs its own loop on this page's stack: the main window ends that loop before
  // it deletes the page.
  const QUrl open = posting->Post(account, request, site.TITLE, this,
                                  [this, code = site.CODE](const post::RemotePost& p) {
                                    RecordPost(code, p);
                                  });
  posting_ = false;
  UpdatePostButton();
  // The post's page opens once the dialog has gone, in a browser tab of its own.
  if (open.isValid() && context_.host) context_.host->AddPage(PAGE_WEB, open.toString());
}

void TFormWriter::RecordPost(const QString& siteCode, const post::RemotePost& post) {
  if (!context_.store || code_.isEmpty()) return;
  // A post published is "投稿済み"; one that went back to being a draft on the blog is not.
  const qint32 state = post.published() ? 1 : 0;
  Database& store = *context_.store;
  if (!store.MarkPosted(code_, siteCode, post.id, post.url.toString(), state)) {
    if (context_.notices)
      context_.notices->ShowNotice(
          QStringLiteral("ブログには投稿しましたが、原稿に投稿を記録できませんでした。もう一度投稿すると同じ投稿を更新します。\n%1")
              .arg(store.LastError()),
          3);
    return;
  }
  MemoRecord.POSTID = post.id;
  MemoRecord.POSTURL = post.url.toString();
  MemoRecord.POSTSITE = siteCode;
  MemoRecord.STATE = state;
  if (context_.host) context_.host->MemosChanged();
}
