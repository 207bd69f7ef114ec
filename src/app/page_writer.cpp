// How the main window builds writer pages (kind 2).
#include "CODEDEF.h"
#include "Database.h"
#include "dialog.h"
#include "pages.h"
#include "writer.h"

QWidget* CreateWriterPage(QWidget* sheet) { return new TFormWriter(sheet); }

void LoadWriterPage(QWidget* page, const QString& code) {
  auto* writer = qobject_cast<TFormWriter*>(page);
  if (!writer || !MainForm) return;
  // A read failure goes up to AddPage, which shows it.
  MainForm->Store().GetMemo(code, writer->MemoRecord);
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
  const int opened = TFormWriter::OpenRecoveryCopies();
  if (opened > 0 && DialogForm)
    DialogForm->ShowNotice(
        QStringLiteral("前回保存できなかった原稿を%1件、タブに開きました。").arg(opened), 2);
}
