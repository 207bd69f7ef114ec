#include "Database.h"
#include "storefolder.h"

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

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string.h>
#include <utility>

// What the engine's answer means for the user, in a sentence.
QString StoreProblemText(int code) {
  switch (code & 0xff) {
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
// Candidates from the trigram index: every row holding each long literal run of the word
// somewhere. The LIKE that follows keeps exactly the rows the plain scan would.
const char kFindIndexed[] =
    "SELECT CODE, TITLE FROM MEMOTBL"
    " WHERE rowid IN (SELECT rowid FROM MEMOFTS WHERE MEMOFTS MATCH :QUERY)"
    " AND (TITLE LIKE :WORD OR MEMO LIKE :WORD)"
    " ORDER BY UPDATEDATE, CREATEDATE, CODE";
// For a word without wildcards and without ASCII letters LIKE '%word%' is plain
// containment, which is tested faster than a pattern.
const char kFindContains[] =
    "SELECT CODE, TITLE FROM MEMOTBL WHERE instr(TITLE, :TEXT) > 0 OR instr(MEMO, :TEXT) > 0"
    " ORDER BY UPDATEDATE, CREATEDATE, CODE";
const char kFindContainsFast[] =
    "SELECT CODE, TITLE FROM MEMOTBL"
    " WHERE quillet_contains(TITLE, :TEXT) OR quillet_contains(MEMO, :TEXT)"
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

QString problemText(const QSqlError& e) { return StoreProblemText(StoreEngineCode(e)); }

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

// quillet_contains(text, needle): 1 when the UTF-8 bytes of needle occur in text.
void containsFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* hay = sqlite3_value_text(argv[0]);
  const int hayLen = sqlite3_value_bytes(argv[0]);
  const auto* needle = sqlite3_value_text(argv[1]);
  const int needleLen = sqlite3_value_bytes(argv[1]);
  if (!hay || !needle) {
    sqlite3_result_null(ctx);
    return;
  }
#ifdef __GLIBC__
  const bool found = memmem(hay, size_t(hayLen), needle, size_t(needleLen)) != nullptr;
#else
  const bool found = std::string_view(reinterpret_cast<const char*>(hay), size_t(hayLen))
                         .find(std::string_view(reinterpret_cast<const char*>(needle), size_t(needleLen))) !=
                     std::string_view::npos;
#endif
  sqlite3_result_int(ctx, found ? 1 : 0);
}

// The literal runs of '%word%' (the text between the wildcards) that the trigram index
// can look up: those of at least 3 characters, counted in code points as the index does.
QStringList indexRuns(const QString& word) {
  QStringList runs;
  if (word.contains(QChar(0))) return runs;
  QString run;
  qsizetype points = 0;
  const auto endRun = [&] {
    if (points >= 3) runs << run;
    run.clear();
    points = 0;
  };
  for (qsizetype i = 0; i < word.size(); ++i) {
    const QChar c = word.at(i);
    if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
      endRun();
      continue;
    }
    run += c;
    if (!c.isLowSurrogate() || i == 0 || !word.at(i - 1).isHighSurrogate()) ++points;
  }
  endRun();
  return runs;
}

// An FTS5 query asking for every run as a phrase (in any column): '"run1" "run2"'.
QString matchQuery(const QStringList& runs) {
  QStringList phrases;
  for (QString r : runs) phrases << QLatin1Char('"') + r.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
  return phrases.join(QLatin1Char(' '));
}

// Whether LIKE '%word%' is the same as plain containment of word: no wildcards, and no
// ASCII letters, the only ones LIKE compares without regard to case.
bool plainWord(const QString& word) {
  return !word.isEmpty() && std::none_of(word.begin(), word.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return u == u'%' || u == u'_' || u == 0 || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
  });
}

// Named parameters of one statement, bound by name through Qt or straight to SQLite.
using Params = QList<std::pair<const char*, QVariant>>;

// Owns a prepared statement of the native connection.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return st_; }
  bool bind(const Params& params) {
    for (const auto& [name, value] : params) {
      const int i = sqlite3_bind_parameter_index(st_, name);
      if (i == 0) continue;
      if (value.typeId() == QMetaType::Int) {
        rc_ = sqlite3_bind_int(st_, i, value.toInt());
      } else {
        const QByteArray utf8 = value.toString().toUtf8();
        rc_ = sqlite3_bind_text(st_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
      }
      if (rc_ != SQLITE_OK) return false;
    }
    return true;
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

}  // namespace

struct Database::Impl {
  QString folder;
  QString connectionName;
  QSqlDatabase db;
  // The same connection's SQLite handle, for the list reads (Qt's row objects cost several
  // times what SQLite itself needs). Null when Qt's driver runs a SQLite of its own.
  sqlite3* native = nullptr;
  bool directReads = true;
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
                      problemText(e), StoreEngineText(e));
  }
  QString readFailure(int code) const {
    return withDetail(QStringLiteral("「%1」を読み込めませんでした。").arg(QDir::toNativeSeparators(path())),
                      StoreProblemText(code),
                      native ? QString::fromUtf8(sqlite3_errmsg(native)) : QString());
  }
  QString writeFailure(const QSqlError& e) const {
    return withDetail(QStringLiteral("「%1」に書き込めませんでした。").arg(QDir::toNativeSeparators(path())),
                      problemText(e), StoreEngineText(e));
  }
  // A refusal to open: names the file, the problem and that nothing was changed.
  [[noreturn]] void refuse(const QString& problem, const QString& detail = QString()) {
    disconnect();
    throw StoreError(withDetail(
        QStringLiteral("「%1」を開けませんでした。").arg(QDir::toNativeSeparators(path())),
        problem + keptNote(), detail));
  }
  [[noreturn]] void refuse(const QSqlError& e) {
    refuse(problemText(e), StoreEngineText(e));
  }

  void disconnect() {
    native = nullptr;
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
  void attachNative();
  QList<ListRow> readList(const char* sql, const Params& params);
  QVariant readValue(const QString& sql, const Params& params);
  bool indexPays(const QString& query);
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

// Lets the window repaint and take input at most once a frame during a long read. The
// clock is read every few rows only: reading it costs about as much as a short row.
class Breather {
 public:
  Breather() { timer_.start(); }
  void operator()() {
    if (++rows_ % 32 != 0 || timer_.elapsed() < 16) return;
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    timer_.restart();
  }

 private:
  QElapsedTimer timer_;
  unsigned rows_ = 0;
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
      failure = StoreEngineText(c.lastError());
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
        problemText(e), StoreEngineText(e)));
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
  run(QStringLiteral("COMMIT"));

  if (!haveFts) {
    // The index is ours to rebuild: drop whatever part of it is left and make it anew.
    // Where that cannot be done (no FTS5 in this SQLite, a table without rowids) the store
    // works all the same, searching by scan. A transaction of its own: a failed virtual
    // table leaves SQLite unable to commit the transaction it was made in.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) fail(q.lastError());
    QStringList steps;
    for (const char* t : kFtsTriggerNames)
      steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t));
    steps << QStringLiteral("DROP TABLE IF EXISTS MEMOFTS") << QLatin1String(kCreateFts);
    for (const char* t : kFtsTriggers) steps << QLatin1String(t);
    if (haveMemo) steps << QStringLiteral("INSERT INTO MEMOFTS(MEMOFTS) VALUES ('rebuild')");
    steps << QStringLiteral("COMMIT");
    hasIndex = std::all_of(steps.cbegin(), steps.cend(), [&](const QString& sql) { return q.exec(sql); });
    if (!hasIndex) QSqlQuery(c).exec(QStringLiteral("ROLLBACK"));
  }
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
  attachNative();
  open = true;
}

// Uses the driver's handle only when the driver runs the very SQLite this library calls.
void Database::Impl::attachNative() {
  native = nullptr;
  const QVariant h = db.driver()->handle();
  if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return;
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT sqlite_source_id()")) || !q.next() ||
      q.value(0).toString() != QLatin1String(sqlite3_sourceid()))
    return;
  sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
  if (!handle) return;
  if (!directReads) return;
  if (sqlite3_create_function_v2(handle, "quillet_contains", 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, containsFunction,
                                 nullptr, nullptr, nullptr) != SQLITE_OK)
    return;
  native = handle;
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
  const QString programDir = QCoreApplication::applicationDirPath();
  const QString folder = storefolder::Choose(
      programDir, QFileInfo(QDir(programDir).filePath(QLatin1String(storefolder::kName))).isDir(),
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  // A folder that cannot be made or kept private is reported by the store when it opens.
  storefolder::MakePrivate(folder);
  return folder;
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
  q.bindValue(":CODE", StoreText(r.CODE));
  q.bindValue(":CATEGORY", StoreText(r.CATEGORY));
  q.bindValue(":TITLE", StoreText(r.TITLE));
  q.bindValue(":MEMO", StoreText(r.MEMO));
  q.bindValue(":CREATEDATE", r.CREATEDATE);
  q.bindValue(":UPDATEDATE", r.UPDATEDATE);
  q.bindValue(":STATE", r.STATE);
  q.bindValue(":OPEN", r.OPEN);
}

void bindSite(QSqlQuery& q, const SITE_INFO& r) {
  q.bindValue(":CODE", StoreText(r.CODE));
  q.bindValue(":CATEGORY", StoreText(r.CATEGORY));
  q.bindValue(":TITLE", StoreText(r.TITLE));
  q.bindValue(":URL", StoreText(r.URL));
  q.bindValue(":ID", StoreText(r.ID));
  q.bindValue(":PASS", StoreText(r.PASS));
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
QList<ListRow> Database::Impl::readList(const char* sql, const Params& params) {
  ensureOpen();
  ReadScope scope(this);
  Breather breathe;
  QList<ListRow> rows;
  if (native) {
    Statement st(native, sql);
    if (!st.ok() || !st.bind(params)) throw StoreError(readFailure(st.rc()));
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      const auto* code = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      const int codeBytes = sqlite3_column_bytes(st.get(), 0);
      const auto* title = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      const int titleBytes = sqlite3_column_bytes(st.get(), 1);
      rows.append({QString::fromUtf8(code, codeBytes), QString::fromUtf8(title, titleBytes)});
      breathe();
    }
    if (rc != SQLITE_DONE) throw StoreError(readFailure(rc));
    return rows;
  }
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QLatin1String(sql))) throw StoreError(readFailure(q.lastError()));
  for (const auto& [name, value] : params) q.bindValue(QLatin1String(name), value);
  if (!q.exec()) throw StoreError(readFailure(q.lastError()));
  while (q.next()) {
    rows.append({q.value(0).toString(), q.value(1).toString()});
    breathe();
  }
  if (q.lastError().isValid()) throw StoreError(readFailure(q.lastError()));
  return rows;
}

QList<ListRow> Database::FillMemoList(qint32 state) {
  return d->readList(kFillMemoList, {{":STATE", QVariant(int(state))}});
}

bool Database::SearchUsesIndex(const QString& word) { return !indexRuns(word).isEmpty(); }

bool Database::HasSearchIndex() const { return d->hasIndex; }

void Database::SetDirectReads(bool enabled) {
  d->directReads = enabled;
  if (d->open) d->attachNative();
}

// The first column of the first row, or an invalid value when there is none.
QVariant Database::Impl::readValue(const QString& sql, const Params& params) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) throw StoreError(readFailure(q.lastError()));
  for (const auto& [name, value] : params) q.bindValue(QLatin1String(name), value);
  if (!q.exec()) throw StoreError(readFailure(q.lastError()));
  if (q.next()) return q.value(0);
  if (q.lastError().isValid()) throw StoreError(readFailure(q.lastError()));
  return {};
}

// Whether the index narrows the search enough to beat reading every manuscript. The
// index lists rows in rowid order, so where its 1000th row lies tells how densely the
// word's runs occur; when in most rows, one pass over the table is cheaper.
bool Database::Impl::indexPays(const QString& query) {
  constexpr int kProbe = 1000;
  const QVariant probe = readValue(
      QStringLiteral("SELECT rowid FROM MEMOFTS WHERE MEMOFTS MATCH :QUERY LIMIT 1 OFFSET %1").arg(kProbe - 1),
      {{":QUERY", query}});
  if (!probe.isValid()) return true;
  const qint64 first = readValue(QStringLiteral("SELECT min(rowid) FROM MEMOTBL"), {}).toLongLong();
  const double span = double(probe.toLongLong() - first + 1);
  return span <= 0 || kProbe / span < 0.5;
}

QList<ListRow> Database::FindMemos(const QString& word) {
  d->ensureOpen();
  const QString pattern = QLatin1Char('%') + word + QLatin1Char('%');
  const QStringList runs = indexRuns(word);
  if (d->hasIndex && !runs.isEmpty()) {
    const QString query = matchQuery(runs);
    if (d->indexPays(query)) return d->readList(kFindIndexed, {{":QUERY", query}, {":WORD", pattern}});
  }
  if (plainWord(word))
    return d->readList(d->native ? kFindContainsFast : kFindContains, {{":TEXT", word}});
  return d->readList(kFindScan, {{":WORD", pattern}});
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
  return d->readList(kFillSites, {{":TYPE", QVariant(int(type))}});
}

QList<ListRow> Database::FillSiteList(qint32 type) { return FillSiteCombo(type); }

QString Database::LastError() const { return d->lastError; }
