/*
 * Keeps a recovery journal of page states in its own SQLite file beside the store, JOURNAL.ABS in
 * WAL mode, with one row per page key. RecoveryJournal reads and writes it on the calling thread,
 * reopening it through Ensure when needed. On construction from a store it also copies in, once
 * per key, the entries left in the store's own JOURNALTBL. JournalWriter queues writes and
 * removals and applies them on its own thread through a private connection: it merges newer states
 * of a page, retries failures on a timer, and rebuilds a vanished journal from what it last wrote.
 * MemoVersion hashes a manuscript's text fields to tell versions apart.
 */
#include "Journal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <memory>

#include <sqlite3.h>

#include "Database.h"
#include "MemoReads.h"

namespace {

// Numbers every journal connection of both classes, so each SqliteFile gets its own Qt connection
// name (JOURNALR0, JOURNALW1, ...). It is atomic because JournalWriter takes its number on its
// worker thread.
std::atomic<int> connectionCount{0};

// SEQ keeps the order pages were first journaled; KEY is the page. JOURNALTAKEN holds the keys
// of entries taken over from an older release's table in the store, so each is taken once.
const char kCreateJournal[] =
    "CREATE TABLE JOURNALTBL ("
    " KEY TEXT PRIMARY KEY, SEQ INTEGER NOT NULL, CODE TEXT, CATEGORY TEXT,"
    " TITLE TEXT, MEMO TEXT, SAVEDAT INTEGER, BASE TEXT)";
const char kCreateTaken[] = "CREATE TABLE JOURNALTAKEN (KEY TEXT PRIMARY KEY)";

SqliteSchema JournalSchema() {
  SqliteSchema s;
  s.fileName = QStringLiteral("JOURNAL.ABS");
  s.what = QStringLiteral("復元用の記録のファイル");
  s.tables = {QStringLiteral("JOURNALTBL"), QStringLiteral("JOURNALTAKEN")};
  s.columns = {{QStringLiteral("JOURNALTBL"),
                {"KEY", "SEQ", "CODE", "CATEGORY", "TITLE", "MEMO", "SAVEDAT", "BASE"}}};
  s.wal = true;
  // The step creates only the missing tables, so a file holding one of them gains the other. A
  // failed CREATE fails the step.
  s.steps.append({[](QSqlDatabase&, const QSet<QString>& objects, QSqlQuery& q) {
    if (!objects.contains("JOURNALTBL") && !q.exec(QLatin1String(kCreateJournal))) return false;
    if (!objects.contains("JOURNALTAKEN") && !q.exec(QLatin1String(kCreateTaken))) return false;
    return true;
  }});
  return s;
}

// Opens the journal's file. One that cannot be a journal (damaged, of another shape, not
// ours) is moved aside under a new name, never deleted, and a new journal made: typing must
// stay safe. A file that is only busy or a disk that refuses is left as it is.
void OpenJournal(SqliteFile& file) {
  try {
    file.Open();
    return;
  } catch (const StoreError& e) {
    // Only code 0, SQLITE_CORRUPT and SQLITE_NOTADB lead to moving the file aside. Every other
    // code is rethrown with the file untouched.
    switch (e.code) {
      case 0:
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
        break;
      default:
        throw;
    }
    const QString path = file.Path();
    if (!QFileInfo::exists(path)) throw;
    // The millisecond timestamp keeps each moved-aside name apart from earlier ones.
    const QString aside = path + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (!QFile::rename(path, aside)) throw;
    // The -wal and -shm files follow under the new name, so they are not applied to the fresh
    // journal. Their renames are not checked.
    for (const char* side : {"-wal", "-shm"})
      if (QFileInfo::exists(path + QLatin1String(side)))
        QFile::rename(path + QLatin1String(side), aside + QLatin1String(side));
  }
  // If this second open fails, its StoreError goes to the caller.
  file.Open();
}

// Upsert by KEY. SEQ is computed only on insert, because the conflict branch leaves it alone. So a
// page keeps the place it was first journaled at: pages A and B get 1 and 2, and rewriting A keeps
// it at 1. A SAVEDAT of 0 is stored as the current time in ms.
bool WriteEntry(SqliteFile& file, const JOURNAL_ENTRY& entry, QString* error) {
  QSqlQuery q(file.Db());
  q.prepare(QStringLiteral(
      "INSERT INTO JOURNALTBL (KEY, SEQ, CODE, CATEGORY, TITLE, MEMO, SAVEDAT, BASE) VALUES"
      " (:KEY, (SELECT IFNULL(MAX(SEQ), 0) + 1 FROM JOURNALTBL), :CODE, :CATEGORY, :TITLE, :MEMO,"
      " :SAVEDAT, :BASE)"
      " ON CONFLICT(KEY) DO UPDATE SET CODE = excluded.CODE, CATEGORY = excluded.CATEGORY,"
      " TITLE = excluded.TITLE, MEMO = excluded.MEMO, SAVEDAT = excluded.SAVEDAT,"
      " BASE = excluded.BASE"));
  q.bindValue(QStringLiteral(":KEY"), StoreText(entry.KEY));
  q.bindValue(QStringLiteral(":CODE"), StoreText(entry.CODE));
  q.bindValue(QStringLiteral(":CATEGORY"), StoreText(entry.CATEGORY));
  q.bindValue(QStringLiteral(":TITLE"), StoreText(entry.TITLE));
  q.bindValue(QStringLiteral(":MEMO"), StoreText(entry.MEMO));
  q.bindValue(QStringLiteral(":SAVEDAT"),
              entry.SAVEDAT ? entry.SAVEDAT : QDateTime::currentMSecsSinceEpoch());
  q.bindValue(QStringLiteral(":BASE"), StoreText(entry.BASE));
  if (q.exec()) return true;
  *error = file.WriteFailure(q.lastError());
  return false;
}

bool RemoveEntry(SqliteFile& file, const QString& key, QString* error) {
  QSqlQuery q(file.Db());
  q.prepare(QStringLiteral("DELETE FROM JOURNALTBL WHERE KEY = :KEY"));
  q.bindValue(QStringLiteral(":KEY"), key);
  // Deleting a key that has no row still succeeds.
  if (q.exec()) return true;
  *error = file.WriteFailure(q.lastError());
  return false;
}

// The columns an entry is read from, in this order.
enum class EntryColumns { WithoutBase, WithBase };

// An entry from a row of KEY, CODE, CATEGORY, TITLE, MEMO, SAVEDAT (then BASE, if asked for).
JOURNAL_ENTRY EntryFromRow(const QSqlQuery& q, EntryColumns columns) {
  JOURNAL_ENTRY e;
  e.KEY = q.value(0).toString();
  e.CODE = q.value(1).toString();
  e.CATEGORY = q.value(2).toString();
  e.TITLE = q.value(3).toString();
  e.MEMO = q.value(4).toString();
  e.SAVEDAT = q.value(5).toLongLong();
  if (columns == EntryColumns::WithBase) e.BASE = q.value(6).toString();
  return e;
}

}  // namespace

// SHA-1 over the UTF-8 of category, title and text, each followed by a 0x1F byte, cut to its first
// 20 hex digits. Category "ab" with title "c" feeds ab,1F,c,1F, while "a" with "bc" feeds
// a,1F,bc,1F, so the two get different versions.
QString MemoVersion(const QString& category, const QString& title, const QString& memo) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  // Separated so that moving text between the fields makes another version.
  for (const QString* part : {&category, &title, &memo}) {
    hash.addData(part->toUtf8());
    hash.addData(QByteArrayView("\x1f", 1));
  }
  return QString::fromLatin1(hash.result().toHex().left(20));
}

QString MemoVersion(const MEMO_INFO& memo) {
  return MemoVersion(memo.CATEGORY, memo.TITLE, memo.MEMO);
}

struct RecoveryJournal::Impl {
  explicit Impl(const QString& folder)
      : file(folder, JournalSchema(), QStringLiteral("JOURNALR%1").arg(connectionCount++)) {}
  SqliteFile file;
};

// A failed open is not thrown here. It stays in error_, and the next call tries again through
// Ensure.
RecoveryJournal::RecoveryJournal(const QString& storeFolder) : d(new Impl(storeFolder)) { Ensure(); }

// Takes over the store's old entries only when the journal opened.
RecoveryJournal::RecoveryJournal(Database& store) : d(new Impl(store.Folder())) {
  if (Ensure()) TakeOver(store);
}

RecoveryJournal::~RecoveryJournal() { delete d; }

QString RecoveryJournal::FilePath(const QString& storeFolder) {
  return QDir(storeFolder).filePath(JournalSchema().fileName);
}

bool RecoveryJournal::Ensure() {
  // Reuses the connection unless Gone() has text, which Run treats as the file having vanished or
  // been replaced. Otherwise it closes and reopens, moving an unusable file aside.
  if (d->file.IsOpen() && d->file.Gone().isEmpty()) return true;
  d->file.Close();
  try {
    OpenJournal(d->file);
  } catch (const StoreError& e) {
    error_ = e.text;
    return false;
  }
  return true;
}

QString RecoveryJournal::NewKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool RecoveryJournal::Write(const JOURNAL_ENTRY& entry) {
  // Cleared first so error_ describes only this call.
  error_.clear();
  if (!Ensure()) return false;
  return WriteEntry(d->file, entry, &error_);
}

bool RecoveryJournal::Remove(const QString& key) {
  error_.clear();
  // An empty key has nothing to remove, so this succeeds without opening the file.
  if (key.isEmpty()) return true;
  if (!Ensure()) return false;
  return RemoveEntry(d->file, key, &error_);
}

// Checks the store, not the journal, for the entry's text; NULL and '' count as equal in each
// field. With a code, that manuscript must match; without one, any manuscript with the same
// category, title and text does. A failed query answers false, like not stored.
bool RecoveryJournal::IsStored(Database& store, const JOURNAL_ENTRY& entry) {
  QSqlQuery q(store.Connection());
  if (entry.CODE.isEmpty()) {
    q.prepare(QStringLiteral(
        "SELECT 1 FROM MEMOTBL WHERE IFNULL(TITLE, '') = IFNULL(:TITLE, '')"
        " AND IFNULL(MEMO, '') = IFNULL(:MEMO, '') AND IFNULL(CATEGORY, '') = IFNULL(:CATEGORY, '')"
        " LIMIT 1"));
  } else {
    q.prepare(QStringLiteral(
        "SELECT 1 FROM MEMOTBL WHERE CODE = :CODE AND IFNULL(TITLE, '') = IFNULL(:TITLE, '')"
        " AND IFNULL(MEMO, '') = IFNULL(:MEMO, '') AND IFNULL(CATEGORY, '') = IFNULL(:CATEGORY, '')"));
    q.bindValue(QStringLiteral(":CODE"), StoreText(entry.CODE));
  }
  q.bindValue(QStringLiteral(":TITLE"), StoreText(entry.TITLE));
  q.bindValue(QStringLiteral(":MEMO"), StoreText(entry.MEMO));
  q.bindValue(QStringLiteral(":CATEGORY"), StoreText(entry.CATEGORY));
  return q.exec() && q.next();
}

int RecoveryJournal::TakeOver(Database& store) {
  // There is nothing to take over without an open store that holds a JOURNALTBL.
  if (!store.IsOpen() || !store.File().Objects().contains(QStringLiteral("JOURNALTBL"))) return 0;
  QList<JOURNAL_ENTRY> old;
  {
    // An old table that cannot be read (another shape, damaged) is left for later; the
    // journal works without it.
    QSqlQuery q(store.Connection());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT KEY, CODE, CATEGORY, TITLE, MEMO, SAVEDAT FROM JOURNALTBL ORDER BY SEQ")))
      return 0;
    while (q.next()) {
      // Entries an older release left in the store had no base.
      const JOURNAL_ENTRY e = EntryFromRow(q, EntryColumns::WithoutBase);
      if (!e.KEY.isEmpty()) old.append(e);
    }
  }
  if (old.isEmpty()) return 0;
  QSqlDatabase& db = d->file.Db();
  QSqlQuery tx(db);
  // The marks and the copies commit together or not at all, so a key is marked taken only when its
  // entry was written too. Entries are appended in their old SEQ order.
  if (!tx.exec(QStringLiteral("BEGIN IMMEDIATE"))) return 0;
  int taken = 0;
  for (const JOURNAL_ENTRY& e : old) {
    QSqlQuery mark(db);
    // INSERT OR IGNORE leaves an already-marked key alone, so numRowsAffected is 0 for it.
    mark.prepare(QStringLiteral("INSERT OR IGNORE INTO JOURNALTAKEN (KEY) VALUES (:KEY)"));
    mark.bindValue(QStringLiteral(":KEY"), e.KEY);
    if (!mark.exec()) {
      QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
      return 0;
    }
    if (mark.numRowsAffected() == 0) continue;  // taken by an earlier start
    QString error;
    // The entry is copied without a base, and it overwrites an entry already in the journal under
    // the same key.
    if (!WriteEntry(d->file, e, &error)) {
      error_ = error;
      QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
      return 0;
    }
    ++taken;
  }
  if (!tx.exec(QStringLiteral("COMMIT"))) {
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return 0;
  }
  return taken;
}

QList<JOURNAL_ENTRY> RecoveryJournal::Entries() {
  QList<JOURNAL_ENTRY> entries;
  // Unlike Write, a journal that cannot be opened throws here, carrying the open error's text.
  if (!Ensure()) throw StoreError(error_);
  SqliteFile& file = d->file;
  QSqlQuery q = file.Select(
      QStringLiteral("SELECT KEY, CODE, CATEGORY, TITLE, MEMO, SAVEDAT, BASE FROM JOURNALTBL ORDER BY SEQ"),
      {});
  while (q.next()) entries.append(EntryFromRow(q, EntryColumns::WithBase));
  file.Done(q);
  return entries;
}


JournalWriter::JournalWriter(const QString& storeFolder) : folder_(storeFolder) {
  // The worker starts in the body, after every member is initialized. Only that thread opens and
  // uses its connection.
  thread_ = std::thread([this] { Run(); });
}

// The worker still writes what is queued and retries each failed op once before ending, so
// destruction can block on the disk.
JournalWriter::~JournalWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

QString JournalWriter::FilePath() const { return RecoveryJournal::FilePath(folder_); }

// Searches from the back for the newest queued op of this key. If it is a write, the new state
// replaces it in place; if it is a removal, the new state goes after it. So [write A1] plus A2
// gives [write A2], and [write A1, remove A] plus A3 gives [write A1, remove A, write A3].
void JournalWriter::Post(const JOURNAL_ENTRY& entry) {
  {
    std::lock_guard lock(mutex_);
    retry_.erase(entry.KEY);  // this state replaces a failed one
    // A newer state of the same page replaces one that has not been written yet.
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
      if (it->entry.KEY != entry.KEY) continue;
      if (!it->remove) {
        it->entry = entry;
        return;
      }
      break;  // a removal comes first: keep the order
    }
    queue_.push_back(Op{false, entry});
  }
  wake_.notify_one();
}

void JournalWriter::PostRemove(const QString& key) {
  // The removal is always appended, so queued writes for the key run before it.
  if (key.isEmpty()) return;
  {
    std::lock_guard lock(mutex_);
    retry_.erase(key);
    JOURNAL_ENTRY entry;
    entry.KEY = key;
    queue_.push_back(Op{true, entry});
  }
  wake_.notify_one();
}

// Failed ops waiting in retry_ do not hold Flush, so it can return with pages unwritten; Failing()
// is true in that case.
void JournalWriter::Flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void JournalWriter::SetBusyTimeout(int milliseconds) {
  std::lock_guard lock(mutex_);
  busyTimeout_ = milliseconds;
}

// The worker reads the interval when it starts each timed wait, so the new value applies from the
// next wait.
void JournalWriter::SetRetryInterval(std::chrono::milliseconds interval) {
  {
    std::lock_guard lock(mutex_);
    retryInterval_ = interval;
  }
  wake_.notify_one();
}

QString JournalWriter::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

int JournalWriter::Failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

bool JournalWriter::Failing() const {
  std::lock_guard lock(mutex_);
  return failing_;
}

// The callback runs on the worker thread with mutex_ held. Calling this object's locking methods
// from it would block.
void JournalWriter::SetFailingChanged(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  failingChanged_ = std::move(callback);
}

void JournalWriter::Run() {
  const QString name = QStringLiteral("JOURNALW%1").arg(connectionCount++);
  std::unique_ptr<SqliteFile> file;
  // What the file holds for each page, to write again into a journal made anew.
  std::map<QString, JOURNAL_ENTRY> live;

  // Returns true with a usable file. If Gone() reports the file, it is dropped and reopened, and
  // every page in live is written again. Only the very first open starts with live empty; a retry
  // after a failed open keeps it.
  const auto ensure = [&](int timeout, QString* error) {
    if (file && file->IsOpen()) {
      if (file->Gone().isEmpty()) return true;
      file.reset();  // vanished or replaced: writes there would be read by nobody
    } else if (!file) {
      live.clear();  // first open: nothing of this run is in any file yet
    }
    const bool again = !live.empty();
    file = std::make_unique<SqliteFile>(folder_, JournalSchema(), name, SqliteFile::Mode::Store);
    // A negative timeout keeps SqliteFile's default.
    if (timeout >= 0) file->SetBusyTimeout(timeout);
    try {
      OpenJournal(*file);
    } catch (const StoreError& e) {
      *error = e.text;
      file->Close();
      return false;
    }
    if (again)
      for (const auto& [key, entry] : live)
        if (!WriteEntry(*file, entry, error)) return false;
    return true;
  };

  std::unique_lock lock(mutex_);
  for (;;) {
    const auto ready = [this] { return stop_ || !queue_.empty(); };
    if (retry_.empty())
      wake_.wait(lock, ready);
    else
      wake_.wait_for(lock, retryInterval_, ready);
    const bool lastRound = stop_;
    // Failed ops rejoin the queue only after a full interval without new work, or on the last
    // round.
    if (queue_.empty() || lastRound) {
      // Time to try the failed ones again (and once more when stopping).
      for (auto& [key, op] : retry_) queue_.push_back(std::move(op));
      retry_.clear();
    }
    if (queue_.empty()) break;  // stopping, and everything is written
    while (!queue_.empty()) {
      Op op = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      const int timeout = busyTimeout_;
      // Unlocked during file I/O so callers do not wait on the disk; busy_ keeps Flush waiting
      // meanwhile.
      lock.unlock();
      if (file && file->IsOpen() && timeout >= 0 && timeout != file->BusyTimeout())
        file->SetBusyTimeout(timeout);
      QString error;
      bool ok = ensure(timeout, &error);
      if (ok)
        ok = op.remove ? RemoveEntry(*file, op.entry.KEY, &error) : WriteEntry(*file, op.entry, &error);
      // live changes only after a success, so a rebuilt journal holds exactly what had been
      // written.
      if (ok) {
        if (op.remove)
          live.erase(op.entry.KEY);
        else
          live[op.entry.KEY] = op.entry;
      }
      lock.lock();
      busy_ = false;
      if (!ok) {
        error_ = error;
        ++failures_;
        // Kept for another try unless a newer operation for the page is waiting already.
        const bool newer = std::any_of(queue_.cbegin(), queue_.cend(),
                                       [&](const Op& o) { return o.entry.KEY == op.entry.KEY; });
        if (!newer && !lastRound) retry_[op.entry.KEY] = std::move(op);
      }
      // failing_ and the callback are updated only when the queue drains, so a change is reported
      // once per batch.
      if (queue_.empty()) {
        const bool failing = !retry_.empty();
        if (failing != failing_) {
          failing_ = failing;
          if (failingChanged_) failingChanged_();
        }
        idle_.notify_all();
      }
    }
    if (lastRound) {
      retry_.clear();
      break;
    }
  }
  // The connection is closed outside the lock. Then idle_ is signalled so that a Flush still
  // waiting returns.
  lock.unlock();
  file.reset();
  lock.lock();
  idle_.notify_all();
}
