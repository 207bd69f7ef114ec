// Starts the program's main window the way the program's entry does and reports on stdout:
// "shown" once the window is on the screen, then (with --first-web) "web" once a first web
// page has shown the start page. startup_bench times these lines from the outside, so
// loading the executable's libraries is part of the time.
#include <QApplication>
#include <QFont>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#include "Database.h"
#include "benchtools.h"
#include "dialog.h"
#include "fontstack.h"
#include "main.h"
#include "skin.h"

#ifdef QUILLET_PROBE_LINKS_WEBENGINE
#include <QWebEngineView>
// Keeps the library among the executable's needed ones, as linking it into the program would.
const void* volatile kWebEngine = &QWebEngineView::staticMetaObject;
#endif

namespace {

void Report(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class ExposeWatch : public QObject {
 public:
  std::function<void()> onExposed;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && onExposed) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window && window->isExposed()) {
        auto done = std::move(onExposed);
        onExposed = nullptr;
        done();
      }
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QList<QByteArray> args;
  for (int i = 1; i < argc; ++i) args << QByteArray(argv[i]);
  const bool firstWeb = args.contains("--first-web");
  // Ends the process right after the window's first drawing, as bench/bare_window does, so
  // the two can be timed as whole processes.
  const bool exitAtMap = args.contains("--exit-at-map");
  // Ends once the forms' style sheet, applied after the first drawing, has been drawn too.
  const bool exitWhenDressed = args.contains("--exit-when-dressed");
  // The way contexts used to be shared: asked for at start, which sets up OpenGL (and loads
  // its driver) in every run; kept to measure against.
  if (args.contains("--share-gl-at-start")) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  FontConfigReader fontConfig;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillet"));
  QApplication::setOrganizationName(QStringLiteral("Quillet"));
  InstallFontStack();
  QApplication::setFont(ProgramFont(15));
  ApplySkinStyle();
  fontConfig.ApplicationReady(QApplication::font());
  // Qt's part of the reading needs the application object: it ends before the object goes.
  const auto fontsRead = qScopeGuard([&fontConfig] { fontConfig.Wait(); });

  // --store DIR: the store in DIR, made there by the first run, as every later start of the
  // program finds it; otherwise a new store in a temporary folder, as on the first start.
  const qsizetype storeArg = args.indexOf("--store");
  QTemporaryDir dir;
  const QString folder = storeArg >= 0 && storeArg + 1 < args.size()
                             ? QString::fromLocal8Bit(args.at(storeArg + 1))
                             : dir.path();
  Database store(folder);
  store.OpenStore();
  CreateDialogForms();
  int result = 0;
  fontConfig.Wait();
  {
    TMainForm window(&store);
    ExposeWatch watch;
    watch.onExposed = [&] {
      if (exitWhenDressed) {
        QTimer::singleShot(0, &window, [&] {
          EnsureSkinSheet();
          // After the layouts the sheet asked for, which are posted before this.
          QTimer::singleShot(0, &window, [&] {
            window.repaint();
            EndAfterThisDrawing();
          });
        });
        return;
      }
      if (exitAtMap) {
        EndAfterThisDrawing();
        return;
      }
      Report("shown");
      if (!firstWeb) {
        QTimer::singleShot(0, &app, &QApplication::quit);
        return;
      }
      QTimer::singleShot(0, &window, [&] {
        window.AddPage(PAGE_WEB, QString());
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
          if (window.PageControl->count() == 1 &&
              window.PageControl->tabText(0) == QLatin1String("Quillet")) {
            poll->stop();
            Report("web");
            QApplication::quit();
          }
        });
        poll->start(5);
      });
    };
    window.showMaximized();
    // Watched first: the watch's filter, installed last, runs before the sheet's.
    ApplySkinSheetAfterFirstDrawing(app, &window);
    if (QWindow* handle = window.windowHandle()) handle->installEventFilter(&watch);
    QTimer::singleShot(60000, &app, [&] { QApplication::exit(2); });
    result = app.exec();
  }
  DestroyDialogForms();
  store.CloseStore();
  return result;
}
