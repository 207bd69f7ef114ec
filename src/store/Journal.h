// The recovery journal: the current state of every changed writer page, kept in the main
// store while the page is open, so that a crash, a kill or a power cut loses at most the last
// moment of typing. A normal save or delete removes the page's entry; entries left at start
// belong to a run that did not end normally.
#pragma once

#include <QList>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class Database;

struct JOURNAL_ENTRY {
  QString KEY;       // the page's journal key, unique per page
  QString CODE;      // the stored manuscript's code; empty for a new one
  QString CATEGORY;  // the chosen blog's code
  QString TITLE;
  QString MEMO;
  qint64 SAVEDAT = 0;  // ms since the epoch
};

class RecoveryJournal {
 public:
  // The store must be open. Creates the journal table when it is missing.
  explicit RecoveryJournal(Database& store);

  // One short transaction; false (with LastError) when it could not be written.
  bool Write(const JOURNAL_ENTRY& entry);
  bool Remove(const QString& key);
  // Entries in the order their pages were first journaled. Throws StoreError.
  QList<JOURNAL_ENTRY> Entries();
  QString LastError() const { return error_; }
  // Whether the entry's text is stored already: its manuscript (or, for a new one, a
  // manuscript with the same title and body) holds exactly this title and body.
  bool IsStored(const JOURNAL_ENTRY& entry);

  // A new key for a page.
  static QString NewKey();

 private:
  bool Ensure();
  Database& store_;
  QString error_;
  bool ready_ = false;
};

// Writes journal entries on a thread of its own, through a connection of its own, so that a
// slow disk never holds up typing. Posting is cheap (the texts are shared, not copied); a
// newer entry for a page replaces one still waiting. Operations run in the order posted.
class JournalWriter {
 public:
  // storeFile: the main store's file (already created and open elsewhere).
  explicit JournalWriter(const QString& storeFile);
  // Finishes everything posted, then stops.
  ~JournalWriter();

  void Post(const JOURNAL_ENTRY& entry);
  void PostRemove(const QString& key);
  // Waits until everything posted so far is written.
  void Flush();
  // How long a write waits for the store when another connection holds it (default 5 s).
  void SetBusyTimeout(int milliseconds);
  // The last failure of the writing thread, if any.
  QString LastError() const;
  // How many writes failed since the start.
  int Failures() const;

 private:
  struct Op {
    bool remove = false;
    JOURNAL_ENTRY entry;
  };
  void Run();

  QString file_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Op> queue_;
  bool busy_ = false;
  bool stop_ = false;
  QString error_;
  int failures_ = 0;
  int busyTimeout_ = -1;  // -1: the connection's default
  std::thread thread_;
};
