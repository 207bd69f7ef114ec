// Blog passwords in the desktop keyring (Secret Service, through QtKeychain) when one runs.
// Without a keyring every operation answers NotAvailable, and the caller keeps the password
// where it kept it before (the store's column). Passwords never go into a message or a log.
#pragma once

#include <QObject>
#include <QString>

namespace post {

class PasswordVault : public QObject {
  Q_OBJECT
 public:
  enum class Operation { Read, Write, Remove };
  enum class Status {
    Done,
    NotFound,      // nothing stored under the key (Read, Remove)
    NotAvailable,  // no keyring: keep the password in the store
    Failed,        // the keyring refused (e.g. the user denied access); see message
  };
  struct Result {
    Operation operation = Operation::Read;
    QString key;
    Status status = Status::Failed;
    QString password;  // Read with Done only
    QString message;   // Japanese, for NotAvailable and Failed; never holds the password
  };

  // `service` names the entries in the keyring ("Quillet"; tests use their own).
  explicit PasswordVault(QString service, QObject* parent = nullptr);

  // The key is the blog record's code. Each call ends in exactly one finished().
  void Read(const QString& key);
  void Write(const QString& key, const QString& password);
  void Remove(const QString& key);

  // Whether this build has keyring support at all.
  static bool Built();

 signals:
  void finished(const post::PasswordVault::Result& result);

 private:
  void Answer(Result result);
  QString service_;
};

}  // namespace post

Q_DECLARE_METATYPE(post::PasswordVault::Result)
