#include "instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFileInfo>
#include <QLockFile>

#include "SqliteFile.h"

SingleInstance::SingleInstance(const QString& storeFolder, QObject* parent)
    : QObject(parent),
      folder_(QDir(storeFolder).absolutePath()),
      lockPath_(QDir(storeFolder).filePath(QStringLiteral("quillet.lock"))) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_) lock_->unlock();
}

QString SingleInstance::ServerName() const {
  const QByteArray hash =
      QCryptographicHash::hash(folder_.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QStringLiteral("quillet-") + QString::fromLatin1(hash);
}

bool SingleInstance::Acquire() {
  problem_.clear();
  const QString shown = QDir::toNativeSeparators(folder_);
  const auto cannotWrite = [&] {
    problem_ = DiskFull(QFileInfo(folder_).exists() ? folder_ : QFileInfo(folder_).absolutePath())
                   ? QStringLiteral("ディスクがいっぱいのため、データのフォルダー「%1」に書き込めません。空きを作ってから起動してください。")
                         .arg(shown)
                   : QStringLiteral("データのフォルダー「%1」に書き込めません（読み取り専用か、書き込む権限がありません）。")
                         .arg(shown);
    return false;
  };
  if (!QDir().mkpath(folder_)) return cannotWrite();
  lock_ = std::make_unique<QLockFile>(lockPath_);
  // A lock is stale only when its process is gone (checked by PID), never by age: a Quillet
  // left running for days still owns its store.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    // Only a lock held by a live process means another Quillet; anything else is the
    // folder or the disk, and saying "already running" would send the user the wrong way.
    if (lock_->error() == QLockFile::LockFailedError) return false;
    return cannotWrite();
  }
  server_ = new QLocalServer(this);
  QLocalServer::removeServer(ServerName());  // a socket left by a killed process
  if (server_->listen(ServerName())) {
    connect(server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        emit Raise();
      }
    });
  }
  return true;
}

bool SingleInstance::SignalFirst() const {
  QLocalSocket socket;
  socket.connectToServer(ServerName());
  if (!socket.waitForConnected(1000)) return false;
  socket.write("raise\n");
  socket.waitForBytesWritten(500);
  socket.disconnectFromServer();
  return true;
}
