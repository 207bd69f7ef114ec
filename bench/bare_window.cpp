// The yardstick for start-up: a bare Qt Widgets main window shown maximized, nothing else.
// It ends the same way startup_probe does with --exit-at-map (at once after the first
// drawing of its window), so timing both processes as a whole compares their starts.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include "benchtools.h"

namespace {

class FirstExpose : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window && window->isExposed()) EndAfterThisDrawing();
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("bare"));
  FirstExpose watch;
  window.showMaximized();
  if (QWindow* handle = window.windowHandle()) handle->installEventFilter(&watch);
  return app.exec();
}
