#include "modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace {

// An installed program never looks into a build tree, which may not be the user's own.
QStringList Candidates(const QString& name) {
  const QString programPath = QCoreApplication::applicationDirPath();
  const QDir programDir(programPath);
  QStringList files{programDir.filePath(name),
                    QDir::cleanPath(programDir.filePath(QStringLiteral(QUILLET_MODULE_DIR)) +
                                    QLatin1Char('/') + name)};
  const QString buildTree = QDir::cleanPath(QStringLiteral(QUILLET_BUILD_TREE));
  if (QDir::cleanPath(programPath).startsWith(buildTree + QLatin1Char('/'))) {
    const QString built = QDir(QStringLiteral(QUILLET_MODULE_BUILD_DIR)).filePath(name);
    if (!files.contains(built) && QFileInfo(built) != QFileInfo(files.first())) files << built;
  }
  return files;
}

}  // namespace

QObject* LoadProgramModule(const QString& fileName, QString* error) {
  QStringList problems;
  for (const QString& file : Candidates(fileName)) {
    if (!QFileInfo::exists(file)) {
      problems << QStringLiteral("%1: not found").arg(QDir::toNativeSeparators(file));
      continue;
    }
    // Never unloaded: what the module made lives until the program ends.
    QPluginLoader loader(file);
    loader.setLoadHints(QLibrary::PreventUnloadHint);
    if (QObject* instance = loader.instance()) return instance;
    problems << loader.errorString();
  }
  if (error) *error = problems.join(QLatin1Char('\n'));
  return nullptr;
}
