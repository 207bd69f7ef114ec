/*
 * Reads, writes and removes blog passwords in the desktop keyring through QtKeychain when the
 * build includes it, each call ending in one finished() signal that carries a Result. With keyring
 * support each operation starts a job parented to the vault that deletes itself, and FromJob maps
 * the job's error to a Status and a message. Without it, every operation answers NotAvailable
 * through Answer, deferred to the event loop.
 */
#include "passwordvault.h"

#include <QTimer>

#ifdef QUILLET_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace post {

namespace {

// Shared NotAvailable message telling the user the password stays in the store.
const QString kNoKeyring = QStringLiteral(
    "デスクトップのキーリング（Secret Service）が動いていないため、パスワードは今まで通りストアに保存します。");

}  // namespace

PasswordVault::PasswordVault(QString service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {
  // Registration lets Result travel through finished() over queued connections.
  qRegisterMetaType<post::PasswordVault::Result>();
}

// Fixed when the code is built, by whether the keychain define is set.
bool PasswordVault::Built() {
#ifdef QUILLET_HAVE_KEYCHAIN
  return true;
#else
  return false;
#endif
}

void PasswordVault::Answer(Result result) {
  // Told from the event loop, after the caller has connected, whichever way it ended.
  QTimer::singleShot(0, this, [this, result] { emit finished(result); });
}

#ifdef QUILLET_HAVE_KEYCHAIN

namespace {

// Operation and key are copied into the Result, so a listener shared by several calls can tell the
// answers apart.
PasswordVault::Result FromJob(QKeychain::Job* job, PasswordVault::Operation op, const QString& key) {
  PasswordVault::Result r;
  r.operation = op;
  r.key = key;
  switch (job->error()) {
    case QKeychain::NoError:
      r.status = PasswordVault::Status::Done;
      break;
    case QKeychain::EntryNotFound:
      r.status = PasswordVault::Status::NotFound;
      break;
    // No backend and no implementation both mean no keyring, so the caller keeps the password in
    // the store.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      r.status = PasswordVault::Status::NotAvailable;
      r.message = kNoKeyring;
      break;
    case QKeychain::OtherError:
      // QtKeychain reports a missing D-Bus session or Secret Service as OtherError.
      r.status = PasswordVault::Status::NotAvailable;
      r.message = kNoKeyring;
      // The generic "Unknown error" text adds nothing, so only a more specific error string is
      // appended in brackets.
      if (job->errorString() != QLatin1String("Unknown error"))
        r.message += QStringLiteral("（%1）").arg(job->errorString());
      break;
    // Any remaining error is Failed, and the message carries the keyring's own error string.
    default:
      r.status = PasswordVault::Status::Failed;
      r.message = QStringLiteral("キーリングがパスワードの%1を断りました: %2")
                      .arg(op == PasswordVault::Operation::Read ? QStringLiteral("読み出し")
                                                                : QStringLiteral("保存"),
                           job->errorString());
      break;
  }
  return r;
}

}  // namespace

void PasswordVault::Read(const QString& key) {
  auto* job = new QKeychain::ReadPasswordJob(service_, this);
  job->setInsecureFallback(false);  // never a plain-text file of passwords
  // The job deletes itself after finishing, so the vault never holds a pointer to it.
  job->setAutoDelete(true);
  job->setKey(key);
  connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* done) {
    Result r = FromJob(done, Operation::Read, key);
    // The password is taken from the job only on Done; every other status leaves it empty.
    if (r.status == Status::Done) r.password = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
    emit finished(r);
  });
  job->start();
}

void PasswordVault::Write(const QString& key, const QString& password) {
  auto* job = new QKeychain::WritePasswordJob(service_, this);
  job->setInsecureFallback(false);
  job->setAutoDelete(true);
  job->setKey(key);
  job->setTextData(password);
  connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* done) {
    emit finished(FromJob(done, Operation::Write, key));
  });
  job->start();
}

void PasswordVault::Remove(const QString& key) {
  auto* job = new QKeychain::DeletePasswordJob(service_, this);
  job->setInsecureFallback(false);
  job->setAutoDelete(true);
  job->setKey(key);
  connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* done) {
    emit finished(FromJob(done, Operation::Remove, key));
  });
  job->start();
}

#else  // built without QtKeychain

// Same contract as the keyring build: one finished() per call, delivered later from the event
// loop.
void PasswordVault::Read(const QString& key) {
  Answer({Operation::Read, key, Status::NotAvailable, {}, kNoKeyring});
}
void PasswordVault::Write(const QString& key, const QString&) {
  Answer({Operation::Write, key, Status::NotAvailable, {}, kNoKeyring});
}
void PasswordVault::Remove(const QString& key) {
  Answer({Operation::Remove, key, Status::NotAvailable, {}, kNoKeyring});
}

#endif

}  // namespace post
