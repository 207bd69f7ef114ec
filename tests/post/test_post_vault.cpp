// The password vault against whatever keyring this machine has: the Secret Service when one
// runs (a full round trip), otherwise "not available" so that the store keeps the password.
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include "passwordvault.h"

using post::PasswordVault;

namespace {

constexpr int kWaitMs = 30000;  // a keyring may ask D-Bus to start it
// Non-ASCII letters, a character outside the Basic Multilingual Plane, an emoji joined sequence,
// quotes and markup characters, so the round trip must keep every code point; messages are also
// checked never to echo it.
const QString kPassword = QStringLiteral("pässwörd 𠮷 👩‍👩‍👧 \"'&<>");

// The spy is connected before start runs, so an answer emitted synchronously inside start is still
// caught; a timeout or anything but exactly one answer gives a default Result, which fails the
// caller's comparisons.
PasswordVault::Result Await(PasswordVault& vault, const std::function<void()>& start) {
  QSignalSpy spy(&vault, &PasswordVault::finished);
  start();
  if (!spy.wait(kWaitMs)) return {};
  QTest::qWait(0);  // a second answer would show here
  if (spy.size() != 1) return {};
  return spy.first().first().value<PasswordVault::Result>();
}

}  // namespace

class TestPostVault : public QObject {
  Q_OBJECT
 private slots:
  void roundTripOrNotAvailable();
};

void TestPostVault::roundTripOrNotAvailable() {
  PasswordVault vault(QStringLiteral("Quillet tests"));
  // A fresh random key each run, so an entry left in the keyring by an earlier run cannot answer
  // this one.
  const QString key = QUuid::createUuid().toString(QUuid::Id128).left(13);

  const PasswordVault::Result written = Await(vault, [&] { vault.Write(key, kPassword); });
  QCOMPARE(written.operation, PasswordVault::Operation::Write);
  QCOMPARE(written.key, key);
  QVERIFY(!written.message.contains(kPassword));
  // Without a keyring a read must also report NotAvailable with no password, and the test then
  // skips instead of failing.
  if (written.status == PasswordVault::Status::NotAvailable) {
    QVERIFY(!written.message.isEmpty());
    QVERIFY2(written.message.contains(QStringLiteral("ストアに保存")), qPrintable(written.message));
    const PasswordVault::Result read = Await(vault, [&] { vault.Read(key); });
    QCOMPARE(read.operation, PasswordVault::Operation::Read);
    QCOMPARE(read.status, PasswordVault::Status::NotAvailable);
    QVERIFY(read.password.isEmpty());
    QSKIP(qPrintable(QStringLiteral("No Secret Service keyring runs here, so only \"not available\" "
                                    "was checked: %1").arg(written.message)));
  }
  // From here a keyring runs: the password must read back exactly, and after removal the key reads
  // as NotFound.
  QCOMPARE(written.status, PasswordVault::Status::Done);
  const PasswordVault::Result read = Await(vault, [&] { vault.Read(key); });
  QCOMPARE(read.status, PasswordVault::Status::Done);
  QCOMPARE(read.password, kPassword);
  const PasswordVault::Result removed = Await(vault, [&] { vault.Remove(key); });
  QCOMPARE(removed.status, PasswordVault::Status::Done);
  const PasswordVault::Result gone = Await(vault, [&] { vault.Read(key); });
  QCOMPARE(gone.status, PasswordVault::Status::NotFound);
  QVERIFY(gone.password.isEmpty());
}

QTEST_GUILESS_MAIN(TestPostVault)
#include "test_post_vault.moc"
