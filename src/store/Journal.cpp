#include "Journal.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <atomic>

#include "Database.h"

namespace {

std::atomic<int> writerCount{0};

bool WriteEntry(QSqlDatabase& db, const JOURNAL_ENTRY& entry, QString* error) {
  QSqlQuery q(db);
  q.prepare(QStringLiteral(
      "INSERT INTO JOURNALTBL (KEY, SEQ, CODE, CATEGORY, TITLE, MEMO, SAVEDAT) VALUES"
      " (:KEY, (SELECT IFNULL(MAX(SEQ), 0) + 1 FROM JOURNALTBL), :CODE, :CATEGORY, :TITLE, :MEMO,"
      " :SAVEDAT)"
      " ON CONFLICT(KEY) DO UPDATE SET CODE = excluded.CODE, CATEGORY = excluded.CATEGORY,"
      " TITLE = excluded.TITLE, MEMO = excluded.MEMO, SAVEDAT = excluded.SAVEDAT"));
  q.bindValue(QStringLiteral(":KEY"), StoreText(entry.KEY));
  q.bindValue(QStringLiteral(":CODE"), StoreText(entry.CODE));
  q.bindValue(QStringLiteral(":CATEGORY"), StoreText(entry.CATEGORY));
  q.bindValue(QStringLiteral(":TITLE"), StoreText(entry.TITLE));
  q.bindValue(QStringLiteral(":MEMO"), StoreText(entry.MEMO));
  q.bindValue(QStringLiteral(":SAVEDAT"),
              entry.SAVEDAT ? entry.SAVEDAT : QDateTime::currentMSecsSinceEpoch());
  if (q.exec()) return true;
  *error = q.lastError().text();
  return false;
}

bool RemoveEntry(QSqlDatabase& db, const QString& key, QString* error) {
  QSqlQuery q(db);
  q.prepare(QStringLiteral("DELETE FROM JOURNALTBL WHERE KEY = :KEY"));
  q.bindValue(QStringLiteral(":KEY"), key);
  if (q.exec()) return true;
  *error = q.lastError().text();
  return false;
}

}  // namespace

RecoveryJournal::RecoveryJournal(Database& store) : store_(store) { Ensure(); }

bool RecoveryJournal::Ensure() {
  if (ready_) return true;
  QSqlQuery q(store_.Connection());
  // SEQ keeps the order pages were first journaled; KEY identifies the page.
  ready_ = q.exec(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS JOURNALTBL ("
      " KEY TEXT PRIMARY KEY, SEQ INTEGER NOT NULL, CODE TEXT, CATEGORY TEXT,"
      " TITLE TEXT, MEMO TEXT, SAVEDAT INTEGER)"));
  if (!ready_) error_ = q.lastError().text();
  return ready_;
}

QString RecoveryJournal::NewKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool RecoveryJournal::Write(const JOURNAL_ENTRY& entry) {
  error_.clear();
  if (!Ensure()) return false;
  QSqlDatabase db = store_.Connection();
  return WriteEntry(db, entry, &error_);
}

bool RecoveryJournal::Remove(const QString& key) {
  error_.clear();
  if (key.isEmpty()) return true;
  if (!Ensure()) return false;
  QSqlDatabase db = store_.Connection();
  return RemoveEntry(db, key, &error_);
}

bool RecoveryJournal::IsStored(const JOURNAL_ENTRY& entry) {
  QSqlQuery q(store_.Connection());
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

QList<JOURNAL_ENTRY> RecoveryJournal::Entries() {
  QList<JOURNAL_ENTRY> entries;
  if (!Ensure()) throw StoreError(store_.FilePath() + QStringLiteral(": ") + error_);
  QSqlQuery q(store_.Connection());
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral(
          "SELECT KEY, CODE, CATEGORY, TITLE, MEMO, SAVEDAT FROM JOURNALTBL ORDER BY SEQ")))
    throw StoreError(store_.FilePath() + QStringLiteral(": ") + q.lastError().text());
  while (q.next()) {
    JOURNAL_ENTRY e;
    e.KEY = q.value(0).toString();
    e.CODE = q.value(1).toString();
    e.CATEGORY = q.value(2).toString();
    e.TITLE = q.value(3).toString();
    e.MEMO = q.value(4).toString();
    e.SAVEDAT = q.value(5).toLongLong();
    entries.append(e);
  }
  return entries;
}


JournalWriter::JournalWriter(const QString& storeFile) : file_(storeFile) {
  thread_ = std::thread([this] { Run(); });
}

JournalWriter::~JournalWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void JournalWriter::Post(const JOURNAL_ENTRY& entry) {
  {
    std::lock_guard lock(mutex_);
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
  if (key.isEmpty()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Op{true, JOURNAL_ENTRY{key, {}, {}, {}, {}, 0}});
  }
  wake_.notify_one();
}

void JournalWriter::Flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

QString JournalWriter::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

int JournalWriter::Failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void JournalWriter::Run() {
  const QString name = QStringLiteral("JOURNAL%1").arg(writerCount++);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    QString openError;
    if (db.open()) {
      QSqlQuery q(db);
      q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    } else {
      openError = db.lastError().text();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) break;  // stopping, and everything is written
      Op op = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      QString error = openError;
      bool ok = false;
      if (openError.isEmpty())
        ok = op.remove ? RemoveEntry(db, op.entry.KEY, &error) : WriteEntry(db, op.entry, &error);
      lock.lock();
      busy_ = false;
      if (!ok) {
        error_ = error;
        ++failures_;
      }
      if (queue_.empty()) idle_.notify_all();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  std::lock_guard lock(mutex_);
  idle_.notify_all();
}
