// One Quillet per store: a lock file in the store folder that a killed process does not
// leave stale, and a Unix-domain socket in the temporary folder through which a second start
// brings the first forward. The socket is our own rather than Qt Network's, which would cost
// every start the loading of that library.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QSocketNotifier;

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const QString& storeFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // true when this process now owns the store folder.
  bool Acquire();
  // After a failed Acquire: why, when it is not that another Quillet runs (the folder
  // cannot be written or the disk is full); empty when another Quillet holds the folder.
  QString Problem() const { return problem_; }
  // Asks the Quillet that owns the folder to come to the front; false if it did not answer.
  bool SignalFirst() const;
  QString LockPath() const { return lockPath_; }
  // Where the first Quillet listens for a second start.
  QString SocketPath() const;

 signals:
  // Another start asked this one to come forward.
  void Raise();

 private:
  QString ServerName() const;
  void Listen();
  void StopListening();
  void AcceptAll();

  QString folder_;
  QString lockPath_;
  QString problem_;
  std::unique_ptr<QLockFile> lock_;
  int listener_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  // The socket file this object bound, and which file it was: only that one is removed.
  QByteArray boundPath_;
  unsigned long long boundDevice_ = 0;
  unsigned long long boundInode_ = 0;
};
