// The manuscript list pane of the side bar: drafts or posted manuscripts, a free-word search,
// and reopening a manuscript by double-clicking it.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QWidget>

#include "CODEDEF.h"
#include "Database.h"
#include "StoreReader.h"

namespace Ui { class TFrameBlog; }
class QListView;
class QPushButton;
class QLineEdit;
class QRadioButton;

// The listed manuscripts' titles for the list view. Only the rows on the screen are ever
// drawn or asked for, so a list of 80,000 costs the view what one screen does.
class MemoListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Shows these rows instead of the ones before.
  void SetRows(QList<ListRow> rows);
  // The whole of a list whose first rows are shown: the others are added after them, so
  // the view keeps its place and selection. A list that does not begin with the shown
  // rows replaces them.
  void Complete(QList<ListRow> rows);
  const QList<ListRow>& Rows() const { return rows_; }

 private:
  QList<ListRow> rows_;
};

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

  // The listed manuscripts, in the list's order.
  int MemoCount() const { return model_->rowCount(); }
  QString MemoCode(int row) const;
  QString MemoTitle(int row) const;

  QListView* lstMeisai() const;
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
  void FirstRowsArrived(quint64 ticket, const QList<ListRow>& rows);
  void RowsArrived(quint64 ticket, const QList<ListRow>& rows);
  void ReadFailed(quint64 ticket, const QString& message);
  void ListFailed(const QString& message);
  void SearchFailed(const QString& message);
  void Searched();
  Ui::TFrameBlog* ui;
  AppContext context_;
  Waiting waiting_ = Waiting::Nothing;
  quint64 ticket_ = 0;  // the request whose rows the pane waits for
  bool firstShown_ = false;  // the first rows of that request are on the screen
  QList<ListRow> beforeFind_;  // what a search's first rows replaced, back if it fails
  MemoListModel* model_;
};
