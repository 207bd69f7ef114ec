// Template insertion: the chosen template goes into the control of the main window that
// has the focus.
#include <Qsci/qsciscintilla.h>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "main.h"
#include "teikei.h"

namespace {

// Line breaks as the body editor writes them, so a template never mixes two kinds.
QString WithEditorBreaks(QString text, QsciScintilla::EolMode mode) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (mode == QsciScintilla::EolWindows) text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  else if (mode == QsciScintilla::EolMac) text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  return text;
}

// The control a template can go into, found from the focused widget: a single-line field
// (not the edit part of a selector or a number box), the body editor, or another
// multi-line text field. None for anything else, or for a read-only control.
QWidget* InsertionTarget(QWidget* focused) {
  if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
    QWidget* owner = edit->parentWidget();
    if (qobject_cast<QComboBox*>(owner) || qobject_cast<QAbstractSpinBox*>(owner)) return nullptr;
    return edit->isReadOnly() ? nullptr : edit;
  }
  // Multi-line controls take the focus themselves or through their viewport.
  for (QWidget* w : {focused, focused->parentWidget()}) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area || (w != focused && area->viewport() != focused)) continue;
    if (auto* editor = qobject_cast<QsciScintilla*>(area)) return editor->isReadOnly() ? nullptr : editor;
    if (auto* text = qobject_cast<QPlainTextEdit*>(area)) return text->isReadOnly() ? nullptr : text;
    if (auto* text = qobject_cast<QTextEdit*>(area)) return text->isReadOnly() ? nullptr : text;
  }
  return nullptr;
}

void InsertTemplate(QWidget* target, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(target)) {
    // The whole field becomes the template; selecting first keeps it undoable.
    edit->selectAll();
    edit->insert(text);
  } else if (auto* editor = qobject_cast<QsciScintilla*>(target)) {
    // At the caret, or in place of the selection.
    editor->replaceSelectedText(WithEditorBreaks(text, editor->eolMode()));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
    plain->insertPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(target)) {
    rich->insertPlainText(text);
  }
}

}  // namespace

void TMainForm::acTeikeiExecute() {
  QWidget* focused = focusWidget();
  if (!focused || !focused->isVisible()) return;  // nothing to insert into: no chooser
  // Decided before the chooser opens, on the control that had the focus then.
  QPointer<QWidget> target = InsertionTarget(focused);

  TTeikeiForm* chooser = GetTeikeiForm();
  if (chooser->exec() != QDialog::Accepted) return;
  if (!target) return;  // a selector or another control: the count was still raised
  InsertTemplate(target, chooser->ChosenText);
  target->setFocus();
}
