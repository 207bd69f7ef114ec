// Build tool: draws the image lists' SVG artwork at the pixel sizes the window asks for and
// writes each as raw premultiplied RGBA, the bytes in R, G, B, A order on any machine. The
// program reads these instead of parsing and drawing SVG at every start.
//
//   quillet_iconbake OUTDIR FILE.svg:SIZE[,SIZE...] ...
//
// writes OUTDIR/<name>@<SIZE>.rgba for every size.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: quillet_iconbake OUTDIR FILE.svg:SIZE[,SIZE...] ...\n");
    return 2;
  }
  const QDir out(args.at(1));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot make %s\n", qPrintable(out.path()));
    return 1;
  }
  for (const QString& spec : args.mid(2)) {
    const qsizetype colon = spec.lastIndexOf(QLatin1Char(':'));
    const QString file = spec.left(colon);
    QSvgRenderer renderer(file);
    if (colon < 0 || !renderer.isValid()) {
      std::fprintf(stderr, "not SVG artwork: %s\n", qPrintable(spec));
      return 1;
    }
    for (const QString& sizeText : spec.mid(colon + 1).split(QLatin1Char(','))) {
      const int size = sizeText.toInt();
      if (size <= 0) {
        std::fprintf(stderr, "bad size in %s\n", qPrintable(spec));
        return 1;
      }
      // Drawn exactly as the program would draw it at this size, then put in a byte order
      // that does not depend on the machine.
      QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, size, size));
      }
      image.convertTo(QImage::Format_RGBA8888_Premultiplied);
      const QString name =
          QStringLiteral("%1@%2.rgba").arg(QFileInfo(file).completeBaseName()).arg(size);
      QFile target(out.filePath(name));
      if (!target.open(QIODevice::WriteOnly) ||
          target.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()) !=
              image.sizeInBytes()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target.fileName()));
        return 1;
      }
    }
  }
  return 0;
}
