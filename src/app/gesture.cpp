// Right-button strokes: recognised in the application hook, run the main window's actions.
#include <QAction>
#include <QEvent>

#include "main.h"

int TMainForm::GestureDirection(const QPoint& from, const QPoint& to) {
  const int dx = to.x() - from.x();
  const int dy = to.y() - from.y();
  if (std::abs(dx) < 20 && std::abs(dy) < 20) return 0;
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

bool TMainForm::GestureMessage(QObject*, QEvent*) { return false; }
