// The main window and its page registry: tabs, ribbon, reordering, wheel, Enter routing.
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "quillet_testing.h"
#include "Database.h"
#include "dialog.h"
#include "main.h"
#include "message2.h"
#include "fontstack.h"
#include "skin.h"

namespace {

using quillet_testing::AnswerNextModal;

// Which of the seven page-dependent buttons are visible, in table order.
QString RibbonState(TMainForm& w) {
  QString s;
  for (QToolButton* b : {w.btnBack, w.btnNext, w.btnHome, w.btnUpdate, w.btnTeikei, w.btnExit,
                         w.btnClose})
    s += b->isVisibleTo(&w) ? QLatin1Char('1') : QLatin1Char('0');
  return s;
}

}  // namespace

class TestApp : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  Database* store = nullptr;
  TMainForm* w = nullptr;

  // The registry invariant: one page per tab, in tab order.
  void CheckRegistry() {
    QCOMPARE(w->OpenPages().size(), w->PageControl->count());
    for (int i = 0; i < w->PageControl->count(); ++i) {
      QVERIFY(w->PageAt(i));
      QCOMPARE(w->PageAt(i)->Widget(), w->PageControl->widget(i));
    }
    QVERIFY(!w->PageBusy);
  }
  bool OptionOpen() const {
    for (Page* page : w->OpenPages())
      if (page->Kind() == PAGE_OPTION) return true;
    return false;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    store = new Database(dir.path());
    store->OpenStore();
    CreateDialogForms();
  }
  void cleanupTestCase() {
    DestroyDialogForms();
    delete store;
  }
  void init() {
    w = new TMainForm(store);
    w->show();
  }
  void cleanup() {
    delete w;
    w = nullptr;
  }

  // The window's first drawing has the program's style but not yet the forms' style sheet,
  // which comes right after. The chrome must look the same with and without it: a rule that
  // reached the chrome would change the window under the user's eyes.
  void chromeIsTheSameBeforeAndAfterTheFormsSheet() {
    const QString fusion = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const auto restore = qScopeGuard([&] {
      qApp->setStyleSheet(QString());
      QApplication::setStyle(QStyleFactory::create(fusion));
      QApplication::setPalette(palette);
      QApplication::setFont(font);
    });
    // Dressed as the program dresses itself before its window.
    InstallFontStack();
    QApplication::setFont(ProgramFont(15));
    ApplySkinStyle();
    delete w;  // made again in that dress, as the program makes its window
    w = new TMainForm(store);
    w->resize(1000, 600);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QImage before = w->grab().toImage();
    // Drawn by the style: the window's ground and the selected ribbon tab.
    QCOMPARE(before.pixel(before.width() / 2, 60), chrome::kWindow);
    QCOMPARE(before.pixel(60, 10), chrome::kTabSelected);
    ApplySkinSheet(*qApp);
    QCoreApplication::sendPostedEvents();
    const QImage after = w->grab().toImage();
    QVERIFY(!qApp->styleSheet().isEmpty());
    QCOMPARE(after.size(), before.size());
    QVERIFY2(after == before, "the forms' style sheet changed the chrome");
  }

  void startsWithTheStartRibbon() {
    QCOMPARE(RibbonState(*w), QStringLiteral("0000110"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Quillet"));
    QCOMPARE(w->sPageControl1->tabText(0), QStringLiteral("ホーム"));
    QCOMPARE(w->sPageControl1->tabText(1), QStringLiteral("表示"));
    QVERIFY(!w->pnlKeyboard->isVisibleTo(w));
    QStringList hints;
    for (QAction* a : w->ActionList) hints << a->property("hint").toString();
    QCOMPARE(hints, (QStringList{"2", "26", "1", "4", "6", "", ""}));
    QCOMPARE(w->acCreateNewWeb->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QCOMPARE(w->acCloseActivePage->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    QCOMPARE(w->acCreateNewBlog->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));
  }

  // OpenGL (and its driver, 50 MB for the software one) is set up by the first web page,
  // never by the start of a program that may not show one.
  void openGlWaitsForTheFirstWebPage() {
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(!QOpenGLContext::globalShareContext());
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    w->AddPage(PAGE_WRITER, QString());
    QVERIFY(!QOpenGLContext::globalShareContext());
    if (!w->AddPage(PAGE_WEB, QStringLiteral("NONE"))) QSKIP("the browser module did not load");
    QOpenGLContext any;
    if (!QOpenGLContext::globalShareContext() && !any.create())
      QSKIP("no OpenGL on this platform");
    QVERIFY(QOpenGLContext::globalShareContext());
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
  }

  // Every writer tab shows the one icon made for the run: an icon rebuilt for each tab read
  // its artwork again and left pixmaps of its own behind with every page.
  void writerTabsShareTheirIcon() {
    w->AddPage(PAGE_WRITER, QString());
    w->AddPage(PAGE_WRITER, QString());
    const QIcon first = w->PageControl->tabIcon(0);
    QVERIFY(!first.isNull());
    QCOMPARE(w->PageControl->tabIcon(1).cacheKey(), first.cacheKey());
    QCOMPARE(w->acCreateNewBlog->icon().cacheKey(), first.cacheKey());
  }

  void ribbonFollowsActiveKind() {
    w->AddPage(PAGE_WEB, QString());
    QCOMPARE(RibbonState(*w), QStringLiteral("1111011"));
    w->AddPage(PAGE_WRITER, QString());
    QCOMPARE(RibbonState(*w), QStringLiteral("0000111"));
    QCOMPARE(w->PageControl->tabText(1), QStringLiteral("無題の原稿"));
    w->PageControl->setCurrentIndex(0);  // the user selects the web tab
    QCOMPARE(RibbonState(*w), QStringLiteral("1111011"));
    w->sSpeedButton1Click();
    QCOMPARE(RibbonState(*w), QStringLiteral("0000011"));
    QCOMPARE(w->PageControl->tabText(2), QStringLiteral("設定画面"));
    CheckRegistry();
  }

  void closingTheOnlyTabHidesPageButtons() {
    w->AddPage(PAGE_WRITER, QString());
    w->acCloseActivePage->trigger();
    QCOMPARE(w->PageControl->count(), 0);
    QCOMPARE(w->PageControl->currentIndex(), -1);
    QCOMPARE(RibbonState(*w), QStringLiteral("0000010"));
    QVERIFY(w->btnNewPage->isVisibleTo(w));
    w->acCloseActivePage->trigger();  // Ctrl+W with no tab does nothing
    QCOMPARE(w->PageControl->count(), 0);
    CheckRegistry();
  }

  void closingAnInactiveTabActivatesTheLast() {
    w->AddPage(PAGE_WEB, QString());
    w->AddPage(PAGE_WRITER, QString());
    w->AddPage(PAGE_WEB, QString());
    w->PageControl->setCurrentIndex(0);
    QPointer<QWidget> middle = w->Pages()[1];
    w->ClosePage(1);
    QVERIFY(!middle);  // destroyed inside ClosePage
    QCOMPARE(w->PageControl->count(), 2);
    QCOMPARE(w->PageControl->currentIndex(), 1);
    CheckRegistry();
  }

  void dragDropReorders_data() {
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("dropOn");
    QTest::addColumn<QString>("order");
    QTest::newRow("A on C") << 0 << 2 << "BCA";
    QTest::newRow("A on right neighbour") << 0 << 1 << "BAC";
    QTest::newRow("C on A") << 2 << 0 << "CAB";
    QTest::newRow("on itself") << 1 << 1 << "ABC";
  }
  void dragDropReorders() {
    QFETCH(int, active);
    QFETCH(int, dropOn);
    QFETCH(QString, order);
    const int kinds[] = {PAGE_WEB, PAGE_WRITER, PAGE_WEB};
    for (int i = 0; i < 3; ++i) {
      w->AddPage(kinds[i], QString());
      w->Pages().last()->setProperty("name", QString(QChar('A' + i)));
    }
    w->PageControl->setCurrentIndex(active);
    QWidget* moved = w->Pages()[active];
    w->PageControlDragDrop(w->PageControl->tabBar()->tabRect(dropOn).center());
    QString got;
    for (QWidget* p : w->Pages()) got += p->property("name").toString();
    QCOMPARE(got, order);
    QCOMPARE(w->Pages()[w->PageControl->currentIndex()], moved);
    CheckRegistry();
  }

  void closeAfterReorderClosesTheRightPage() {
    for (int i = 0; i < 3; ++i) {
      w->AddPage(i == 1 ? PAGE_WRITER : PAGE_WEB, QString());
      w->Pages().last()->setProperty("name", QString(QChar('A' + i)));
    }
    w->PageControl->setCurrentIndex(0);
    w->PageControlDragDrop(w->PageControl->tabBar()->tabRect(2).center());  // B, C, A
    QPointer<QWidget> b = w->Pages()[0];
    QCOMPARE(b->property("name").toString(), QStringLiteral("B"));
    w->ClosePage(0);
    QVERIFY(!b);
    w->PageControl->setCurrentIndex(0);  // the user selects C, a web page
    QCOMPARE(w->Pages()[0]->property("name").toString(), QStringLiteral("C"));
    QCOMPARE(RibbonState(*w), QStringLiteral("1111011"));
    CheckRegistry();
  }

  // Opening a page runs no other work in between: a request queued meanwhile opens its
  // page only afterwards, never inside the half-built one.
  void addPageRunsNothingElseMeanwhile() {
    QTimer::singleShot(0, w, [this] { w->AddPage(PAGE_WRITER, QString()); });
    w->AddPage(PAGE_WEB, QString());
    QCOMPARE(w->PageControl->count(), 1);
    CheckRegistry();
    QCoreApplication::processEvents();
    QCOMPARE(w->PageControl->count(), 2);
    QCOMPARE(w->PageAt(1)->Kind(), PAGE_WRITER);
    CheckRegistry();
  }

  void failedAddPageRollsBack() {
    w->AddPage(PAGE_WRITER, QString());
    w->AddPage(5, QString());  // no such kind: building fails
    QCOMPARE(w->PageControl->count(), 1);
    CheckRegistry();
    w->AddPage(PAGE_WEB, QString());  // and the registry keeps working
    QCOMPARE(w->PageControl->count(), 2);
    CheckRegistry();
  }

  void settingsTwiceOpensOnePage() {
    w->AddPage(PAGE_WRITER, QString());
    w->sSpeedButton1Click();
    w->AddPage(PAGE_WEB, QString());
    QCOMPARE(RibbonState(*w), QStringLiteral("1111011"));
    w->sSpeedButton1Click();
    QCOMPARE(w->PageControl->count(), 3);
    QCOMPARE(w->PageControl->currentIndex(), 1);
    QCOMPARE(RibbonState(*w), QStringLiteral("0000011"));  // refreshed for the options page
    w->ClosePage(1);
    QVERIFY(!OptionOpen());
    w->sSpeedButton1Click();
    QCOMPARE(w->PageControl->count(), 3);
    QVERIFY(OptionOpen());
    CheckRegistry();
  }

  void wheelScrollsActiveEditor() {
    w->AddPage(PAGE_WRITER, QString());
    ActivePageInfo info;
    w->GetActivePage(info);
    auto* editor = qobject_cast<QsciScintilla*>(info.Editor);
    QVERIFY(editor);
    QString text;
    for (int i = 0; i < 300; ++i) text += QStringLiteral("行 %1\n").arg(i);
    editor->setText(text);
    QCoreApplication::processEvents();
    w->WMMouseWheel(-120);
    QCOMPARE(editor->firstVisibleLine(), 4);
    w->WMMouseWheel(120);
    QCOMPARE(editor->firstVisibleLine(), 0);
    w->sSpeedButton1Click();  // the options page: nothing scrolls
    w->WMMouseWheel(-120);
    QCOMPARE(editor->firstVisibleLine(), 0);
  }

  void windowShortcutsWinOverTheBodyEditor() {
    w->AddPage(PAGE_WRITER, QString());
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    ActivePageInfo info;
    w->GetActivePage(info);
    auto* editor = qobject_cast<QsciScintilla*>(info.Editor);
    editor->setText(QStringLiteral("一行目\r\n二行目"));
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(w->PageControl->count(), 2);  // a new manuscript, not an editor command
    w->PageControl->setCurrentIndex(0);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(w->PageControl->count(), 1);
    // On X11 the editor claims the keys bound to its own commands before the window's
    // shortcuts see them, and Ctrl+T is bound to swapping two lines: no window shortcut may
    // stay bound in the editor.
    w->GetActivePage(info);
    editor = qobject_cast<QsciScintilla*>(info.Editor);
    for (QAction* action : {w->acCreateNewWeb, w->acCloseActivePage, w->acCreateNewBlog}) {
      const int key = action->shortcut()[0].toCombined();
      for (QsciCommand* command : editor->standardCommands()->commands()) {
        QVERIFY2(command->key() != key && command->alternateKey() != key,
                 qPrintable(command->description()));
      }
    }
  }

  void enterRouting_data() {
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("no tab") << 0 << 0 << false << false;
    QTest::newRow("web content") << 1 << 1 << true << false;
    QTest::newRow("web address box") << 1 << 1 << false << true;
    QTest::newRow("writer") << 1 << 2 << false << false;
    QTest::newRow("options page") << 1 << 9 << false << true;
  }
  void enterRouting() {
    QFETCH(int, tabs);
    QFETCH(int, kind);
    QFETCH(bool, inside);
    QFETCH(bool, dropped);
    QCOMPARE(TMainForm::RouteEnter(tabs, kind, inside) == EnterRoute::Drop, dropped);
  }

  void exitAsksAndNoKeepsEverything() {
    w->AddPage(PAGE_WRITER, QString());
    QString asked;
    AnswerNextModal([&](QWidget*) {
      asked = FormMsg2()->Message();
      FormMsg2()->CancelButton()->click();
    });
    w->btnExitClick();
    QCOMPARE(asked, QStringLiteral("アプリを終了しますか？"));
    QVERIFY(w->isVisible());
    QCOMPARE(w->PageControl->count(), 1);
  }

  void closingTheWindowDestroysEveryPage() {
    w->AddPage(PAGE_WRITER, QString());
    w->AddPage(PAGE_WEB, QString());
    w->sSpeedButton1Click();
    QList<QPointer<QWidget>> pages;
    for (QWidget* p : w->Pages()) pages.append(p);
    QVERIFY(w->close());  // the title bar's close: no question
    for (const auto& p : pages) QVERIFY(!p);
  }

  void restoredSize_data() {
    QTest::addColumn<QSize>("display");
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QSize>("restored");
    QTest::newRow("1920x1080, 40 px task bar") << QSize(1920, 1080) << QRect(0, 0, 1920, 1040)
                                               << QSize(1110, 720);
    QTest::newRow("1366 wide, work area to 728") << QSize(1366, 768) << QRect(0, 0, 1366, 728)
                                                 << QSize(833, 564);
    QTest::newRow("task bar on top") << QSize(1920, 1080) << QRect(0, 40, 1920, 1040)
                                     << QSize(1110, 740);
  }
  void restoredSize() {
    QFETCH(QSize, display);
    QFETCH(QRect, workArea);
    QFETCH(QSize, restored);
    QCOMPARE(TMainForm::RestoredSize(display, workArea), restored);
  }
};

QTEST_MAIN(TestApp)
#include "test_app.moc"
