#include "teikeiStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace {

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

const QStringList kCodeColumns = {"CODESIKIBETSU", "CODE", "MEISHO"};
const QStringList kDataColumns = {"CODE", "TYPE", "TITLE", "MEMO", "COUNT"};

const char kReadCodes[] =
    "SELECT CODE, MEISHO FROM CODETBL WHERE CODESIKIBETSU = :CODE ORDER BY CODE";
const char kGetTeikei[] =
    "SELECT CODE, TYPE, TITLE, MEMO FROM DATATBL WHERE CODE = :CODE ORDER BY CODE";
const char kUpdateTeikei[] =
    "UPDATE DATATBL SET TYPE = :TYPE, TITLE = :TITLE, MEMO = :MEMO WHERE CODE = :CODE";
const char kInsertTeikei[] =
    "INSERT INTO DATATBL (CODE, TYPE, TITLE, MEMO, COUNT)"
    " VALUES (:CODE, :TYPE, :TITLE, :MEMO, :COUNT)";
const char kDeleteTeikei[] = "DELETE FROM DATATBL WHERE CODE = :CODE";
const char kUpdateCount[] = "UPDATE DATATBL SET COUNT = :COUNT WHERE CODE = :CODE";
const char kListOneKind[] =
    "SELECT CODE, TYPE, TITLE, MEMO, COUNT FROM DATATBL WHERE TYPE = :TYPE"
    " ORDER BY COUNT DESC, CODE";
const char kListAllKinds[] =
    "SELECT CODE, TYPE, TITLE, MEMO, COUNT FROM DATATBL ORDER BY COUNT DESC, CODE";
const char kCodeUsed[] = "SELECT 1 FROM DATATBL WHERE CODE = :CODE";

// The kinds a new store starts with: what a blogger reaches for most.
struct StarterKind {
  int code;
  const char* name;
};
const StarterKind kStarterKinds[] = {
    {1, "挨拶"},     {2, "結び"},     {3, "告知"},       {4, "署名"},    {5, "定型句"},
    {6, "お礼"},     {7, "お詫び・訂正"}, {8, "季節の挨拶"}, {9, "HTML・記号"}, {10, "その他"},
};

struct StarterTemplate {
  int kind;
  const char* title;
  const char* body;
};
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

QString problemText(const QSqlError& e) {
  const int code = StoreEngineCode(e);
  if ((code & 0xff) == 19)  // SQLITE_CONSTRAINT
    return QStringLiteral("同じコードの定型文がすでにあるか、内容が正しくありません。");
  return StoreProblemText(code);
}

QString withDetail(const QString& head, const QString& problem, const QString& detail) {
  QString m = head;
  if (!problem.isEmpty()) m += QLatin1Char('\n') + problem;
  if (!detail.isEmpty()) m += QStringLiteral("\n（詳細: %1）").arg(detail);
  return m;
}

QDateTime wallClock(const QDateTime& local) {
  const QTime t = local.time();
  return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

QString codeFor(const QDateTime& t) {
  return QStringLiteral("4") + t.toString(QStringLiteral("yyMMddHHmmss"));
}

}  // namespace

struct TeikeiStore::Impl {
  QString folder;
  QString connectionName;
  QSqlDatabase db;
  bool connected = false;
  bool explicitOpen = false;  // OpenTeikeiStore was called and CloseTeikeiStore not yet
  int users = 0;              // statements running (a read may let a write run meanwhile)
  QString lastError;
  QDateTime lastCode;
  std::function<QDateTime()> clock;

  QString path() const { return QDir(folder).filePath(FileName()); }
  QString nativePath() const { return QDir::toNativeSeparators(path()); }

  QString readFailure(const QSqlError& e) const {
    return withDetail(QStringLiteral("定型文のファイル「%1」を読み込めませんでした。").arg(nativePath()),
                      problemText(e), StoreEngineText(e));
  }
  QString writeFailure(const QSqlError& e) const {
    return withDetail(QStringLiteral("定型文のファイル「%1」に書き込めませんでした。").arg(nativePath()),
                      problemText(e), StoreEngineText(e));
  }
  [[noreturn]] void refuse(const QString& problem, const QString& detail = QString()) {
    disconnect();
    throw StoreError(withDetail(
        QStringLiteral("定型文のファイル「%1」を開けませんでした。").arg(nativePath()),
        problem + QStringLiteral("ファイルは変更していません。"), detail));
  }
  [[noreturn]] void refuse(const QSqlError& e) { refuse(problemText(e), StoreEngineText(e)); }

  void disconnect() {
    if (db.isValid()) db.close();
    connected = false;
  }

  QSqlDatabase connection(const QString& file, const QString& name) const {
    QSqlDatabase c = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                  : QSqlDatabase::addDatabase("QSQLITE", name);
    // mode=rw: the engine opens the file but never makes a new, empty one by itself.
    c.setDatabaseName(QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded()) +
                      QStringLiteral("?mode=rw"));
    c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    return c;
  }

  void checkFile();
  void createFile();
  void build(QSqlDatabase& c, const QSet<QString>& objects);
  void connect();

  // Keeps the store open for one statement; closes it afterwards unless it was opened
  // with OpenTeikeiStore (or a CloseTeikeiStore came in while the statement ran).
  class Use {
   public:
    explicit Use(Impl* d) : d_(d) {
      if (!d_->connected) d_->connect();
      ++d_->users;
    }
    ~Use() {
      if (--d_->users == 0 && !d_->explicitOpen) d_->disconnect();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    Impl* d_;
  };

  bool write(const char* sql, const std::function<void(QSqlQuery&)>& bind, int* affected = nullptr);
};

// Faults that can be seen without the engine; nothing is written here.
void TeikeiStore::Impl::checkFile() {
  const QFileInfo fi(path());
  if (fi.isDir()) refuse(QStringLiteral("同じ名前のフォルダーがあります。"));
  if (fi.size() == 0) refuse(QStringLiteral("ファイルが空です（途中で切れています）。"));
  QFile f(fi.filePath());
  if (!f.open(QIODevice::ReadOnly)) refuse(QStringLiteral("ファイルを読めません。"), f.errorString());
  const QByteArray head = f.read(100);
  if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
    refuse(QStringLiteral("定型文のファイルではないか、壊れています。"));
}

// Makes what is missing of the tables in one transaction; a new CODETBL gets the starter
// kinds and a new DATATBL the starter templates, so a template can be saved at once.
void TeikeiStore::Impl::build(QSqlDatabase& c, const QSet<QString>& objects) {
  const auto fail = [&](const QSqlError& e) {
    throw StoreError(withDetail(
        QStringLiteral("定型文のファイル「%1」を準備できませんでした。").arg(nativePath()),
        problemText(e), StoreEngineText(e)));
  };
  QSqlQuery q(c);
  if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) fail(q.lastError());
  const auto check = [&](QSqlQuery& query, bool ok) {
    if (!ok) {
      const QSqlError e = query.lastError();
      QSqlQuery(c).exec(QStringLiteral("ROLLBACK"));
      fail(e);
    }
  };
  const auto run = [&](const char* sql) { check(q, q.exec(QLatin1String(sql))); };
  if (!objects.contains("CODETBL")) {
    run(kCreateCodes);
    QSqlQuery ins(c);
    check(ins, ins.prepare(QStringLiteral(
                   "INSERT INTO CODETBL (CODESIKIBETSU, CODE, MEISHO) VALUES ('TYPE', :CODE, :MEISHO)")));
    for (const StarterKind& k : kStarterKinds) {
      ins.bindValue(":CODE", k.code);
      ins.bindValue(":MEISHO", QString::fromUtf8(k.name));
      check(ins, ins.exec());
    }
  }
  if (!objects.contains("DATATBL")) {
    run(kCreateData);
    QSqlQuery ins(c);
    check(ins, ins.prepare(QLatin1String(kInsertTeikei)));
    QDateTime t = wallClock(clock ? clock() : QDateTime::currentDateTime());
    for (const StarterTemplate& s : kStarterTemplates) {
      ins.bindValue(":CODE", codeFor(t));
      ins.bindValue(":TYPE", s.kind);
      ins.bindValue(":TITLE", QString::fromUtf8(s.title));
      ins.bindValue(":MEMO", QString::fromUtf8(s.body));
      ins.bindValue(":COUNT", 0);
      check(ins, ins.exec());
      t = t.addSecs(1);
    }
  }
  if (!objects.contains("DATATBL_LIST")) run(kCreateDataIndex);
  run("COMMIT");
}

// A new store is built under a temporary name and then renamed, so a failure part way
// never leaves a half-made TEIKEI.ABS behind.
void TeikeiStore::Impl::createFile() {
  if (!QDir().mkpath(folder))
    throw StoreError(QStringLiteral("フォルダー「%1」を作れませんでした。")
                         .arg(QDir::toNativeSeparators(folder)));
  QTemporaryFile tmp(QDir(folder).filePath(QStringLiteral("TEIKEI.ABS.XXXXXX.new")));
  tmp.setAutoRemove(false);
  const auto cannotMake = [&](const QString& detail) {
    return StoreError(withDetail(
        QStringLiteral("定型文のファイル「%1」を作れませんでした。").arg(nativePath()), QString(),
        detail));
  };
  if (!tmp.open()) throw cannotMake(tmp.errorString());
  const QString tmpPath = tmp.fileName();
  tmp.close();

  const QString name = connectionName + QStringLiteral("-new");
  QString failure;
  {
    QSqlDatabase c = connection(tmpPath, name);
    if (!c.open()) {
      failure = StoreEngineText(c.lastError());
    } else {
      try {
        build(c, {});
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
  if (!failure.isEmpty()) throw cannotMake(failure);
}

void TeikeiStore::Impl::connect() {
  if (!QFileInfo::exists(path())) createFile();
  checkFile();
  db = connection(path(), connectionName);
  if (!db.open()) refuse(db.lastError());

  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT type, name FROM sqlite_master"))) refuse(q.lastError());
  QSet<QString> objects;
  QStringList others;
  while (q.next()) {
    const QString name = q.value(1).toString().toUpper();
    objects.insert(name);
    if (q.value(0).toString() == QLatin1String("table") && !name.startsWith(QLatin1String("SQLITE_")) &&
        name != QLatin1String("CODETBL") && name != QLatin1String("DATATBL"))
      others << name;
  }
  if (q.lastError().isValid()) refuse(q.lastError());
  q.finish();
  // A file with neither of our tables but tables of its own is some other database.
  if (!objects.contains("CODETBL") && !objects.contains("DATATBL") && !others.isEmpty())
    refuse(QStringLiteral("定型文のファイルではありません（表 %1 などがあり、CODETBL と DATATBL がありません）。")
               .arg(others.first()));
  const auto checkColumns = [&](const QString& table, const QStringList& wanted) {
    if (!objects.contains(table)) return;
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) refuse(info.lastError());
    QSet<QString> have;
    while (info.next()) have.insert(info.value(1).toString().toUpper());
    for (const QString& column : wanted)
      if (!have.contains(column)) refuse(QStringLiteral("表 %1 に列 %2 がありません。").arg(table, column));
  };
  checkColumns(QStringLiteral("CODETBL"), kCodeColumns);
  checkColumns(QStringLiteral("DATATBL"), kDataColumns);

  // Writes the user cannot redo reach the disk before they count as done.
  if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) refuse(q.lastError());
  if (!objects.contains("CODETBL") || !objects.contains("DATATBL") ||
      !objects.contains("DATATBL_LIST")) {
    try {
      build(db, objects);
    } catch (const StoreError&) {
      disconnect();
      throw;
    }
  }
  connected = true;
}

bool TeikeiStore::Impl::write(const char* sql, const std::function<void(QSqlQuery&)>& bind,
                              int* affected) {
  lastError.clear();
  try {
    Use use(this);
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
    if (affected) *affected = q.numRowsAffected();
    return true;
  } catch (const StoreError& e) {
    lastError = e.text;
    return false;
  }
}

TeikeiStore::TeikeiStore(const QString& folder, const QString& connectionName) : d(new Impl) {
  d->folder = folder;
  d->connectionName = connectionName;
}

TeikeiStore::~TeikeiStore() {
  d->disconnect();
  d->db = QSqlDatabase();
  if (QSqlDatabase::contains(d->connectionName)) QSqlDatabase::removeDatabase(d->connectionName);
  delete d;
}

QString TeikeiStore::FileName() { return QStringLiteral("TEIKEI.ABS"); }
QString TeikeiStore::FilePath() const { return d->path(); }

void TeikeiStore::OpenTeikeiStore() {
  if (!d->connected) d->connect();
  d->explicitOpen = true;
}

void TeikeiStore::CloseTeikeiStore() {
  d->explicitOpen = false;
  if (d->users == 0) d->disconnect();
}

bool TeikeiStore::IsOpen() const { return d->connected; }

QList<KIND_INFO> TeikeiStore::ReadCodeList(const QString& list) {
  Impl::Use use(d);
  QSqlQuery q(d->db);
  q.setForwardOnly(true);
  if (!q.prepare(QLatin1String(kReadCodes))) throw StoreError(d->readFailure(q.lastError()));
  q.bindValue(":CODE", StoreText(list));
  if (!q.exec()) throw StoreError(d->readFailure(q.lastError()));
  QList<KIND_INFO> rows;
  while (q.next()) rows.append({q.value(0).toInt(), q.value(1).toString()});
  if (q.lastError().isValid()) throw StoreError(d->readFailure(q.lastError()));
  return rows;
}

bool TeikeiStore::GetTeikei(const QString& code, TABLE_INFO& record) {
  Impl::Use use(d);
  QSqlQuery q(d->db);
  q.setForwardOnly(true);
  if (!q.prepare(QLatin1String(kGetTeikei))) throw StoreError(d->readFailure(q.lastError()));
  q.bindValue(":CODE", StoreText(code));
  if (!q.exec()) throw StoreError(d->readFailure(q.lastError()));
  TABLE_INFO found = record;
  bool any = false;
  while (q.next()) {
    found.CODE = q.value(0).toString();
    found.TYPE = q.value(1).toInt();
    found.TITLE = q.value(2).toString();
    found.MEMO = q.value(3).toString();
    any = true;
  }
  if (q.lastError().isValid()) throw StoreError(d->readFailure(q.lastError()));
  if (any) record = found;
  return any;
}

void TeikeiStore::ReadTeikeiList(qint32 kind,
                                 const std::function<void(const TABLE_INFO&)>& onRow) {
  Impl::Use use(d);
  // Its own query: a statement started while the window breathes cannot break this one.
  QSqlQuery q(d->db);
  q.setForwardOnly(true);
  const bool all = kind == kAllKinds;
  if (!q.prepare(QLatin1String(all ? kListAllKinds : kListOneKind)))
    throw StoreError(d->readFailure(q.lastError()));
  if (!all) q.bindValue(":TYPE", kind);
  if (!q.exec()) throw StoreError(d->readFailure(q.lastError()));
  while (q.next()) {
    TABLE_INFO row;
    row.CODE = q.value(0).toString();
    row.TYPE = q.value(1).toInt();
    row.TITLE = q.value(2).toString();
    row.MEMO = q.value(3).toString();
    row.COUNT = q.value(4).toInt();
    onRow(row);
  }
  if (q.lastError().isValid()) throw StoreError(d->readFailure(q.lastError()));
}

bool TeikeiStore::UpdateTeikei(const TABLE_INFO& record) {
  int affected = -1;
  const bool ok = d->write(kUpdateTeikei, [&](QSqlQuery& q) {
    q.bindValue(":CODE", StoreText(record.CODE));
    q.bindValue(":TYPE", record.TYPE);
    q.bindValue(":TITLE", StoreText(record.TITLE));
    q.bindValue(":MEMO", StoreText(record.MEMO));
  }, &affected);
  if (ok && affected == 0) {
    // Reported, so that the editor can keep what the user wrote.
    d->lastError = QStringLiteral("定型文のファイル「%1」に書き込めませんでした。\n"
                                  "この定型文はもう登録されていません（削除された可能性があります）。")
                       .arg(d->nativePath());
    return false;
  }
  return ok;
}

bool TeikeiStore::InsertTeikei(const TABLE_INFO& record) {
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
  return d->write(kDeleteTeikei, [&](QSqlQuery& q) { q.bindValue(":CODE", code); });
}

bool TeikeiStore::UpdateTeikeiCount(const QString& code, qint32 count) {
  if (code.isEmpty()) {
    d->lastError = QStringLiteral("コードのない定型文の利用回数は記録できません。");
    return false;
  }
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
  if (d->lastCode.isValid()) t = std::max(t, d->lastCode.addSecs(1));
  if (t > kLastCodeTime) t = now;  // two-digit years wrap; uniqueness still holds below
  QString code = codeFor(t);
  try {
    Impl::Use use(d);
    QSqlQuery q(d->db);
    q.prepare(QLatin1String(kCodeUsed));
    for (int tries = 0; tries < 100000; ++tries) {
      q.bindValue(":CODE", code);
      if (!q.exec() || !q.next()) break;
      q.finish();
      t = t.addSecs(1);
      code = codeFor(t);
    }
  } catch (const StoreError&) {
    // No store to look at: the clock and the codes made in this run still keep them apart.
  }
  d->lastCode = t;
  return code;
}
