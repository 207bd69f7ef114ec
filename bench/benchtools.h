// What more than one benchmark program uses.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Everyday blog prose, with now and then an address and a quotation, to the given size
// in bytes of UTF-8, its lines ending in CR LF as stored.
inline QString Manuscript(qsizetype bytes) {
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

// Called while a window handles its first expose (it draws itself then): ends the process
// right after that drawing, printing "shown" and the process's own processor time, so that
// start-up probes can be timed as whole processes.
inline void EndAfterThisDrawing() {
  QTimer::singleShot(0, [] {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::printf("shown %.1f\n", cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
    std::fflush(stdout);
    std::_Exit(0);
  });
}
