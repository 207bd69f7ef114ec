// Start-up to the first shown main window, in fresh processes: the program as built (Qt
// WebEngine is loaded only when the first web page opens) next to the same program with Qt
// WebEngine linked into the executable; and the cost of the first web page itself.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

QProcessEnvironment ProbeEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // On a display when there is one (the real platform plugin is part of start-up),
  // otherwise on the offscreen platform.
  if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  return env;
}

// Milliseconds from starting the probe to its line `until`; negative when it never came.
double TimeProbe(const char* program, const QStringList& args, const QByteArray& until) {
  QProcess probe;
  probe.setProcessEnvironment(ProbeEnvironment());
  probe.setProcessChannelMode(QProcess::SeparateChannels);
  probe.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  probe.start(QString::fromUtf8(program), args);
  double elapsed = -1;
  QByteArray seen;
  while (probe.waitForReadyRead(30000)) {
    seen += probe.readAllStandardOutput();
    if (seen.contains(until + '\n')) {
      elapsed = clock.nsecsElapsed() / 1e6;
      break;
    }
  }
  if (!probe.waitForFinished(30000)) probe.kill();
  return elapsed;
}

void Run(benchmark::State& state, const char* program, const QStringList& args,
         const QByteArray& until) {
  TimeProbe(program, args, until);  // untimed: brings the libraries into the page cache
  for (auto _ : state) {
    const double ms = TimeProbe(program, args, until);
    if (ms < 0) {
      state.SkipWithError("the probe did not report");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
  }
}

void StartUp_AsBuilt(benchmark::State& state) { Run(state, PROBE, {}, "shown"); }
void StartUp_WebEngineLinked(benchmark::State& state) {
  Run(state, PROBE_WEBENGINE, {}, "shown");
}
void FirstWebPage_AsBuilt(benchmark::State& state) {
  Run(state, PROBE, {QStringLiteral("--first-web")}, "web");
}
void FirstWebPage_WebEngineLinked(benchmark::State& state) {
  Run(state, PROBE_WEBENGINE, {QStringLiteral("--first-web")}, "web");
}

}  // namespace

BENCHMARK(StartUp_AsBuilt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(StartUp_WebEngineLinked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FirstWebPage_AsBuilt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(FirstWebPage_WebEngineLinked)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

BENCHMARK_MAIN();
