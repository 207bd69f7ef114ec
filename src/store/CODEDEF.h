// Shared definitions: page kinds, the active-page record and the small surface of the
// main window that the subsystems use (they never include the main window itself).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
class Database;
class JournalWriter;

enum PageKind : int {
  PAGE_NONE = 0,
  PAGE_WEB = 1,     // browser page
  PAGE_WRITER = 2,  // writer page
  PAGE_OPTION = 9,  // options page
};

struct ActivePageInfo {
  int Index = -1;             // index of the active tab, -1 when none
  int Kind = PAGE_NONE;       // kind of the active page, 0 when none
  QWidget* Sheet = nullptr;   // the active tab sheet
  QWidget* Browser = nullptr; // kind 1: the page's QWebEngineView
  QWidget* Editor = nullptr;  // kind 2: the page's body editor (QsciScintilla)
};

// What the main window offers to the pages and panes. The application sets MainForm at
// start; tests may install a host of their own.
class PageHost {
 public:
  virtual ~PageHost() = default;

  virtual void AddPage(int kind, const QString& text) = 0;
  virtual void ClosePage(int index) = 0;
  virtual void GetActivePage(ActivePageInfo& info) = 0;
  // The page objects in tab order (index-parallel to the tabs).
  virtual QList<QWidget*> Pages() const = 0;
  // Makes the tab at index active and refreshes the ribbon for it.
  virtual void ActivatePage(int index) = 0;

  // The main store, open for the whole run.
  virtual Database& Store() = 0;
  // Codes of the manuscripts open in writer pages.
  virtual QStringList& OpenMemoCodes() = 0;
  // A manuscript was stored or deleted: an open manuscript list reloads.
  virtual void MemosChanged() = 0;
  // The blogs changed: every open writer page refills its blog selector.
  virtual void SitesChanged() = 0;
  // The recovery journal's writer, or null when there is none.
  virtual JournalWriter* Journal() = 0;
};

extern PageHost* MainForm;
