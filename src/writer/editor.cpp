#include "editor.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QTextCharFormat>
#include <QMenu>
#include <QPainter>
#include <QPinchGesture>
#include <QScrollBar>

#include "stringfunction.h"

namespace {

const QColor kMarkGrey(0xA0, 0xA0, 0xA0);
const QColor kCaretRow(0xC0, 0xC0, 0xC0);  // silver
const QColor kAddress(0x00, 0x00, 0xFF);
const QColor kQuote(0x80, 0x80, 0x00);     // olive
const int kRulerHeight = 18;
// The preedit's looks: the text being typed dashed, the part being converted thick.
const int kIndicPreedit = QsciScintillaBase::INDIC_IME;
const int kIndicPreeditTarget = QsciScintillaBase::INDIC_IME + 1;

}  // namespace

ImSurrounding SurroundingFromLine(const QByteArray& lineUtf8, long caretByte, long anchorByte) {
  const long size = lineUtf8.size();
  caretByte = qBound(0L, caretByte, size);
  anchorByte = qBound(0L, anchorByte, size);
  ImSurrounding result;
  result.text = QString::fromUtf8(lineUtf8);
  // UTF-16 units, as Qt counts them: the decoded length of the bytes before each offset.
  result.cursor = int(QString::fromUtf8(lineUtf8.constData(), caretByte).size());
  result.anchor = int(QString::fromUtf8(lineUtf8.constData(), anchorByte).size());
  return result;
}

// ---- ruler ----

TRuler::TRuler(TEditor* editor) : QWidget(editor), editor_(editor) {
  setObjectName(QStringLiteral("Ruler"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

QSize TRuler::sizeHint() const { return QSize(200, kRulerHeight); }

void TRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xF4, 0xF4, 0xF4));
  QFont small(QStringLiteral("IPAGothic"));
  small.setPixelSize(9);
  p.setFont(small);
  const qreal column = editor_->ColumnPitch();
  // Viewport x to ruler x.
  const int shift = editor_->viewport()->geometry().x() - geometry().x();
  const int firstLine = int(editor_->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
  const int lineStart =
      int(editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, firstLine));
  const int origin = editor_->PositionX(lineStart) + shift;
  const int left = editor_->TextLeft() + shift;
  p.setPen(QColor(0x70, 0x70, 0x70));
  const int first = qMax(0, int((left - origin) / column));
  for (int c = first;; ++c) {
    const int x = TEditor::RulerX(origin, column, c);
    if (x > width()) break;
    if (x < left) continue;
    int tick = 3;
    if (c % 10 == 0) {
      tick = 8;
      if (c > 0) p.drawText(QPoint(x + 2, 9), QString::number(c));
    } else if (c % 5 == 0) {
      tick = 5;
    }
    p.drawLine(x, height() - 1 - tick, x, height() - 1);
  }
  // The caret's column.
  const int caret = int(editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
  const int cx = editor_->PositionX(caret) + shift;
  if (cx >= left)
    p.fillRect(QRect(cx, 1, qRound(column), height() - 3), QColor(0x1F, 0x8A, 0x8F, 90));
  // The edge line under the scale.
  p.setPen(QColor(0x90, 0x90, 0x90));
  p.drawLine(0, height() - 1, width(), height() - 1);
}

// ---- editor ----

namespace {

// Qt makes a widget's accessible object whenever something a screen reader might want to hear
// of happens to it (its name is set, it takes the focus), whether or not one listens.
// QScintilla's object then works out the caret as a character offset from the start of the
// text at every drawing, so typing would slow down with the length of the manuscript. While
// no assistive technology is active, an editor gets a plain object that costs nothing; when
// one becomes active, the plain ones go and QScintilla's are made as they are asked for.
class EditorAccessibility : public QAccessible::ActivationObserver {
 public:
  static void Install() {
    if (gInstance) return;
    gInstance = new EditorAccessibility;
    // Gone with the application object, while Qt's lists of factories and observers live.
    qAddPostRoutine([] {
      delete gInstance;
      gInstance = nullptr;
    });
  }

  void accessibilityActiveChanged(bool active) override {
    if (active == listening_) return;
    listening_ = active;
    // The objects made for the other state go; the next request makes the right kind.
    for (QWidget* widget : QApplication::allWidgets()) {
      if (!qobject_cast<TEditor*>(widget)) continue;
      if (QAccessibleInterface* object = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(object));
    }
  }

 private:
  EditorAccessibility() : listening_(QAccessible::isActive()) {
    QAccessible::installFactory(&Make);
    QAccessible::installActivationObserver(this);
  }
  ~EditorAccessibility() override {
    QAccessible::removeActivationObserver(this);
    QAccessible::removeFactory(&Make);
  }

  static QAccessibleInterface* Make(const QString& className, QObject* object) {
    if (!gInstance || gInstance->listening_ || className != QLatin1String("TEditor"))
      return nullptr;  // QScintilla's own
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::EditableText);
  }

  static inline EditorAccessibility* gInstance = nullptr;
  bool listening_;
};

}  // namespace

TEditor::TEditor(QWidget* parent) : QsciScintilla(parent) {
  EditorAccessibility::Install();
  setObjectName(QStringLiteral("RichEdit"));
  // Without UTF-8 every Japanese character turns into "?".
  setUtf8(true);
  setEolMode(EolWindows);
  setWrapMode(WrapNone);
  // The lines on the screen keep their layout between drawings: the end-of-line marks and
  // the ruler measure the same lines the editor has just drawn.
  Sci(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Sci(SCI_SETSCROLLWIDTH, 1);
  Sci(SCI_SETSCROLLWIDTHTRACKING, 1);

  // Caret and editing.
  Sci(SCI_SETVIRTUALSPACEOPTIONS, SCVS_USERACCESSIBLE | SCVS_RECTANGULARSELECTION);
  setAutoIndent(true);
  setBackspaceUnindents(true);
  setIndentationsUseTabs(false);
  setTabWidth(4);
  setIndentationWidth(0);  // follows the tab width
  setTabIndents(true);
  setCaretWidth(2);
  setCaretForegroundColor(Qt::black);
  setCaretLineVisible(false);  // the row is underlined instead, in paintEvent
  // Control codes are shown as their mnemonics (the editor's default); line ends and the
  // end of the text get marks of their own, drawn in paintEvent.
  Sci(SCI_SETCONTROLCHARSYMBOL, 0);
  setEolVisibility(false);
  setWhitespaceVisibility(WsInvisible);
  setColor(Qt::black);
  setPaper(Qt::white);

  // Highlighting: addresses blue and underlined, quoted strings olive.
  Sci(SCI_INDICSETSTYLE, kIndicUrl, INDIC_TEXTFORE);
  Sci(SCI_INDICSETFORE, kIndicUrl, long(kAddress.red() | kAddress.green() << 8 | kAddress.blue() << 16));
  Sci(SCI_INDICSETSTYLE, kIndicUrlLine, INDIC_PLAIN);
  Sci(SCI_INDICSETFORE, kIndicUrlLine, long(kAddress.red() | kAddress.green() << 8 | kAddress.blue() << 16));
  Sci(SCI_INDICSETSTYLE, kIndicQuote, INDIC_TEXTFORE);
  Sci(SCI_INDICSETFORE, kIndicQuote, long(kQuote.red() | kQuote.green() << 8 | kQuote.blue() << 16));
  Sci(SCI_INDICSETSTYLE, kIndicPreedit, INDIC_DASH);
  Sci(SCI_INDICSETFORE, kIndicPreedit, 0);
  Sci(SCI_INDICSETSTYLE, kIndicPreeditTarget, INDIC_COMPOSITIONTHICK);
  Sci(SCI_INDICSETFORE, kIndicPreeditTarget, 0);
  setAttribute(Qt::WA_InputMethodEnabled);

  // Left bar: row numbers, then a one-pixel edge line.
  setMarginType(0, NumberMargin);
  setMarginLineNumbers(0, true);
  Sci(SCI_SETMARGINTYPEN, 1, SC_MARGIN_COLOUR);
  Sci(SCI_SETMARGINBACKN, 1, 0x909090);
  Sci(SCI_SETMARGINWIDTHN, 1, 1);
  Sci(SCI_SETMARGINMASKN, 1, 0);
  for (int m = 2; m < 5; ++m) Sci(SCI_SETMARGINWIDTHN, m, 0);
  Sci(SCI_SETMARGINLEFT, 0, 4);

  ruler_ = new TRuler(this);
  setViewportMargins(0, kRulerHeight, 0, 0);
  ApplyFont();

  // The main window's shortcuts must reach the window rather than run the editor's own
  // commands: Ctrl+T would otherwise swap two lines of the manuscript.
  for (QsciCommand* command : standardCommands()->commands()) {
    for (int key : {int(Qt::CTRL | Qt::Key_T), int(Qt::CTRL | Qt::Key_W), int(Qt::CTRL | Qt::Key_B)}) {
      if (command->key() == key) command->setKey(0);
      if (command->alternateKey() == key) command->setAlternateKey(0);
    }
  }

  // The right button is the gesture button: the menu comes at the release (see
  // contextMenuEvent), never while the button is held.
  setContextMenuPolicy(Qt::DefaultContextMenu);

  // Pinch zoom.
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PinchGesture);
  viewport()->grabGesture(Qt::PinchGesture);

  // QScintilla reports every inserted or deleted text to its accessibility layer with a
  // character offset counted from the start of the document, which makes each keystroke
  // cost as much as the text before the caret. Only the "before" notifications are let
  // through to the widget; the counts and highlighting finish in Flush, and textChanged
  // is sent from there.
  Sci(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
  connect(this, SIGNAL(SCN_MODIFIED(int, int, const char*, int, int, int, int, int, int, int)),
          this, SLOT(Modified(int, int, const char*, int, int, int, int, int, int, int)));
  connect(this, SIGNAL(SCN_UPDATEUI(int)), this, SLOT(UiUpdated(int)));
}

TEditor::~TEditor() = default;

long TEditor::Sci(unsigned int message, unsigned long wParam, long lParam) const {
  return SendScintilla(message, wParam, lParam);
}

QString TEditor::Text() const {
  const long size = Sci(SCI_GETLENGTH);
  if (size <= 0) return QString();
  const auto* bytes = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
  if (preedit_.start < 0) return QString::fromUtf8(bytes, size);
  const long after = preedit_.start + preedit_.length;
  return QString::fromUtf8(bytes, preedit_.start) + QString::fromUtf8(bytes + after, size - after);
}

QString TEditor::PreeditText() const {
  if (preedit_.start < 0) return QString();
  QByteArray bytes(preedit_.length + 1, '\0');
  SendScintilla(SCI_GETTEXTRANGE, preedit_.start, preedit_.start + preedit_.length, bytes.data());
  bytes.truncate(preedit_.length);
  return QString::fromUtf8(bytes);
}

int TEditor::length() const { return int(Sci(SCI_GETLENGTH) - preedit_.length); }

void TEditor::SetText(const QString& text) {
  EndComposition();
  const QByteArray bytes = text.toUtf8();
  Sci(SCI_CLEARALL);
  // By length, so that a NUL character does not end the text.
  SendScintilla(SCI_APPENDTEXT, uintptr_t(bytes.size()), bytes.constData());
  Sci(SCI_EMPTYUNDOBUFFER);
  Sci(SCI_GOTOPOS, 0);
  Flush();
}

// A preedit never holds a line break, so the line count is that of the committed text.
int TEditor::LineCount() const { return length() == 0 ? 0 : int(Sci(SCI_GETLINECOUNT)); }

int TEditor::RecountChars() const {
  if (preedit_.start >= 0) return CountChars(Text());
  const long size = Sci(SCI_GETLENGTH);
  if (size <= 0) return 0;
  const auto* bytes = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
  return CountCharsUtf8(bytes, size);
}

int TEditor::CountLines(int first, int last) const {
  static thread_local QByteArray buffer;
  int count = 0;
  for (int line = first; line <= last; ++line) {
    const long start = Sci(SCI_POSITIONFROMLINE, line);
    const long size = Sci(SCI_LINELENGTH, line);
    if (start < 0 || size <= 0) continue;
    buffer.resize(size + 1);
    SendScintilla(SCI_GETTEXTRANGE, start, start + size, buffer.data());
    count += CountCharsUtf8(buffer.constData(), size);
  }
  return count;
}

// The count is kept line by line: before a change the lines it touches are taken out,
// after it the same stretch is counted again. A grapheme cluster never spans a line break,
// and the line before the change is included so that a CR and LF joined or split by the
// change are seen too. The cost per keystroke is that of a line or two.
//
// Only the "before" notifications reach this widget (see the event mask in the
// constructor); the "after" half runs in Flush, at the next change at the latest.
void TEditor::Modified(int position, int type, const char*, int length, int, int, int, int, int,
                       int) {
  if (!(type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE))) return;
  if (ownChange_) return;
  const bool insert = type & SC_MOD_BEFOREINSERT;
  if (preedit_.start >= 0) {
    // Something changed the text around a preedit that every entry point should have
    // ended first: keep its place, or forget it when the change reaches into it. The
    // line counts below include it before and after alike, so the count stays right.
    const long end = preedit_.start + preedit_.length;
    if (insert ? position <= preedit_.start : position + length <= preedit_.start)
      preedit_.start += insert ? length : -length;
    else if (position < end && (!insert || position > preedit_.start))
      preedit_ = {};
  }
  // The document is still as the previous change left it. No signal goes out from here:
  // a slot could not change the text while the editor is inside a change.
  FinishChange();
  const int first = int(Sci(SCI_LINEFROMPOSITION, position));
  const int last = insert ? first : int(Sci(SCI_LINEFROMPOSITION, position + length));
  pending_ = {true, insert, qMax(0, first - 1), position, length};
  charCount_ -= CountLines(pending_.firstLine, last);
  if (!flushQueued_) {
    flushQueued_ = true;
    QMetaObject::invokeMethod(this, &TEditor::Flush, Qt::QueuedConnection);
  }
}

void TEditor::FinishChange() {
  if (!pending_.active) return;
  const Pending change = pending_;
  pending_.active = false;
  const long end = change.insert ? change.position + change.length : change.position;
  const int last = int(Sci(SCI_LINEFROMPOSITION, end));
  charCount_ += CountLines(change.firstLine, last);
  Highlight(change.firstLine, last);
  changed_ = true;
}

void TEditor::Flush() {
  flushQueued_ = false;
  FinishChange();
  if (!changed_) return;
  changed_ = false;
  emit TextEdited();
  emit textChanged();
  const int lines = int(Sci(SCI_GETLINECOUNT));
  if (lines != lastLineCount_) {
    lastLineCount_ = lines;
    emit linesChanged();
  }
}

int TEditor::CharCount() {
  Flush();
  return charCount_;
}

void TEditor::keyPressEvent(QKeyEvent* event) {
  // QScintilla drops typed text that starts with a surrogate (an emoji or a rare kanji
  // from a keyboard or on-screen keyboard that sends it as a key): insert it here.
  const QString text = event->text();
  const bool plain =
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  EndComposition();
  if (plain && !text.isEmpty() && text.at(0).isSurrogate() && !isReadOnly()) {
    const QByteArray bytes = text.toUtf8();
    SendScintilla(SCI_REPLACESEL, bytes.constData());
    event->accept();
    Flush();
    return;
  }
  QsciScintilla::keyPressEvent(event);
  Flush();  // the status bar follows the keystroke at once
}

// The input method's events are handled here rather than by QScintilla, which keeps the
// preedit in its undo history, lets one undo take back a run of conversions and counts the
// preedit as text. Here the preedit is put into the document outside the undo history and
// the counts, and taken out again before anything else happens to the text; each commit
// is one undo step.
void TEditor::inputMethodEvent(QInputMethodEvent* event) {
  if (dropping_) {
    event->accept();
    return;
  }
  if (isReadOnly()) {
    event->ignore();
    return;
  }
  const bool wasComposing = Composing();
  Flush();
  RemovePreedit();
  if (!event->commitString().isEmpty() || event->replacementLength() > 0)
    CommitText(event->commitString(), event->replacementStart(), event->replacementLength());
  if (!event->preeditString().isEmpty()) {
    // A composition that starts over a selection replaces it, as in Qt's line edit.
    if (!wasComposing && hasSelectedText()) {
      Sci(SCI_BEGINUNDOACTION);
      SendScintilla(SCI_REPLACESEL, "");
      Sci(SCI_ENDUNDOACTION);
    }
    Flush();
    InsertPreedit(*event);
  }
  Sci(SCI_SCROLLCARET);
  event->accept();
  ImUpdate();
}

void TEditor::CommitText(const QString& text, int replacementStart, int replacementLength) {
  const long caret = Sci(SCI_GETCURRENTPOS);
  long from = Sci(SCI_GETSELECTIONSTART);
  long to = Sci(SCI_GETSELECTIONEND);
  // Committed in virtual space: the blanks up to the caret come with the text.
  const QByteArray pad(hasSelectedText() ? 0 : CaretVirtualSpace(), ' ');
  if (replacementLength > 0 || replacementStart != 0) {
    // The range is in UTF-16 units from the caret and stays within the caret's line.
    const int line = int(Sci(SCI_LINEFROMPOSITION, caret));
    const long lineStart = Sci(SCI_POSITIONFROMLINE, line);
    const long lineEnd = Sci(SCI_GETLINEENDPOSITION, line);
    QByteArray bytes(lineEnd - lineStart + 1, '\0');
    SendScintilla(SCI_GETTEXTRANGE, lineStart, lineEnd, bytes.data());
    bytes.truncate(lineEnd - lineStart);
    const QString lineText = QString::fromUtf8(bytes);
    const int caretUnits = int(QString::fromUtf8(bytes.constData(), caret - lineStart).size());
    const int start = qBound(0, caretUnits + replacementStart, int(lineText.size()));
    const int end = qBound(start, start + replacementLength, int(lineText.size()));
    from = lineStart + Utf8Offset(lineText, start);
    to = lineStart + Utf8Offset(lineText, end);
  }
  Sci(SCI_BEGINUNDOACTION);
  Sci(SCI_SETSEL, from, to);
  const QByteArray bytes = pad + text.toUtf8();
  SendScintilla(SCI_REPLACESEL, bytes.constData());
  Sci(SCI_ENDUNDOACTION);
  Flush();
}

long TEditor::CaretVirtualSpace() const {
  return Sci(SCI_GETSELECTIONNCARETVIRTUALSPACE, Sci(SCI_GETMAINSELECTION));
}

void TEditor::InsertPreedit(const QInputMethodEvent& event) {
  const QString text = event.preeditString();
  // A caret past the end of its line (virtual space) composes there: blanks fill the gap,
  // as they would for typed text, and belong to the preedit until the commit.
  const long pad = CaretVirtualSpace();
  const QByteArray bytes = QByteArray(pad, ' ') + text.toUtf8();
  const long start = Sci(SCI_GETCURRENTPOS) + pad;
  ownChange_ = true;
  Sci(SCI_SETUNDOCOLLECTION, 0);
  SendScintilla(SCI_ADDTEXT, uintptr_t(bytes.size()), bytes.constData());
  Sci(SCI_SETUNDOCOLLECTION, 1);
  ownChange_ = false;
  preedit_ = {start - pad, long(bytes.size()), pad};
  Sci(SCI_SETINDICATORCURRENT, kIndicPreedit);
  Sci(SCI_INDICATORFILLRANGE, start, bytes.size() - pad);
  int cursor = int(text.size());
  for (const QInputMethodEvent::Attribute& a : event.attributes()) {
    if (a.type == QInputMethodEvent::Cursor) cursor = qBound(0, a.start, int(text.size()));
    if (a.type != QInputMethodEvent::TextFormat || a.length <= 0) continue;
    // The segment being converted comes highlighted (a background of its own).
    const QTextFormat format = a.value.value<QTextFormat>();
    if (!format.hasProperty(QTextFormat::BackgroundBrush)) continue;
    const long from = start + Utf8Offset(text, a.start);
    const long to = start + Utf8Offset(text, a.start + a.length);
    Sci(SCI_SETINDICATORCURRENT, kIndicPreeditTarget);
    Sci(SCI_INDICATORFILLRANGE, from, to - from);
  }
  Sci(SCI_SETEMPTYSELECTION, start + Utf8Offset(text, cursor));
}

void TEditor::RemovePreedit() {
  if (preedit_.start < 0) return;
  const Preedit gone = preedit_;
  preedit_ = {};
  ownChange_ = true;
  Sci(SCI_SETUNDOCOLLECTION, 0);
  Sci(SCI_DELETERANGE, gone.start, gone.length);
  Sci(SCI_SETUNDOCOLLECTION, 1);
  ownChange_ = false;
  Sci(SCI_SETEMPTYSELECTION, gone.start);
  if (gone.pad > 0) {
    const long main = Sci(SCI_GETMAINSELECTION);
    Sci(SCI_SETSELECTIONNCARETVIRTUALSPACE, main, gone.pad);
    Sci(SCI_SETSELECTIONNANCHORVIRTUALSPACE, main, gone.pad);
  }
}

void TEditor::EndComposition() {
  if (!Composing()) return;
  // The input method commits what it shows (a synchronous event back to this editor).
  QGuiApplication::inputMethod()->commit();
  if (!Composing()) return;
  RemovePreedit();
  dropping_ = true;
  QGuiApplication::inputMethod()->reset();
  dropping_ = false;
}

// Edits from the menu or a shortcut end a composition first: the undo history knows
// nothing of the preedit.
void TEditor::undo() {
  EndComposition();
  QsciScintilla::undo();
  Flush();
}

void TEditor::redo() {
  EndComposition();
  QsciScintilla::redo();
  Flush();
}

void TEditor::cut() {
  EndComposition();
  QsciScintilla::cut();
  Flush();
}

void TEditor::paste() {
  EndComposition();
  QsciScintilla::paste();
  Flush();
}

void TEditor::insert(const QString& text) {
  EndComposition();
  QsciScintilla::insert(text);
  Flush();
}

void TEditor::focusOutEvent(QFocusEvent* event) {
  // Qt has the input method commit when the focus moves on; a preedit still left (no input
  // method answered) goes. A popup menu or a menu bar only borrows the focus.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::MenuBarFocusReason &&
      Composing()) {
    Flush();
    RemovePreedit();
  }
  QsciScintilla::focusOutEvent(event);
}

void TEditor::hideEvent(QHideEvent* event) {
  // The page closes (or goes behind another tab) before the focus leaves this editor, and
  // the focus leaving would have the input method commit into a page that is being stored.
  // The composition is dropped instead, here, first: a page is stored with exactly the
  // committed text, whichever way it closes, and nothing arrives after.
  if (Composing()) {
    Flush();
    RemovePreedit();
    // fcitx5 answers a reset by committing what it showed: that commit is turned away.
    dropping_ = true;
    QGuiApplication::inputMethod()->reset();
    dropping_ = false;
  }
  QsciScintilla::hideEvent(event);
}

void TEditor::ImUpdate() {
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

QVariant TEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
  const long caret = Sci(SCI_GETCURRENTPOS);
  // While composing, the caret the input method asks about is where the preedit starts,
  // and the text around it is the committed text (as Qt's widgets answer).
  const long at = preedit_.start >= 0 ? preedit_.start : caret;
  const long anchor = preedit_.start >= 0 ? preedit_.start : Sci(SCI_GETANCHOR);
  const int line = int(Sci(SCI_LINEFROMPOSITION, at));
  const long lineStart = Sci(SCI_POSITIONFROMLINE, line);
  const auto lineBytes = [&] {
    const long lineEnd = Sci(SCI_GETLINEENDPOSITION, line);
    QByteArray bytes(lineEnd - lineStart + 1, '\0');
    SendScintilla(SCI_GETTEXTRANGE, lineStart, lineEnd, bytes.data());
    bytes.truncate(lineEnd - lineStart);
    if (preedit_.start >= 0 && preedit_.start >= lineStart && preedit_.start <= lineEnd)
      bytes.remove(preedit_.start - lineStart, preedit_.length);
    return bytes;
  };
  switch (query) {
    case Qt::ImEnabled:
      return isEnabled() && !isReadOnly();
    case Qt::ImReadOnly:
      return isReadOnly();
    case Qt::ImHints:
      return QWidget::inputMethodQuery(query);
    case Qt::ImFont:
      return font();
    case Qt::ImCursorRectangle: {
      // At the caret (inside the preedit while composing), in this widget's coordinates:
      // the text lies in the viewport, below the ruler.
      const QPoint origin = viewport()->geometry().topLeft();
      const int x = int(Sci(SCI_POINTXFROMPOSITION, 0, caret));
      const int y = int(Sci(SCI_POINTYFROMPOSITION, 0, caret));
      const int height = int(Sci(SCI_TEXTHEIGHT, Sci(SCI_LINEFROMPOSITION, caret)));
      return QRect(origin + QPoint(x, y), QSize(int(Sci(SCI_GETCARETWIDTH)), height));
    }
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImSurroundingText:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: {
      const ImSurrounding s = SurroundingFromLine(lineBytes(), at - lineStart, anchor - lineStart);
      if (query == Qt::ImCursorPosition) return s.cursor;
      if (query == Qt::ImAnchorPosition) return s.anchor;
      if (query == Qt::ImTextBeforeCursor) return s.text.left(s.cursor);
      if (query == Qt::ImTextAfterCursor) return s.text.mid(s.cursor);
      return s.text;
    }
    case Qt::ImCurrentSelection: {
      if (preedit_.start >= 0) return QString();
      const long from = Sci(SCI_GETSELECTIONSTART);
      const long to = Sci(SCI_GETSELECTIONEND);
      QByteArray bytes(to - from + 1, '\0');
      SendScintilla(SCI_GETTEXTRANGE, from, to, bytes.data());
      bytes.truncate(to - from);
      return QString::fromUtf8(bytes);
    }
    default:
      return QVariant();
  }
}

void TEditor::dropEvent(QDropEvent* event) {
  EndComposition();
  QsciScintilla::dropEvent(event);
  Flush();
}

void TEditor::Highlight(int firstLine, int lastLine) {
  static thread_local QByteArray buffer;
  for (int line = firstLine; line <= lastLine; ++line) {
    const long start = Sci(SCI_POSITIONFROMLINE, line);
    const long size = Sci(SCI_LINELENGTH, line);
    if (start < 0) continue;
    for (int indic : {kIndicUrl, kIndicUrlLine, kIndicQuote}) {
      Sci(SCI_SETINDICATORCURRENT, indic);
      Sci(SCI_INDICATORCLEARRANGE, start, size);
    }
    if (size <= 0) continue;
    buffer.resize(size + 1);
    SendScintilla(SCI_GETTEXTRANGE, start, start + size, buffer.data());
    // Addresses and quotes are ASCII-marked: a line without those bytes needs no decoding.
    const QByteArrayView bytes(buffer.constData(), size);
    const bool maybeAddress = bytes.contains('@') || bytes.contains("://") ||
                              bytes.contains("www.") || bytes.contains("WWW.");
    const bool maybeQuote = bytes.contains('"') || bytes.contains("\xE2\x80\x9C");
    if (!maybeAddress && !maybeQuote) continue;
    const QString text = QString::fromUtf8(buffer.constData(), size);
    QList<TextSpan> spans;
    if (maybeAddress) spans += FindAddresses(text);
    if (maybeQuote) spans += FindQuotes(text);
    for (const TextSpan& span : spans) {
      const long from = start + Utf8Offset(text, span.start);
      const long to = start + Utf8Offset(text, span.start + span.length);
      if (span.kind == TextSpan::Quote) {
        Sci(SCI_SETINDICATORCURRENT, kIndicQuote);
        Sci(SCI_INDICATORFILLRANGE, from, to - from);
      } else {
        Sci(SCI_SETINDICATORCURRENT, kIndicUrl);
        Sci(SCI_INDICATORFILLRANGE, from, to - from);
        Sci(SCI_SETINDICATORCURRENT, kIndicUrlLine);
        Sci(SCI_INDICATORFILLRANGE, from, to - from);
      }
    }
  }
}

bool TEditor::IsUrlAt(int position) {
  Flush();
  return Sci(SCI_INDICATORVALUEAT, kIndicUrl, position) != 0;
}

bool TEditor::IsQuoteAt(int position) {
  Flush();
  return Sci(SCI_INDICATORVALUEAT, kIndicQuote, position) != 0;
}

QPair<int, int> TEditor::AddressAt(int position) {
  if (position < 0 || position >= Sci(SCI_GETLENGTH) || !IsUrlAt(position)) return {-1, -1};
  return {int(Sci(SCI_INDICATORSTART, kIndicUrl, position)),
          int(Sci(SCI_INDICATOREND, kIndicUrl, position))};
}

void TEditor::SelectTokenAt(int position) {
  if (hasSelectedText()) return;
  const long size = Sci(SCI_GETLENGTH);
  if (size == 0) return;
  position = int(qBound(0L, long(position), size));
  QPair<int, int> address = AddressAt(position);
  if (address.first < 0 && position > 0) address = AddressAt(position - 1);
  if (address.first >= 0) {
    Sci(SCI_SETSEL, address.first, address.second);
    return;
  }
  const int line = int(Sci(SCI_LINEFROMPOSITION, position));
  const long start = Sci(SCI_POSITIONFROMLINE, line);
  const long length = Sci(SCI_LINELENGTH, line);
  QByteArray bytes(length + 1, '\0');
  SendScintilla(SCI_GETTEXTRANGE, start, start + length, bytes.data());
  bytes.truncate(length);
  const QString text = QString::fromUtf8(bytes);
  const int index = int(QString::fromUtf8(bytes.constData(), position - start).size());
  const QPair<int, int> word = WordRangeAt(text, index);
  if (word.first == word.second) return;
  Sci(SCI_SETSEL, start + Utf8Offset(text, word.first), start + Utf8Offset(text, word.second));
}

void TEditor::SelectTokenAtCaret() { SelectTokenAt(int(Sci(SCI_GETCURRENTPOS))); }

void TEditor::ApplyFont() {
  QFont f(QStringLiteral("IPAGothic"));
  f.setStyleHint(QFont::Monospace);
  f.setPointSize(pointSize_);
  setFont(f);
  // Every style takes the default style's font, so all text has the same size.
  Sci(SCI_STYLECLEARALL);
  QFont numbers = f;
  setMarginsFont(numbers);
  setMarginsForegroundColor(QColor(0x70, 0x70, 0x70));
  setMarginsBackgroundColor(QColor(0xF4, 0xF4, 0xF4));
  UpdateMarginWidth();
  PlaceRuler();
  ruler_->update();
  viewport()->update();
}

void TEditor::SetFontPointSize(int points) {
  if (points < 1 || points == pointSize_) return;
  pointSize_ = points;
  ApplyFont();
}

void TEditor::UpdateMarginWidth() {
  // Four digits, as the row numbers of a long manuscript need.
  const int digits = int(SendScintilla(SCI_TEXTWIDTH, STYLE_LINENUMBER, "0000"));
  Sci(SCI_SETMARGINWIDTHN, 0, digits + 10);
}

int TEditor::PositionX(int position) const {
  return int(Sci(SCI_POINTXFROMPOSITION, 0, position));
}

int TEditor::TextLeft() const {
  int left = 0;
  for (int m = 0; m < 5; ++m) left += int(Sci(SCI_GETMARGINWIDTHN, m));
  return left + int(Sci(SCI_GETMARGINLEFT));
}

int TEditor::ColumnWidth() const { return int(SendScintilla(SCI_TEXTWIDTH, STYLE_DEFAULT, "0")); }

qreal TEditor::ColumnPitch() const {
  // Measured over many columns: the editor rounds a single width to whole pixels.
  static constexpr int kSample = 100;
  const QByteArray zeros(kSample, '0');
  return qMax<qreal>(1, qreal(SendScintilla(SCI_TEXTWIDTH, STYLE_DEFAULT, zeros.constData())) / kSample);
}

int TEditor::RulerX(int origin, qreal pitch, int column) { return origin + qRound(column * pitch); }

void TEditor::PlaceRuler() {
  if (!ruler_) return;
  const QRect area = viewport()->geometry();
  ruler_->setGeometry(area.x(), area.y() - kRulerHeight, area.width(), kRulerHeight);
}

void TEditor::resizeEvent(QResizeEvent* event) {
  QsciScintilla::resizeEvent(event);
  PlaceRuler();
}

void TEditor::UiUpdated(int updated) {
  // The candidate window follows the caret and the scrolling.
  if (updated & (SC_UPDATE_SELECTION | SC_UPDATE_H_SCROLL | SC_UPDATE_V_SCROLL)) ImUpdate();
  if (updated & (SC_UPDATE_SELECTION | SC_UPDATE_H_SCROLL | SC_UPDATE_CONTENT)) ruler_->update();
  if (updated & (SC_UPDATE_SELECTION | SC_UPDATE_CONTENT)) {
    const int line = int(Sci(SCI_LINEFROMPOSITION, Sci(SCI_GETCURRENTPOS)));
    if (line != caretLine_) {
      // The underline moves with the caret row: repaint the row it leaves and the new one.
      const int height = int(Sci(SCI_TEXTHEIGHT, 0));
      for (int l : {caretLine_, line}) {
        const int y = int(Sci(SCI_POINTYFROMPOSITION, 0, Sci(SCI_POSITIONFROMLINE, l)));
        viewport()->update(QRect(0, y, viewport()->width(), height));
      }
      caretLine_ = line;
    }
  }
}

void TEditor::paintEvent(QPaintEvent* event) {
  QsciScintilla::paintEvent(event);
  QPainter p(viewport());
  p.setClipRegion(event->region());
  const int height = int(Sci(SCI_TEXTHEIGHT, 0));
  const int left = TextLeft();
  p.setClipRect(QRect(left, 0, viewport()->width() - left, viewport()->height()),
                Qt::IntersectClip);

  // The caret row, underlined in silver.
  const long caret = Sci(SCI_GETCURRENTPOS);
  const int caretY = int(Sci(SCI_POINTYFROMPOSITION, 0, caret));
  p.setPen(QPen(kCaretRow, 1));
  p.drawLine(left, caretY + height - 1, viewport()->width(), caretY + height - 1);

  // End-of-line and end-of-text marks in grey.
  QFont markFont = font();
  markFont.setPointSize(qMax(6, pointSize_ - 2));
  p.setFont(markFont);
  p.setPen(kMarkGrey);
  const int lines = int(Sci(SCI_GETLINECOUNT));
  const int firstVisible = int(Sci(SCI_GETFIRSTVISIBLELINE));
  const int onScreen = int(Sci(SCI_LINESONSCREEN)) + 1;
  const int column = ColumnWidth();
  const int space = column / 3;
  // Lines never wrap, so each visible row is one text height below the one before. A row
  // outside the region being drawn (after a keystroke, usually all but one) is passed over
  // before its line is measured: measuring lays the line out.
  const int top = int(Sci(SCI_POINTYFROMPOSITION, 0,
                          Sci(SCI_POSITIONFROMLINE, Sci(SCI_DOCLINEFROMVISIBLE, firstVisible))));
  for (int v = firstVisible; v <= firstVisible + onScreen; ++v) {
    const int y = top + (v - firstVisible) * height;
    if (!event->region().intersects(QRect(left, y, viewport()->width() - left, height))) continue;
    const int line = int(Sci(SCI_DOCLINEFROMVISIBLE, v));
    if (line >= lines) break;
    const long end = Sci(SCI_GETLINEENDPOSITION, line);
    const int x = int(Sci(SCI_POINTXFROMPOSITION, 0, end)) + space;
    const QRect box(x, y, 8 * column, height);
    if (!event->region().intersects(box)) continue;
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
               line == lines - 1 ? QStringLiteral("[EOF]") : QStringLiteral("↓"));
  }
}

void TEditor::mousePressEvent(QMouseEvent* event) {
  EndComposition();
  if (event->button() == Qt::RightButton) {
    menuHeld_ = false;
    menuPress_ = event->globalPosition().toPoint();
  }
  QsciScintilla::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) emit Clicked();
}

void TEditor::mouseReleaseEvent(QMouseEvent* event) {
  QsciScintilla::mouseReleaseEvent(event);
  if (event->button() != Qt::RightButton || !menuHeld_) return;
  menuHeld_ = false;
  const QPoint global = event->globalPosition().toPoint();
  // A stroke is a gesture, not a click.
  if ((global - menuPress_).manhattanLength() >= QApplication::startDragDistance()) return;
  QContextMenuEvent menu(QContextMenuEvent::Mouse, viewport()->mapFromGlobal(global), global);
  contextMenuEvent(&menu);
}

void TEditor::contextMenuEvent(QContextMenuEvent* event) {
  // Asked for while the right button is still down (X11 asks on the press): hold the menu
  // back, so that a gesture can be drawn; a plain click shows it at the release.
  if (event->reason() == QContextMenuEvent::Mouse &&
      (QGuiApplication::mouseButtons() & Qt::RightButton)) {
    menuHeld_ = true;
    event->accept();
    return;
  }
  menuHeld_ = false;
  EndComposition();
  // The editor's own menu, in Japanese.
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("editorMenu"));
  const bool selected = hasSelectedText();
  const bool writable = !isReadOnly();
  const auto add = [&](const QString& caption, const QKeySequence& keys, bool enabled,
                       auto slot) {
    QAction* action = menu.addAction(caption, this, slot);
    action->setShortcut(keys);
    action->setEnabled(enabled);
    return action;
  };
  add(QStringLiteral("元に戻す(&U)"), QKeySequence::Undo, writable && isUndoAvailable(),
      &QsciScintilla::undo);
  add(QStringLiteral("やり直し(&R)"), QKeySequence::Redo, writable && isRedoAvailable(),
      &QsciScintilla::redo);
  menu.addSeparator();
  add(QStringLiteral("切り取り(&T)"), QKeySequence::Cut, writable && selected, &QsciScintilla::cut);
  add(QStringLiteral("コピー(&C)"), QKeySequence::Copy, selected, &QsciScintilla::copy);
  add(QStringLiteral("貼り付け(&P)"), QKeySequence::Paste,
      writable && SendScintilla(SCI_CANPASTE), &QsciScintilla::paste);
  add(QStringLiteral("削除(&D)"), QKeySequence::Delete, writable && selected,
      &QsciScintilla::removeSelectedText);
  menu.addSeparator();
  add(QStringLiteral("すべて選択(&A)"), QKeySequence::SelectAll, length() > 0,
      [this] { selectAll(); });
  menu.exec(event->globalPos());
  Flush();
  event->accept();
}

void TEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QsciScintilla::mouseDoubleClickEvent(event);
    return;
  }
  // The writer page decides what a double-click selects; the character under the pointer
  // is where it looks.
  const QPoint at = event->position().toPoint();
  long position = Sci(SCI_CHARPOSITIONFROMPOINT, at.x(), at.y());
  if (position < 0) position = Sci(SCI_GETCURRENTPOS);
  event->accept();
  emit DoubleClicked(int(position));
}

bool TEditor::focusNextPrevChild(bool) {
  // Tab and Shift+Tab go into the text.
  return false;
}

GestureInfo GestureInfoFromPinch(const QPinchGesture& pinch) {
  GestureInfo info;
  info.kind = GestureKind::Zoom;
  info.begin = pinch.state() == Qt::GestureStarted;
  info.end = pinch.state() == Qt::GestureFinished || pinch.state() == Qt::GestureCanceled;
  info.distance = qRound(pinch.totalScaleFactor() * 1000);
  return info;
}

bool TEditor::HandleGesture(QEvent* event) {
  auto* gestures = static_cast<QGestureEvent*>(event);
  auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
  if (!pinch) return false;
  if (event->type() == QEvent::GestureOverride) {
    gestures->accept(pinch);
    return true;
  }
  const GestureInfo info = GestureInfoFromPinch(*pinch);
  bool handled = false;
  emit GestureEvent(info, &handled);
  gestures->setAccepted(pinch, handled);
  return true;
}

bool TEditor::event(QEvent* event) {
  if ((event->type() == QEvent::Gesture || event->type() == QEvent::GestureOverride) &&
      HandleGesture(event))
    return true;
  return QsciScintilla::event(event);
}

bool TEditor::viewportEvent(QEvent* event) {
  if ((event->type() == QEvent::Gesture || event->type() == QEvent::GestureOverride) &&
      HandleGesture(event))
    return true;
  return QsciScintilla::viewportEvent(event);
}
