// Input that a right-button stroke holds back from the widgets while the button is down.
//
// On X11 Qt asks for a context menu at the right-button press; a menu opened then grabs the
// mouse and the stroke never ends. So the menu request is kept here and shown at the release,
// and only for a plain right click. A web view's menu is asked for by the page itself when it
// sees the press, so for web views the press itself is kept and handed over at the release.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QEvent;
class QMouseEvent;
class TMainForm;

class GestureInput : public QObject {
 public:
  explicit GestureInput(TMainForm* form);

  // The part of the application hook that is not the cheap early exit: presses, releases,
  // moves while tracking and context menu requests while tracking.
  bool Filter(QObject* watched, QEvent* event);

  // True while a press or a menu request of the current stroke is held back.
  bool HoldsMenu() const { return menu_.target; }
  bool HoldsPress() const { return press_.target; }

  // Whether the widget is (inside) a web view, whose page opens its own context menu.
  static bool IsWebInput(const QWidget* widget);

 private:
  struct HeldMenu {
    QPointer<QWidget> target;
    QPoint pos;
    QPoint globalPos;
    Qt::KeyboardModifiers modifiers;
  };
  struct HeldPress {
    QPointer<QWidget> target;
    QPointF pos;
    QPointF scenePos;
    QPointF globalPos;
    Qt::KeyboardModifiers modifiers;
  };

  bool WindowMouse(QWindow* window, QMouseEvent* mouse);
  bool WidgetMouse(QWidget* widget, QMouseEvent* mouse);
  bool Release(QWindow* window, QMouseEvent* mouse);
  void Drop();

  TMainForm* form_;
  HeldMenu menu_;
  HeldPress press_;
  const QEvent* redispatched_ = nullptr;  // our own re-send of a release to its window
  bool swallowRelease_ = false;           // while that re-send reaches the widgets
};
