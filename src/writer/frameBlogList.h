// The manuscript list pane of the side bar: drafts or posted manuscripts, a free-word search,
// and reopening a manuscript by double-clicking it.
#pragma once

#include <QStringList>
#include <QWidget>

#include "CODEDEF.h"
#include "Database.h"

namespace Ui { class TFrameBlog; }
class QListWidget;
class QPushButton;
class QLineEdit;
class QRadioButton;

class TFrameBlog : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameBlog(const AppContext& context, QWidget* parent = nullptr);
  ~TFrameBlog() override;

  // Fills the list with the manuscripts of one state (0 drafts, 1 posted).
  void FillMemoList(int state);

  // Codes of the listed manuscripts, index-parallel to lstMeisai.
  QStringList MemoCodes;

  QListWidget* lstMeisai() const;
  QRadioButton* rbTest() const;
  QRadioButton* rbPost() const;
  QPushButton* btnUpdate() const;
  QPushButton* btnFind() const;
  QLineEdit* edtFind() const;

 public slots:
  void rbStateClick();
  void btnUpdateClick();
  void btnFindClick();
  void lstMeisaiDblClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowRows(const QList<ListRow>& rows);
  Ui::TFrameBlog* ui;
  AppContext context_;
};
