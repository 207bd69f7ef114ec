/*
 * Saves an emergency copy of a manuscript as indented JSON and reads such copies back.
 * WriteRecoveryCopy first rewrites the file of a previous call, if one is given. Otherwise it
 * tries each folder from RecoveryFolders in turn: a recovery folder inside the store folder, then
 * one under the per-user application data named by a hash of the store's path. Folders are made or
 * kept owner-only and files are written owner-only, while links and anything owned by another user
 * are neither used nor read. ReadRecoveryCopies gathers every readable copy from both folders, and
 * RemoveRecoveryCopy deletes one.
 */
#include "recovery.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include "SqliteFile.h"

namespace {

const char kSuffix[] = ".json";

// The first 12 hex digits of the SHA-1 of the absolute path in UTF-8, so the same store path
// always maps to the same short subfolder name.
QString StoreKey(const QString& storeFolder) {
  const QByteArray path = QFileInfo(storeFolder).absoluteFilePath().toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(12));
}

constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;

// A folder for copies that is the user's alone: made 0700, or already there, owned by the
// user and kept 0700. A folder of someone else is not used.
bool PrivateFolder(const QString& folder, QString* why) {
  const QFileInfo info(folder);
  if (!info.exists()) {
    // The parent is made first, and mkdir with a mode sets 0700 at creation. If mkdir fails but a
    // folder is there anyway (made by someone else meanwhile), it is accepted here and judged by
    // the ownership check below.
    if (!QDir().mkpath(info.absolutePath()) ||
        (!QDir().mkdir(folder, kFolderMode) && !QFileInfo(folder).isDir())) {
      *why = QStringLiteral("フォルダーを作れません");
      return false;
    }
  }
  // Runs for folders just made and for folders found alike: a link, a non-folder or another user's
  // folder is refused even though it exists.
  if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink() || !OwnedByUser(folder)) {
    *why = QStringLiteral("ほかのユーザーのフォルダーか、フォルダーではありません");
    return false;
  }
  // Narrows a folder that was found with wider permissions back to 0700.
  QFile::setPermissions(folder, kFolderMode);
  return true;
}

// The memo's fields go under their own names, plus the caller's reason, key and base and the time
// of writing in milliseconds; ReadRecoveryCopy reads the same names back.
QJsonObject ToJson(const MEMO_INFO& m, const QString& reason, const QString& key,
                   const QString& base) {
  QJsonObject o;
  o.insert(QStringLiteral("CODE"), m.CODE);
  o.insert(QStringLiteral("CATEGORY"), m.CATEGORY);
  o.insert(QStringLiteral("TITLE"), m.TITLE);
  o.insert(QStringLiteral("MEMO"), m.MEMO);
  o.insert(QStringLiteral("STATE"), m.STATE);
  o.insert(QStringLiteral("CREATEDATE"), m.CREATEDATE);
  o.insert(QStringLiteral("UPDATEDATE"), m.UPDATEDATE);
  o.insert(QStringLiteral("OPEN"), m.OPEN);
  o.insert(QStringLiteral("reason"), reason);
  o.insert(QStringLiteral("key"), key);
  o.insert(QStringLiteral("base"), base);
  o.insert(QStringLiteral("written"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
  return o;
}

bool WriteTo(const QString& path, const QByteArray& bytes, QString* error) {
  // QSaveFile writes to a temporary file and renames it at commit, so a failed write leaves any
  // earlier copy at the path whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return false;
  }
  // The user's alone before a word is in it, whatever the umask.
  file.setPermissions(kFileMode);
  if (file.write(bytes) != bytes.size()) {
    *error = file.errorString();
    // A short write is cancelled, so nothing replaces the target.
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace

QStringList RecoveryFolders(const QString& storeFolder) {
  QStringList folders{QDir(storeFolder).filePath(QStringLiteral("recovery"))};
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!data.isEmpty())
    folders << QDir(data).filePath(QStringLiteral("recovery/") + StoreKey(storeFolder));
  return folders;
}

QString WriteRecoveryCopy(const QString& storeFolder, const MEMO_INFO& memo,
                          const QString& reason, const QString& previousPath, QString* error,
                          const QString& key, const QString& base) {
  const QByteArray bytes =
      QJsonDocument(ToJson(memo, reason, key, base)).toJson(QJsonDocument::Indented);
  QStringList reasons;
  if (!previousPath.isEmpty()) {
    QString why;
    // Rewriting the previous copy keeps one file for callers that pass the returned path back; if
    // that fails, the copy goes to a new file and the failure is kept for the error.
    if (WriteTo(previousPath, bytes, &why)) return previousPath;
    reasons << why;
  }
  // The name carries the time to the millisecond and five random digits (a random value of 42
  // becomes 00042), so copies written in the same millisecond rarely share a name.
  const QString name = QStringLiteral("memo-%1-%2%3")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                           .arg(QRandomGenerator::global()->generate() % 100000, 5, 10, QLatin1Char('0'))
                           .arg(QLatin1String(kSuffix));
  // The first folder that passes PrivateFolder and takes the write wins; each refusal or failure
  // adds one line to the error.
  for (const QString& folder : RecoveryFolders(storeFolder)) {
    QString refused;
    if (!PrivateFolder(folder, &refused)) {
      reasons << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder), refused);
      continue;
    }
    QString why;
    const QString path = QDir(folder).filePath(name);
    if (WriteTo(path, bytes, &why)) return path;
    reasons << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
  }
  // Every attempt failed: the error lists one line per attempt, and an empty path is returned.
  if (error) *error = reasons.join(QLatin1Char('\n'));
  return QString();
}

RecoveryCopy ReadRecoveryCopy(const QString& path, bool* ok) {
  RecoveryCopy copy;
  copy.path = path;
  *ok = false;
  // A copy someone else put there could replace a manuscript: only the user's own is read.
  if (!OwnedByUser(path) || QFileInfo(path).isSymLink()) return copy;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return copy;
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
  // Not JSON, or not an object: ok stays false and the copy holds only the path.
  if (parse.error != QJsonParseError::NoError || !doc.isObject()) return copy;
  const QJsonObject o = doc.object();
  // Missing fields come back as empty strings, and toInt gives 0 for a missing or non-numeric
  // value.
  copy.memo.CODE = o.value(QStringLiteral("CODE")).toString();
  copy.memo.CATEGORY = o.value(QStringLiteral("CATEGORY")).toString();
  copy.memo.TITLE = o.value(QStringLiteral("TITLE")).toString();
  copy.memo.MEMO = o.value(QStringLiteral("MEMO")).toString();
  copy.memo.STATE = o.value(QStringLiteral("STATE")).toInt();
  copy.memo.CREATEDATE = o.value(QStringLiteral("CREATEDATE")).toInt();
  copy.memo.UPDATEDATE = o.value(QStringLiteral("UPDATEDATE")).toInt();
  copy.memo.OPEN = o.value(QStringLiteral("OPEN")).toInt();
  copy.reason = o.value(QStringLiteral("reason")).toString();
  copy.key = o.value(QStringLiteral("key")).toString();
  copy.base = o.value(QStringLiteral("base")).toString();
  copy.written = QDateTime::fromString(o.value(QStringLiteral("written")).toString(),
                                       Qt::ISODateWithMs)
                     .toMSecsSinceEpoch();
  *ok = true;
  return copy;
}

QList<RecoveryCopy> ReadRecoveryCopies(const QString& storeFolder) {
  QList<RecoveryCopy> copies;
  for (const QString& folder : RecoveryFolders(storeFolder)) {
    const QFileInfo info(folder);
    // Checks each folder as PrivateFolder does, but never makes or changes it; a missing folder is
    // simply skipped.
    if (!info.isDir() || info.isSymLink() || !OwnedByUser(folder)) continue;
    const QDir dir(folder);
    // Names carry the time they were written, so name order is age order.
    const QStringList names = dir.entryList({QStringLiteral("memo-*") + QLatin1String(kSuffix)},
                                            QDir::Files, QDir::Name);
    for (const QString& name : names) {
      bool ok = false;
      RecoveryCopy copy = ReadRecoveryCopy(dir.filePath(name), &ok);
      // A copy that cannot be read is skipped without a report.
      if (ok) copies.append(copy);
    }
  }
  return copies;
}

// An empty path, which WriteRecoveryCopy returns on failure, counts as removed.
bool RemoveRecoveryCopy(const QString& path) { return path.isEmpty() || QFile::remove(path); }
