#include "SqliteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

// What the engine's answer means for the user, in a sentence.
QString StoreProblemText(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QStringLiteral("ほかのプログラムが使用中で、待っても空きませんでした。");
    case SQLITE_READONLY:
      return QStringLiteral("読み取り専用のため書き込めません。");
    case SQLITE_IOERR:
      return QStringLiteral("ファイルの読み書きに失敗しました。");
    case SQLITE_CORRUPT:
      return QStringLiteral("ファイルが壊れています（途中で切れているか、内容が正しくありません）。");
    case SQLITE_FULL:
      return QStringLiteral("ディスクがいっぱいです。");
    case SQLITE_CANTOPEN:
      return QStringLiteral("ファイルを開けません。");
    case SQLITE_CONSTRAINT:
      return QStringLiteral("同じコードの記録がすでにあるか、記録の内容が正しくありません。");
    case SQLITE_NOTADB:
      return QStringLiteral("データベースのファイルではないか、壊れています。");
    default:
      return QString();
  }
}

bool DiskFull(const QString& folder) {
  // Less than what one more page of the file and its journal take.
  constexpr qint64 kNoRoom = 64 * 1024;
  QStorageInfo disk(folder);
  if (!disk.isValid()) return false;
  disk.refresh();
  return disk.bytesAvailable() >= 0 && disk.bytesAvailable() < kNoRoom;
}

QString StoreProblemTextIn(int code, const QString& folder) {
  const int primary = code & 0xff;
  if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL) &&
      DiskFull(folder))
    return StoreProblemText(SQLITE_FULL);
  return StoreProblemText(code);
}

bool OwnedByUser(const QString& path) {
  const QFileInfo info(path);
  // An entry that does not exist belongs to nobody yet; the caller makes it as its own.
  return !info.exists() || info.ownerId() == ::getuid();
}

QVariant StoreText(const QString& s) {
  return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

int StoreEngineCode(const QSqlError& e) {
  bool ok = false;
  const int code = e.nativeErrorCode().toInt(&ok);  // Qt passes the number as text
  return ok ? (code & 0xff) : -1;
}

QString StoreEngineText(const QSqlError& e) {
  QString t = e.databaseText().trimmed();
  if (t.isEmpty()) t = e.text().trimmed();
  return t;
}

namespace {

QString withDetail(const QString& head, const QString& problem, const QString& detail) {
  QString m = head;
  if (!problem.isEmpty()) m += QLatin1Char('\n') + problem;
  if (!detail.isEmpty()) m += QStringLiteral("\n（詳細: %1）").arg(detail);
  return m;
}

const QLatin1String kHeader("SQLite format 3\0", 16);
constexpr int kHeaderSize = 100;

}  // namespace

SqliteFile::SqliteFile(const QString& folder, const SqliteSchema& schema,
                       const QString& connectionName, Mode mode)
    : folder_(folder), schema_(schema), name_(connectionName), mode_(mode) {}

SqliteFile::~SqliteFile() {
  Close();
  db_ = QSqlDatabase();
  if (QSqlDatabase::contains(name_)) QSqlDatabase::removeDatabase(name_);
}

QString SqliteFile::Path() const { return QDir(folder_).filePath(schema_.fileName); }

QString SqliteFile::Named(const QString& verb) const {
  return schema_.namePrefix +
         QStringLiteral("「%1」%2").arg(QDir::toNativeSeparators(Path()), verb);
}

QString SqliteFile::ProblemText(int engineCode) const {
  if ((engineCode & 0xff) == SQLITE_CONSTRAINT && !schema_.constraintText.isEmpty())
    return schema_.constraintText;
  return StoreProblemTextIn(engineCode, folder_);
}

QString SqliteFile::ReadFailure(const QSqlError& e) const {
  return withDetail(Named(QStringLiteral("を読み込めませんでした。")),
                    ProblemText(StoreEngineCode(e)), StoreEngineText(e));
}

QString SqliteFile::ReadFailure(int engineCode, const QString& detail) const {
  return withDetail(Named(QStringLiteral("を読み込めませんでした。")), ProblemText(engineCode),
                    detail);
}

QString SqliteFile::WriteFailure(const QSqlError& e) const {
  return withDetail(Named(QStringLiteral("に書き込めませんでした。")),
                    ProblemText(StoreEngineCode(e)), StoreEngineText(e));
}

QString SqliteFile::WriteFailure(const QString& problem) const {
  return withDetail(Named(QStringLiteral("に書き込めませんでした。")), problem, QString());
}

// A refusal to open: names the file, the problem and that nothing was changed.
void SqliteFile::refuse(const QString& problem, const QString& detail, int engineCode) {
  Close();
  throw StoreError(withDetail(Named(QStringLiteral("を開けませんでした。")),
                              problem + QStringLiteral("ファイルは変更していません。"), detail),
                   engineCode);
}

void SqliteFile::refuse(const QSqlError& e) {
  refuse(ProblemText(StoreEngineCode(e)), StoreEngineText(e), std::max(0, StoreEngineCode(e)));
}

QString SqliteFile::Gone() const {
  if (!open_) return QString();
  struct stat now {};
  if (::stat(QFile::encodeName(Path()).constData(), &now) != 0)
    return QStringLiteral("ファイルがなくなっています（移動または削除されました）。");
  if (quint64(now.st_dev) != device_ || quint64(now.st_ino) != inode_)
    return QStringLiteral("ファイルが別のファイルに置き換えられています（移動または削除されました）。");
  return QString();
}

void SqliteFile::Close() {
  native_ = nullptr;
  if (db_.isValid()) db_.close();
  open_ = false;
}

void SqliteFile::SetBusyTimeout(int milliseconds) {
  busyTimeout_ = std::max(0, milliseconds);
  if (open_) QSqlQuery(db_).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeout_));
}

QSqlDatabase SqliteFile::connection(const QString& file, const QString& name) const {
  QSqlDatabase c = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                : QSqlDatabase::addDatabase("QSQLITE", name);
  // A URI with mode=rw: the engine opens the file but never makes a new, empty one.
  c.setDatabaseName(QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded()) +
                    QStringLiteral("?mode=rw"));
  c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout_));
  return c;
}

// Faults that can be seen without the engine: nothing is opened for writing here.
void SqliteFile::checkFile() {
  const QFileInfo fi(Path());
  if (!fi.exists()) refuse(QStringLiteral("ファイルがありません。"));
  if (fi.isDir()) refuse(QStringLiteral("同じ名前のフォルダーがあります。"));
  if (fi.ownerId() != ::getuid())
    refuse(QStringLiteral("ほかのユーザーのファイルのため、読み込みません。"));
  if (fi.size() == 0) refuse(QStringLiteral("ファイルが空です（途中で切れています）。"));
  // Root may write anywhere, so the owner's write bit is checked as well: a file marked
  // read-only is not to be written. A reader only reads.
  if (mode_ != Mode::ReadOnly &&
      (!fi.isWritable() || !(fi.permissions() & QFileDevice::WriteOwner)))
    refuse(QStringLiteral("読み取り専用のファイルです。書き込めるようにしてからやり直してください。"));
  QFile f(fi.filePath());
  if (!f.open(QIODevice::ReadOnly)) refuse(QStringLiteral("ファイルを読めません。"), f.errorString());
  const QByteArray head = f.read(kHeaderSize);
  if (head.size() < kHeaderSize || !head.startsWith(QByteArray(kHeader.data(), kHeader.size())))
    refuse(QStringLiteral("%1ではないか、壊れています。").arg(schema_.what));
}

// A new file is built under a temporary name and then renamed, so a failure part way never
// leaves a half-made store behind.
void SqliteFile::createFile() {
  const auto cannotMake = [&](const QString& detail) {
    // A disk with no room fails in many places, each in its own words: say what it is.
    const QString problem = DiskFull(folder_) ? StoreProblemText(SQLITE_FULL) : QString();
    return StoreError(withDetail(Named(QStringLiteral("を作れませんでした。")), problem, detail));
  };
  // A folder made here is the user's alone from the start.
  const QFileInfo folderInfo(folder_);
  if (!folderInfo.isDir() &&
      !(QDir().mkpath(folderInfo.absolutePath()) &&
        (QDir().mkdir(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
         QFileInfo(folder_).isDir())))
    throw StoreError(QStringLiteral("フォルダー「%1」を作れませんでした。")
                         .arg(QDir::toNativeSeparators(folder_)));
  QTemporaryFile tmp(QDir(folder_).filePath(schema_.fileName + QStringLiteral(".XXXXXX.new")));
  tmp.setAutoRemove(false);
  if (!tmp.open()) throw cannotMake(tmp.errorString());
  const QString tmpPath = tmp.fileName();
  tmp.close();

  const QString name = name_ + QStringLiteral("-new");
  QString failure;
  {
    QSqlDatabase c = connection(tmpPath, name);
    if (!c.open()) {
      failure = StoreEngineText(c.lastError());
    } else {
      try {
        setUp(c, false);
        upgrade(c, 0);
      } catch (const StoreError& e) {
        failure = e.text;
      }
      c.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  if (failure.isEmpty() && !QFile::rename(tmpPath, Path()) && !QFileInfo::exists(Path()))
    failure = QStringLiteral("名前を変えられませんでした。");
  QFile::remove(tmpPath);  // left only when the rename failed (or another start won)
  if (!failure.isEmpty()) throw cannotMake(failure);
}

void SqliteFile::RefreshObjects() {
  objects_.clear();
  QSqlQuery q(db_);
  if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master"))) return;
  while (q.next()) objects_.insert(q.value(0).toString().toUpper());
}

// Reads the schema only. A file that is not a sound store, or one written by a later
// release, is refused before anything is written to it.
int SqliteFile::validate() {
  QSqlQuery q(db_);
  if (!q.exec(QStringLiteral("SELECT type, name FROM sqlite_master"))) refuse(q.lastError());
  objects_.clear();
  QStringList others;
  while (q.next()) {
    const QString name = q.value(1).toString().toUpper();
    objects_.insert(name);
    if (q.value(0).toString() != QLatin1String("table") || name.startsWith(QLatin1String("SQLITE_")) ||
        schema_.tables.contains(name))
      continue;
    if (std::none_of(schema_.alsoOurs.cbegin(), schema_.alsoOurs.cend(),
                     [&](const QString& prefix) { return name.startsWith(prefix); }))
      others << name;
  }
  if (q.lastError().isValid()) refuse(q.lastError());
  q.finish();
  // Tables of other subsystems may share the file, but a file with none of ours and tables
  // of its own is some other database: not to be filled with ours.
  const bool anyOurs = std::any_of(schema_.tables.cbegin(), schema_.tables.cend(),
                                   [&](const QString& t) { return objects_.contains(t); });
  if (!anyOurs && !others.isEmpty())
    refuse(QStringLiteral("%1ではありません（表 %2 などがあり、%3 がありません）。")
               .arg(schema_.what, others.first(), schema_.tables.join(QStringLiteral(" と "))));

  // A later release may have changed anything: its file is not ours to write.
  QSqlQuery v(db_);
  if (!v.exec(QStringLiteral("PRAGMA user_version")) || !v.next()) refuse(v.lastError());
  const int version = v.value(0).toInt();
  v.finish();
  if (version > schema_.version())
    refuse(QStringLiteral("新しい版の Quillet で作られたため開けません（ファイルの版 %1、この Quillet が扱える版 %2）。")
               .arg(version)
               .arg(schema_.version()));

  QList<std::pair<QString, QStringList>> required = schema_.columns;
  for (const SqliteSchema::AddedColumns& added : schema_.addedColumns)
    if (version >= added.since) required.append({added.table, added.names});
  for (const auto& [table, wanted] : required) {
    if (!objects_.contains(table)) continue;
    QSqlQuery info(db_);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) refuse(info.lastError());
    QSet<QString> have;
    while (info.next()) have.insert(info.value(1).toString().toUpper());
    if (info.lastError().isValid()) refuse(info.lastError());
    for (const QString& column : wanted)
      if (!have.contains(column))
        refuse(QStringLiteral("表 %1 に列 %2 がありません。").arg(table, column));
  }
  return version;
}

// Connection settings; nothing here writes to a file already in WAL mode.
void SqliteFile::setUp(QSqlDatabase& c, bool journalMode) {
  const auto fail = [&](const QSqlError& e) {
    throw StoreError(withDetail(Named(QStringLiteral("を準備できませんでした。")),
                                ProblemText(StoreEngineCode(e)), StoreEngineText(e)),
                     std::max(0, StoreEngineCode(e)));
  };
  QSqlQuery q(c);
  if (journalMode && schema_.wal) {
    // Changing the journal mode needs the file to itself; only ask when it is not WAL yet.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next()) fail(q.lastError());
    const bool wal = q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    q.finish();
    if (!wal && !q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) fail(q.lastError());
    q.finish();
  }
  // Writes the user cannot redo reach the disk before they count as done.
  if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) fail(q.lastError());
}

// Runs the schema's steps after `from`, each in its own transaction together with the new
// user_version, so that a file is always at one known step.
void SqliteFile::upgrade(QSqlDatabase& c, int from) {
  const auto fail = [&](const QSqlError& e) {
    throw StoreError(withDetail(Named(QStringLiteral("を準備できませんでした。")),
                                ProblemText(StoreEngineCode(e)), StoreEngineText(e)),
                     std::max(0, StoreEngineCode(e)));
  };
  for (int n = from + 1; n <= schema_.version(); ++n) {
    const SqliteSchema::Step& step = schema_.steps[n - 1];
    QSet<QString> objects;
    {
      QSqlQuery names(c);
      if (!names.exec(QStringLiteral("SELECT name FROM sqlite_master"))) fail(names.lastError());
      while (names.next()) objects.insert(names.value(0).toString().toUpper());
    }
    QSqlQuery q(c);
    const QString setVersion = QStringLiteral("PRAGMA user_version=%1").arg(n);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) fail(q.lastError());
    QSqlQuery failed(c);
    bool ok = step.run(c, objects, failed) && q.exec(setVersion) && q.exec(QStringLiteral("COMMIT"));
    if (ok) continue;
    const QSqlError e = failed.lastError().isValid() ? failed.lastError() : q.lastError();
    QSqlQuery(c).exec(QStringLiteral("ROLLBACK"));
    if (!step.optional) fail(e);
    // The store works without what this step makes; the step is counted as done.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")) || !q.exec(setVersion) ||
        !q.exec(QStringLiteral("COMMIT"))) {
      const QSqlError e2 = q.lastError();
      QSqlQuery(c).exec(QStringLiteral("ROLLBACK"));
      fail(e2);
    }
  }
}

void SqliteFile::Open() {
  if (open_) return;
  if (mode_ == Mode::Store && !QFileInfo::exists(Path())) createFile();
  checkFile();
  db_ = connection(Path(), name_);
  if (!db_.open()) refuse(db_.lastError());
  if (schema_.mapBytes > 0) QSqlQuery(db_).exec(QStringLiteral("PRAGMA mmap_size=%1").arg(schema_.mapBytes));
  if (mode_ == Mode::ReadOnly) {
    // The reader's connection never writes, whatever it is asked.
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("PRAGMA query_only=ON"))) refuse(q.lastError());
  }
  if (mode_ == Mode::Store) {
    const int version = validate();
    try {
      setUp(db_, true);
      upgrade(db_, version);
    } catch (const StoreError&) {
      Close();
      throw;
    }
    if (version < schema_.version()) RefreshObjects();
  } else {
    RefreshObjects();
    // A file that answers nothing (corrupt past its header) is refused here, not later.
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) refuse(q.lastError());
    if (mode_ == Mode::Attach) {
      try {
        setUp(db_, false);
      } catch (const StoreError&) {
        Close();
        throw;
      }
    }
  }
  attachNative();
  struct stat opened {};
  if (::stat(QFile::encodeName(Path()).constData(), &opened) == 0) {
    device_ = quint64(opened.st_dev);
    inode_ = quint64(opened.st_ino);
  }
  open_ = true;
  ++opens_;
}

// Uses the driver's handle only when the driver runs the very SQLite this library calls.
void SqliteFile::attachNative() {
  native_ = nullptr;
  const QVariant h = db_.driver()->handle();
  if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return;
  QSqlQuery q(db_);
  if (!q.exec(QStringLiteral("SELECT sqlite_source_id()")) || !q.next() ||
      q.value(0).toString() != QLatin1String(sqlite3_sourceid()))
    return;
  native_ = *static_cast<sqlite3* const*>(h.constData());
}

QSqlQuery SqliteFile::Select(const QString& sql, const Binds& binds) {
  QSqlQuery q(db_);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) throw StoreError(ReadFailure(q.lastError()));
  for (const auto& [name, value] : binds) q.bindValue(name, value);
  if (!q.exec()) throw StoreError(ReadFailure(q.lastError()));
  return q;
}

void SqliteFile::Done(const QSqlQuery& q) const {
  if (q.lastError().isValid()) throw StoreError(ReadFailure(q.lastError()));
}
