// Memory over a long session: the main window's resident size after opening and closing
// writer pages, and web pages, again and again. Each round opens and closes a batch of
// pages; the resident size after each round should stay flat once the first rounds have
// filled Qt's and the engine's caches. Prints the size after each round and the growth
// per page between the second round and the last.
//
//   memory_bench [writer rounds] [web rounds]    (default 10 rounds of 10 writer pages,
//                                                 4 rounds of 5 web pages)
// QUILLET_BENCH_CLEAR_PIXMAPS=1 empties Qt's pixmap cache before each reading.
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmapCache>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "Database.h"
#include "dialog.h"
#include "fontstack.h"
#include "main.h"
#include "skin.h"

namespace {

constexpr int kWriterPagesPerRound = 10;
constexpr int kWebPagesPerRound = 5;

// Resident size in KB of the process's own memory (RssAnon: heap, stacks, images), after
// handing freed memory back to the system so that only what is still in use counts. Pages
// of mapped files (the store is read through a mapping) are the page cache's, shared and
// given back under pressure, and are left out.
long ResidentKb() {
  // Qt's pixmap cache keeps drawn widget parts up to its limit (10 MB); emptied first, the
  // growth left is what the pages themselves leave behind.
  if (qEnvironmentVariableIsSet("QUILLET_BENCH_CLEAR_PIXMAPS")) QPixmapCache::clear();
  malloc_trim(0);
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').value(0).toLong();
  return -1;
}

void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Opens `pages` pages of one kind, lets them start, and closes them again; the resident
// size after each round.
QList<long> Rounds(TMainForm& window, int kind, int rounds, int pages, int settleMs) {
  QList<long> sizes;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < pages; ++i) window.AddPage(kind, kind == PAGE_WEB ? QStringLiteral("NONE") : QString());
    RunFor(settleMs);
    while (window.PageControl->count() > 0) window.ClosePage(0);
    RunFor(settleMs);
    sizes << ResidentKb();
  }
  return sizes;
}

void Report(const char* what, const QList<long>& sizes, int pagesPerRound) {
  std::printf("%s: resident KB after each round:", what);
  for (long kb : sizes) std::printf(" %ld", kb);
  std::printf("\n");
  if (sizes.size() < 3) return;
  // The first round fills the caches; growth is counted from the second.
  const double perPage = double(sizes.last() - sizes.at(1)) / ((sizes.size() - 2) * pagesPerRound);
  std::printf("%s: %.2f KB per page after the first round (%d pages)\n", what, perPage,
              int((sizes.size() - 2) * pagesPerRound));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  // Dressed as the program dresses itself: its fonts and its skin.
  InstallFontStack();
  QApplication::setFont(ProgramFont(15));
  ApplySkin(app);
  const int writerRounds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
  const int webRounds = argc > 2 ? QByteArray(argv[2]).toInt() : 4;
  QTemporaryDir dir;
  CreateDialogForms();
  {
    Database store(dir.path());
    store.OpenStore();
    TMainForm window(&store);
    window.showMaximized();
    RunFor(100);
    std::printf("start: %ld KB\n", ResidentKb());
    Report("writer pages", Rounds(window, PAGE_WRITER, writerRounds, kWriterPagesPerRound, 20),
           kWriterPagesPerRound);
    // Ends here, with everything still held: a heap profiler then lists what the rounds left.
    if (qEnvironmentVariableIsSet("QUILLET_BENCH_END_AFTER_WRITER")) std::_Exit(0);
    if (webRounds > 0)
      Report("web pages", Rounds(window, PAGE_WEB, webRounds, kWebPagesPerRound, 1500),
             kWebPagesPerRound);
    window.close();
  }
  DestroyDialogForms();
  return 0;
}
