#include "images.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// One icon per image for the whole run. Each QIcon made from a file parses it anew and keeps
// pixmaps of its own in Qt's pixmap cache, so an icon made for every new tab or button
// would read its SVG again and leave a few more kilobytes behind with every page.
QHash<QString, QIcon>* icons = nullptr;

void DropIcons() {
  delete icons;  // before the application object goes, with the pixmaps the icons hold
  icons = nullptr;
}

QIcon CachedIcon(const QString& resource) {
  if (!icons) {
    icons = new QHash<QString, QIcon>;
    qAddPostRoutine(DropIcons);
  }
  auto it = icons->find(resource);
  if (it == icons->end()) it = icons->insert(resource, QIcon(resource));
  return *it;
}

}  // namespace

QIcon ImageList24(int index) {
  return CachedIcon(QStringLiteral(":/icons/i24_%1.svg").arg(index, 2, 10, QLatin1Char('0')));
}

QIcon ImageList32(int index) {
  return CachedIcon(QStringLiteral(":/icons/i32_%1.svg").arg(index, 2, 10, QLatin1Char('0')));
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
