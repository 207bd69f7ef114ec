/*
 * Keeps the templates and their kinds in one SQLite file through SqliteFile, whose schema step
 * makes any missing table and fills a new one with starter rows. Impl holds the connection,
 * whether OpenTeikeiStore holds it open, and how many statements are running. Each operation wraps
 * its statement in a Use, which opens the file and closes it after the last statement unless it is
 * held open. Writes go through Impl::write, which turns failures, a StoreError included, into
 * false plus LastError. Reads let StoreError through. MakeTeikeiCode derives codes from the clock,
 * stepping past the last code it made and past codes already stored.
 */
#include "teikeiStore.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// Holds code lists keyed by list name and code; the kinds are the rows of list 'TYPE', as
// makeTables inserts them.
const char kCreateCodes[] =
    "CREATE TABLE CODETBL ("
    " CODESIKIBETSU TEXT NOT NULL,"
    " CODE INTEGER NOT NULL,"
    " MEISHO TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (CODESIKIBETSU, CODE))";
const char kCreateData[] =
    "CREATE TABLE DATATBL ("
    " CODE TEXT NOT NULL PRIMARY KEY,"
    " TYPE INTEGER NOT NULL DEFAULT 0,"
    " TITLE TEXT NOT NULL DEFAULT '',"
    " MEMO TEXT NOT NULL DEFAULT '',"
    " COUNT INTEGER NOT NULL DEFAULT 0)";
// Answers the chooser's list (one kind or all, by usage) without walking the bodies' pages.
const char kCreateDataIndex[] = "CREATE INDEX DATATBL_LIST ON DATATBL (TYPE, COUNT, CODE)";


const char kReadCodes[] =
    "SELECT CODE, MEISHO FROM CODETBL WHERE CODESIKIBETSU = :CODE ORDER BY CODE";
// CODE is the primary key, so at most one row comes back.
const char kGetTeikei[] =
    "SELECT CODE, TYPE, TITLE, MEMO FROM DATATBL WHERE CODE = :CODE ORDER BY CODE";
const char kUpdateTeikei[] =
    "UPDATE DATATBL SET TYPE = :TYPE, TITLE = :TITLE, MEMO = :MEMO WHERE CODE = :CODE";
const char kInsertTeikei[] =
    "INSERT INTO DATATBL (CODE, TYPE, TITLE, MEMO, COUNT)"
    " VALUES (:CODE, :TYPE, :TITLE, :MEMO, :COUNT)";
const char kDeleteTeikei[] = "DELETE FROM DATATBL WHERE CODE = :CODE";
const char kUpdateCount[] = "UPDATE DATATBL SET COUNT = :COUNT WHERE CODE = :CODE";
// Codes are fixed-width digits of their making time, so ordering by CODE puts equal counts oldest
// first.
const char kListOneKind[] =
    "SELECT CODE, TYPE, TITLE, MEMO, COUNT FROM DATATBL WHERE TYPE = :TYPE"
    " ORDER BY COUNT DESC, CODE";
const char kListAllKinds[] =
    "SELECT CODE, TYPE, TITLE, MEMO, COUNT FROM DATATBL ORDER BY COUNT DESC, CODE";
// Gives a row only when the code is taken; MakeTeikeiCode treats "no row" as free.
const char kCodeUsed[] = "SELECT 1 FROM DATATBL WHERE CODE = :CODE";

// The kinds a new store starts with: what a blogger reaches for most.
struct StarterKind {
  int code;
  const char* name;
};
// Seeded into CODETBL under list 'TYPE'; the kind field of each starter template refers to these
// codes.
const StarterKind kStarterKinds[] = {
    {1, "挨拶"},     {2, "結び"},     {3, "告知"},       {4, "署名"},    {5, "定型句"},
    {6, "お礼"},     {7, "お詫び・訂正"}, {8, "季節の挨拶"}, {9, "HTML・記号"}, {10, "その他"},
};

struct StarterTemplate {
  int kind;
  const char* title;
  const char* body;
};
// Each gets its own code, one second after the one before, and a count of 0.
const StarterTemplate kStarterTemplates[] = {
    {1, "ごあいさつ", "こんにちは。いつもブログを読んでいただき、ありがとうございます。"},
    {1, "久しぶりの更新",
     "ご無沙汰しております。\nしばらく更新できずにいましたが、今日からまた少しずつ書いていきます。"},
    {2, "締めのことば",
     "最後までお読みいただき、ありがとうございました。\nまた次の記事でお会いしましょう。"},
    {2, "コメントのお願い",
     "ご意見やご感想があれば、コメント欄でお気軽にお聞かせください。\n"
     "いただいたコメントにはできるだけお返事します。"},
    {3, "更新のお知らせ",
     "【お知らせ】\n○月○日（○）に、新しい記事を公開する予定です。\nどうぞお楽しみに！"},
    {4, "署名",
     "――――――――――――――――\n文・写真：（お名前）\n"
     "ご意見・ご感想はコメント欄へどうぞ。\n――――――――――――――――"},
    {5, "追記", "【追記 ○月○日】\n"},
    {5, "関連記事", "▼あわせて読みたい\n"},
    {6, "お礼", "たくさんのコメントや応援を、本当にありがとうございます。\n皆さまのおかげで続けられています。"},
    {7, "訂正とお詫び",
     "【訂正】\n記事の一部に誤りがありました。\nお詫びして訂正いたします。ご指摘ありがとうございました。"},
    {8, "春", "暖かい日が増えてきましたね。皆さま、いかがお過ごしでしょうか。"},
    {8, "夏", "暑い日が続いていますね。皆さま、体調にはお気をつけてお過ごしください。"},
    {8, "秋", "朝晩はすっかり涼しくなりましたね。皆さま、いかがお過ごしでしょうか。"},
    {8, "冬", "寒さが厳しくなってきましたね。温かくしてお過ごしください。"},
    {9, "続きを読む", "<!--more-->"},
    {9, "区切り線", "＊　＊　＊"},
};

// Codes keep two-digit years, so they stay in making order only up to the end of 2099.
const QDateTime kLastCodeTime(QDate(2099, 12, 31), QTime(23, 59, 59), Qt::UTC);

// Keeps the local date and the hour, minute and second, drops the milliseconds, and labels the
// result UTC. addSecs and comparisons then step through the same digits the code prints. For
// example, 10:15:30.742 local becomes 10:15:30.
QDateTime wallClock(const QDateTime& local) {
  const QTime t = local.time();
  return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

// A time of 09:07:02 gives a code ending in 090702; the code is "4" plus twelve digits, thirteen
// characters in all.
QString codeFor(const QDateTime& t) {
  return QStringLiteral("4") + t.toString(QStringLiteral("yyMMddHHmmss"));
}

}  // namespace

struct TeikeiStore::Impl {
  // The schema's step captures this Impl's address, so the Impl must stay where it was made.
  Impl(const QString& folder, const QString& connectionName)
      : file(folder, schema(), connectionName) {}

  SqliteFile file;
  bool explicitOpen = false;  // OpenTeikeiStore was called and CloseTeikeiStore not yet
  int users = 0;              // statements running (a read may let a write run meanwhile)
  QString lastError;
  // The time behind the last code handed out; the next code starts at least one second later.
  QDateTime lastCode;
  // When empty, the current time is read instead.
  std::function<QDateTime()> clock;

  QString path() const { return file.Path(); }
  QString writeFailure(const QSqlError& e) const { return file.WriteFailure(e); }
  void disconnect() { file.Close(); }

  SqliteSchema schema();
  bool makeTables(QSqlDatabase& c, const QSet<QString>& objects, QSqlQuery& failed);

  // Keeps the store open for one statement; closes it afterwards unless it was opened
  // with OpenTeikeiStore (or a CloseTeikeiStore came in while the statement ran).
  class Use {
   public:
    explicit Use(Impl* d) : d_(d) {
      // Opened before counting: if Open throws, users is not raised and the destructor does not
      // run.
      d_->file.Open();
      ++d_->users;
    }
    ~Use() {
      // With a read running and a write nested inside it, users reaches 2; only the outer Use,
      // ending last, may close.
      if (--d_->users == 0 && !d_->explicitOpen) d_->disconnect();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    Impl* d_;
  };

  bool write(const char* sql, const std::function<void(QSqlQuery&)>& bind, int* affected = nullptr);
};

// The template store's file: its tables and numbered steps.
SqliteSchema TeikeiStore::Impl::schema() {
  SqliteSchema s;
  s.fileName = TeikeiStore::FileName();
  s.what = QStringLiteral("定型文のファイル");
  s.namePrefix = QStringLiteral("定型文のファイル");
  s.tables = {QStringLiteral("CODETBL"), QStringLiteral("DATATBL")};
  s.columns = {{QStringLiteral("CODETBL"), {"CODESIKIBETSU", "CODE", "MEISHO"}},
               {QStringLiteral("DATATBL"), {"CODE", "TYPE", "TITLE", "MEMO", "COUNT"}}};
  s.constraintText = QStringLiteral("同じコードの定型文がすでにあるか、内容が正しくありません。");
  // 1: the tables of release 0.1.1 (a file of that release has them at user_version 0).
  s.steps.append({[this](QSqlDatabase& c, const QSet<QString>& objects, QSqlQuery& failed) {
    return makeTables(c, objects, failed);
  }});
  return s;
}

// Makes what is missing of the tables; a new CODETBL gets the starter kinds and a new
// DATATBL the starter templates, so a template can be saved at once.
bool TeikeiStore::Impl::makeTables(QSqlDatabase& c, const QSet<QString>& objects, QSqlQuery& q) {
  // Each table is made only when absent, so a file that already has one keeps its rows.
  if (!objects.contains("CODETBL")) {
    if (!q.exec(QLatin1String(kCreateCodes))) return false;
    // Prepared once and rebound for each kind.
    if (!q.prepare(QStringLiteral(
            "INSERT INTO CODETBL (CODESIKIBETSU, CODE, MEISHO) VALUES ('TYPE', :CODE, :MEISHO)")))
      return false;
    for (const StarterKind& k : kStarterKinds) {
      q.bindValue(":CODE", k.code);
      q.bindValue(":MEISHO", QString::fromUtf8(k.name));
      if (!q.exec()) return false;
    }
  }
  if (!objects.contains("DATATBL")) {
    if (!q.exec(QLatin1String(kCreateData)) || !q.prepare(QLatin1String(kInsertTeikei))) return false;
    // Starter codes take consecutive seconds from this time, so none collide.
    QDateTime t = wallClock(clock ? clock() : QDateTime::currentDateTime());
    for (const StarterTemplate& s : kStarterTemplates) {
      q.bindValue(":CODE", codeFor(t));
      q.bindValue(":TYPE", s.kind);
      q.bindValue(":TITLE", QString::fromUtf8(s.title));
      q.bindValue(":MEMO", QString::fromUtf8(s.body));
      q.bindValue(":COUNT", 0);
      if (!q.exec()) return false;
      t = t.addSecs(1);
    }
  }
  // The index is made whenever missing, even when both tables already existed.
  if (!objects.contains("DATATBL_LIST") && !q.exec(QLatin1String(kCreateDataIndex))) return false;
  Q_UNUSED(c);
  return true;
}

bool TeikeiStore::Impl::write(const char* sql, const std::function<void(QSqlQuery&)>& bind,
                              int* affected) {
  // Cleared first so that a success leaves LastError empty.
  lastError.clear();
  try {
    // Inside the try: a StoreError from opening becomes false with its text.
    Use use(this);
    QSqlQuery q(file.Db());
    if (!q.prepare(QLatin1String(sql))) {
      lastError = writeFailure(q.lastError());
      return false;
    }
    bind(q);
    if (!q.exec()) {
      lastError = writeFailure(q.lastError());
      return false;
    }
    if (affected) *affected = q.numRowsAffected();
    return true;
  } catch (const StoreError& e) {
    lastError = e.text;
    return false;
  }
}

// Only the Impl is made here; the file is opened by the first operation or by OpenTeikeiStore.
TeikeiStore::TeikeiStore(const QString& folder, const QString& connectionName)
    : d(new Impl(folder, connectionName)) {}

TeikeiStore::~TeikeiStore() { delete d; }

QString TeikeiStore::FileName() { return QStringLiteral("TEIKEI.ABS"); }
QString TeikeiStore::FilePath() const { return d->path(); }

void TeikeiStore::OpenTeikeiStore() {
  // Opened before the flag is set: when Open throws, the store is not marked as held open.
  d->file.Open();
  d->explicitOpen = true;
}

void TeikeiStore::CloseTeikeiStore() {
  // Cleared first: if statements are running, the last Use to end closes the file.
  d->explicitOpen = false;
  if (d->users == 0) d->disconnect();
}

bool TeikeiStore::IsOpen() const { return d->file.IsOpen(); }

QList<KIND_INFO> TeikeiStore::ReadCodeList(const QString& list) {
  Impl::Use use(d);
  QSqlQuery q = d->file.Select(QLatin1String(kReadCodes), {{":CODE", StoreText(list)}});
  QList<KIND_INFO> rows;
  while (q.next()) rows.append({q.value(0).toInt(), q.value(1).toString()});
  d->file.Done(q);
  return rows;
}

bool TeikeiStore::GetTeikei(const QString& code, TABLE_INFO& record) {
  Impl::Use use(d);
  QSqlQuery q = d->file.Select(QLatin1String(kGetTeikei), {{":CODE", StoreText(code)}});
  // Starts from a copy of record, so COUNT and any field not read keep their values; record is
  // assigned only when a row came back.
  TABLE_INFO found = record;
  bool any = false;
  while (q.next()) {
    found.CODE = q.value(0).toString();
    found.TYPE = q.value(1).toInt();
    found.TITLE = q.value(2).toString();
    found.MEMO = q.value(3).toString();
    any = true;
  }
  d->file.Done(q);
  if (any) record = found;
  return any;
}

void TeikeiStore::ReadTeikeiList(qint32 kind,
                                 const std::function<void(const TABLE_INFO&)>& onRow) {
  Impl::Use use(d);
  // Its own query: a statement started while the window breathes cannot break this one.
  const bool all = kind == kAllKinds;
  QSqlQuery q = d->file.Select(QLatin1String(all ? kListAllKinds : kListOneKind),
                               all ? SqliteFile::Binds{} : SqliteFile::Binds{{":TYPE", kind}});
  while (q.next()) {
    TABLE_INFO row;
    row.CODE = q.value(0).toString();
    row.TYPE = q.value(1).toInt();
    row.TITLE = q.value(2).toString();
    row.MEMO = q.value(3).toString();
    row.COUNT = q.value(4).toInt();
    // The callback may let the window breathe, so other statements can run here; Use's count keeps
    // the file open for them all.
    onRow(row);
  }
  d->file.Done(q);
}

bool TeikeiStore::UpdateTeikei(const TABLE_INFO& record) {
  int affected = -1;
  const bool ok = d->write(kUpdateTeikei, [&](QSqlQuery& q) {
    q.bindValue(":CODE", StoreText(record.CODE));
    q.bindValue(":TYPE", record.TYPE);
    q.bindValue(":TITLE", StoreText(record.TITLE));
    q.bindValue(":MEMO", StoreText(record.MEMO));
  }, &affected);
  // An UPDATE of a missing code succeeds with zero rows; that case is turned into a failure with
  // its own message.
  if (ok && affected == 0) {
    // Reported, so that the editor can keep what the user wrote.
    d->lastError = d->file.WriteFailure(
        QStringLiteral("この定型文はもう登録されていません（削除された可能性があります）。"));
    return false;
  }
  return ok;
}

bool TeikeiStore::InsertTeikei(const TABLE_INFO& record) {
  // Rejected before any statement, so the file is not opened.
  if (record.CODE.isEmpty()) {
    d->lastError = QStringLiteral("コードのない定型文は登録できません。");
    return false;
  }
  return d->write(kInsertTeikei, [&](QSqlQuery& q) {
    q.bindValue(":CODE", StoreText(record.CODE));
    q.bindValue(":TYPE", record.TYPE);
    q.bindValue(":TITLE", StoreText(record.TITLE));
    q.bindValue(":MEMO", StoreText(record.MEMO));
    q.bindValue(":COUNT", record.COUNT);
  });
}

bool TeikeiStore::DeleteTeikei(const QString& code) {
  if (code.isEmpty()) {
    d->lastError = QStringLiteral("コードのない定型文は削除できません。");
    return false;
  }
  // Deleting a code with no row changes zero rows and still returns true.
  return d->write(kDeleteTeikei, [&](QSqlQuery& q) { q.bindValue(":CODE", code); });
}

bool TeikeiStore::UpdateTeikeiCount(const QString& code, qint32 count) {
  if (code.isEmpty()) {
    d->lastError = QStringLiteral("コードのない定型文の利用回数は記録できません。");
    return false;
  }
  // Affected rows are not checked here: a code with no row returns true.
  return d->write(kUpdateCount, [&](QSqlQuery& q) {
    q.bindValue(":CODE", code);
    q.bindValue(":COUNT", count);
  });
}

QString TeikeiStore::LastError() const { return d->lastError; }

void TeikeiStore::SetClock(std::function<QDateTime()> clock) { d->clock = std::move(clock); }

QString TeikeiStore::MakeTeikeiCode() {
  const QDateTime now = wallClock(d->clock ? d->clock() : QDateTime::currentDateTime());
  QDateTime t = now;
  // Three codes asked for within 10:00:00 come out as 10:00:00, 10:00:01 and 10:00:02.
  if (d->lastCode.isValid()) t = std::max(t, d->lastCode.addSecs(1));
  // Past the last time two-digit years can show, the code falls back to the current time; the
  // store check below still finds a free one.
  if (t > kLastCodeTime) t = now;  // two-digit years wrap; uniqueness still holds below
  QString code = codeFor(t);
  try {
    Impl::Use use(d);
    QSqlQuery q(d->file.Db());
    q.prepare(QLatin1String(kCodeUsed));
    // Each taken code moves one second on, for at most 100000 tries. A failed exec or an empty
    // result ends the search with the current code.
    for (int tries = 0; tries < 100000; ++tries) {
      q.bindValue(":CODE", code);
      if (!q.exec() || !q.next()) break;
      // Releases the previous result before the same query runs again.
      q.finish();
      t = t.addSecs(1);
      code = codeFor(t);
    }
  } catch (const StoreError&) {
    // No store to look at: the clock and the codes made in this run still keep them apart.
  }
  // Recorded even when the loop ran out of tries, so the next call starts after this time.
  d->lastCode = t;
  return code;
}
