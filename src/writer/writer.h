// The writer page: one manuscript (blog, title, body) in a tab. It has no save command: the
// main window commits the page (stores the manuscript) before it closes it or ends.
#pragma once

#include <QStringList>
#include <QWidget>

#include "CODEDEF.h"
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
namespace post { struct Account; struct PostRequest; struct RemotePost; }

namespace Ui { class TFormWriter; }

// The pinch-zoom state machine of the writer page. zoomBase: 0 a pinch has begun, > 0 the
// finger distance at its start, -1 the last pinch has ended. Returns whether the event
// was handled; pointSize is changed in 2-point steps (never shrinking below 10).
bool ApplyGesture(int& zoomBase, int& pointSize, const GestureInfo& info);

class TFormWriter : public QWidget, public Page {
  Q_OBJECT
 public:
  // context: the store, journal, notices and page host the page works with. A page made
  // without them (tests of the editor alone) stores nothing.
  explicit TFormWriter(const AppContext& context = AppContext(), QWidget* parent = nullptr);
  ~TFormWriter() override;

  // Page
  PageKind Kind() const override { return PAGE_WRITER; }
  QWidget* Widget() override { return this; }
  RibbonSet Ribbon() const override;
  // Loads the stored manuscript with this code (nothing for ""). Throws StoreError.
  void Start(const QString& code) override;
  bool Commit() override;
  MEMO_INFO* PrepareCommit() override;
  bool FinishCommit(bool stored, const QString& failure) override;
  QWidget* Content() override;
  void ScrollLines(int lines) override;
  QString StoredCode() const override { return code_; }

  MEMO_INFO MemoRecord;
  int ZoomBase = 0;
  // This page's blog codes, index-parallel to cmbBlog.
  QStringList SiteCodes;

  void ShowMemo();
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

  // Opens every page that the recovery journal holds, each once: an entry and a copy of the
  // same page open as one page, with the newer text. Entries whose text is already stored
  // (the run ended during their save) are dropped. Returns how many pages were opened;
  // separated gets the titles of pages whose manuscript was stored anew after they were
  // journaled (see SeparatedFromStored).
  // withCopy counts the pages that also had a copy of a refused save.
  static int OpenJournalEntries(const AppContext& context, QStringList* separated = nullptr,
                                int* withCopy = nullptr);
  // Opens each copy that the store refused (all of this store's when paths is empty) in a
  // writer page of its own, unless a page shows it already or its text is stored. Returns
  // how many were opened.
  static int OpenRecoveryCopies(const AppContext& context, const QStringList& paths = {},
                                QStringList* separated = nullptr);
  // Whether the page was restored from a text older than what the store now holds for its
  // manuscript: it then goes on as a new manuscript, so that neither text is lost.
  bool SeparatedFromStored() const { return separated_; }
  // The stored version the page started from (see MemoVersion); empty for a new one.
  QString BaseVersion() const { return base_; }
  // The open page that shows this copy, if any.
  static TFormWriter* PageShowing(const AppContext& context, const QString& recoveryPath);

  QString StatsText(int panel) const;

  // Components.
  QComboBox* cmbBlog = nullptr;
  QPushButton* btnSiteEdit = nullptr;
  QToolButton* btnDel = nullptr;
  QLineEdit* edtTitle = nullptr;
  QPushButton* sSpeedButton3 = nullptr;
  QPushButton* btnPost = nullptr;  // "投稿する": enabled when the chosen blog is posted to
  TEditor* RichEdit = nullptr;
  QStatusBar* stateBar = nullptr;

 public slots:
  void btnSiteEditClick();
  void sSpeedButton3Click();
  // Stores the page, then posts it through the "投稿" dialog.
  void btnPostClick();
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
  void FillSiteCombo(const QString& keepCode, bool keep);
  QString SelectedSiteCode() const;
  void SetCode(const QString& code);
  void SetCaption(const QString& title);
  // The record to store: the page's contents over what the store holds for its code.
  MEMO_INFO GatherMemo();
  // The page's contents as a record, without reading the store.
  MEMO_INFO ContentsRecord() const;
  void KeepRefused(const QString& reason);
  // Stores the page's contents; false (with the store's reason) when the store refused.
  // Commit and posting share it; only Commit keeps a refused text in a copy.
  bool StoreContents(QString* failure);
  void UpdatePostButton();
  void RunPost(const post::Account& account, const post::PostRequest& request,
               const SITE_INFO& site);
  // The dialog reported the post as stored on the blog: the manuscript records it.
  void RecordPost(const QString& siteCode, const post::RemotePost& post);
  // Whether the user emptied the page (nothing is stored then).
  bool Emptied() const;
  // MemoRecord as the store should get it, the page's contents over the stored record.
  void PrepareRecord();
  // After the store took MemoRecord (or refused it): the journal and copies follow.
  bool Settle(bool stored, const QString& failure);
  // Whether the store holds another version of the page's manuscript than the page started
  // from (stored from elsewhere since): storing the page would overwrite it unseen.
  bool StoredChangedSince();
  // A change of title, body or blog: journal it within a second.
  void JournalChanged();
  void JournalForget();
  static TFormWriter* OpenEmptyPage(const AppContext& context);

  Ui::TFormWriter* ui;
  AppContext context_;
  QString code_;  // the stored manuscript's code; empty until the first store
  QLabel* statsChars_ = nullptr;
  QLabel* statsLines_ = nullptr;
  QString recoveryPath_;
  QString journalKey_;
  QString base_;  // MemoVersion of what the store held when the page read or stored it
  // The record being stored is a new manuscript because the stored one changed meanwhile.
  bool storedAsNew_ = false;
  bool separated_ = false;
  QTimer* journalTimer_ = nullptr;
  bool shown_ = false;
  bool committed_ = false;
  bool posting_ = false;  // a post runs (or waits for its password)
};
