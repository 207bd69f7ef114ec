// The browser page: one web page in a tab of the main window.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include "CODEDEF.h"

class QAction;
class QComboBox;
class QWebEngineProfile;
class QWebEngineView;
class PageHost;
class TFormWebBrowser;

namespace Ui { class TFormWebBrowser; }

// The engine's page object; its new-window requests go to the browser page.
class TWebEnginePage : public QWebEnginePage {
  Q_OBJECT
 public:
  TWebEnginePage(QWebEngineProfile* profile, TFormWebBrowser* form, QObject* parent);

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  TFormWebBrowser* form_;
};

class TFormWebBrowser : public QWidget, public Page {
  Q_OBJECT

 public:
  // host: the main window, through which new windows are opened.
  explicit TFormWebBrowser(PageHost* host);
  ~TFormWebBrowser() override;

  // Page: a web page stores nothing.
  PageKind Kind() const override { return PAGE_WEB; }
  QWidget* Widget() override { return this; }
  RibbonSet Ribbon() const override;
  // "" goes home, "NONE" loads nothing, anything else is an address.
  void Start(const QString& text) override;
  bool Commit() override { return true; }
  QWidget* Content() override;
  void ScrollLines(int lines) override;
  void RunCommand(PageCommand command) override;

  // Starts loading the address in this page's browser. The text is taken as it is; the
  // engine's rules for typed addresses decide what an address without a scheme loads.
  void Navigate(const QString& address);

  // The offline start page in the program's resources.
  static QUrl HomeUrl();
  // Every page shares this profile: cookies and cache belong to the whole run, and a page
  // opened for a new window must use the profile of the page that asked for it.
  static QWebEngineProfile* Profile();

  // A document asked for a new window: opens a new web page in a new active tab and returns
  // its engine page, or nullptr when no page was opened (the request is then refused).
  QWebEnginePage* CppWebBrowserNewWindow2();

  // Components.
  QWebEngineView* CppWebBrowser = nullptr;
  QComboBox* cmbURL = nullptr;
  QAction* acGoHome = nullptr;
  QAction* acNavigate = nullptr;
  QAction* acBack = nullptr;
  QAction* acNext = nullptr;
  QAction* acUpdate = nullptr;

 private slots:
  void acGoHomeExecute();
  void acNavigateExecute();
  void acBackExecute();
  void acNextExecute();
  void acUpdateExecute();
  void CppWebBrowserDocumentComplete();

 private:
  void ShowDocument(const QString& title, const QUrl& url);

  Ui::TFormWebBrowser* ui;
  PageHost* host_;
  // Counts loads started, so that a title read for an earlier document is never shown.
  quint64 loadSerial_ = 0;
};
