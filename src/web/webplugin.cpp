// The module's entry: what the program calls once the module is loaded.
#include <QObject>
#include <QWebEngineView>

#include "webbrowser.h"
#include "webmodule.h"

class TWebBrowserModule : public QObject, public WebBrowserModule {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID WebBrowserModule_iid)
  Q_INTERFACES(WebBrowserModule)

 public:
  QWidget* CreatePage(QWidget* sheet, PageHost* host) override {
    return new TFormWebBrowser(sheet, host);
  }

  void StartPage(QWidget* page, const QString& text) override {
    auto* form = qobject_cast<TFormWebBrowser*>(page);
    if (!form || text == QLatin1String("NONE")) return;
    if (text.isEmpty())
      form->acGoHome->trigger();
    else
      form->Navigate(text);
  }

  QWidget* Browser(QWidget* page) override {
    auto* form = qobject_cast<TFormWebBrowser*>(page);
    return form ? form->CppWebBrowser : nullptr;
  }

  void ScrollLines(QWidget* browser, int lines) override {
    for (QWidget* w = browser; w; w = w->parentWidget()) {
      if (auto* form = qobject_cast<TFormWebBrowser*>(w)) {
        form->ScrollLines(lines);
        return;
      }
    }
  }
};

#include "webplugin.moc"
