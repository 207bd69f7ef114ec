#include "Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace {

const QString kFileName = QStringLiteral("DATA.ABS");

// The columns every sound store has, in the order they are created.
const QStringList kMemoColumns = {"CODE",       "CATEGORY",   "TITLE", "MEMO", "STATE",
                                  "CREATEDATE", "UPDATEDATE", "OPEN"};
const QStringList kSiteColumns = {"CODE", "CATEGORY", "TITLE", "URL",
                                  "ID",   "PASS",     "COUNT", "TYPE"};

const char kCreateMemo[] =
    "CREATE TABLE MEMOTBL ("
    " CODE TEXT NOT NULL PRIMARY KEY,"
    " CATEGORY TEXT NOT NULL DEFAULT '',"
    " TITLE TEXT NOT NULL DEFAULT '',"
    " MEMO TEXT NOT NULL DEFAULT '',"
    " STATE INTEGER NOT NULL DEFAULT 0,"
    " CREATEDATE INTEGER NOT NULL DEFAULT 0,"
    " UPDATEDATE INTEGER NOT NULL DEFAULT 0,"
    " OPEN INTEGER NOT NULL DEFAULT 0)";
const char kCreateSite[] =
    "CREATE TABLE SITETBL ("
    " CODE TEXT NOT NULL PRIMARY KEY,"
    " CATEGORY TEXT NOT NULL DEFAULT '',"
    " TITLE TEXT NOT NULL DEFAULT '',"
    " URL TEXT NOT NULL DEFAULT '',"
    " ID TEXT NOT NULL DEFAULT '',"
    " PASS TEXT NOT NULL DEFAULT '',"
    " COUNT INTEGER NOT NULL DEFAULT 0,"
    " TYPE INTEGER NOT NULL DEFAULT 0)";
// Covers the manuscript list entirely, so listing never walks the long bodies.
const char kCreateMemoListIndex[] =
    "CREATE INDEX MEMOTBL_LIST ON MEMOTBL (STATE, UPDATEDATE, CODE, TITLE)";

// The search index reads its text from MEMOTBL by rowid; the triggers keep it in step.
// (MEMOTBL has an index, so VACUUM keeps its rowids.)
const char kCreateFts[] =
    "CREATE VIRTUAL TABLE MEMOFTS USING fts5(TITLE, MEMO, content='MEMOTBL',"
    " content_rowid='rowid', tokenize='trigram')";
const char* const kFtsTriggers[] = {
    "CREATE TRIGGER MEMOFTS_AI AFTER INSERT ON MEMOTBL BEGIN"
    " INSERT INTO MEMOFTS(rowid, TITLE, MEMO) VALUES (new.rowid, new.TITLE, new.MEMO);"
    " END",
    "CREATE TRIGGER MEMOFTS_AD AFTER DELETE ON MEMOTBL BEGIN"
    " INSERT INTO MEMOFTS(MEMOFTS, rowid, TITLE, MEMO)"
    " VALUES ('delete', old.rowid, old.TITLE, old.MEMO);"
    " END",
    "CREATE TRIGGER MEMOFTS_AU AFTER UPDATE ON MEMOTBL"
    " WHEN old.rowid IS NOT new.rowid OR old.TITLE IS NOT new.TITLE"
    " OR old.MEMO IS NOT new.MEMO BEGIN"
    " INSERT INTO MEMOFTS(MEMOFTS, rowid, TITLE, MEMO)"
    " VALUES ('delete', old.rowid, old.TITLE, old.MEMO);"
    " INSERT INTO MEMOFTS(rowid, TITLE, MEMO) VALUES (new.rowid, new.TITLE, new.MEMO);"
    " END",
};
const char* const kFtsTriggerNames[] = {"MEMOFTS_AI", "MEMOFTS_AD", "MEMOFTS_AU"};

const char kGetMemo[] =
    "SELECT CODE, CATEGORY, TITLE, MEMO, STATE, CREATEDATE, UPDATEDATE, OPEN"
    " FROM MEMOTBL WHERE CODE = :CODE ORDER BY CODE";
const char kUpdateMemo[] =
    "UPDATE MEMOTBL SET CATEGORY = :CATEGORY, TITLE = :TITLE, MEMO = :MEMO,"
    " CREATEDATE = :CREATEDATE, UPDATEDATE = :UPDATEDATE, STATE = :STATE, OPEN = :OPEN"
    " WHERE CODE = :CODE";
const char kInsertMemo[] =
    "INSERT INTO MEMOTBL (CODE, CATEGORY, TITLE, MEMO, CREATEDATE, UPDATEDATE, STATE, OPEN)"
    " VALUES (:CODE, :CATEGORY, :TITLE, :MEMO, :CREATEDATE, :UPDATEDATE, :STATE, :OPEN)";
const char kDeleteMemo[] = "DELETE FROM MEMOTBL WHERE CODE = :CODE";
const char kFillMemoList[] =
    "SELECT CODE, TITLE FROM MEMOTBL WHERE STATE = :STATE ORDER BY UPDATEDATE, CODE";
// The reference search: every row's TITLE and MEMO against the pattern.
const char kFindScan[] =
    "SELECT CODE, TITLE FROM MEMOTBL WHERE TITLE LIKE :WORD OR MEMO LIKE :WORD"
    " ORDER BY UPDATEDATE, CREATEDATE, CODE";
// Same rows from the trigram index. SQLite checks LIKE again on each row the index
// offers, so the index only has to offer every row that matches.
const char kFindIndexed[] =
    "SELECT CODE, TITLE FROM MEMOTBL WHERE rowid IN ("
    " SELECT rowid FROM MEMOFTS WHERE TITLE LIKE :WORD"
    " UNION SELECT rowid FROM MEMOFTS WHERE MEMO LIKE :WORD)"
    " ORDER BY UPDATEDATE, CREATEDATE, CODE";
// For a word without wildcards and without ASCII letters LIKE '%word%' is plain
// containment, which instr() tests faster.
const char kFindContains[] =
    "SELECT CODE, TITLE FROM MEMOTBL WHERE instr(TITLE, :TEXT) > 0 OR instr(MEMO, :TEXT) > 0"
    " ORDER BY UPDATEDATE, CREATEDATE, CODE";

const char kGetSite[] =
    "SELECT CODE, CATEGORY, TITLE, URL, ID, PASS, COUNT, TYPE"
    " FROM SITETBL WHERE CODE = :CODE ORDER BY CODE";
const char kUpdateSite[] =
    "UPDATE SITETBL SET CATEGORY = :CATEGORY, TITLE = :TITLE, URL = :URL, ID = :ID,"
    " PASS = :PASS, COUNT = :COUNT, TYPE = :TYPE WHERE CODE = :CODE";
const char kInsertSite[] =
    "INSERT INTO SITETBL (CODE, CATEGORY, TITLE, URL, ID, PASS, COUNT, TYPE)"
    " VALUES (:CODE, :CATEGORY, :TITLE, :URL, :ID, :PASS, :COUNT, :TYPE)";
const char kDeleteSite[] = "DELETE FROM SITETBL WHERE CODE = :CODE";
const char kFillSites[] =
    "SELECT CODE, TITLE FROM SITETBL WHERE TYPE = :TYPE ORDER BY COUNT DESC, CODE";

// Codes keep two-digit years, so they sort in making order only up to the end of 2099.
const QDateTime kLastCodeTime(QDate(2099, 12, 31), QTime(23, 59, 59), Qt::UTC);

// Never bind a null QString: it would reach the store as NULL, not as empty text.
QVariant text(const QString& s) {
  return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

// SQLite's primary result code from a Qt error (Qt passes the number as text).
int engineCode(const QSqlError& e) {
  bool ok = false;
  const int code = e.nativeErrorCode().toInt(&ok);
  return ok ? (code & 0xff) : -1;
}

QString engineText(const QSqlError& e) {
  QString t = e.databaseText().trimmed();
  if (t.isEmpty()) t = e.text().trimmed();
  return t;
}

// What the engine's answer means for the user, in a sentence.
QString problemText(const QSqlError& e) {
  switch (engineCode(e)) {
    case 5:   // SQLITE_BUSY
    case 6:   // SQLITE_LOCKED
      return QStringLiteral("ほかのプログラムが使用中で、待っても空きませんでした。");
    case 8:   // SQLITE_READONLY
      return QStringLiteral("読み取り専用のため書き込めません。");
    case 10:  // SQLITE_IOERR
      return QStringLiteral("ファイルの読み書きに失敗しました。");
    case 11:  // SQLITE_CORRUPT
      return QStringLiteral("ファイルが壊れています（途中で切れているか、内容が正しくありません）。");
    case 13:  // SQLITE_FULL
      return QStringLiteral("ディスクがいっぱいです。");
    case 14:  // SQLITE_CANTOPEN
      return QStringLiteral("ファイルを開けません。");
    case 19:  // SQLITE_CONSTRAINT
      return QStringLiteral("同じコードの記録がすでにあるか、記録の内容が正しくありません。");
    case 26:  // SQLITE_NOTADB
      return QStringLiteral("データベースのファイルではないか、壊れています。");
    default:
      return QString();
  }
}

QString withDetail(const QString& head, const QString& problem, const QString& detail) {
  QString m = head;
  if (!problem.isEmpty()) m += QLatin1Char('\n') + problem;
  if (!detail.isEmpty()) m += QStringLiteral("\n（詳細: %1）").arg(detail);
  return m;
}

QString keptNote() { return QStringLiteral("ファイルは変更していません。"); }

// The wall-clock reading as a plain value (no time zone, so no daylight-saving jumps).
QDateTime wallClock(const QDateTime& local) {
  const QTime t = local.time();
  return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

// The time in a code of the given prefix, or an invalid value when it holds none.
QDateTime codeTime(const QString& code, const QString& prefix) {
  if (code.size() != prefix.size() + 12 || !code.startsWith(prefix)) return {};
  int f[6];
  for (int i = 0; i < 6; ++i) {
    bool ok = false;
    f[i] = QStringView(code).mid(prefix.size() + 2 * i, 2).toInt(&ok);
    if (!ok || !code.at(prefix.size() + 2 * i).isDigit() ||
        !code.at(prefix.size() + 2 * i + 1).isDigit())
      return {};
  }
  const QDate date(2000 + f[0], f[1], f[2]);
  const QTime time(f[3], f[4], f[5]);
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time, Qt::UTC);
}

QString codeFor(const QString& prefix, const QDateTime& t) {
  return prefix + t.toString(QStringLiteral("yyMMddHHmmss"));
}

}  // namespace

struct Database::Impl {
  QString folder;
  QString connectionName;
  QSqlDatabase db;
  bool open = false;
  bool hasIndex = false;
  int busyTimeout = 5000;
  int activeReads = 0;
  bool closePending = false;
  QString lastError;
  QHash<int, QDateTime> lastCode;  // per prefix, the time of the last code handed out
  std::function<QDateTime()> clock;

  QString path() const { return QDir(folder).filePath(kFileName); }

  QString readFailure(const QSqlError& e) const {
    return withDetail(QStringLiteral("「%1」を読み込めませんでした。").arg(QDir::toNativeSeparators(path())),
                      problemText(e), engineText(e));
  }
  QString writeFailure(const QSqlError& e) const {
    return withDetail(QStringLiteral("「%1」に書き込めませんでした。").arg(QDir::toNativeSeparators(path())),
                      problemText(e), engineText(e));
  }
  // A refusal to open: names the file, the problem and that nothing was changed.
  [[noreturn]] void refuse(const QString& problem, const QString& detail = QString()) {
    disconnect();
    throw StoreError(withDetail(
        QStringLiteral("「%1」を開けませんでした。").arg(QDir::toNativeSeparators(path())),
        problem + keptNote(), detail));
  }
  [[noreturn]] void refuse(const QSqlError& e) {
    refuse(problemText(e), engineText(e));
  }

  void disconnect() {
    if (db.isValid()) db.close();
    open = false;
    hasIndex = false;
  }

  QSqlDatabase connect(const QString& file, const QString& name) {
    QSqlDatabase c = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                  : QSqlDatabase::addDatabase("QSQLITE", name);
    // A URI with mode=rw: the engine opens the file but never makes a new, empty one.
    c.setDatabaseName(QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded()) +
                      QStringLiteral("?mode=rw"));
    c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout));
    return c;
  }

  void checkFile();
  void createFile();
  void validate(QSet<QString>& objects);
  void prepare(QSqlDatabase& c, const QSet<QString>& objects, bool journal);
  void openStore();
  void ensureOpen() {
    if (!open) openStore();
  }
  QDateTime maxStoredTime(const QString& prefix);
  bool codeStored(const QString& code);
  QList<ListRow> readList(const char* sql, const std::function<void(QSqlQuery&)>& bind);
  bool runWrite(const char* sql, bool isUpdate, const QString& code,
                const std::function<void(QSqlQuery&)>& bind);

  // Keeps a read counted while it runs, and closes the store afterwards when a CloseStore
  // came in while it was letting the window breathe.
  class ReadScope {
   public:
    explicit ReadScope(Impl* d) : d_(d) { ++d_->activeReads; }
    ~ReadScope() {
      if (--d_->activeReads == 0 && d_->closePending) {
        d_->closePending = false;
        d_->disconnect();
      }
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    Impl* d_;
  };
};

namespace {

// Lets the window repaint and take input at most once a frame during a long read.
class Breather {
 public:
  Breather() { timer_.start(); }
  void operator()() {
    if (timer_.elapsed() < 16) return;
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    timer_.restart();
  }

 private:
  QElapsedTimer timer_;
};

}  // namespace

// Faults that can be seen without the engine: nothing is opened for writing here.
void Database::Impl::checkFile() {
  const QFileInfo fi(path());
  if (fi.isDir()) refuse(QStringLiteral("同じ名前のフォルダーがあります。"));
  if (fi.size() == 0) refuse(QStringLiteral("ファイルが空です（途中で切れています）。"));
  // Root may write anywhere, so the owner's write bit is checked as well: a file marked
  // read-only is not to be written.
  if (!fi.isWritable() || !(fi.permissions() & QFileDevice::WriteOwner))
    refuse(QStringLiteral("読み取り専用のファイルです。書き込めるようにしてからやり直してください。"));
  QFile f(fi.filePath());
  if (!f.open(QIODevice::ReadOnly)) refuse(QStringLiteral("ファイルを読めません。"), f.errorString());
  const QByteArray head = f.read(100);
  if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
    refuse(QStringLiteral("原稿データのファイルではないか、壊れています。"));
}

// A new store is built under a temporary name and then renamed, so a failure part way
// never leaves a half-made DATA.ABS behind.
void Database::Impl::createFile() {
  if (!QDir().mkpath(folder))
    throw StoreError(QStringLiteral("フォルダー「%1」を作れませんでした。")
                         .arg(QDir::toNativeSeparators(folder)));
  QTemporaryFile tmp(QDir(folder).filePath(QStringLiteral("DATA.ABS.XXXXXX.new")));
  tmp.setAutoRemove(false);
  if (!tmp.open())
    throw StoreError(withDetail(
        QStringLiteral("「%1」を作れませんでした。").arg(QDir::toNativeSeparators(path())),
        QString(), tmp.errorString()));
  const QString tmpPath = tmp.fileName();
  tmp.close();

  const QString name = connectionName + QStringLiteral("-new");
  QString failure;
  {
    QSqlDatabase c = connect(tmpPath, name);
    if (!c.open()) {
      failure = engineText(c.lastError());
    } else {
      try {
        prepare(c, {}, false);
      } catch (const StoreError& e) {
        failure = e.text;
      }
      c.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  if (failure.isEmpty() && !QFile::rename(tmpPath, path()) && !QFileInfo::exists(path()))
    failure = QStringLiteral("名前を変えられませんでした。");
  QFile::remove(tmpPath);  // left only when the rename failed (or another start won)
  if (!failure.isEmpty())
    throw StoreError(withDetail(
        QStringLiteral("「%1」を作れませんでした。").arg(QDir::toNativeSeparators(path())),
        QString(), failure));
}

// Reads the schema only. A file that is not a sound store is refused before anything
// is written to it.
void Database::Impl::validate(QSet<QString>& objects) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT type, name FROM sqlite_master"))) refuse(q.lastError());
  QStringList others;
  while (q.next()) {
    const QString type = q.value(0).toString();
    const QString name = q.value(1).toString().toUpper();
    objects.insert(name);
    if (type == QLatin1String("table") && !name.startsWith(QLatin1String("SQLITE_")) &&
        name != QLatin1String("MEMOTBL") && name != QLatin1String("SITETBL") &&
        !name.startsWith(QLatin1String("MEMOFTS")))
      others << name;
  }
  if (q.lastError().isValid()) refuse(q.lastError());
  q.finish();
  // Tables of other subsystems may share the file, but a file with neither of ours and
  // tables of its own is some other database: not to be filled with ours.
  if (!objects.contains("MEMOTBL") && !objects.contains("SITETBL") && !others.isEmpty())
    refuse(QStringLiteral("原稿データのファイルではありません（表 %1 などがあり、MEMOTBL と SITETBL がありません）。")
               .arg(others.first()));

  const auto checkColumns = [&](const QString& table, const QStringList& wanted) {
    if (!objects.contains(table)) return;
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) refuse(info.lastError());
    QSet<QString> have;
    while (info.next()) have.insert(info.value(1).toString().toUpper());
    if (info.lastError().isValid()) refuse(info.lastError());
    for (const QString& column : wanted)
      if (!have.contains(column))
        refuse(QStringLiteral("表 %1 に列 %2 がありません。").arg(table, column));
  };
  checkColumns(QStringLiteral("MEMOTBL"), kMemoColumns);
  checkColumns(QStringLiteral("SITETBL"), kSiteColumns);
}

// Settings and whatever of our schema is missing, in one transaction.
void Database::Impl::prepare(QSqlDatabase& c, const QSet<QString>& objects, bool journal) {
  const auto fail = [&](const QSqlError& e) {
    throw StoreError(withDetail(
        QStringLiteral("「%1」を準備できませんでした。").arg(QDir::toNativeSeparators(path())),
        problemText(e), engineText(e)));
  };
  QSqlQuery q(c);
  if (journal) {
    // Changing the journal mode needs the file to itself; only ask when it is not WAL yet.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next()) fail(q.lastError());
    const bool wal = q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    q.finish();
    if (!wal && !q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) fail(q.lastError());
    q.finish();
  }
  if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) fail(q.lastError());

  const bool haveMemo = objects.contains("MEMOTBL");
  bool haveFts = objects.contains("MEMOFTS");
  for (const char* t : kFtsTriggerNames) haveFts = haveFts && objects.contains(QString::fromLatin1(t));
  const bool complete = haveMemo && objects.contains("SITETBL") &&
                        objects.contains("MEMOTBL_LIST") && haveFts;
  hasIndex = haveFts;
  if (complete) return;

  if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) fail(q.lastError());
  const auto run = [&](const QString& sql) {
    if (!q.exec(sql)) {
      const QSqlError e = q.lastError();
      QSqlQuery(c).exec(QStringLiteral("ROLLBACK"));
      fail(e);
    }
  };
  if (!haveMemo) run(QLatin1String(kCreateMemo));
  if (!objects.contains("SITETBL")) run(QLatin1String(kCreateSite));
  if (!objects.contains("MEMOTBL_LIST")) run(QLatin1String(kCreateMemoListIndex));
  if (!haveFts) {
    // The index is ours to rebuild: drop whatever part of it is left and make it anew.
    for (const char* t : kFtsTriggerNames)
      run(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t)));
    run(QStringLiteral("DROP TABLE IF EXISTS MEMOFTS"));
    // Without FTS5 in this SQLite the store works as well, searching by scan.
    run(QStringLiteral("SAVEPOINT fts"));
    if (q.exec(QLatin1String(kCreateFts))) {
      for (const char* t : kFtsTriggers) run(QLatin1String(t));
      if (haveMemo) run(QStringLiteral("INSERT INTO MEMOFTS(MEMOFTS) VALUES ('rebuild')"));
      run(QStringLiteral("RELEASE fts"));
      hasIndex = true;
    } else {
      run(QStringLiteral("ROLLBACK TO fts"));
      run(QStringLiteral("RELEASE fts"));
      hasIndex = false;
    }
  }
  run(QStringLiteral("COMMIT"));
}

void Database::Impl::openStore() {
  closePending = false;
  if (!QFileInfo::exists(path())) createFile();
  checkFile();
  db = connect(path(), connectionName);
  if (!db.open()) refuse(db.lastError());
  QSet<QString> objects;
  validate(objects);
  try {
    prepare(db, objects, true);
  } catch (const StoreError&) {
    disconnect();
    throw;
  }
  open = true;
}

QDateTime Database::Impl::maxStoredTime(const QString& prefix) {
  QDateTime best;
  for (const char* table : {"MEMOTBL", "SITETBL"}) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Walks the key backwards from the top of the prefix's range to the first real code.
    q.prepare(QStringLiteral("SELECT CODE FROM %1 WHERE CODE >= :LO AND CODE <= :HI"
                             " ORDER BY CODE DESC LIMIT 1000")
                  .arg(QLatin1String(table)));
    q.bindValue(":LO", prefix + QStringLiteral("000000000000"));
    q.bindValue(":HI", prefix + QStringLiteral("999999999999"));
    if (!q.exec()) continue;
    while (q.next()) {
      const QDateTime t = codeTime(q.value(0).toString(), prefix);
      if (t.isValid()) {
        if (!best.isValid() || t > best) best = t;
        break;
      }
    }
  }
  return best;
}

bool Database::Impl::codeStored(const QString& code) {
  QSqlQuery q(db);
  q.prepare(QStringLiteral("SELECT 1 FROM MEMOTBL WHERE CODE = :CODE"
                           " UNION ALL SELECT 1 FROM SITETBL WHERE CODE = :CODE"));
  q.bindValue(":CODE", code);
  return q.exec() && q.next();
}

Database::Database(const QString& folder, const QString& connectionName) : d(new Impl) {
  d->folder = folder;
  d->connectionName = connectionName;
}

Database::~Database() {
  d->disconnect();
  d->db = QSqlDatabase();
  if (QSqlDatabase::contains(d->connectionName)) QSqlDatabase::removeDatabase(d->connectionName);
  delete d;
}

QString Database::DefaultFolder() {
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DATA"));
  if (QFileInfo(beside).isDir() || QDir().mkpath(beside)) return beside;
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(base).filePath(QStringLiteral("DATA"));
}

QString Database::Folder() const { return d->folder; }
QString Database::FilePath() const { return d->path(); }

void Database::OpenStore() {
  if (d->open) {
    d->closePending = false;
    return;
  }
  d->openStore();
}

void Database::CloseStore() {
  if (d->activeReads > 0) {
    d->closePending = true;
    return;
  }
  d->disconnect();
}

bool Database::IsOpen() const { return d->open; }

void Database::SetBusyTimeout(int milliseconds) {
  d->busyTimeout = std::max(0, milliseconds);
  if (d->open) QSqlQuery(d->db).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(d->busyTimeout));
}

QSqlDatabase Database::Connection() const { return d->db; }
QString Database::ConnectionName() const { return d->connectionName; }

void Database::SetClock(std::function<QDateTime()> clock) { d->clock = std::move(clock); }

QString Database::MakeCode(int prefix) {
  const QString pre = QString::number(prefix);
  const QDateTime now = wallClock(d->clock ? d->clock() : QDateTime::currentDateTime());
  bool haveStore = d->open;
  if (!haveStore) {
    try {
      d->openStore();
      haveStore = true;
    } catch (const StoreError&) {
      // No store to look at: the clock and the codes made in this run still keep order.
    }
  }
  QDateTime t = now;
  if (const auto it = d->lastCode.constFind(prefix); it != d->lastCode.cend())
    t = std::max(t, it->addSecs(1));
  if (haveStore) {
    const QDateTime stored = d->maxStoredTime(pre);
    if (stored.isValid()) t = std::max(t, stored.addSecs(1));
  }
  // Past 2099 two-digit years wrap and order is lost; uniqueness still holds below.
  if (t > kLastCodeTime) t = now;
  QString code = codeFor(pre, t);
  if (haveStore) {
    for (int tries = 0; tries < 100000 && d->codeStored(code); ++tries) {
      t = t.addSecs(1);
      code = codeFor(pre, t);
    }
  }
  d->lastCode.insert(prefix, t);
  return code;
}

// ---- manuscripts ----

void Database::GetMemo(const QString& code, MEMO_INFO& record) {
  if (code.isEmpty()) return;
  d->ensureOpen();
  Impl::ReadScope scope(d);
  Breather breathe;
  QSqlQuery q(d->db);
  q.setForwardOnly(true);
  if (!q.prepare(QLatin1String(kGetMemo))) throw StoreError(d->readFailure(q.lastError()));
  q.bindValue(":CODE", code);
  if (!q.exec()) throw StoreError(d->readFailure(q.lastError()));
  while (q.next()) {
    record.CODE = q.value(0).toString();
    record.CATEGORY = q.value(1).toString();
    record.TITLE = q.value(2).toString();
    record.MEMO = q.value(3).toString();
    record.STATE = q.value(4).toInt();
    record.CREATEDATE = q.value(5).toInt();
    record.UPDATEDATE = q.value(6).toInt();
    record.OPEN = q.value(7).toInt();
    breathe();
  }
  if (q.lastError().isValid()) throw StoreError(d->readFailure(q.lastError()));
}

namespace {

void bindMemo(QSqlQuery& q, const MEMO_INFO& r) {
  q.bindValue(":CODE", text(r.CODE));
  q.bindValue(":CATEGORY", text(r.CATEGORY));
  q.bindValue(":TITLE", text(r.TITLE));
  q.bindValue(":MEMO", text(r.MEMO));
  q.bindValue(":CREATEDATE", r.CREATEDATE);
  q.bindValue(":UPDATEDATE", r.UPDATEDATE);
  q.bindValue(":STATE", r.STATE);
  q.bindValue(":OPEN", r.OPEN);
}

void bindSite(QSqlQuery& q, const SITE_INFO& r) {
  q.bindValue(":CODE", text(r.CODE));
  q.bindValue(":CATEGORY", text(r.CATEGORY));
  q.bindValue(":TITLE", text(r.TITLE));
  q.bindValue(":URL", text(r.URL));
  q.bindValue(":ID", text(r.ID));
  q.bindValue(":PASS", text(r.PASS));
  q.bindValue(":COUNT", r.COUNT);
  q.bindValue(":TYPE", r.TYPE);
}

}  // namespace

// Runs one write. Failures are returned, never dropped: the caller keeps what it was to
// store and tells the user.
bool Database::Impl::runWrite(const char* sql, bool isUpdate, const QString& code,
                              const std::function<void(QSqlQuery&)>& bind) {
  lastError.clear();
  try {
    ensureOpen();
  } catch (const StoreError& e) {
    lastError = e.text;
    return false;
  }
  QSqlQuery q(db);
  if (!q.prepare(QLatin1String(sql))) {
    lastError = writeFailure(q.lastError());
    return false;
  }
  bind(q);
  if (!q.exec()) {
    lastError = writeFailure(q.lastError());
    return false;
  }
  if (isUpdate && q.numRowsAffected() == 0) {
    lastError = QStringLiteral("「%1」に書き込めませんでした。\nコード %2 の記録がありません（削除された可能性があります）。")
                    .arg(QDir::toNativeSeparators(path()), code);
    return false;
  }
  return true;
}

bool Database::UpdateMemo(const MEMO_INFO& record) {
  if (record.CODE.isEmpty()) {
    d->lastError.clear();
    return true;
  }
  return d->runWrite(kUpdateMemo, true, record.CODE,
                  [&](QSqlQuery& q) { bindMemo(q, record); });
}

bool Database::InsertMemo(const MEMO_INFO& record) {
  if (record.CODE.isEmpty()) {
    d->lastError = QStringLiteral("コードのない原稿は保存できません。");
    return false;
  }
  return d->runWrite(kInsertMemo, false, record.CODE,
                  [&](QSqlQuery& q) { bindMemo(q, record); });
}

bool Database::DeleteMemo(const QString& code) {
  if (code.isEmpty()) {
    d->lastError.clear();
    return true;
  }
  return d->runWrite(kDeleteMemo, false, code,
                  [&](QSqlQuery& q) { q.bindValue(":CODE", code); });
}

// One list read: its own query (so an operation started while the window breathes
// cannot break it), rows handed back as code and title.
QList<ListRow> Database::Impl::readList(const char* sql,
                                        const std::function<void(QSqlQuery&)>& bind) {
  ensureOpen();
  ReadScope scope(this);
  Breather breathe;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QLatin1String(sql))) throw StoreError(readFailure(q.lastError()));
  bind(q);
  if (!q.exec()) throw StoreError(readFailure(q.lastError()));
  QList<ListRow> rows;
  while (q.next()) {
    rows.append({q.value(0).toString(), q.value(1).toString()});
    breathe();
  }
  if (q.lastError().isValid()) throw StoreError(readFailure(q.lastError()));
  return rows;
}

QList<ListRow> Database::FillMemoList(qint32 state) {
  return d->readList(kFillMemoList, [&](QSqlQuery& q) { q.bindValue(":STATE", state); });
}

bool Database::SearchUsesIndex(const QString& word) {
  if (word.contains(QChar(0))) return false;
  // The pattern's literal runs: the text between the wildcards, counted in characters
  // (code points), as the trigram index counts them.
  bool any = false;
  qsizetype run = 0;
  const auto endRun = [&]() -> bool {
    if (run == 0) return true;
    any = true;
    const bool ok = run >= 3;
    run = 0;
    return ok;
  };
  for (qsizetype i = 0; i < word.size(); ++i) {
    const QChar c = word.at(i);
    if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
      if (!endRun()) return false;
    } else if (!c.isLowSurrogate() || i == 0 || !word.at(i - 1).isHighSurrogate()) {
      ++run;
    }
  }
  return endRun() && any;
}

bool Database::HasSearchIndex() const { return d->hasIndex; }

QList<ListRow> Database::FindMemos(const QString& word) {
  d->ensureOpen();
  const QString pattern = QLatin1Char('%') + word + QLatin1Char('%');
  if (d->hasIndex && SearchUsesIndex(word))
    return d->readList(kFindIndexed, [&](QSqlQuery& q) { q.bindValue(":WORD", pattern); });

  // LIKE folds ASCII letters only; without them and without wildcards it is containment.
  const bool plain = !word.isEmpty() && std::none_of(word.begin(), word.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return u == u'%' || u == u'_' || u == 0 || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
  });
  if (plain)
    return d->readList(kFindContains, [&](QSqlQuery& q) { q.bindValue(":TEXT", word); });
  return d->readList(kFindScan, [&](QSqlQuery& q) { q.bindValue(":WORD", pattern); });
}

// ---- blogs ----

void Database::GetSite(const QString& code, SITE_INFO& record) {
  if (code.isEmpty()) return;
  d->ensureOpen();
  Impl::ReadScope scope(d);
  Breather breathe;
  QSqlQuery q(d->db);
  q.setForwardOnly(true);
  if (!q.prepare(QLatin1String(kGetSite))) throw StoreError(d->readFailure(q.lastError()));
  q.bindValue(":CODE", code);
  if (!q.exec()) throw StoreError(d->readFailure(q.lastError()));
  while (q.next()) {
    record.CODE = q.value(0).toString();
    record.CATEGORY = q.value(1).toString();
    record.TITLE = q.value(2).toString();
    record.URL = q.value(3).toString();
    record.ID = q.value(4).toString();
    record.PASS = q.value(5).toString();
    record.COUNT = q.value(6).toInt();
    record.TYPE = q.value(7).toInt();
    breathe();
  }
  if (q.lastError().isValid()) throw StoreError(d->readFailure(q.lastError()));
}

bool Database::UpdateSite(const SITE_INFO& record) {
  if (record.CODE.isEmpty()) {
    d->lastError.clear();
    return true;
  }
  return d->runWrite(kUpdateSite, true, record.CODE,
                  [&](QSqlQuery& q) { bindSite(q, record); });
}

bool Database::InsertSite(const SITE_INFO& record) {
  if (record.CODE.isEmpty()) {
    d->lastError = QStringLiteral("コードのないブログは保存できません。");
    return false;
  }
  return d->runWrite(kInsertSite, false, record.CODE,
                  [&](QSqlQuery& q) { bindSite(q, record); });
}

bool Database::DeleteSite(const QString& code) {
  if (code.isEmpty()) {
    d->lastError.clear();
    return true;
  }
  return d->runWrite(kDeleteSite, false, code,
                  [&](QSqlQuery& q) { q.bindValue(":CODE", code); });
}

QList<ListRow> Database::FillSiteCombo(qint32 type) {
  return d->readList(kFillSites, [&](QSqlQuery& q) { q.bindValue(":TYPE", type); });
}

QList<ListRow> Database::FillSiteList(qint32 type) { return FillSiteCombo(type); }

QString Database::LastError() const { return d->lastError; }
