#include "skin.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QToolButton>

namespace {

const QColor kText(0x24, 0x34, 0x3A);
const QColor kDisabledText(0xA3, 0xB1, 0xB5);
const QColor kChevron(0x1D, 0x4F, 0x5C);

void SetText(QPalette& palette, QPalette::ColorGroup group, const QColor& colour) {
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(group, role, colour);
  // A field's hint in the text colour at half strength, as Qt derives it.
  QColor hint = colour;
  hint.setAlpha(128);
  palette.setColor(group, QPalette::PlaceholderText, hint);
}

}  // namespace

QPalette SkinPalette(QPalette base) {
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    SetText(base, group, group == QPalette::Disabled ? kDisabledText : kText);
  return base;
}

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
  if (element != PE_IndicatorArrowDown || !qobject_cast<const QToolButton*>(widget)) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // A 12 x 12 chevron, its stroke scaled with the box the style sheet gives it.
  const QRectF box = option->rect;
  const qreal unit = qMin(box.width(), box.height()) / 12.0;
  const QPointF origin = box.center() - QPointF(6 * unit, 6 * unit);
  QPainterPath chevron;
  chevron.moveTo(origin + QPointF(2.5, 4.5) * unit);
  chevron.lineTo(origin + QPointF(6, 8) * unit);
  chevron.lineTo(origin + QPointF(9.5, 4.5) * unit);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(option->state & State_Enabled ? kChevron : kDisabledText, 1.5 * unit,
                       Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(chevron);
  painter->restore();
}

void ApplySkin(QApplication& app) {
  QApplication::setStyle(new SkinStyle);
  QApplication::setPalette(SkinPalette(QApplication::palette()));
  QFile sheet(QStringLiteral(":/skin/quillet.qss"));
  if (sheet.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}
