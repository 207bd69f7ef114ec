// The main store on real SQLite files: schema, codes, records, lists, search, faults.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <sys/stat.h>

#include <memory>

#include "Database.h"
#include "Journal.h"
#include "MemoReads.h"
#include "StoreReader.h"
#include "storefolder.h"

namespace {

// The file's mode bits as ls shows them (0700, 0600).
int ModeOf(const QString& path) {
  // Returns -1 when stat fails, for example on a missing path; otherwise the mask 07777 keeps the
  // permission bits plus setuid, setgid and sticky, so a folder made private compares equal to
  // 0700.
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A second, independent connection to a store file, straight through SQLite: it looks at
// the file as another program would.
class Side {
 public:
  // The connection is opened read-write and may create the file, so pointing it at a missing path
  // makes an empty database there; tests use this to build stores by hand before the Database
  // class ever sees them.
  explicit Side(const QString& path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
      qFatal("side open failed");
    // Waits up to two seconds on a lock held by the Database under test instead of failing at once
    // with a busy error.
    sqlite3_busy_timeout(db_, 2000);
  }
  ~Side() { sqlite3_close_v2(db_); }
  // Copying is deleted because the destructor closes db_, and two copies would close the same
  // handle twice.
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  // Runs one or more statements with no result rows. It returns false and logs SQLite's message
  // when any statement fails, and frees that message, which sqlite3_exec allocates.
  bool exec(const QString& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      qWarning("side exec: %s", err);
      sqlite3_free(err);
    }
    return rc == SQLITE_OK;
  }
  // Every row of a query as its first column's text; args bind to ?1, ?2, ...
  QStringList column(const QString& sql, const QStringList& args = {}, int col = 0) {
    // Returns an empty list when the statement does not prepare, so a bad query shows up as a
    // comparison failure rather than a crash.
    sqlite3_stmt* st = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
      qWarning("side prepare: %s", sqlite3_errmsg(db_));
      return out;
    }
    // SQLITE_STATIC tells SQLite not to copy the bound text, so each UTF-8 buffer must stay alive
    // in keep until the statement is finalized below.
    QList<QByteArray> keep;
    for (int i = 0; i < args.size(); ++i) {
      keep << args[i].toUtf8();
      // Parameters are numbered from 1, so args[0] binds to ?1; the same ?1 may appear several
      // times in the SQL, as likeScan does.
      sqlite3_bind_text(st, i + 1, keep.last().constData(), keep.last().size(), SQLITE_STATIC);
    }
    // Steps until SQLITE_DONE or an error. An error simply ends the loop, returning the rows read
    // so far.
    while (sqlite3_step(st) == SQLITE_ROW)
      out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)));
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// A SHA-256 of the whole file, compared before and after an operation to prove that the bytes on
// disk did not change. It is empty when the file cannot be opened, so a file that stays missing
// compares equal to itself.
QByteArray fileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Keeps the rows' order, so a comparison with it checks the order of a list as well as its
// members.
QStringList codesOf(const QList<ListRow>& rows) {
  QStringList codes;
  for (const ListRow& r : rows) codes << r.code;
  return codes;
}

// Builds a manuscript with default creation date and state 0 unless given; category, OPEN and the
// post fields are left as MEMO_INFO's defaults.
MEMO_INFO memo(const QString& code, const QString& title, const QString& body, int update,
               int create = 20150101, int state = 0) {
  MEMO_INFO m;
  m.CODE = code;
  m.TITLE = title;
  m.MEMO = body;
  m.STATE = state;
  m.CREATEDATE = create;
  m.UPDATEDATE = update;
  return m;
}

// The URL is derived from the code, so each blog in a test gets a distinct URL without extra
// arguments.
SITE_INFO site(const QString& code, const QString& title, int count, int type = 0) {
  SITE_INFO s;
  s.CODE = code;
  s.TITLE = title;
  s.URL = "https://example.jp/" + code;
  s.COUNT = count;
  s.TYPE = type;
  return s;
}

// Counts the statements a connection hands to the engine.
int traceCallback(unsigned, void* counter, void*, void*) {
  // Called once per statement the engine starts when registered for SQLITE_TRACE_STMT; the return
  // value is ignored for that event, and 0 is the documented value.
  ++*static_cast<int*>(counter);
  return 0;
}

// Reaches the raw SQLite handle beneath a Qt connection so that a trace can be installed on it.
sqlite3* handleOf(const QSqlDatabase& db) {
  const QVariant v = db.driver()->handle();
  // The type-name check returns nullptr for any driver whose handle is not a sqlite3 pointer,
  // instead of reading the variant as the wrong type.
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(v.constData());
}

// Incremented for each Database made by a test, so every connection in one run gets a name never
// used before.
int connectionCounter = 0;

}  // namespace

// Each private slot is one Qt Test function; those with a _data twin run once per data row.
// cleanup runs after every function.
class TestStore : public QObject {
  Q_OBJECT

 private:
  // Owns the folder that fresh() builds; it is removed when replaced or reset.
  std::unique_ptr<QTemporaryDir> dir_;
  // The store under test. It must be destroyed before dir_, so the file is closed before its
  // folder is deleted.
  std::unique_ptr<Database> store_;

  // A fresh store in a folder of its own for each test.
  Database& fresh(const QString& sub = QStringLiteral("DATA")) {
    // Closing the previous store comes first: replacing dir_ deletes the old folder, and the old
    // store must not still hold its file then.
    store_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    // The sub path is relative to the new temporary folder, and the store's file is placed inside
    // that subfolder, which need not exist yet.
    store_ = std::make_unique<Database>(dir_->filePath(sub),
                                        QStringLiteral("test-%1").arg(++connectionCounter));
    store_->OpenStore();
    return *store_;
  }

  // The reference answer: the search statement as first written, a plain LIKE scan.
  static QStringList likeScan(Side& side, const QString& word) {
    // Wrapping the word in % makes any % or _ inside it act as a LIKE wildcard too. SQLite's LIKE
    // folds case only for ASCII letters, which the store's own search must reproduce exactly.
    return side.column(
        "SELECT CODE FROM MEMOTBL WHERE TITLE LIKE ?1 OR MEMO LIKE ?1"
        " ORDER BY UPDATEDATE, CREATEDATE, CODE",
        {"%" + word + "%"});
  }

 private slots:
  // Same order as in fresh(): the store closes before the folder goes away.
  void cleanup() {
    store_.reset();
    dir_.reset();
  }

  // The nested sub path checks that opening creates every missing folder level on the way to the
  // file.
  void createsFileAndTables() {
    Database& db = fresh(QStringLiteral("new/DATA"));
    QVERIFY(db.IsOpen());
    QVERIFY(QFileInfo::exists(db.FilePath()));
    QCOMPARE(QFileInfo(db.FilePath()).fileName(), QStringLiteral("DATA.ABS"));
    QVERIFY(db.HasSearchIndex());
    db.CloseStore();
    QVERIFY(!db.IsOpen());
    // After closing, only the main file is left: no -wal or -shm companion stays beside it,
    // although the store runs in WAL mode.
    QCOMPARE(QDir(db.Folder()).entryList(QDir::Files), QStringList{"DATA.ABS"});

    Side side(db.FilePath());
    // The column list is compared in order, so adding, dropping or reordering a column in either
    // table fails here.
    QCOMPARE(side.column("SELECT name FROM pragma_table_info('MEMOTBL')"),
             (QStringList{"CODE", "CATEGORY", "TITLE", "MEMO", "STATE", "CREATEDATE", "UPDATEDATE", "OPEN",
                          "POSTID", "POSTURL", "POSTSITE"}));
    QCOMPARE(side.column("SELECT name FROM pragma_table_info('SITETBL')"),
             (QStringList{"CODE", "CATEGORY", "TITLE", "URL", "ID", "PASS", "COUNT", "TYPE",
                          "POSTMETHOD", "BLOGID", "PASSVAULT"}));
    QCOMPARE(side.column("SELECT name FROM pragma_table_info('MEMOTBL') WHERE pk = 1"), QStringList{"CODE"});
    QCOMPARE(side.column("SELECT name FROM pragma_table_info('SITETBL') WHERE pk = 1"), QStringList{"CODE"});
    // The journal mode is read through a second connection, which shows that WAL is recorded in
    // the file itself and not only set on the store's own connection.
    QCOMPARE(side.column("PRAGMA journal_mode"), QStringList{"wal"});
    QCOMPARE(side.column("PRAGMA encoding"), QStringList{"UTF-8"});

    // Opening again finds everything in place and changes nothing.
    const QByteArray before = fileHash(db.FilePath());
    db.OpenStore();
    db.CloseStore();
    // An unchanged SHA-256 proves that the second open wrote nothing, neither schema steps nor the
    // search index.
    QCOMPARE(fileHash(db.FilePath()), before);
  }

  // A code is the prefix digit followed by the two-digit year and then month, day, hour, minute
  // and second, 13 characters in all; the century is dropped, so years 2000 to 2099 run from 00 to
  // 99.
  void makeCode_data() {
    QTest::addColumn<int>("prefix");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    const QDateTime t(QDate(2015, 3, 24), QTime(15, 30, 12));
    QTest::newRow("manuscript") << 2 << t << "2150324153012";
    QTest::newRow("blog") << 0 << t << "0150324153012";
    QTest::newRow("first second of 2000") << 2 << QDateTime(QDate(2000, 1, 1), QTime(0, 0)) << "2000101000000";
    QTest::newRow("last second of 2099") << 2 << QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)) << "2991231235959";
    // Milliseconds are not part of a code, so 999 ms still yields the same whole second; hours,
    // minutes and seconds below ten keep their leading zero.
    QTest::newRow("milliseconds dropped") << 2 << QDateTime(QDate(2015, 3, 24), QTime(9, 5, 7, 999)) << "2150324090507";
  }
  void makeCode() {
    QFETCH(int, prefix);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    Database& db = fresh();
    // The clock is injected, so the code depends only on the given time and not on when the test
    // runs.
    db.SetClock([now] { return now; });
    QCOMPARE(db.MakeCode(prefix), expected);
  }

  // Many codes in one second stay unique and in making order, also across a restart.
  void makeCodeManyInOneSecond() {
    // All thousand codes are made with the clock stuck in one second. The first code is that
    // second's own value, and each later one must still sort after its predecessor while keeping
    // 13 characters.
    Database& db = fresh();
    const QDateTime now(QDate(2015, 3, 24), QTime(15, 30, 12));
    db.SetClock([now] { return now; });
    QStringList codes;
    for (int i = 0; i < 1000; ++i) codes << db.MakeCode(2);
    QCOMPARE(codes.first(), QStringLiteral("2150324153012"));
    for (int i = 1; i < codes.size(); ++i) {
      QCOMPARE(codes[i].size(), 13);
      QVERIFY2(codes[i - 1] < codes[i], qPrintable(codes[i - 1] + " !< " + codes[i]));
    }
    // The set size rules out duplicates, which the strict ordering above already implies; together
    // they hold the codes to distinct, growing 13-character strings.
    QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), 1000);
    // Another prefix keeps its own sequence.
    QCOMPARE(db.MakeCode(0), QStringLiteral("0150324153012"));

    // A new run with the same clock follows the stored codes, not only the clock.
    QVERIFY(db.InsertMemo(memo(codes.last(), "t", "b", 20150324)));
    // The blog's code is exactly the clock's second under prefix 0, so a new store must step past
    // it.
    QVERIFY(db.InsertSite(site("0150324153012", "blog", 0)));
    // The new Database is built on the same folder and replaces the old one, which closes the old
    // connection; from here on only store_ is used.
    store_ = std::make_unique<Database>(db.Folder(), QStringLiteral("test-%1").arg(++connectionCounter));
    store_->SetClock([now] { return now; });
    QVERIFY(store_->MakeCode(2) > codes.last());
    // Worked case: the stored blog code ends in second 12, the clock also reads second 12, so the
    // next prefix-0 code ends in 13.
    QCOMPARE(store_->MakeCode(0), QStringLiteral("0150324153013"));
  }

  // Every character survives: stored as UTF-8, not through a code page.
  void roundTrip_data() {
    // The rows cover characters outside the Basic Multilingual Plane, emoji joined by zero-width
    // joiners, flag pairs, combining marks and CRLF line ends, since any of them could be altered
    // by a conversion on the way to or from the file.
    QTest::addColumn<QString>("text");
    QTest::newRow("emoji") << QString::fromUtf8("😀 👨‍👩‍👧 🇯🇵 🍣");
    QTest::newRow("JIS X 0213 kanji") << QString::fromUtf8("𠮟る 𩸽 𠀋 俱 剝 㐂 髙");
    QTest::newRow("combining marks") << QString::fromUtf8("か\u3099 e\u0301 ㇷ\u309A Å");
    QTest::newRow("lines") << QStringLiteral("一行目\r\n二行目\r\n\r\n");
    // Text with quotes and SQL keywords is stored verbatim only if every value is bound as a
    // parameter instead of being pasted into the statement.
    QTest::newRow("quotes") << QStringLiteral("'; DROP TABLE MEMOTBL; -- \"x\"");
    QTest::newRow("empty") << QString();
  }
  void roundTrip() {
    QFETCH(QString, text);
    Database& db = fresh();
    // State 1 puts this manuscript in FillMemoList(1), the list checked below; the body differs
    // from the title so the two columns cannot be mixed up unnoticed.
    MEMO_INFO in = memo("2150324153012", text, text + "本文", 20150324, 20150320, 1);
    in.CATEGORY = text;
    in.OPEN = 7;
    QVERIFY2(db.InsertMemo(in), qPrintable(db.LastError()));
    MEMO_INFO out;
    db.GetMemo(in.CODE, out);
    QCOMPARE(out.CODE, in.CODE);
    QCOMPARE(out.CATEGORY, in.CATEGORY);
    QCOMPARE(out.TITLE, in.TITLE);
    QCOMPARE(out.MEMO, in.MEMO);
    QCOMPARE(out.STATE, 1);
    QCOMPARE(out.CREATEDATE, 20150320);
    QCOMPARE(out.UPDATEDATE, 20150324);
    QCOMPARE(out.OPEN, 7);

    in.MEMO = text + text;
    QVERIFY(db.UpdateMemo(in));
    db.GetMemo(in.CODE, out);
    QCOMPARE(out.MEMO, in.MEMO);
    QCOMPARE(db.FillMemoList(1).value(0).title, in.TITLE);
    // Skipped for the empty text, because an empty word finds every manuscript rather than only
    // this one.
    if (!text.isEmpty()) QCOMPARE(codesOf(db.FindMemos(text)), QStringList{in.CODE});

    SITE_INFO s = site("0150324153012", text, 3);
    s.CATEGORY = text;
    s.ID = text;
    s.PASS = text + "pw";
    // A non-ASCII host name in the URL checks that URLs are stored as text like any other field.
    s.URL = "https://例え.jp/" + text;
    QVERIFY(db.InsertSite(s));
    SITE_INFO t;
    db.GetSite(s.CODE, t);
    QCOMPARE(t.CATEGORY, s.CATEGORY);
    QCOMPARE(t.TITLE, s.TITLE);
    QCOMPARE(t.URL, s.URL);
    QCOMPARE(t.ID, s.ID);
    QCOMPARE(t.PASS, s.PASS);
    QCOMPARE(t.COUNT, 3);
    QCOMPARE(db.FillSiteCombo(0).value(0).title, s.TITLE);
  }

  // Order of the lists, with their ties, on one small store.
  void listOrder_data() {
    // Each row names the list call, its argument and the exact codes expected in order.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("argument");
    QTest::addColumn<QStringList>("expected");
    // Same day: code order whatever the titles; older day first.
    QTest::newRow("drafts") << "FillMemoList" << 0
                            << QStringList{"2150301000000", "2150324153011", "2150324153012"};
    QTest::newRow("posted") << "FillMemoList" << 1 << QStringList{"2150324153013"};
    QTest::newRow("no such state") << "FillMemoList" << 5 << QStringList{};
    // COUNT 5 before COUNT 0 whatever names and codes; equal COUNTs in code order.
    QTest::newRow("blog selector") << "FillSiteCombo" << 0
                                   << QStringList{"0150324153019", "0150324153010", "0150324153011"};
    QTest::newRow("blog list") << "FillSiteList" << 0
                               << QStringList{"0150324153019", "0150324153010", "0150324153011"};
    QTest::newRow("other type") << "FillSiteList" << 1 << QStringList{"0150324153030"};
    QTest::newRow("no blogs of type") << "FillSiteCombo" << 2 << QStringList{};
  }
  void listOrder() {
    QFETCH(QString, operation);
    QFETCH(int, argument);
    QFETCH(QStringList, expected);
    Database& db = fresh();
    // The titles are chosen to sort against the code order, so a list sorted by title instead of
    // by code gives a different answer.
    QVERIFY(db.InsertMemo(memo("2150324153012", "あ", "", 20150324)));
    QVERIFY(db.InsertMemo(memo("2150324153011", "ん", "", 20150324)));
    QVERIFY(db.InsertMemo(memo("2150301000000", "ー", "", 20150323)));
    QVERIFY(db.InsertMemo(memo("2150324153013", "posted", "", 20150101, 20150101, 1)));
    QVERIFY(db.InsertSite(site("0150324153011", "A", 0)));
    QVERIFY(db.InsertSite(site("0150324153010", "Z", 0)));
    QVERIFY(db.InsertSite(site("0150324153019", "z", 5)));
    QVERIFY(db.InsertSite(site("0150324153030", "t", 9, 1)));
    // Each list is read both through direct SQLite calls and through Qt's query objects; both
    // paths must return the same codes in the same order.
    for (const bool direct : {true, false}) {
      db.SetDirectReads(direct);
      QList<ListRow> rows;
      if (operation == "FillMemoList") rows = db.FillMemoList(argument);
      else if (operation == "FillSiteCombo") rows = db.FillSiteCombo(argument);
      else rows = db.FillSiteList(argument);
      QCOMPARE(codesOf(rows), expected);
    }
  }

  void search_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("titles");
    // a%b needs an a followed later by a b. Manuscript 001's title has that order, and 003's body
    // has a→b, while 004's body has b→a only, so 004 is not found.
    QTest::newRow("a%b: a, then b anywhere later")
        << "a%b" << QStringList{"2000000000001", "2000000000003"} << QStringList{"a then b", "本文だけ"};
    QTest::newRow("ASCII case folds") << "A THEN" << QStringList{"2000000000001"} << QStringList{"a then b"};
    QTest::newRow("1 kanji") << "東" << QStringList{"2000000000002", "2000000000003"}
                             << QStringList{"東京の天気", "本文だけ"};
    QTest::newRow("2 kanji, body only") << "大阪" << QStringList{"2000000000003"} << QStringList{"本文だけ"};
    QTest::newRow("2 kana") << "てん" << QStringList{"2000000000004"} << QStringList{"かな"};
    QTest::newRow("3 kanji, body only") << "大阪府" << QStringList{"2000000000003"} << QStringList{"本文だけ"};
    QTest::newRow("title only, by date") << "東京" << QStringList{"2000000000002", "2000000000003"}
                                         << QStringList{"東京の天気", "本文だけ"};
    QTest::newRow("underscore is one character")
        << "東_の" << QStringList{"2000000000002"} << QStringList{"東京の天気"};
    QTest::newRow("no match") << "名古屋" << QStringList{} << QStringList{};
    // Worked order: 001 has the earliest update day, then 004, then 002 and 003, which share a day
    // and are ordered by creation date.
    QTest::newRow("empty word finds all")
        << "" << QStringList{"2000000000001", "2000000000004", "2000000000002", "2000000000003"}
        << QStringList{"a then b", "かな", "東京の天気", "本文だけ"};
  }
  void search() {
    QFETCH(QString, word);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, titles);
    Database& db = fresh();
    // UPDATEDATE, then CREATEDATE decide the order.
    QVERIFY(db.InsertMemo(memo("2000000000003", "本文だけ", "東京から大阪府へ行く。a→b", 20150324, 20150320)));
    QVERIFY(db.InsertMemo(memo("2000000000002", "東京の天気", "晴れ", 20150324, 20150301)));
    QVERIFY(db.InsertMemo(memo("2000000000001", "a then b", "", 20150101)));
    QVERIFY(db.InsertMemo(memo("2000000000004", "かな", "てんき b→a", 20150201)));
    // The titles are checked too, so each row must carry its own title and not, say, a body or
    // another row's title.
    const QList<ListRow> rows = db.FindMemos(word);
    QCOMPARE(codesOf(rows), expected);
    QStringList got;
    for (const ListRow& r : rows) got << r.title;
    QCOMPARE(got, titles);
  }

  void searchUsesIndex_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("3 kanji") << "東京都" << true;
    QTest::newRow("2 kanji") << "東京" << false;
    QTest::newRow("1 kana") << "の" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("only wildcards") << "%_%" << false;
    QTest::newRow("runs of 3 around %") << "abc%def" << true;
    QTest::newRow("runs of 3 around _") << "東京都_大阪府" << true;
    QTest::newRow("a long run beside a short one") << "東京都%府" << true;
    QTest::newRow("a short run beside a long one") << "ab_cde" << true;
    QTest::newRow("short runs only") << "東京%大阪" << false;
    QTest::newRow("3 emoji (surrogate pairs)") << QString::fromUtf8("😀😀😀") << true;
    QTest::newRow("2 emoji are 4 UTF-16 units") << QString::fromUtf8("😀😀") << false;
    QTest::newRow("combining mark counts") << QString::fromUtf8("か\u3099き") << true;
  }
  // Going by the rows: a word uses the index only if some run between the wildcards % and _ is at
  // least three code points long. Two emoji count as two, not four UTF-16 units, and a combining
  // mark counts as a code point of its own.
  void searchUsesIndex() {
    QFETCH(QString, word);
    QFETCH(bool, indexed);
    QCOMPARE(Database::SearchUsesIndex(word), indexed);
  }

  // Whatever way a word is searched, the answer is the plain LIKE scan's.
  void searchEqualsLikeScan_data() {
    // The words cover case forms beyond ASCII, full-width and half-width letters, the Kelvin sign
    // next to K and k, a control character, wildcards alone and words shorter than three code
    // points. For each, LIKE's own rules decide which manuscripts match.
    QTest::addColumn<QString>("word");
    const QStringList words = {
        "東", "東京", "東京都", "京都府", "の天気", "天気予報", "とうきょう", "て", "てん", "てんき",
        "abc", "ABC", "aBc", "a_c", "a%c", "abc%def", "abc_def", "ab%", "%", "_", "__", "___",
        "Äbc", "äbc", "ÄBC", "ＡＢＣ", "ａｂｃ", "ｱｲｳ", "アイウ",
        QString::fromUtf8("😀"), QString::fromUtf8("😀😀"), QString::fromUtf8("😀😀😀"),
        QString::fromUtf8("か\u3099"), QString::fromUtf8("か\u3099き"), QString::fromUtf8("e\u0301t"),
        "東京%大阪", "東京都%大阪府", "都%大阪府", "東京都_大阪府", "123", "1_3", " の ", "。\r\n",
        "xyzxyz", "見出し", "本文", "更新後",
        // Words of one or two characters, looked up through the index's trigram list.
        "都", "府", "き", "ん", "a", "A", "c", "1", "3", "t", "T", "ä", "Ä", "ａ", "ア", "ｱ", "。",
        "\r\n", " ", "見", "後", "bc", "Bc", "ef", "_b", "a_", "%b%", "b%", "ん%き", "京%", "e\u0301",
        QString::fromUtf8("\u0301"), QString::fromUtf8("か\u3099"), QString(QChar(1)), QString(2, QChar(1)),
        "K", "k", QString::fromUtf8("\u212A"), "xyz", "zx", "z", "うき", "とう"};
    // Row names are bracketed so that words made of spaces, line breaks or nothing still give a
    // visible row name.
    for (const QString& w : words) QTest::newRow(qPrintable("[" + w + "]")) << w;
  }
  void searchEqualsLikeScan() {
    QFETCH(QString, word);
    // Function-level statics survive across data rows, so the corpus is built by the first row and
    // then shared by every later one.
    static std::unique_ptr<QTemporaryDir> corpusDir;
    static std::unique_ptr<Database> corpus;
    if (!corpus) {
      // A few hundred manuscripts from a small alphabet, so that words match often; then
      // updates, deletes and a VACUUM by another program, which the index must survive.
      corpusDir = std::make_unique<QTemporaryDir>();
      corpus = std::make_unique<Database>(corpusDir->path(), "corpus");
      corpus->OpenStore();
      const QStringList pieces = {
          "東京", "都", "京都府", "大阪", "府", "の", "天気", "予報", "とうきょう", "て", "ん", "き",
          "abc", "ABC", "Abc", "def", "a", "b", "c", "_", "%", "Äbc", "äbc", "ＡＢＣ", "ａｂｃ",
          "ｱｲｳ", "アイウ", QString::fromUtf8("😀"), QString::fromUtf8("か\u3099"), "き",
          QString::fromUtf8("e\u0301"), "t", "1", "2", "3", " ", "。\r\n", "xyz"};
      // A fixed seed makes the same corpus on every run, so any difference from the LIKE scan can
      // be reproduced.
      QRandomGenerator rng(20150324);
      const auto text = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i) s += pieces[rng.bounded(int(pieces.size()))];
        return s;
      };
      for (int i = 0; i < 300; ++i) {
        // Adding 150000000000 to the index and prefixing 2 gives 13-character codes, for example
        // 2150000000000 for i = 0.
        const QString code = QStringLiteral("2%1").arg(150000000000LL + i);
        QVERIFY(corpus->InsertMemo(memo(code, "見出し" + text(3), text(rng.bounded(40)),
                                         20150300 + rng.bounded(5), 20150200 + rng.bounded(3))));
      }
      // Every seventh manuscript gets a new body, and every eleventh from the third on is deleted,
      // so the index must follow changed and removed rows, not only inserted ones.
      for (int i = 0; i < 300; i += 7) {
        MEMO_INFO m;
        corpus->GetMemo(QStringLiteral("2%1").arg(150000000000LL + i), m);
        m.MEMO = "更新後" + text(20);
        QVERIFY(corpus->UpdateMemo(m));
      }
      for (int i = 3; i < 300; i += 11) QVERIFY(corpus->DeleteMemo(QStringLiteral("2%1").arg(150000000000LL + i)));
      corpus->CloseStore();
      // The store is closed first so the other connection can run VACUUM, which may renumber the
      // rowids of tables without an INTEGER PRIMARY KEY. A search index kept by rowid must still
      // point at the right manuscripts afterwards.
      Side(corpus->FilePath()).exec("VACUUM");
      corpus->OpenStore();
    }
    Side side(corpus->FilePath());
    // A new connection per row reads the file as it is now, and its plain LIKE result is the
    // answer FindMemos must match code for code and in order.
    const QStringList expected = likeScan(side, word);
    QCOMPARE(codesOf(corpus->FindMemos(word)), expected);
    // The same through Qt's query objects, as where SQLite cannot be called directly.
    corpus->SetDirectReads(false);
    const QStringList viaQt = codesOf(corpus->FindMemos(word));
    // Direct reads are switched back on so that the next row starts on the default path.
    corpus->SetDirectReads(true);
    QCOMPARE(viaQt, expected);
  }

  // Words found in most manuscripts take other roads (the order index, or one pass); the
  // rows stay those of the LIKE scan.
  void commonWordsEqualLikeScan_data() {
    // The words range from common phrases found in nearly every body to short words and wildcard
    // forms, so each way the search may pick is exercised.
    QTest::addColumn<QString>("word");
    for (const char* w : {"散歩に行", "散歩", "散", "に行", "の", "行き", "東京都", "京都", "都",
                          "晴れ", "ABC", "abc", "ab", "a", "%散歩%", "散_に", "雨", "。", "。%", "ので"})
      QTest::newRow(w) << QString::fromUtf8(w);
  }
  void commonWordsEqualLikeScan() {
    QFETCH(QString, word);
    static std::unique_ptr<QTemporaryDir> corpusDir;
    static std::unique_ptr<Database> corpus;
    if (!corpus) {
      corpusDir = std::make_unique<QTemporaryDir>();
      corpus = std::make_unique<Database>(corpusDir->path(), "common");
      corpus->OpenStore();
      QRandomGenerator rng(20240302);
      const QStringList sentences = {"天気が良いので散歩に行きました。", "東京都の雨。", "晴れ。",
                                     "abc の ABC。", "京都へ行き", "散歩"};
      QList<MEMO_INFO> all;
      // Three thousand bodies of sixteen sentences drawn from six make the commonest words appear
      // in almost every manuscript.
      for (int i = 0; i < 3000; ++i) {
        QString body;
        // Long enough that the commonest short words occur more often than the trigram list
        // is worth reading for.
        for (int k = 0; k < 16; ++k) body += sentences[rng.bounded(int(sentences.size()))];
        // The titles repeat in seven forms, so title matches are also common.
        all << memo(QStringLiteral("2%1").arg(150000000000LL + i), "題" + QString::number(i % 7), body,
                    20150300 + rng.bounded(20), 20150200 + rng.bounded(3));
      }
      // The pointers are taken only after all has been filled, so no later append can move the
      // records they point at.
      QList<MEMO_INFO*> pointers;
      for (MEMO_INFO& m : all) pointers << &m;
      const QList<bool> stored = corpus->StoreMemos(pointers);
      // StoreMemos returns one flag per record; all must be true before the corpus is used.
      QVERIFY(!stored.contains(false));
    }
    Side side(corpus->FilePath());
    const QStringList expected = likeScan(side, word);
    QCOMPARE(codesOf(corpus->FindMemos(word)), expected);
    // The same through Qt's query objects, as where SQLite cannot be called directly.
    corpus->SetDirectReads(false);
    const QStringList viaQt = codesOf(corpus->FindMemos(word));
    corpus->SetDirectReads(true);
    QCOMPARE(viaQt, expected);
  }

  // A word longer than SQLite takes in a pattern is refused as too long, not as a broken store.
  void tooLongWord() {
    // An ASCII word of 51200 characters is 51200 bytes and a kanji word three times that, both
    // above SQLite's default pattern limit of 50000 bytes.
    Database& db = fresh();
    QVERIFY(db.InsertMemo(memo("2150324153012", "題", "本文", 20150324)));
    for (const QString& word : {QString(50 * 1024, QChar(u'語')), QString(50 * 1024, QLatin1Char('a'))}) {
      try {
        db.FindMemos(word);
        QFAIL("a 50 KB word was searched");
      } catch (const StoreError& e) {
        // The message must be the one for a word that is too long, and must not be the one for an
        // unreadable store, so the user is not told the file is broken.
        QVERIFY2(e.text.contains(QStringLiteral("検索する言葉が長すぎます")), qPrintable(e.text));
        QVERIFY2(!e.text.contains(QStringLiteral("読み込めません")), qPrintable(e.text));
      }
    }
    // The background reader reports the same refusal through ReadFailed, whose second argument
    // carries the message text.
    StoreReader reader(db.FilePath());
    QSignalSpy failed(&reader, &StoreReader::ReadFailed);
    reader.RequestFind(QString(50 * 1024, QChar(u'語')));
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY(failed[0][1].toString().contains(QStringLiteral("長すぎます")));
    // The store is still usable after the refusal, and an ordinary search finds the one
    // manuscript.
    QCOMPARE(codesOf(db.FindMemos("本文")), QStringList{"2150324153012"});
  }

  // Many manuscripts in one transaction: new ones get codes, stored ones are updated, and a
  // record the store refuses fails alone.
  void storeMemosTogether() {
    // The clock is fixed, so the first new manuscript's code is known in advance.
    Database& db = fresh();
    db.SetClock([] { return QDateTime(QDate(2015, 3, 24), QTime(15, 30, 12)); });
    QVERIFY(db.InsertMemo(memo("2150101000000", "前の題", "前の本文", 20150101)));
    {
      // The Side sits in its own block so its connection closes once the trigger is made. The
      // trigger aborts any insert whose title is 拒否, refusing that one record from inside SQLite.
      Side side(db.FilePath());
      QVERIFY(side.exec("CREATE TRIGGER REFUSE_BAD BEFORE INSERT ON MEMOTBL WHEN new.TITLE = '拒否'"
                        " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    QList<MEMO_INFO> pages;
    pages << memo("2150101000000", "新しい題", "新しい本文", 20150324);
    // Empty codes mark the 48 records as new, so StoreMemos must give each one a code.
    for (int i = 0; i < 48; ++i) pages << memo(QString(), QStringLiteral("ページ%1").arg(i), "本文", 20150324);
    pages << memo(QString(), "拒否", "残す本文", 20150324);
    QList<MEMO_INFO*> pointers;
    for (MEMO_INFO& m : pages) pointers << &m;
    const QList<bool> stored = db.StoreMemos(pointers);
    QCOMPARE(stored.size(), 50);
    // Worked count: one update plus 48 inserts succeed, and only the last record, refused by the
    // trigger, fails, giving 49 of 50.
    QCOMPARE(stored.count(true), 49);
    QVERIFY(!stored.last());
    // The refused record already holds its new code, and the error names it, so the failure can be
    // traced to that record.
    QVERIFY2(db.LastError().contains(pages.last().CODE), qPrintable(db.LastError()));
    // The first new page gets the clock's own second as its code, since no earlier code holds that
    // second.
    QCOMPARE(pages[1].CODE, QStringLiteral("2150324153012"));
    const QStringList listed = codesOf(db.FillMemoList(0));
    // Fifty records minus the refused one leave 49 manuscripts in state 0: the updated old one and
    // the 48 new pages.
    QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), 49);
    MEMO_INFO m;
    db.GetMemo("2150101000000", m);
    QCOMPARE(m.TITLE, QStringLiteral("新しい題"));
    QCOMPARE(codesOf(db.FindMemos("ページ47")), QStringList{pages[48].CODE});
    QVERIFY(db.FindMemos("拒否").isEmpty());

    // A store another program holds: nothing is stored and each record says so.
    db.SetBusyTimeout(200);
    Side other(db.FilePath());
    // BEGIN IMMEDIATE takes the write lock at once, and it is held past the 200 ms timeout set
    // above.
    QVERIFY(other.exec("BEGIN IMMEDIATE"));
    pages[0].TITLE = "ロック中";
    const QList<bool> locked = db.StoreMemos({&pages[0]});
    // With the lock held, the one record fails as a whole and the error explains that the store is
    // busy.
    QCOMPARE(locked, QList<bool>{false});
    QVERIFY2(db.LastError().contains(QStringLiteral("使用中")), qPrintable(db.LastError()));
    QVERIFY(other.exec("COMMIT"));
    QCOMPARE(db.StoreMemos({&pages[0]}), QList<bool>{true});
    // A success clears the error text left by the failure before.
    QVERIFY(db.LastError().isEmpty());
  }

  // An operation that cannot concern any row sends nothing to the store.
  void emptyCodeSendsNothing_data() {
    // One row per call that takes a code, both for manuscripts and for blogs.
    QTest::addColumn<QString>("operation");
    for (const char* op : {"GetMemo", "UpdateMemo", "DeleteMemo", "GetSite", "UpdateSite", "DeleteSite"})
      QTest::newRow(op) << op;
  }
  void emptyCodeSendsNothing() {
    QFETCH(QString, operation);
    Database& db = fresh();
    sqlite3* h = handleOf(db.Connection());
    QVERIFY(h);
    int statements = 0;
    // Every statement this connection starts from now on adds one to statements.
    sqlite3_trace_v2(h, SQLITE_TRACE_STMT, traceCallback, &statements);
    const auto run = [&](const QString& code) {
      MEMO_INFO m = memo(code, "t", "b", 1);
      SITE_INFO s = site(code, "t", 0);
      if (operation == "GetMemo") db.GetMemo(code, m);
      else if (operation == "UpdateMemo") QVERIFY(db.UpdateMemo(m) || !code.isEmpty());
      else if (operation == "DeleteMemo") QVERIFY(db.DeleteMemo(code));
      else if (operation == "GetSite") db.GetSite(code, s);
      else if (operation == "UpdateSite") QVERIFY(db.UpdateSite(s) || !code.isEmpty());
      else QVERIFY(db.DeleteSite(code));
      // Neither record is changed by any call: Get leaves the record alone when no row is found,
      // and the other calls do not write to it.
      QCOMPARE(m.TITLE, QStringLiteral("t"));
      QCOMPARE(s.TITLE, QStringLiteral("t"));
    };
    run(QString());
    // Zero statements shows that an empty code is turned away before the engine is asked anything.
    QCOMPARE(statements, 0);
    QVERIFY(db.LastError().isEmpty());
    // The same operation with a code does reach the store: the observation works.
    run(QStringLiteral("2999999999999"));
    QVERIFY(statements > 0);
    // The trace is removed because statements is a local variable and the callback would otherwise
    // write to it after this function returns.
    sqlite3_trace_v2(h, 0, nullptr, nullptr);
  }

  void missingCodeLeavesRecord() {
    Database& db = fresh();
    QVERIFY(db.InsertMemo(memo("2150324153012", "stored", "body", 20150324)));
    // Every field is given a value that differs from the stored row, so a Get that touched any of
    // them would show here.
    MEMO_INFO m = memo("2000000000000", "mine", "my text", 20200101, 20200102, 1);
    m.CATEGORY = "cat";
    m.OPEN = 4;
    const MEMO_INFO before = m;
    db.GetMemo("2999999999999", m);
    QCOMPARE(m.CODE, before.CODE);
    QCOMPARE(m.CATEGORY, before.CATEGORY);
    QCOMPARE(m.TITLE, before.TITLE);
    QCOMPARE(m.MEMO, before.MEMO);
    QCOMPARE(m.STATE, before.STATE);
    QCOMPARE(m.CREATEDATE, before.CREATEDATE);
    QCOMPARE(m.UPDATEDATE, before.UPDATEDATE);
    QCOMPARE(m.OPEN, before.OPEN);

    SITE_INFO s = site("0000000000000", "blog", 2, 1);
    s.ID = "id";
    s.PASS = "pw";
    db.GetSite("0999999999999", s);
    QCOMPARE(s.CODE, QStringLiteral("0000000000000"));
    QCOMPARE(s.TITLE, QStringLiteral("blog"));
    QCOMPARE(s.URL, QStringLiteral("https://example.jp/0000000000000"));
    QCOMPARE(s.ID, QStringLiteral("id"));
    QCOMPARE(s.PASS, QStringLiteral("pw"));
    QCOMPARE(s.COUNT, 2);
    QCOMPARE(s.TYPE, 1);

    // Updating a code that is gone stores nothing and says so; the caller keeps the text.
    QVERIFY(!db.UpdateMemo(m));
    QVERIFY(db.LastError().contains("2000000000000"));
    QVERIFY(!db.UpdateSite(s));
    // An empty posted list shows that the failed update created no row.
    QCOMPARE(codesOf(db.FillMemoList(1)), QStringList{});
    QCOMPARE(codesOf(db.FillMemoList(0)), QStringList{"2150324153012"});
    // Deleting a code that is not there counts as success.
    QVERIFY(db.DeleteMemo("2999999999999"));
  }

  void writeFailuresAreReported() {
    Database& db = fresh();
    db.SetBusyTimeout(200);
    const MEMO_INFO m = memo("2150324153012", "t", "b", 20150324);
    QVERIFY(db.InsertMemo(m));
    QVERIFY(db.LastError().isEmpty());
    // Inserting the same code twice fails, and the message names the file in native form together
    // with the reason for a repeated code.
    QVERIFY(!db.InsertMemo(m));
    QVERIFY(db.LastError().contains(QDir::toNativeSeparators(db.FilePath())));
    QVERIFY(db.LastError().contains(QStringLiteral("同じコード")));
    // A manuscript with an empty code cannot be inserted and leaves an error message.
    QVERIFY(!db.InsertMemo(memo("", "t", "b", 1)));
    QVERIFY(!db.LastError().isEmpty());

    // Another program holds the write lock past the timeout.
    Side other(db.FilePath());
    QVERIFY(other.exec("BEGIN IMMEDIATE"));
    const MEMO_INFO m2 = memo("2150324153013", "t2", "b2", 20150324);
    QVERIFY(!db.InsertMemo(m2));
    // After the 200 ms busy timeout the insert gives up and the message explains that the store is
    // busy.
    QVERIFY(db.LastError().contains(QStringLiteral("使用中")));
    QVERIFY(other.exec("COMMIT"));
    // Once the other connection commits, the same insert succeeds and the error text is cleared.
    QVERIFY2(db.InsertMemo(m2), qPrintable(db.LastError()));
    QVERIFY(db.LastError().isEmpty());
  }

  // A broken store is refused with a message naming the file and the problem, and it is
  // left exactly as it was, also by reads and writes tried afterwards.
  void storeFaults_data() {
    // Each row names how the file is spoilt and a part of the message the store must give for it.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("not SQLite") << "text" << "原稿データのファイルではないか";
    QTest::newRow("empty file") << "empty" << "空です";
    QTest::newRow("SQLite header, garbage after") << "garbage" << "壊れています";
    QTest::newRow("truncated") << "truncated" << "壊れています";
    QTest::newRow("read-only") << "readonly" << "読み取り専用";
    QTest::newRow("locked past timeout") << "locked" << "使用中";
    QTest::newRow("column missing") << "column" << "表 MEMOTBL に列 OPEN がありません";
    QTest::newRow("posting column missing at its step") << "postcolumn" << "表 MEMOTBL に列 POSTID がありません";
    QTest::newRow("another program's database") << "foreign" << "原稿データのファイルではありません";
    QTest::newRow("later release") << "newer" << "新しい版の Quillet で作られたため開けません";
  }
  void storeFaults() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("DATA.ABS");
    std::unique_ptr<Side> holder;
    // QVERIFY inside a lambda can only leave the lambda; a failed open is still reported, and the
    // test records that failure.
    const auto writeFile = [&](const QByteArray& bytes) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    };
    if (fault == "text") {
      writeFile(QString("これは原稿データではありません。\n").repeated(20).toUtf8());
    } else if (fault == "empty") {
      writeFile({});
    } else if (fault == "garbage") {
      // The 16 bytes are the 15-character SQLite header string plus its terminating zero, so the
      // file looks like a database at first and breaks further in.
      QByteArray b("SQLite format 3", 16);
      for (int i = 0; i < 8192; ++i) b.append(char(QRandomGenerator::global()->bounded(256)));
      writeFile(b);
    } else if (fault == "column") {
      // Only MEMOTBL is made, without OPEN, and it holds a row, so the store finds a missing
      // column rather than an empty file.
      Side s(path);
      s.exec("CREATE TABLE MEMOTBL (CODE TEXT PRIMARY KEY, CATEGORY TEXT, TITLE TEXT, MEMO TEXT,"
             " STATE INTEGER, CREATEDATE INTEGER, UPDATEDATE INTEGER)");
      s.exec("INSERT INTO MEMOTBL VALUES ('2150324153012', '', '原稿', '本文', 0, 1, 1)");
    } else if (fault == "foreign") {
      Side s(path);
      // A database holding only a table the store does not know counts as another program's file.
      s.exec("CREATE TABLE CODETBL (CODE TEXT, MEISHO TEXT)");
    } else {
      // A sound store with some content, then spoilt.
      {
        // The good store is closed at the end of its block, before the file is spoilt. Forty
        // bodies of 2000 repeats make the file many pages long, so halving it cuts into data.
        Database good(dir.path(), "good");
        good.OpenStore();
        for (int i = 0; i < 40; ++i)
          QVERIFY(good.InsertMemo(memo(QString::number(2150324153000LL + i), "題", QString("本文").repeated(2000), 1)));
      }
      if (fault == "truncated") {
        QFile f(path);
        QVERIFY(f.resize(f.size() / 2));
      } else if (fault == "readonly") {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
      } else if (fault == "postcolumn") {
        // Dropping POSTID leaves a store whose earlier columns are all present, so the missing
        // column is found only at the step that needs it.
        QVERIFY(Side(path).exec("ALTER TABLE MEMOTBL DROP COLUMN POSTID"));
      } else if (fault == "newer") {
        // user_version set one above the version this code knows marks the file as made by a later
        // release.
        QVERIFY(Side(path).exec(QStringLiteral("PRAGMA user_version=%1").arg(MainStoreSchema().version() + 1)));
      } else if (fault == "locked") {
        holder = std::make_unique<Side>(path);
        // Exclusive locking mode with an open exclusive transaction keeps every other connection
        // out, readers included, until holder is released.
        QVERIFY(holder->exec("PRAGMA locking_mode=EXCLUSIVE"));
        QVERIFY(holder->exec("BEGIN EXCLUSIVE"));
      }
    }
    // The hash is taken after spoiling and before the store touches the file, so any write by the
    // failed open would change it.
    const QByteArray before = fileHash(path);
    QVERIFY(!before.isEmpty() || fault == "empty");

    Database db(dir.path(), QStringLiteral("faulty-%1").arg(++connectionCounter));
    db.SetBusyTimeout(200);
    try {
      db.OpenStore();
      QFAIL("a broken store was opened");
    } catch (const StoreError& e) {
      QVERIFY2(e.text.contains(QDir::toNativeSeparators(path)), qPrintable(e.text));
      QVERIFY2(e.text.contains(message), qPrintable(e.text));
      // what() carries the same text, so code catching std::exception sees the same message.
      QCOMPARE(QString::fromStdString(e.what()), e.text);
    }
    QVERIFY(!db.IsOpen());
    // Once an open has failed, reads throw instead of returning empty lists that could be taken
    // for an empty store.
    QVERIFY_THROWS_EXCEPTION(StoreError, db.FillMemoList(0));
    QVERIFY_THROWS_EXCEPTION(StoreError, db.FindMemos("本文"));
    // Writes do not throw; they return false and leave the same reason in LastError.
    QVERIFY(!db.InsertMemo(memo("2150324159999", "t", "b", 1)));
    QVERIFY2(db.LastError().contains(message), qPrintable(db.LastError()));
    // Making a code needs only the clock, so it still works with no store open.
    QVERIFY(!db.MakeCode(2).isEmpty());

    // The other connection is released before the file and folder are compared.
    holder.reset();
    QCOMPARE(fileHash(path), before);
    // No -wal, -shm or journal file may be left beside the store by the failed attempts.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"DATA.ABS"});
    // Owner read and write come back for the read-only case; the call only loosens the file for
    // the owner in the other cases.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }

  // A store made elsewhere with just the two tables gains its search index on opening;
  // where the index cannot be made, searching scans and finds the same.
  void existingStore_data() {
    // The flag says whether the search index is expected once the store is opened.
    QTest::addColumn<QString>("tableOptions");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("plain tables") << "" << true;
    QTest::newRow("table without rowids") << " WITHOUT ROWID" << false;
  }
  void existingStore() {
    QFETCH(QString, tableOptions);
    QFETCH(bool, indexed);
    QTemporaryDir dir;
    {
      Side s(dir.filePath("DATA.ABS"));
      s.exec("CREATE TABLE MEMOTBL (CODE TEXT PRIMARY KEY, CATEGORY TEXT, TITLE TEXT, MEMO TEXT,"
             " STATE INTEGER, CREATEDATE INTEGER, UPDATEDATE INTEGER, OPEN INTEGER)" + tableOptions);
      s.exec("CREATE TABLE SITETBL (CODE TEXT PRIMARY KEY, CATEGORY TEXT, TITLE TEXT, URL TEXT,"
             " ID TEXT, PASS TEXT, COUNT INTEGER, TYPE INTEGER)");
      s.exec("INSERT INTO MEMOTBL VALUES ('2150324153012', '', '旅行記', '東京都から京都府へ', 0, 1, 1, 0)");
      // This manuscript's body is NULL, which a read must turn into an empty string and a search
      // must simply not match.
      s.exec("INSERT INTO MEMOTBL VALUES ('2150324153013', '', '東京都', NULL, 0, 1, 1, 0)");
    }
    Database db(dir.path(), QStringLiteral("existing-%1").arg(++connectionCounter));
    db.OpenStore();
    QCOMPARE(db.HasSearchIndex(), indexed);
    QCOMPARE(codesOf(db.FindMemos("京都府")), QStringList{"2150324153012"});
    // 東京都 occurs in 012's body and in 013's title, so both are found in code order.
    QCOMPARE(codesOf(db.FindMemos("東京都")), (QStringList{"2150324153012", "2150324153013"}));
    MEMO_INFO m;
    db.GetMemo("2150324153013", m);
    QCOMPARE(m.MEMO, QString(""));
    // A manuscript inserted after opening must be found by the next search, with or without an
    // index.
    QVERIFY(db.InsertMemo(memo("2150324153014", "新しい京都府", "", 2)));
    QCOMPARE(codesOf(db.FindMemos("京都府")), (QStringList{"2150324153012", "2150324153014"}));
    // Opened again (the engine may hand out the same handle): searching still works.
    for (int round = 0; round < 3; ++round) {
      db.CloseStore();
      db.OpenStore();
      QCOMPARE(codesOf(db.FindMemos("京都府")), (QStringList{"2150324153012", "2150324153014"}));
      // A single character is shorter than a trigram, and the search must still find both
      // manuscripts after each reopen.
      QCOMPARE(codesOf(db.FindMemos("府")), (QStringList{"2150324153012", "2150324153014"}));
    }
  }

  // A store of many manuscripts, made once for the tests that need a long read.
  static Database& largeStore() {
    // Both statics outlive a single test, so the large store is built once and shared by every
    // test that calls this.
    static std::unique_ptr<QTemporaryDir> dir;
    static std::unique_ptr<Database> db;
    if (!db) {
      dir = std::make_unique<QTemporaryDir>();
      db = std::make_unique<Database>(dir->path(), QStringLiteral("large"));
      db->OpenStore();
      // The store is opened once to lay down the schema and then closed, so that the other
      // connection can fill the tables with no lock in the way.
      db->CloseStore();
      Side s(db->FilePath());
      s.exec("BEGIN");
      // The recursive CTE counts i from 0 to 199999, making 200000 manuscripts. printf gives 2
      // followed by i in twelve digits, state alternates with i, and the update day grows by one
      // every 1000 rows; all of it goes in one transaction.
      s.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999)"
             " INSERT INTO MEMOTBL (CODE, TITLE, MEMO, STATE, UPDATEDATE)"
             " SELECT printf('2%012d', i), 't' || i, '本文' || (i % 977), i % 2, 20150000 + i / 1000 FROM n");
      s.exec("COMMIT");
      // Reopening makes the store see the rows the other connection added.
      db->OpenStore();
    }
    return *db;
  }

  // A long read never runs the event loop: nothing queued (a click that closes the store
  // or deletes the caller) can run in the middle of it.
  void longReadRunsNoEvents() {
    // The queued call closes the store, so it would break the reads below if it ran in the middle
    // of them.
    Database& db = largeStore();
    bool queuedRan = false;
    QTimer::singleShot(0, this, [&] {
      queuedRan = true;
      db.CloseStore();
    });
    const QList<ListRow> rows = db.FillMemoList(0);
    QVERIFY(!queuedRan);
    // State 0 holds the even i, so there are 100000 rows: the first is i = 0 and the last is i =
    // 199998, listed by update day and then code.
    QCOMPARE(rows.size(), 100000);
    QCOMPARE(rows.first().code, QStringLiteral("2000000000000"));
    QCOMPARE(rows.last().code, QStringLiteral("2000000199998"));
    QVERIFY(!db.FindMemos(QStringLiteral("本文1")).isEmpty());
    QVERIFY(!queuedRan);
    // Only QTRY_VERIFY spins the event loop here, so this is where the queued call finally runs.
    QTRY_VERIFY(queuedRan);
    QVERIFY(!db.IsOpen());  // CloseStore takes effect at once
    // Reopening leaves the shared large store usable for the tests after this one.
    db.OpenStore();
  }

  // A newer request outdates an older one: only the newer result arrives.
  void readerDropsOutdatedResult() {
    // A is a list of 100000 rows, a long read, so the find request b arrives while a may still be
    // running.
    Database& db = largeStore();
    StoreReader reader(db.FilePath());
    QSignalSpy rows(&reader, &StoreReader::RowsReady);
    QSignalSpy failed(&reader, &StoreReader::ReadFailed);
    const quint64 a = reader.RequestList(0);
    const quint64 b = reader.RequestFind(QStringLiteral("t1999"));
    QVERIFY(b > a);
    QTRY_COMPARE(rows.size(), 1);
    // The first signal argument is the ticket of the request answered, which must be b and never
    // a.
    QCOMPARE(rows[0][0].value<quint64>(), b);
    // The reader's rows equal a direct search on the same store, code for code.
    QCOMPARE(codesOf(rows[0][1].value<QList<ListRow>>()), codesOf(db.FindMemos(QStringLiteral("t1999"))));
    // The first result never comes, not even late.
    const quint64 c = reader.RequestList(1);
    // Cancel drops the pending request c, and the 300 ms wait gives a late result the time to show
    // up if one were sent.
    reader.Cancel();
    QTest::qWait(300);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(failed.size(), 0);
    Q_UNUSED(c);
    // After Cancel the reader still answers what comes next.
    const quint64 d = reader.RequestList(1);
    QTRY_COMPARE(rows.size(), 2);
    QCOMPARE(rows[1][0].value<quint64>(), d);
    // State 1 holds the odd i, so the list has 100000 rows.
    QCOMPARE(rows[1][1].value<QList<ListRow>>().size(), 100000);
  }

  // Deleting a reader in the middle of a long read stops it; nothing arrives afterwards.
  void readerDeletedDuringRead() {
    // %本文% matches every body, so the search reads all 200000 rows and is still running when the
    // reader is deleted.
    Database& db = largeStore();
    QObject receiver;
    int arrived = 0;
    auto reader = std::make_unique<StoreReader>(db.FilePath());
    // Delivery goes to receiver, which outlives the reader, so a result sent late would still be
    // counted.
    connect(reader.get(), &StoreReader::RowsReady, &receiver, [&] { ++arrived; });
    reader->RequestFind(QStringLiteral("%本文%"));
    // Five milliseconds let the read start before the reader is destroyed.
    QTest::qWait(5);
    reader.reset();
    QTest::qWait(100);
    QCOMPARE(arrived, 0);
  }

  // The reader answers exactly what the store answers, search and list alike.
  void readerEqualsDatabase_data() {
    // A state of -1 marks a search row; the others list manuscripts of that state with an empty
    // word.
    QTest::addColumn<QString>("word");  // empty with a state: the list of that state
    QTest::addColumn<int>("state");
    for (const char* w : {"東", "東京", "京都府", "abc", "A_C", "%", "😀", "見出し", "更新後", "xyzxyz"})
      QTest::newRow(w) << QString::fromUtf8(w) << -1;
    QTest::newRow("drafts") << QString() << 0;
    QTest::newRow("posted") << QString() << 1;
  }
  void readerEqualsDatabase() {
    QFETCH(QString, word);
    QFETCH(int, state);
    Database& db = fresh();
    const QStringList pieces = {"東京", "都", "京都府", "abc", "ABC", "a", "c", "_", "%",
                                QString::fromUtf8("😀"), "見出し", "更新後", "x", "y", "z"};
    QRandomGenerator rng(20240301);
    for (int i = 0; i < 200; ++i) {
      QString title, body;
      for (int k = 0; k < 3; ++k) title += pieces[rng.bounded(int(pieces.size()))];
      for (int k = 0; k < 10; ++k) body += pieces[rng.bounded(int(pieces.size()))];
      // i % 3 == 0 converts to state 1 for every third manuscript and 0 for the rest, so both
      // lists have rows.
      QVERIFY(db.InsertMemo(memo(QStringLiteral("2%1").arg(150000000000LL + i), title, body,
                                 20150300 + rng.bounded(5), 20150200 + rng.bounded(3), i % 3 == 0)));
    }
    const QList<ListRow> expected = state < 0 ? db.FindMemos(word) : db.FillMemoList(state);
    // Every row except xyzxyz must find something; otherwise comparing two empty lists would prove
    // nothing.
    QVERIFY(!expected.isEmpty() || word == "xyzxyz");
    StoreReader reader(db.FilePath());
    QSignalSpy rows(&reader, &StoreReader::RowsReady);
    const quint64 ticket = state < 0 ? reader.RequestFind(word) : reader.RequestList(state);
    QTRY_COMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].value<quint64>(), ticket);
    const auto got = rows[0][1].value<QList<ListRow>>();
    QCOMPARE(codesOf(got), codesOf(expected));
    // Titles are compared too, position by position, because the codes alone would not show a
    // mix-up between rows.
    for (int i = 0; i < got.size(); ++i) QCOMPARE(got[i].title, expected[i].title);
  }

  // A reader on a store that is gone or broken says why, naming the file, and leaves it
  // as it is.
  void readerFailures_data() {
    // Each row names how the file is spoilt and a part of the message the reader must give for it.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("vanished") << "vanished" << "ファイルがありません";
    QTest::newRow("not SQLite") << "text" << "原稿データのファイルではないか";
    QTest::newRow("corrupt") << "garbage" << "壊れています";
  }
  void readerFailures() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("DATA.ABS");
    // In the vanished case no file is written, so the reader meets a path that does not exist.
    if (fault != "vanished") {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QByteArray b = fault == "text" ? QString("これは原稿データではありません。\n").repeated(20).toUtf8()
                                     : QByteArray("SQLite format 3", 16);
      // A fixed seed makes the same garbage bytes on every run.
      QRandomGenerator rng(7);
      if (fault == "garbage")
        for (int i = 0; i < 8192; ++i) b.append(char(rng.bounded(256)));
      f.write(b);
    }
    // For a missing file the hash is empty, and it must stay empty; that would not hold if the
    // reader created the file.
    const QByteArray before = fileHash(path);
    StoreReader reader(path);
    QSignalSpy rows(&reader, &StoreReader::RowsReady);
    QSignalSpy failed(&reader, &StoreReader::ReadFailed);
    const quint64 ticket = reader.RequestList(0);
    QTRY_COMPARE(failed.size(), 1);
    // The failure carries the ticket of the request it answers, like RowsReady does.
    QCOMPARE(failed[0][0].value<quint64>(), ticket);
    const QString text = failed[0][1].toString();
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    QVERIFY2(text.contains(message), qPrintable(text));
    QCOMPARE(rows.size(), 0);
    QCOMPARE(fileHash(path), before);
    // The folder must still be empty in the vanished case, so the reader made no file, and
    // otherwise it must hold only the original file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), fault == "vanished" ? QStringList{} : QStringList{"DATA.ABS"});
  }

  void twoStoresSideBySide() {
    QTemporaryDir a, b;
    // Separate folders and distinct connection names keep the two stores apart, so a row written
    // to one must not appear in the other.
    Database one(a.path(), "one"), two(b.path(), "two");
    one.OpenStore();
    two.OpenStore();
    QVERIFY(one.InsertMemo(memo("2150324153012", "one", "", 1)));
    QCOMPARE(one.FillMemoList(0).size(), 1);
    QCOMPARE(two.FillMemoList(0).size(), 0);
    QCOMPARE(one.ConnectionName(), QStringLiteral("one"));
  }

  // A store written by release 0.1.1 (user_version 0) opens, is brought to this release's
  // schema in place, and keeps every manuscript, blog and journal row as it was.
  void upgradesReleaseStore() {
    // The old store is copied into a temporary folder and only the copy is upgraded, so the
    // fixture stays as it is for later runs.
    QTemporaryDir dir;
    const QString path = dir.filePath("DATA.ABS");
    QVERIFY(QFile::copy(QStringLiteral(QUILLET_FIXTURES "/release-0.1.1/DATA.ABS"), path));
    // The copy is given owner read and write, since the upgrade must write to it.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    {
      Side side(path);
      // user_version 0 confirms that the copy is in its old schema before the store opens it.
      QCOMPARE(side.column("PRAGMA user_version"), QStringList{"0"});
    }
    Database db(dir.path(), QStringLiteral("upgrade-%1").arg(++connectionCounter));
    db.OpenStore();
    QVERIFY(db.HasSearchIndex());
    QCOMPARE(codesOf(db.FillMemoList(0)), (QStringList{"2240301101500", "2240305080000", "2240312000000"}));
    QCOMPARE(codesOf(db.FillMemoList(1)), QStringList{"2240310120000"});
    MEMO_INFO m;
    db.GetMemo("2240305080000", m);
    QCOMPARE(m.TITLE, QString::fromUtf8("𠮷田さんのこと"));
    QCOMPARE(m.MEMO, QString::fromUtf8("昔からの友人です。\n二行目😀👨‍👩‍👧"));
    QCOMPARE(m.CATEGORY, QStringLiteral("0240101090000"));
    QCOMPARE(m.CREATEDATE, 20240305);
    db.GetMemo("2240301101500", m);
    QCOMPARE(m.MEMO, QString::fromUtf8("今日は晴れ。𠮷野家で牛丼を食べた🍚"));
    // 𠮷 lies outside the Basic Multilingual Plane and is one code point, two UTF-16 units; it is
    // found in one title and one body.
    QCOMPARE(codesOf(db.FindMemos(QString::fromUtf8("𠮷"))), (QStringList{"2240301101500", "2240305080000"}));
    QCOMPARE(codesOf(db.FindMemos(QStringLiteral("京都府"))), QStringList{"2240310120000"});
    SITE_INFO s;
    db.GetSite("0240101090000", s);
    QCOMPARE(s.TITLE, QString::fromUtf8("日々の𠮷日記"));
    QCOMPARE(s.PASS, QString::fromUtf8("秘密🔑"));
    QCOMPARE(s.COUNT, 3);
    QCOMPARE(codesOf(db.FillSiteList(1)), QStringList{"0240102090000"});
    // Old blogs are not posted to until the user chooses how; old manuscripts have no post.
    QCOMPARE(s.POSTMETHOD, QString());
    QCOMPARE(s.BLOGID, QString());
    QCOMPARE(s.PASSVAULT, 0);
    db.GetMemo("2240310120000", m);
    QCOMPARE(m.STATE, 1);
    QCOMPARE(m.POSTID, QString());
    QCOMPARE(m.POSTURL, QString());
    QCOMPARE(m.POSTSITE, QString());
    // The journal rows held by the old store are still there after the upgrade.
    const QList<JOURNAL_ENTRY> entries = RecoveryJournal(db).Entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].TITLE, QString::fromUtf8("𠮷田さんのこと（書きかけ）"));
    QCOMPARE(entries[0].SAVEDAT, Q_INT64_C(1710000000000));
    // New rows go in and are found like the old ones.
    QVERIFY(db.InsertMemo(memo("2240401000000", QString::fromUtf8("新しい𠮷"), "", 20240401)));
    QCOMPARE(codesOf(db.FindMemos(QString::fromUtf8("𠮷"))),
             (QStringList{"2240301101500", "2240305080000", "2240401000000"}));
    db.CloseStore();

    Side side(path);
    QCOMPARE(side.column("PRAGMA user_version"), QStringList{QString::number(MainStoreSchema().version())});
    QCOMPARE(side.column("PRAGMA integrity_check"), QStringList{"ok"});
    // Worked count: three drafts and one posted manuscript from the old store plus the one
    // inserted above make five rows.
    QCOMPARE(side.column("SELECT count(*) FROM MEMOTBL"), QStringList{"5"});
    // The three post columns must be NOT NULL, yet the old manuscripts read back empty values in
    // them, as checked above.
    QCOMPARE(side.column("SELECT count(*) FROM pragma_table_info('MEMOTBL')"
                         " WHERE name IN ('POSTID', 'POSTURL', 'POSTSITE') AND \"notnull\" = 1"),
             QStringList{"3"});
    QCOMPARE(side.column("SELECT count(*) FROM pragma_table_info('SITETBL')"
                         " WHERE name IN ('POSTMETHOD', 'BLOGID', 'PASSVAULT')"),
             QStringList{"3"});
    // Upgraded once: opening again changes nothing.
    const QByteArray before = fileHash(path);
    db.OpenStore();
    db.CloseStore();
    QCOMPARE(fileHash(path), before);
  }

  // The post made from a manuscript is recorded apart from its text: storing the page again
  // (as every close does) keeps the post, so posting again updates it.
  void postRecordSurvivesStoring() {
    Database& db = fresh();
    QVERIFY(db.InsertMemo(memo("2250101000000", "題", "本文", 20250101)));
    // STATE is 1 after this call, as checked below, so marking a post also moves the manuscript
    // into the posted list.
    QVERIFY2(db.MarkPosted("2250101000000", "0250101000000", "42", "http://127.0.0.1/?p=42", 1),
             qPrintable(db.LastError()));
    MEMO_INFO m;
    db.GetMemo("2250101000000", m);
    QCOMPARE(m.POSTID, QStringLiteral("42"));
    QCOMPARE(m.POSTURL, QStringLiteral("http://127.0.0.1/?p=42"));
    QCOMPARE(m.POSTSITE, QStringLiteral("0250101000000"));
    QCOMPARE(m.STATE, 1);
    m.MEMO = QStringLiteral("書き直した本文");
    // POSTID is cleared in the record handed back, so storing it would erase the post if
    // UpdateMemo or StoreMemos wrote that column.
    m.POSTID.clear();
    QVERIFY(db.UpdateMemo(m));
    QList<MEMO_INFO*> all{&m};
    QCOMPARE(db.StoreMemos(all), QList<bool>{true});
    MEMO_INFO again;
    db.GetMemo("2250101000000", again);
    QCOMPARE(again.POSTID, QStringLiteral("42"));
    QCOMPARE(codesOf(db.FillMemoList(1)), QStringList{"2250101000000"});
    // A manuscript deleted meanwhile is not made again by the record of its post.
    QVERIFY(db.DeleteMemo("2250101000000"));
    // Marking a post for a code that has been deleted fails with that code in the message and does
    // not insert a row.
    QVERIFY(!db.MarkPosted("2250101000000", "0250101000000", "42", "http://127.0.0.1/?p=42", 1));
    QVERIFY(db.LastError().contains("2250101000000"));
    QCOMPARE(db.FillMemoList(1).size(), 0);
  }

  // How a blog is posted to is stored with it, every value bound.
  void siteKeepsPostingSettings() {
    Database& db = fresh();
    // The quotes in the title and in BLOGID are stored as given only if every value is bound as a
    // parameter.
    SITE_INFO s = site("0250101000000", QStringLiteral("ブログ'); DROP TABLE SITETBL; --"), 0);
    s.POSTMETHOD = QStringLiteral("metaweblog");
    s.BLOGID = QStringLiteral("7'");
    s.PASSVAULT = 1;
    QVERIFY(db.InsertSite(s));
    SITE_INFO r;
    db.GetSite(s.CODE, r);
    QCOMPARE(r.TITLE, s.TITLE);
    QCOMPARE(r.POSTMETHOD, s.POSTMETHOD);
    QCOMPARE(r.BLOGID, s.BLOGID);
    QCOMPARE(r.PASSVAULT, 1);
    r.POSTMETHOD.clear();
    r.PASSVAULT = 0;
    // Emptying POSTMETHOD and setting PASSVAULT back to 0 must reach the file, so an update writes
    // these fields as given and does not keep the old values.
    QVERIFY(db.UpdateSite(r));
    SITE_INFO u;
    db.GetSite(s.CODE, u);
    QCOMPARE(u.POSTMETHOD, QString());
    QCOMPARE(u.PASSVAULT, 0);
  }

  void defaultFolderBesideExecutable() {
    // A DATA folder beside the test program is made if missing, so DefaultFolder has it to find.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("DATA");
    const bool existed = QFileInfo(beside).isDir();
    QVERIFY(QDir().mkpath(beside));
    QCOMPARE(Database::DefaultFolder(), beside);
    // DefaultFolder leaves the folder it returns at mode 0700, even one that already existed.
    QCOMPARE(ModeOf(beside), 0700);
    // The folder is removed only when this test made it, so one that was there before is left
    // alone.
    if (!existed) QDir(beside).removeRecursively();
  }

  // An installed program finds no DATA/ beside it and must not make one there.
  void defaultFolderInUserDataWhenNoneBeside() {
    // The test needs no DATA beside the program, since DefaultFolder would choose that one; it
    // skips rather than remove a folder it did not make.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("DATA");
    if (QFileInfo(beside).exists()) QSKIP("a DATA folder already stands beside the test program");
    QTemporaryDir home;
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QString folder = Database::DefaultFolder();
    // XDG_DATA_HOME is restored right after the call, so no later test sees the temporary home.
    qputenv("XDG_DATA_HOME", before);
    QCOMPARE(folder, home.filePath("Quillet/DATA"));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(ModeOf(folder), 0700);
    // The lookup made nothing beside the program while choosing the user's data folder.
    QVERIFY(!QFileInfo::exists(beside));
  }

  void chooseFolder_data() {
    // The cases show that a DATA folder beside the program wins whatever the data home is, and
    // that otherwise the store goes into a fixed subfolder of the data home.
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<bool>("besideExists");
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("installed") << "/usr/bin" << false << "/home/a/.local/share"
                               << "/home/a/.local/share/Quillet/DATA";
    QTest::newRow("portable") << "/media/stick/quillet" << true << "/home/a/.local/share"
                              << "/media/stick/quillet/DATA";
    QTest::newRow("build tree") << "/src/build/bin" << true << "/root/.local/share"
                                << "/src/build/bin/DATA";
    QTest::newRow("own data home") << "/opt/quillet/bin" << false << "/data/xdg"
                                   << "/data/xdg/Quillet/DATA";
  }
  void chooseFolder() {
    QFETCH(QString, programDir);
    QFETCH(bool, besideExists);
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    // Choose takes the facts as arguments and touches no file, so every case can be tested without
    // real folders.
    QCOMPARE(storefolder::Choose(programDir, besideExists, dataHome), expected);
  }

  // Files made under a loose umask, or by an earlier release, are closed up to their owner.
  void storeFolderIsPrivate() {
    // A loose umask of 022 would give new files mode 0644 and new folders 0755; the old mask is
    // kept to be restored.
    QTemporaryDir root;
    const mode_t before = umask(022);
    const QString folder = root.filePath("share/Quillet/DATA");
    // MakePrivate creates all missing levels and leaves the last folder at 0700 despite the umask.
    QVERIFY(storefolder::MakePrivate(folder));
    QCOMPARE(ModeOf(folder), 0700);
    {
      Database db(folder, "private");
      db.OpenStore();
      QVERIFY(db.InsertMemo(memo("2150324153012", "t", "b", 1)));
      db.CloseStore();
    }
    QVERIFY(QDir().mkpath(folder + "/recovery"));
    QFile copy(folder + "/recovery/memo.json");
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.close();
    // The umask is restored once the copy exists; the copy keeps the mode it was made with.
    umask(before);
    QCOMPARE(ModeOf(copy.fileName()), 0644);  // the umask let others read it
    // As an earlier release left it.
    QVERIFY(QFile::setPermissions(folder + "/DATA.ABS", QFile::Permissions(0x6644)));
    QCOMPARE(ModeOf(folder + "/DATA.ABS"), 0644);
    // A second call on a folder that already exists walks its contents and closes up each entry.
    QVERIFY(storefolder::MakePrivate(folder));
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY(entries.contains("DATA.ABS"));
    for (const QString& name : entries) {
      const QFileInfo entry(QDir(folder).filePath(name));
      // Every entry, hidden ones included, must end at 0700 for a folder and 0600 for a file.
      QCOMPARE(ModeOf(entry.filePath()), entry.isDir() ? 0700 : 0600);
    }
    // The file inside the recovery subfolder is also closed up, so MakePrivate reaches nested
    // entries and not only the top level.
    QCOMPARE(ModeOf(folder + "/recovery/memo.json"), 0600);
  }
};

// Builds a main that runs the tests with a core application and no GUI; the .moc include supplies
// the meta-object code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
