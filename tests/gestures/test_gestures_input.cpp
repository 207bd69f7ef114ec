// Strokes drawn with real X input (xdotool) on the real main window under an X server:
// the actions of the gesture table, a field's and a web view's context menu on a plain
// right click, and a stroke over the confirmation box.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

#include "quillet_testing.h"
#include "Database.h"
#include "dialog.h"
#include "main.h"
#include "message2.h"

namespace {

using quillet_testing::MenuWatch;

// Watches the program's input as the application sees it, before any other filter.
class InputSeen : public QObject {
 public:
  QPoint lastMove;
  int presses = 0;
  int releases = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseMove:
        lastMove = mouse->globalPosition().toPoint();
        break;
      case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::RightButton) ++presses;
        break;
      case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::RightButton) ++releases;
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

class TestGesturesInput : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  std::unique_ptr<Database> store;
  std::unique_ptr<TMainForm> w;

  QPoint Centre(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

  // Draws the stroke one xdotool step at a time, each step only once the program has seen
  // the one before: a busy machine then cannot merge or reorder what the hand "drew".
  void Draw(QPoint start, const QList<QPoint>& legs) {
    InputSeen seen;
    qApp->installEventFilter(&seen);
    auto run = [](const QStringList& args) {
      return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
    };
    auto moveTo = [&](QPoint p) {
      if (QCursor::pos() == p) return;
      QVERIFY(run({"mousemove", QString::number(p.x()), QString::number(p.y())}));
      QTRY_VERIFY_WITH_TIMEOUT(seen.lastMove == p, 5000);
    };
    moveTo(start);
    if (QTest::currentTestFailed()) return;
    QTest::qWait(50);
    const int presses = seen.presses;
    QVERIFY(run({"mousedown", "3"}));
    QTRY_VERIFY_WITH_TIMEOUT(seen.presses > presses, 5000);
    QPoint at = start;
    for (const QPoint& leg : legs) {
      const int steps = std::max(std::abs(leg.x()), std::abs(leg.y())) / 4;
      const QPoint from = at;
      for (int i = 1; i <= steps; ++i) {
        at = from + leg * i / steps;
        moveTo(at);
        if (QTest::currentTestFailed()) return;
      }
    }
    const int releases = seen.releases;
    QVERIFY(run({"mouseup", "3"}));
    QTRY_VERIFY_WITH_TIMEOUT(seen.releases > releases, 5000);
    QTest::qWait(150);
  }

  template <class T>
  T* Place(T* widget) {
    widget->setParent(w->PageControl);
    widget->setGeometry(40, 60, 520, 320);
    widget->show();
    widget->raise();
    return widget;
  }

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("needs an X server (run under Xvfb)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      QSKIP("needs xdotool");
    QVERIFY(dir.isValid());
    store = std::make_unique<Database>(dir.path());
    store->OpenStore();
    CreateDialogForms();
  }
  void cleanupTestCase() {
    DestroyDialogForms();
    store.reset();
  }
  void init() {
    w = std::make_unique<TMainForm>(store.get());
    w->setGeometry(30, 30, 1000, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();
    QTest::qWait(100);
  }
  void cleanup() {
    w.reset();
  }

  void strokeDownOpensWebPage() {
    Draw(Centre(w->PageControl), {{0, 60}});
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("2"));
    QCOMPARE(w->PageControl->count(), 1);
    QCOMPARE(w->PageAt(0)->Kind(), 1);
  }

  void downThenRightClosesActiveTab() {
    w->AddPage(1, QStringLiteral("NONE"));
    w->AddPage(1, QStringLiteral("NONE"));
    QCOMPARE(w->PageControl->count(), 2);
    // The first web view's OpenGL makes Qt re-create the window's native window once the
    // event loop runs: wait for that before drawing on it.
    QTest::qWait(300);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QPointer<QWidget> active = w->Pages().value(1);
    Draw(Centre(w->PageControl) - QPoint(40, 60), {{0, 40}, {40, 0}});
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("26"));
    QCOMPARE(w->PageControl->count(), 1);
    QVERIFY(!active);
  }

  void shortDownThenRightGivesRight() {
    QSignalSpy next(w->acActiveWebNext, &QAction::triggered);
    QSignalSpy close(w->acCloseActivePage, &QAction::triggered);
    Draw(Centre(w->PageControl) - QPoint(40, 40), {{0, 20}, {40, 0}});
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("6"));
    QCOMPARE(next.count(), 1);
    QCOMPARE(close.count(), 0);
  }

  void gestureTable_data() {
    QTest::addColumn<QList<QPoint>>("legs");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("action");
    QTest::newRow("2 down") << QList<QPoint>{{0, 60}} << "2" << "acCreateNewWeb";
    QTest::newRow("26 down, right") << QList<QPoint>{{0, 40}, {40, 0}} << "26" << "acCloseActivePage";
    QTest::newRow("1 down-left") << QList<QPoint>{{-50, 50}} << "1" << "acCreateNewBlog";
    QTest::newRow("4 left") << QList<QPoint>{{-60, 0}} << "4" << "acActiveWebBack";
    QTest::newRow("6 right") << QList<QPoint>{{60, 0}} << "6" << "acActiveWebNext";
    QTest::newRow("8 up: nothing") << QList<QPoint>{{0, -60}} << "8" << "";
  }
  void gestureTable() {
    QFETCH(QList<QPoint>, legs);
    QFETCH(QString, code);
    QFETCH(QString, action);
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* a : w->ActionList) spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
    Draw(Centre(w->PageControl), legs);
    QCOMPARE(w->StatusPanel->text(), code);
    QStringList ran;
    for (size_t i = 0; i < spies.size(); ++i)
      if (spies[i]->count()) ran << w->ActionList[int(i)]->objectName();
    QCOMPARE(ran.join(u','), action);
  }

  // "4" and "6" move the active web page back and forward through its documents.
  void backAndForwardOnWebPage() {
    QTemporaryDir site;
    QVERIFY(site.isValid());
    QList<QUrl> urls;
    for (const char* name : {"a", "b"}) {
      QFile file(site.filePath(QLatin1String(name) + ".html"));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray("<html><body><h1>") + name + "</h1></body></html>");
      urls << QUrl::fromLocalFile(file.fileName());
    }
    w->AddPage(1, urls[0].toString());
    ActivePageInfo info;
    w->GetActivePage(info);
    auto* view = qobject_cast<QWebEngineView*>(info.Browser);
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), urls[0], 20000);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->load(urls[1]);
    QVERIFY(loaded.wait(20000));

    Draw(Centre(view), {{-60, 0}});
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("4"));
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), urls[0], 10000);
    Draw(Centre(view), {{60, 0}});
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("6"));
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), urls[1], 10000);
    // Let the page finish its work on the documents before the window goes.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 3, 10000);
    QTest::qWait(500);
  }

  void rightClickOpensFieldMenu() {
    auto* field = Place(new QLineEdit(QStringLiteral("ブログの題名")));
    MenuWatch menus;
    Draw(Centre(field), {});
    QTRY_COMPARE(menus.opened, 1);
    QCOMPARE(w->PageControl->count(), 0);

    Draw(Centre(field), {{0, 60}});
    QTest::qWait(200);
    QCOMPARE(menus.opened, 1);  // a stroke opens no menu
    QCOMPARE(w->PageControl->count(), 1);
  }

  void webViewMenuOnlyOnPlainClick() {
    auto* view = Place(new QWebEngineView);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->setHtml(QStringLiteral("<html><body style='height:2000px'><p>本文のページ</p></body></html>"));
    QVERIFY(loaded.wait(20000));
    QTest::qWait(300);
    MenuWatch menus;

    Draw(Centre(view), {{0, 60}});
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("2"));
    QCOMPARE(w->PageControl->count(), 1);
    QTest::qWait(500);
    QCOMPARE(menus.opened, 0);

    Draw(Centre(view), {});
    QTRY_COMPARE_WITH_TIMEOUT(menus.opened, 1, 5000);
    QTest::qWait(500);
    QCOMPARE(menus.opened, 1);
  }

  void strokeOverConfirmBox() {
    bool drawn = false;
    QTimer::singleShot(0, this, [&] {
      QTRY_VERIFY(QApplication::activeModalWidget() == FormMsg2() && FormMsg2()->isVisible());
      QTest::qWait(300);
      Draw(Centre(FormMsg2()) - QPoint(0, 60), {{0, 80}});
      drawn = true;
      FormMsg2()->CancelButton()->click();
    });
    QTimer::singleShot(30000, FormMsg2(), [] { FormMsg2()->reject(); });  // never hang
    const bool yes = DialogForm->Confirm(QStringLiteral("アプリを終了しますか？"));
    QVERIFY(drawn);
    QVERIFY(!yes);
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("2"));
    QCOMPARE(w->PageControl->count(), 1);
    QCOMPARE(w->PageAt(0)->Kind(), 1);
  }
};

int main(int argc, char** argv) {
  // X11 merges queued mouse moves while the program is busy (a web page starting, say); a
  // stroke drawn then has fewer steps. The cases here are about the steps of a known path.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  QApplication app(argc, argv);
  TestGesturesInput test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "test_gestures_input.moc"
