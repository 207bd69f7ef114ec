/*
 * Keeps the table of page kinds and their factories, fills it with the web, writer and options
 * kinds, and at start reopens the manuscripts kept from the last run. Find scans the entries in
 * registration order and returns the first match, so a kind registered twice keeps its first
 * factory. The web factory loads the browser module only when it is called. If it cannot make a
 * page, it shows a notice and then throws.
 */
#include "pages.h"

#include <stdexcept>

#include "Database.h"
#include "dialog.h"
#include "images.h"
#include "option.h"
#include "webmodule.h"
#include "writer.h"

void PageKinds::Register(int kind, PageFactory factory) {
  kinds_.append({kind, std::move(factory)});
}

const PageFactory* PageKinds::Find(int kind) const {
  for (const auto& entry : kinds_)
    if (entry.first == kind) return &entry.second;
  return nullptr;
}

namespace {

// The browser page lives in a module that is loaded here, when the first web page opens, so
// that starting the program does not load Qt WebEngine.
Page* CreateWebPage(const AppContext& context) {
  const auto refuse = [&context](const QString& text) {
    if (context.notices) context.notices->ShowNotice(text, 3);
    throw std::runtime_error("no web page can be opened");
  };
  QString error;
  WebBrowserModule* module = LoadWebBrowserModule(&error);
  if (!module) {
    qWarning("Quillet: the browser module did not load:\n%s", qPrintable(error));
    refuse(QStringLiteral("WEBブラウザを開けませんでした。"));
  }
  const QString problem = module->StartError();
  if (!problem.isEmpty()) refuse(problem);
  Page* page = module->CreatePage(context.host);
  page->Widget()->setWindowIcon(ImageList24(0));
  return page;
}

}  // namespace

void RegisterPageKinds(PageKinds& kinds) {
  kinds.Register(PAGE_WEB, CreateWebPage);
  kinds.Register(PAGE_WRITER, [](const AppContext& context) { return new TFormWriter(context); });
  kinds.Register(PAGE_OPTION, [](const AppContext&) { return new TFormOption; });
}

void RestoreWriterPages(const AppContext& context) {
  int restored = 0;
  int withCopy = 0;  // refused saves whose journal entry was left as well: one page each
  QStringList separated;
  try {
    // OpenJournalEntries returns 5 with withCopy 2: restored is 3, and those 2 pages are counted
    // in opened instead, so each page is counted once.
    restored = TFormWriter::OpenJournalEntries(context, &separated, &withCopy) - withCopy;
  } catch (const StoreError& e) {
    if (context.notices) context.notices->ShowNotice(e.text, 3);
  }
  const int opened = TFormWriter::OpenRecoveryCopies(context, {}, &separated) + withCopy;
  // The pages are reopened even without a notices object; only the message is skipped.
  if (!context.notices) return;
  QStringList lines;
  if (restored > 0)
    lines << QStringLiteral("前回正しく終了しなかったため、書きかけの原稿を%1件、タブに戻しました。")
                 .arg(restored);
  if (opened > 0)
    lines << QStringLiteral("前回保存できなかった原稿を%1件、タブに開きました。").arg(opened);
  // Each title in separated gets a line of its own; an empty title is given a fixed placeholder
  // name.
  for (const QString& title : separated)
    lines << QStringLiteral("「%1」は、その後に別の内容で保存されています。戻した内容は上書きせず、新しい原稿として開きました。")
                 .arg(title.isEmpty() ? QStringLiteral("無題の原稿") : title);
  if (!lines.isEmpty())
    context.notices->ShowNotice(lines.join(QLatin1Char('\n')),
                                !separated.isEmpty() ? 3 : opened > 0 ? 2 : 0);
}
