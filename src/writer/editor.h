// The body editor of the writer page: QScintilla set up for Japanese prose, with a column
// ruler, end-of-line and end-of-text marks, the caret row underlined, web and mail
// addresses and quoted strings highlighted, and a live count of the visible characters.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QPair>
#include <QPoint>
#include <QWidget>

class TEditor;

// The column scale above the text. It follows the horizontal scroll and the font size
// and marks the caret's column.
class TRuler : public QWidget {
  Q_OBJECT
 public:
  explicit TRuler(TEditor* editor);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TEditor* editor_;
};

// One event of a touch gesture, as the writer page's zoom handler sees it.
enum class GestureKind { Zoom, Pan, Rotate, TwoFingerTap, PressAndTap, Other };
struct GestureInfo {
  GestureKind kind = GestureKind::Other;
  bool begin = false;
  bool end = false;
  int distance = 0;  // finger distance (any unit; only compared with the first one)
};

// What the input method is told about the text around the caret: the caret's line without
// its line end, and the caret and anchor in UTF-16 units within it.
struct ImSurrounding {
  QString text;
  int cursor = 0;
  int anchor = 0;
};
// From the caret's line as UTF-8 and the caret and anchor as byte offsets into it. An
// anchor on another line is taken to the near end of this one (before: 0, after: the end),
// so that the input method sees the selected part of the line.
ImSurrounding SurroundingFromLine(const QByteArray& lineUtf8, long caretByte, long anchorByte);

class QPinchGesture;
// A pinch as a zoom event: started = begin, finished or cancelled = end, the distance
// from the total scale (1000 at the start of the pinch).
GestureInfo GestureInfoFromPinch(const QPinchGesture& pinch);

class TEditor : public QsciScintilla {
  Q_OBJECT
 public:
  explicit TEditor(QWidget* parent = nullptr);
  ~TEditor() override;

  static constexpr int kBasePointSize = 14;

  // The whole committed text exactly as held (NUL characters included). Text the input
  // method is still composing (the preedit, shown inline) is left out.
  QString Text() const;
  // Length of the committed text in UTF-8 bytes (hides QsciScintilla::length(), which
  // counts the preedit too).
  int length() const;
  // Whether the input method is composing text here (a preedit is shown).
  bool Composing() const { return preedit_.start >= 0; }
  // The text being composed, or an empty string.
  QString PreeditText() const;
  // Replaces the whole text; the undo history starts afresh.
  void SetText(const QString& text);

  // Visible characters of the committed text (CountChars), kept up to date edit by edit.
  int CharCount();
  // Counts the whole text again from scratch (checks the running count).
  int RecountChars() const;
  // Lines of the committed text as the editor shows them; an empty text has none.
  int LineCount() const;

  int FontPointSize() const { return pointSize_; }
  void SetFontPointSize(int points);

  // The address (web or mail) covering the byte position, as [start, end), or (-1, -1).
  QPair<int, int> AddressAt(int position);
  // Whether the highlight of this kind covers the byte position.
  bool IsUrlAt(int position);
  bool IsQuoteAt(int position);

  // Finishes the bookkeeping of the last change (counts, highlighting, the TextEdited and
  // textChanged signals). It runs by itself after every change; call it to have the
  // results at once after changing the text through SendScintilla.
  void Flush();
  // Double-click selection at a byte position: a whole address, otherwise the word.
  // Does nothing when text is selected.
  void SelectTokenAt(int position);
  void SelectTokenAtCaret();

  TRuler* Ruler() const { return ruler_; }
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 public slots:
  void undo() override;
  void redo() override;
  void cut() override;
  void paste() override;
  void insert(const QString& text) override;

 public:

  // The x of a byte position in viewport pixels (for the ruler).
  int PositionX(int position) const;
  // Left edge of the text area in viewport pixels and the width of one half-width column.
  int TextLeft() const;
  int ColumnWidth() const;
  // The exact width of one half-width column. Under a fractional scale (QT_SCALE_FACTOR=1.5)
  // a column is not a whole number of pixels, and rounding it once drifts the ruler away
  // from the text by a pixel every few columns.
  qreal ColumnPitch() const;
  // The x of the ruler's mark for a column, from the x of column 0.
  static int RulerX(int origin, qreal pitch, int column);

  // Indicator numbers of the highlighting.
  static constexpr int kIndicUrl = 20;
  static constexpr int kIndicUrlLine = 21;
  static constexpr int kIndicQuote = 22;

 signals:
  // The committed text changed; CharCount() is up to date. The preedit never sends it.
  void TextEdited();
  void Clicked();
  // A left double-click at this byte position (the character under the pointer).
  void DoubleClicked(int position);
  void GestureEvent(const GestureInfo& info, bool* handled);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private slots:
  void Modified(int position, int type, const char* text, int length, int linesAdded, int line,
                int, int, int, int);
  void UiUpdated(int updated);

 private:
  long Sci(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
  void ApplyFont();
  void UpdateMarginWidth();
  int CountLines(int first, int last) const;
  void FinishChange();
  void Highlight(int firstLine, int lastLine);
  bool HandleGesture(QEvent* event);
  void PlaceRuler();
  // The preedit lives in the document while it is shown (so that it is drawn inline and
  // the caret moves in it), outside the undo history and the counts.
  void InsertPreedit(const QInputMethodEvent& event);
  void RemovePreedit();
  // Replaces the replacement range around the caret with the committed text: one undo step.
  void CommitText(const QString& text, int replacementStart, int replacementLength);
  // A change from outside the input method while composing: the composition ends as Qt's
  // widgets end it (the input method commits it) and any preedit left is dropped.
  void EndComposition();
  // Tells the input method that the caret, the text around it or its rectangle moved.
  void ImUpdate();
  long CaretVirtualSpace() const;

  TRuler* ruler_ = nullptr;
  int pointSize_ = kBasePointSize;
  int charCount_ = 0;
  // The change announced as "about to happen" whose aftermath Flush has yet to count.
  struct Pending {
    bool active = false;
    bool insert = false;
    int firstLine = 0;
    long position = 0;
    long length = 0;
  } pending_;
  bool flushQueued_ = false;
  bool changed_ = false;      // counted, but TextEdited and textChanged not yet sent
  int lastLineCount_ = 1;
  int caretLine_ = 0;
  struct Preedit {
    long start = -1;  // byte position in the document, -1 when not composing
    long length = 0;  // bytes
    long pad = 0;     // blanks in front standing for the caret's virtual space
  } preedit_;
  bool ownChange_ = false;  // the preedit being put in or taken out: not counted
  bool dropping_ = false;   // a composition being dropped: the input method's reply is not text
  bool menuHeld_ = false;     // a right press asked for a menu; shown at the release
  QPoint menuPress_;
};
