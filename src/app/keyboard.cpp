#include "keyboard.h"

TTouchKeyboard::TTouchKeyboard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TouchKeyboard1"));
}
