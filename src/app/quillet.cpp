// Program entry: the store, the main window and the application-wide boxes.
#include <QApplication>
#include <QFont>
#include <QScopeGuard>
#include <QMessageBox>

#include <csignal>

#include <sys/stat.h>

#include "Database.h"
#include "dialog.h"
#include "fontstack.h"
#include "instance.h"
#include "main.h"
#include "skin.h"
#include "unixsignals.h"

int main(int argc, char* argv[]) {
  // Everything the program writes (the store, its journal, recovery copies) is the user's
  // own, whatever umask the desktop session hands down.
  umask(S_IRWXG | S_IRWXO);
  // A write to a pipe or socket whose other end has gone (a second start that gave up, the
  // display's connection) is an error to handle, not a reason to end the program with every
  // unsaved manuscript in it.
  std::signal(SIGPIPE, SIG_IGN);
  FontConfigReader fontConfig;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillet"));
  // No display name: Qt would append it to every window's title.
  QApplication::setOrganizationName(QStringLiteral("Quillet"));
  InstallFontStack();
  QApplication::setFont(ProgramFont(15));
  ApplySkinStyle();
  fontConfig.ApplicationReady(QApplication::font());
  // Qt's part of the reading needs the application object: it ends before the object goes.
  const auto fontsRead = qScopeGuard([&fontConfig] { fontConfig.Wait(); });

  try {
    const QString folder = Database::DefaultFolder();
    // One Quillet per store: a second one would write the same manuscripts.
    SingleInstance instance(folder);
    if (!instance.Acquire()) {
      ApplySkinSheet(app);
      if (!instance.Problem().isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Quillet"), instance.Problem());
        return 1;
      }
      instance.SignalFirst();
      QMessageBox::information(nullptr, QStringLiteral("Quillet"),
                               QStringLiteral("Quillet はすでに起動しています。"));
      return 0;
    }
    Database store(folder);
    try {
      store.OpenStore();
    } catch (const StoreError& e) {
      ApplySkinSheet(app);
      QMessageBox::critical(nullptr, QStringLiteral("Quillet"), e.text);
      return 1;
    }
    CreateDialogForms();
    int result = 0;
    fontConfig.Wait();
    {
      TMainForm window(&store);
      QObject::connect(&instance, &SingleInstance::Raise, &window, [&window] {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
      });
      // Termination by signal ends like a closed window: every open page is stored. The
      // desktop session's end closes the window through Qt's session handling.
      UnixSignals unixSignals;
      bool terminating = false;
      QObject::connect(&unixSignals, &UnixSignals::Terminate, &window, [&window, &terminating] {
        terminating = true;
        // Closed by the user already, its pages committed, and kept running only by an error
        // notice: a closed window takes no second close, so end here.
        if (window.Ending()) QCoreApplication::quit();
        else window.close();
      });
      // Closed by the user, the program stays while an error notice is up (it names the
      // manuscripts that were kept) and ends when the user closes it. Told to end, it ends
      // once the pages are committed: what was kept comes back at the next start.
      QObject::connect(&window, &TMainForm::Closed, &app, [&terminating] {
        if (terminating) QCoreApplication::quit();
      });
      window.showMaximized();
      ApplySkinSheetAfterFirstDrawing(app, &window);
      result = app.exec();
    }
    DestroyDialogForms();
    store.CloseStore();
    return result;
  } catch (const std::exception& e) {
    ApplySkinSheet(app);
    QMessageBox::critical(nullptr, QStringLiteral("Quillet"), QString::fromUtf8(e.what()));
  }
  return 0;
}
