// Reads the main store's list and search on a thread of its own, with a read-only connection
// of its own (WAL lets it read while the window writes), so that the window never waits for
// a large store. Results come back by queued signal; only the newest request's result is
// ever delivered.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "Database.h"  // ListRow

class StoreReader : public QObject {
  Q_OBJECT
 public:
  // storeFile: the main store's file (DATA.ABS), made and upgraded by Database.
  explicit StoreReader(const QString& storeFile, QObject* parent = nullptr);
  // Interrupts a running read, joins the thread, drops pending results.
  ~StoreReader() override;

  // Each request returns its ticket and makes every earlier one outdated: an outdated read
  // is interrupted and its result never delivered.
  quint64 RequestList(qint32 state);         // the rows of Database::FillMemoList, same order
  quint64 RequestFind(const QString& word);  // the rows of Database::FindMemos
  // Makes everything requested so far outdated.
  void Cancel();

  // A longer result hands over this many first rows ahead of the whole (FirstRowsReady):
  // more than any screen shows, so they can be shown at once.
  static constexpr qsizetype kFirstRows = 200;

 signals:
  // The first kFirstRows rows of a longer result; RowsReady with all of them follows.
  void FirstRowsReady(quint64 ticket, const QList<ListRow>& rows);
  void RowsReady(quint64 ticket, const QList<ListRow>& rows);
  void ReadFailed(quint64 ticket, const QString& message);

 private:
  struct Request {
    quint64 ticket = 0;
    bool find = false;
    qint32 state = 0;
    QString word;
  };
  quint64 post(Request request);
  void run();

  const QString file_;
  quint64 lastTicket_ = 0;            // the reader's thread only
  std::atomic<quint64> wanted_{0};    // the ticket whose result is still wanted; 0: none
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> pending_;    // only the newest request waits
  bool stop_ = false;
  std::thread thread_;
};
