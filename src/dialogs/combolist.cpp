/*
 * Gives a combo box's drop-down list an empty style sheet of its own, unless it already has one.
 */
#include "combolist.h"

#include <QAbstractItemView>
#include <QComboBox>

void ReleaseListStyleData(QComboBox* combo) {
  QWidget* list = combo->view()->parentWidget();
  if (list && list != combo && list->styleSheet().isEmpty())
    list->setStyleSheet(QStringLiteral("/* the list's own, so that its style data goes with it */"));
}
