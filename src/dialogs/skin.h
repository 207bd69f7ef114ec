// The program's look: a calm light theme for long writing sessions.
#pragma once

#include <QPalette>
#include <QProxyStyle>

class QApplication;

// Text colours for every widget, enabled and disabled. In the palette, not in a style sheet
// rule on every widget: Qt matches such a rule against each widget it polishes.
QPalette SkinPalette(QPalette base);

// Draws what the style sheet could only draw from an image, which Qt reads again for every
// state of every button it measures: a tool button's menu arrow, as a teal chevron (the
// ribbon's "新規作成" is the one tool button with a menu).
class SkinStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Dresses the application: the palette, the style and the skin's style sheet.
void ApplySkin(QApplication& app);
