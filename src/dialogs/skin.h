// The program's look: a calm light theme for long writing sessions.
//
// Two parts. The main window's chrome (the ribbon, the side bar's titles, the status bar) is
// drawn by the program's style, which costs no more than Qt's own. The forms (pages, dialogs,
// panes, menus) are dressed by a style sheet: with any application style sheet Qt's style
// sheet style takes part in polishing, measuring and drawing every widget, a few
// milliseconds of every start, so the program applies it once its window is on the screen.
#pragma once

#include <QPalette>
#include <QProxyStyle>

class QApplication;
class QWidget;

// Text colours for every widget, enabled and disabled. In the palette, not in a style sheet
// rule on every widget: Qt matches such a rule against each widget it polishes.
QPalette SkinPalette(QPalette base);

// The colours the style draws the chrome in. Text keeps WCAG AA contrast (4.5:1) on what it
// stands on; test_accessibility checks it.
namespace chrome {
inline constexpr QRgb kText = 0xFF24343A;          // the palette's text colour
inline constexpr QRgb kWindow = 0xFFEEF3F4;        // the main window, behind the ribbon
inline constexpr QRgb kLine = 0xFFC9D7DA;
inline constexpr QRgb kTopRule = 0xFFBCBCBC;       // along the window's top edge
inline constexpr QRgb kTabText = 0xFF4C636A;       // a ribbon tab's caption
inline constexpr QRgb kTabHotText = 0xFF176B70;    // ... hovered or selected
inline constexpr QRgb kTabHot = 0xFFD6E6E9;
inline constexpr QRgb kTabSelected = 0xFFFFFFFF;
inline constexpr QRgb kButtonHot = 0xFFE0F1F1;     // a ribbon button under the pointer
inline constexpr QRgb kButtonHotLine = 0xFFA8D4D6;
inline constexpr QRgb kButtonDown = 0xFFC6E6E7;    // pressed, checked or its menu open
inline constexpr QRgb kButtonDownLine = 0xFF7FBFC2;
inline constexpr QRgb kChevron = 0xFF1D4F5C;
inline constexpr QRgb kSideBar = 0xFFF4F8F8;
inline constexpr QRgb kTitleTop = 0xFFFFFFFF;      // a side bar title, top to bottom
inline constexpr QRgb kTitleBottom = 0xFFEAF1F2;
inline constexpr QRgb kTitleHot = 0xFFE0F1F1;
inline constexpr QRgb kTitleOpen = 0xFFFFFFFF;
inline constexpr QRgb kTitleOpenText = 0xFF176B70;
inline constexpr QRgb kTitleOpenMark = 0xFFEF8E3B;
inline constexpr QRgb kTitleRule = 0xFFD3DFE1;
inline constexpr QRgb kStatusText = 0xFF566B73;
inline constexpr QRgb kStatusBar = 0xFFE6EEF0;
}  // namespace chrome

// Marks a widget as a part of the chrome the style draws. Set before the widget is shown.
enum class Chrome {
  None,
  Ribbon,        // the ribbon's tab widget: its tabs and every tool button on its pages
  SideBar,       // the side bar's panel
  SideBarTitle,  // a side bar item's title button (checkable)
  RibbonPart,    // set by the style when it polishes the ribbon's tab bar and buttons
};
void SetChrome(QWidget* widget, Chrome part);

class SkinStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
};

// The style, the palette and the chrome's colours: enough for the main window.
void ApplySkinStyle();
// The forms' style sheet, now.
void ApplySkinSheet(QApplication& app);
// The forms' style sheet once `window` (shown) has been drawn for the first time, or at once when
// EnsureSkinSheet() is called before that (a form is about to be made).
void ApplySkinSheetAfterFirstDrawing(QApplication& app, QWidget* window);
void EnsureSkinSheet();
// Both parts at once, for a program or test that shows forms from the start.
void ApplySkin(QApplication& app);
