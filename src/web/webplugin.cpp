// The module's entry: what the program calls once the module is loaded.
#include <QCoreApplication>
#include <QObject>

#include "webbrowser.h"
#include "webmodule.h"

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

class TWebBrowserModule : public QObject, public WebBrowserModule {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID WebBrowserModule_iid)
  Q_INTERFACES(WebBrowserModule)

 public:
  QString StartError() override {
#ifdef Q_OS_LINUX
    // The engine refuses to run as root with its sandbox on, and it does so by ending the
    // process, with every unsaved manuscript in it.
    if (started_ || ::geteuid() != 0) return {};
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return {};
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) return {};
    if (QCoreApplication::arguments().contains(QLatin1String("--no-sandbox"))) return {};
    return QStringLiteral("管理者(root)として実行しているため、WEBブラウザを開けません。"
                          "QTWEBENGINE_DISABLE_SANDBOX=1 を設定して起動してください。");
#else
    return {};
#endif
  }

  Page* CreatePage(PageHost* host) override {
    auto* page = new TFormWebBrowser(host);
    started_ = true;
    return page;
  }

 private:
  bool started_ = false;  // the engine runs once the first page exists
};

#include "webplugin.moc"
