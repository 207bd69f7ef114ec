// The side bar with its panes, the manuscript list pane and the on-screen keyboard.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "quillet_testing.h"
#include "Database.h"
#include "dialog.h"
#include "frameBlogList.h"
#include "keyboard.h"
#include "main.h"
#include "message1.h"
#include "sidebar.h"
#include "StoreReader.h"

namespace {

}  // namespace

// Each case gets a fresh temporary store. init() fills it with three manuscripts and shows the
// main form, the case works the side bar, list pane or keyboard through the form's accessors, and
// cleanup() tears everything down and resets the shared notice box.
class TestSideBar : public QObject {
  Q_OBJECT

  QTemporaryDir* dir = nullptr;
  // Passed to TMainForm and deleted only after the form in cleanup(), so the form is gone before
  // its store.
  Database* store = nullptr;
  TMainForm* w = nullptr;

  // Stores a manuscript; dates order the list (UPDATEDATE, then CREATEDATE).
  QString Put(const QString& title, const QString& body, int state, int updated) {
    MEMO_INFO m;
    m.CODE = store->MakeCode(2);
    m.TITLE = title;
    m.MEMO = body;
    m.STATE = state;
    m.CREATEDATE = 20240101;
    m.UPDATEDATE = updated;
    // qFatal stops the whole run, because a case missing its rows would fail for a misleading
    // reason.
    if (!store->InsertMemo(m)) qFatal("insert failed");
    return m.CODE;
  }

  QStringList Titles(TFrameBlog* pane) {
    QStringList titles;
    QAbstractItemModel* model = pane->lstMeisai()->model();
    // Reads column 0's display text in model order, so comparisons check the order as well as the
    // contents.
    for (int i = 0; i < model->rowCount(); ++i) titles << model->index(i, 0).data().toString();
    return titles;
  }

  // The list arrives from the reader's thread: wait for it as the user would.
  static bool Loaded(TFrameBlog* pane) {
    // Polls Loading() while spinning the event loop, for at most 5000 ms. It returns false on
    // timeout; OpenList ignores that result, but the cases check it with QVERIFY.
    return QTest::qWaitFor([pane] { return !pane->Loading(); }, 5000);
  }
  TFrameBlog* OpenList() {
    // A State of 1 means open, as oneItemOpenAtATime checks, so the item is opened only when it is
    // not already open.
    if (w->sFrameBar1->State(1) != 1) w->sFrameBar1->OpenItem(1);
    TFrameBlog* pane = w->MemoListPane();
    // MemoListPane may return null; the wait is then skipped and the callers QVERIFY the pane.
    if (pane) Loaded(pane);
    return pane;
  }

  void DoubleClick(TFrameBlog* pane, int row) {
    QListView* list = pane->lstMeisai();
    // Sets the current index and calls the slot directly instead of sending mouse events, because
    // the slot acts on the current index.
    list->setCurrentIndex(list->model()->index(row, 0));
    pane->lstMeisaiDblClick();
  }

 private slots:
  void initTestCase() { CreateDialogForms(); }
  void cleanupTestCase() { DestroyDialogForms(); }
  void init() {
    dir = new QTemporaryDir;
    store = new Database(dir->path());
    store->OpenStore();
    // Two drafts (state 0) and one posted manuscript (state 1). The drafts' update dates, 20240310
    // and 20240301, decide their order on the list.
    Put(QStringLiteral("新しい下書き"), QStringLiteral("東京の話"), 0, 20240310);
    Put(QStringLiteral("古い下書き"), QStringLiteral("大阪の話"), 0, 20240301);
    Put(QStringLiteral("投稿した記事"), QStringLiteral("京都と東京"), 1, 20240305);
    w = new TMainForm(store);
    w->show();
  }
  void cleanup() {
    delete w;
    delete store;
    delete dir;
    // FormMsg1 outlives every case, so stopping its close timer and hiding it keeps one case's
    // notice out of the next.
    FormMsg1()->timeClose->stop();
    FormMsg1()->hide();
  }

  void oneItemOpenAtATime() {
    TFrameBar* bar = w->sFrameBar1;
    QCOMPARE(bar->Count(), 3);
    QCOMPARE(bar->Title(0)->text(), QStringLiteral("ブックマーク"));
    QCOMPARE(bar->Title(1)->text(), QStringLiteral("原稿一覧"));
    QCOMPARE(bar->Title(2)->text(), QStringLiteral("ＲＳＳフィード"));
    QCOMPARE(bar->Title(0)->height(), 50);
    QCOMPARE(bar->OpenIndex(), -1);
    bar->Title(0)->click();
    // The QPointer turns null when the pane is deleted, which lets the later check prove that
    // opening item 2 destroyed item 0's pane.
    QPointer<QWidget> web = bar->Pane(0);
    QVERIFY(web);
    QCOMPARE(web->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
             QStringLiteral("Web:現在、この機能を開発中です。"));
    bar->Title(2)->click();
    QVERIFY(!web);  // closing an item destroys its pane
    QCOMPARE(bar->State(0), 0);
    QCOMPARE(bar->State(2), 1);
    QCOMPARE(bar->Pane(2)->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
             QStringLiteral("RSS:現在、この機能を開発中です。"));
  }

  void listStartsWithDraftsLeastRecentFirst() {
    TFrameBlog* pane = OpenList();
    QVERIFY(pane);
    QVERIFY(pane->rbTest()->isChecked());
    // The drafts button starts checked, and the older update (20240301) comes before the newer one
    // (20240310).
    QCOMPARE(Titles(pane), (QStringList{"古い下書き", "新しい下書き"}));
    // Each radio click starts a new read, so Loaded must be awaited before the titles are read.
    pane->rbPost()->click();
    QVERIFY(Loaded(pane));
    QCOMPARE(Titles(pane), (QStringList{"投稿した記事"}));
    pane->rbTest()->click();
    QVERIFY(Loaded(pane));
    QCOMPARE(Titles(pane), (QStringList{"古い下書き", "新しい下書き"}));
  }

  // A long list shows its first screen as soon as the read has it, then adds the rest after
  // it: the view never waits for all of a large store.
  void longListShowsItsFirstScreenFirst() {
    // Twice the first screen plus 17, so the rows after the first screen are more than a screen's
    // worth and not an exact multiple of it.
    constexpr int kDrafts = int(StoreReader::kFirstRows) * 2 + 17;
    QList<MEMO_INFO> memos(kDrafts);
    QList<MEMO_INFO*> pointers;
    for (int i = 0; i < kDrafts; ++i) {
      memos[i].TITLE = QStringLiteral("下書き%1").arg(i);
      memos[i].MEMO = QStringLiteral("本文");
      // The dates cycle through 28 days, so many rows share an update date and the tie order is
      // checked against FillMemoList.
      memos[i].CREATEDATE = memos[i].UPDATEDATE = 20230101 + i % 28;
      pointers << &memos[i];
    }
    QVERIFY(!store->StoreMemos(pointers).contains(false));
    w->sFrameBar1->OpenItem(1);
    TFrameBlog* pane = w->MemoListPane();
    QVERIFY(pane);
    QAbstractItemModel* model = pane->lstMeisai()->model();
    QList<int> shown;  // the rows on the list after each change of it
    // Connected before the wait so that every reset and insert during the read is recorded. The
    // expected record is one reset holding the first screen, then one insert bringing the total.
    connect(model, &QAbstractItemModel::modelReset, this, [&] { shown << model->rowCount(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [&] { shown << model->rowCount(); });
    QVERIFY(Loaded(pane));
    const int all = kDrafts + 2;  // and the two of init()
    QCOMPARE(shown, (QList<int>{int(StoreReader::kFirstRows), all}));
    QStringList expected;
    for (const ListRow& row : store->FillMemoList(0)) expected << row.title;
    QCOMPARE(Titles(pane), expected);
    // The last row's code must match the store's, so codes stay aligned with titles after the rows
    // added later.
    QCOMPARE(pane->MemoCode(all - 1), store->FillMemoList(0).last().code);
  }

  void reopeningTheItemStartsAfresh() {
    TFrameBlog* pane = OpenList();
    pane->rbPost()->click();
    QVERIFY(Loaded(pane));
    pane->edtFind()->setText(QStringLiteral("東京"));
    // Clicking another title closes item 1 and destroys its pane, so reopening builds a new pane
    // with the default radio button and an empty search field.
    w->sFrameBar1->Title(0)->click();  // ブックマーク
    w->sFrameBar1->Title(1)->click();  // 原稿一覧 again
    pane = w->MemoListPane();
    QVERIFY(Loaded(pane));
    QVERIFY(pane->rbTest()->isChecked());
    QVERIFY(pane->edtFind()->text().isEmpty());
    QCOMPARE(Titles(pane), (QStringList{"古い下書き", "新しい下書き"}));
  }

  void hidingTheSideBarKeepsItsPane() {
    TFrameBlog* pane = OpenList();
    w->acSideBarExecute();
    // The same object after hiding and showing means the pane was kept, not rebuilt.
    QCOMPARE(w->MemoListPane(), pane);
    w->acSideBarExecute();
    QCOMPARE(w->MemoListPane(), pane);
  }

  void search_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("titles");  // empty with noticed=false: nothing happened
    QTest::addColumn<bool>("noticed");
    QTest::newRow("both states") << "東京" << QStringList{"投稿した記事", "新しい下書き"} << true;
    QTest::newRow("blanks trimmed") << "  大阪\t" << QStringList{"古い下書き"} << true;
    QTest::newRow("nothing found") << "札幌" << QStringList{} << true;
    // A word made only of blanks runs no search and shows no notice, so the drafts stay listed.
    QTest::newRow("blank word") << "   " << QStringList{"古い下書き", "新しい下書き"} << false;
    // U+3000 is not trimmed as a blank here, so it is searched for and finds nothing.
    QTest::newRow("full-width blank is a word") << "\u3000" << QStringList{} << true;
  }
  void search() {
    QFETCH(QString, word);
    QFETCH(QStringList, titles);
    QFETCH(bool, noticed);
    TFrameBlog* pane = OpenList();
    // Hidden first, so the visibility check reflects only this search.
    FormMsg1()->hide();
    pane->edtFind()->setText(word);
    pane->btnFind()->click();
    QVERIFY(Loaded(pane));
    QCOMPARE(FormMsg1()->isVisible(), noticed);
    if (noticed) QCOMPARE(FormMsg1()->Message(), QStringLiteral("フリーワードで原稿を検索しました"));
    QStringList got = Titles(pane);
    // Both lists are sorted because this case checks which manuscripts match, not their order.
    got.sort();
    titles.sort();
    QCOMPARE(got, titles);
    QVERIFY(pane->rbTest()->isChecked());  // the radio buttons do not change
  }

  void enterInSearchMovesFocusOnly() {
    TFrameBlog* pane = OpenList();
    // Key events need an active window with a focused field.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    pane->edtFind()->setFocus();
    pane->edtFind()->setText(QStringLiteral("東京"));
    QTest::keyClick(pane->edtFind(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), pane->btnFind());
    // The titles are unchanged and no notice is up, so Return only moved the focus.
    QCOMPARE(Titles(pane), (QStringList{"古い下書き", "新しい下書き"}));  // no search ran
    QVERIFY(!FormMsg1()->isVisible());
  }

  void doubleClickOpensOnceAndSwitches() {
    TFrameBlog* pane = OpenList();
    DoubleClick(pane, 0);
    QCOMPARE(w->PageControl->count(), 1);
    QCOMPARE(w->OpenMemoCodes().size(), 1);
    // A second page becomes current, so the next double click must switch back to index 0 rather
    // than add a page.
    w->AddPage(PAGE_WEB, QString());
    QCOMPARE(w->PageControl->currentIndex(), 1);
    DoubleClick(pane, 0);  // already open: switch to it
    QCOMPARE(w->PageControl->count(), 2);
    QCOMPARE(w->PageControl->currentIndex(), 0);
    QCOMPARE(w->btnTeikei->isVisibleTo(w), true);  // ribbon refreshed for the writer page
  }

  void emptyPartOfListDoesNothing() {
    TFrameBlog* pane = OpenList();
    pane->lstMeisai()->setCurrentIndex(QModelIndex());
    // With an invalid current index, the slot must open nothing.
    pane->lstMeisaiDblClick();
    QCOMPARE(w->PageControl->count(), 0);
  }

  void sideBarToggleFollowsStateTable() {
    QCOMPARE(w->acSideBar->text(), QStringLiteral("サイドバー"));
    QVERIFY(w->sFrameBar1->isVisibleTo(w));
    QVERIFY(!w->pnlKeyboard->isVisibleTo(w));
    const struct {
      const char* caption;
      bool sideBar;
    } steps[] = {{"サイドバーON", false}, {"サイドバーOFF", true}, {"サイドバーON", false}};
    for (const auto& step : steps) {
      w->acSideBar->trigger();
      QCOMPARE(w->acSideBar->text(), QString::fromUtf8(step.caption));
      QCOMPARE(w->sFrameBar1->isVisibleTo(w), step.sideBar);
      QCOMPARE(w->pnlKeyboard->isVisibleTo(w), !step.sideBar);
    }
  }

  void keyboardTypesIntoFocusedControl() {
    w->acSideBar->trigger();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    TTouchKeyboard* kb = w->TouchKeyboard();
    // Parented to the side bar, so both targets are deleted with the main form.
    auto* line = new QLineEdit(w->sFrameBar1);
    auto* editor = new QsciScintilla(w->sFrameBar1);
    editor->setUtf8(true);
    for (QWidget* target : {static_cast<QWidget*>(line), static_cast<QWidget*>(editor)}) {
      target->show();
      target->setFocus();
      QCOMPARE(QApplication::focusWidget(), target);
      // Traced: Shift then h gives "H", then "i" and a space, x is typed and removed by Backspace,
      // 1 is typed, and Shift then 1 gives "!", for "Hi 1!".
      for (const char* key : {"Shift", "h", "i", "Space", "x", "Backspace", "1", "Shift", "1"})
        QTest::mouseClick(kb->Key(QLatin1String(key)), Qt::LeftButton);
      QCOMPARE(QApplication::focusWidget(), target);  // no key took the focus
      const QString text = target == line ? line->text() : editor->text();
      QCOMPARE(text, QStringLiteral("Hi 1!"));
    }
    // Shift acts on one key only, so it is off again after the last keystroke and the layout is
    // still Standard.
    QVERIFY(!kb->ShiftOn());
    QCOMPARE(kb->Layout(), QStringLiteral("Standard"));
  }

  void keyboardTypesIntoModalDialog() {
    w->acSideBar->trigger();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    TTouchKeyboard* kb = w->TouchKeyboard();
    QDialog dialog;  // a window of its own, as the boxes of the program are
    auto* field = new QLineEdit(&dialog);
    QString typed;
    bool floated = false;
    // Runs from inside dialog.exec()'s own loop, since exec() blocks until the dialog is accepted.
    quillet_testing::AnswerNextModal([&](QWidget*) {
      dialog.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&dialog));
      field->setFocus();
      // Recorded while the dialog is up and checked after exec() returns, because QVERIFY inside
      // the lambda cannot fail the case from there.
      floated = kb->FloatingFor() == &dialog;
      for (const char* key : {"k", "y", "o", "u"})
        QTest::mouseClick(kb->Key(QLatin1String(key)), Qt::LeftButton);
      typed = field->text();
      dialog.accept();
    });
    dialog.exec();
    QVERIFY(floated);
    QCOMPARE(typed, QStringLiteral("kyou"));
    // Back in its panel once the dialog is gone.
    QCOMPARE(kb->parentWidget(), w->pnlKeyboard);
    // Once the dialog is gone, the keyboard is back in pnlKeyboard, visible, and floating for no
    // window.
    QVERIFY(kb->isVisibleTo(w));
    QVERIFY(!kb->FloatingFor());
  }
};

// Creates the application and runs every private slot, with init() and cleanup() around each case.
QTEST_MAIN(TestSideBar)
#include "test_sidebar.moc"
