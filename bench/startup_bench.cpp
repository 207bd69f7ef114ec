// Start-up to the first shown main window, in fresh processes: the program as built (Qt
// WebEngine is loaded only when the first web page opens) next to the same program with Qt
// WebEngine linked into the executable, with the libraries in the page cache and with them
// dropped from it first (as after a reboot); and the cost of the first web page itself.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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

struct Timing {
  double wallMs = -1;  // negative when the line never came
  double cpuMs = 0;    // the probe's own processor time (user and system) until then
};

// Processor time a running process has used so far, from /proc (10 ms resolution).
double CpuMs(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // Fields after the command name, which is in parentheses and may hold blanks.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();  // utime, stime
  return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// Times the probe from its start to its line `until`. A probe that ends right after that
// line gives its own processor time on it ("shown 42.0"), read before it ends.
Timing TimeProbe(const char* program, const QStringList& args, const QByteArray& until) {
  QProcess probe;
  probe.setProcessEnvironment(ProbeEnvironment());
  probe.setProcessChannelMode(QProcess::SeparateChannels);
  probe.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  probe.start(QString::fromUtf8(program), args);
  Timing timing;
  QByteArray seen;
  while (probe.waitForReadyRead(30000)) {
    seen += probe.readAllStandardOutput();
    const qsizetype at = seen.indexOf(until);
    const qsizetype end = at < 0 ? -1 : seen.indexOf('\n', at);
    if (end >= 0) {
      timing.wallMs = clock.nsecsElapsed() / 1e6;
      bool own = false;
      const double cpu = seen.mid(at + until.size(), end - at - until.size()).trimmed().toDouble(&own);
      timing.cpuMs = own ? cpu : CpuMs(probe.processId());
      break;
    }
  }
  if (!probe.waitForFinished(30000)) probe.kill();
  return timing;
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
  static QSet<QString> warmed;
  // Untimed, once per probe and mode: brings the libraries into the page cache.
  const QString key = QString::fromUtf8(program) + args.join(QLatin1Char(' '));
  if (!warmed.contains(key)) {
    warmed.insert(key);
    TimeProbe(program, args, until);
  }
  for (auto _ : state) {
    if (cold) Evict(files);
    const Timing timing = TimeProbe(program, args, until);
    if (timing.wallMs < 0) {
      state.SkipWithError("the probe did not report");
      return;
    }
    state.SetIterationTime(timing.wallMs / 1000.0);
    state.counters["probe_cpu_ms"] = timing.cpuMs;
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

// The program's start against a bare Qt main window shown maximized, one of each in turn in
// every round, so both meet the same machine; each ends right after its first drawing.
// The program finds its store made by an earlier start, as on every day but the first
// (FirstStart: a new store each time).
void StartUp_AgainstBareWindow(benchmark::State& state, QStringList probeArgs) {
  static QTemporaryDir storeFolder;
  if (!probeArgs.contains(QStringLiteral("--first-start")))
    probeArgs << QStringLiteral("--store") << storeFolder.path();
  TimeProbe(BARE_WINDOW, {}, "shown");  // untimed: fills the page cache (and makes the store)
  TimeProbe(PROBE, probeArgs, "shown");
  for (auto _ : state) {
    const Timing bare = TimeProbe(BARE_WINDOW, {}, "shown");
    const Timing program = TimeProbe(PROBE, probeArgs, "shown");
    if (bare.wallMs < 0 || program.wallMs < 0) {
      state.SkipWithError("a probe did not report");
      return;
    }
    state.SetIterationTime(program.wallMs / 1000.0);
    state.counters["bare_ms"] = bare.wallMs;
    state.counters["ratio"] = program.wallMs / bare.wallMs;
    state.counters["probe_cpu_ms"] = program.cpuMs;
    state.counters["bare_cpu_ms"] = bare.cpuMs;
    state.counters["cpu_ratio"] = bare.cpuMs > 0 ? program.cpuMs / bare.cpuMs : 0;
  }
}

// One start per repetition; the fastest start is the least disturbed by other work on
// the machine, so it is reported next to the median.
void Configure(benchmark::internal::Benchmark* b) {
  b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(15)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
      });
}

// A pair of starts takes a tenth of a second: more rounds give a steadier median ratio.
void ConfigurePairs(benchmark::internal::Benchmark* b) {
  Configure(b);
  b->Repetitions(31);
}

}  // namespace

BENCHMARK_CAPTURE(StartUp_AgainstBareWindow, AsBuilt, QStringList{"--exit-at-map"})
    ->Apply(ConfigurePairs);
BENCHMARK_CAPTURE(StartUp_AgainstBareWindow, Dressed, QStringList{"--exit-when-dressed"})
    ->Apply(ConfigurePairs);
BENCHMARK_CAPTURE(StartUp_AgainstBareWindow, FirstStart,
                  QStringList{"--exit-at-map", "--first-start"})
    ->Apply(ConfigurePairs);
BENCHMARK_CAPTURE(StartUp_AgainstBareWindow, SharedGlAtStart,
                  QStringList{"--exit-at-map", "--share-gl-at-start"})
    ->Apply(ConfigurePairs);
BENCHMARK(StartUp_AsBuilt)->Apply(Configure);
BENCHMARK(StartUp_WebEngineLinked)->Apply(Configure);
BENCHMARK(ColdStartUp_AsBuilt)->Apply(Configure);
BENCHMARK(ColdStartUp_WebEngineLinked)->Apply(Configure);
BENCHMARK(FirstWebPage_AsBuilt)->Apply(Configure);
BENCHMARK(FirstWebPage_WebEngineLinked)->Apply(Configure);

BENCHMARK_MAIN();
