#include <QLabel>

#include "pages.h"

// A bare page until the browser lands.
QWidget* CreateWebPage(QWidget* sheet) {
  auto* page = new QLabel(QStringLiteral("WEB"), sheet);
  page->setObjectName(QStringLiteral("webPage"));
  return page;
}
void StartWebPage(QWidget*, const QString&) {}
QWidget* WebPageBrowser(QWidget* page) { return page; }
void RunWebCommand(QWidget*, WebCommand) {}
void ScrollWebBrowser(QWidget*, int) {}
