/*
 * An event filter owned by the field answers the input method's queries for it, reporting
 * ImEnabled as false and passing every other queried property to the field's own answer.
 */
#include "inputmethod.h"

#include <QInputMethodQueryEvent>
#include <QWidget>

namespace {

class InputMethodOff : public QObject {
 public:
  explicit InputMethodOff(QWidget* field) : QObject(field), field_(field) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != field_ || event->type() != QEvent::InputMethodQuery) return false;
    auto* query = static_cast<QInputMethodQueryEvent*>(event);
    // The field answers every other question itself.
    for (int bit = 0; bit < 32; ++bit) {
      // Each set bit of the query mask is answered on its own; a mask of ImEnabled and ImHints
      // gives two values.
      const auto q = Qt::InputMethodQuery(int(query->queries() & (1u << bit)));
      if (q) query->setValue(q, q == Qt::ImEnabled ? QVariant(false) : field_->inputMethodQuery(q));
    }
    query->accept();
    return true;
  }

 private:
  QWidget* field_;
};

}  // namespace

void SetInputMethodOff(QWidget* field) {
  field->setAttribute(Qt::WA_InputMethodEnabled, false);
  field->installEventFilter(new InputMethodOff(field));
}
