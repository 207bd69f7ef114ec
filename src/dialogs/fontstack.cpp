#include "fontstack.h"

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

FontConfigReader::FontConfigReader() : thread_([] { FcInit(); }) {}
