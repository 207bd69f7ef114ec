/*
 * The options page: a widget with a title, an icon and a picture, whose one button shows an
 * information box. As a Page, it asks the ribbon only for its close control.
 */
#include "option.h"

#include <QApplication>
#include <QMessageBox>

#include "images.h"
#include "ui_option.h"

TFormOption::TFormOption(QWidget* parent) : QWidget(parent), ui(new Ui::TFormOption) {
  ui->setupUi(this);
  setWindowTitle(QStringLiteral("設定画面"));
  setWindowIcon(ImageList24(9));
  ui->Image1->setPixmap(SvgPixmap(QStringLiteral(":/icons/i32_18.svg"), QSize(32, 32)));
  connect(ui->Button1, &QPushButton::clicked, this, &TFormOption::Button1Click);
}

TFormOption::~TFormOption() { delete ui; }

RibbonSet TFormOption::Ribbon() const {
  RibbonSet set;
  // Only close is set; every other field keeps RibbonSet's default value.
  set.close = true;
  return set;
}

void TFormOption::Button1Click() {
  QMessageBox::information(this, QApplication::applicationName(), QStringLiteral("OPTION!"));
}
