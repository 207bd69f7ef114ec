// The side bar: a column of item titles, one item open at a time, its pane below it.
#pragma once

#include <QWidget>

class TFrameBar : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameBar(QWidget* parent = nullptr);
};
