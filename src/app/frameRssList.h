// Placeholder pane of the side bar's RSS item.
#pragma once

#include <QWidget>

namespace Ui { class TFrameRss; }

class TFrameRss : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameRss(QWidget* parent = nullptr);
  ~TFrameRss() override;

 private:
  Ui::TFrameRss* ui;
};
