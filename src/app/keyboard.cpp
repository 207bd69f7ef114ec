/*
 * Builds an on-screen keyboard of five rows of tool buttons on a grid, where each key's width in
 * key units becomes a span of grid columns. A click calls Press, which toggles Shift or Caps, or
 * else sends a key press and release to the focused widget and then refreshes every caption. An
 * application-wide event filter watches modal dialogs: Float turns the keyboard into a frameless
 * tool window owned by the dialog, and Dock returns it to the widget it came from. Shift lasts for
 * one key; Caps lasts until pressed again.
 */
#include "keyboard.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLayout>
#include <QScreen>
#include <algorithm>
#include <QKeyEvent>
#include <QToolButton>

namespace {

// For example, a 1.75 key spans 7 columns and a 2.25 key spans 9.
constexpr int kUnit = 4;  // grid columns per key unit, so that 1.25 and 1.5 keys fit

}  // namespace

TTouchKeyboard::TTouchKeyboard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TouchKeyboard1"));
  setAttribute(Qt::WA_StyledBackground);
  setFocusPolicy(Qt::NoFocus);

  // The key code is Qt::Key_A plus the letter's offset from 'a', since Qt's letter codes are
  // consecutive; 'q' gives Key_A + 16, which is Key_Q.
  auto letter = [](QChar c) {
    return KeyDef{QString(c), QString(c), QString(c.toUpper()), Qt::Key_A + (c.unicode() - 'a'), 1};
  };
  auto sym = [](const char* name, const char* normal, const char* shifted, int key) {
    return KeyDef{QLatin1String(name), QString::fromUtf8(normal), QString::fromUtf8(shifted), key, 1};
  };
  // Special keys show the same caption with or without Shift.
  auto special = [](const char* name, const char* caption, int key, double width) {
    return KeyDef{QLatin1String(name), QString::fromUtf8(caption), QString::fromUtf8(caption), key,
                  width};
  };
  QList<QList<KeyDef>> rows;
  rows.append({sym("grave", "`", "~", Qt::Key_QuoteLeft), sym("1", "1", "!", Qt::Key_1),
               sym("2", "2", "@", Qt::Key_2), sym("3", "3", "#", Qt::Key_3),
               sym("4", "4", "$", Qt::Key_4), sym("5", "5", "%", Qt::Key_5),
               sym("6", "6", "^", Qt::Key_6), sym("7", "7", "&", Qt::Key_7),
               sym("8", "8", "*", Qt::Key_8), sym("9", "9", "(", Qt::Key_9),
               sym("0", "0", ")", Qt::Key_0), sym("minus", "-", "_", Qt::Key_Minus),
               sym("equal", "=", "+", Qt::Key_Equal),
               special("Backspace", "⌫ BS", Qt::Key_Backspace, 2)});
  // Rows one to four each add up to 15 units, matching the 60 columns that are given stretch
  // below.
  QList<KeyDef> row2{special("Tab", "Tab", Qt::Key_Tab, 1.5)};
  for (QChar c : QStringLiteral("qwertyuiop")) row2.append(letter(c));
  row2 << sym("bracketleft", "[", "{", Qt::Key_BracketLeft)
       << sym("bracketright", "]", "}", Qt::Key_BracketRight)
       << KeyDef{QStringLiteral("backslash"), QStringLiteral("\\"), QStringLiteral("|"),
                 Qt::Key_Backslash, 1.5};
  rows.append(row2);
  QList<KeyDef> row3{special("Caps", "Caps", Qt::Key_CapsLock, 1.75)};
  for (QChar c : QStringLiteral("asdfghjkl")) row3.append(letter(c));
  row3 << sym("semicolon", ";", ":", Qt::Key_Semicolon)
       << sym("apostrophe", "'", "\"", Qt::Key_Apostrophe)
       << special("Enter", "Enter ⏎", Qt::Key_Return, 2.25);
  rows.append(row3);
  QList<KeyDef> row4{special("Shift", "Shift", Qt::Key_Shift, 2.25)};
  for (QChar c : QStringLiteral("zxcvbnm")) row4.append(letter(c));
  row4 << sym("comma", ",", "<", Qt::Key_Comma) << sym("period", ".", ">", Qt::Key_Period)
       << sym("slash", "/", "?", Qt::Key_Slash) << special("Up", "↑", Qt::Key_Up, 1)
       << special("ShiftRight", "Shift", Qt::Key_Shift, 1.75);
  rows.append(row4);
  rows.append({special("Left", "←", Qt::Key_Left, 1.5), special("Down", "↓", Qt::Key_Down, 1.5),
               special("Right", "→", Qt::Key_Right, 1.5),
               KeyDef{QStringLiteral("Space"), QStringLiteral(" "), QStringLiteral(" "),
                      Qt::Key_Space, 7},
               special("Home", "Home", Qt::Key_Home, 1.5), special("End", "End", Qt::Key_End, 1.5),
               special("Delete", "Del", Qt::Key_Delete, 1.5)});

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setSpacing(4);
  for (int r = 0; r < rows.size(); ++r) {
    int column = 0;
    for (const KeyDef& def : rows[r]) {
      auto* button = new QToolButton(this);
      button->setObjectName(QStringLiteral("key_") + def.name);
      button->setProperty("class", QStringLiteral("key"));
      button->setFocusPolicy(Qt::NoFocus);  // the focused control keeps the focus
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      button->setMinimumSize(40, 48);
      // Holding a key repeats its clicked signal only for editing and arrow keys; Key_Left to
      // Key_Down is a contiguous range covering all four arrows.
      button->setAutoRepeat(def.key == Qt::Key_Backspace || def.key == Qt::Key_Delete ||
                            (def.key >= Qt::Key_Left && def.key <= Qt::Key_Down));
      // Checkable keys show the modifier's state; UpdateCaptions then sets the checked state from
      // shift_ and caps_, overriding the click's own toggle.
      if (def.key == Qt::Key_Shift || def.key == Qt::Key_CapsLock) button->setCheckable(true);
      // The width is rounded to the nearest column; 1.75 * 4 + 0.5 = 7.5 truncates to 7.
      const int span = int(def.width * kUnit + 0.5);
      grid->addWidget(button, r, column, 1, span);
      column += span;
      keys_.append({button, def});
      // The KeyDef is captured by value, because rows is a local list that is gone once the
      // constructor returns.
      connect(button, &QToolButton::clicked, this, [this, def] { Press(def); });
    }
  }
  // Equal stretch on every column keeps one key unit the same width in every row.
  for (int c = 0; c < 15 * kUnit; ++c) grid->setColumnStretch(c, 1);
  UpdateCaptions();
  // The filter watches the whole application because it needs the Show and Hide events of dialogs
  // that are not its children.
  qApp->installEventFilter(this);
}

bool TTouchKeyboard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The filter only observes and never consumes an event: every path returns false.
  if (type != QEvent::Show && type != QEvent::Hide) return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog || !dialog->isWindow() || !dialog->isModal()) return false;
  // It floats only for the first modal dialog while visible; a second modal dialog opened over it
  // does not move the keyboard.
  if (type == QEvent::Show && !floatingFor_ && isVisible()) Float(dialog);
  if (type == QEvent::Hide && dialog == floatingFor_) Dock();
  return false;
}

void TTouchKeyboard::Float(QDialog* dialog) {
  // The keyboard's place is read while it is still a child, because after setParent its position
  // would be relative to the screen.
  home_ = parentWidget();
  const QRect place(mapToGlobal(QPoint(0, 0)), size());
  // A window of the dialog's own is not blocked by it; it never takes the focus.
  setParent(dialog, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                        Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setGeometry(place);
  floatingFor_ = dialog;
  // The dialog moves up out of the keyboard's way, as far as the screen allows, so that
  // its buttons stay in reach.
  const QRect frame = dialog->frameGeometry();
  // Example: with the keyboard top at 600 and a 300-high dialog reaching below it, the dialog
  // moves to y = 300, but never above the screen's available top.
  if (frame.bottom() >= place.top()) {
    const QScreen* screen = dialog->screen();
    const int top = screen ? screen->availableGeometry().top() : 0;
    dialog->move(frame.left(), std::max(top, place.top() - frame.height()));
  }
  show();
}

void TTouchKeyboard::Dock() {
  // The dialog is forgotten first; if the home widget is gone, the keyboard stays parented to the
  // dialog.
  floatingFor_ = nullptr;
  if (!home_) return;
  setParent(home_, Qt::Widget);
  // Reparenting took the keyboard out of its home layout, so it is added back to it.
  if (QLayout* layout = home_->layout()) layout->addWidget(this);
  show();
}

QToolButton* TTouchKeyboard::Key(const QString& name) const {
  return findChild<QToolButton*>(QStringLiteral("key_") + name);
}

void TTouchKeyboard::Send(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  // Keys never take the focus, so the focus widget is still the control being edited; with no
  // focus widget the key is dropped.
  QWidget* target = QApplication::focusWidget();
  if (!target) return;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

void TTouchKeyboard::Press(const KeyDef& def) {
  if (def.key == Qt::Key_Shift) {
    shift_ = !shift_;
    UpdateCaptions();
    return;
  }
  if (def.key == Qt::Key_CapsLock) {
    caps_ = !caps_;
    UpdateCaptions();
    return;
  }
  // Letters turn upper case when exactly one of Shift and Caps is on; other keys follow Shift
  // alone. With both on, 'a' types "a" but '1' types "!".
  const bool isLetter = def.normal.size() == 1 && def.normal.at(0).isLetter();
  const bool upper = isLetter ? (shift_ != caps_) : shift_;
  QString text = upper ? def.shifted : def.normal;
  // Caps does not add a modifier; only Shift does.
  Qt::KeyboardModifiers modifiers = shift_ ? Qt::ShiftModifier : Qt::NoModifier;
  switch (def.key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
      // Editing and navigation keys carry no text, so a receiver does not insert a character for
      // them.
      text.clear();
      break;
    case Qt::Key_Return:
      text = QStringLiteral("\r");
      break;
    case Qt::Key_Tab:
      text = QStringLiteral("\t");
      break;
    default:
      break;
  }
  Send(def.key, modifiers, text);
  if (shift_) {  // Shift holds for one key
    shift_ = false;
    UpdateCaptions();
  }
}

void TTouchKeyboard::UpdateCaptions() {
  for (auto& [button, def] : keys_) {
    if (def.key == Qt::Key_Shift) {
      button->setChecked(shift_);
      button->setText(def.normal);
      continue;
    }
    if (def.key == Qt::Key_CapsLock) {
      button->setChecked(caps_);
      button->setText(def.normal);
      continue;
    }
    const bool isLetter = def.normal.size() == 1 && def.normal.at(0).isLetter();
    const bool upper = isLetter ? (shift_ != caps_) : shift_;
    QString caption = upper ? def.shifted : def.normal;
    // Space shows a word instead of its blank text.
    if (def.key == Qt::Key_Space) caption = QStringLiteral("Space");
    // A lone '&' is doubled so that the button does not read it as a shortcut marker.
    if (caption == QLatin1String("&")) caption = QStringLiteral("&&");
    button->setText(caption);
  }
}
