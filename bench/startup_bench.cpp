// Start-up to the first shown main window, in fresh processes: the program as built (Qt
// WebEngine is loaded only when the first web page opens) next to the same program with Qt
// WebEngine linked into the executable, with the libraries in the page cache and with them
// dropped from it first (as after a reboot); and the cost of the first web page itself.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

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

// The files a start reads: both probes and every library the WebEngine-linked one needs
// (a superset of the other's).
QStringList StartFiles() {
  QStringList files{QStringLiteral(PROBE), QStringLiteral(PROBE_WEBENGINE)};
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {QStringLiteral(PROBE_WEBENGINE)});
  ldd.waitForFinished(10000);
  static const QRegularExpression path(QStringLiteral("=> (/\\S+)"));
  for (const auto& m : path.globalMatch(QString::fromLocal8Bit(ldd.readAllStandardOutput())))
    files << m.captured(1);
  return files;
}

// Drops these files from the page cache, as after a reboot (pages that another running
// program has mapped stay).
void Evict(const QStringList& files) {
  for (const QString& file : files) {
    const int fd = ::open(file.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

void Run(benchmark::State& state, const char* program, const QStringList& args,
         const QByteArray& until, bool cold = false) {
  static const QStringList files = StartFiles();
  TimeProbe(program, args, until);  // untimed: brings the libraries into the page cache
  for (auto _ : state) {
    if (cold) Evict(files);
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
void ColdStartUp_AsBuilt(benchmark::State& state) { Run(state, PROBE, {}, "shown", true); }
void ColdStartUp_WebEngineLinked(benchmark::State& state) {
  Run(state, PROBE_WEBENGINE, {}, "shown", true);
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
BENCHMARK(ColdStartUp_AsBuilt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(ColdStartUp_WebEngineLinked)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK(FirstWebPage_AsBuilt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(FirstWebPage_WebEngineLinked)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

BENCHMARK_MAIN();
