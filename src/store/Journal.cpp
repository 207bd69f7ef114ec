#include "Journal.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <atomic>

#include "Database.h"
#include "MemoReads.h"

namespace {

std::atomic<int> writerCount{0};

bool WriteEntry(const SqliteFile& file, QSqlDatabase db, const JOURNAL_ENTRY& entry, QString* error) {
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
  *error = file.WriteFailure(q.lastError());
  return false;
}

bool RemoveEntry(const SqliteFile& file, QSqlDatabase db, const QString& key, QString* error) {
  QSqlQuery q(db);
  q.prepare(QStringLiteral("DELETE FROM JOURNALTBL WHERE KEY = :KEY"));
  q.bindValue(QStringLiteral(":KEY"), key);
  if (q.exec()) return true;
  *error = file.WriteFailure(q.lastError());
  return false;
}

}  // namespace

RecoveryJournal::RecoveryJournal(Database& store) : store_(store) { Ensure(); }

// The journal's table is part of the store's schema: an open store has it.
bool RecoveryJournal::Ensure() {
  if (ready_ && store_.IsOpen()) return true;
  try {
    store_.OpenStore();
    ready_ = true;
  } catch (const StoreError& e) {
    error_ = e.text;
    ready_ = false;
  }
  return ready_;
}

QString RecoveryJournal::NewKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool RecoveryJournal::Write(const JOURNAL_ENTRY& entry) {
  error_.clear();
  if (!Ensure()) return false;
  return WriteEntry(store_.File(), store_.Connection(), entry, &error_);
}

bool RecoveryJournal::Remove(const QString& key) {
  error_.clear();
  if (key.isEmpty()) return true;
  if (!Ensure()) return false;
  return RemoveEntry(store_.File(), store_.Connection(), key, &error_);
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
  if (!Ensure()) throw StoreError(error_);
  SqliteFile& file = store_.File();
  QSqlQuery q = file.Select(
      QStringLiteral("SELECT KEY, CODE, CATEGORY, TITLE, MEMO, SAVEDAT FROM JOURNALTBL ORDER BY SEQ"), {});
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
  file.Done(q);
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

void JournalWriter::SetBusyTimeout(int milliseconds) {
  std::lock_guard lock(mutex_);
  busyTimeout_ = milliseconds;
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
  // A connection of its own on the store's file, as the file is: the window's store made
  // and upgraded it.
  SqliteSchema schema = MainStoreSchema();
  schema.fileName = QFileInfo(file_).fileName();
  SqliteFile file(QFileInfo(file_).path(), schema, QStringLiteral("JOURNAL%1").arg(writerCount++),
                  SqliteFile::Mode::Attach);
  QString openError;
  try {
    file.Open();
  } catch (const StoreError& e) {
    openError = e.text;
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, and everything is written
    Op op = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    const int timeout = busyTimeout_;
    lock.unlock();
    if (timeout >= 0 && timeout != file.BusyTimeout()) file.SetBusyTimeout(timeout);
    QString error = openError;
    bool ok = false;
    if (openError.isEmpty())
      ok = op.remove ? RemoveEntry(file, file.Db(), op.entry.KEY, &error)
                     : WriteEntry(file, file.Db(), op.entry, &error);
    lock.lock();
    busy_ = false;
    if (!ok) {
      error_ = error;
      ++failures_;
    }
    if (queue_.empty()) idle_.notify_all();
  }
  lock.unlock();
  file.Close();
  lock.lock();
  idle_.notify_all();
}
