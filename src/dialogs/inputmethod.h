// Fields typed without the input method.
#pragma once

class QWidget;

// Turns the input method off for this field (IDs, passwords, addresses): keys reach the
// field as typed, with Mozc on or not. Qt's line edit tells the input method it takes input
// whatever Qt::WA_InputMethodEnabled says (fcitx5 then converts in it), so the field's
// answer to that question is changed instead. Lives as long as the field.
void SetInputMethodOff(QWidget* field);
