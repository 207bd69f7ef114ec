// Program entry: the store, the main window and the application-wide boxes.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMessageBox>

#include "Database.h"
#include "dialog.h"
#include "main.h"

namespace {

void ApplySkin(QApplication& app) {
  QFile skin(QStringLiteral(":/skin/quillet.qss"));
  if (skin.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(skin.readAll()));
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillet"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillet"));
  QApplication::setOrganizationName(QStringLiteral("Quillet"));
  QFont font(QStringLiteral("IPAGothic"));
  font.setPixelSize(15);
  QApplication::setFont(font);
  ApplySkin(app);

  try {
    Database store(Database::DefaultFolder());
    try {
      store.OpenStore();
    } catch (const StoreError& e) {
      QMessageBox::critical(nullptr, QStringLiteral("Quillet"), e.text);
      return 1;
    }
    CreateDialogForms();
    int result = 0;
    {
      TMainForm window(&store);
      MainWindow = &window;
      MainForm = &window;
      window.showMaximized();
      result = app.exec();
    }
    DestroyDialogForms();
    store.CloseStore();
    return result;
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Quillet"), QString::fromUtf8(e.what()));
  }
  return 0;
}
