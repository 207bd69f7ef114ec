// The recovery journal: the current state of every changed writer page, kept in the main
// store while the page is open, so that a crash, a kill or a power cut loses at most the last
// moment of typing. A normal save or delete removes the page's entry; entries left at start
// belong to a run that did not end normally.
#pragma once

#include <QList>
#include <QString>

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

  // A new key for a page.
  static QString NewKey();

 private:
  bool Ensure();
  Database& store_;
  QString error_;
  bool ready_ = false;
};
