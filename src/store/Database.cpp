/*
 * Keeps manuscripts (MEMOTBL) and blogs (SITETBL) in one SQLite store, reached through SqliteFile
 * inside a private Impl. Reads open the store on demand and let StoreError propagate. Writes go
 * through runWrite or StoreMemos, which return false and leave the reason in lastError for
 * LastError(). List and search reads are handed to MemoReads on the same file. MakeCode hands out
 * codes of a numeric prefix plus yyMMddHHmmss that are unique across both tables and rise per
 * prefix within a run.
 */
#include "Database.h"
#include "storefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <utility>

#include "MemoReads.h"

namespace {

const char kGetMemo[] =
    "SELECT CODE, CATEGORY, TITLE, MEMO, STATE, CREATEDATE, UPDATEDATE, OPEN, POSTID, POSTURL,"
    " POSTSITE"
    " FROM MEMOTBL WHERE CODE = :CODE ORDER BY CODE";
const char kUpdateMemo[] =
    "UPDATE MEMOTBL SET CATEGORY = :CATEGORY, TITLE = :TITLE, MEMO = :MEMO,"
    " CREATEDATE = :CREATEDATE, UPDATEDATE = :UPDATEDATE, STATE = :STATE, OPEN = :OPEN"
    " WHERE CODE = :CODE";
const char kInsertMemo[] =
    "INSERT INTO MEMOTBL (CODE, CATEGORY, TITLE, MEMO, CREATEDATE, UPDATEDATE, STATE, OPEN)"
    " VALUES (:CODE, :CATEGORY, :TITLE, :MEMO, :CREATEDATE, :UPDATEDATE, :STATE, :OPEN)";
// Inserts or updates by CODE, so StoreMemos need not know whether a manuscript exists. The POST
// columns are left as stored.
const char kStoreMemo[] =
    "INSERT INTO MEMOTBL (CODE, CATEGORY, TITLE, MEMO, CREATEDATE, UPDATEDATE, STATE, OPEN)"
    " VALUES (:CODE, :CATEGORY, :TITLE, :MEMO, :CREATEDATE, :UPDATEDATE, :STATE, :OPEN)"
    " ON CONFLICT(CODE) DO UPDATE SET CATEGORY = excluded.CATEGORY, TITLE = excluded.TITLE,"
    " MEMO = excluded.MEMO, CREATEDATE = excluded.CREATEDATE, UPDATEDATE = excluded.UPDATEDATE,"
    " STATE = excluded.STATE, OPEN = excluded.OPEN";
// Touches only the posting columns and STATE. The other memo writes never set the POST columns.
const char kMarkPosted[] =
    "UPDATE MEMOTBL SET POSTSITE = :POSTSITE, POSTID = :POSTID, POSTURL = :POSTURL,"
    " STATE = :STATE WHERE CODE = :CODE";
const char kDeleteMemo[] = "DELETE FROM MEMOTBL WHERE CODE = :CODE";
const char kGetSite[] =
    "SELECT CODE, CATEGORY, TITLE, URL, ID, PASS, COUNT, TYPE, POSTMETHOD, BLOGID, PASSVAULT"
    " FROM SITETBL WHERE CODE = :CODE ORDER BY CODE";
// Assigns every column except CODE, so callers pass a complete record.
const char kUpdateSite[] =
    "UPDATE SITETBL SET CATEGORY = :CATEGORY, TITLE = :TITLE, URL = :URL, ID = :ID,"
    " PASS = :PASS, COUNT = :COUNT, TYPE = :TYPE, POSTMETHOD = :POSTMETHOD, BLOGID = :BLOGID,"
    " PASSVAULT = :PASSVAULT WHERE CODE = :CODE";
const char kInsertSite[] =
    "INSERT INTO SITETBL (CODE, CATEGORY, TITLE, URL, ID, PASS, COUNT, TYPE, POSTMETHOD,"
    " BLOGID, PASSVAULT) VALUES (:CODE, :CATEGORY, :TITLE, :URL, :ID, :PASS, :COUNT, :TYPE,"
    " :POSTMETHOD, :BLOGID, :PASSVAULT)";
const char kDeleteSite[] = "DELETE FROM SITETBL WHERE CODE = :CODE";
// Codes keep two-digit years, so they sort in making order only up to the end of 2099.
const QDateTime kLastCodeTime(QDate(2099, 12, 31), QTime(23, 59, 59), Qt::UTC);

// The wall-clock reading as a plain value (no time zone, so no daylight-saving jumps).
QDateTime wallClock(const QDateTime& local) {
  // Seconds are truncated, so 09:05:00.750 becomes 09:05:00. Labelling the reading UTC keeps
  // addSecs and comparisons free of zone shifts.
  const QTime t = local.time();
  return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

// The time in a code of the given prefix, or an invalid value when it holds none.
QDateTime codeTime(const QString& code, const QString& prefix) {
  // With prefix "2", the code "2240131090500" gives 2024-01-31 09:05:00. Any other length or
  // prefix gives an invalid value.
  if (code.size() != prefix.size() + 12 || !code.startsWith(prefix)) return {};
  int f[6];
  for (int i = 0; i < 6; ++i) {
    bool ok = false;
    f[i] = QStringView(code).mid(prefix.size() + 2 * i, 2).toInt(&ok);
    // The digit checks insist that both characters are digits, which toInt alone does not.
    if (!ok || !code.at(prefix.size() + 2 * i).isDigit() ||
        !code.at(prefix.size() + 2 * i + 1).isDigit())
      return {};
  }
  const QDate date(2000 + f[0], f[1], f[2]);
  const QTime time(f[3], f[4], f[5]);
  // Out-of-range fields, such as month 13 or hour 25, make the code not a code.
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time, Qt::UTC);
}

QString codeFor(const QString& prefix, const QDateTime& t) {
  // Prefix "0" at 2024-01-31 09:05:00 gives "0240131090500".
  return prefix + t.toString(QStringLiteral("yyMMddHHmmss"));
}

}  // namespace

struct Database::Impl {
  Impl(const QString& folder, const QString& connectionName)
      : file(folder, MainStoreSchema(), connectionName) {}

  SqliteFile file;
  // Declared after file, so file is constructed first and reads can use it.
  MemoReads reads{file};
  QString lastError;
  // Lets codes made in this run keep rising even when the store cannot be read.
  QHash<int, QDateTime> lastCode;  // per prefix, the time of the last code handed out
  // Empty means the system clock. SetClock replaces it.
  std::function<QDateTime()> clock;

  QString path() const { return file.Path(); }
  void openStore() { file.Open(); }
  // openStore can throw StoreError. Read paths let it through, while write paths catch it into
  // lastError.
  void ensureOpen() {
    if (!file.IsOpen()) openStore();
  }
  void disconnect() { file.Close(); }
  QDateTime maxStoredTime(const QString& prefix);
  bool codeStored(const QString& code);
  bool runWrite(const char* sql, bool isUpdate, const QString& code,
                const std::function<void(QSqlQuery&)>& bind);
};

QDateTime Database::Impl::maxStoredTime(const QString& prefix) {
  QDateTime best;
  // Takes the newest time from both tables, because codes must not repeat across them.
  for (const char* table : {"MEMOTBL", "SITETBL"}) {
    QSqlQuery q(file.Db());
    q.setForwardOnly(true);
    // Walks the key backwards from the top of the prefix's range to the first real code.
    q.prepare(QStringLiteral("SELECT CODE FROM %1 WHERE CODE >= :LO AND CODE <= :HI"
                             " ORDER BY CODE DESC LIMIT 1000")
                  .arg(QLatin1String(table)));
    // The string range also holds other keys, such as a 14-character prefix-10 code under prefix
    // "1". codeTime rejects those, and the first key that parses is the largest.
    q.bindValue(":LO", prefix + QStringLiteral("000000000000"));
    q.bindValue(":HI", prefix + QStringLiteral("999999999999"));
    // A table whose query fails adds nothing to the result.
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

// A code counts as taken if either table holds it. A failed query counts as free.
bool Database::Impl::codeStored(const QString& code) {
  QSqlQuery q(file.Db());
  q.prepare(QStringLiteral("SELECT 1 FROM MEMOTBL WHERE CODE = :CODE"
                           " UNION ALL SELECT 1 FROM SITETBL WHERE CODE = :CODE"));
  q.bindValue(":CODE", code);
  return q.exec() && q.next();
}

Database::Database(const QString& folder, const QString& connectionName)
    : d(new Impl(folder, connectionName)) {}

Database::~Database() {
  delete d;
}

// Chooses between the kName folder beside the program, passing whether it exists, and the user's
// generic data location.
QString Database::DefaultFolder() {
  const QString programDir = QCoreApplication::applicationDirPath();
  const QString folder = storefolder::Choose(
      programDir, QFileInfo(QDir(programDir).filePath(QLatin1String(storefolder::kName))).isDir(),
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  // A folder that cannot be made or kept private is reported by the store when it opens.
  storefolder::MakePrivate(folder);
  return folder;
}

QString Database::Folder() const { return d->file.Folder(); }
QString Database::FilePath() const { return d->path(); }

void Database::OpenStore() {
  d->openStore();
}

void Database::CloseStore() { d->disconnect(); }

bool Database::IsOpen() const { return d->file.IsOpen(); }

void Database::SetBusyTimeout(int milliseconds) {
  d->file.SetBusyTimeout(milliseconds);
}

QSqlDatabase Database::Connection() const { return d->file.Db(); }
SqliteFile& Database::File() const { return d->file; }
QString Database::ConnectionName() const { return d->file.ConnectionName(); }

void Database::SetClock(std::function<QDateTime()> clock) { d->clock = std::move(clock); }

// With the clock at 09:05:00 and this run's last code at 09:05:00, t becomes 09:05:01. If the
// store's newest code is 09:05:05, t becomes 09:05:06. Any code still taken then moves t on a
// second at a time.
QString Database::MakeCode(int prefix) {
  const QString pre = QString::number(prefix);
  const QDateTime now = wallClock(d->clock ? d->clock() : QDateTime::currentDateTime());
  bool haveStore = d->file.IsOpen();
  // Opening may fail. The code is then made from the clock and lastCode alone, without checking
  // the store.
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
  // The time actually used is kept, so a second call in the same second moves one second on even
  // if nothing was stored.
  d->lastCode.insert(prefix, t);
  return code;
}

// ---- manuscripts ----

void Database::GetMemo(const QString& code, MEMO_INFO& record) {
  // An empty code, or one with no row, leaves the record unchanged. The caller sees no error
  // either way.
  if (code.isEmpty()) return;
  d->ensureOpen();
  QSqlQuery q = d->file.Select(QLatin1String(kGetMemo), {{":CODE", code}});
  while (q.next()) {
    record.CODE = q.value(0).toString();
    record.CATEGORY = q.value(1).toString();
    record.TITLE = q.value(2).toString();
    record.MEMO = q.value(3).toString();
    record.STATE = q.value(4).toInt();
    record.CREATEDATE = q.value(5).toInt();
    record.UPDATEDATE = q.value(6).toInt();
    record.OPEN = q.value(7).toInt();
    record.POSTID = q.value(8).toString();
    record.POSTURL = q.value(9).toString();
    record.POSTSITE = q.value(10).toString();
  }
  d->file.Done(q);
}

namespace {

void bindMemo(QSqlQuery& q, const MEMO_INFO& r) {
  // Memo writes never bind the POST columns, which only MarkPosted writes.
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
  q.bindValue(":POSTMETHOD", StoreText(r.POSTMETHOD));
  q.bindValue(":BLOGID", StoreText(r.BLOGID));
  q.bindValue(":PASSVAULT", r.PASSVAULT);
}

}  // namespace

// Returns one flag per input, at the same index. Null entries stay false. All records share one
// transaction with a savepoint each, so a failed record does not undo the others, and a failed
// commit leaves them all false.
QList<bool> Database::StoreMemos(const QList<MEMO_INFO*>& memos) {
  QList<bool> stored(memos.size(), false);
  d->lastError.clear();
  if (memos.isEmpty()) return stored;
  try {
    d->ensureOpen();
  } catch (const StoreError& e) {
    d->lastError = e.text;
    return stored;
  }
  if (const QString gone = d->file.Gone(); !gone.isEmpty()) {
    d->lastError = d->file.WriteFailure(gone);
    return stored;
  }
  for (MEMO_INFO* m : memos)
    if (m && m->CODE.isEmpty()) m->CODE = MakeCode(2);
  QSqlDatabase& db = d->file.Db();
  QSqlQuery tx(db);
  // IMMEDIATE takes the write lock at the start, so a busy store fails here before any record is
  // tried.
  if (!tx.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    d->lastError = d->file.WriteFailure(tx.lastError());
    return stored;
  }
  QStringList failures;
  QSqlQuery q(db);
  // Prepared once and reused. If preparing fails, every record is counted as failed and its error
  // is listed.
  const bool prepared = q.prepare(QLatin1String(kStoreMemo));
  for (qsizetype i = 0; i < memos.size(); ++i) {
    if (!memos[i]) continue;
    // A savepoint per record: a failed one is undone alone, the others stay.
    tx.exec(QStringLiteral("SAVEPOINT MEMO"));
    if (prepared) {
      bindMemo(q, *memos[i]);
      stored[i] = q.exec();
    }
    if (!stored[i]) {
      failures << QStringLiteral("コード %1: %2（詳細: %3）")
                      .arg(memos[i]->CODE, d->file.ProblemText(StoreEngineCode(q.lastError())),
                           StoreEngineText(q.lastError()));
      tx.exec(QStringLiteral("ROLLBACK TO MEMO"));
    }
    // ROLLBACK TO keeps the savepoint open, so RELEASE follows on both paths.
    tx.exec(QStringLiteral("RELEASE MEMO"));
  }
  if (!tx.exec(QStringLiteral("COMMIT"))) {
    d->lastError = d->file.WriteFailure(tx.lastError());
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    // A failed commit also loses the records that had succeeded, so every flag is false.
    return QList<bool>(memos.size(), false);
  }
  // Partial failures leave the successes committed and list one line per failed code in lastError.
  if (!failures.isEmpty()) d->lastError = d->file.WriteFailure(failures.join(QLatin1Char('\n')));
  return stored;
}

// Runs one write. Failures are returned, never dropped: the caller keeps what it was to
// store and tells the user.
bool Database::Impl::runWrite(const char* sql, bool isUpdate, const QString& code,
                              const std::function<void(QSqlQuery&)>& bind) {
  // Cleared first, so that after a success LastError() is empty.
  lastError.clear();
  try {
    ensureOpen();
  } catch (const StoreError& e) {
    lastError = e.text;
    return false;
  }
  if (const QString gone = file.Gone(); !gone.isEmpty()) {
    lastError = file.WriteFailure(gone);
    return false;
  }
  QSqlQuery q(file.Db());
  if (!q.prepare(QLatin1String(sql))) {
    lastError = file.WriteFailure(q.lastError());
    return false;
  }
  bind(q);
  if (!q.exec()) {
    lastError = file.WriteFailure(q.lastError());
    return false;
  }
  // Only updates check the row count. An update that touches nothing means the record was deleted
  // meanwhile, while deleting a missing code still succeeds.
  if (isUpdate && q.numRowsAffected() == 0) {
    lastError = file.WriteFailure(
        QStringLiteral("コード %1 の記録がありません（削除された可能性があります）。").arg(code));
    return false;
  }
  return true;
}

bool Database::UpdateMemo(const MEMO_INFO& record) {
  // Updating a record without a code stores nothing and reports success. Inserting one fails
  // instead.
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

bool Database::MarkPosted(const QString& code, const QString& site, const QString& postId,
                          const QString& postUrl, qint32 state) {
  if (code.isEmpty()) {
    d->lastError = QStringLiteral("コードのない原稿には投稿を記録できません。");
    return false;
  }
  // CODE is bound as given, while the text columns go through StoreText.
  return d->runWrite(kMarkPosted, true, code, [&](QSqlQuery& q) {
    q.bindValue(":POSTSITE", StoreText(site));
    q.bindValue(":POSTID", StoreText(postId));
    q.bindValue(":POSTURL", StoreText(postUrl));
    q.bindValue(":STATE", state);
    q.bindValue(":CODE", code);
  });
}

bool Database::DeleteMemo(const QString& code) {
  // Deleting with an empty code does nothing and succeeds.
  if (code.isEmpty()) {
    d->lastError.clear();
    return true;
  }
  return d->runWrite(kDeleteMemo, false, code,
                  [&](QSqlQuery& q) { q.bindValue(":CODE", code); });
}

QList<ListRow> Database::FillMemoList(qint32 state) {
  // Opening can throw StoreError to the caller. This is unlike writes, which return false.
  d->ensureOpen();
  return d->reads.List(state);
}

bool Database::SearchUsesIndex(const QString& word) { return MemoReads::UsesIndex(word); }

// Reports false while the store is closed, without opening it.
bool Database::HasSearchIndex() const { return d->file.IsOpen() && d->reads.HasIndex(); }

void Database::SetDirectReads(bool enabled) { d->reads.SetDirect(enabled); }

QList<ListRow> Database::FindMemos(const QString& word) {
  d->ensureOpen();
  return d->reads.Find(word);
}

// ---- blogs ----

void Database::GetSite(const QString& code, SITE_INFO& record) {
  // As with GetMemo, an empty or unknown code leaves the record as the caller made it.
  if (code.isEmpty()) return;
  d->ensureOpen();
  QSqlQuery q = d->file.Select(QLatin1String(kGetSite), {{":CODE", code}});
  while (q.next()) {
    record.CODE = q.value(0).toString();
    record.CATEGORY = q.value(1).toString();
    record.TITLE = q.value(2).toString();
    record.URL = q.value(3).toString();
    record.ID = q.value(4).toString();
    record.PASS = q.value(5).toString();
    record.COUNT = q.value(6).toInt();
    record.TYPE = q.value(7).toInt();
    record.POSTMETHOD = q.value(8).toString();
    record.BLOGID = q.value(9).toString();
    // The site dialog uses 1 here to mean the password is kept in the keyring, with PASS empty.
    record.PASSVAULT = q.value(10).toInt();
  }
  d->file.Done(q);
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
  d->ensureOpen();
  return d->reads.Sites(type);
}

// Lists blogs through the same read as the combo, with the same type filter value.
QList<ListRow> Database::FillSiteList(qint32 type) { return FillSiteCombo(type); }

// Holds the reason for the last failed write, and for a partial failure of StoreMemos. Reads
// report failures by throwing instead.
QString Database::LastError() const { return d->lastError; }
