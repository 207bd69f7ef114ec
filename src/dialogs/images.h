// The program's image lists, drawn from the SVG artwork in the resources.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

QIcon ImageList24(int index);
QIcon ImageList32(int index);
// An SVG resource rendered at the given size (device pixel ratio aware).
QPixmap SvgPixmap(const QString& resource, const QSize& size);
