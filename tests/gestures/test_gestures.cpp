// Right-button strokes through the real application hook, driven by window-system mouse
// events: directions, steps and noise, the status bar, the action at the release, context
// menus held back until a plain click's release, and strokes over a modal box.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "quillet_testing.h"
#include "Database.h"
#include "dialog.h"
#include "main.h"
#include "message2.h"

namespace {

using quillet_testing::MenuWatch;

// Counts the mouse input that reaches a widget (after the application hook).
class Probe : public QObject {
 public:
  // The filter goes on this widget only, so it sees just the events the application hook lets
  // through to it.
  explicit Probe(QWidget* widget) { widget->installEventFilter(this); }
  int moves = 0, hovers = 0, presses = 0, releases = 0, menus = 0;
  // Enter, Leave and every hover event all add to one hover count.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseMove: ++moves; break;
      case QEvent::Enter:
      case QEvent::Leave:
      case QEvent::HoverEnter:
      case QEvent::HoverLeave:
      case QEvent::HoverMove: ++hovers; break;
      case QEvent::MouseButtonPress: ++presses; break;
      case QEvent::MouseButtonRelease: ++releases; break;
      case QEvent::ContextMenu: ++menus; break;
      default: break;
    }
    // Returning false passes every event on, so Probe only counts and changes nothing.
    return false;
  }
};

// A right-button pointer on one window, in window coordinates.
struct Pointer {
  QWindow* window;
  // Holds the last position, so each Move is relative to it and Release happens where the last
  // move ended.
  QPoint at;
  void Press(QPoint p) {
    at = p;
    QTest::mousePress(window, Qt::RightButton, {}, at);
  }
  void Move(QPoint delta) {
    at += delta;
    QTest::mouseMove(window, at);
  }
  void Release() { QTest::mouseRelease(window, Qt::RightButton, {}, at); }
  void Stroke(QPoint start, const QList<QPoint>& moves) {
    Press(start);
    for (const QPoint& m : moves) Move(m);
    Release();
  }
};

// Each 25-pixel move is past the 20 at which direction_data first counts a step, so each entry is
// one down step.
QList<QPoint> Down(int steps) { return QList<QPoint>(steps, QPoint(0, 25)); }

}  // namespace

class TestGestures : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // The store is opened once for all test functions; the main window is rebuilt for each function.
  std::unique_ptr<Database> store;
  std::unique_ptr<TMainForm> w;

  // Test input goes to the QWindow so that it passes through the window-system path and the
  // application hook.
  QWindow* Window() { return w->windowHandle(); }
  // Pointer sends events to the main window, so this needs the widget to be a descendant of w,
  // which Place ensures.
  QPoint InWindow(QWidget* widget) { return widget->mapTo(w.get(), widget->rect().center()); }

  // A widget laid over the main window's client area.
  template <class T>
  T* Place(T* widget) {
    // As a child of w, the widget is destroyed with the window in cleanup.
    widget->setParent(w.get());
    widget->setGeometry(60, 160, 360, 220);
    widget->show();
    // Raising it puts it above the main window's other children, so the events at its centre reach
    // it.
    widget->raise();
    return widget;
  }

  // The actions stay in the list with their hints, but run nothing: only which one ran counts.
  void Unplug() {
    // Only the connections to the main window are removed; triggered still fires, so the spies can
    // see it.
    for (QAction* a : w->ActionList) QObject::disconnect(a, &QAction::triggered, w.get(), nullptr);
  }
  QString Triggered(const std::vector<std::unique_ptr<QSignalSpy>>& spies) {
    QStringList names;
    // The index matches ActionList because Spies builds its list in the same order; the result is
    // the comma-joined names, or empty when nothing ran.
    for (size_t i = 0; i < spies.size(); ++i)
      if (spies[i]->count() > 0) names << w->ActionList[int(i)]->objectName();
    return names.join(u',');
  }
  std::vector<std::unique_ptr<QSignalSpy>> Spies() {
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* a : w->ActionList) spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
    return spies;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    store = std::make_unique<Database>(dir.path());
    store->OpenStore();
    // The dialog forms are created once; strokeOverModalBox needs FormMsg2 and DialogForm.
    CreateDialogForms();
  }
  void cleanupTestCase() {
    // The dialogs are destroyed before the store they were created alongside.
    DestroyDialogForms();
    store.reset();
  }
  void init() {
    // A fresh window for each function keeps gesture state from carrying over between cases.
    w = std::make_unique<TMainForm>(store.get());
    w->show();
    // Events sent to the window before it is exposed could be lost.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }
  void cleanup() {
    w.reset();
  }

  // The rows expect codes laid out like a numeric keypad (8 up, 2 down, 4 left, 6 right, 7 9 1 3
  // the diagonals, 0 no step); below 20 pixels on both axes there is no step. A diagonal needs the
  // smaller offset to reach half the larger, halved with truncation: for -25,11 half is -12, so 11
  // stays left and 12 turns down-left; for -21,-10 half is -10, so -10 is up-left and -9 stays
  // left.
  void direction_data() {
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("direction");
    QTest::newRow("19,-19 no step") << 19 << -19 << 0;
    QTest::newRow("20,0 right") << 20 << 0 << 6;
    QTest::newRow("20,9 right") << 20 << 9 << 6;
    QTest::newRow("20,10 down-right") << 20 << 10 << 3;
    QTest::newRow("-10,20 down-left") << -10 << 20 << 1;
    QTest::newRow("-9,20 down") << -9 << 20 << 2;
    QTest::newRow("7,-21 up (half truncates to -10)") << 7 << -21 << 8;
    QTest::newRow("-30,-30 up-left") << -30 << -30 << 7;
    QTest::newRow("-25,11 left") << -25 << 11 << 4;
    QTest::newRow("-25,12 down-left") << -25 << 12 << 1;
    QTest::newRow("30,-30 up-right") << 30 << -30 << 9;
    QTest::newRow("-19,0 no step") << -19 << 0 << 0;
    QTest::newRow("0,-20 up") << 0 << -20 << 8;
    QTest::newRow("-21,-10 up-left (half truncates to -10)") << -21 << -10 << 7;
    QTest::newRow("-21,-9 left") << -21 << -9 << 4;
  }
  void direction() {
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, direction);
    const QPoint from(500, 400);
    // Only the offset matters, so a fixed start point is used for every row.
    QCOMPARE(TMainForm::GestureDirection(from, from + QPoint(dx, dy)), direction);
  }

  // Each move is one mouse event; texts is GestureText after each.
  void steps_data() {
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("action");
    // Each vector is one step. dl is exactly 20 on each axis, the smallest diagonal the direction
    // rows count.
    const QPoint d(0, 25), r(25, 0), dr(25, 25), dl(-20, 20), l(-25, 0), u(0, -25);
    QTest::newRow("2,2,6 gives 26") << QList<QPoint>{d, d, r} << QStringList{"2", "2", "26"}
                                    << "acCloseActivePage";
    QTest::newRow("2,6 gives 6") << QList<QPoint>{d, r} << QStringList{"2", "6"} << "acActiveWebNext";
    // A direction seen in one step only is replaced when the next step goes another way: 63
    // becomes 62. Once repeated, a direction stays, as 6 does here.
    QTest::newRow("6,6,3,2,2 gives 62")
        << QList<QPoint>{r, r, dr, d, d} << QStringList{"6", "6", "63", "62", "62"} << "";
    QTest::newRow("3,2,2 gives 2") << QList<QPoint>{dr, d, d} << QStringList{"3", "2", "2"}
                                   << "acCreateNewWeb";
    // The distance adds up from the last step point: 10+9+1 reaches 20 and gives a step; the 5
    // after it is too short for another.
    QTest::newRow("short moves add up to a step")
        << QList<QPoint>{{0, 10}, {0, 9}, {0, 1}, {0, 5}} << QStringList{"", "", "2", "2"}
        << "acCreateNewWeb";
    QTest::newRow("1") << QList<QPoint>{dl, dl} << QStringList{"1", "1"} << "acCreateNewBlog";
    QTest::newRow("4") << QList<QPoint>{l} << QStringList{"4"} << "acActiveWebBack";
    QTest::newRow("8 has no action") << QList<QPoint>{u, u} << QStringList{"8", "8"} << "";
    QTest::newRow("26 then back up: 268") << QList<QPoint>{d, d, r, r, u, u}
                                          << QStringList{"2", "2", "26", "26", "268", "268"} << "";
  }
  void steps() {
    QFETCH(QList<QPoint>, moves);
    QFETCH(QStringList, texts);
    QFETCH(QString, action);
    Unplug();
    auto spies = Spies();
    auto* target = Place(new QWidget);
    target->setMouseTracking(true);
    Probe probe(target);
    // A marker text shows whether the status bar changes before the first step.
    w->StatusPanel->setText(QStringLiteral("前"));

    Pointer p{Window(), {}};
    p.Press(InWindow(target));
    // The pointer's way to the press point reaches the widget before the stroke starts, so only
    // later counts matter.
    probe.moves = probe.hovers = 0;  // the pointer's way to the press point
    QVERIFY(w->GestureActive);
    QCOMPARE(w->GestureText, QString());
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("前"));  // kept until the first step
    for (int i = 0; i < moves.size(); ++i) {
      p.Move(moves[i]);
      QCOMPARE(w->GestureText, texts[i]);
      QCOMPARE(w->StatusPanel->text(), texts[i].isEmpty() ? QStringLiteral("前") : texts[i]);
    }
    QCOMPARE(Triggered(spies), QString());  // nothing runs before the release
    p.Release();

    QVERIFY(!w->GestureActive);
    QCOMPARE(Triggered(spies), action);
    QCOMPARE(w->StatusPanel->text(), texts.last());  // the code stays shown
    // The press reaches the widget, but moves and the release during a stroke are kept from it.
    QCOMPARE(probe.presses, 1);
    QCOMPARE(probe.moves, 0);
    QCOMPARE(probe.hovers, 0);
    QCOMPARE(probe.releases, 0);  // a stroke's release reaches no widget
  }

  void plainClickReachesWidget() {
    Unplug();
    auto spies = Spies();
    auto* target = Place(new QWidget);
    Probe probe(target);
    Pointer p{Window(), {}};
    // Offsets of (5,5) and then (0,13) from the press stay below 20 pixels, so no step is taken
    // and this stays a plain click.
    p.Stroke(InWindow(target), {{5, 5}, {-5, 8}});
    QCOMPARE(w->GestureText, QString());
    QCOMPARE(Triggered(spies), QString());
    QCOMPARE(probe.presses, 1);
    QCOMPARE(probe.releases, 1);
  }

  void pressStartsOver() {
    Unplug();
    Pointer p{Window(), {}};
    p.Stroke(InWindow(w->PageControl), Down(2));
    QCOMPARE(w->GestureText, QStringLiteral("2"));
    p.Press(p.at);
    QVERIFY(w->GestureActive);
    QCOMPARE(w->GestureText, QString());
    QCOMPARE(w->LastDirection, 0);
    QCOMPARE(w->RepeatCount, 0);
    // GestureLast is kept in global coordinates, so the window-local press point is mapped before
    // comparing.
    QCOMPARE(w->GestureLast, Window()->mapToGlobal(p.at));
    p.Release();
  }

  void hoverFollowsPointerAfterStroke() {
    Unplug();
    auto* first = Place(new QWidget);
    first->setGeometry(40, 160, 150, 150);
    auto* second = Place(new QWidget);
    second->setGeometry(260, 160, 150, 150);
    for (QWidget* x : {first, second}) x->setMouseTracking(true);
    Probe one(first), two(second);
    Pointer p{Window(), {}};
    p.Press(InWindow(first));
    while (p.at.x() < InWindow(second).x()) p.Move({25, 0});
    p.Release();
    QCOMPARE(w->GestureText, QStringLiteral("6"));
    one.moves = two.moves = 0;
    // A move with no button goes to whichever widget is under the pointer.
    QTest::mouseMove(Window(), p.at + QPoint(0, 3));
    QCOMPARE(two.moves, 1);  // the widget under the pointer, not the one pressed
    QCOMPARE(one.moves, 0);
  }

  // The button came up where the program gets no input: the next move without it ends the
  // stroke, runs nothing and reaches the widgets again.
  void moveWithoutButtonEndsStroke() {
    Unplug();
    auto spies = Spies();
    auto* target = Place(new QWidget);
    target->setMouseTracking(true);
    Probe probe(target);
    Pointer p{Window(), {}};
    p.Press(InWindow(target));
    p.Move({0, 25});
    QVERIFY(w->GestureActive);
    QCOMPARE(w->GestureText, QStringLiteral("2"));
    probe.moves = 0;
    p.at += QPoint(0, 3);
    // The window-system entry is called directly so that this move carries no buttons.
    // Incrementing QTest's timestamp keeps later QTest events in order after it.
    qt_handleMouseEvent(Window(), p.at, Window()->mapToGlobal(p.at), Qt::NoButton, Qt::NoButton,
                        QEvent::MouseMove, Qt::NoModifier, ++QTest::lastMouseTimestamp);
    QVERIFY(!w->GestureActive);
    QCOMPARE(probe.moves, 1);
    // The stroke has already ended, so this release triggers no action.
    QTest::mouseRelease(Window(), Qt::RightButton, {}, p.at);  // too late to count
    QCOMPARE(Triggered(spies), QString());
  }

  void contextMenu_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("field") << "QLineEdit";
    QTest::newRow("plain text") << "QPlainTextEdit";
    QTest::newRow("body editor") << "QsciScintilla";
    QTest::newRow("list pane") << "QListWidget";
  }
  // A plain right click opens the widget's menu once, after the release; a stroke opens none.
  void contextMenu() {
    QFETCH(QString, kind);
    Unplug();
    QWidget* widget = nullptr;
    if (kind == "QLineEdit") widget = new QLineEdit(QStringLiteral("ブログ"));
    if (kind == "QPlainTextEdit") widget = new QPlainTextEdit(QStringLiteral("本文"));
    if (kind == "QsciScintilla") widget = new QsciScintilla;
    if (kind == "QListWidget") {
      auto* list = new QListWidget;
      list->addItems({QStringLiteral("下書き"), QStringLiteral("投稿済み")});
      // With the custom policy the list's menu comes from this lambda rather than a built-in one.
      // MenuWatch still has to count it.
      list->setContextMenuPolicy(Qt::CustomContextMenu);
      QObject::connect(list, &QWidget::customContextMenuRequested, list, [list](const QPoint& at) {
        auto* menu = new QMenu(list);
        // Each popup deletes itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("開く"));
        // The request's point is mapped from the viewport, because that is where a scroll area
        // reports it.
        menu->popup(list->viewport()->mapToGlobal(at));
      });
      widget = list;
    }
    Place(widget);
    MenuWatch menus;
    Pointer p{Window(), {}};

    p.Press(InWindow(widget));
    // The wait gives any menu opened at the press a chance to show before the count is checked.
    QTest::qWait(50);
    QCOMPARE(menus.opened, 0);  // not at the press
    p.Release();
    QTRY_COMPARE(menus.opened, 1);
    // A second wait shows that the one click opened no further menu.
    QTest::qWait(50);
    QCOMPARE(menus.opened, 1);

    p.Stroke(InWindow(widget), Down(2));
    QCOMPARE(w->GestureText, QStringLiteral("2"));
    QTest::qWait(100);
    QCOMPARE(menus.opened, 1);  // none for the stroke

    // The menu key is no stroke: its request passes at once.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
    // The event is sent straight to the widget, so it never passes through a mouse stroke.
    QApplication::sendEvent(widget, &key);
    QTRY_COMPARE(menus.opened, 2);
  }

  // A stroke drawn over the confirmation box runs its action behind the box, while the box
  // is still up.
  void strokeOverModalBox() {
    Unplug();
    QSignalSpy web(w->acCreateNewWeb, &QAction::triggered);
    int ranWhileUp = -1;
    // Confirm blocks in the box's own event loop, so the stroke is drawn from a zero-delay timer
    // that runs inside that loop.
    QTimer::singleShot(0, this, [&] {
      QWidget* box = QApplication::activeModalWidget();
      // If another modal widget is up, nothing is drawn and ranWhileUp stays -1, so the check
      // below fails.
      if (box != FormMsg2()) return;
      Pointer p{box->windowHandle(), {}};
      // Down(3) gives code 2, which the steps rows map to acCreateNewWeb.
      p.Stroke(box->rect().center() - QPoint(0, 60), Down(3));
      // The count is read before Cancel, while the box is still shown.
      ranWhileUp = web.count();
      FormMsg2()->CancelButton()->click();
    });
    const bool yes = DialogForm->Confirm(QStringLiteral("アプリを終了しますか？"));
    QVERIFY(!yes);
    QCOMPARE(ranWhileUp, 1);
    // The code appears in the main window's status bar, even though the stroke was drawn over the
    // box.
    QCOMPARE(w->StatusPanel->text(), QStringLiteral("2"));
  }
};

// Creates the QApplication and runs each private slot in turn.
QTEST_MAIN(TestGestures)
#include "test_gestures.moc"
