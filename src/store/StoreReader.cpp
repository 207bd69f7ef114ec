#include "StoreReader.h"

#include <QFileInfo>
#include <QMetaObject>

#include "MemoReads.h"

namespace {
std::atomic<int> readerCount{0};
}  // namespace

StoreReader::StoreReader(const QString& storeFile, QObject* parent)
    : QObject(parent), file_(storeFile) {
  thread_ = std::thread([this] { run(); });
}

StoreReader::~StoreReader() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    pending_.reset();
    wanted_ = 0;  // a read under way sees this and stops
  }
  wake_.notify_all();
  thread_.join();
  // Results the thread posted before it stopped are queued events of this object; Qt drops
  // them with it.
}

quint64 StoreReader::post(Request request) {
  request.ticket = ++lastTicket_;
  {
    std::lock_guard lock(mutex_);
    wanted_ = request.ticket;
    pending_ = std::move(request);
  }
  wake_.notify_one();
  return lastTicket_;
}

quint64 StoreReader::RequestList(qint32 state) { return post({0, false, state, QString()}); }

quint64 StoreReader::RequestFind(const QString& word) { return post({0, true, 0, word}); }

void StoreReader::Cancel() {
  std::lock_guard lock(mutex_);
  pending_.reset();
  wanted_ = 0;
}

void StoreReader::run() {
  SqliteSchema schema = MainStoreSchema();
  schema.fileName = QFileInfo(file_).fileName();
  SqliteFile file(QFileInfo(file_).path(), schema,
                  QStringLiteral("READER%1").arg(readerCount++), SqliteFile::Mode::ReadOnly);
  MemoReads reads(file);
  quint64 running = 0;
  reads.SetStopCheck([&] { return wanted_.load() != running; });
  reads.SetFirstRows(kFirstRows, [&](const QList<ListRow>& first) {
    QMetaObject::invokeMethod(
        this,
        [this, ticket = running, first] {
          if (wanted_.load() == ticket) emit FirstRowsReady(ticket, first);
        },
        Qt::QueuedConnection);
  });

  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || pending_; });
    if (stop_) break;
    const Request request = std::move(*pending_);
    pending_.reset();
    running = request.ticket;
    lock.unlock();

    QList<ListRow> rows;
    QString failure;
    bool stopped = false;
    try {
      file.Open();  // again after a failure: the file may be back
      rows = request.find ? reads.Find(request.word) : reads.List(request.state);
    } catch (const ReadStopped&) {
      stopped = true;
    } catch (const StoreError& e) {
      failure = e.text;
      // A store that failed is opened afresh next time.
      file.Close();
    }
    // Delivered on the reader's own thread, where the ticket is checked once more: a
    // request made after this read ended still outdates it.
    if (!stopped) {
      const quint64 ticket = request.ticket;
      if (failure.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, ticket, rows = std::move(rows)] {
              if (wanted_.load() == ticket) emit RowsReady(ticket, rows);
            },
            Qt::QueuedConnection);
      } else {
        QMetaObject::invokeMethod(
            this,
            [this, ticket, failure] {
              if (wanted_.load() == ticket) emit ReadFailed(ticket, failure);
            },
            Qt::QueuedConnection);
      }
    }
    lock.lock();
  }
  lock.unlock();
  file.Close();
}
