// Cost of one recovery-journal write, as the writer page makes it while the user types:
// one transaction replacing the page's entry, with the store's synchronous=FULL.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "Database.h"
#include "Journal.h"

namespace {

QString Body(int bytes) {
  const QString line = QStringLiteral("今日は東京で新しいカフェを見つけました。☕ コーヒーが美味しい。\n");
  QString body;
  while (body.toUtf8().size() < bytes) body += line;
  return body;
}

void JournalWrite(benchmark::State& state) {
  QTemporaryDir dir;
  Database store(dir.path());
  store.OpenStore();
  RecoveryJournal journal(store);
  JOURNAL_ENTRY entry{RecoveryJournal::NewKey(), QString(), QString(), QStringLiteral("題名"),
                      Body(int(state.range(0))), 0};
  int n = 0;
  for (auto _ : state) {
    entry.MEMO[n++ % entry.MEMO.size()] = QChar(u'あ' + n % 40);  // a keystroke's change
    if (!journal.Write(entry)) state.SkipWithError("write failed");
  }
  state.SetLabel(std::to_string(state.range(0) / 1024) + " KB body");
}

// What the typing thread pays: handing the page's state to the journal's own thread.
void JournalPost(benchmark::State& state) {
  QTemporaryDir dir;
  Database store(dir.path());
  store.OpenStore();
  RecoveryJournal journal(store);
  JournalWriter writer(store.Folder());
  JOURNAL_ENTRY entry{RecoveryJournal::NewKey(), QString(), QString(), QStringLiteral("題名"),
                      Body(int(state.range(0))), 0};
  int n = 0;
  for (auto _ : state) {
    entry.MEMO[n++ % entry.MEMO.size()] = QChar(u'あ' + n % 40);
    writer.Post(entry);
  }
  writer.Flush();  // outside the timed loop
  state.SetLabel(std::to_string(state.range(0) / 1024) + " KB body");
}

}  // namespace

BENCHMARK(JournalPost)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(JournalWrite)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
