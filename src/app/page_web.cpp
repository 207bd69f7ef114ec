// Web pages (kind 1). The browser page lives in a module that is loaded here, when the
// first web page opens, so that starting the program does not load Qt WebEngine.
#include <QAction>
#include <QWidget>

#include <stdexcept>

#include "CODEDEF.h"
#include "dialog.h"
#include "pages.h"
#include "webmodule.h"

namespace {

[[noreturn]] void Refuse(const QString& text) {
  if (DialogForm) DialogForm->ShowNotice(text, 3);
  // AddPage takes the half-built tab back.
  throw std::runtime_error("no web page can be opened");
}

}  // namespace

QWidget* CreateWebPage(QWidget* sheet) {
  QString error;
  WebBrowserModule* module = LoadWebBrowserModule(&error);
  if (!module) {
    qWarning("Quillet: the browser module did not load:\n%s", qPrintable(error));
    Refuse(QStringLiteral("WEBブラウザを開けませんでした。"));
  }
  const QString problem = module->StartError();
  if (!problem.isEmpty()) Refuse(problem);
  return module->CreatePage(sheet, MainForm);
}

void StartWebPage(QWidget* page, const QString& text) {
  if (WebBrowserModule* module = LoadWebBrowserModule()) module->StartPage(page, text);
}

QWidget* WebPageBrowser(QWidget* page) {
  // No web page exists before the module is loaded.
  WebBrowserModule* module = WebBrowserModuleLoaded() ? LoadWebBrowserModule() : nullptr;
  return module ? module->Browser(page) : nullptr;
}

void RunWebCommand(QWidget* page, WebCommand command) {
  const char* name = nullptr;
  switch (command) {
    case WebCommand::Back: name = "acBack"; break;
    case WebCommand::Next: name = "acNext"; break;
    case WebCommand::Home: name = "acGoHome"; break;
    case WebCommand::Reload: name = "acUpdate"; break;
  }
  if (!page || !name) return;
  if (auto* action = page->findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
    action->trigger();
}

void ScrollWebBrowser(QWidget* browser, int lines) {
  WebBrowserModule* module = WebBrowserModuleLoaded() ? LoadWebBrowserModule() : nullptr;
  if (module && browser) module->ScrollLines(browser, lines);
}
