// The main window as the user meets it, in this process: closing it with many open pages
// against one page, and the manuscript list pane from its opening to its first drawing.
// Each benchmark measures both of its sides in every round, one after the other, so both
// meet the same machine; the counters give the other side and the ratio of each round.
//
// The store is store_bench's generated one (100,000 manuscripts) when it exists
// (QUILLET_BENCH_DIR or store_bench's folder); otherwise a small one made in a temporary
// folder, which says so on stderr.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListView>
#include <QToolButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "Database.h"
#include "dialog.h"
#include "frameBlogList.h"
#include "main.h"
#include "sidebar.h"
#include "writer.h"

namespace {

constexpr int kManyPages = 50;
constexpr int kSmallStore = 200;  // manuscripts in the store made when there is no large one

struct Setup {
  QString folder;
  QStringList codes;  // manuscripts to open, drafts
};
Setup* gSetup = nullptr;

// Runs the event loop until done() holds (or 60 s pass).
template <typename Done>
bool RunUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 60000) return false;
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

TFrameBlog* OpenListPane(TMainForm& window) {
  window.sFrameBar1->OpenItem(1);
  TFrameBlog* pane = window.MemoListPane();
  if (!pane || !RunUntil([pane] { return !pane->Loading(); })) return nullptr;
  return pane;
}

// A window with `pages` manuscripts open (with one character typed into each, when asked)
// and, when asked, the list pane open; then the time from the title bar's close to the
// window's end.
// The time from the close to the window leaving the screen.
class HideWatch : public QObject {
 public:
  explicit HideWatch(const QElapsedTimer& clock) : clock_(clock) {}
  double hiddenMs = -1;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide && hiddenMs < 0) hiddenMs = clock_.nsecsElapsed() / 1e6;
    return false;
  }

 private:
  const QElapsedTimer& clock_;
};

struct Closing {
  double hiddenMs = -1;  // until the window is off the screen: what the user waits for
  double endMs = -1;     // until the window and its pages are gone and the store is closed
};

Closing CloseWithPages(int pages, bool listPane, bool typed) {
  // A connection of its own, closed at the end as the program's end closes it.
  static int round = 0;
  Database store(gSetup->folder, QStringLiteral("round-%1").arg(++round));
  store.OpenStore();
  auto window = std::make_unique<TMainForm>(&store);
  window->showMaximized();
  if (listPane && !OpenListPane(*window)) return {};
  for (int i = 0; i < pages; ++i) {
    auto* page = dynamic_cast<TFormWriter*>(
        window->AddPage(PAGE_WRITER, gSetup->codes.at(i % gSetup->codes.size())));
    if (!page) return {};
    if (!typed) continue;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    QCoreApplication::sendEvent(page->RichEdit, &press);
  }
  RunUntil([] { return true; });  // the window draws its pages once
  QElapsedTimer clock;
  HideWatch watch(clock);
  window->installEventFilter(&watch);
  clock.start();
  window->close();  // what the title bar's close does
  window.reset();   // and the program's end after it: the window goes, the journal is written,
  store.CloseStore();  // the store is closed
  return Closing{watch.hiddenMs, clock.nsecsElapsed() / 1e6};
}

void Close(benchmark::State& state) {
  const bool listPane = state.range(0) != 0;
  const bool typed = state.range(1) != 0;
  for (auto _ : state) {
    const Closing one = CloseWithPages(1, listPane, typed);
    const Closing many = CloseWithPages(kManyPages, listPane, typed);
    if (one.hiddenMs < 0 || many.hiddenMs < 0) {
      state.SkipWithError("a page or the list pane did not open, or the window stayed");
      return;
    }
    state.SetIterationTime(many.hiddenMs / 1000.0);
    state.counters["one_page_ms"] = one.hiddenMs;
    state.counters["ratio"] = many.hiddenMs / one.hiddenMs;
    state.counters["end_ms"] = many.endMs;
    state.counters["one_page_end_ms"] = one.endMs;
    state.counters["end_ratio"] = many.endMs / one.endMs;
  }
}

// Times a click on "原稿一覧" until the list view has drawn rows.
class ListDrawn : public QObject {
 public:
  ListDrawn(const QElapsedTimer& clock, QAbstractItemView* view) : clock_(clock), view_(view) {
    view->viewport()->installEventFilter(this);
  }
  double drawnMs = -1;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && drawnMs < 0 && view_->model()->rowCount() > 0) {
      // The rows are drawn while this event is handled; the time is taken right after.
      QTimer::singleShot(0, this, [this] { drawnMs = clock_.nsecsElapsed() / 1e6; });
      drawnMs = 0;
    }
    return false;
  }

 private:
  const QElapsedTimer& clock_;
  QAbstractItemView* view_;
};

double OpenListPaneOnce(TMainForm& window) {
  QElapsedTimer clock;
  clock.start();
  window.sFrameBar1->Title(1)->click();
  TFrameBlog* pane = window.MemoListPane();
  if (!pane) return -1;
  ListDrawn drawn(clock, pane->lstMeisai());
  if (!RunUntil([&] { return drawn.drawnMs > 0; })) return -1;
  const double ms = drawn.drawnMs;
  RunUntil([pane] { return !pane->Loading(); });
  window.sFrameBar1->Title(1)->click();  // closed again
  return ms;
}

// The list's SELECT run by the sqlite3 program, its rows written to /dev/null.
double SqliteCli(const QString& storeFile) {
  QProcess cli;
  cli.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  cli.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-readonly"), storeFile,
             QStringLiteral("SELECT CODE, TITLE FROM MEMOTBL WHERE STATE = 0 ORDER BY UPDATEDATE, CODE")});
  if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return -1;
  return clock.nsecsElapsed() / 1e6;
}

void ListPane(benchmark::State& state) {
  Database store(gSetup->folder, QStringLiteral("list"));
  store.OpenStore();
  TMainForm window(&store);
  window.showMaximized();
  RunUntil([] { return true; });
  const QString file = store.FilePath();
  OpenListPaneOnce(window);  // untimed: the store's pages into the cache
  SqliteCli(file);
  for (auto _ : state) {
    const double cli = SqliteCli(file);
    const double pane = OpenListPaneOnce(window);
    if (cli < 0 || pane < 0) {
      state.SkipWithError("the sqlite3 program or the list pane failed");
      return;
    }
    state.SetIterationTime(pane / 1000.0);
    state.counters["sqlite3_ms"] = cli;
    state.counters["ratio"] = pane / cli;
  }
}

QString StoreFolder() {
  const QByteArray env = qgetenv("QUILLET_BENCH_DIR");
  return env.isEmpty() ? QStringLiteral(QUILLET_BENCH_DIR) : QString::fromLocal8Bit(env);
}

QStringList DraftCodes(Database& store) {
  QStringList codes;
  for (const ListRow& row : store.FillMemoList(0)) {
    codes << row.code;
    if (codes.size() == kManyPages) break;
  }
  return codes;
}

void FillSmallStore(Database& store) {
  QList<MEMO_INFO> memos(kSmallStore);
  QList<MEMO_INFO*> pointers;
  for (int i = 0; i < kSmallStore; ++i) {
    memos[i].TITLE = QStringLiteral("散歩の話 %1").arg(i);
    memos[i].MEMO = QStringLiteral("天気が良いので散歩に行きました。").repeated(150);
    memos[i].CREATEDATE = memos[i].UPDATEDATE = 20240101;
    pointers << &memos[i];
  }
  store.StoreMemos(pointers);
}

void Configure(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(11)
      ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  QTemporaryDir scratch;
  QString folder = StoreFolder();
  const bool large = QFileInfo::exists(QDir(folder).filePath(QStringLiteral("DATA.ABS")));
  if (!large) {
    std::fprintf(stderr, "no generated store in %s (run store_bench once): a store of %d "
                 "manuscripts in a temporary folder instead\n",
                 qPrintable(folder), kSmallStore);
    folder = scratch.path();
  }
  CreateDialogForms();
  {
    Database store(folder);
    store.OpenStore();
    if (!large) FillSmallStore(store);
    Setup setup{folder, DraftCodes(store)};
    gSetup = &setup;
    benchmark::RegisterBenchmark("Close/50PagesAgainst1", Close)->Args({0, 0})->Apply(Configure);
    benchmark::RegisterBenchmark("Close/50PagesAgainst1/ListPaneOpen", Close)
        ->Args({1, 0})->Apply(Configure);
    benchmark::RegisterBenchmark("Close/50PagesAgainst1/Typed", Close)->Args({0, 1})->Apply(Configure);
    benchmark::RegisterBenchmark("List/OpenPaneAgainstSqlite3", ListPane)->Apply(Configure);
    benchmark::RunSpecifiedBenchmarks();
    gSetup = nullptr;
    store.CloseStore();
  }
  DestroyDialogForms();
  benchmark::Shutdown();
  return 0;
}
