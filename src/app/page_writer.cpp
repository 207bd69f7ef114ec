#include <Qsci/qsciscintilla.h>

#include <QVBoxLayout>

#include "pages.h"

// A bare page until the writer page lands.
QWidget* CreateWriterPage(QWidget* sheet) {
  auto* page = new QWidget(sheet);
  page->setObjectName(QStringLiteral("writerPage"));
  auto* layout = new QVBoxLayout(page);
  auto* editor = new QsciScintilla(page);
  editor->setObjectName(QStringLiteral("RichEdit"));
  editor->setUtf8(true);
  layout->addWidget(editor);
  return page;
}
void LoadWriterPage(QWidget*, const QString&) {}
QWidget* WriterPageEditor(QWidget* page) {
  return page->findChild<QsciScintilla*>(QStringLiteral("RichEdit"));
}
