// The writer page: one manuscript (blog, title, body) in a tab. It has no save command:
// the manuscript is stored when the page is destroyed (tab closed or program ended).
#pragma once

#include <QStringList>
#include <QWidget>

#include "Database.h"
#include "Journal.h"
#include "editor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class QTimer;
struct RecoveryCopy;

namespace Ui { class TFormWriter; }

// The pinch-zoom state machine of the writer page. zoomBase: 0 a pinch has begun, > 0 the
// finger distance at its start, -1 the last pinch has ended. Returns whether the event
// was handled; pointSize is changed in 2-point steps (never shrinking below 10).
bool ApplyGesture(int& zoomBase, int& pointSize, const GestureInfo& info);

class TFormWriter : public QWidget {
  Q_OBJECT
 public:
  explicit TFormWriter(QWidget* parent = nullptr);
  // Stores the manuscript (FormDestroy).
  ~TFormWriter() override;

  MEMO_INFO MemoRecord;
  int ZoomBase = 0;
  // This page's blog codes, index-parallel to cmbBlog.
  QStringList SiteCodes;

  void ShowMemo();
  void GatherMemo();
  void UpdateTextStats();
  bool FormGesture(const GestureInfo& info);
  // Reads the blogs again, keeping the chosen one by its code.
  void RefillBlogs();
  // Shows a copy that the store refused earlier; the page stores it like its own and then
  // removes the copy.
  void ShowRecoveryCopy(const RecoveryCopy& copy);
  QString RecoveryPath() const { return recoveryPath_; }
  // Shows a page that the recovery journal kept from a run that did not end normally; the
  // page goes on under the entry's key.
  void ShowJournalEntry(const JOURNAL_ENTRY& entry);
  QString JournalKey() const { return journalKey_; }
  // Writes the page's current state to the journal now (normally done by its timers).
  void JournalWrite();

  // Opens every page that the recovery journal holds. Entries whose text is already stored
  // (the run ended during their save) are dropped. Returns how many pages were opened.
  static int OpenJournalEntries();

  // Opens each copy that the store refused (all of this store's when paths is empty) in a
  // writer page of its own. Returns how many were opened.
  static int OpenRecoveryCopies(const QStringList& paths = {});
  // The open page that shows this copy, if any.
  static TFormWriter* PageShowing(const QString& recoveryPath);

  QString StatsText(int panel) const;

  // Components, named as in the design.
  QComboBox* cmbBlog = nullptr;
  QPushButton* btnSiteEdit = nullptr;
  QLineEdit* edtCode = nullptr;
  QToolButton* btnDel = nullptr;
  QLineEdit* edtTitle = nullptr;
  QPushButton* sSpeedButton3 = nullptr;
  TEditor* RichEdit = nullptr;
  QStatusBar* stateBar = nullptr;

 public slots:
  void btnSiteEditClick();
  void sSpeedButton3Click();
  void btnDelClick();
  void RichEditChange();
  void RichEditClick();
  void RichEditDblClick(int position);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void FillSiteCombo(const QString& keepCode, bool keep);
  QString SelectedSiteCode() const;
  void SetTabCaption(const QString& caption);
  // The page's contents as a record, without reading the store.
  MEMO_INFO ContentsRecord() const;
  void KeepRefused(const QString& reason);
  // A change of title, body or blog: journal it within a second.
  void JournalChanged();
  void JournalForget();

  Ui::TFormWriter* ui;
  QLabel* statsChars_ = nullptr;
  QLabel* statsLines_ = nullptr;
  QString recoveryPath_;
  QString journalKey_;
  QTimer* journalTimer_ = nullptr;
  bool shown_ = false;
  bool destroyed_ = false;
};
