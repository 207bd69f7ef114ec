// The manuscript list and search of the main store, on one open connection. Database reads
// through it on the window's connection and StoreReader on its worker's, so both give the
// same rows.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>

#include "SqliteFile.h"

struct ListRow;
struct sqlite3;
struct sqlite3_stmt;

// The main store's file (DATA.ABS): its tables, checks and numbered steps.
const SqliteSchema& MainStoreSchema();

// Thrown by a read that was stopped because its result is no longer wanted.
class ReadStopped : public StoreError {
 public:
  ReadStopped() : StoreError(QStringLiteral("読み込みを中止しました。")) {}
};

class MemoReads {
 public:
  explicit MemoReads(SqliteFile& file) : file_(file) {}

  // Manuscripts of one state, oldest save first; same day in code order.
  QList<ListRow> List(qint32 state);
  // Manuscripts whose TITLE or MEMO is LIKE '%word%', by UPDATEDATE, CREATEDATE, CODE.
  QList<ListRow> Find(const QString& word);
  // Blogs of one type, largest COUNT first; equal COUNTs in code order.
  QList<ListRow> Sites(qint32 type);

  // Whether FindMemos can look this word up in the trigram index as phrases.
  static bool UsesIndex(const QString& word);
  bool HasIndex() const;
  // Off: rows go through Qt's query objects even where SQLite can be called directly.
  void SetDirect(bool enabled) { direct_ = enabled; }
  // A read asks this while it runs (also from inside SQLite, every few thousand steps) and
  // throws ReadStopped once it says yes: its result is no longer wanted.
  void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
  // A read hands its first `count` rows to handOver as soon as it has them, so that they
  // can be shown while it goes on; the whole result comes back as usual.
  void SetFirstRows(qsizetype count, std::function<void(const QList<ListRow>&)> handOver) {
    firstCount_ = count;
    firstRows_ = std::move(handOver);
  }

  using Params = QList<std::pair<const char*, QVariant>>;

 private:
  sqlite3* native();
  QList<ListRow> read(const char* sql, const Params& params);
  QList<ListRow> readDense(const QString& query);
  template <typename OnRow>
  void stepAll(sqlite3* h, const char* sql, const Params& params, OnRow&& onRow);
  QVariant value(const QString& sql, const Params& params);
  QStringList column(const char* sql, const Params& params, int most);
  bool stopped() const { return stop_ && stop_(); }
  static int progress(void* self);
  bool indexPays(const QString& query);

  SqliteFile& file_;
  bool direct_ = true;
  int functionsOn_ = 0;  // the open of the file (SqliteFile::Opens) our SQL functions were added on
  std::function<bool()> stop_;
  qsizetype firstCount_ = 0;
  std::function<void(const QList<ListRow>&)> firstRows_;
  // Appends a row, handing the first ones over once there are enough of them.
  void add(QList<ListRow>& rows, ListRow&& row);
  QHash<const char*, qsizetype> lastRows_;  // per statement, the rows of its last read
};
