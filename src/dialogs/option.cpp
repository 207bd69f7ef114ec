#include "option.h"

#include <QApplication>
#include <QMessageBox>

#include "images.h"
#include "ui_option.h"

TFormOption::TFormOption(QWidget* parent) : QWidget(parent), ui(new Ui::TFormOption) {
  ui->setupUi(this);
  ui->Image1->setPixmap(SvgPixmap(QStringLiteral(":/icons/i32_18.svg"), QSize(32, 32)));
  connect(ui->Button1, &QPushButton::clicked, this, &TFormOption::Button1Click);
}

TFormOption::~TFormOption() { delete ui; }

void TFormOption::Button1Click() {
  QMessageBox::information(this, QApplication::applicationName(), QStringLiteral("OPTION!"));
}
