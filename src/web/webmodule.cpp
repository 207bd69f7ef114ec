#include "webmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QPluginLoader>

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

// Beside the executable (the build tree keeps it in bin/ with the program), then in the
// installed layout (bin/quillet finds ../lib/quillet/). A program inside the build tree it
// was built in (the tests) also finds the module built there; an installed one never looks
// into a build tree, which may not be the user's own.
QStringList Candidates() {
  const QString name = QStringLiteral(QUILLET_WEB_MODULE_NAME);
  const QString programPath = QCoreApplication::applicationDirPath();
  const QDir programDir(programPath);
  QStringList files{programDir.filePath(name),
                    QDir::cleanPath(programDir.filePath(QStringLiteral(QUILLET_WEB_MODULE_DIR)) +
                                    QLatin1Char('/') + name)};
  const QString buildTree = QDir::cleanPath(QStringLiteral(QUILLET_BUILD_TREE));
  if (QDir::cleanPath(programPath).startsWith(buildTree + QLatin1Char('/'))) {
    const QString built = QDir(QStringLiteral(QUILLET_WEB_MODULE_BUILD_DIR)).filePath(name);
    if (!files.contains(built) && QFileInfo(built) != QFileInfo(files.first())) files << built;
  }
  return files;
}

}  // namespace

WebBrowserModule* LoadWebBrowserModule(QString* error) {
  if (module) return module;
  ShareOpenGLContexts();
  QStringList problems;
  for (const QString& file : Candidates()) {
    if (!QFileInfo::exists(file)) {
      problems << QStringLiteral("%1: not found").arg(QDir::toNativeSeparators(file));
      continue;
    }
    // Never unloaded: its pages and Qt WebEngine live until the program ends.
    QPluginLoader loader(file);
    loader.setLoadHints(QLibrary::PreventUnloadHint);
    QObject* instance = loader.instance();
    if (auto* found = qobject_cast<WebBrowserModule*>(instance)) {
      module = found;
      return module;
    }
    problems << (instance ? QStringLiteral("%1: not a browser module").arg(file)
                          : loader.errorString());
  }
  if (error) *error = problems.join(QLatin1Char('\n'));
  return nullptr;
}

bool WebBrowserModuleLoaded() { return module != nullptr; }
