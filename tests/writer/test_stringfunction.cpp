// Text helpers, the zoom state machine and the body editor's own behaviour.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include "editor.h"
#include "stringfunction.h"
#include "writer.h"

// Lets QList<int> be used as a QTest data column in zoom_data.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// One gesture event written as a word: b<distance> begin, z<distance> zoom, e end,
// t two-finger tap, o a gesture the page does not take.
GestureInfo ParseEvent(const QString& word) {
  // The fields are set in aggregate order; by the format above, 'b', 'z' and 'e' read as begin and
  // end flags plus a distance. For example, "b100" is a zoom begin at distance 100. A tap sets
  // both flags with distance 0, and any other letter gives a gesture of kind Other.
  GestureInfo info;
  const int distance = word.mid(1).toInt();
  switch (word.at(0).unicode()) {
    case 'b': info = {GestureKind::Zoom, true, false, distance}; break;
    case 'z': info = {GestureKind::Zoom, false, false, distance}; break;
    case 'e': info = {GestureKind::Zoom, false, true, distance}; break;
    case 't': info = {GestureKind::TwoFingerTap, true, true, 0}; break;
    default: info = {GestureKind::Other, false, false, 0}; break;
  }
  return info;
}

QString Selected(TEditor& e) { return e.selectedText(); }

}  // namespace

class TestStringFunction : public QObject {
  Q_OBJECT

 private slots:
  // The rows show the counting rules: an ASCII blank, a tab, C0 controls and line breaks count 0.
  // A full-width blank, DEL and punctuation count 1, and a grapheme cluster counts as one
  // character.
  void countChars_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("three hiragana, a blank, three Latin letters") << "あいう abc" << 6;
    QTest::newRow("full-width blank counts") << "\u3000" << 1;
    QTest::newRow("line break counts nothing") << "\r\n" << 0;
    QTest::newRow("lone LF and CR") << "a\nb\rc" << 3;
    QTest::newRow("three half-width katakana") << "ｱｲｳ" << 3;
    // The half-width voiced mark is a separate character, so ｶ, ﾞ, ｷ, ﾞ give 4.
    QTest::newRow("half-width voiced mark counts on its own") << "ｶﾞｷﾞ" << 4;
    QTest::newRow("emoji counts 1") << "😀" << 1;
    QTest::newRow("family emoji is one cluster") << "👨\u200D👩\u200D👧" << 1;
    QTest::newRow("flag is one cluster") << "🇯🇵" << 1;
    QTest::newRow("combining accent joins its letter") << "e\u0301" << 1;
    QTest::newRow("tabs and controls count nothing") << QString("\t\x01\x1f ") << 0;
    QTest::newRow("DEL and punctuation count") << QString("\x7f!。") << 3;
    QTest::newRow("empty") << "" << 0;
    // Seven for 今日は, the full-width blank and 晴れ。; the line break counts nothing. Then It's, fine,
    // the emoji and ! give 4+4+1+1, and the blanks count nothing: 17 in all.
    QTest::newRow("mixed manuscript") << "今日は\u3000晴れ。\r\nIt's  fine 😀!" << 17;
  }
  // The QString count and the count over the same text's UTF-8 bytes must agree.
  void countChars() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QCOMPARE(CountChars(text), count);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(CountCharsUtf8(utf8.constData(), utf8.size()), count);
  }

  void untitledTitle_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("title");
    QTest::newRow("Tuesday") << QDate(2015, 3, 24) << "無題 (2015.03.24[火])";
    QTest::newRow("Sunday") << QDate(2024, 1, 7) << "無題 (2024.01.07[日])";
    QTest::newRow("Saturday") << QDate(2024, 1, 6) << "無題 (2024.01.06[土])";
    QTest::newRow("Monday") << QDate(2024, 1, 8) << "無題 (2024.01.08[月])";
    QTest::newRow("leap day") << QDate(2000, 2, 29) << "無題 (2000.02.29[火])";
    QTest::newRow("Wednesday") << QDate(2025, 12, 31) << "無題 (2025.12.31[水])";
    QTest::newRow("Thursday") << QDate(2026, 1, 1) << "無題 (2026.01.01[木])";
    QTest::newRow("Friday") << QDate(2026, 1, 2) << "無題 (2026.01.02[金])";
  }
  void untitledTitle() {
    QFETCH(QDate, date);
    QFETCH(QString, title);
    // Whatever the system locale says, the weekday is Japanese.
    for (const auto language : {QLocale::English, QLocale::German, QLocale::Japanese}) {
      QLocale::setDefault(QLocale(language));
      QCOMPARE(UntitledTitle(date), title);
    }
    // The default locale goes back to C, so the locales set above do not affect later tests.
    // DateNumber packs year, month and day as the decimal digits yyyymmdd.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(DateNumber(date), date.year() * 10000 + date.month() * 100 + date.day());
  }

  // Every lone CR and every lone LF becomes CR LF, and an existing CR LF stays as it is. LF
  // followed by CR is two breaks, and so is CR followed by CR LF.
  void joinLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("joined");
    QTest::newRow("LF") << "a\nb\n" << "a\r\nb\r\n";
    QTest::newRow("CR") << "a\rb" << "a\r\nb";
    QTest::newRow("CRLF stays") << "a\r\nb" << "a\r\nb";
    QTest::newRow("LF CR is two breaks") << "a\n\rb" << "a\r\n\r\nb";
    QTest::newRow("none") << "abc" << "abc";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("CRLF, then a lone LF") << "a\r\nb\nc" << "a\r\nb\r\nc";
    QTest::newRow("CR at the very end") << "a\r\nb\r" << "a\r\nb\r\n";
    QTest::newRow("CR before CRLF") << "a\r\r\nb" << "a\r\n\r\nb";
  }
  void joinLines() {
    QFETCH(QString, text);
    QFETCH(QString, joined);
    QCOMPARE(JoinLinesCrLf(text), joined);
  }

  // A trailing full stop or a bracket that closes the sentence is left out of the address, while
  // parentheses inside the address are kept. An @ with no name before it, or no domain after it,
  // finds nothing.
  void addresses_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("web address in Japanese text")
        << "詳しくはhttps://example.jp/a?b=1&c=2を見て" << QStringList{"https://example.jp/a?b=1&c=2"};
    QTest::newRow("sentence full stop is not part of it")
        << "See http://example.com/x. Then" << QStringList{"http://example.com/x"};
    QTest::newRow("closing bracket of the sentence")
        << "(http://example.com/wiki/A_(b)) ok" << QStringList{"http://example.com/wiki/A_(b)"};
    QTest::newRow("www without scheme") << "www.example.org です" << QStringList{"www.example.org"};
    QTest::newRow("mail") << "連絡はtaro.y+blog@example.co.jpまで" << QStringList{"taro.y+blog@example.co.jp"};
    QTest::newRow("two") << "a@b.jp and ftp://f.example/" << QStringList{"a@b.jp", "ftp://f.example/"};
    QTest::newRow("at sign alone") << "@home と @ と a@b" << QStringList{};
    QTest::newRow("none") << "ただの文章" << QStringList{};
  }
  void addresses() {
    QFETCH(QString, line);
    QFETCH(QStringList, found);
    QStringList got;
    // Each span is a start and a length in QString units, so mid cuts out exactly the text that
    // was found.
    for (const TextSpan& s : FindAddresses(line)) got << line.mid(s.start, s.length);
    QCOMPARE(got, found);
  }

  // A match includes its quote marks. A mark that is never closed yields no match.
  void quotes_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("one pair") << "he said \"hello\" then" << QStringList{"\"hello\""};
    QTest::newRow("two pairs") << "\"a\" and \"b\"" << QStringList{"\"a\"", "\"b\""};
    QTest::newRow("curly") << "“引用”です" << QStringList{"“引用”"};
    QTest::newRow("unclosed") << "a \" b" << QStringList{};
  }
  void quotes() {
    QFETCH(QString, line);
    QFETCH(QStringList, found);
    QStringList got;
    for (const TextSpan& s : FindQuotes(line)) got << line.mid(s.start, s.length);
    QCOMPARE(got, found);
  }

  // A word is a run of one script class: kanji, hiragana, katakana with the long mark, half-width
  // katakana with its marks, or full-width letters with digits. Punctuation and an emoji stand
  // alone. An index at the line end, such as 5 in "abc\r\n", gives the word before it.
  void wordRange_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("word");
    QTest::newRow("Latin word") << "hello world" << 7 << "world";
    QTest::newRow("kanji run") << "東京都に行く" << 1 << "東京都";
    QTest::newRow("hiragana run") << "東京都にいく" << 4 << "にいく";
    QTest::newRow("katakana with long mark") << "熱いコーヒーを" << 4 << "コーヒー";
    QTest::newRow("half-width katakana") << "ｶﾞｲﾄﾞです" << 1 << "ｶﾞｲﾄﾞ";
    QTest::newRow("punctuation alone") << "あ、い" << 1 << "、";
    QTest::newRow("emoji alone") << "a😀b" << 2 << "😀";
    QTest::newRow("full-width letters") << "ＡＢＣ１２あ" << 0 << "ＡＢＣ１２";
    QTest::newRow("at the line end") << "abc\r\n" << 5 << "abc";
    QTest::newRow("digits and letters") << "x1_y2 z" << 2 << "x1_y2";
  }
  void wordRange() {
    QFETCH(QString, line);
    QFETCH(int, index);
    QFETCH(QString, word);
    const auto range = WordRangeAt(line, index);
    QCOMPARE(line.mid(range.first, range.second - range.first), word);
  }

  // The table of pinch events: sizes after each event, and which events count as handled.
  void zoom_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("closing from 14 stops at 8")
        << 14 << "b100 z90 z80 z70 z60 z50 e" << QList<int>{14, 12, 10, 8, 8, 8, 8};
    QTest::newRow("10 shrinks once") << 10 << "b100 z90 z80" << QList<int>{10, 8, 8};
    QTest::newRow("11 shrinks once") << 11 << "b100 z90 z80" << QList<int>{11, 9, 9};
    QTest::newRow("9 never shrinks") << 9 << "b100 z90" << QList<int>{9, 9};
    QTest::newRow("8 never shrinks") << 8 << "b100 z90" << QList<int>{8, 8};
    QTest::newRow("opening grows after the first event")
        << 14 << "b100 z120 z150 z100" << QList<int>{14, 16, 18, 20};
    QTest::newRow("always against the start distance")
        << 14 << "b100 z150 z90 z99" << QList<int>{14, 16, 14, 12};
    QTest::newRow("stray events after the end change nothing")
        << 14 << "b100 z120 e z150 z50" << QList<int>{14, 16, 16, 16, 16};
    QTest::newRow("a new pinch starts afresh")
        << 14 << "b100 e b50 z40" << QList<int>{14, 14, 14, 12};
    QTest::newRow("two-finger tap is swallowed") << 14 << "t" << QList<int>{14};
  }
  void zoom() {
    QFETCH(int, start);
    QFETCH(QString, events);
    QFETCH(QList<int>, sizes);
    // zoomBase carries the pinch state from one ApplyGesture call to the next. Every listed event
    // must be reported as handled, and a trailing "o" must not be.
    int zoomBase = 0;
    int size = start;
    const QStringList words = events.split(u' ');
    // The two columns must line up one to one: one size per event word.
    QCOMPARE(words.size(), sizes.size());
    for (int i = 0; i < words.size(); ++i) {
      QVERIFY(ApplyGesture(zoomBase, size, ParseEvent(words[i])));
      QCOMPARE(size, sizes[i]);
    }
    QVERIFY(!ApplyGesture(zoomBase, size, ParseEvent(QStringLiteral("o"))));
  }

  // The running count equals a count from scratch after any mix of edits, undo and redo,
  // line breaks split and joined included.
  void runningCountMatchesRecount() {
    // A fixed seed makes every run apply the same 1500 edits. Scintilla positions are UTF-8 byte
    // offsets, so each insertion and deletion is snapped to character starts and never splits a
    // multi-byte character.
    TEditor e;
    QRandomGenerator random(20150324);
    const QStringList pieces{"あ", "abc", " ", "\u3000", "\r\n", "\r", "\n", "😀", "e\u0301",
                             "ｶﾞ", "\t", "https://example.jp/x ", "\"q\"", "東京"};
    for (int step = 0; step < 1500; ++step) {
      const long length = e.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
      // Six out of ten actions insert text (and every action does on an empty text); two delete,
      // one undoes and one redoes.
      const int action = random.bounded(10);
      if (action < 6 || length == 0) {
        // Insert at a character boundary.
        long at = random.bounded(int(length + 1));
        // SCI_POSITIONBEFORE at at+1 moves back to the start of the character that holds byte at.
        // The check below keeps the result within the text.
        at = e.SendScintilla(QsciScintillaBase::SCI_POSITIONBEFORE, at + 1);
        if (at > length) at = length;
        const QByteArray bytes = pieces[random.bounded(pieces.size())].toUtf8();
        e.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, at, bytes.constData());
      } else if (action < 8) {
        long from = e.SendScintilla(QsciScintillaBase::SCI_POSITIONBEFORE, random.bounded(int(length)) + 1);
        // The deletion covers 1 to 8 bytes from its start. Its end is then moved to the end of the
        // character that holds the last byte.
        long to = qMin(length, from + 1 + random.bounded(8));
        to = e.SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, to - 1);
        e.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, from, to - from);
      } else if (action == 8) {
        e.undo();
      } else {
        e.redo();
      }
      // The running count must equal a full recount after every single step, not only at the end.
      QCOMPARE(e.CharCount(), e.RecountChars());
    }
    QCOMPARE(e.CharCount(), CountChars(e.Text()));
    // Two characters; the empty line after the final break counts as a third line. An empty text
    // counts 0 lines, not 1.
    e.SetText(QStringLiteral("一\r\n二\r\n"));
    QCOMPARE(e.CharCount(), 2);
    QCOMPARE(e.LineCount(), 3);
    e.SetText(QString());
    QCOMPARE(e.CharCount(), 0);
    QCOMPARE(e.LineCount(), 0);
  }

  void textIsExact() {
    TEditor e;
    // The NUL and the control character must survive the round trip. Text set through SetText must
    // not be undoable.
    const QString withNul = QStringLiteral("前") + QChar(0) + QStringLiteral("後😀\r\n\x01末");
    e.SetText(withNul);
    QCOMPARE(e.Text(), withNul);
    QCOMPARE(e.CharCount(), CountChars(withNul));
    QVERIFY(!e.isUndoAvailable());
  }

  // Key words: "end" is Ctrl+End, the end of the text; "home-text" goes to the first non-blank of
  // the line; "all" selects everything. Any other word is typed as it is.
  void keysGoIntoTheText_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::newRow("Tab inserts four blanks") << "" << "tab" << "    ";
    // "ab" plus Tab goes to the stop at column 4, which adds two blanks before the x.
    QTest::newRow("Tab goes to the next stop") << "ab" << "end tab x" << "ab  x";
    QTest::newRow("Enter gives CR LF") << "a" << "end enter" << "a\r\n";
    QTest::newRow("auto indent") << "    a" << "end enter b" << "    a\r\n    b";
    // With the caret after eight blanks, Backspace takes away one indent of four, not one blank.
    QTest::newRow("Backspace removes an indent") << "        x" << "home-text bs" << "    x";
    // Two right moves past the line end put the caret in virtual space. Typing there fills the gap
    // with blanks.
    QTest::newRow("caret beyond the line end") << "ab" << "end right right x" << "ab  x";
    QTest::newRow("emoji from a key goes in") << "a" << "end emoji" << "a😀";
    QTest::newRow("emoji replaces the selection") << "ab" << "all emoji" << "😀";
    QTest::newRow("Shift+Tab stays in the editor") << "    a" << "home-text backtab" << "a";
  }
  void keysGoIntoTheText() {
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QWidget window;
    auto* e = new TEditor(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 300);
    window.resize(500, 400);
    e->resize(500, 280);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    e->SetText(before);
    e->setFocus();
    QSignalSpy changed(e, &QsciScintilla::textChanged);
    for (const QString& key : keys.split(u' ')) {
      if (key == "tab") QTest::keyClick(e, Qt::Key_Tab);
      else if (key == "backtab") QTest::keyClick(e, Qt::Key_Backtab, Qt::ShiftModifier);
      else if (key == "enter") QTest::keyClick(e, Qt::Key_Return);
      else if (key == "end") QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
      else if (key == "home-text") e->SendScintilla(QsciScintillaBase::SCI_VCHOME);
      else if (key == "bs") QTest::keyClick(e, Qt::Key_Backspace);
      else if (key == "right") QTest::keyClick(e, Qt::Key_Right);
      else if (key == "all") e->selectAll();
      else if (key == "emoji") {
        // The key code is 0 and only the text is set, like input that comes as a string. The emoji
        // must still go in.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("😀"));
        QCoreApplication::sendEvent(e, &press);
      }
      else QTest::keyClicks(e, key);
    }
    QCOMPARE(e->Text(), after);
    // Tab and Shift+Tab must be used by the editor, not move focus on to the line edit.
    QVERIFY(!other->hasFocus());
    // Others that follow the text (textChanged) hear of every keystroke that changed it.
    QVERIFY(!changed.isEmpty());
  }

  void settings() {
    TEditor e;
    QVERIFY(e.isUtf8());
    QCOMPARE(e.eolMode(), QsciScintilla::EolWindows);
    QCOMPARE(e.wrapMode(), QsciScintilla::WrapNone);
    // The body font is 14 points, both in style 0 and in the default style.
    QCOMPARE(int(e.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, 0)), 14);
    QCOMPARE(int(e.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, QsciScintillaBase::STYLE_DEFAULT)), 14);
    char face[64] = {};
    // The 64-byte buffer starts zeroed, so the name Scintilla writes into it is terminated for
    // QByteArray.
    e.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, 0UL, static_cast<void*>(face));
    QCOMPARE(QByteArray(face), QByteArray("IPAGothic"));
    QVERIFY(e.marginLineNumbers(0));
    const int digits = int(e.SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH,
                                           QsciScintillaBase::STYLE_LINENUMBER, "0000"));
    // The line-number margin must be at least as wide as four digits in its own style. It must
    // grow when the font grows, as checked at the end.
    QVERIFY(e.marginWidth(0) >= digits);
    QVERIFY(e.autoIndent());
    QVERIFY(e.backspaceUnindents());
    QVERIFY(!e.indentationsUseTabs());
    QCOMPARE(e.tabWidth(), 4);
    QCOMPARE(e.contextMenuPolicy(), Qt::DefaultContextMenu);
    QCOMPARE(e.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(e.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Virtual space open to the user is what lets the caret move past a line end in
    // keysGoIntoTheText.
    QVERIFY(e.SendScintilla(QsciScintillaBase::SCI_GETVIRTUALSPACEOPTIONS) &
            QsciScintillaBase::SCVS_USERACCESSIBLE);
    e.SetFontPointSize(20);
    QCOMPARE(int(e.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, 0)), 20);
    QVERIFY(e.marginWidth(0) > digits);
  }

  // Addresses blue and underlined, quoted strings olive, following every edit.
  void highlightFollowsEdits() {
    TEditor e;
    e.SetText(QStringLiteral("日本語 https://example.jp/ok と \"引用\" です\r\n次の行"));
    // Returns the UTF-8 byte offset of the first match in the current text, the unit Scintilla
    // positions use. It is called again after each edit, so offsets follow the changes.
    const auto at = [&](const QString& piece) {
      const QByteArray all = e.Text().toUtf8();
      return int(all.indexOf(piece.toUtf8()));
    };
    const int url = at(QStringLiteral("example"));
    QVERIFY(e.IsUrlAt(url));
    QVERIFY(e.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, TEditor::kIndicUrlLine, url));
    QVERIFY(e.IsQuoteAt(at(QStringLiteral("引用"))));
    QVERIFY(!e.IsUrlAt(at(QStringLiteral("日本語"))));
    QVERIFY(!e.IsQuoteAt(at(QStringLiteral("次"))));
    // Scintilla colours are 0xBBGGRR, so these values are the blue and the olive named above.
    QCOMPARE(int(e.SendScintilla(QsciScintillaBase::SCI_INDICGETFORE, TEditor::kIndicUrl)), 0xFF0000);
    QCOMPARE(int(e.SendScintilla(QsciScintillaBase::SCI_INDICGETFORE, TEditor::kIndicQuote)), 0x008080);
    // Breaking the address with a blank ends the highlight there.
    e.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, at(QStringLiteral("ok")), " ");
    QVERIFY(!e.IsUrlAt(at(QStringLiteral("ok"))));
    QVERIFY(e.IsUrlAt(at(QStringLiteral("example"))));
    // Typing an address on the next line highlights it.
    e.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, 14, " mail@a.co.jp");
    QVERIFY(e.IsUrlAt(at(QStringLiteral("mail@"))));
    // Removing a quote mark removes the olive.
    const int quote = at(QStringLiteral("\""));
    e.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, quote, 1);
    QVERIFY(!e.IsQuoteAt(at(QStringLiteral("引用"))));
  }

  void doubleClickSelects_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clickOn");
    QTest::addColumn<QString>("selected");
    QTest::newRow("inside a web address")
        << "見て https://example.jp/a?b=1 です" << "example" << "https://example.jp/a?b=1";
    QTest::newRow("inside a mail address")
        << "連絡は taro@example.co.jp まで" << "example" << "taro@example.co.jp";
    QTest::newRow("ordinary word") << "hello world" << "orld" << "world";
    QTest::newRow("kanji run") << "東京都に行く" << "京" << "東京都";
  }
  void doubleClickSelects() {
    QFETCH(QString, text);
    QFETCH(QString, clickOn);
    QFETCH(QString, selected);
    TEditor e;
    e.resize(600, 300);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.SetText(text);
    // The byte position of the first match. The click point is moved 3 px right and 5 px down from
    // the character's origin, so it falls inside the glyph.
    const long position = e.Text().toUtf8().indexOf(clickOn.toUtf8());
    const QPoint point(int(e.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, position)) + 3,
                       int(e.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, position)) + 5);
    QSignalSpy spy(&e, &TEditor::DoubleClicked);
    QTest::mouseDClick(e.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QCOMPARE(spy.size(), 1);
    // The double-click only reports a position. Selecting is done by SelectTokenAt: it takes the
    // whole address when the position lies in one, and otherwise the word.
    e.SelectTokenAt(spy.first().first().toInt());
    QCOMPARE(Selected(e), selected);
    // With text selected, a double-click leaves the selection alone.
    e.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0, 1);
    const QString before = Selected(e);
    e.SelectTokenAt(int(position));
    QCOMPARE(Selected(e), before);
  }

  // A real two-finger pinch (touch events through the window) reaches the page's zoom.
  void pinchThroughTouch_data() {
    QTest::addColumn<int>("spread");
    QTest::addColumn<bool>("larger");
    QTest::newRow("fingers apart") << 60 << true;
    QTest::newRow("fingers together") << -60 << false;
  }
  void pinchThroughTouch() {
    QFETCH(int, spread);
    QFETCH(bool, larger);
    TFormWriter page;
    page.resize(700, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The touch device is static and created once for the whole run.
    static QPointingDevice* device = QTest::createTouchDevice();
    QWindow* window = page.windowHandle();
    // Touch points go to the window, so a point in the editor's viewport is mapped into the page's
    // coordinates.
    const QPoint centre = page.RichEdit->viewport()->mapTo(&page, QPoint(200, 150));
    QPoint a = centre - QPoint(80, 0);
    QPoint b = centre + QPoint(80, 0);
    QTest::touchEvent(window, device).press(0, a).press(1, b);
    for (int step = 1; step <= 6; ++step) {
      // Each of the six steps moves each finger spread/6 = 10 px. The fingers start 160 px apart,
      // so they end up 280 px apart for +60 or 40 px apart for -60.
      a -= QPoint(spread / 6, 0);
      b += QPoint(spread / 6, 0);
      QTest::touchEvent(window, device).move(0, a).move(1, b);
      QTest::qWait(5);
    }
    QTest::touchEvent(window, device).release(0, a).release(1, b);
    QTest::qWait(20);
    const int size = page.RichEdit->FontPointSize();
    QVERIFY2(larger ? size > 14 : size < 14, qPrintable(QString::number(size)));
    // After the release, ZoomBase must be back at -1.
    QCOMPARE(page.ZoomBase, -1);
  }

  // The menu never opens on the right press (gestures draw with the right button); a plain
  // right click shows it at the release, a stroke shows none.
  void contextMenuOnlyAtRelease_data() {
    QTest::addColumn<int>("moveBy");
    QTest::addColumn<bool>("menu");
    QTest::newRow("plain click") << 0 << true;
    QTest::newRow("stroke") << 60 << false;
  }
  void contextMenuOnlyAtRelease() {
    QFETCH(int, moveBy);
    QFETCH(bool, menu);
    TEditor e;
    e.resize(400, 300);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    bool popupSeen = false;
    QStringList menuCaptions;
    QTimer watch;
    watch.setInterval(5);
    // The timer keeps firing inside the menu's own event loop. It records the captions that are
    // not separators and closes the popup, so the test is not blocked.
    connect(&watch, &QTimer::timeout, [&] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        popupSeen = true;
        QStringList captions;
        for (QAction* a : popup->actions())
          if (!a->isSeparator()) captions << a->text();
        menuCaptions = captions;
        popup->close();
      }
    });
    watch.start();
    // Through the window, as real input comes: the toolkit asks for the menu on the press.
    QWindow* window = e.windowHandle();
    const QPoint from = e.viewport()->mapTo(&e, QPoint(100, 100));
    // Input goes through the window, as real input does, so the toolkit's request for a menu on
    // the press is really made.
    QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, from);
    QTest::qWait(30);
    QVERIFY2(!popupSeen, "a menu opened on the press");
    if (moveBy) QTest::mouseMove(window, from + QPoint(0, moveBy));
    QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, from + QPoint(0, moveBy));
    QTest::qWait(30);
    QCOMPARE(popupSeen, menu);
    if (menu)
      QCOMPARE(menuCaptions, (QStringList{"元に戻す(&U)", "やり直し(&R)", "切り取り(&T)", "コピー(&C)",
                                          "貼り付け(&P)", "削除(&D)", "すべて選択(&A)"}));
  }

  // The results match origin + round(pitch × column), with halves rounded up. For example, 0 +
  // 9.47 × 70 = 662.9 gives 663, and -95 + 9.47 × 20 = 94.4 gives 94.
  void rulerX_data() {
    QTest::addColumn<int>("origin");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("x");
    // Column 0 is the origin itself; 40 + 9 × 10 gives 130 for column 10.
    QTest::newRow("column 0 is the origin") << 40 << 9.0 << 0 << 40;
    QTest::newRow("whole pitch") << 40 << 9.0 << 10 << 130;
    // 1.5 scale: 9.47 a column; a rounded pitch of 9 would put column 70 at 670, 33 short.
    QTest::newRow("fractional pitch, far column") << 0 << 9.47 << 70 << 663;
    QTest::newRow("fractional pitch rounds half up") << 0 << 9.5 << 1 << 10;
    QTest::newRow("scrolled: origin left of the text") << -95 << 9.47 << 20 << 94;
  }
  void rulerX() {
    QFETCH(int, origin);
    QFETCH(double, pitch);
    QFETCH(int, column);
    QFETCH(int, x);
    QCOMPARE(TEditor::RulerX(origin, pitch, column), x);
  }

  // The ruler's marks stand where the text's columns are, at every scale (CTest runs this
  // case again with QT_SCALE_FACTOR=1.5, where a column is not a whole pixel).
  void rulerFollowsTheText() {
    TEditor e;
    e.resize(1400, 300);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    // The text is one line of 120 equal characters, so every listed column exists.
    e.SetText(QString(120, QLatin1Char('x')));
    const int origin = e.PositionX(0);
    for (int column : {1, 10, 35, 70, 100, 120}) {
      const int text = e.PositionX(column);
      const int mark = TEditor::RulerX(origin, e.ColumnPitch(), column);
      // Each mark may be at most 1 px from where the text's column really starts. The message
      // shows the pitch, to explain any drift.
      QVERIFY2(qAbs(mark - text) <= 1, qPrintable(QStringLiteral("column %1: mark %2, text %3 (pitch %4)")
                                                     .arg(column).arg(mark).arg(text)
                                                     .arg(e.ColumnPitch())));
    }
  }
};

QTEST_MAIN(TestStringFunction)
#include "test_stringfunction.moc"
