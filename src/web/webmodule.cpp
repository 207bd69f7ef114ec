#include "webmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace {

WebBrowserModule* module = nullptr;

// Qt WebEngine draws through OpenGL contexts shared with the windows, which must be asked
// for before the application object exists, long before the module is loaded. Linking the
// engine would ask for it the same way; every program with web pages gets it from here.
void ShareOpenGLContexts() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }
Q_CONSTRUCTOR_FUNCTION(ShareOpenGLContexts)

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
