/*
 * Picks the store folder and forces owner-only modes on it and on everything below it. Choose only
 * joins paths. MakePrivate creates the folder if needed, then walks the whole tree, setting
 * folders to kFolderMode and files to kFileMode and skipping symbolic links.
 */
#include "storefolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace storefolder {

namespace {

constexpr QFile::Permissions kFolderMode =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
    QFile::WriteUser | QFile::ExeUser;
constexpr QFile::Permissions kFileMode =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

}  // namespace

QString Choose(const QString& programDir, bool besideExists, const QString& dataHome) {
  if (besideExists) return QDir(programDir).filePath(QLatin1String(kName));
  return QDir(dataHome).filePath(QStringLiteral("Quillet/") + QLatin1String(kName));
}

bool MakePrivate(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.isDir()) {
    // Made 0700 from the start: no moment in which others could open it.
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent)) return false;
    // mkdir also fails when another process made the folder in between; that still counts as
    // success as long as a directory is there.
    if (!QDir().mkdir(folder, kFolderMode) && !QFileInfo(folder).isDir()) return false;
  }
  bool ok = QFile::setPermissions(folder, kFolderMode);
  // Links are left alone: their targets are not the store's to change.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo entry(it.next());
    if (entry.isSymLink()) continue;
    // The call comes before ok, so every entry is still changed after one failure, while the
    // result turns false if any single entry failed.
    ok = QFile::setPermissions(entry.filePath(), entry.isDir() ? kFolderMode : kFileMode) && ok;
  }
  return ok;
}

}  // namespace storefolder
