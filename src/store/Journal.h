// The recovery journal: the current state of every changed writer page, kept while the page
// is open, so that a crash, a kill or a power cut loses at most the last moment of typing.
// It lives in a file of its own beside the store (JOURNAL.ABS), so that a lock another
// program holds on the store, a damaged store or a store that vanished never stops it. An
// entry goes only once the store has confirmed the page's save; entries left at start belong
// to a run that did not end normally.
#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class Database;
struct MEMO_INFO;

struct JOURNAL_ENTRY {
  QString KEY;       // the page's journal key, unique per page
  QString CODE;      // the stored manuscript's code; empty for a new one
  QString CATEGORY;  // the chosen blog's code
  QString TITLE;
  QString MEMO;
  qint64 SAVEDAT = 0;  // ms since the epoch
  // The stored version the page started from (MemoVersion of what the store held when the
  // page read or last stored it); empty for a new manuscript or an entry of an older release.
  QString BASE;
};

// A short fingerprint of a manuscript's blog, title and body: two texts with the same
// fingerprint are the same version. Line ends count as the store keeps them.
QString MemoVersion(const QString& category, const QString& title, const QString& memo);
QString MemoVersion(const MEMO_INFO& memo);

class RecoveryJournal {
 public:
  // The journal of the store in this folder; its file is made when missing.
  explicit RecoveryJournal(const QString& storeFolder);
  // The same, and takes over what an older release left in the store's own journal table
  // (the rows stay there; each is taken once).
  explicit RecoveryJournal(Database& store);
  ~RecoveryJournal();
  RecoveryJournal(const RecoveryJournal&) = delete;
  RecoveryJournal& operator=(const RecoveryJournal&) = delete;

  // One short transaction; false (with LastError) when it could not be written.
  bool Write(const JOURNAL_ENTRY& entry);
  bool Remove(const QString& key);
  // Entries in the order their pages were first journaled. Throws StoreError.
  QList<JOURNAL_ENTRY> Entries();
  QString LastError() const { return error_; }
  // Whether the entry's text is stored already: its manuscript (or, for a new one, a
  // manuscript with the same title and body) holds exactly this title and body.
  static bool IsStored(Database& store, const JOURNAL_ENTRY& entry);
  // Copies the rows of the store's old journal table not taken before; how many.
  int TakeOver(Database& store);

  // The journal's file in a store folder.
  static QString FilePath(const QString& storeFolder);
  // A new key for a page.
  static QString NewKey();

 private:
  bool Ensure();
  struct Impl;
  Impl* d;
  QString error_;
};

// Writes journal entries on a thread of its own, through a connection of its own to the
// journal's file, so that a slow disk never holds up typing. Posting is cheap (the texts are
// shared, not copied); a newer entry for a page replaces one still waiting. Operations run in
// the order posted. A write or removal that failed is tried again until it goes through or a
// newer one for the same page replaces it; when the journal's file vanishes, it is made anew
// and every page's latest state written again.
class JournalWriter {
 public:
  // storeFolder: the folder of the main store; the journal's file is made there if missing.
  explicit JournalWriter(const QString& storeFolder);
  // Finishes everything posted (one last try for failed ones), then stops.
  ~JournalWriter();

  void Post(const JOURNAL_ENTRY& entry);
  void PostRemove(const QString& key);
  // Waits until everything posted so far has been tried once.
  void Flush();
  // How long a write waits when another connection holds the journal's file.
  void SetBusyTimeout(int milliseconds);
  // How long a failed write waits before it is tried again.
  void SetRetryInterval(std::chrono::milliseconds interval);
  // The last failure of the writing thread, if any.
  QString LastError() const;
  // How many writes failed since the start.
  int Failures() const;
  // Whether something could not be written and is still waiting for another try: the user
  // should know the journal does not hold the latest text.
  bool Failing() const;
  // Called on the writing thread whenever Failing() turns true or false again; the caller
  // hands it on to its own thread (a queued call).
  void SetFailingChanged(std::function<void()> callback);
  // The journal's file.
  QString FilePath() const;

 private:
  struct Op {
    bool remove = false;
    JOURNAL_ENTRY entry;
  };
  void Run();

  QString folder_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Op> queue_;
  std::map<QString, Op> retry_;  // failed operations by page key, newest only
  bool busy_ = false;
  bool stop_ = false;
  bool failing_ = false;
  std::function<void()> failingChanged_;
  QString error_;
  int failures_ = 0;
  int busyTimeout_ = -1;  // -1: the connection's default
  std::chrono::milliseconds retryInterval_{1000};
  std::thread thread_;
};
