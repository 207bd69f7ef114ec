#include "images.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QResource>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace {

// Draws an SVG resource at whatever size is asked for, reading the file only then. Qt's own
// SVG icons read and parse their file as soon as they are made (to check it), and again to
// draw: the ribbon's icons alone were a tenth of the start.
class SvgIconEngine : public QIconEngine {
 public:
  explicit SvgIconEngine(QString resource) : resource_(std::move(resource)) {}

  QIconEngine* clone() const override { return new SvgIconEngine(resource_); }
  QString key() const override { return QStringLiteral("QuilletSvg"); }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  // `size` is in device pixels: Qt passes the logical size times the screen's pixel ratio.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    if (size.isEmpty()) return QPixmap();
    const QString cacheKey = QStringLiteral("quillet-svg:%1:%2x%3:%4")
                                 .arg(resource_)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(int(mode));
    QPixmap pixmap;
    if (QPixmapCache::find(cacheKey, &pixmap)) return pixmap;
    pixmap = Baked(size);
    if (pixmap.isNull()) {
      pixmap = QPixmap(size);
      pixmap.fill(Qt::transparent);
      QSvgRenderer renderer(resource_);
      QPainter painter(&pixmap);
      if (renderer.isValid()) renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (mode != QIcon::Normal) {
      // Greyed (disabled) and the other modes, as the style draws them for any icon.
      QStyleOption option;
      option.palette = QGuiApplication::palette();
      const QPixmap styled = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
      if (!styled.isNull()) pixmap = styled;
    }
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
  }

  // The artwork as the build drew it at this size, if it did (raw premultiplied RGBA).
  QPixmap Baked(const QSize& size) const {
    if (size.width() != size.height()) return QPixmap();
    const QResource baked(QStringLiteral(":/baked/%1@%2.rgba")
                              .arg(QFileInfo(resource_).completeBaseName())
                              .arg(size.width()));
    if (!baked.isValid()) return QPixmap();
    const QByteArray bytes = baked.uncompressedData();
    if (bytes.size() != qsizetype(size.width()) * size.height() * 4) return QPixmap();
    const QImage image(reinterpret_cast<const uchar*>(bytes.constData()), size.width(),
                       size.height(), size.width() * 4, QImage::Format_RGBA8888_Premultiplied);
    // Converted into an image of its own: `bytes` goes at the end of this function.
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }

 private:
  QString resource_;
};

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
  if (it == icons->end()) it = icons->insert(resource, QIcon(new SvgIconEngine(resource)));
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
