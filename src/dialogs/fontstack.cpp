#include "fontstack.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <fontconfig/fontconfig.h>

QStringList FallbackFamilies() {
  return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Color Emoji")};
}

void InstallFontStack() {
  // Qt tries a face's substitutes, glyph by glyph, before the system's own choice: the
  // forms' fonts (set by name in the .ui files and the skin) and QScintilla's styles
  // (which keep only a family name) all fall back the same way.
  for (const char* family : {"IPAGothic", "IPAPGothic", "IPAMincho", "IPAPMincho"})
    QFont::insertSubstitutions(QString::fromLatin1(family), FallbackFamilies());
}

QFont ProgramFont(int pixelSize) {
  QFont font;
  font.setFamilies(QStringList{QString::fromLatin1(kGothicFamily)} + FallbackFamilies());
  font.setPixelSize(pixelSize);
  return font;
}

FontConfigReader::FontConfigReader()
    : thread_([ready = ready_.get_future()]() mutable {
        FcInit();
        const std::optional<QFont> font = ready.get();
        if (!font) return;  // no window to come
        QFontDatabase::families();
        // A font of this thread's own: one shared with the window's thread would have its
        // matched faces set from both threads at once.
        QFont own(font->families().value(0));
        own.setFamilies(font->families());
        if (font->pixelSize() > 0) own.setPixelSize(font->pixelSize());
        else own.setPointSizeF(font->pointSizeF());
        QFontMetrics(own).height();  // matches the face and the ones standing in for it
      }) {}

void FontConfigReader::ApplicationReady(const QFont& font) {
  if (told_) return;
  told_ = true;
  ready_.set_value(font);
}

void FontConfigReader::Wait() {
  if (!told_) {
    told_ = true;
    ready_.set_value(std::nullopt);
  }
  if (thread_.joinable()) thread_.join();
}
