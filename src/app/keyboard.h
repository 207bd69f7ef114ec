// The on-screen keyboard ("Standard" layout): keys that never take the focus and send their
// key presses to the control that has it.
#pragma once

#include <QList>
#include <QWidget>

class QToolButton;

class TTouchKeyboard : public QWidget {
  Q_OBJECT
 public:
  explicit TTouchKeyboard(QWidget* parent = nullptr);

  QString Layout() const { return QStringLiteral("Standard"); }
  bool ShiftOn() const { return shift_; }
  bool CapsOn() const { return caps_; }
  // The key whose objectName is "key_<name>", e.g. key_a, key_Backspace.
  QToolButton* Key(const QString& name) const;

 private:
  struct KeyDef {
    QString name;
    QString normal;   // text typed without Shift
    QString shifted;  // text typed with Shift
    int key;          // Qt::Key
    double width;     // in key units
  };
  void Press(const KeyDef& def);
  void UpdateCaptions();
  static void Send(int key, Qt::KeyboardModifiers modifiers, const QString& text);

  QList<QPair<QToolButton*, KeyDef>> keys_;
  bool shift_ = false;
  bool caps_ = false;
};
