// How the main window builds writer pages (kind 2).
#include "CODEDEF.h"
#include "Database.h"
#include "dialog.h"
#include "pages.h"
#include "writer.h"

// Builds writer pages for the main window and reaches into them: it makes a TFormWriter on a
// sheet, loads a manuscript into it by code, hands out its editor and refills its blogs. At start
// it reopens what the journal and the recovery copies kept, and gives one notice that counts both.
QWidget* CreateWriterPage(QWidget* sheet) { return new TFormWriter(sheet); }

void LoadWriterPage(QWidget* page, const QString& code) {
  auto* writer = qobject_cast<TFormWriter*>(page);
  if (!writer || !MainForm) return;
  // A read failure goes up to AddPage, which shows it.
  MainForm->Store().GetMemo(code, writer->MemoRecord);
  // ShowMemo runs only when the read filled TITLE.
  if (!writer->MemoRecord.TITLE.isEmpty()) writer->ShowMemo();
}

QWidget* WriterPageEditor(QWidget* page) {
  auto* writer = qobject_cast<TFormWriter*>(page);
  return writer ? writer->RichEdit : nullptr;
}

void RefillWriterPageBlogs(QWidget* page) {
  if (auto* writer = qobject_cast<TFormWriter*>(page)) writer->RefillBlogs();
}

void RestoreWriterPages() {
  int restored = 0;
  try {
    restored = TFormWriter::OpenJournalEntries();
  } catch (const StoreError& e) {
    // A store error is shown and not rethrown, so the recovery copies are still opened.
    if (DialogForm) DialogForm->ShowNotice(e.text, 3);
  }
  const int opened = TFormWriter::OpenRecoveryCopies();
  if (!DialogForm) return;
  QStringList lines;
  if (restored > 0)
    lines << QStringLiteral("前回正しく終了しなかったため、書きかけの原稿を%1件、タブに戻しました。")
                 .arg(restored);
  if (opened > 0)
    lines << QStringLiteral("前回保存できなかった原稿を%1件、タブに開きました。").arg(opened);
  if (!lines.isEmpty()) DialogForm->ShowNotice(lines.join(QLatin1Char('\n')), opened > 0 ? 2 : 0);
}
