// Shared definitions: page kinds, the page interface, the active-page record and what the
// main window hands to pages, panes and dialogs when it makes them. The subsystems never
// include the main window itself, and nothing here is a global.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
class Database;
class JournalWriter;
class StoreReader;
class TDialogForm;
namespace post { class PasswordVault; }
struct MEMO_INFO;

enum PageKind : int {
  PAGE_NONE = 0,
  PAGE_WEB = 1,     // browser page
  PAGE_WRITER = 2,  // writer page
  PAGE_OPTION = 9,  // options page
};

// The page-dependent ribbon buttons a page wants while it is the active one.
struct RibbonSet {
  bool webNavigation = false;  // back, forward, home, reload
  bool templates = false;      // "定型文"
  bool close = false;          // "現在のページを閉じる"
};

enum class PageCommand { Back, Next, Home, Reload };

// One page in a tab. The page widget is the tab's widget: its window title is the tab's
// caption and its window icon the tab's image (QWidget::windowTitleChanged and
// windowIconChanged carry them to the tab). The main window owns every page; it commits a
// page before it deletes it, on every path, and never deletes one while a dialog runs.
class Page {
 public:
  virtual ~Page() = default;

  virtual PageKind Kind() const = 0;
  virtual QWidget* Widget() = 0;
  virtual RibbonSet Ribbon() const = 0;
  // Once the page is in its tab and shown: "" opens the page's default contents, anything
  // else is what to show (a manuscript's code, an address, "NONE" for nothing).
  virtual void Start(const QString& text) = 0;
  // Stores what the page holds. True when it is stored or there is nothing to store; false
  // when the store refused it (the page then has kept its text and told the user).
  virtual bool Commit() = 0;
  // Committing every page at once (the end of the program) stores their manuscripts in one
  // transaction with one sync instead of one each. PrepareCommit gives the record the page
  // would store (null when it has none, or stores in some other way: Commit then does it);
  // the window stores all records together and hands each page the outcome through
  // FinishCommit, which then does what Commit does after its own store. A later Commit does
  // nothing more.
  virtual MEMO_INFO* PrepareCommit() { return nullptr; }
  virtual bool FinishCommit(bool stored, const QString& failure) {
    Q_UNUSED(failure);
    return stored;
  }
  // The control that takes the wheel and Enter: the body editor or the browser view.
  virtual QWidget* Content() = 0;
  // Scrolls the content by whole lines; lines < 0 scrolls up.
  virtual void ScrollLines(int lines) = 0;
  // A navigation command from the ribbon or a gesture; pages without history ignore it.
  virtual void RunCommand(PageCommand) {}
  // The code of the stored manuscript the page shows, if any.
  virtual QString StoredCode() const { return QString(); }
};

struct ActivePageInfo {
  int Index = -1;             // index of the active tab, -1 when none
  int Kind = PAGE_NONE;       // kind of the active page, 0 when none
  Page* Active = nullptr;     // the active page
  QWidget* Browser = nullptr; // kind 1: the page's QWebEngineView
  QWidget* Editor = nullptr;  // kind 2: the page's body editor (QsciScintilla)
};

// What the main window offers to the pages and panes.
class PageHost {
 public:
  virtual ~PageHost() = default;

  // Opens a page of this kind in a new, active tab; null when none was opened.
  virtual Page* AddPage(int kind, const QString& text) = 0;
  // Commits the page at this tab index and closes it. While a dialog runs, the dialogs end
  // first (as cancelled) and the page closes once they have returned.
  virtual void ClosePage(int index) = 0;
  // The same for a page that asks to close itself; always later, never under its caller.
  virtual void RequestClose(Page* page) = 0;
  virtual void GetActivePage(ActivePageInfo& info) = 0;
  // The pages in tab order.
  virtual QList<Page*> OpenPages() const = 0;
  // Makes the tab at index active and refreshes the ribbon for it.
  virtual void ActivatePage(int index) = 0;
  // Codes of the stored manuscripts shown in writer pages (from the pages themselves).
  virtual QStringList OpenMemoCodes() const = 0;
  // A manuscript was stored or deleted: an open manuscript list reloads.
  virtual void MemosChanged() = 0;
  // The blogs changed: every open writer page refills its blog selector.
  virtual void SitesChanged() = 0;
  // What the last save of a manuscript came to: empty when stored, else why the store
  // refused it. A refusal stays in view (the status bar) until a save goes through again.
  virtual void SaveResult(const QString& failure) { (void)failure; }
  // The program is ending: what cannot be stored now comes back at the next start.
  virtual bool Ending() const { return false; }
};

// What pages, panes and dialogs use, handed to them when they are made. Everything in it
// outlives every page.
struct AppContext {
  Database* store = nullptr;        // the main store, open for the whole run
  JournalWriter* journal = nullptr; // the recovery journal's writer; null when none
  TDialogForm* notices = nullptr;   // the notice and confirmation boxes
  PageHost* host = nullptr;         // the page registry
  StoreReader* reader = nullptr;    // list and search reads off the window's thread
  // Blog passwords in the desktop keyring; null: they stay in the store.
  post::PasswordVault* vault = nullptr;
  // Pages post to blogs (through the posting module, loaded with the first post); off where
  // nothing is posted.
  bool posting = false;
};
