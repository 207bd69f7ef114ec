// Main store on a large generated store: the manuscript list and the search, each next
// to the same work done directly through SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Database.h"

namespace {

constexpr int kManuscripts = 100000;
constexpr int kBytesPerBody = 5000;  // about; each body is 4,500 to 5,500 bytes of UTF-8
constexpr int kPagesAtExit = 50;     // pages open when the program ends

// Words to search for. Their characters never occur in the generated prose, so each is
// found exactly where it was planted.
const char* const kWord1 = "鰻";          // 1 character, planted in 300 manuscripts
const char* const kWord2 = "蒟蒻";        // 2 characters, planted in 300
const char* const kWord4 = "量子暗号";    // 4 characters, planted in 100
const char* const kCommon4 = "散歩に行";  // 4 characters found in most manuscripts
const char* const kCommon2 = "散歩";      // 2 characters found in nearly every manuscript

// Prose of everyday blog Japanese, put together from a small vocabulary.
const std::vector<std::string> kSubjects = {
    "今日", "昨日", "週末", "朝", "夜", "私", "家族", "友達", "会社の先輩", "近所の人", "妻", "夫",
    "母", "父", "猫", "犬", "このブログ", "新しい店", "駅前の公園", "近くの図書館"};
const std::vector<std::string> kObjects = {
    "天気", "散歩", "仕事", "料理", "映画", "旅行", "写真", "電車", "季節", "記事", "音楽", "読書",
    "勉強", "買い物", "お弁当", "ケーキ", "コーヒー", "温泉", "桜", "紅葉", "雪", "海", "山", "川",
    "カメラ", "パソコン", "スマートフォン", "自転車", "庭の花", "部屋の掃除", "夕ご飯", "朝ご飯",
    "新聞", "雑誌", "展覧会", "コンサート", "お祭り", "花火", "ランニング", "ヨガ"};
const std::vector<std::string> kVerbs = {
    "を楽しみました", "に行きました", "を見ました", "を食べました", "について書きます",
    "を始めました", "が好きです", "を買いました", "を撮りました", "が気になります",
    "を考えています", "に出かけました", "を手伝いました", "を調べました", "を続けています"};
const std::vector<std::string> kLinks = {"は", "も", "と一緒に", "のために", "から"};
const std::vector<std::string> kTails = {
    "。", "。とても良かったです。", "。また行きたいと思います。", "。", "、",
    "。皆さんはどうですか。", "。少し疲れました。", "。\r\n", "。\r\n\r\n", "！"};

class ProseGenerator {
 public:
  explicit ProseGenerator(unsigned seed) : rng_(seed) {}
  std::string sentence() {
    std::string s = pick(kSubjects) + pick(kLinks) + pick(kObjects) + pick(kVerbs) + pick(kTails);
    if (roll(4) == 0) s = "天気が良いので散歩に行きました。" + s;
    return s;
  }
  std::string body(int bytes) {
    std::string s;
    while (static_cast<int>(s.size()) < bytes) s += sentence();
    return s;
  }
  std::string title() { return pick(kObjects) + "の話 " + std::to_string(roll(1000)); }
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  const std::string& pick(const std::vector<std::string>& v) { return v[roll(int(v.size()))]; }
  std::mt19937 rng_;
};

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    std::exit(1);
  }
}

// Builds the store once; later runs use the cached file. It is built under another
// name and renamed at the end, so an interrupted build is not taken for a good one.
QString prepareStore() {
  const QString folder = qEnvironmentVariableIsSet("QUILLET_BENCH_DIR")
                             ? qEnvironmentVariable("QUILLET_BENCH_DIR")
                             : QStringLiteral(QUILLET_BENCH_DIR);
  const QString path = QDir(folder).filePath("DATA.ABS");
  if (QFileInfo::exists(path)) return folder;

  const QString work = QDir(folder).filePath("building");
  QDir(work).removeRecursively();
  QDir().mkpath(work);
  std::fprintf(stderr, "Generating %d manuscripts in %s (once)...\n", kManuscripts, qPrintable(folder));
  QElapsedTimer timer;
  timer.start();
  {
    // The store's own schema: tables, list index, search index and its triggers.
    Database schema(work, "bench-schema");
    schema.OpenStore();
  }
  sqlite3* db = nullptr;
  check(sqlite3_open(QDir(work).filePath("DATA.ABS").toUtf8().constData(), &db), db, "open");
  check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* ins = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO MEMOTBL (CODE, CATEGORY, TITLE, MEMO, STATE, CREATEDATE,"
                           " UPDATEDATE, OPEN) VALUES (?1, '', ?2, ?3, ?4, ?5, ?6, 0)",
                           -1, &ins, nullptr),
        db, "prepare");
  ProseGenerator gen(20150324);
  std::mt19937 plant(7);
  // Manuscripts made over about ten years, a few dozen a day.
  long long seconds = 0;
  for (int i = 0; i < kManuscripts; ++i) {
    seconds += 1 + gen.roll(6300);
    const QDateTime made = QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
    const QString code = "2" + made.toString("yyMMddHHmmss");
    const QDate created = made.date();
    const QDate updated = created.addDays(gen.roll(60));
    std::string title = gen.title();
    std::string body = gen.body(kBytesPerBody - 500 + gen.roll(1000));
    // Plant the search words at random places.
    const auto put = [&](const char* word) {
      size_t at = std::uniform_int_distribution<size_t>(0, body.size() - 1)(plant);
      while (at > 0 && (static_cast<unsigned char>(body[at]) & 0xC0) == 0x80) --at;  // char start
      body.insert(at, word);
    };
    if (i % 1000 == 17) put(kWord4);
    if (i % 333 == 5) put(kWord1);
    if (i % 333 == 100) put(kWord2);
    const QByteArray c = code.toUtf8();
    sqlite3_bind_text(ins, 1, c.constData(), c.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, title.data(), int(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, body.data(), int(body.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 4, gen.roll(5) == 0 ? 1 : 0);  // one in five posted
    sqlite3_bind_int(ins, 5, created.toString("yyyyMMdd").toInt());
    sqlite3_bind_int(ins, 6, updated.toString("yyyyMMdd").toInt());
    check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
    if (i % 10000 == 9999) std::fprintf(stderr, "  %d\n", i + 1);
  }
  sqlite3_finalize(ins);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  if (!QFile::rename(QDir(work).filePath("DATA.ABS"), path)) {
    std::fprintf(stderr, "could not move the generated store to %s\n", qPrintable(path));
    std::exit(1);
  }
  QDir(work).removeRecursively();
  std::fprintf(stderr, "Generated in %.1f s, %.0f MB\n", timer.elapsed() / 1000.0,
               QFileInfo(path).size() / 1e6);
  return folder;
}

// What the benchmarks share, made in main() and gone before the application object is
// (a Database outliving it would tear down Qt SQL's connections after Qt SQL itself).
struct Bench {
  explicit Bench(const QString& folder) : folder(folder), db(folder, "bench") {
    db.OpenStore();
    check(sqlite3_open_v2(QDir(folder).filePath("DATA.ABS").toUtf8().constData(), &raw,
                          SQLITE_OPEN_READONLY, nullptr),
          raw, "open");
  }
  ~Bench() { sqlite3_close_v2(raw); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  QString folder;
  Database db;
  sqlite3* raw = nullptr;  // the same file straight through SQLite, as another program reads it
};

Bench* gBench = nullptr;  // set in main() for the run's duration

Database& store() { return gBench->db; }
sqlite3* direct() { return gBench->raw; }

// Steps a statement to its end, touching each row's text as a list would.
long long runDirect(const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(direct(), sql, -1, &st, nullptr), direct(), "prepare");
  bind(st);
  long long rows = 0;
  size_t bytes = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    bytes += size_t(sqlite3_column_bytes(st, 0)) + size_t(sqlite3_column_bytes(st, 1));
    benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
    ++rows;
  }
  check(rc, direct(), "step");
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(bytes);
  return rows;
}

void FillMemoList(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) {
    const QList<ListRow> list = store().FillMemoList(0);
    rows = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["rows"] = double(rows);
}

void DirectSelect(benchmark::State& state) {
  long long rows = 0;
  for (auto _ : state)
    rows = runDirect("SELECT CODE, TITLE FROM MEMOTBL WHERE STATE = ?1 ORDER BY UPDATEDATE, CODE",
                     [](sqlite3_stmt* st) { sqlite3_bind_int(st, 1, 0); });
  state.counters["rows"] = double(rows);
}

// The same SELECT through the SQLite API, handing each row over as Qt text, as any caller
// of a Qt program needs it: the least any list read can cost here.
void DirectSelectToQt(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(direct(),
                             "SELECT CODE, TITLE FROM MEMOTBL WHERE STATE = ?1 ORDER BY UPDATEDATE, CODE",
                             -1, &st, nullptr),
          direct(), "prepare");
    sqlite3_bind_int(st, 1, 0);
    QList<ListRow> list;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* code = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const int codeBytes = sqlite3_column_bytes(st, 0);
      const auto* title = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      const int titleBytes = sqlite3_column_bytes(st, 1);
      list.append({QString::fromUtf8(code, codeBytes), QString::fromUtf8(title, titleBytes)});
    }
    sqlite3_finalize(st);
    rows = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["rows"] = double(rows);
}

// The same SELECT through Qt's query objects, for comparison with the way lists are read.
void QtQuery(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) {
    QSqlQuery q(QSqlDatabase::database("bench", false));
    q.setForwardOnly(true);
    q.prepare("SELECT CODE, TITLE FROM MEMOTBL WHERE STATE = :STATE ORDER BY UPDATEDATE, CODE");
    q.bindValue(":STATE", 0);
    q.exec();
    QList<ListRow> list;
    while (q.next()) list.append({q.value(0).toString(), q.value(1).toString()});
    rows = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["rows"] = double(rows);
}

// The manuscripts a window of 50 open pages stores when the program ends: the first 50 of
// the store, each with its text changed so that the search index has work to do too.
QList<MEMO_INFO> pagesToStore(int round) {
  QList<MEMO_INFO> pages;
  for (const ListRow& r : store().FillMemoList(1).mid(0, kPagesAtExit)) {
    MEMO_INFO m;
    store().GetMemo(r.code, m);
    m.MEMO = m.MEMO.left(m.MEMO.size() - 1) + QString::number(round % 10);
    pages << m;
  }
  return pages;
}

// StoreMemos: all pages in one transaction with one sync.
void StoreMemosTogether(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QList<MEMO_INFO> pages = pagesToStore(++round);
    QList<MEMO_INFO*> pointers;
    for (MEMO_INFO& m : pages) pointers << &m;
    state.ResumeTiming();
    const QList<bool> stored = store().StoreMemos(pointers);
    if (stored.contains(false)) state.SkipWithError(qPrintable(store().LastError()));
  }
}

// The same pages saved one by one, each in its own transaction with its own sync.
void StoreMemosOneByOne(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QList<MEMO_INFO> pages = pagesToStore(++round);
    state.ResumeTiming();
    for (const MEMO_INFO& m : pages)
      if (!store().UpdateMemo(m)) state.SkipWithError(qPrintable(store().LastError()));
  }
}

void FindMemos(benchmark::State& state, const char* word) {
  const QString w = QString::fromUtf8(word);
  size_t rows = 0;
  for (auto _ : state) {
    const QList<ListRow> list = store().FindMemos(w);
    rows = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["rows"] = double(rows);
  state.counters["indexed"] = Database::SearchUsesIndex(w) ? 1 : 0;
}

// The search as first written: every TITLE and MEMO against LIKE '%word%'.
void LikeScan(benchmark::State& state, const char* word) {
  const std::string pattern = std::string("%") + word + "%";
  long long rows = 0;
  for (auto _ : state)
    rows = runDirect(
        "SELECT CODE, TITLE FROM MEMOTBL WHERE TITLE LIKE ?1 OR MEMO LIKE ?1"
        " ORDER BY UPDATEDATE, CREATEDATE",
        [&](sqlite3_stmt* st) {
          sqlite3_bind_text(st, 1, pattern.data(), int(pattern.size()), SQLITE_STATIC);
        });
  state.counters["rows"] = double(rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Bench bench(prepareStore());
  gBench = &bench;

  benchmark::RegisterBenchmark("List/FillMemoList", FillMemoList)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List/DirectSelect", DirectSelect)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List/DirectSelectToQt", DirectSelectToQt)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("List/QtQuery", QtQuery)->Unit(benchmark::kMillisecond);
  const struct {
    const char* name;
    const char* word;
  } words[] = {{"1char", kWord1}, {"2char", kWord2}, {"4char", kWord4}, {"4char_common", kCommon4},
               {"2char_common", kCommon2}};
  for (const auto& w : words) {
    benchmark::RegisterBenchmark((std::string("Search/FindMemos/") + w.name).c_str(), FindMemos, w.word)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Search/LikeScan/") + w.name).c_str(), LikeScan, w.word)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Exit/StoreMemos50", StoreMemosTogether)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Exit/UpdateMemo50", StoreMemosOneByOne)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBench = nullptr;
  return 0;
}
