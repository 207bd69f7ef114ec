// The on-screen keyboard ("Standard" layout): keys that never take the focus and send their
// key presses to the control that has it.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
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
  // The modal dialog the keyboard floats over, if any (see Float).
  QDialog* FloatingFor() const { return floatingFor_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  // A modal dialog blocks input to the main window and so to the keyboard in it: while one is
  // open, the keyboard becomes a window of its own over the same place, belonging to the
  // dialog, so that it can type into the dialog's fields. It goes back when the dialog does.
  void Float(QDialog* dialog);
  void Dock();
  static void Send(int key, Qt::KeyboardModifiers modifiers, const QString& text);

  QList<QPair<QToolButton*, KeyDef>> keys_;
  bool shift_ = false;
  bool caps_ = false;
  QPointer<QDialog> floatingFor_;
  QPointer<QWidget> home_;
};
