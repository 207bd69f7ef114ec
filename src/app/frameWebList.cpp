/*
 * Builds the pane's widgets from its generated form class, whose object it owns and deletes on
 * destruction.
 */
#include "frameWebList.h"

#include "ui_frameWebList.h"

TFrameWeb::TFrameWeb(QWidget* parent) : QWidget(parent), ui(new Ui::TFrameWeb) {
  ui->setupUi(this);
}

TFrameWeb::~TFrameWeb() { delete ui; }
