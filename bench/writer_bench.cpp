// Cost of one keystroke in the writer page's body (the edit with its highlighting, and the
// character and line counts in the status bar) on manuscripts of 1 KB, 100 KB and 1 MB.
// The counts are kept line by line, so the cost should not grow with the manuscript;
// CountFromScratch shows what counting the whole text on every keystroke would cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <memory>

#include "stringfunction.h"
#include "writer.h"

namespace {

// Everyday blog prose, with now and then an address and a quotation, to the given size
// in bytes of UTF-8.
QString Manuscript(qsizetype bytes) {
  const QStringList lines{
      QStringLiteral("今日は朝から雨が降っていたので、駅前の喫茶店で本を読んで過ごしました。"),
      QStringLiteral("店主さんのおすすめは \"季節のブレンド\" で、少し酸味があって美味しい。"),
      QStringLiteral("詳しくは https://example.jp/blog/2015/03/24/cafe を見てください。"),
      QStringLiteral("午後は晴れたので公園を散歩して、桜のつぼみを写真に撮りました 😀"),
      QStringLiteral("感想やご質問は mail@example.jp までお気軽にどうぞ。"),
  };
  QString text;
  qsizetype size = 0;
  for (int i = 0; size < bytes; ++i) {
    const QString& line = lines[i % lines.size()];
    text += line + QStringLiteral("\r\n");
    size += line.toUtf8().size() + 2;
  }
  return text;
}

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
