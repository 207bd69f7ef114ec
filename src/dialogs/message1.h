// The notice box: title, picture and message; closes itself 1800 ms after it appears,
// unless it is lasting: then it stays until the user closes it. It never takes the keyboard.
#pragma once

#include <QColor>
#include <QDialog>
#include <QTimer>

class QPushButton;
class QScrollArea;

namespace Ui { class TFormMsg1; }

class TFormMsg1 : public QDialog {
  Q_OBJECT
 public:
  enum class Picture { Info, Warning, Error };

  explicit TFormMsg1(QWidget* parent = nullptr);
  ~TFormMsg1() override;

  void SetColour(const QColor& colour);
  void SetPicture(Picture picture);
  void SetMessage(const QString& text);
  // Shows the box without waiting and brings it to the front.
  void Popup();
  // A lasting box stays until dismissed (what it says must not be missed).
  void SetLasting(bool lasting);
  bool Lasting() const { return lasting_; }

  QString Message() const;
  QColor Colour() const;
  Picture CurrentPicture() const { return picture_; }

  QTimer* timeClose;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void timeCloseTimer();

 private:
  Ui::TFormMsg1* ui;
  Picture picture_ = Picture::Info;
  QColor colour_;
  bool lasting_ = false;
  QPushButton* closeButton_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

// The application-wide notice box, made when first needed.
TFormMsg1* FormMsg1();
