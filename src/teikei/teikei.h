// The template chooser: lists the templates of one kind or of all, most used first, shows
// the selected one's body, adds, changes and deletes templates through the editor, and
// hands the chosen template's body back to the caller. It owns the template store.
#pragma once

#include <QDialog>
#include <QString>

#include "teikeiStore.h"

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TEditForm;

namespace Ui { class TTeikeiForm; }

// The list's sort, for the whole run: 0 at start, then the last sorted column's index + 1,
// negative when descending. Survives reloads and reopenings.
extern int SortColumn;

class TTeikeiForm : public QDialog {
  Q_OBJECT

 public:
  // Columns of lstMeisai. CODE, MEMO and COUNT are hidden.
  enum Column { ColNumber = 0, ColCode, ColKind, ColTitle, ColMemo, ColCount, ColumnCount };

  // storeFolder: where TEIKEI.ABS lives; editor: the editor this chooser opens (its kind
  // selector is filled here and its record is TeikeiRecord).
  TTeikeiForm(const QString& storeFolder, TEditForm* editor, QWidget* parent = nullptr);
  ~TTeikeiForm() override;

  TeikeiStore& Store();
  TEditForm* Editor() const;

  // Store operations (see TeikeiStore). Reads throw StoreError.
  void OpenTeikeiStore();
  void CloseTeikeiStore();
  void FillKindCombo(const QString& list, QComboBox* selector);
  bool GetTeikei(const QString& code, TABLE_INFO& record);
  bool UpdateTeikei(const TABLE_INFO& record);
  bool InsertTeikei(const TABLE_INFO& record);
  bool DeleteTeikei(const QString& code);
  bool UpdateTeikeiCount(const QString& code, qint32 count);
  // Reloads the rows for the kind filter, most used first. A request that comes while a
  // load runs (the load lets the window breathe) does not touch the list; the running
  // load reloads once more when it ends, so the list always matches the filter.
  void FillTeikeiList(QTreeWidget* list);
  // Negative when row1 goes first: column |code| - 1 compared as text, locale-aware and
  // ignoring case, empty texts first; a negative code reverses the order.
  static int CompareRows(const QTreeWidgetItem* row1, const QTreeWidgetItem* row2, int code);

  // The working record shared with the editor.
  TABLE_INFO TeikeiRecord;
  // The body of the template last chosen; set only by a choice.
  QString ChosenText;

  // Components.
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* cmbType = nullptr;
  QTreeWidget* lstMeisai = nullptr;
  QPushButton* btnEnter = nullptr;
  QPushButton* btnEdit = nullptr;
  QPushButton* btnDelete = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnOk = nullptr;
  QAction* acEnter = nullptr;
  QAction* acChange = nullptr;
  QAction* acDelete = nullptr;

 public slots:
  void cmbTypeChange();
  void lstMeisaiColumnClick(int column);
  void lstMeisaiSelectItem();
  void lstMeisaiDblClick();
  void acEnterExecute();
  void acChangeExecute();
  void acDeleteExecute();
  void btnOkClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  // Keys seen before the focused control: Enter chooses, Esc closes.
  bool FormKey(QKeyEvent* event);
  QTreeWidgetItem* SelectedRow() const;
  // Selects and shows the row of this template (after it was added or changed, so that the
  // user sees where it went, new ones being at the end).
  void SelectCode(const QString& code);
  void SortRows(int code);
  // Shows the editor in a mode (1 add, 2 change) until what it gathered is stored; after a
  // store failure, shown to the user, the editor comes back with what was written.
  void EditUntilStored(int mode);
  // Reports a store failure; the user's input stays where it is.
  void ShowStoreError(const QString& text, bool error = true);
  // Runs a slot's work; a store error is shown instead of leaving the event loop.
  template <typename F>
  void Guard(F&& work);

  Ui::TTeikeiForm* ui;
  TEditForm* editor_;
  TeikeiStore store_;
};

// The program's chooser and editor, made on first use with the store in
// Database::DefaultFolder() unless CreateTeikeiForms made them before.
extern TTeikeiForm* TeikeiForm;
extern TEditForm* EditForm;
TTeikeiForm* GetTeikeiForm();
TEditForm* GetEditForm();
// Makes both with the store in folder (does nothing when they exist).
void CreateTeikeiForms(const QString& folder);
void DestroyTeikeiForms();
