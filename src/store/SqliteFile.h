// One SQLite file of a store, through a Qt Sql connection. Every store (manuscripts,
// templates, the journal's own connection, the list reader) opens its file here, so that
// making, checking, refusing, upgrading and the sentences the user reads are written once.
#pragma once

#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <utility>

class QSqlError;
class QSqlQuery;
class QVariant;
struct sqlite3;

// A store failure; what() is a message for the user naming the file and the problem.
class StoreError : public std::runtime_error {
 public:
  explicit StoreError(const QString& message, int engineCode = 0)
      : std::runtime_error(message.toStdString()), text(message), code(engineCode) {}
  QString text;
  int code = 0;  // SQLite's primary result code when the engine refused, else 0
};

// What an SQLite result code means for the user, in a sentence; empty for other codes.
QString StoreProblemText(int engineCode);
// SQLite's primary result code from a Qt error, or -1.
int StoreEngineCode(const QSqlError& e);
// StoreProblemText, but an I/O failure on a disk with no room left says the disk is full
// (SQLite reports a write that found no room as a plain I/O error).
QString StoreProblemTextIn(int engineCode, const QString& folder);
// Whether the disk holding this folder has (almost) no room left.
bool DiskFull(const QString& folder);
// Whether the file or folder belongs to the user running the program. Files of another
// user are never read: anyone could have put them there.
bool OwnedByUser(const QString& path);
// The engine's own message of a Qt error.
QString StoreEngineText(const QSqlError& e);
// A text to bind: never a null QString, which would reach the store as NULL, not as "".
QVariant StoreText(const QString& s);

// How a store's file looks and grows.
struct SqliteSchema {
  // One numbered step: brings the file from user_version n - 1 to n. `run` makes its changes
  // on the connection and returns false (leaving the error on the query) when one failed.
  struct Step {
    std::function<bool(QSqlDatabase&, const QSet<QString>& objects, QSqlQuery& failed)> run;
    // A step that may fail without making the store unusable (an index the store can do
    // without). It runs in a transaction of its own; a failure is rolled back and the
    // version still moves on. A failed virtual table cannot be committed with other work.
    bool optional = false;
  };

  QString fileName;     // "DATA.ABS"
  QString what;         // how messages call such a file: "原稿データのファイル"
  QString namePrefix;   // put before the file's name in messages: "" or "定型文のファイル"
  QStringList tables;   // the tables that make a file ours
  // Names (upper case) of other tables that may live in our file (other subsystems, the
  // search index's shadow tables): a prefix each.
  QStringList alsoOurs;
  // Columns each table must have where it exists (a file of a later, incompatible layout
  // or another program's is refused rather than written into).
  QList<std::pair<QString, QStringList>> columns;
  // Columns a later step added to a table: required only of a file at that step or beyond,
  // since an older file gets them from the step itself.
  struct AddedColumns {
    QString table;
    int since = 0;  // the step (user_version) that adds them
    QStringList names;
  };
  QList<AddedColumns> addedColumns;
  bool wal = false;     // journal_mode WAL: readers on other connections while one writes
  // Bytes of the file that reads may map into memory (PRAGMA mmap_size); 0: none. Reading
  // mapped pages skips a copy per page, which halves a full read of a large store.
  qint64 mapBytes = 0;
  // What a failed unique or check constraint means here; empty: the common sentence.
  QString constraintText;
  QList<Step> steps;    // steps[0] takes user_version 0 to 1, and so on

  int version() const { return int(steps.size()); }
};

class SqliteFile {
 public:
  enum class Mode {
    Store,     // opens (making a missing file), checks and upgrades the schema
    Attach,    // opens an existing file as it is: the journal's own connection
    ReadOnly,  // as Attach, and writes are refused by the engine: the list reader
  };

  SqliteFile(const QString& folder, const SqliteSchema& schema, const QString& connectionName,
             Mode mode = Mode::Store);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // Throws StoreError naming the file and the problem; a refused file is left exactly as it
  // was (no -wal or -shm left either). Opening an open file does nothing.
  void Open();
  void Close();
  bool IsOpen() const { return open_; }
  // Counts the opens: what was set up on one connection (SQL functions) is not on the next,
  // even when SQLite hands out the same handle address again.
  int Opens() const { return opens_; }

  QSqlDatabase& Db() { return db_; }
  QString ConnectionName() const { return name_; }
  // The connection's SQLite handle, for reads that skip Qt's row objects; null when Qt's
  // driver runs a SQLite library other than the one this program calls.
  sqlite3* Native() const { return native_; }
  // The names (upper case) of the schema's objects as the last open found them.
  const QSet<QString>& Objects() const { return objects_; }
  void RefreshObjects();

  // How long a statement (and the open) waits for a file another program holds. Short by
  // default: the window waits on it, and what could not be written is kept elsewhere.
  void SetBusyTimeout(int milliseconds);
  int BusyTimeout() const { return busyTimeout_; }

  // Whether the open connection still writes the file at Path(): a file moved, deleted or
  // replaced while open would take writes that nobody ever reads again. Empty when it is
  // there; otherwise what happened to it, for the user.
  QString Gone() const;

  QString Folder() const { return folder_; }
  QString Path() const;
  const SqliteSchema& Schema() const { return schema_; }

  // A forward-only query with its statement run and every value bound by name; throws
  // StoreError with ReadFailure. Call Done() after its last row.
  using Binds = QList<std::pair<QString, QVariant>>;
  QSqlQuery Select(const QString& sql, const Binds& binds);
  // Throws when the rows ended by an error rather than at their end.
  void Done(const QSqlQuery& q) const;

  // Messages for the user: the file, what failed, why, and the engine's own words.
  QString ReadFailure(const QSqlError& e) const;
  QString ReadFailure(int engineCode, const QString& detail) const;
  QString WriteFailure(const QSqlError& e) const;
  QString WriteFailure(const QString& problem) const;
  QString ProblemText(int engineCode) const;
  // "「file」を<verb>" with the file named as this store names it.
  QString Named(const QString& verb) const;

 private:
  [[noreturn]] void refuse(const QString& problem, const QString& detail = QString(),
                           int engineCode = 0);
  [[noreturn]] void refuse(const QSqlError& e);
  void checkFile();
  void createFile();
  QSqlDatabase connection(const QString& file, const QString& name) const;
  int validate();  // the file's user_version
  void setUp(QSqlDatabase& c, bool journalMode);
  void upgrade(QSqlDatabase& c, int from);
  void attachNative();

  QString folder_;
  SqliteSchema schema_;
  QString name_;
  Mode mode_;
  QSqlDatabase db_;
  sqlite3* native_ = nullptr;
  QSet<QString> objects_;
  int busyTimeout_ = kDefaultBusyTimeout;
  // The file the connection opened (device and inode), to tell when it has been replaced.
  quint64 device_ = 0;
  quint64 inode_ = 0;

 public:
  static constexpr int kDefaultBusyTimeout = 1000;  // ms
  bool open_ = false;
  int opens_ = 0;
};
