// Right-button strokes: recognised in the application hook, run the main window's actions.
//
// Qt delivers each mouse event first to the top-level QWindow and then, translated, to the
// widget under the pointer; the application filter sees both. A stroke is counted only on the
// window's copy of a spontaneous (window-system) event, in screen coordinates. Swallowing a
// move there keeps it from every widget, so nothing hovers during a stroke.
#include "gesture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "main.h"

int TMainForm::GestureDirection(const QPoint& from, const QPoint& to) {
  const int dx = to.x() - from.x();
  const int dy = to.y() - from.y();
  if (std::abs(dx) < 20 && std::abs(dy) < 20) return 0;
  // The halves truncate toward zero before the absolute value is taken.
  if (std::abs(dx) < std::abs(dy / 2)) return dy > 0 ? 2 : 8;
  if (std::abs(dy) < std::abs(dx / 2)) return dx > 0 ? 6 : 4;
  if (dx > 0) return dy > 0 ? 3 : 9;
  return dy > 0 ? 1 : 7;
}

void TMainForm::RunGesture(const QString& code) {
  for (QAction* action : ActionList) {
    if (action->property("hint").toString() == code) {
      action->trigger();
      return;
    }
  }
}

bool TMainForm::GestureMessage(QObject* watched, QEvent* event) {
  // Runs for every event of the application: leave quickly unless it can matter.
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
      if (!GestureActive) return false;
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) return false;
      break;
    default:
      return false;
  }
  if (!gestureInput_) gestureInput_ = new GestureInput(this);
  return gestureInput_->Filter(watched, event);
}

GestureInput::GestureInput(TMainForm* form) : QObject(form), form_(form) {}

bool GestureInput::IsWebInput(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->inherits("QWebEngineView")) return true;
    if (w->isWindow()) break;
  }
  return false;
}

void GestureInput::Drop() {
  menu_ = HeldMenu();
  press_ = HeldPress();
}

bool GestureInput::Filter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu) {
    // Only a request made by the mouse while the right button is down; the menu key passes.
    auto* request = static_cast<QContextMenuEvent*>(event);
    if (request->reason() != QContextMenuEvent::Mouse || !watched->isWidgetType()) return false;
    if (!menu_.target) {
      menu_ = {static_cast<QWidget*>(watched), request->pos(), request->globalPos(),
               request->modifiers()};
    }
    request->accept();  // stops Qt passing it on to the parents
    return true;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (watched->isWindowType()) {
    if (!event->spontaneous() || event == redispatched_) return false;
    return WindowMouse(static_cast<QWindow*>(watched), mouse);
  }
  if (watched->isWidgetType()) return WidgetMouse(static_cast<QWidget*>(watched), mouse);
  return false;
}

bool GestureInput::WindowMouse(QWindow* window, QMouseEvent* mouse) {
  TMainForm& f = *form_;
  const QPoint at = mouse->globalPosition().toPoint();
  switch (mouse->type()) {
    case QEvent::MouseButtonPress:
      // A right press always starts a new stroke from scratch.
      Drop();
      f.GestureActive = true;
      f.GestureLast = at;
      f.GestureText.clear();
      f.LastDirection = 0;
      f.RepeatCount = 0;
      return false;  // the window under the pointer still gets the press

    case QEvent::MouseMove: {
      if (!(mouse->buttons() & Qt::RightButton)) {
        // The release happened where the program gets no input: the stroke is over.
        f.GestureActive = false;
        Drop();
        return false;
      }
      const int d = TMainForm::GestureDirection(f.GestureLast, at);
      if (d > 0) {
        if (d == f.LastDirection) {
          ++f.RepeatCount;
        } else {
          // A direction seen in one step only, then left, was noise: replace it.
          if (f.RepeatCount == 0 && !f.GestureText.isEmpty()) f.GestureText.chop(1);
          f.GestureText.append(QChar(u'0' + d));
          f.LastDirection = d;
          f.RepeatCount = 0;
          if (f.StatusPanel) f.StatusPanel->setText(f.GestureText);
        }
        f.GestureLast = at;
      }
      return true;
    }

    case QEvent::MouseButtonRelease:
      return f.GestureActive ? Release(window, mouse) : false;

    default:
      return false;  // the press's double-click twin: the press already started the stroke
  }
}

bool GestureInput::Release(QWindow* window, QMouseEvent* mouse) {
  TMainForm& f = *form_;
  const QString code = f.GestureText;
  const HeldMenu menu = menu_;
  const HeldPress press = press_;

  if (!code.isEmpty()) {
    // The widgets must not see this release, but Qt's record of the pressed widget must end
    // with it, or later hovering goes to that widget. So the window gets it and the widgets
    // do not. The stroke lasts until then, so that a menu asked for at the release (where a
    // platform opens menus on the release) is held back too, and dropped.
    {
      std::unique_ptr<QMouseEvent> copy(mouse->clone());
      redispatched_ = copy.get();
      swallowRelease_ = true;
      auto restore = qScopeGuard([this] {
        redispatched_ = nullptr;
        swallowRelease_ = false;
      });
      QCoreApplication::sendEvent(window, copy.get());
    }
    f.GestureActive = false;
    Drop();
    f.RunGesture(code);
    return true;
  }
  f.GestureActive = false;
  Drop();

  // A plain right click: hand over what was held, in the order the widget would have had it.
  if (press.target) {
    QMouseEvent replay(QEvent::MouseButtonPress, press.pos, press.scenePos, press.globalPos,
                       Qt::RightButton, Qt::RightButton, press.modifiers,
                       mouse->pointingDevice());
    QCoreApplication::sendEvent(press.target, &replay);
  }
  if (menu.target) {
    // After the release, as a platform that opens menus on the release would.
    QTimer::singleShot(0, menu.target, [menu] {
      if (!menu.target) return;
      QContextMenuEvent request(QContextMenuEvent::Mouse, menu.pos, menu.globalPos,
                                menu.modifiers);
      QCoreApplication::sendEvent(menu.target, &request);
    });
  }
  return false;
}

bool GestureInput::WidgetMouse(QWidget* widget, QMouseEvent* mouse) {
  switch (mouse->type()) {
    case QEvent::MouseButtonRelease:
      if (!swallowRelease_) return false;
      mouse->accept();
      return true;

    case QEvent::MouseMove:
      // Moves that did not come through a window (a widget forwarding input): none while the
      // button is down either.
      return (mouse->buttons() & Qt::RightButton) != 0;

    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (!form_->GestureActive || !mouse->spontaneous() || !IsWebInput(widget)) return false;
      if (!press_.target) {
        press_ = {widget, mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
                  mouse->modifiers()};
      }
      mouse->accept();
      return true;

    default:
      return false;
  }
}
