#include "webmodule.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include "modules.h"

// Qt GUI's own setter of the context every other one shares with; Qt's start calls it when
// Qt::AA_ShareOpenGLContexts is set before the application object exists.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

WebBrowserModule* module = nullptr;

QOpenGLContext* shareContext = nullptr;

void DeleteShareContext() {
  qt_gl_set_global_share_context(nullptr);
  delete shareContext;
  shareContext = nullptr;
}

// Qt WebEngine draws through OpenGL contexts shared with the windows. Asking Qt for that at
// start (Qt::AA_ShareOpenGLContexts before the application object) creates an OpenGL
// context in every run and loads the GL driver (the software one alone is 50 MB and tens of
// milliseconds), for a program that may never show a web page. The first web page pays for
// it instead: the shared context is made here, before the engine is loaded, which then finds
// it as if it had been made at start. Windows whose OpenGL is set up after this (the main
// window re-creates its own when the first web view enters it) share with it.
void ShareOpenGLContexts() {
  if (QOpenGLContext::globalShareContext()) return;
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  shareContext = new QOpenGLContext;
  if (!shareContext->create()) {
    // No OpenGL at all: the engine reports what it can do without it.
    delete shareContext;
    shareContext = nullptr;
    return;
  }
  qt_gl_set_global_share_context(shareContext);
  qAddPostRoutine(DeleteShareContext);
}

}  // namespace

WebBrowserModule* LoadWebBrowserModule(QString* error) {
  if (module) return module;
  ShareOpenGLContexts();
  const QString name = QStringLiteral(QUILLET_WEB_MODULE_NAME);
  QString problem;
  QObject* instance = LoadProgramModule(name, &problem);
  if (instance) {
    module = qobject_cast<WebBrowserModule*>(instance);
    if (module) return module;
    problem = QStringLiteral("%1: not a browser module").arg(name);
  }
  if (error) *error = problem;
  return nullptr;
}

bool WebBrowserModuleLoaded() { return module != nullptr; }
