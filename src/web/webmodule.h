// The browser page is built into a module of its own (quillet_webbrowser) that the program
// loads when the first web page opens: Qt WebEngine is a very large library, and starting
// the program must not pay for it. This header is all the two sides share.
#pragma once

#include <QString>
#include <QtPlugin>

class QWidget;
class Page;
class PageHost;

class WebBrowserModule {
 public:
  virtual ~WebBrowserModule() = default;

  // Why the engine cannot start in this process, worded for the user; empty when it can.
  // Asked before each new page: a failed start would end the whole program.
  virtual QString StartError() = 0;

  // A new browser page (TFormWebBrowser). The page opens the windows its documents ask for
  // through host (which outlives every page).
  virtual Page* CreatePage(PageHost* host) = 0;
};

#define WebBrowserModule_iid "org.quillet.WebBrowserModule/2"
Q_DECLARE_INTERFACE(WebBrowserModule, WebBrowserModule_iid)

// Loads the module on first use and keeps it loaded for the rest of the run. Returns
// nullptr when it cannot be loaded; error then says why.
WebBrowserModule* LoadWebBrowserModule(QString* error = nullptr);

// Whether the module has been loaded in this run.
bool WebBrowserModuleLoaded();
