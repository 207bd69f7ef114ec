// The About box.
#pragma once

#include <QDialog>

namespace Ui { class TFormHelp; }

class TFormHelp : public QDialog {
  Q_OBJECT
 public:
  explicit TFormHelp(QWidget* parent = nullptr);
  ~TFormHelp() override;
  QString VersionLine() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Ui::TFormHelp* ui;
};

// The application-wide version box, made when first needed.
TFormHelp* FormHelp();
