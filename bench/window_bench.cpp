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

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QListView>
#include <QToolButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

#include "Database.h"
#include "benchtools.h"
#include "dialog.h"
#include "frameBlogList.h"
#include "editor.h"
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

// Runs the event loop for a while: whatever was waiting (drawing included) is done.
void Settle() {
  QEventLoop loop;
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
}

// A writer page on the screen with a manuscript of the given size, the caret at the end of
// a line in its middle.
struct ScreenPage {
  TFormWriter* page = nullptr;
  ScreenPage(TMainForm& window, qsizetype bytes) {
    page = dynamic_cast<TFormWriter*>(window.AddPage(PAGE_WRITER, QString()));
    if (!page) return;
    page->edtTitle->setText(QStringLiteral("計測"));
    page->RichEdit->SetText(Manuscript(bytes));
    const long middle = page->RichEdit->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) / 2;
    const long line = page->RichEdit->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, middle);
    page->RichEdit->SendScintilla(
        QsciScintillaBase::SCI_GOTOPOS,
        page->RichEdit->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line));
    page->RichEdit->setFocus();
    RunUntil([] { return true; });
  }
};

// Counts the paint events of a widget.
class PaintCount : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One keystroke as the user meets it: from the key until the window has drawn the text
// again and waits for input. The drawing comes on the window's next update (a few
// milliseconds later, the same for any manuscript), so the window thread's processor time
// is what is counted: the edit, the page's work for it and the drawing.
double KeyToLastDrawing(QWidget* editor, int key, const QString& text) {
  PaintCount count;
  static_cast<QAbstractScrollArea*>(editor)->viewport()->installEventFilter(&count);
  const double start = ThreadCpuMs();
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(editor, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(editor, &release);
  double doneMs = -1;
  QEventLoop loop;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  // Idle again after the text was drawn: everything the key caused is done.
  const auto idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
    if (count.paints == 0) return;
    doneMs = ThreadCpuMs() - start;
    loop.quit();
  });
  QTimer::singleShot(500, &loop, &QEventLoop::quit);  // never drawn: reported as a failure
  loop.exec();
  QObject::disconnect(idle);
  return doneMs;
}

// "a" typed and taken back with Backspace, on a page of 1 MB and on one of 1 KB, by turns.
void KeystrokeOnScreen(benchmark::State& state) {
  Database store(gSetup->folder, QStringLiteral("keys"));
  store.OpenStore();
  auto window = std::make_unique<TMainForm>(&store);
  window->showMaximized();
  ScreenPage small(*window, 1 << 10);
  ScreenPage large(*window, 1 << 20);
  if (!small.page || !large.page) {
    state.SkipWithError("a writer page did not open");
    return;
  }
  const auto stroke = [&](ScreenPage& p) {
    window->PageControl->setCurrentWidget(p.page);
    p.page->RichEdit->setFocus();
    Settle();  // the page is drawn whole once it shows; that is not the keystroke's
    const double typed = KeyToLastDrawing(p.page->RichEdit, Qt::Key_A, QStringLiteral("a"));
    const double back = KeyToLastDrawing(p.page->RichEdit, Qt::Key_Backspace, QString());
    return (typed + back) / 2;
  };
  for (int i = 0; i < 3; ++i) stroke(small), stroke(large);  // untimed: caches warm
  for (auto _ : state) {
    const double kb = stroke(small);
    const double mb = stroke(large);
    if (kb < 0 || mb < 0) {
      state.SkipWithError("the page was not drawn after a key");
      return;
    }
    state.SetIterationTime(mb / 1000.0);
    state.counters["1KB_ms"] = kb;
    state.counters["ratio"] = mb / kb;
  }
  // Nothing of this is meant for the store.
  large.page->RichEdit->SetText(QString());
  large.page->edtTitle->clear();
  small.page->RichEdit->SetText(QString());
  small.page->edtTitle->clear();
  window->close();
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
    benchmark::RegisterBenchmark("Keystroke/OnScreen1MBAgainst1KB", KeystrokeOnScreen)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks();
    gSetup = nullptr;
    store.CloseStore();
  }
  DestroyDialogForms();
  benchmark::Shutdown();
  return 0;
}
