#include "sidebar.h"

TFrameBar::TFrameBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sFrameBar1"));
  setFixedWidth(233);
}
