// The options page, shown in a tab of its own.
#pragma once

#include <QWidget>

namespace Ui { class TFormOption; }

class TFormOption : public QWidget {
  Q_OBJECT
 public:
  explicit TFormOption(QWidget* parent = nullptr);
  ~TFormOption() override;

 private slots:
  void Button1Click();

 private:
  Ui::TFormOption* ui;
};
