// The confirmation box: a modal, stay-on-top yes/no question.
#pragma once

#include <QDialog>
#include <QTimer>

namespace Ui { class TFormMsg2; }
class QPushButton;

class TFormMsg2 : public QDialog {
  Q_OBJECT
 public:
  explicit TFormMsg2(QWidget* parent = nullptr);
  ~TFormMsg2() override;

  void SetMessage(const QString& text);
  QString Message() const;
  QPushButton* OkButton() const;
  QPushButton* CancelButton() const;

  QTimer* Timer1;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private slots:
  void Timer1Timer();

 private:
  Ui::TFormMsg2* ui;
};

// The application-wide question box, made when first needed.
TFormMsg2* FormMsg2();
