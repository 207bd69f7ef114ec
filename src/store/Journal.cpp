#include "Journal.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include "Database.h"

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
  QSqlQuery q(store_.Connection());
  // An upsert keeps the first SEQ of the page, so restored pages come back in tab order.
  q.prepare(QStringLiteral(
      "INSERT INTO JOURNALTBL (KEY, SEQ, CODE, CATEGORY, TITLE, MEMO, SAVEDAT) VALUES"
      " (:KEY, (SELECT IFNULL(MAX(SEQ), 0) + 1 FROM JOURNALTBL), :CODE, :CATEGORY, :TITLE, :MEMO,"
      " :SAVEDAT)"
      " ON CONFLICT(KEY) DO UPDATE SET CODE = excluded.CODE, CATEGORY = excluded.CATEGORY,"
      " TITLE = excluded.TITLE, MEMO = excluded.MEMO, SAVEDAT = excluded.SAVEDAT"));
  q.bindValue(QStringLiteral(":KEY"), entry.KEY);
  q.bindValue(QStringLiteral(":CODE"), entry.CODE);
  q.bindValue(QStringLiteral(":CATEGORY"), entry.CATEGORY);
  q.bindValue(QStringLiteral(":TITLE"), entry.TITLE);
  q.bindValue(QStringLiteral(":MEMO"), entry.MEMO);
  q.bindValue(QStringLiteral(":SAVEDAT"),
              entry.SAVEDAT ? entry.SAVEDAT : QDateTime::currentMSecsSinceEpoch());
  if (!q.exec()) {
    error_ = q.lastError().text();
    return false;
  }
  return true;
}

bool RecoveryJournal::Remove(const QString& key) {
  error_.clear();
  if (key.isEmpty() || !Ensure()) return ready_;
  QSqlQuery q(store_.Connection());
  q.prepare(QStringLiteral("DELETE FROM JOURNALTBL WHERE KEY = :KEY"));
  q.bindValue(QStringLiteral(":KEY"), key);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return false;
  }
  return true;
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
