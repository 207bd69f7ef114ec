#include "skin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <QWindow>

namespace {

QColor Rgb(QRgb rgb) { return QColor::fromRgb(rgb); }

const QColor kText = Rgb(chrome::kText);
const QColor kDisabledText(0xA3, 0xB1, 0xB5);

constexpr const char* kChromeProperty = "skinChrome";

void SetText(QPalette& palette, QPalette::ColorGroup group, const QColor& colour) {
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(group, role, colour);
  // A field's hint in the text colour at half strength, as Qt derives it.
  QColor hint = colour;
  hint.setAlpha(128);
  palette.setColor(group, QPalette::PlaceholderText, hint);
}

Chrome ChromeOf(const QWidget* widget) {
  return widget ? Chrome(widget->property(kChromeProperty).toInt()) : Chrome::None;
}

// Whether the widget is inside the ribbon (its tab bar, or a button on one of its pages).
// Asked once, when the widget is polished: drawing asks ChromeOf(widget) == RibbonPart.
bool InRibbon(const QWidget* widget) {
  for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w;
       w = w->isWindow() ? nullptr : w->parentWidget())
    if (ChromeOf(w) == Chrome::Ribbon) return true;
  return false;
}

// A rounded outline; with openBottom, rounded at the top only and open at the bottom (a tab
// standing on its page).
QPainterPath Outline(const QRectF& rect, qreal radius, bool openBottom) {
  QPainterPath path;
  if (!openBottom) {
    path.addRoundedRect(rect, radius, radius);
    return path;
  }
  path.moveTo(rect.bottomLeft());
  path.lineTo(rect.left(), rect.top() + radius);
  path.arcTo(QRectF(rect.left(), rect.top(), 2 * radius, 2 * radius), 180, -90);
  path.lineTo(rect.right() - radius, rect.top());
  path.arcTo(QRectF(rect.right() - 2 * radius, rect.top(), 2 * radius, 2 * radius), 90, -90);
  path.lineTo(rect.bottomRight());
  return path;
}

// A box with a 1 px border (drawn or not) and rounded corners, as the skin draws its buttons
// and tabs: filled up to the middle of its border, the way Qt's style sheets fill one.
void DrawBox(QPainter* painter, const QRect& box, qreal radius, const QBrush& fill,
             const QColor& border, bool openBottom = false) {
  const QPainterPath path = Outline(
      QRectF(box).adjusted(0.5, 0.5, -0.5, openBottom ? 0 : -0.5), radius - 0.5, openBottom);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
  painter->setBrush(fill);
  painter->drawPath(path);
  painter->restore();
}

QLinearGradient Vertical(const QRectF& box, const QColor& top, const QColor& bottom) {
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  return gradient;
}

// The ribbon's tabs: 80 px of caption at least, 14 px on each side, 8 px apart.
constexpr int kRibbonTabMinText = 80;
constexpr QMargins kRibbonTabMargin(8, 4, 2, 0);
constexpr QMargins kRibbonTabPadding(14 + 1, 8 + 1, 14 + 1, 9);  // with the 1 px border

QRect RibbonTabBox(const QRect& tab) { return tab.marginsRemoved(kRibbonTabMargin); }

// The ribbon's buttons: a 1 px border, 4 px across and 2 px down inside it.
constexpr QMargins kRibbonButtonInside(5, 3, 5, 3);
constexpr int kIndicator = 12;  // the menu chevron's box, 3 px from the bottom right corner

// A side bar title: a 3 px mark at the left, 10 px beside the caption, a rule below.
constexpr QMargins kTitleInside(3 + 10, 0, 10, 1);

}  // namespace

QPalette SkinPalette(QPalette base) {
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    SetText(base, group, group == QPalette::Disabled ? kDisabledText : kText);
  return base;
}

void SetChrome(QWidget* widget, Chrome part) { widget->setProperty(kChromeProperty, int(part)); }

void SkinStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (qobject_cast<QMainWindow*>(widget)) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Rgb(chrome::kWindow));
    widget->setPalette(palette);
  } else if (qobject_cast<QStatusBar*>(widget)) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      palette.setColor(group, QPalette::WindowText, Rgb(chrome::kStatusText));
    widget->setPalette(palette);
  }
  const bool ribbonPart =
      (qobject_cast<QTabBar*>(widget) || qobject_cast<QToolButton*>(widget)) && InRibbon(widget);
  if (ribbonPart) SetChrome(widget, Chrome::RibbonPart);
  if (qobject_cast<QTabBar*>(widget) || ChromeOf(widget) == Chrome::SideBarTitle)
    widget->setAttribute(Qt::WA_Hover);
}

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
  switch (element) {
    case PE_IndicatorArrowDown:
      if (qobject_cast<const QToolButton*>(widget)) {
        // A 12 x 12 chevron, its stroke scaled with the box it is given.
        const QRectF box = option->rect;
        const qreal unit = qMin(box.width(), box.height()) / 12.0;
        const QPointF origin = box.center() - QPointF(6 * unit, 6 * unit);
        QPainterPath chevron;
        chevron.moveTo(origin + QPointF(2.5, 4.5) * unit);
        chevron.lineTo(origin + QPointF(6, 8) * unit);
        chevron.lineTo(origin + QPointF(9.5, 4.5) * unit);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(option->state & State_Enabled ? Rgb(chrome::kChevron) : kDisabledText,
                             1.5 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(chevron);
        painter->restore();
        return;
      }
      break;
    case PE_Widget:
      if (ChromeOf(widget) == Chrome::SideBar) {
        const QRect r = option->rect;
        painter->fillRect(r, Rgb(chrome::kSideBar));
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), Rgb(chrome::kLine));
        return;
      }
      break;
    case PE_PanelStatusBar: {
      const QRect r = option->rect;
      painter->fillRect(r, Rgb(chrome::kStatusBar));
      painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), Rgb(chrome::kLine));
      return;
    }
    case PE_FrameStatusBarItem:
      return;
    case PE_FrameTabBarBase:
      // The ribbon's base: a grey rule along the window's top edge and a white one under
      // it, broken by the selected tab.
      if (const auto* base = qstyleoption_cast<const QStyleOptionTabBarBase*>(option);
          base && ChromeOf(widget) == Chrome::RibbonPart) {
        const QRect r = base->rect;
        painter->fillRect(QRect(r.left(), 0, r.width(), 1), Rgb(chrome::kTopRule));
        painter->save();
        painter->setClipRegion(QRegion(QRect(r.left(), 1, r.width(), 1)) - base->selectedTabRect);
        painter->fillRect(QRect(r.left(), 1, r.width(), 1), Qt::white);
        painter->restore();
        return;
      }
      break;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void SkinStyle::drawControl(ControlElement element, const QStyleOption* option,
                            QPainter* painter, const QWidget* widget) const {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
  if (tab && ChromeOf(widget) == Chrome::RibbonPart) {
    const bool selected = tab->state & State_Selected;
    const bool hot = (tab->state & State_MouseOver) && (tab->state & State_Enabled);
    const QRect box = RibbonTabBox(tab->rect);
    if (element == CE_TabBarTabShape) {
      if (selected)
        DrawBox(painter, box, 5, Rgb(chrome::kTabSelected), Rgb(chrome::kLine), true);
      else if (hot)
        DrawBox(painter, box, 5, Rgb(chrome::kTabHot), QColor(), true);
      return;
    }
    if (element == CE_TabBarTabLabel) {
      QPalette palette = tab->palette;
      palette.setColor(QPalette::WindowText,
                       QColor::fromRgb(selected || hot ? chrome::kTabHotText : chrome::kTabText));
      // The selected tab reaches a pixel further down, over the line below the tabs.
      const QRect inside =
          box.adjusted(0, 0, 0, selected ? 1 : 0).marginsRemoved(kRibbonTabPadding);
      proxy()->drawItemText(painter, inside,
                            Qt::AlignCenter | Qt::TextShowMnemonic, palette,
                            tab->state & State_Enabled, tab->text, QPalette::WindowText);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void SkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
  const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
  if (control != CC_ToolButton || !button) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const bool enabled = button->state & State_Enabled;
  const bool hot = enabled && (button->state & State_MouseOver);
  const bool down = button->state & (State_Sunken | State_On);
  const QRect r = button->rect;
  QStyleOptionToolButton label(*button);
  if (ChromeOf(widget) == Chrome::SideBarTitle) {
    const QRectF box(r);
    QBrush fill = Vertical(box, Rgb(chrome::kTitleTop), Rgb(chrome::kTitleBottom));
    if (button->state & State_On) fill = Rgb(chrome::kTitleOpen);
    else if (hot) fill = Rgb(chrome::kTitleHot);
    painter->fillRect(r, fill);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Rgb(chrome::kTitleRule));
    if (button->state & State_On) {
      painter->fillRect(QRect(r.left(), r.top(), 3, r.height() - 1), Rgb(chrome::kTitleOpenMark));
      label.palette.setColor(QPalette::ButtonText, Rgb(chrome::kTitleOpenText));
    }
    label.rect = r.marginsRemoved(kTitleInside);
    label.state &= ~(State_Sunken | State_On);  // no shift when pressed
    proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
    return;
  }
  if (ChromeOf(widget) != Chrome::RibbonPart) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  if (down)
    DrawBox(painter, r, 5, Rgb(chrome::kButtonDown), Rgb(chrome::kButtonDownLine));
  else if (hot)
    DrawBox(painter, r, 5, Rgb(chrome::kButtonHot), Rgb(chrome::kButtonHotLine));
  if (button->features & QStyleOptionToolButton::HasMenu) {
    // Inside the 1 px border, 3 px from its lower right corner.
    const QRect inside = r.adjusted(1, 1, -1, -1);
    QStyleOptionToolButton arrow(*button);
    arrow.rect = QRect(inside.right() - 3 - kIndicator + 1, inside.bottom() - 3 - kIndicator + 1,
                       kIndicator, kIndicator);
    proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
  }
  label.rect = r.marginsRemoved(kRibbonButtonInside);
  label.state &= ~(State_Sunken | State_On);
  proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
}

QRect SkinStyle::subElementRect(SubElement element, const QStyleOption* option,
                                const QWidget* widget) const {
  QRect rect = QProxyStyle::subElementRect(element, option, widget);
  // The ribbon's page sits between the rules above and below it.
  if (element == SE_TabWidgetTabContents && ChromeOf(widget) == Chrome::Ribbon)
    rect.adjust(0, 1, 0, -1);
  return rect;
}

QSize SkinStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
  if (type == CT_TabBarTab && ChromeOf(widget) == Chrome::RibbonPart) {
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    const int text = tab ? option->fontMetrics.horizontalAdvance(tab->text) : 0;
    const QMargins around = kRibbonTabMargin + kRibbonTabPadding;
    return QSize(qMax(text, kRibbonTabMinText) + around.left() + around.right(),
                 option->fontMetrics.height() + around.top() + around.bottom());
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

namespace {

// The forms' sheet waits for the window's first drawing.
bool sheetPending = false;

// Applies the sheet once the shown window it watches has been drawn: on its first exposure, after
// Qt has drawn and flushed it.
class FirstDrawing : public QObject {
 public:
  explicit FirstDrawing(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window && window->isExposed()) {
        watched->removeEventFilter(this);
        QMetaObject::invokeMethod(qApp, &EnsureSkinSheet, Qt::QueuedConnection);
        deleteLater();
      }
    }
    return false;
  }
};

}  // namespace

void ApplySkinStyle() {
  QApplication::setStyle(new SkinStyle);
  QApplication::setPalette(SkinPalette(QApplication::palette()));
}

void ApplySkinSheet(QApplication& app) {
  sheetPending = false;
  QFile sheet(QStringLiteral(":/skin/quillet.qss"));
  if (sheet.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void ApplySkinSheetAfterFirstDrawing(QApplication& app, QWidget* window) {
  QWindow* handle = window->windowHandle();
  if (!handle) {  // not shown: nothing to wait for
    ApplySkinSheet(app);
    return;
  }
  sheetPending = true;
  handle->installEventFilter(new FirstDrawing(window));
}

void EnsureSkinSheet() {
  if (sheetPending) ApplySkinSheet(*qApp);
}

void ApplySkin(QApplication& app) {
  ApplySkinStyle();
  ApplySkinSheet(app);
}
