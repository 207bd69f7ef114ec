/*
 * The About box: a fixed-size dialog with the program icon, closed by its button, whose version
 * line is filled in each time it is shown.
 */
#include "help.h"

#include "images.h"
#include "ui_help.h"
#include "version.h"


TFormHelp::TFormHelp(QWidget* parent) : QDialog(parent), ui(new Ui::TFormHelp) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(658, 335);
  ui->Image1->setPixmap(SvgPixmap(QStringLiteral(":/icons/app.svg"), QSize(128, 128)));
  connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFormHelp::~TFormHelp() { delete ui; }

QString TFormHelp::VersionLine() const { return ui->lblVersion->text(); }

void TFormHelp::showEvent(QShowEvent* event) {
  // Set on every show, so VersionLine() gives the text of the last showing.
  ui->lblVersion->setText(QStringLiteral("バージョン情報：Quillet %1").arg(GetVersionText()));
  QDialog::showEvent(event);
}
