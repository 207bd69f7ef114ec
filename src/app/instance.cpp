#include "instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "SqliteFile.h"

namespace {

// false when the path does not fit: a cut path would name another file.
bool AddressOf(const QByteArray& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  return true;
}

}  // namespace

SingleInstance::SingleInstance(const QString& storeFolder, QObject* parent)
    : QObject(parent),
      folder_(QDir(storeFolder).absolutePath()),
      lockPath_(QDir(storeFolder).filePath(QStringLiteral("quillet.lock"))) {}

SingleInstance::~SingleInstance() {
  // The socket goes while the lock is still held: no next first start is binding it yet.
  StopListening();
  if (lock_) lock_->unlock();
}

QString SingleInstance::ServerName() const {
  const QByteArray hash =
      QCryptographicHash::hash(folder_.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QStringLiteral("quillet-") + QString::fromLatin1(hash);
}

// Where QLocalServer put a relative name: the socket stays where it always was.
QString SingleInstance::SocketPath() const {
  return QDir::tempPath() + QLatin1Char('/') + ServerName();
}

// Without a socket Quillet still runs; only a second start cannot bring it forward.
void SingleInstance::Listen() {
  StopListening();
  const QByteArray path = QFile::encodeName(SocketPath());
  sockaddr_un address;
  if (!AddressOf(path, address)) return;
  // A socket left by a killed process: the lock proves nobody listens on it any more.
  ::unlink(path.constData());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  struct stat bound {};
  if (::lstat(path.constData(), &bound) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    ::unlink(path.constData());
    return;
  }
  listener_ = fd;
  boundPath_ = path;
  boundDevice_ = bound.st_dev;
  boundInode_ = bound.st_ino;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::AcceptAll);
}

void SingleInstance::StopListening() {
  // The notifier goes before its descriptor, which the event loop must not poll once closed.
  delete notifier_;
  notifier_ = nullptr;
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  if (boundPath_.isEmpty()) return;
  // Only the file this process bound: one that replaced it belongs to someone else.
  struct stat now {};
  if (::lstat(boundPath_.constData(), &now) == 0 && now.st_dev == boundDevice_ &&
      now.st_ino == boundInode_)
    ::unlink(boundPath_.constData());
  boundPath_.clear();
}

// Each connection is one request to come forward; what it says is not needed.
void SingleInstance::AcceptAll() {
  const QPointer<SingleInstance> alive(this);
  while (alive && listener_ >= 0) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing more pending, or none can be taken now
    }
    ::close(connection);
    emit Raise();
  }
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
  Listen();
  return true;
}

bool SingleInstance::SignalFirst() const {
  const QByteArray path = QFile::encodeName(SocketPath());
  sockaddr_un address;
  if (!AddressOf(path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A first Quillet that hangs with its queue full must not hang this start too.
  const timeval limit{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int result;
  do result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  while (result != 0 && errno == EINTR);
  if (result == 0) {
    // The first may close before reading; that must end this write, not this process.
    static const char message[] = "raise\n";
    while (::send(fd, message, sizeof message - 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }
  ::close(fd);
  return result == 0;
}
