// Placeholder pane of the side bar's bookmark item.
#pragma once

#include <QWidget>

namespace Ui { class TFrameWeb; }

class TFrameWeb : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameWeb(QWidget* parent = nullptr);
  ~TFrameWeb() override;

 private:
  Ui::TFrameWeb* ui;
};
