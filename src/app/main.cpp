#include "main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QAbstractScrollArea>
#include <QScopeGuard>

#include "Database.h"
#include "Journal.h"
#include "StoreReader.h"
#include "dialog.h"
#include "frameBlogList.h"
#include "frameRssList.h"
#include "frameWebList.h"
#include "help.h"
#include "images.h"
#include "keyboard.h"
#include "option.h"
#include "passwordvault.h"
#include "pages.h"
#include "writer.h"
#include "sidebar.h"
#include "skin.h"
#include "ui_main.h"

namespace {

// A caption as a tab shows it: "&" would otherwise mark a shortcut.
QString TabText(const QString& caption) {
  return QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

TMainForm::TMainForm(Database* store, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TMainForm) {
  ui->setupUi(this);
  setWindowTitle(QStringLiteral("Quillet"));
  PageControl = ui->PageControl;
  sPageControl1 = ui->sPageControl1;
  sFrameBar1 = ui->sFrameBar1;
  pnlKeyboard = ui->pnlKeyboard;
  pnlKeyboard->hide();

  StatusPanel = new QLabel(this);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  StatusPanel->setMinimumWidth(50);
  ui->StatusBar->addWidget(StatusPanel);

  // What the user types is journaled from the start, in the journal's own file beside the
  // store; entries an older release left in the store itself are taken over first.
  if (store && store->IsOpen()) {
    RecoveryJournal takeOver(*store);
    journal_ = std::make_unique<JournalWriter>(store->Folder());
    reader_ = std::make_unique<StoreReader>(store->FilePath());
  }
  if (journal_)
    journal_->SetFailingChanged([this] {
      QMetaObject::invokeMethod(this, &TMainForm::RefreshSafetyWarning, Qt::QueuedConnection);
    });
  context_.store = store;
  context_.journal = journal_.get();
  context_.notices = DialogForm;
  context_.host = this;
  context_.reader = reader_.get();
  // Blog passwords live under this name in the desktop keyring; tests give their own.
  vault_ = std::make_unique<post::PasswordVault>(
      qEnvironmentVariable("QUILLET_KEYRING_SERVICE", QStringLiteral("Quillet")));
  context_.vault = vault_.get();
  context_.posting = true;
  RegisterPageKinds(kinds_);

  BuildActions();
  BuildRibbon();
  BuildSideBar();

  PageControl->setIconSize(QSize(24, 24));
  PageControl->tabBar()->setExpanding(false);
  connect(PageControl, &QTabWidget::currentChanged, this, &TMainForm::PageControlChange);
  connect(PageControl, &QTabWidget::tabCloseRequested, this, &TMainForm::PageControlCloseBtnClick);

  qApp->installEventFilter(this);
  FormCreate();
  // Manuscripts the last run left behind come back once the window runs.
  QMetaObject::invokeMethod(this, [this] { RestoreWriterPages(context_); },
                            Qt::QueuedConnection);
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  // The pages were committed when the window closed; whatever is left (a window deleted
  // without being closed) goes without touching the store.
  for (Page* page : OpenPages()) DiscardPage(page);
  sFrameBar1->CloseItem(sFrameBar1->OpenIndex());  // its pane uses the reader
  reader_.reset();
  if (journal_) journal_->SetFailingChanged({});  // the window is going: nobody to tell
  journal_.reset();  // writes what the pages left waiting
  delete ui;
}

void TMainForm::BuildActions() {
  struct Spec {
    QAction** member;
    const char* name;
    const char* category;
    QString caption;
    const char* hint;
    QKeySequence shortcut;
    void (TMainForm::*slot)();
  };
  const Spec specs[] = {
      {&acCreateNewWeb, "acCreateNewWeb", "WEB", QStringLiteral("新しいWEBブラウザを表示"), "2",
       QKeySequence(Qt::CTRL | Qt::Key_T), &TMainForm::acCreateNewWebExecute},
      {&acCloseActivePage, "acCloseActivePage", "", QStringLiteral("現在のページを閉じる"), "26",
       QKeySequence(Qt::CTRL | Qt::Key_W), &TMainForm::acCloseActivePageExecute},
      {&acCreateNewBlog, "acCreateNewBlog", "Blog", QStringLiteral("新しいブログ原稿"), "1",
       QKeySequence(Qt::CTRL | Qt::Key_B), &TMainForm::acCreateNewBlogExecute},
      {&acActiveWebBack, "acActiveWebBack", "WEB", QString(), "4", QKeySequence(),
       &TMainForm::acActiveWebBackExecute},
      {&acActiveWebNext, "acActiveWebNext", "WEB", QString(), "6", QKeySequence(),
       &TMainForm::acActiveWebNextExecute},
      {&acTeikei, "acTeikei", "Blog", QStringLiteral("定型文"), "", QKeySequence(),
       &TMainForm::acTeikeiExecute},
      {&acSideBar, "acSideBar", "", QStringLiteral("サイドバー"), "", QKeySequence(),
       &TMainForm::acSideBarExecute},
  };
  for (const Spec& s : specs) {
    auto* action = new QAction(s.caption, this);
    action->setObjectName(QLatin1String(s.name));
    action->setProperty("category", QLatin1String(s.category));
    action->setProperty("hint", QLatin1String(s.hint));
    if (!s.shortcut.isEmpty()) {
      action->setShortcut(s.shortcut);
      action->setShortcutContext(Qt::ApplicationShortcut);
    }
    connect(action, &QAction::triggered, this, s.slot);
    addAction(action);
    ActionList.append(action);
    *s.member = action;
  }
  acCreateNewWeb->setIcon(ImageList24(0));
  acCreateNewBlog->setIcon(ImageList24(1));
  acActiveWebBack->setIcon(ImageList32(11));
  acActiveWebNext->setIcon(ImageList32(10));
  acTeikei->setIcon(ImageList32(14));
  acCloseActivePage->setIcon(ImageList32(4));
  acSideBar->setIcon(ImageList32(17));
}

QToolButton* TMainForm::MakeRibbonButton(QWidget* tab, const char* name, int image, int width,
                                         int height) {
  auto* button = new QToolButton(tab);
  button->setObjectName(QLatin1String(name));
  button->setProperty("class", QStringLiteral("TOOLBUTTON"));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(32, 32));
  if (image >= 0) button->setIcon(ImageList32(image));
  button->setFixedSize(width, height);
  return button;
}

void TMainForm::BuildRibbon() {
  SetChrome(sPageControl1, Chrome::Ribbon);
  QHBoxLayout* home = ui->layHome;
  auto* grip = new QFrame(ui->tabHome);
  grip->setObjectName(QStringLiteral("sPanel4"));
  grip->setProperty("class", QStringLiteral("GRIPH"));
  grip->setFixedWidth(7);
  home->addWidget(grip);

  btnNewPage = MakeRibbonButton(ui->tabHome, "btnNewPage", 0, 162, 56);
  btnNewPage->setText(QStringLiteral("新規作成"));
  PopupMenu1 = new QMenu(btnNewPage);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addAction(acCreateNewBlog);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(acCreateNewWeb);
  btnNewPage->setMenu(PopupMenu1);
  btnNewPage->setPopupMode(QToolButton::InstantPopup);
  home->addWidget(btnNewPage);

  auto* divider = new QFrame(ui->tabHome);
  divider->setObjectName(QStringLiteral("sSpeedButton3"));
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedWidth(4);
  home->addWidget(divider);

  // Captionless, their icons stand in the same row as the captioned buttons' icons.
  btnBack = MakeRibbonButton(ui->tabHome, "btnBack", 11, 49, 56);
  btnBack->setDefaultAction(acActiveWebBack);
  btnBack->setAccessibleName(QStringLiteral("戻る"));
  btnNext = MakeRibbonButton(ui->tabHome, "btnNext", 10, 56, 56);
  btnNext->setDefaultAction(acActiveWebNext);
  btnNext->setAccessibleName(QStringLiteral("進む"));
  btnHome = MakeRibbonButton(ui->tabHome, "btnHome", 12, 53, 56);
  btnHome->setToolTip(QStringLiteral("ホーム"));
  btnHome->setAccessibleName(QStringLiteral("ホーム"));
  connect(btnHome, &QToolButton::clicked, this, &TMainForm::btnHomeClick);
  btnUpdate = MakeRibbonButton(ui->tabHome, "btnUpdate", 13, 53, 56);
  btnUpdate->setToolTip(QStringLiteral("再読み込み"));
  btnUpdate->setAccessibleName(QStringLiteral("再読み込み"));
  connect(btnUpdate, &QToolButton::clicked, this, &TMainForm::btnUpdateClick);
  btnTeikei = MakeRibbonButton(ui->tabHome, "btnTeikei", 14, 92, 56);
  btnTeikei->setDefaultAction(acTeikei);
  for (QToolButton* b : {btnBack, btnNext, btnHome, btnUpdate, btnTeikei}) home->addWidget(b);
  home->addStretch(1);

  btnClose = MakeRibbonButton(ui->tabHome, "btnClose", 4, 172, 56);
  btnClose->setDefaultAction(acCloseActivePage);
  btnExit = MakeRibbonButton(ui->tabHome, "btnExit", 15, 132, 56);
  btnExit->setText(QStringLiteral("終了する"));
  connect(btnExit, &QToolButton::clicked, this, &TMainForm::btnExitClick);
  home->addWidget(btnClose);
  home->addWidget(btnExit);

  // With no page yet, only the template and exit buttons among the page-dependent ones.
  for (QToolButton* b : {btnBack, btnNext, btnHome, btnUpdate, btnClose}) b->setVisible(false);

  QHBoxLayout* view = ui->layView;
  sSpeedButton8 = MakeRibbonButton(ui->tabView, "sSpeedButton8", 16, 132, 60);
  sSpeedButton8->setDefaultAction(acSideBar);
  sSpeedButton8->setIcon(ImageList32(16));
  sSpeedButton1 = MakeRibbonButton(ui->tabView, "sSpeedButton1", 18, 92, 60);
  sSpeedButton1->setText(QStringLiteral("設定"));
  connect(sSpeedButton1, &QToolButton::clicked, this, &TMainForm::sSpeedButton1Click);
  btnInfo = MakeRibbonButton(ui->tabView, "btnInfo", 2, 92, 60);
  btnInfo->setText(QStringLiteral("情報"));
  connect(btnInfo, &QToolButton::clicked, this, &TMainForm::btnInfoClick);
  for (QToolButton* b : {sSpeedButton8, sSpeedButton1, btnInfo}) view->addWidget(b);
  view->addStretch(1);
  sPageControl1->setCurrentIndex(0);
}

void TMainForm::BuildSideBar() {
  sFrameBar1->AddItem(QStringLiteral("ブックマーク"), ImageList24(0),
                      [this] { return sFrameBar1Items0CreateFrame(); });
  sFrameBar1->AddItem(QStringLiteral("原稿一覧"), ImageList24(1),
                      [this] { return sFrameBar1Items1CreateFrame(); });
  sFrameBar1->AddItem(QStringLiteral("ＲＳＳフィード"), ImageList24(8),
                      [this] { return sFrameBar1Items2CreateFrame(); });
}

QWidget* TMainForm::sFrameBar1Items0CreateFrame() { return new TFrameWeb; }

QWidget* TMainForm::sFrameBar1Items1CreateFrame() {
  auto* pane = new TFrameBlog(context_);
  pane->FillMemoList(0);  // the drafts, as "下書き" is checked
  return pane;
}

QWidget* TMainForm::sFrameBar1Items2CreateFrame() { return new TFrameRss; }

TFrameBlog* TMainForm::MemoListPane() const {
  return sFrameBar1->State(1) == 1 ? qobject_cast<TFrameBlog*>(sFrameBar1->Pane(1)) : nullptr;
}

QSize TMainForm::RestoredSize(const QSize& display, const QRect& workArea) {
  // The bottom edge is exclusive, as the work area's coordinates are read.
  const int bottom = workArea.y() + workArea.height();
  return QSize(display.width() / 2 + 150, bottom / 2 + 200);
}

void TMainForm::FormCreate() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;  // the form's own size stays
  const QSize size = RestoredSize(screen->geometry().size(), screen->availableGeometry());
  QRect rect(QPoint(0, 0), size);
  rect.moveCenter(screen->availableGeometry().center());
  setGeometry(rect);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Pages are committed while the event loop still runs, so that a writer page can report a
  // refused save to the user.
  if (!CloseAllPages()) {
    // A dialog was up (a signal or the session's end arrived under it): it has been ended;
    // close once its caller has returned.
    event->ignore();
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  event->accept();
  emit Closed();
}

bool TMainForm::CloseAllPages() {
  if (EndModalLoops()) return false;
  closing_ = true;
  // The window leaves the screen first: the user asked for it to go, and storing many pages
  // (or waiting for a store another program holds) should not keep it standing. Every page
  // is still stored or kept before anything is deleted; a refusal is told in a notice of
  // its own.
  hide();
  const QList<Page*> pages = OpenPages();
  // Once the store has refused (another program holds it), the pages left do not each wait
  // for it again: they are kept at once (copy and journal), and the program ends in about
  // one wait, not one per page.
  Database* store = context_.store;
  const int wait = store ? store->File().BusyTimeout() : 0;
  bool refused = !StoreTogether(pages);
  if (refused && store) store->SetBusyTimeout(0);
  for (Page* page : pages) {
    // What the joint store left to do.
    if (!page->Commit() && store && !refused) {
      refused = true;
      store->SetBusyTimeout(0);
    }
  }
  if (refused && store) store->SetBusyTimeout(wait);
  // Everything is stored or kept: the pages go now. (The window is hidden, so it never lays
  // out and draws each next page as the one before goes.)
  for (Page* page : pages) DiscardPage(page);
  UpdateRibbon(RibbonSet());
  return true;
}

bool TMainForm::StoreTogether(const QList<Page*>& pages) {
  if (!context_.store) return true;
  QList<MEMO_INFO*> records;
  QList<Page*> owners;
  for (Page* page : pages) {
    if (MEMO_INFO* record = page->PrepareCommit()) {
      records << record;
      owners << page;
    }
  }
  if (records.isEmpty()) return true;
  const QList<bool> stored = context_.store->StoreMemos(records);
  const QString failure = context_.store->LastError();
  bool all = true;
  for (qsizetype i = 0; i < owners.size(); ++i) {
    owners[i]->FinishCommit(stored.value(i), failure);
    all = all && stored.value(i);
  }
  return all;
}

bool TMainForm::EndModalLoops() {
  bool ended = false;
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    ended = true;
  }
  // The modal windows, topmost first: each one ended leaves the screen and the one under it
  // comes up. (Asked for by the modal stack, not by looking through every widget there is.)
  QList<QWidget*> asked;
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (asked.contains(modal)) break;  // it would not go
    asked << modal;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    ended = true;
  }
  return ended || QApplication::activeModalWidget() != nullptr;
}

// ---- page registry ----

Page* TMainForm::AddPage(int kind, const QString& text) {
  if (PageBusy || closing_) return nullptr;
  const PageFactory* factory = kinds_.Find(kind);
  if (!factory) return nullptr;
  PageBusy = true;
  auto release = qScopeGuard([this] { PageBusy = false; });

  // Built, placed and shown in one go: nothing runs the event loop meanwhile, so keys typed
  // right after the request reach the new page, which has the focus by then.
  Page* page = nullptr;
  // A page is a form: it is made in the forms' dress, never dressed again after (pages the
  // last run left come back before the window's first drawing).
  EnsureSkinSheet();
  try {
    page = (*factory)(context_);
    QWidget* widget = page->Widget();
    pageOf_.insert(widget, page);
    const int index = PageControl->addTab(widget, widget->windowIcon(), QString());
    ShowCaption(widget, widget->windowTitle());
    connect(widget, &QWidget::windowTitleChanged, this,
            [this, widget](const QString& title) { ShowCaption(widget, title); });
    connect(widget, &QWidget::windowIconChanged, this, [this, widget](const QIcon& icon) {
      const int at = PageControl->indexOf(widget);
      if (at >= 0) PageControl->setTabIcon(at, icon);
    });
    PageControl->setCurrentIndex(index);
    page->Start(text);
  } catch (const std::exception& e) {
    // Never leave a tab without its page: take back everything this call added. Nothing
    // was typed into the page yet, so there is nothing to commit.
    if (page) DiscardPage(page);
    page = nullptr;
    if (const auto* store = dynamic_cast<const StoreError*>(&e))
      QMessageBox::critical(this, QStringLiteral("Quillet"), store->text);
  }
  RefreshRibbon();
  return page;
}

void TMainForm::ShowCaption(QWidget* widget, const QString& title) {
  const int at = PageControl->indexOf(widget);
  if (at < 0) return;
  PageControl->setTabText(at, TabText(title));
  PageControl->setTabToolTip(at, title);
  // A screen reader names the tab by its caption, or by what the page is until it has one.
  PageControl->tabBar()->setAccessibleTabName(at, title.isEmpty() ? widget->accessibleName() : title);
}

void TMainForm::DiscardPage(Page* page) {
  QWidget* widget = page->Widget();
  pageOf_.remove(widget);
  const int tab = PageControl->indexOf(widget);
  if (tab >= 0) PageControl->removeTab(tab);
  delete widget;
}

void TMainForm::ClosePage(int index) {
  Page* page = PageAt(index);
  if (!page || PageBusy || closing_) return;
  if (EndModalLoops()) {
    // The dialog may belong to this page, with its caller still on the stack.
    RequestClose(page);
    return;
  }
  PageBusy = true;
  auto release = qScopeGuard([this] { PageBusy = false; });
  page->Commit();
  DiscardPage(page);
  if (PageControl->count() > 0) PageControl->setCurrentIndex(PageControl->count() - 1);
  RefreshRibbon();
}

void TMainForm::RequestClose(Page* page) {
  QPointer<QWidget> widget = page->Widget();
  QTimer::singleShot(0, this, [this, widget] {
    if (!widget) return;
    const int index = PageControl->indexOf(widget);
    if (index < 0) return;
    if (PageBusy) {
      RequestClose(pageOf_.value(widget));
      return;
    }
    ClosePage(index);
  });
}

Page* TMainForm::PageAt(int index) const {
  return pageOf_.value(PageControl->widget(index));
}

QList<Page*> TMainForm::OpenPages() const {
  QList<Page*> pages;
  for (int i = 0; i < PageControl->count(); ++i)
    if (Page* page = PageAt(i)) pages.append(page);
  return pages;
}

QList<QWidget*> TMainForm::Pages() const {
  QList<QWidget*> widgets;
  for (Page* page : OpenPages()) widgets.append(page->Widget());
  return widgets;
}

void TMainForm::GetActivePage(ActivePageInfo& info) {
  info = ActivePageInfo();
  const int index = PageControl->currentIndex();
  Page* page = PageAt(index);
  if (!page) return;
  info.Index = index;
  info.Active = page;
  info.Kind = page->Kind();
  if (info.Kind == PAGE_WEB) info.Browser = page->Content();
  if (info.Kind == PAGE_WRITER) info.Editor = page->Content();
}

void TMainForm::ActivatePage(int index) {
  if (index < 0 || index >= PageControl->count()) return;
  PageControl->setCurrentIndex(index);
  RefreshRibbon();
}

QStringList TMainForm::OpenMemoCodes() const {
  QStringList codes;
  for (Page* page : OpenPages())
    if (const QString code = page->StoredCode(); !code.isEmpty()) codes.append(code);
  return codes;
}

void TMainForm::MemosChanged() {
  // At the end every page is stored in turn: nobody looks at the list any more.
  if (closing_) return;
  if (TFrameBlog* pane = MemoListPane()) pane->btnUpdateClick();
}

void TMainForm::SitesChanged() {
  for (Page* page : OpenPages())
    if (auto* writer = dynamic_cast<TFormWriter*>(page)) writer->RefillBlogs();
}

void TMainForm::SaveResult(const QString& failure) {
  saveFailure_ = failure;
  RefreshSafetyWarning();
}

namespace {

// A store message in one line: what failed and why, without the engine's own words.
QString OneLine(const QString& message) {
  QStringList lines;
  for (const QString& line : message.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (!line.startsWith(QStringLiteral("（詳細"))) lines << line.trimmed();
  return lines.join(QLatin1Char(' '));
}

}  // namespace

QString TMainForm::SafetyWarning() const {
  QStringList parts;
  if (journal_ && journal_->Failing())
    parts << QStringLiteral("⚠ 復元用の記録を書き込めません: %1").arg(OneLine(journal_->LastError()));
  if (!saveFailure_.isEmpty())
    parts << QStringLiteral("⚠ 原稿を保存できません（控えに残しています）: %1").arg(OneLine(saveFailure_));
  return parts.join(QStringLiteral("　"));
}

void TMainForm::RefreshSafetyWarning() {
  const QString text = SafetyWarning();
  if (!WarningPanel) {
    if (text.isEmpty()) return;
    // Made with the first warning: most runs never have one, and its bold face would be
    // loaded and measured at every start.
    WarningPanel = new QLabel(this);
    WarningPanel->setObjectName(QStringLiteral("WarningPanel"));
    WarningPanel->setStyleSheet(QStringLiteral("color: #B00020; font-weight: bold;"));
    WarningPanel->setWordWrap(false);
    ui->StatusBar->addWidget(WarningPanel, 1);
  }
  if (WarningPanel->text() != text) {
    WarningPanel->setText(text);
    WarningPanel->setToolTip(text);
    WarningPanel->setAccessibleName(text);
  }
  WarningPanel->setVisible(!text.isEmpty());
}

void TMainForm::UpdateRibbon(const RibbonSet& set) {
  for (QToolButton* b : {btnBack, btnNext, btnHome, btnUpdate}) b->setVisible(set.webNavigation);
  btnTeikei->setVisible(set.templates);
  btnExit->setVisible(true);
  btnClose->setVisible(set.close);
}

void TMainForm::RefreshRibbon() {
  Page* page = PageAt(PageControl->currentIndex());
  UpdateRibbon(page ? page->Ribbon() : RibbonSet());
}

void TMainForm::PageControlChange(int) {
  if (PageBusy) return;  // AddPage and ClosePage refresh the ribbon themselves
  RefreshRibbon();
}

void TMainForm::PageControlCloseBtnClick(int index) {
  // The tab index and the registry index are the same.
  ClosePage(index);
}

void TMainForm::PageControlDragDrop(const QPoint& pos) {
  QTabBar* bar = PageControl->tabBar();
  const int active = PageControl->currentIndex();
  for (int i = 0; i < bar->count(); ++i) {
    if (bar->tabRect(i).contains(pos) && i != active) {
      bar->moveTab(active, i);
      return;
    }
  }
}

// ---- ribbon commands ----

void TMainForm::acCreateNewWebExecute() { AddPage(PAGE_WEB, QString()); }
void TMainForm::acCreateNewBlogExecute() { AddPage(PAGE_WRITER, QString()); }
void TMainForm::acCloseActivePageExecute() { ClosePage(PageControl->currentIndex()); }

void TMainForm::acActiveWebBackExecute() {
  if (Page* page = PageAt(PageControl->currentIndex())) page->RunCommand(PageCommand::Back);
}
void TMainForm::acActiveWebNextExecute() {
  if (Page* page = PageAt(PageControl->currentIndex())) page->RunCommand(PageCommand::Next);
}
void TMainForm::btnHomeClick() {
  if (Page* page = PageAt(PageControl->currentIndex())) page->RunCommand(PageCommand::Home);
}
void TMainForm::btnUpdateClick() {
  if (Page* page = PageAt(PageControl->currentIndex())) page->RunCommand(PageCommand::Reload);
}

void TMainForm::btnExitClick() {
  if (DialogForm->Confirm(QStringLiteral("アプリを終了しますか？"))) close();
}

void TMainForm::btnInfoClick() { FormHelp()->exec(); }

void TMainForm::sSpeedButton1Click() {
  // One options page at most: "設定" shows the open one.
  const QList<Page*> pages = OpenPages();
  for (int i = 0; i < pages.size(); ++i) {
    if (pages[i]->Kind() == PAGE_OPTION) {
      ActivatePage(i);
      return;
    }
  }
  AddPage(PAGE_OPTION, QString());
}

TTouchKeyboard* TMainForm::TouchKeyboard() {
  if (!touchKeyboard_) {
    touchKeyboard_ = new TTouchKeyboard(pnlKeyboard);
    ui->layKeyboard->addWidget(touchKeyboard_);
  }
  return touchKeyboard_;
}

void TMainForm::acSideBarExecute() {
  if (sFrameBar1->isVisible()) {
    sFrameBar1->hide();
    acSideBar->setText(QStringLiteral("サイドバーON"));
    sSpeedButton8->setIcon(ImageList32(17));
    TouchKeyboard();
    pnlKeyboard->show();
  } else {
    sFrameBar1->show();
    acSideBar->setText(QStringLiteral("サイドバーOFF"));
    sSpeedButton8->setIcon(ImageList32(16));
    pnlKeyboard->hide();
  }
}

// ---- wheel and the application hook ----

void TMainForm::wheelEvent(QWheelEvent* event) {
  WMMouseWheel(event->angleDelta().y());
  event->accept();
}

void TMainForm::WMMouseWheel(int delta) {
  if (Page* page = PageAt(PageControl->currentIndex())) page->ScrollLines(delta > 0 ? -4 : 4);
}

EnterRoute TMainForm::RouteEnter(int tabCount, int kind, bool insideBrowser) {
  if (tabCount == 0) return EnterRoute::PassOn;
  if (kind == PAGE_WEB) return insideBrowser ? EnterRoute::PassOn : EnterRoute::Drop;
  if (kind == PAGE_WRITER) return EnterRoute::PassOn;
  return EnterRoute::Drop;
}

bool TMainForm::EnterMessage(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  ActivePageInfo info;
  GetActivePage(info);
  const bool inside = info.Browser && (info.Browser == widget || info.Browser->isAncestorOf(widget));
  return RouteEnter(PageControl->count(), info.Kind, inside) == EnterRoute::Drop;
}

bool TMainForm::AppMessage(QObject* watched, QEvent* event) {
  if (GestureMessage(watched, event)) return true;
  return EnterMessage(watched, event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  try {
    if (AppMessage(watched, event)) return true;
  } catch (const std::exception& e) {
    qWarning("Quillet: %s", e.what());
  }
  return QMainWindow::eventFilter(watched, event);
}
