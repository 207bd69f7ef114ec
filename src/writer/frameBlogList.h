// The manuscript list pane of the side bar: drafts or posted manuscripts, a free-word search,
// and reopening a manuscript by double-clicking it.
#pragma once

#include <QStringList>
#include <QWidget>

#include "CODEDEF.h"
#include "Database.h"
#include "StoreReader.h"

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

  // Fills the list with the manuscripts of one state (0 drafts, 1 posted). With a reader
  // in the context the rows arrive later, by signal; the newest request wins.
  void FillMemoList(int state);
  // Whether a list or search is still on its way.
  bool Loading() const { return waiting_ != Waiting::Nothing; }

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
  enum class Waiting { Nothing, List, Find };
  void ShowRows(const QList<ListRow>& rows);
  void Wait(Waiting what, quint64 ticket);
  Waiting EndWait();
  void RowsArrived(quint64 ticket, const QList<ListRow>& rows);
  void ReadFailed(quint64 ticket, const QString& message);
  void ListFailed(const QString& message);
  void SearchFailed(const QString& message);
  void Searched();
  Ui::TFrameBlog* ui;
  AppContext context_;
  Waiting waiting_ = Waiting::Nothing;
  quint64 ticket_ = 0;  // the request whose rows the pane waits for
};
