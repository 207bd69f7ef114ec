// The program's faces and what stands in for them where they have no glyph.
#pragma once

#include <QFont>
#include <QStringList>

#include <future>
#include <optional>
#include <thread>

// The face the forms and the editor are drawn in.
inline constexpr const char* kGothicFamily = "IPAGothic";

// IPA Gothic covers JIS X 0208 and little beyond: a character from JIS X 0213 or past
// U+FFFF (𠮷, 𩸽) would show as an empty box. Each of the program's faces gets the same
// fall-back list, tried character by character: Noto Sans CJK JP (full JIS X 0213 and the
// supplementary planes), then the colour emoji face.
QStringList FallbackFamilies();
// Registers that list for every face the forms, the skin and the editor name. Runs once at
// start, before any window is made.
void InstallFontStack();
// The program's font: the Gothic face at this pixel size, falling back as above.
QFont ProgramFont(int pixelSize);

// Reading the system's font configuration (fontconfig parses every file of it), then Qt's list
// of the installed faces and the faces that stand in for the program's own, is the largest
// part of a start, and the window cannot measure or draw a word before it is done. Made first
// thing in main(), this does that work on a thread of its own: the configuration at once,
// while the application object connects to the display, and Qt's part once ApplicationReady()
// says the application object exists. Wait() before the first window is built. fontconfig
// keeps one configuration for the process and Qt one list of faces (behind its own lock),
// whichever thread makes them.
class FontConfigReader {
 public:
  FontConfigReader();
  ~FontConfigReader() { Wait(); }
  FontConfigReader(const FontConfigReader&) = delete;
  FontConfigReader& operator=(const FontConfigReader&) = delete;
  // The application object exists; `font` is the one the window draws in.
  void ApplicationReady(const QFont& font);
  void Wait();

 private:
  std::promise<std::optional<QFont>> ready_;
  bool told_ = false;
  std::thread thread_;
};
