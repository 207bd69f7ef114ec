/*
 * Builds the pane's widgets from its generated form class, whose object it owns and deletes on
 * destruction.
 */
#include "frameRssList.h"

#include "ui_frameRssList.h"

TFrameRss::TFrameRss(QWidget* parent) : QWidget(parent), ui(new Ui::TFrameRss) {
  ui->setupUi(this);
}

TFrameRss::~TFrameRss() { delete ui; }
