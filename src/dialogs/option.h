// The options page, shown in a tab of its own.
#pragma once

#include <QWidget>

#include "CODEDEF.h"

namespace Ui { class TFormOption; }

class TFormOption : public QWidget, public Page {
  Q_OBJECT
 public:
  explicit TFormOption(QWidget* parent = nullptr);
  ~TFormOption() override;

  // Page: nothing to store, nothing to scroll.
  PageKind Kind() const override { return PAGE_OPTION; }
  QWidget* Widget() override { return this; }
  RibbonSet Ribbon() const override;
  void Start(const QString&) override {}
  bool Commit() override { return true; }
  QWidget* Content() override { return nullptr; }
  void ScrollLines(int) override {}

 private slots:
  void Button1Click();

 private:
  Ui::TFormOption* ui;
};
