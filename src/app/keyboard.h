// The on-screen keyboard: keys that never take the focus and type into the focused control.
#pragma once

#include <QWidget>

class TTouchKeyboard : public QWidget {
  Q_OBJECT
 public:
  explicit TTouchKeyboard(QWidget* parent = nullptr);
};
