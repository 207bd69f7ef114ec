// How the main window builds and drives the page kinds that live in other subsystems.
// Each kind's hooks sit in a file of their own (page_web.cpp, page_writer.cpp).
#pragma once

#include <QString>

class QWidget;

enum class WebCommand { Back, Next, Home, Reload };

// Web pages (kind 1).
QWidget* CreateWebPage(QWidget* sheet);
// After the page is shown: "" goes home, "NONE" stays blank, anything else is navigated to.
void StartWebPage(QWidget* page, const QString& text);
QWidget* WebPageBrowser(QWidget* page);
void RunWebCommand(QWidget* page, WebCommand command);
void ScrollWebBrowser(QWidget* browser, int lines);  // lines < 0 scrolls up

// Writer pages (kind 2).
QWidget* CreateWriterPage(QWidget* sheet);
// Loads the stored manuscript with this code into the page (nothing when not stored).
void LoadWriterPage(QWidget* page, const QString& code);
QWidget* WriterPageEditor(QWidget* page);
// Refills the page's blog selector, keeping its chosen blog (the blogs changed).
void RefillWriterPageBlogs(QWidget* page);
// At start: opens in tabs the manuscripts that the store refused in the last run.
void RestoreWriterPages();
