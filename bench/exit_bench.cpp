// Ending the program with N changed writer pages while another program holds the store's
// write lock: every page is refused and kept (copy and journal). The first refusal waits
// the store's busy timeout; the others must not each wait again, so the time should stay
// near one timeout whatever N is. NoLock is the same end with a free store.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>
#include <sqlite3.h>

#include "Database.h"
#include "dialog.h"
#include "main.h"
#include "writer.h"

namespace {

QApplication* App() {
  static int argc = 1;
  static char name[] = "exit_bench";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto a = std::make_unique<QApplication>(argc, argv);
    CreateDialogForms();
    return a;
  }();
  return app.get();
}

void EndWithPages(benchmark::State& state, bool locked) {
  App();
  const int pages = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    Database store(dir.path(), QStringLiteral("exit-bench"));
    store.OpenStore();
    auto window = std::make_unique<TMainForm>(&store);
    for (int i = 0; i < pages; ++i) {
      auto* page = dynamic_cast<TFormWriter*>(window->AddPage(PAGE_WRITER, QString()));
      page->edtTitle->setText(QStringLiteral("頁%1").arg(i));
      page->RichEdit->SetText(QStringLiteral("本文").repeated(200));
    }
    sqlite3* holder = nullptr;
    if (locked) {
      sqlite3_open_v2(store.FilePath().toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    state.ResumeTiming();
    window->close();
    window.reset();  // the journal's last writes included
    state.PauseTiming();
    if (holder) {
      sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close_v2(holder);
    }
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(pages) + " pages");
}

void LockedStore(benchmark::State& state) { EndWithPages(state, true); }
void NoLock(benchmark::State& state) { EndWithPages(state, false); }

}  // namespace

BENCHMARK(LockedStore)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(NoLock)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
