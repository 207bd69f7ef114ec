#include "main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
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
#include "dialog.h"
#include "frameBlogList.h"
#include "frameRssList.h"
#include "frameWebList.h"
#include "help.h"
#include "images.h"
#include "keyboard.h"
#include "option.h"
#include "pages.h"
#include "sidebar.h"
#include "ui_main.h"

TMainForm* MainWindow = nullptr;

namespace {

// Lets queued work run, and destroys what was released meanwhile.
void ProcessMessages() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int SheetKind(const QWidget* sheet) { return sheet ? sheet->property("Tag").toInt() : 0; }

}  // namespace

TMainForm::TMainForm(Database* store, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TMainForm), store_(store) {
  ui->setupUi(this);
  PageControl = ui->PageControl;
  sPageControl1 = ui->sPageControl1;
  sFrameBar1 = ui->sFrameBar1;
  pnlKeyboard = ui->pnlKeyboard;
  TouchKeyboard1 = new TTouchKeyboard(pnlKeyboard);
  ui->layKeyboard->addWidget(TouchKeyboard1);
  pnlKeyboard->hide();

  StatusPanel = new QLabel(this);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  StatusPanel->setMinimumWidth(50);
  ui->StatusBar->addWidget(StatusPanel);

  BuildActions();
  BuildRibbon();
  BuildSideBar();

  PageControl->setIconSize(QSize(24, 24));
  PageControl->tabBar()->setExpanding(false);
  PageControl->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { width: 250px; }"));
  connect(PageControl, &QTabWidget::currentChanged, this, &TMainForm::PageControlChange);
  connect(PageControl, &QTabWidget::tabCloseRequested, this, &TMainForm::PageControlCloseBtnClick);
  connect(PageControl->tabBar(), &QTabBar::tabMoved, this, &TMainForm::PageControlTabMoved);

  // What the user types is journaled from the start; the table is made when missing.
  if (store_ && store_->IsOpen()) {
    RecoveryJournal table(*store_);
    journal_ = std::make_unique<JournalWriter>(store_->FilePath());
  }

  qApp->installEventFilter(this);
  GestureActive = false;
  PageBusy = false;
  FormCreate();
  // Manuscripts the store refused last time come back once the window runs.
  QMetaObject::invokeMethod(this, [] { RestoreWriterPages(); }, Qt::QueuedConnection);
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  FormDestroy();
  journal_.reset();  // writes what the pages left waiting
  if (MainWindow == this) MainWindow = nullptr;
  if (MainForm == this) MainForm = nullptr;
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
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIconSize(QSize(32, 32));
  if (image >= 0) button->setIcon(ImageList32(image));
  button->setFixedSize(width, height);
  return button;
}

void TMainForm::BuildRibbon() {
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

  btnBack = MakeRibbonButton(ui->tabHome, "btnBack", 11, 49, 56);
  btnBack->setDefaultAction(acActiveWebBack);
  btnBack->setToolButtonStyle(Qt::ToolButtonIconOnly);
  btnBack->setAccessibleName(QStringLiteral("戻る"));
  btnNext = MakeRibbonButton(ui->tabHome, "btnNext", 10, 56, 56);
  btnNext->setDefaultAction(acActiveWebNext);
  btnNext->setToolButtonStyle(Qt::ToolButtonIconOnly);
  btnNext->setAccessibleName(QStringLiteral("進む"));
  btnHome = MakeRibbonButton(ui->tabHome, "btnHome", 12, 53, 56);
  btnHome->setToolButtonStyle(Qt::ToolButtonIconOnly);
  btnHome->setToolTip(QStringLiteral("ホーム"));
  btnHome->setAccessibleName(QStringLiteral("ホーム"));
  connect(btnHome, &QToolButton::clicked, this, &TMainForm::btnHomeClick);
  btnUpdate = MakeRibbonButton(ui->tabHome, "btnUpdate", 13, 53, 56);
  btnUpdate->setToolButtonStyle(Qt::ToolButtonIconOnly);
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

  // Designed start state: only the template and exit buttons among the page-dependent ones.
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
  auto* pane = new TFrameBlog;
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
  if (!screen) return;  // the designed size stays
  const QSize size = RestoredSize(screen->geometry().size(), screen->availableGeometry());
  QRect rect(QPoint(0, 0), size);
  rect.moveCenter(screen->availableGeometry().center());
  setGeometry(rect);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Pages go while the event loop still runs, so that a writer page can store its
  // manuscript and report a failure to the user.
  FormDestroy();
  event->accept();
}

void TMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  for (int i = 0; i < SheetList.size(); ++i) {
    QWidget* sheet = SheetList[i];
    const int kind = SheetKind(sheet);
    if ((kind == PAGE_WEB || kind == PAGE_WRITER) && i < PageList.size()) delete PageList[i];
    delete sheet;
  }
  SheetList.clear();
  PageList.clear();
  OptionOpened = false;
}

// ---- page registry ----

void TMainForm::AddPage(int kind, const QString& text) {
  if (PageBusy || destroyed_) return;
  PageBusy = true;
  auto release = qScopeGuard([this] { PageBusy = false; });

  QPointer<QWidget> sheet = new QWidget;
  QPointer<QWidget> page;
  try {
    sheet->setObjectName(QStringLiteral("TabSheet"));
    sheet->setProperty("Tag", kind);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl->addTab(sheet, QString());
    SheetList.append(sheet);
    PageControl->update();
    ProcessMessages();

    auto place = [&](QWidget* p) {
      page = p;
      layout->addWidget(p);
      PageList.append(p);
    };
    auto tabIndex = [&] { return PageControl->indexOf(sheet); };
    switch (kind) {
      case PAGE_WEB:
        place(CreateWebPage(sheet));
        page->show();
        ProcessMessages();
        if (page) StartWebPage(page, text);
        ProcessMessages();
        break;
      case PAGE_WRITER:
        place(CreateWriterPage(sheet));
        PageControl->setTabIcon(tabIndex(), ImageList24(1));
        PageControl->setTabText(tabIndex(), QStringLiteral("無題の原稿"));
        page->show();
        ProcessMessages();
        if (page && !text.isEmpty()) LoadWriterPage(page, text);
        ProcessMessages();
        break;
      case PAGE_OPTION:
        place(new TFormOption(sheet));
        PageControl->setTabIcon(tabIndex(), ImageList24(9));
        PageControl->setTabText(tabIndex(), QStringLiteral("設定画面"));
        page->show();
        ProcessMessages();
        OptionOpened = true;
        break;
      default:
        throw std::invalid_argument("unknown page kind");
    }
    if (!sheet || !page) throw std::runtime_error("page went away while it was built");
    PageControl->setCurrentWidget(sheet);
    ProcessMessages();
  } catch (const std::exception& e) {
    // Never leave a tab without its page: take back everything this call added.
    const int at = SheetList.indexOf(sheet);
    if (at >= 0) {
      SheetList.removeAt(at);
      if (at < PageList.size() && PageList[at] == page) PageList.removeAt(at);
    }
    if (page) PageList.removeAll(page);
    if (kind == PAGE_OPTION && page) OptionOpened = false;
    if (sheet) {
      const int tab = PageControl->indexOf(sheet);
      if (tab >= 0) PageControl->removeTab(tab);
      delete sheet;
    }
    if (const auto* store = dynamic_cast<const StoreError*>(&e))
      QMessageBox::critical(this, QStringLiteral("Quillet"), store->text);
  }
  RefreshRibbon();
}

void TMainForm::ClosePage(int index) {
  if (PageBusy || index < 0) return;
  PageBusy = true;
  auto release = qScopeGuard([this] { PageBusy = false; });
  if (index >= SheetList.size()) return;

  QPointer<QWidget> sheet = SheetList[index];
  const int kind = SheetKind(sheet);
  if (sheet) {
    const int tab = PageControl->indexOf(sheet);
    if (tab >= 0) PageControl->removeTab(tab);
    sheet->hide();
  }
  if (index < PageList.size()) {
    QWidget* page = PageList[index];
    if (page) {
      page->hide();
      page->setParent(nullptr);
      page->deleteLater();
      if (kind == PAGE_OPTION) OptionOpened = false;
    }
    PageList.removeAt(index);
  }
  SheetList.removeAt(index);
  ProcessMessages();  // the page is destroyed here; a writer page stores its manuscript
  delete sheet;
  PageControl->update();
  if (PageControl->count() > 0) {
    PageControl->setCurrentIndex(PageControl->count() - 1);
    RefreshRibbon();
  } else {
    UpdateRibbon(-1);
  }
}

void TMainForm::GetActivePage(ActivePageInfo& info) {
  info = ActivePageInfo();
  const int index = PageControl->currentIndex();
  if (index < 0 || index >= SheetList.size()) return;
  info.Index = index;
  info.Sheet = SheetList[index];
  info.Kind = SheetKind(info.Sheet);
  QWidget* page = index < PageList.size() ? PageList[index].data() : nullptr;
  if (!page) return;
  if (info.Kind == PAGE_WEB) info.Browser = WebPageBrowser(page);
  if (info.Kind == PAGE_WRITER) info.Editor = WriterPageEditor(page);
}

QList<QWidget*> TMainForm::Pages() const {
  QList<QWidget*> pages;
  for (const auto& p : PageList) pages.append(p.data());
  return pages;
}

void TMainForm::ActivatePage(int index) {
  if (index < 0 || index >= PageControl->count()) return;
  PageControl->setCurrentIndex(index);
  RefreshRibbon();
}

Database& TMainForm::Store() { return *store_; }
QStringList& TMainForm::OpenMemoCodes() { return OpenMemoCodesList; }
JournalWriter* TMainForm::Journal() { return journal_.get(); }
void TMainForm::MemosChanged() {
  if (TFrameBlog* pane = MemoListPane()) pane->btnUpdateClick();
}
void TMainForm::SitesChanged() {
  for (int i = 0; i < SheetList.size() && i < PageList.size(); ++i)
    if (SheetKind(SheetList[i]) == PAGE_WRITER && PageList[i]) RefillWriterPageBlogs(PageList[i]);
}

void TMainForm::UpdateRibbon(int kind) {
  const bool web = kind == PAGE_WEB;
  btnBack->setVisible(web);
  btnNext->setVisible(web);
  btnHome->setVisible(web);
  btnUpdate->setVisible(web);
  btnTeikei->setVisible(kind == PAGE_WRITER);
  btnExit->setVisible(true);
  btnClose->setVisible(kind == PAGE_WEB || kind == PAGE_WRITER || kind == PAGE_OPTION);
}

void TMainForm::RefreshRibbon() {
  ActivePageInfo info;
  GetActivePage(info);
  UpdateRibbon(info.Kind);
}

void TMainForm::PageControlChange(int) {
  if (PageBusy) return;  // AddPage and ClosePage refresh the ribbon themselves
  RefreshRibbon();
}

void TMainForm::PageControlCloseBtnClick(int index) {
  // The tab index and the registry index are the same.
  ClosePage(index);
}

void TMainForm::PageControlTabMoved(int from, int to) {
  if (from < SheetList.size() && to < SheetList.size()) SheetList.move(from, to);
  if (from < PageList.size() && to < PageList.size()) PageList.move(from, to);
}

void TMainForm::PageControlDragDrop(const QPoint& pos) {
  QTabBar* bar = PageControl->tabBar();
  const int active = PageControl->currentIndex();
  for (int i = 0; i < bar->count(); ++i) {
    if (bar->tabRect(i).contains(pos) && i != active) {
      bar->moveTab(active, i);  // tabMoved keeps both registry lists in tab order
      return;
    }
  }
}

// ---- ribbon commands ----

void TMainForm::acCreateNewWebExecute() { AddPage(PAGE_WEB, QString()); }
void TMainForm::acCreateNewBlogExecute() { AddPage(PAGE_WRITER, QString()); }
void TMainForm::acCloseActivePageExecute() { ClosePage(PageControl->currentIndex()); }

static void RunOnActiveWeb(TMainForm* form, WebCommand command) {
  ActivePageInfo info;
  form->GetActivePage(info);
  if (info.Kind != PAGE_WEB) return;
  if (QWidget* page = form->Pages().value(info.Index)) RunWebCommand(page, command);
}

void TMainForm::acActiveWebBackExecute() { RunOnActiveWeb(this, WebCommand::Back); }
void TMainForm::acActiveWebNextExecute() { RunOnActiveWeb(this, WebCommand::Next); }
void TMainForm::btnHomeClick() { RunOnActiveWeb(this, WebCommand::Home); }
void TMainForm::btnUpdateClick() { RunOnActiveWeb(this, WebCommand::Reload); }

void TMainForm::btnExitClick() {
  if (DialogForm->Confirm(QStringLiteral("アプリを終了しますか？"))) close();
}

void TMainForm::btnInfoClick() { FormHelp->exec(); }

void TMainForm::sSpeedButton1Click() {
  if (!OptionOpened) {
    AddPage(PAGE_OPTION, QString());
    return;
  }
  for (int i = 0; i < SheetList.size(); ++i) {
    if (!SheetList[i]) break;
    if (SheetKind(SheetList[i]) == PAGE_OPTION && i < PageList.size() && PageList[i])
      PageControl->setCurrentIndex(i);
  }
  ProcessMessages();
  RefreshRibbon();
}

void TMainForm::acSideBarExecute() {
  if (sFrameBar1->isVisible()) {
    sFrameBar1->hide();
    acSideBar->setText(QStringLiteral("サイドバーON"));
    sSpeedButton8->setIcon(ImageList32(17));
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
  if (PageControl->count() == 0) return;
  ActivePageInfo info;
  GetActivePage(info);
  const int lines = delta > 0 ? -4 : 4;
  if (info.Kind == PAGE_WEB && info.Browser) {
    ScrollWebBrowser(info.Browser, lines);
  } else if (info.Kind == PAGE_WRITER && info.Editor) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(info.Editor)) {
      const auto step = lines < 0 ? QAbstractSlider::SliderSingleStepSub
                                  : QAbstractSlider::SliderSingleStepAdd;
      for (int i = 0; i < 4; ++i) area->verticalScrollBar()->triggerAction(step);
    }
  }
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
