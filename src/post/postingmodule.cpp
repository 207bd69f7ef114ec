/*
 * Loads the posting module by name once and keeps its interface for every later call.
 */
#include "postingmodule.h"

#include "modules.h"

namespace post {

PostingModule* LoadPostingModule(QString* error) {
  // Only a successful load is cached; after a failure the next call tries again.
  static PostingModule* module = nullptr;
  if (module) return module;
  const QString name = QStringLiteral(QUILLET_POSTING_MODULE_NAME);
  QString problem;
  if (QObject* instance = LoadProgramModule(name, &problem)) {
    module = qobject_cast<PostingModule*>(instance);
    if (module) return module;
    problem = QStringLiteral("%1: not a posting module").arg(name);
  }
  if (error) *error = problem;
  return nullptr;
}

}  // namespace post
