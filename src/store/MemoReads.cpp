#include "MemoReads.h"

#include <QSqlError>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string.h>
#include <string_view>
#include <vector>

#include "Database.h"

namespace {

// ---- the main store's schema ----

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
// The recovery journal: SEQ keeps the order pages were first journaled; KEY is the page.
const char kCreateJournal[] =
    "CREATE TABLE JOURNALTBL ("
    " KEY TEXT PRIMARY KEY, SEQ INTEGER NOT NULL, CODE TEXT, CATEGORY TEXT,"
    " TITLE TEXT, MEMO TEXT, SAVEDAT INTEGER)";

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

const char kCreateOrderIndex[] =
    "CREATE INDEX MEMOTBL_ORDER ON MEMOTBL (UPDATEDATE, CREATEDATE, CODE, TITLE)";

// Two characters after every field (never matched by themselves: every search is checked
// against the fields as stored). Written into the SQL below as char(1, 1).
#define QUILLET_PAD "char(1, 1)"
// The index keeps no copy of the text (content=''); the triggers hand it the padded fields.
const char kCreatePaddedFts[] =
    "CREATE VIRTUAL TABLE MEMOFTS USING fts5(TITLE, MEMO, content='', tokenize='trigram')";
// Every trigram of the index with the rows it occurs in, in trigram order.
const char kCreateVocab[] = "CREATE VIRTUAL TABLE MEMOFTS_VOCAB USING fts5vocab(MEMOFTS, instance)";
// Every trigram of the index once, in trigram order.
const char kCreateTerms[] = "CREATE VIRTUAL TABLE MEMOFTS_TERMS USING fts5vocab(MEMOFTS, row)";
const char* const kPaddedFtsTriggers[] = {
    "CREATE TRIGGER MEMOFTS_AI AFTER INSERT ON MEMOTBL BEGIN"
    " INSERT INTO MEMOFTS(rowid, TITLE, MEMO)"
    " VALUES (new.rowid, new.TITLE || " QUILLET_PAD ", new.MEMO || " QUILLET_PAD ");"
    " END",
    "CREATE TRIGGER MEMOFTS_AD AFTER DELETE ON MEMOTBL BEGIN"
    " INSERT INTO MEMOFTS(MEMOFTS, rowid, TITLE, MEMO)"
    " VALUES ('delete', old.rowid, old.TITLE || " QUILLET_PAD ", old.MEMO || " QUILLET_PAD ");"
    " END",
    "CREATE TRIGGER MEMOFTS_AU AFTER UPDATE ON MEMOTBL"
    " WHEN old.rowid IS NOT new.rowid OR old.TITLE IS NOT new.TITLE"
    " OR old.MEMO IS NOT new.MEMO BEGIN"
    " INSERT INTO MEMOFTS(MEMOFTS, rowid, TITLE, MEMO)"
    " VALUES ('delete', old.rowid, old.TITLE || " QUILLET_PAD ", old.MEMO || " QUILLET_PAD ");"
    " INSERT INTO MEMOFTS(rowid, TITLE, MEMO)"
    " VALUES (new.rowid, new.TITLE || " QUILLET_PAD ", new.MEMO || " QUILLET_PAD ");"
    " END",
};
const char kFillPaddedFts[] =
    "INSERT INTO MEMOFTS(rowid, TITLE, MEMO)"
    " SELECT rowid, TITLE || " QUILLET_PAD ", MEMO || " QUILLET_PAD " FROM MEMOTBL";
#undef QUILLET_PAD

// The columns step 6 adds, with their declarations.
using ColumnList = std::vector<std::pair<const char*, const char*>>;
const std::vector<std::pair<const char*, ColumnList>> kPostingColumns = {
    {"SITETBL",
     {{"POSTMETHOD", "TEXT NOT NULL DEFAULT ''"},
      {"BLOGID", "TEXT NOT NULL DEFAULT ''"},
      {"PASSVAULT", "INTEGER NOT NULL DEFAULT 0"}}},
    {"MEMOTBL",
     {{"POSTID", "TEXT NOT NULL DEFAULT ''"},
      {"POSTURL", "TEXT NOT NULL DEFAULT ''"},
      {"POSTSITE", "TEXT NOT NULL DEFAULT ''"}}},
};

QStringList columnsOf(QSqlDatabase& db, const QString& table) {
  QSqlQuery info(db);
  QStringList names;
  if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) return names;
  while (info.next()) names << info.value(1).toString().toUpper();
  return names;
}

// Reads may map up to this much of the store into memory.
constexpr qint64 kMapBytes = qint64(1) << 30;

// Runs statements in order; false at the first that fails (its error stays on `failed`).
bool runAll(QSqlQuery& failed, const QStringList& statements) {
  return std::all_of(statements.cbegin(), statements.cend(),
                     [&](const QString& sql) { return failed.exec(sql); });
}

bool hasFts(const QSet<QString>& objects) {
  if (!objects.contains("MEMOFTS")) return false;
  return std::all_of(std::begin(kFtsTriggerNames), std::end(kFtsTriggerNames),
                     [&](const char* t) { return objects.contains(QString::fromLatin1(t)); });
}

SqliteSchema makeMainSchema() {
  SqliteSchema s;
  s.fileName = QStringLiteral("DATA.ABS");
  s.what = QStringLiteral("原稿データのファイル");
  s.tables = {QStringLiteral("MEMOTBL"), QStringLiteral("SITETBL")};
  s.alsoOurs = {QStringLiteral("MEMOFTS"), QStringLiteral("JOURNALTBL")};
  s.columns = {{QStringLiteral("MEMOTBL"),
                {"CODE", "CATEGORY", "TITLE", "MEMO", "STATE", "CREATEDATE", "UPDATEDATE", "OPEN"}},
               {QStringLiteral("SITETBL"),
                {"CODE", "CATEGORY", "TITLE", "URL", "ID", "PASS", "COUNT", "TYPE"}}};
  s.wal = true;
  // 1: the tables of release 0.1.1 (a file of that release has them at user_version 0).
  s.steps.append({[](QSqlDatabase&, const QSet<QString>& objects, QSqlQuery& q) {
    QStringList sql;
    if (!objects.contains("MEMOTBL")) sql << QLatin1String(kCreateMemo);
    if (!objects.contains("SITETBL")) sql << QLatin1String(kCreateSite);
    if (!objects.contains("MEMOTBL_LIST")) sql << QLatin1String(kCreateMemoListIndex);
    if (!objects.contains("JOURNALTBL")) sql << QLatin1String(kCreateJournal);
    return runAll(q, sql);
  }});
  // 2: the trigram search index. Where it cannot be made (no FTS5 in this SQLite, a table
  // without rowids) the store works all the same, searching by scan.
  s.steps.append({[](QSqlDatabase&, const QSet<QString>& objects, QSqlQuery& q) {
                    if (hasFts(objects)) return true;
                    // Whatever part of an index is left is ours: drop it and make it anew.
                    QStringList sql;
                    for (const char* t : kFtsTriggerNames)
                      sql << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t));
                    sql << QStringLiteral("DROP TABLE IF EXISTS MEMOFTS") << QLatin1String(kCreateFts);
                    for (const char* t : kFtsTriggers) sql << QLatin1String(t);
                    sql << QStringLiteral("INSERT INTO MEMOFTS(MEMOFTS) VALUES ('rebuild')");
                    return runAll(q, sql);
                  },
                  true});
  // 3: an index in the order results are shown, holding the titles, so that ordering the
  // rows of a search never reads the fields stored after the long bodies.
  s.steps.append({[](QSqlDatabase&, const QSet<QString>& objects, QSqlQuery& q) {
    return objects.contains("MEMOTBL_ORDER") || q.exec(QLatin1String(kCreateOrderIndex));
  }});
  // 4: the search index holds its own padded copy of TITLE and MEMO, so that every
  // character, also the last two of a field, starts a trigram, and words of one or two
  // characters can be looked up through the index's word list.
  s.steps.append({[](QSqlDatabase&, const QSet<QString>&, QSqlQuery& q) {
                    QStringList sql;
                    for (const char* t : kFtsTriggerNames)
                      sql << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t));
                    sql << QStringLiteral("DROP TABLE IF EXISTS MEMOFTS_VOCAB")
                        << QStringLiteral("DROP TABLE IF EXISTS MEMOFTS")
                        << QLatin1String(kCreatePaddedFts) << QLatin1String(kCreateVocab);
                    for (const char* t : kPaddedFtsTriggers) sql << QLatin1String(t);
                    sql << QLatin1String(kFillPaddedFts);
                    return runAll(q, sql);
                  },
                  true});
  // 5: the index's trigrams one row each, so that a short word found nearly everywhere can
  // be asked for as the few trigrams that start with it.
  s.steps.append({[](QSqlDatabase&, const QSet<QString>& objects, QSqlQuery& q) {
                    return !objects.contains("MEMOFTS") || objects.contains("MEMOFTS_TERMS") ||
                           q.exec(QLatin1String(kCreateTerms));
                  },
                  true});
  // 6: posting. A blog says how it is posted to (POSTMETHOD, "" for not at all), its
  // MetaWeblog blog id, and whether its password lives in the desktop keyring (PASSVAULT 1,
  // PASS then empty). A manuscript keeps the id and address of the post made from it, and the
  // blog it went to (the id means nothing on another blog).
  s.steps.append({[](QSqlDatabase& db, const QSet<QString>&, QSqlQuery& q) {
    QStringList sql;
    for (const auto& [table, columns] : kPostingColumns) {
      const QStringList have = columnsOf(db, QLatin1String(table));
      for (const auto& [name, type] : columns)
        if (!have.contains(QLatin1String(name)))
          sql << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                     .arg(QLatin1String(table), QLatin1String(name), QLatin1String(type));
    }
    return runAll(q, sql);
  }});
  for (const auto& [table, columns] : kPostingColumns) {
    QStringList names;
    for (const auto& column : columns) names << QLatin1String(column.first);
    s.addedColumns.append({QLatin1String(table), s.version(), names});
  }
  s.mapBytes = kMapBytes;
  return s;
}

// ---- reads ----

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
// A word found in most manuscripts, where the index answers it exactly: the index's rows are
// checked against the order index, which holds the titles, so no manuscript is read at all.
const char kFindDense[] =
    "SELECT CODE, TITLE FROM MEMOTBL INDEXED BY MEMOTBL_ORDER"
    " WHERE rowid IN (SELECT rowid FROM MEMOFTS WHERE MEMOFTS MATCH :QUERY)"
    " ORDER BY UPDATEDATE, CREATEDATE, CODE";
// The parts of kFindDense, run one by one where SQLite is called directly.
const char kRowidRange[] = "SELECT ifnull(min(rowid), 0), ifnull(max(rowid), -1) FROM MEMOTBL";
const char kIndexRows[] = "SELECT rowid FROM MEMOFTS WHERE MEMOFTS MATCH :QUERY";
const char kOrderWalk[] =
    "SELECT rowid, CODE, TITLE FROM MEMOTBL INDEXED BY MEMOTBL_ORDER"
    " ORDER BY UPDATEDATE, CREATEDATE, CODE";
// Rowids up to this are marked in a bit set (8 MB at most); beyond, SQL does the marking.
constexpr qint64 kMostMarked = qint64(1) << 26;
// Words of one or two characters: candidates are the rows holding any trigram that starts
// with the word (the padding gives every character one); LIKE keeps exactly the scan's rows.
const char kFindByVocab[] =
    "SELECT CODE, TITLE FROM MEMOTBL"
    " WHERE rowid IN (SELECT doc FROM MEMOFTS_VOCAB WHERE term >= :LO AND term <= :HI)"
    " AND (TITLE LIKE :WORD OR MEMO LIKE :WORD)"
    " ORDER BY UPDATEDATE, CREATEDATE, CODE";
const char kTermsOf[] = "SELECT term FROM MEMOFTS_TERMS WHERE term >= :LO AND term <= :HI";
// A short word found nearly everywhere is asked for as an OR of its trigrams up to this many.
constexpr int kTermLimit = 64;
const char kVocabProbe[] =
    "SELECT doc FROM MEMOFTS_VOCAB WHERE term >= :LO AND term <= :HI LIMIT 1 OFFSET %1";
// Past this many occurrences of a short word's trigrams, one pass over the table is cheaper.
constexpr int kVocabLimit = 20000;
// LIKE patterns SQLite takes when it does not say (SQLITE_MAX_LIKE_PATTERN_LENGTH).
constexpr int kDefaultPatternBytes = 50000;
// A trigram holds three code points.
constexpr int kTrigram = 3;

const char kFillSites[] =
    "SELECT CODE, TITLE FROM SITETBL WHERE TYPE = :TYPE ORDER BY COUNT DESC, CODE";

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
QString matchQuery(const QStringList& runs, const QString& between = QStringLiteral(" ")) {
  QStringList phrases;
  for (QString r : runs) phrases << QLatin1Char('"') + r.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
  return phrases.join(between);
}

// An FTS5 query asking for any of the terms: '"t1" OR "t2"'.
QString matchAny(const QStringList& terms) { return matchQuery(terms, QStringLiteral(" OR ")); }

// Whether LIKE '%word%' is the same as plain containment of word: no wildcards, and no
// ASCII letters, the only ones LIKE compares without regard to case.
bool plainWord(const QString& word) {
  return !word.isEmpty() && std::none_of(word.begin(), word.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return u == u'%' || u == u'_' || u == 0 || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
  });
}

// Whether a character compares the same in every case: neither LIKE nor the index's case
// folding can match it to another one.
bool caseless(char32_t c) {
  return QChar::toLower(c) == c && QChar::toUpper(c) == c && QChar::toTitleCase(c) == c;
}

// Whether the trigram index alone answers LIKE '%word%' exactly: a phrase of the word's
// trigrams matches just where the word stands in a field, when no character of it can be
// folded to another and it holds no wildcard or padding. For a shorter word the same holds
// of the trigrams that start with it, since the padding gives every character one.
bool exactInIndex(const QString& word, qsizetype minPoints = kTrigram) {
  const QList<uint> points = word.toUcs4();
  return points.size() >= minPoints && std::all_of(points.cbegin(), points.cend(), [](uint c) {
           return c != '%' && c != '_' && c > 1 && caseless(char32_t(c));
         });
}

// For a word with no literal run of 3 characters: its longest run of 1 or 2 as the index
// keeps it (ASCII letters in lower case), or empty when the index cannot be asked for it
// (no literal text, or a letter the index may fold otherwise than LIKE).
QString shortRun(const QString& word) {
  QString best;
  for (const QString& run : word.split(QRegularExpression(QStringLiteral("[%_]")))) {
    if (run.toUcs4().size() > best.toUcs4().size()) best = run;
  }
  const QList<uint> points = best.toUcs4();
  for (uint c : points) {
    if (c == 0) return QString();
    const bool asciiLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!asciiLetter && !caseless(char32_t(c))) return QString();
  }
  return best.toLower();
}

// The last term a trigram starting with `run` can be.
QString lastTermFor(const QString& run) {
  QString hi = run;
  const char32_t top = 0x10FFFF;
  for (qsizetype n = run.toUcs4().size(); n < kTrigram; ++n) hi += QString::fromUcs4(&top, 1);
  return hi;
}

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
  bool bind(const MemoReads::Params& params) {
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

const SqliteSchema& MainStoreSchema() {
  static const SqliteSchema schema = makeMainSchema();
  return schema;
}

bool MemoReads::UsesIndex(const QString& word) { return !indexRuns(word).isEmpty(); }

bool MemoReads::HasIndex() const { return hasFts(file_.Objects()); }

// The connection's handle for direct reads, with our SQL functions added; null where rows
// go through Qt.
sqlite3* MemoReads::native() {
  sqlite3* h = direct_ ? file_.Native() : nullptr;
  if (!h) return nullptr;
  if (functionsOn_ != file_.Opens()) {
    if (sqlite3_create_function_v2(h, "quillet_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, containsFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
      return nullptr;
    functionsOn_ = file_.Opens();
  }
  return h;
}

int MemoReads::progress(void* self) { return static_cast<MemoReads*>(self)->stopped() ? 1 : 0; }

// Rows of code and title, each built once in place.
// Steps one statement of the native connection to its end, handing each row to onRow; a
// stop asked for meanwhile interrupts SQLite and throws ReadStopped.
template <typename OnRow>
void MemoReads::stepAll(sqlite3* h, const char* sql, const Params& params, OnRow&& onRow) {
  // Every this many virtual-machine steps SQLite asks whether to go on.
  constexpr int kStepsPerCheck = 4096;
  if (stop_) sqlite3_progress_handler(h, kStepsPerCheck, &MemoReads::progress, this);
  struct Unhook {
    sqlite3* h;
    ~Unhook() { sqlite3_progress_handler(h, 0, nullptr, nullptr); }
  } unhook{h};
  Statement st(h, sql);
  if (!st.ok() || !st.bind(params))
    throw StoreError(file_.ReadFailure(st.rc(), QString::fromUtf8(sqlite3_errmsg(h))));
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) onRow(st.get());
  if (stopped()) throw ReadStopped();
  if (rc != SQLITE_DONE) throw StoreError(file_.ReadFailure(rc, QString::fromUtf8(sqlite3_errmsg(h))));
}

namespace {

// The code and title in two columns of a row, each text built once in place.
ListRow rowAt(sqlite3_stmt* st, int first) {
  const auto* code = reinterpret_cast<const char*>(sqlite3_column_text(st, first));
  const int codeBytes = sqlite3_column_bytes(st, first);
  const auto* title = reinterpret_cast<const char*>(sqlite3_column_text(st, first + 1));
  const int titleBytes = sqlite3_column_bytes(st, first + 1);
  return ListRow{QString::fromUtf8(code, codeBytes), QString::fromUtf8(title, titleBytes)};
}

}  // namespace

void MemoReads::add(QList<ListRow>& rows, ListRow&& row) {
  rows.emplaceBack(std::move(row));
  if (rows.size() == firstCount_ && firstRows_) firstRows_(rows);
}

QList<ListRow> MemoReads::read(const char* sql, const Params& params) {
  QList<ListRow> rows;
  // Room for as many rows as this statement gave last time: a list read again (after every
  // save) is then built without growing.
  rows.reserve(lastRows_.value(sql));
  const auto remember = qScopeGuard([&] { lastRows_.insert(sql, rows.size()); });
  if (sqlite3* h = native()) {
    stepAll(h, sql, params, [&](sqlite3_stmt* st) { add(rows, rowAt(st, 0)); });
    return rows;
  }
  QSqlQuery q(file_.Db());
  q.setForwardOnly(true);
  if (!q.prepare(QLatin1String(sql))) throw StoreError(file_.ReadFailure(q.lastError()));
  for (const auto& [name, value] : params) q.bindValue(QLatin1String(name), value);
  if (!q.exec()) throw StoreError(file_.ReadFailure(q.lastError()));
  while (q.next()) {
    if (stopped()) throw ReadStopped();
    add(rows, ListRow{q.value(0).toString(), q.value(1).toString()});
  }
  if (q.lastError().isValid()) throw StoreError(file_.ReadFailure(q.lastError()));
  return rows;
}

// A word in most manuscripts that the index answers exactly: the index's rows are marked by
// rowid, then the order index is walked once and the marked rows kept. (The same in SQL,
// kFindDense, spends most of its time on a temporary table of the index's rows.)
QList<ListRow> MemoReads::readDense(const QString& query) {
  sqlite3* h = native();
  if (!h) return read(kFindDense, {{":QUERY", query}});
  // One snapshot for all three statements: a row written meanwhile by another connection
  // is either in all of them or in none.
  if (sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw StoreError(file_.ReadFailure(sqlite3_errcode(h), QString::fromUtf8(sqlite3_errmsg(h))));
  const auto end = qScopeGuard([h] { sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr); });
  qint64 low = 0, high = -1;
  stepAll(h, kRowidRange, {}, [&](sqlite3_stmt* st) {
    low = sqlite3_column_int64(st, 0);
    high = sqlite3_column_int64(st, 1);
  });
  if (low < 0 || high >= kMostMarked) return read(kFindDense, {{":QUERY", query}});
  std::vector<bool> found(size_t(high + 1), false);
  qsizetype marked = 0;
  stepAll(h, kIndexRows, {{":QUERY", query}}, [&](sqlite3_stmt* st) {
    const qint64 id = sqlite3_column_int64(st, 0);
    if (id >= 0 && id <= high && !found[size_t(id)]) {
      found[size_t(id)] = true;
      ++marked;
    }
  });
  QList<ListRow> rows;
  rows.reserve(marked);
  stepAll(h, kOrderWalk, {}, [&](sqlite3_stmt* st) {
    const qint64 id = sqlite3_column_int64(st, 0);
    if (id >= 0 && id <= high && found[size_t(id)]) add(rows, rowAt(st, 1));
  });
  return rows;
}

// The first column of the first row, or an invalid value when there is none.
QVariant MemoReads::value(const QString& sql, const Params& params) {
  QSqlQuery q(file_.Db());
  q.setForwardOnly(true);
  if (!q.prepare(sql)) throw StoreError(file_.ReadFailure(q.lastError()));
  for (const auto& [name, v] : params) q.bindValue(QLatin1String(name), v);
  if (!q.exec()) throw StoreError(file_.ReadFailure(q.lastError()));
  if (q.next()) return q.value(0);
  if (q.lastError().isValid()) throw StoreError(file_.ReadFailure(q.lastError()));
  return {};
}

// The first column of up to `most` rows.
QStringList MemoReads::column(const char* sql, const Params& params, int most) {
  QSqlQuery q(file_.Db());
  q.setForwardOnly(true);
  if (!q.prepare(QLatin1String(sql))) throw StoreError(file_.ReadFailure(q.lastError()));
  for (const auto& [name, v] : params) q.bindValue(QLatin1String(name), v);
  if (!q.exec()) throw StoreError(file_.ReadFailure(q.lastError()));
  QStringList values;
  while (values.size() < most && q.next()) values << q.value(0).toString();
  if (q.lastError().isValid()) throw StoreError(file_.ReadFailure(q.lastError()));
  return values;
}

// Whether the index narrows the search enough to beat reading every manuscript. The
// index lists rows in rowid order, so where its 1000th row lies tells how densely the
// word's runs occur; when in most rows, one pass over the table is cheaper.
bool MemoReads::indexPays(const QString& query) {
  constexpr int kProbe = 1000;
  const QVariant probe = value(
      QStringLiteral("SELECT rowid FROM MEMOFTS WHERE MEMOFTS MATCH :QUERY LIMIT 1 OFFSET %1").arg(kProbe - 1),
      {{":QUERY", query}});
  if (!probe.isValid()) return true;
  const qint64 first = value(QStringLiteral("SELECT min(rowid) FROM MEMOTBL"), {}).toLongLong();
  const double span = double(probe.toLongLong() - first + 1);
  return span <= 0 || kProbe / span < 0.5;
}

QList<ListRow> MemoReads::List(qint32 state) {
  return read(kFillMemoList, {{":STATE", QVariant(int(state))}});
}

QList<ListRow> MemoReads::Sites(qint32 type) {
  return read(kFillSites, {{":TYPE", QVariant(int(type))}});
}

QList<ListRow> MemoReads::Find(const QString& word) {
  const QString pattern = QLatin1Char('%') + word + QLatin1Char('%');
  // SQLite refuses longer patterns as "too complex"; that is the word's length, not the store.
  sqlite3* h = native();
  const int limit = h ? sqlite3_limit(h, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1) : kDefaultPatternBytes;
  if (pattern.toUtf8().size() > limit)
    throw StoreError(QStringLiteral("検索する言葉が長すぎます。短くしてからやり直してください。"));

  const QStringList runs = indexRuns(word);
  if (HasIndex() && !runs.isEmpty()) {
    const QString query = matchQuery(runs);
    if (indexPays(query)) return read(kFindIndexed, {{":QUERY", query}, {":WORD", pattern}});
    if (exactInIndex(word) && file_.Objects().contains("MEMOTBL_ORDER")) return readDense(query);
  } else if (HasIndex() && file_.Objects().contains("MEMOFTS_VOCAB")) {
    const QString run = shortRun(word);
    if (!run.isEmpty()) {
      const Params range = {{":LO", run}, {":HI", lastTermFor(run)}};
      if (!value(QString::fromLatin1(kVocabProbe).arg(kVocabLimit - 1), range).isValid())
        return read(kFindByVocab, range + Params{{":WORD", pattern}});
      if (exactInIndex(word, 1) && file_.Objects().contains("MEMOTBL_ORDER") &&
          file_.Objects().contains("MEMOFTS_TERMS")) {
        const QStringList terms = column(kTermsOf, range, kTermLimit + 1);
        if (terms.size() <= kTermLimit) return readDense(matchAny(terms));
      }
    }
  }
  if (plainWord(word)) return read(h ? kFindContainsFast : kFindContains, {{":TEXT", word}});
  return read(kFindScan, {{":WORD", pattern}});
}
