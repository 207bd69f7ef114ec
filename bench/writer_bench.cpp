// Cost of one keystroke in the writer page's body (the edit with its highlighting, and the
// character and line counts in the status bar) on manuscripts of 1 KB, 100 KB and 1 MB.
// The counts are kept line by line, so the cost should not grow with the manuscript;
// CountFromScratch shows what counting the whole text on every keystroke would cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <memory>

#include "benchtools.h"
#include "stringfunction.h"
#include "writer.h"

namespace {

struct Page {
  std::unique_ptr<TFormWriter> page;
  explicit Page(qsizetype bytes) {
    page = std::make_unique<TFormWriter>();
    page->resize(900, 600);
    page->RichEdit->SetText(Manuscript(bytes));
    // Type in the middle of the manuscript, at the end of a line.
    const long middle = page->RichEdit->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) / 2;
    const long line = page->RichEdit->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, middle);
    page->RichEdit->SendScintilla(
        QsciScintillaBase::SCI_GOTOPOS,
        page->RichEdit->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line));
  }
  void Key(int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(page->RichEdit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(page->RichEdit, &release);
  }
};

// One iteration is one keystroke: "a" typed, then taken back with Backspace.
void Keystroke(benchmark::State& state) {
  Page p(state.range(0));
  const QString before = p.page->StatsText(0);
  bool typed = false;
  for (auto _ : state) {
    if (typed) p.Key(Qt::Key_Backspace, QString());
    else p.Key(Qt::Key_A, QStringLiteral("a"));
    typed = !typed;
  }
  if (typed) p.Key(Qt::Key_Backspace, QString());
  if (p.page->StatsText(0) != before) state.SkipWithError("the count drifted");
}

void CountFromScratch(benchmark::State& state) {
  const QString text = Manuscript(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(CountChars(text));
}

}  // namespace

BENCHMARK(Keystroke)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(CountFromScratch)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The application object lives in main(), so it goes before the program's statics do (one
// kept in a static outlived Qt's own and crashed the program at exit).
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
