// The main store (DATA.ABS): manuscripts (MEMOTBL) and blogs (SITETBL) on SQLite.
// No widget here: list operations return rows that the caller shows.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

#include "SqliteFile.h"  // StoreError, StoreProblemText and the other store helpers

struct MEMO_INFO {
  QString CODE;
  QString CATEGORY;   // blog code
  QString TITLE;
  QString MEMO;       // body
  qint32 STATE = 0;   // 0 draft, 1 posted
  qint32 CREATEDATE = 0;  // yyyymmdd
  qint32 UPDATEDATE = 0;  // yyyymmdd
  qint32 OPEN = 0;
  // The blog post made from this manuscript (empty until posted). Read with the record but
  // written only by MarkPosted, so that storing the text never loses them.
  QString POSTID;
  QString POSTURL;
  QString POSTSITE;  // the blog (SITETBL code) the post is on
};

struct SITE_INFO {
  QString CODE;
  QString CATEGORY;
  QString TITLE;
  QString URL;
  QString ID;
  QString PASS;
  qint32 COUNT = 0;
  qint32 TYPE = 0;
  QString POSTMETHOD;  // how the blog is posted to (post::MethodKey); "" for not at all
  QString BLOGID;      // MetaWeblog's blog id; "" for the default
  qint32 PASSVAULT = 0;  // 1: the password is in the desktop keyring and PASS is empty
};

// One row of a list: the code and the title shown for it.
struct ListRow {
  QString code;
  QString title;
};

class Database {
 public:
  // folder: the store folder (holding DATA.ABS). Use DefaultFolder() for the real program.
  // connectionName: the Qt Sql connection; tests that open two stores give each its own.
  explicit Database(const QString& folder,
                    const QString& connectionName = QStringLiteral("DATABASE"));
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // DATA/ beside the executable when it exists or can be made; else the user's data folder.
  static QString DefaultFolder();

  QString Folder() const;
  QString FilePath() const;

  // Opens (creating the file and tables when missing). Throws StoreError. A file that is
  // not a sound store is refused and left exactly as it is. Opening an open store does
  // nothing; the connection then stays open until CloseStore or destruction.
  void OpenStore();
  // Closes the connection. Reads never run the event loop, so none can be under way here.
  void CloseStore();
  bool IsOpen() const;

  // How long a write (or the open) waits for a store locked by another program. Default 1 s.
  void SetBusyTimeout(int milliseconds);
  // The connection, for tables of other subsystems kept in the same file (open the store
  // first). Do not close it; use CloseStore.
  QSqlDatabase Connection() const;
  // The store's file: its messages for failures of statements run on Connection().
  SqliteFile& File() const;
  QString ConnectionName() const;

  // New 13-character code: prefix + yymmddhhnnss, unique in its table, in making order.
  // When codes are made faster than one a second, later codes take the next free seconds.
  // Never throws: without a readable store it goes by the clock and the codes already made.
  QString MakeCode(int prefix);
  // Replaces the clock MakeCode reads (local date and time); for tests.
  void SetClock(std::function<QDateTime()> clock);

  // Reads throw StoreError. A missing row (or an empty code) leaves the record unchanged.
  void GetMemo(const QString& code, MEMO_INFO& record);
  // Writes return false on failure; LastError() then says why. An update of a code that is
  // no longer stored inserts nothing and fails, so the caller keeps the text. An empty code
  // sends nothing: Update/Delete succeed doing nothing, Insert fails.
  bool UpdateMemo(const MEMO_INFO& record);
  bool InsertMemo(const MEMO_INFO& record);
  bool DeleteMemo(const QString& code);
  // Stores several manuscripts in one transaction with one sync (closing many pages at
  // once): each is inserted, or updated where its code is stored already; a record without
  // a code is given a new one. Each succeeds or fails alone: one failure keeps the others
  // stored. The answer has one entry per record; LastError() names each code that failed.
  QList<bool> StoreMemos(const QList<MEMO_INFO*>& memos);
  // Records the blog post made from a stored manuscript: the blog, the post's id and address,
  // and the manuscript's state (1 once published). False when the manuscript is no longer
  // stored or the write failed; see LastError().
  bool MarkPosted(const QString& code, const QString& site, const QString& postId,
                  const QString& postUrl, qint32 state);
  // Manuscripts of one state, oldest save first; same day in code order.
  QList<ListRow> FillMemoList(qint32 state);
  // Manuscripts whose TITLE or MEMO is LIKE '%word%' ("%" and "_" act as wildcards),
  // ordered by UPDATEDATE, CREATEDATE, then CODE.
  QList<ListRow> FindMemos(const QString& word);
  // A word too long for SQLite's patterns throws StoreError saying so.
  // Whether FindMemos can look this word up in the trigram index as phrases: some literal
  // run of the pattern (text between wildcards) has 3 or more characters. Shorter words are
  // looked up through the index's trigram list; a word found in most manuscripts walks the
  // order index (where the index alone answers it) or makes one pass over the manuscripts.
  static bool SearchUsesIndex(const QString& word);
  // Whether this store has the search index (FTS5 with trigrams was available).
  bool HasSearchIndex() const;
  // Lists are read by calling SQLite directly on the connection where Qt's driver uses the
  // same SQLite library; off, they go through Qt's query objects (for tests of that path).
  void SetDirectReads(bool enabled);

  void GetSite(const QString& code, SITE_INFO& record);
  bool UpdateSite(const SITE_INFO& record);
  bool InsertSite(const SITE_INFO& record);
  bool DeleteSite(const QString& code);
  // Blogs of one type, largest COUNT first; equal COUNTs in code order.
  QList<ListRow> FillSiteCombo(qint32 type);
  QList<ListRow> FillSiteList(qint32 type);

  // Why the last write failed (empty after a write that succeeded).
  QString LastError() const;

 private:
  struct Impl;
  Impl* d;
};
