#include "images.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

QIcon ImageList24(int index) {
  return QIcon(QStringLiteral(":/icons/i24_%1.svg").arg(index, 2, 10, QLatin1Char('0')));
}

QIcon ImageList32(int index) {
  return QIcon(QStringLiteral(":/icons/i32_%1.svg").arg(index, 2, 10, QLatin1Char('0')));
}

QPixmap SvgPixmap(const QString& resource, const QSize& size) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  }
  return pixmap;
}
