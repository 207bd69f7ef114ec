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

namespace {

const char kSuffix[] = ".json";

QString StoreKey(const QString& storeFolder) {
  const QByteArray path = QFileInfo(storeFolder).absoluteFilePath().toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(12));
}

QJsonObject ToJson(const MEMO_INFO& m, const QString& reason) {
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
  o.insert(QStringLiteral("written"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
  return o;
}

bool WriteTo(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return false;
  }
  if (file.write(bytes) != bytes.size()) {
    *error = file.errorString();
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
  const QString key = StoreKey(storeFolder);
  QStringList folders{QDir(storeFolder).filePath(QStringLiteral("recovery"))};
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!data.isEmpty()) folders << QDir(data).filePath(QStringLiteral("recovery/") + key);
  folders << QDir(QDir::tempPath()).filePath(QStringLiteral("quillet-recovery-") + key);
  return folders;
}

QString WriteRecoveryCopy(const QString& storeFolder, const MEMO_INFO& memo,
                          const QString& reason, const QString& previousPath, QString* error) {
  const QByteArray bytes = QJsonDocument(ToJson(memo, reason)).toJson(QJsonDocument::Indented);
  QStringList reasons;
  if (!previousPath.isEmpty()) {
    QString why;
    if (WriteTo(previousPath, bytes, &why)) return previousPath;
    reasons << why;
  }
  const QString name = QStringLiteral("memo-%1-%2%3")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                           .arg(QRandomGenerator::global()->generate() % 100000, 5, 10, QLatin1Char('0'))
                           .arg(QLatin1String(kSuffix));
  for (const QString& folder : RecoveryFolders(storeFolder)) {
    if (!QDir().mkpath(folder)) {
      reasons << QStringLiteral("%1: フォルダーを作れません").arg(QDir::toNativeSeparators(folder));
      continue;
    }
    QString why;
    const QString path = QDir(folder).filePath(name);
    if (WriteTo(path, bytes, &why)) return path;
    reasons << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
  }
  if (error) *error = reasons.join(QLatin1Char('\n'));
  return QString();
}

RecoveryCopy ReadRecoveryCopy(const QString& path, bool* ok) {
  RecoveryCopy copy;
  copy.path = path;
  *ok = false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return copy;
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
  if (parse.error != QJsonParseError::NoError || !doc.isObject()) return copy;
  const QJsonObject o = doc.object();
  copy.memo.CODE = o.value(QStringLiteral("CODE")).toString();
  copy.memo.CATEGORY = o.value(QStringLiteral("CATEGORY")).toString();
  copy.memo.TITLE = o.value(QStringLiteral("TITLE")).toString();
  copy.memo.MEMO = o.value(QStringLiteral("MEMO")).toString();
  copy.memo.STATE = o.value(QStringLiteral("STATE")).toInt();
  copy.memo.CREATEDATE = o.value(QStringLiteral("CREATEDATE")).toInt();
  copy.memo.UPDATEDATE = o.value(QStringLiteral("UPDATEDATE")).toInt();
  copy.memo.OPEN = o.value(QStringLiteral("OPEN")).toInt();
  copy.reason = o.value(QStringLiteral("reason")).toString();
  *ok = true;
  return copy;
}

QList<RecoveryCopy> ReadRecoveryCopies(const QString& storeFolder) {
  QList<RecoveryCopy> copies;
  for (const QString& folder : RecoveryFolders(storeFolder)) {
    const QDir dir(folder);
    // Names carry the time they were written, so name order is age order.
    const QStringList names = dir.entryList({QStringLiteral("memo-*") + QLatin1String(kSuffix)},
                                            QDir::Files, QDir::Name);
    for (const QString& name : names) {
      bool ok = false;
      RecoveryCopy copy = ReadRecoveryCopy(dir.filePath(name), &ok);
      if (ok) copies.append(copy);
    }
  }
  return copies;
}

bool RemoveRecoveryCopy(const QString& path) { return path.isEmpty() || QFile::remove(path); }
