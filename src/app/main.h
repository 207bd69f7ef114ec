// The main window: ribbon, side bar, document tabs with their page registry, gestures,
// status bar and the on-screen keyboard panel.
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "CODEDEF.h"
#include "pages.h"

class QAction;
class QLabel;
class QTabWidget;
class QToolButton;
class QWidget;
class QFrame;
class QMenu;
class Database;
class TFrameBar;
class TTouchKeyboard;
class GestureInput;
class TFrameBlog;
class StoreReader;
class JournalWriter;

namespace Ui { class TMainForm; }

// What the Enter-key branch of the application hook does with a key press.
enum class EnterRoute { PassOn, Drop };

class TMainForm : public QMainWindow, public PageHost {
  Q_OBJECT

 public:
  // store: the opened main store (owned by the caller, outlives the window).
  explicit TMainForm(Database* store, QWidget* parent = nullptr);
  ~TMainForm() override;

  // PageHost
  Page* AddPage(int kind, const QString& text) override;
  void ClosePage(int index) override;
  void RequestClose(Page* page) override;
  void GetActivePage(ActivePageInfo& info) override;
  QList<Page*> OpenPages() const override;
  void ActivatePage(int index) override;
  QStringList OpenMemoCodes() const override;
  void MemosChanged() override;
  void SitesChanged() override;
  void SaveResult(const QString& failure) override;
  bool Ending() const override { return closing_; }

  // The lasting warning in the status bar: what cannot be written and why; empty when all
  // writes go through.
  QString SafetyWarning() const;
  // Reads the journal's state and the last save's into the status bar now (done every
  // second by a timer).
  void RefreshSafetyWarning();

  // The page in the tab at index, or null.
  Page* PageAt(int index) const;
  // The page widgets in tab order.
  QList<QWidget*> Pages() const;
  // What pages, panes and dialogs are handed.
  const AppContext& Context() const { return context_; }
  JournalWriter* Journal() const { return context_.journal; }
  // Commits every page and closes it (the end of the program). Returns false, doing
  // nothing, while a dialog runs: the dialogs are then ended and the caller tries again.
  bool CloseAllPages();

  void UpdateRibbon(const RibbonSet& set);
  void RefreshRibbon();

  // Restored (non-maximised) size from the primary screen: half the display width + 150,
  // half the work area's bottom edge + 200.
  static QSize RestoredSize(const QSize& display, const QRect& workArea);

  // Decision of the Enter-key branch, given the active page's kind and whether the key
  // press is for a widget inside the active browser.
  static EnterRoute RouteEnter(int tabCount, int kind, bool insideBrowser);

  // Gesture recognition (see gesture.cpp).
  static int GestureDirection(const QPoint& from, const QPoint& to);
  void RunGesture(const QString& code);

  // Mouse wheel that reached the main window: four line steps to the active editor or
  // browser. delta > 0 scrolls up.
  void WMMouseWheel(int delta);

  // Tab reordering: the active tab dropped at pos (tab bar coordinates).
  void PageControlDragDrop(const QPoint& pos);

  // Side bar panes, made when their item opens.
  QWidget* sFrameBar1Items0CreateFrame();
  QWidget* sFrameBar1Items1CreateFrame();
  QWidget* sFrameBar1Items2CreateFrame();
  // The manuscript list pane while its item is open, else null.
  TFrameBlog* MemoListPane() const;

  // Components.
  QTabWidget* PageControl = nullptr;
  QTabWidget* sPageControl1 = nullptr;  // the ribbon
  QList<QAction*> ActionList;
  QAction* acCreateNewWeb = nullptr;
  QAction* acCloseActivePage = nullptr;
  QAction* acCreateNewBlog = nullptr;
  QAction* acActiveWebBack = nullptr;
  QAction* acActiveWebNext = nullptr;
  QAction* acTeikei = nullptr;
  QAction* acSideBar = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QToolButton* btnNewPage = nullptr;
  QToolButton* btnBack = nullptr;
  QToolButton* btnNext = nullptr;
  QToolButton* btnHome = nullptr;
  QToolButton* btnUpdate = nullptr;
  QToolButton* btnTeikei = nullptr;
  QToolButton* btnClose = nullptr;
  QToolButton* btnExit = nullptr;
  QToolButton* sSpeedButton8 = nullptr;
  QToolButton* sSpeedButton1 = nullptr;
  QToolButton* btnInfo = nullptr;
  QLabel* StatusPanel = nullptr;
  QLabel* WarningPanel = nullptr;  // what cannot be written; made with the first warning
  TFrameBar* sFrameBar1 = nullptr;
  QFrame* pnlKeyboard = nullptr;
  // The on-screen keyboard in its panel, made the first time it is asked for (most users
  // never show it).
  TTouchKeyboard* TouchKeyboard();

  // Set while a page is being opened or closed: a request meanwhile opens nothing.
  bool PageBusy = false;

  bool GestureActive = false;
  QPoint GestureLast;
  QString GestureText;
  int LastDirection = 0;
  int RepeatCount = 0;


 signals:
  // Every page was committed and the window closed: the program may end.
  void Closed();

 public slots:
  void btnExitClick();
  void btnInfoClick();
  void sSpeedButton1Click();
  void acCreateNewWebExecute();
  void acCloseActivePageExecute();
  void acCreateNewBlogExecute();
  void acActiveWebBackExecute();
  void acActiveWebNextExecute();
  void acTeikeiExecute();
  void acSideBarExecute();
  void btnHomeClick();
  void btnUpdateClick();

 private slots:
  void PageControlChange(int index);
  void PageControlCloseBtnClick(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TTouchKeyboard* touchKeyboard_ = nullptr;
  void FormCreate();
  void BuildActions();
  void BuildRibbon();
  void BuildSideBar();
  QToolButton* MakeRibbonButton(QWidget* tab, const char* name, int image, int width, int height);
  bool AppMessage(QObject* watched, QEvent* event);
  bool GestureMessage(QObject* watched, QEvent* event);
  bool EnterMessage(QObject* watched, QEvent* event);
  // Ends every dialog and popup that runs a loop of its own (as cancelled); true when there
  // was one. A page is never deleted under such a loop: its caller may belong to the page.
  bool EndModalLoops();
  // The tab's caption, tip and accessible name for the page's window title.
  void ShowCaption(QWidget* widget, const QString& title);
  // Deletes the page's widget and its tab; the page was committed before.
  void DiscardPage(Page* page);
  // Stores what the pages hold in one transaction (the end of the program).
  // Returns false when the store refused any of them.
  bool StoreTogether(const QList<Page*>& pages);

  Ui::TMainForm* ui;
  GestureInput* gestureInput_ = nullptr;  // input a stroke holds back (gesture.cpp)
  std::unique_ptr<JournalWriter> journal_;
  std::unique_ptr<StoreReader> reader_;
  std::unique_ptr<post::PasswordVault> vault_;
  AppContext context_;
  PageKinds kinds_;
  QHash<QWidget*, Page*> pageOf_;  // each tab's widget to its page
  bool closing_ = false;           // the pages are being committed for the end
  QString saveFailure_;            // why the last save was refused; empty once one succeeds
  friend class GestureFilterAccess;
};

