// The template store (TEIKEI.ABS): template kinds (CODETBL) and templates (DATATBL) on
// SQLite, apart from the main store. No widget here: lists are handed to the caller row
// by row, and the chooser fills its controls from them.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

#include "Database.h"  // StoreError

// One template.
struct TABLE_INFO {
  QString CODE;
  QString TITLE;
  QString MEMO;  // the body, the text that is inserted
  qint32 TYPE = 0;   // kind code
  qint32 COUNT = 0;  // how often it was chosen
};

// One row of a code list (the kinds are the list "TYPE").
struct KIND_INFO {
  qint32 CODE = 0;
  QString MEISHO;
};

class TeikeiStore {
 public:
  // folder: the store folder (Database::DefaultFolder() for the program).
  explicit TeikeiStore(const QString& folder,
                       const QString& connectionName = QStringLiteral("DATABASE1"));
  ~TeikeiStore();
  TeikeiStore(const TeikeiStore&) = delete;
  TeikeiStore& operator=(const TeikeiStore&) = delete;

  static QString FileName();  // "TEIKEI.ABS"
  QString FilePath() const;

  // Opens the store and keeps it open until CloseTeikeiStore (opening an open store
  // changes nothing). A missing file is made, with its tables, the kinds and a few
  // templates. Throws StoreError; a file that is not a sound store is left as it is.
  void OpenTeikeiStore();
  // Closes; deferred while a read that lets the window breathe is still running.
  void CloseTeikeiStore();
  bool IsOpen() const;

  // Every operation below also works on a closed store: it opens the store for its own
  // statement and closes it again.

  // Reads throw StoreError.
  // The rows of one code list in ascending CODE order.
  QList<KIND_INFO> ReadCodeList(const QString& list);
  // Fills record from the row with this code (COUNT is not read and keeps its value).
  // false when there is no such row: record is then unchanged.
  bool GetTeikei(const QString& code, TABLE_INFO& record);
  // The templates of one kind (kAllKinds: of every kind), most used first; equal counts
  // oldest first. onRow runs for each row as it is read and may let the window breathe.
  void ReadTeikeiList(qint32 kind, const std::function<void(const TABLE_INFO&)>& onRow);
  static constexpr qint32 kAllKinds = 99;

  // Writes return false when they failed; LastError() then says why.
  // Changes TYPE, TITLE and MEMO; the count stays. Fails when the row no longer exists.
  bool UpdateTeikei(const TABLE_INFO& record);
  // Stores all five fields. Fails for an empty or already used code.
  bool InsertTeikei(const TABLE_INFO& record);
  // An empty code fails at once and sends nothing. A code with no row succeeds.
  bool DeleteTeikei(const QString& code);
  bool UpdateTeikeiCount(const QString& code, qint32 count);
  QString LastError() const;

  // "4" + yymmddhhnnss: unique in the store even when several are made in one second
  // (later ones take the next free seconds). Never throws.
  QString MakeTeikeiCode();
  // Replaces the clock MakeTeikeiCode reads; for tests.
  void SetClock(std::function<QDateTime()> clock);

 private:
  struct Impl;
  Impl* d;
};
