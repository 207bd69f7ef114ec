// Japanese input through an input method. The first cases talk to the body editor with
// QInputMethodEvent and its answers to the input method's queries; the rest type romaji
// with xdotool through a real fcitx5 + Mozc session (scripts/im-session starts one; CTest
// runs this program inside it) and skip, saying why, where there is none.
#include <QApplication>
#include <QComboBox>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "editTeikei.h"
#include "editor.h"
#include "fontstack.h"
#include "frameBlogList.h"
#include "site.h"

namespace {

// The editor's caret and anchor at character offsets into its text.
void SetSelection(TEditor& editor, int anchor, int caret) {
  const QString text = editor.Text();
  const long a = text.left(anchor).toUtf8().size();
  const long c = text.left(caret).toUtf8().size();
  editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, a, c);
}

void Preedit(QWidget& target, const QString& text, int cursor = -1) {
  QList<QInputMethodEvent::Attribute> attributes;
  attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor,
                                             cursor < 0 ? int(text.size()) : cursor, 1);
  QTextCharFormat underline;
  underline.setUnderlineStyle(QTextCharFormat::DashUnderline);
  attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, int(text.size()),
                                             underline);
  QInputMethodEvent event(text, attributes);
  QApplication::sendEvent(&target, &event);
}

void Commit(QWidget& target, const QString& text, int replaceFrom = 0, int replaceLength = 0) {
  QInputMethodEvent event;
  event.setCommitString(text, replaceFrom, replaceLength);
  QApplication::sendEvent(&target, &event);
}

QVariant Ask(QWidget& target, Qt::InputMethodQuery query) {
  return target.inputMethodQuery(query);
}

// ---- the real input method ----

QString ImUnavailable() {
  if (qEnvironmentVariableIsSet("QUILLET_IM_UNAVAILABLE"))
    return QStringLiteral("no input method session: ") +
           qEnvironmentVariable("QUILLET_IM_UNAVAILABLE");
  if (!qEnvironmentVariableIsSet("QUILLET_IM_SESSION"))
    return QStringLiteral("not inside scripts/im-session (no fcitx5 + Mozc session)");
  return QString();
}

#define REQUIRE_IM()                                       \
  do {                                                     \
    const QString why = ImUnavailable();                   \
    if (!why.isEmpty()) QSKIP(qPrintable(why));            \
  } while (false)

// Runs xdotool without blocking this program's event loop: the keys come back to it.
bool Xdo(const QStringList& args) {
  QProcess xdo;
  xdo.start(QStringLiteral("xdotool"), args);
  if (!xdo.waitForStarted()) return false;
  if (!QTest::qWaitFor([&] { return xdo.state() == QProcess::NotRunning; }, 30000)) return false;
  return xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
}

bool TypeKeys(const QString& romaji) {
  return Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), romaji});
}

bool Key(const QString& key) { return Xdo({QStringLiteral("key"), key}); }

QString RemoteState() {
  QProcess remote;
  remote.start(QStringLiteral("fcitx5-remote"), QStringList());
  remote.waitForFinished(2000);
  return QString::fromUtf8(remote.readAllStandardOutput()).trimmed();
}

// Shows the widget's window, gives the widget the keyboard and waits until fcitx5 has
// Mozc on for it: letters typed before that arrive as Latin text.
bool FocusForTyping(QWidget* widget) {
  QWidget* window = widget->window();
  window->show();
  window->activateWindow();
  window->raise();
  if (!QTest::qWaitForWindowExposed(window)) return false;
  Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
       QString::number(window->winId())});
  if (!QTest::qWaitForWindowActive(window)) return false;
  widget->setFocus(Qt::OtherFocusReason);
  if (!QTest::qWaitFor([&] { return widget->hasFocus(); }, 5000)) return false;
  return QTest::qWaitFor([] { return RemoteState() == QLatin1String("2"); }, 10000);
}

// The candidate window fcitx5 shows: the override-redirect window of another client
// mapped on the screen, as xwininfo lists it (geometry in screen pixels).
QList<QRect> OtherTopWindows() {
  QProcess tree;
  tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
  tree.waitForFinished(5000);
  QList<QRect> rects;
  static const QRegularExpression line(
      QStringLiteral(R"(^\s+0x[0-9a-f]+ (.*): \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))"));
  const QStringList lines = QString::fromUtf8(tree.readAllStandardOutput()).split('\n');
  for (const QString& l : lines) {
    const auto m = line.match(l);
    if (!m.hasMatch()) continue;
    rects << QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                   m.captured(3).toInt());
  }
  return rects;
}

// The faces that draw each glyph of the text in this font, and whether any glyph is
// missing (glyph 0 is the empty box).
bool EveryGlyphShown(const QFont& font, const QString& text, QStringList* faces) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  bool shown = true;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    *faces << run.rawFont().familyName();
    for (quint32 glyph : run.glyphIndexes()) shown = shown && glyph != 0;
  }
  return shown;
}

}  // namespace

class TestInputMethod : public QObject {
  Q_OBJECT

 private slots:
  // ---- answers to the input method, in characters ----

  void surroundingFromLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("caretByte");
    QTest::addColumn<int>("anchorByte");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("anchor");
    QTest::newRow("empty") << "" << 0 << 0 << 0 << 0;
    QTest::newRow("ascii") << "abc" << 2 << 2 << 2 << 2;
    // 東京 is 6 bytes and 2 characters.
    QTest::newRow("kanji end") << "東京" << 6 << 6 << 2 << 2;
    QTest::newRow("kanji middle") << "東京タワー" << 6 << 3 << 2 << 1;
    // 𠮷 is 4 bytes and 2 UTF-16 units.
    QTest::newRow("beyond BMP") << "𠮷野家" << 4 << 0 << 2 << 0;
    QTest::newRow("anchor on an earlier line") << "日本語" << 3 << -5 << 1 << 0;
    QTest::newRow("anchor on a later line") << "日本語" << 3 << 40 << 1 << 3;
    QTest::newRow("mixed") << "aあ𠮷b" << 8 << 1 << 4 << 1;
  }
  void surroundingFromLine() {
    QFETCH(QString, line);
    QFETCH(int, caretByte);
    QFETCH(int, anchorByte);
    QFETCH(int, cursor);
    QFETCH(int, anchor);
    const ImSurrounding s = SurroundingFromLine(line.toUtf8(), caretByte, anchorByte);
    QCOMPARE(s.text, line);
    QCOMPARE(s.cursor, cursor);
    QCOMPARE(s.anchor, anchor);
  }

  void queries_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");  // characters (UTF-16) into the text
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("surrounding");
    QTest::addColumn<int>("cursorPosition");
    QTest::addColumn<int>("anchorPosition");
    QTest::addColumn<QString>("selection");
    QTest::newRow("empty") << "" << 0 << 0 << "" << "" << 0 << 0 << "";
    // QScintilla answered 6 here: bytes.
    QTest::newRow("after kanji") << "東京" << 2 << 2 << "" << "東京" << 2 << 2 << "";
    QTest::newRow("second line") << "一行目\r\n東京タワー" << 7 << 7 << ""
                                 << "東京タワー" << 2 << 2 << "";
    // QScintilla answered anchor 0 always.
    QTest::newRow("selection") << "日本語の文章" << 1 << 3 << "" << "日本語の文章" << 3 << 1
                               << "本語";
    QTest::newRow("selection backwards") << "日本語の文章" << 5 << 2 << "" << "日本語の文章"
                                         << 2 << 5 << "語の文";
    QTest::newRow("beyond BMP") << "𠮷野家" << 2 << 2 << "" << "𠮷野家" << 2 << 2 << "";
    // While composing the input method sees the committed text and the preedit's start.
    QTest::newRow("composing") << "東京" << 2 << 2 << "とうきょう" << "東京" << 2 << 2 << "";
    QTest::newRow("composing in the middle") << "東京タワー" << 2 << 2 << "に"
                                             << "東京タワー" << 2 << 2 << "";
  }
  void queries() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, preedit);
    TEditor editor;
    editor.SetText(text);
    SetSelection(editor, anchor, caret);
    if (!preedit.isEmpty()) Preedit(editor, preedit);
    QTEST(Ask(editor, Qt::ImSurroundingText).toString(), "surrounding");
    QTEST(Ask(editor, Qt::ImCursorPosition).toInt(), "cursorPosition");
    QTEST(Ask(editor, Qt::ImAnchorPosition).toInt(), "anchorPosition");
    QTEST(Ask(editor, Qt::ImCurrentSelection).toString(), "selection");
    QCOMPARE(editor.Text(), text);
    QVERIFY(Ask(editor, Qt::ImEnabled).toBool());
  }

  // The rectangle is at the caret after every commit (QScintilla's lagged one behind) and
  // in the editor's coordinates (below the ruler).
  void cursorRectangleFollowsEachCommit() {
    TEditor editor;
    editor.resize(600, 300);
    QRect before = Ask(editor, Qt::ImCursorRectangle).toRect();
    QVERIFY(before.top() >= editor.viewport()->geometry().top());
    for (const QString& word : {QStringLiteral("東京"), QStringLiteral("日本語")}) {
      Preedit(editor, QStringLiteral("にほんご"));
      const QRect composing = Ask(editor, Qt::ImCursorRectangle).toRect();
      QVERIFY2(composing.left() > before.left(), "rectangle at the preedit's caret");
      Commit(editor, word);
      const QRect after = Ask(editor, Qt::ImCursorRectangle).toRect();
      const long caret = editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
      const int x = int(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, caret));
      QCOMPARE(after.left(), editor.viewport()->geometry().left() + x);
      QVERIFY(after.left() > before.left());
      before = after;
    }
    Commit(editor, QStringLiteral("\r\n"));
    const QRect nextLine = Ask(editor, Qt::ImCursorRectangle).toRect();
    QVERIFY(nextLine.top() > before.top());
  }

  // ---- the preedit is never counted, journaled or stored ----

  void preeditIsNotCommittedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("committed");
    QTest::addColumn<int>("added");  // characters the commit adds to the count
    QTest::newRow("empty body") << "" << "とうきょう" << "東京" << "東京" << 2;
    QTest::newRow("after text") << "今日は" << "とうきょう" << "東京" << "今日は東京" << 2;
    QTest::newRow("beyond BMP") << "" << "よしのや" << "𠮷野家" << "𠮷野家" << 3;
    QTest::newRow("new paragraph") << "一行目\r\n" << "にほんご" << "日本語"
                                   << "一行目\r\n日本語" << 3;
  }
  void preeditIsNotCommittedText() {
    QFETCH(QString, text);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(QString, committed);
    TEditor editor;
    editor.SetText(text);
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    const int chars = editor.CharCount();
    const int lines = editor.LineCount();
    QSignalSpy edited(&editor, &TEditor::TextEdited);
    for (int n = 1; n <= preedit.size(); ++n) {
      Preedit(editor, preedit.left(n));
      QCOMPARE(editor.PreeditText(), preedit.left(n));
      QCOMPARE(editor.Text(), text);
      QCOMPARE(editor.CharCount(), chars);
      QCOMPARE(editor.RecountChars(), chars);
      QCOMPARE(editor.LineCount(), lines);
      QCOMPARE(editor.length(), int(text.toUtf8().size()));
    }
    QTest::qWait(0);
    QCOMPARE(edited.count(), 0);
    Commit(editor, commit);
    QVERIFY(!editor.Composing());
    QCOMPARE(editor.Text(), committed);
    QCOMPARE(editor.CharCount(), editor.RecountChars());
    QFETCH(int, added);
    QCOMPARE(editor.CharCount(), chars + added);
    QCOMPARE(edited.count(), 1);
  }

  // A page that closes or a program that ends mid-composition takes Text(): the committed
  // text; ending the composition from outside (new text loaded) drops the preedit.
  void compositionEndedFromOutsideDropsThePreedit() {
    TEditor editor;
    editor.SetText(QStringLiteral("下書き"));
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    Preedit(editor, QStringLiteral("とうきょう"));
    QCOMPARE(editor.Text(), QStringLiteral("下書き"));
    editor.SetText(QStringLiteral("別の原稿"));
    QVERIFY(!editor.Composing());
    QCOMPARE(editor.Text(), QStringLiteral("別の原稿"));
    QCOMPARE(editor.CharCount(), 4);
  }

  // A change made straight through Scintilla while composing (no entry point of the editor
  // saw it) keeps the preedit where it is.
  void changeBesideThePreedit_data() {
    QTest::addColumn<bool>("insert");
    QTest::addColumn<int>("at");  // characters into the text as shown (今日とうは)
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("committed");
    // The preedit とう is composed between 今日 and は.
    QTest::newRow("insert before") << true << 0 << "「" << "「今日は";
    QTest::newRow("insert after") << true << 5 << "」" << "今日は」";
    QTest::newRow("insert right after") << true << 4 << "、" << "今日、は";
    QTest::newRow("delete before") << false << 0 << "今" << "日は";
    QTest::newRow("delete after") << false << 4 << "は" << "今日";
  }
  void changeBesideThePreedit() {
    QFETCH(bool, insert);
    QFETCH(int, at);
    QFETCH(QString, text);
    TEditor editor;
    editor.SetText(QStringLiteral("今日は"));
    SetSelection(editor, 2, 2);
    Preedit(editor, QStringLiteral("とう"));
    const QString shown = QStringLiteral("今日とうは");
    const QByteArray bytes = text.toUtf8();
    const long position = shown.left(at).toUtf8().size();
    if (insert)
      editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, position, bytes.constData());
    else
      editor.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, position, long(bytes.size()));
    QCOMPARE(editor.PreeditText(), QStringLiteral("とう"));
    QTEST(editor.Text(), "committed");
    Commit(editor, QString());
    QTEST(editor.Text(), "committed");
    QCOMPARE(editor.CharCount(), editor.RecountChars());
  }

  void undoTakesBackOneConversion() {
    TEditor editor;
    for (const QString& word : {QStringLiteral("東京"), QStringLiteral("の"),
                                QStringLiteral("日本語")}) {
      Preedit(editor, QStringLiteral("かな"));
      Preedit(editor, QStringLiteral("かなに"));
      Commit(editor, word);
    }
    QCOMPARE(editor.Text(), QStringLiteral("東京の日本語"));
    editor.undo();
    QCOMPARE(editor.Text(), QStringLiteral("東京の"));
    QCOMPARE(editor.CharCount(), 3);
    editor.undo();
    QCOMPARE(editor.Text(), QStringLiteral("東京"));
    editor.redo();
    QCOMPARE(editor.Text(), QStringLiteral("東京の"));
    // Undo while composing: the composition ends first and the history stays whole.
    Preedit(editor, QStringLiteral("にほん"));
    editor.undo();
    QVERIFY(!editor.Composing());
    QCOMPARE(editor.Text(), QStringLiteral("東京"));
    QCOMPARE(editor.CharCount(), editor.RecountChars());
  }

  void replacementAroundTheCaret_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("result");
    QTest::newRow("reconversion before") << "さくらが" << 3 << -3 << 3 << "桜" << "桜が";
    QTest::newRow("after") << "はなが" << 0 << 0 << 2 << "花" << "花が";
    QTest::newRow("beyond BMP before") << "𠮷が" << 2 << -2 << 2 << "吉" << "吉が";
    QTest::newRow("clamped") << "あ" << 1 << -5 << 9 << "亜" << "亜";
  }
  void replacementAroundTheCaret() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, commit);
    TEditor editor;
    editor.SetText(text);
    SetSelection(editor, caret, caret);
    Commit(editor, commit, from, length);
    QTEST(editor.Text(), "result");
    QCOMPARE(editor.CharCount(), editor.RecountChars());
    editor.undo();
    QCOMPARE(editor.Text(), text);
  }

  // The caret past the end of its line: the conversion lands where the caret is shown.
  void composingInVirtualSpace() {
    TEditor editor;
    editor.SetText(QStringLiteral("今日"));
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSELECTIONNCARETVIRTUALSPACE, 0L, 3L);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0L, 3L);
    Preedit(editor, QStringLiteral("と"));
    Preedit(editor, QStringLiteral("とう"));
    QCOMPARE(editor.Text(), QStringLiteral("今日"));
    QCOMPARE(editor.CharCount(), 2);
    Commit(editor, QStringLiteral("東"));
    QCOMPARE(editor.Text(), QStringLiteral("今日   東"));
    QCOMPARE(editor.CharCount(), editor.RecountChars());
    editor.undo();
    QCOMPARE(editor.Text(), QStringLiteral("今日"));
  }

  void compositionOverSelectionReplacesIt() {
    TEditor editor;
    editor.SetText(QStringLiteral("今日は晴れ"));
    SetSelection(editor, 3, 5);
    Preedit(editor, QStringLiteral("あめ"));
    QCOMPARE(editor.Text(), QStringLiteral("今日は"));
    Commit(editor, QStringLiteral("雨"));
    QCOMPARE(editor.Text(), QStringLiteral("今日は雨"));
    editor.undo();
    QCOMPARE(editor.Text(), QStringLiteral("今日は"));
    editor.undo();
    QCOMPARE(editor.Text(), QStringLiteral("今日は晴れ"));
  }

  void readOnlyTakesNoInput() {
    TEditor editor;
    editor.setReadOnly(true);
    Preedit(editor, QStringLiteral("あ"));
    Commit(editor, QStringLiteral("亜"));
    QCOMPARE(editor.Text(), QString());
    QVERIFY(!Ask(editor, Qt::ImEnabled).toBool());
  }

  // ---- every character shows ----

  // As the program starts.
  void initTestCase() {
    InstallFontStack();
    QApplication::setFont(ProgramFont(15));
  }

  void everyCharacterShows_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    const QStringList fields = {"body", "program font", "forms' Gothic", "forms' P Gothic",
                                "search field", "template title", "template text", "blog name",
                                "blog ID"};
    // Beyond the BMP (𠮷 U+20BB7, 𩸽 U+29E3D), JIS X 0213 (㐂, 鷗, 﨑), and an emoji.
    const QStringList texts = {"𠮷", "𩸽", "㐂", "鷗", "﨑", "吉野家の𠮷と鷗外", "😀"};
    for (const QString& field : fields)
      for (const QString& text : texts)
        QTest::newRow(qPrintable(field + " " + text)) << field << text;
  }
  void everyCharacterShows() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    TEditor editor;
    TFrameBlog pane{AppContext()};
    TEditForm form;
    TFormSite dialog{AppContext()};
    const QMap<QString, QFont> fonts = {
        {"body", editor.font()},
        {"program font", ProgramFont(15)},
        {"forms' Gothic", QFont(QStringLiteral("IPAGothic"), 11)},
        {"forms' P Gothic", QFont(QStringLiteral("IPAPGothic"), 10)},
        {"search field", pane.edtFind()->font()},
        {"template title", form.edtTitle->font()},
        {"template text", form.Memo->font()},
        {"blog name", dialog.edtTitle->font()},
        {"blog ID", dialog.edtID->font()},
    };
    QStringList faces;
    QVERIFY2(EveryGlyphShown(fonts.value(field), text, &faces),
             qPrintable(QStringLiteral("an empty box; drawn with %1").arg(faces.join(", "))));
    // Drawn by the program's own faces or the fall-backs it names, not whatever the system
    // happens to pick.
    const QStringList ours = QStringList{"IPAGothic", "IPAPGothic"} + FallbackFamilies();
    for (const QString& face : faces) QVERIFY2(ours.contains(face), qPrintable(face));
  }

  // ---- input method on/off per field ----

  // The dialog itself needs the main window's store to open; its fields are checked here:
  // the name takes the input method like any line edit, ID and password do not.
  void blogDialogLatinFields() {
    TFormSite dialog{AppContext()};
    // What Qt asks before it hands a key to the input method (the widget attribute alone
    // did not turn it off: QLineEdit answers this question itself).
    const auto imEnabled = [](QWidget* field) {
      QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
      QApplication::sendEvent(field, &query);
      return query.value(Qt::ImEnabled).toBool();
    };
    QVERIFY(imEnabled(dialog.edtTitle));
    QVERIFY(!imEnabled(dialog.edtURL));
    QVERIFY(!imEnabled(dialog.edtID));
    QVERIFY(!imEnabled(dialog.edtPassword));
    for (QLineEdit* field : {dialog.edtID, dialog.edtPassword}) {
      QVERIFY(field->inputMethodHints() & Qt::ImhLatinOnly);
      QVERIFY(field->inputMethodHints() & Qt::ImhNoPredictiveText);
    }
    QVERIFY(dialog.edtPassword->inputMethodHints() & Qt::ImhHiddenText);
    QVERIFY(!(dialog.edtTitle->inputMethodHints() & Qt::ImhLatinOnly));
  }

  // ---- with the real input method ----

  void realBodyConversion() {
    REQUIRE_IM();
    QWidget window;
    window.resize(700, 400);
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new TEditor(&window);
    layout->addWidget(editor);
    editor->SetText(QStringLiteral("今日は"));
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QVERIFY(FocusForTyping(editor));
    QSignalSpy edited(editor, &TEditor::TextEdited);
    const int chars = editor->CharCount();

    QVERIFY(TypeKeys(QStringLiteral("toukyou")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->PreeditText(), QStringLiteral("とうきょう"), 10000);
    QCOMPARE(editor->Text(), QStringLiteral("今日は"));
    QCOMPARE(editor->CharCount(), chars);
    QVERIFY(Key(QStringLiteral("space")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->PreeditText(), QStringLiteral("東京"), 10000);
    QCOMPARE(editor->Text(), QStringLiteral("今日は"));
    QCOMPARE(editor->CharCount(), chars);
    QCOMPARE(edited.count(), 0);
    QVERIFY(Key(QStringLiteral("Return")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->Text(), QStringLiteral("今日は東京"), 10000);
    QVERIFY(!editor->Composing());
    QCOMPARE(editor->CharCount(), chars + 2);
    QVERIFY(edited.count() >= 1);

    // Mozc sees 東京 before the caret: the body converts as the title does.
    QCOMPARE(Ask(*editor, Qt::ImSurroundingText).toString(), QStringLiteral("今日は東京"));
    QCOMPARE(Ask(*editor, Qt::ImCursorPosition).toInt(), 5);

    QVERIFY(TypeKeys(QStringLiteral("nihongo")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->PreeditText(), QStringLiteral("にほんご"), 10000);
    QVERIFY(Key(QStringLiteral("space")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->PreeditText(), QStringLiteral("日本語"), 10000);
    QVERIFY(Key(QStringLiteral("Return")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->Text(), QStringLiteral("今日は東京日本語"), 10000);

    // One undo per conversion.
    QVERIFY(Key(QStringLiteral("ctrl+z")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->Text(), QStringLiteral("今日は東京"), 5000);
    QVERIFY(Key(QStringLiteral("ctrl+z")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->Text(), QStringLiteral("今日は"), 5000);
    QCOMPARE(editor->CharCount(), chars);
  }

  // The page closing hides the editor first: the composition is dropped, the input method
  // reset, and nothing is committed into the closed page afterwards.
  void realHiddenMidCompositionDropsThePreedit() {
    REQUIRE_IM();
    QWidget window;
    window.resize(700, 400);
    auto* layout = new QVBoxLayout(&window);
    auto* page = new QWidget(&window);
    auto* pageLayout = new QVBoxLayout(page);
    auto* editor = new TEditor(page);
    pageLayout->addWidget(editor);
    auto* other = new QLineEdit(&window);
    layout->addWidget(page);
    layout->addWidget(other);
    QVERIFY(FocusForTyping(editor));
    QVERIFY(TypeKeys(QStringLiteral("nihongo")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->PreeditText(), QStringLiteral("にほんご"), 10000);
    QVERIFY(Key(QStringLiteral("space")));
    QVERIFY(Key(QStringLiteral("Return")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->Text(), QStringLiteral("日本語"), 10000);
    QVERIFY(TypeKeys(QStringLiteral("toukyou")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->PreeditText(), QStringLiteral("とうきょう"), 10000);
    QSignalSpy edited(editor, &TEditor::TextEdited);
    page->hide();
    QVERIFY(!editor->Composing());
    QCOMPARE(editor->Text(), QStringLiteral("日本語"));
    QTest::qWait(1000);
    QCOMPARE(editor->Text(), QStringLiteral("日本語"));
    QCOMPARE(edited.count(), 0);
    QCOMPARE(other->text(), QString());
  }

  // The candidate list opens below the caret: its window's corner is where the editor said
  // the caret is.
  void realCandidateWindowAtTheCaret() {
    REQUIRE_IM();
    QWidget window;
    window.resize(900, 500);
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new TEditor(&window);
    layout->addWidget(editor);
    editor->SetText(QStringLiteral("一行目の文章です。\r\n二行目は少し長めの文章を書いています。"));
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QVERIFY(FocusForTyping(editor));
    const QList<QRect> before = OtherTopWindows();
    QVERIFY(TypeKeys(QStringLiteral("toukyou")));
    QTRY_COMPARE_WITH_TIMEOUT(editor->PreeditText(), QStringLiteral("とうきょう"), 10000);
    // Two spaces: the first converts, the second opens the candidate list.
    QVERIFY(Key(QStringLiteral("space")));
    QTRY_VERIFY_WITH_TIMEOUT(editor->PreeditText() != QStringLiteral("とうきょう"), 10000);
    QVERIFY(Key(QStringLiteral("space")));
    const QRect caret = Ask(*editor, Qt::ImCursorRectangle).toRect();
    const QPoint caretBottom = editor->mapToGlobal(caret.bottomLeft());
    QRect candidates;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const QRect& r : OtherTopWindows())
            if (!before.contains(r) && r.width() > 20 && r.height() > 20 &&
                r != window.frameGeometry() && !r.contains(window.geometry()))
              candidates = r;
          return candidates.isValid();
        }(),
        10000);
    const QPoint gap = candidates.topLeft() - caretBottom;
    qInfo() << "caret" << caretBottom << "candidate window" << candidates;
    // Near the caret: the panel draws its own margin and shadow around the list.
    QVERIFY2(qAbs(gap.x()) <= 40 && qAbs(gap.y()) <= 40,
             qPrintable(QStringLiteral("candidate window at %1,%2, caret at %3,%4")
                            .arg(candidates.x()).arg(candidates.y())
                            .arg(caretBottom.x()).arg(caretBottom.y())));
    // Cancelled, not committed: Mozc would learn the candidate the second space chose.
    QVERIFY(Key(QStringLiteral("Escape")));
    QVERIFY(Key(QStringLiteral("Escape")));
    QTRY_VERIFY_WITH_TIMEOUT(!editor->Composing(), 10000);
    QCOMPARE(editor->Text(), QStringLiteral("一行目の文章です。\r\n二行目は少し長めの文章を書いています。"));
  }

  void realTitleLikeLineEditsConvert_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("search field") << "search";
    QTest::newRow("template title") << "template title";
    QTest::newRow("template text") << "template text";
  }
  void realTitleLikeLineEditsConvert() {
    REQUIRE_IM();
    QFETCH(QString, field);
    std::unique_ptr<QWidget> owner;
    QWidget* target = nullptr;
    if (field == QLatin1String("search")) {
      auto* pane = new TFrameBlog(AppContext());
      owner.reset(pane);
      target = pane->edtFind();
    } else {
      auto* form = new TEditForm;
      owner.reset(form);
      target = field.endsWith(QLatin1String("title")) ? static_cast<QWidget*>(form->edtTitle)
                                                      : form->Memo;
    }
    QVERIFY(FocusForTyping(target));
    const auto text = [target] {
      if (auto* line = qobject_cast<QLineEdit*>(target)) return line->text();
      return static_cast<QPlainTextEdit*>(target)->toPlainText();
    };
    QVERIFY(TypeKeys(QStringLiteral("toukyou")));
    QVERIFY(Key(QStringLiteral("space")));
    QTest::qWait(500);
    QCOMPARE(text(), QString());  // composing: nothing committed yet
    QVERIFY(Key(QStringLiteral("Return")));
    QTRY_COMPARE_WITH_TIMEOUT(text(), QStringLiteral("東京"), 10000);
  }
};

QTEST_MAIN(TestInputMethod)
#include "test_input_method.moc"
