// The recovery journal: what a changed page leaves in the store, what a save removes, and
// what the next start gets back after a run that did not end normally.
#include <QtTest>
#include <QLineEdit>
#include <QLockFile>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>
#include <sqlite3.h>

#include "quillet_testing.h"
#include "Database.h"
#include "Journal.h"
#include "dialog.h"
#include "instance.h"
#include "main.h"
#include "message1.h"
#include "writer.h"

namespace {

QList<JOURNAL_ENTRY> EntriesOf(Database& store) { return RecoveryJournal(store).Entries(); }

}  // namespace

class TestJournal : public QObject {
  Q_OBJECT

 private slots:
  void entriesOutliveAnUncleanEnd() {
    QTemporaryDir dir;
    const QString body = QStringLiteral("本文👩‍👩‍👧 𠮷野家\r\n二行目\u0301");
    {
      Database store(dir.path());
      store.OpenStore();
      RecoveryJournal journal(store);
      JOURNAL_ENTRY a{QStringLiteral("k1"), QString(), QStringLiteral("0240101000000"),
                      QStringLiteral("一つ目"), QStringLiteral("古い本文"), 0};
      QVERIFY(journal.Write(a));
      JOURNAL_ENTRY b{QStringLiteral("k2"), QStringLiteral("2240101000001"), QString(),
                      QStringLiteral("二つ目"), QStringLiteral("x"), 0};
      QVERIFY(journal.Write(b));
      a.MEMO = body;  // the same page again: replaced, keeps its place
      QVERIFY(journal.Write(a));
      // No remove, no close: the process "dies" here.
    }
    Database store(dir.path());
    store.OpenStore();
    RecoveryJournal journal(store);
    const QList<JOURNAL_ENTRY> entries = journal.Entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].KEY, QStringLiteral("k1"));
    QCOMPARE(entries[0].MEMO, body);
    QCOMPARE(entries[0].CATEGORY, QStringLiteral("0240101000000"));
    QVERIFY(entries[0].CODE.isEmpty());
    QCOMPARE(entries[1].CODE, QStringLiteral("2240101000001"));
    QVERIFY(entries[1].SAVEDAT > 0);
    QVERIFY(journal.Remove(QStringLiteral("k1")));
    QVERIFY(journal.Remove(QStringLiteral("missing")));  // nothing to remove is no failure
    QCOMPARE(journal.Entries().size(), 1);
  }

  void journalLeavesManuscriptsAlone() {
    QTemporaryDir dir;
    Database store(dir.path());
    store.OpenStore();
    RecoveryJournal journal(store);
    QVERIFY(journal.Write({RecoveryJournal::NewKey(), QString(), QString(), QStringLiteral("東京"),
                           QStringLiteral("東京の本文"), 0}));
    QVERIFY(store.FillMemoList(0).isEmpty());
    QVERIFY(store.FindMemos(QStringLiteral("東京")).isEmpty());
  }

  // The journal has a file of its own: whatever keeps the store from being written (another
  // program's lock, a journal table of the wrong shape, the file gone, no store at all), the
  // journal goes on, and its file is the user's alone.
  void journalDoesNotDependOnTheStore_data() {
    QTest::addColumn<QString>("trouble");
    QTest::newRow("store locked by another program") << "locked";
    QTest::newRow("store's own journal table of another shape") << "broken table";
    QTest::newRow("store file removed") << "removed";
    QTest::newRow("no store yet") << "none";
  }
  void journalDoesNotDependOnTheStore() {
    QFETCH(QString, trouble);
    QTemporaryDir dir;
    std::unique_ptr<quillet_testing::WriteLock> lock;
    {
      Database store(dir.path(), QStringLiteral("apart-%1").arg(QTest::currentDataTag()));
      if (trouble != "none") store.OpenStore();
      if (trouble == "broken table") {
        QSqlQuery q(store.Connection());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE JOURNALTBL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE JOURNALTBL (X BLOB)")));
      }
      store.CloseStore();
    }
    if (trouble == "locked") {
      lock = std::make_unique<quillet_testing::WriteLock>(QDir(dir.path()).filePath("DATA.ABS"));
      QVERIFY(lock->ok());
    }
    if (trouble == "removed") QVERIFY(QFile::remove(QDir(dir.path()).filePath("DATA.ABS")));
    JournalWriter writer(dir.path());
    writer.Post({QStringLiteral("k"), QString(), QString(), QStringLiteral("題"), QStringLiteral("本文"), 0});
    writer.Flush();
    QCOMPARE(writer.Failures(), 0);
    QVERIFY(!writer.Failing());
    const QList<JOURNAL_ENTRY> entries = RecoveryJournal(dir.path()).Entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].MEMO, QStringLiteral("本文"));
    QCOMPARE(QFileInfo(writer.FilePath()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
  }

  // Another program holds the journal's own file: the writer says why, keeps the page's
  // latest state and writes it once the file is free, with nobody posting again.
  void lockedJournalIsRetried() {
    QTemporaryDir dir;
    JournalWriter writer(dir.path());
    writer.SetBusyTimeout(50);
    writer.SetRetryInterval(std::chrono::milliseconds(20));
    writer.Post({QStringLiteral("first"), QString(), QString(), QStringLiteral("題"), QStringLiteral("1"), 0});
    writer.Flush();
    {
      quillet_testing::WriteLock lock(writer.FilePath());
      QVERIFY(lock.ok());
      writer.Post({QStringLiteral("busy"), QString(), QString(), QStringLiteral("題"), QStringLiteral("2"), 0});
      writer.PostRemove(QStringLiteral("first"));
      writer.Flush();
      QVERIFY(writer.Failing());
      QVERIFY(writer.Failures() >= 2);
      QVERIFY2(writer.LastError().contains(QStringLiteral("使用中")), qPrintable(writer.LastError()));
      QVERIFY2(writer.LastError().contains(QDir::toNativeSeparators(writer.FilePath())),
               qPrintable(writer.LastError()));
    }
    QTRY_VERIFY(!writer.Failing());
    const QList<JOURNAL_ENTRY> entries = RecoveryJournal(dir.path()).Entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].KEY, QStringLiteral("busy"));
  }

  // A journal file that is no journal is moved aside (not deleted) and a new one made; a
  // journal file that vanishes while the program runs is made anew with every page's state.
  void brokenOrVanishedJournalIsMadeAnew_data() {
    QTest::addColumn<QByteArray>("damage");
    QTest::newRow("not a database") << QByteArray("this is not SQLite at all, but someone's notes");
    QTest::newRow("another program's database") << QByteArray("other");
    QTest::newRow("removed while running") << QByteArray("remove");
  }
  void brokenOrVanishedJournalIsMadeAnew() {
    QFETCH(QByteArray, damage);
    QTemporaryDir dir;
    const QString path = RecoveryJournal::FilePath(dir.path());
    if (damage == "other") {
      sqlite3* db = nullptr;
      sqlite3_open(path.toUtf8().constData(), &db);
      sqlite3_exec(db, "CREATE TABLE THEIRS (A)", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    } else if (damage != "remove") {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(damage.repeated(10));
    }
    JournalWriter writer(dir.path());
    writer.Post({QStringLiteral("a"), QString(), QString(), QStringLiteral("一"), QStringLiteral("甲"), 0});
    writer.Post({QStringLiteral("b"), QString(), QString(), QStringLiteral("二"), QStringLiteral("乙"), 0});
    writer.Flush();
    QCOMPARE(writer.Failures(), 0);
    if (damage == "remove") {
      for (const char* end : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(end));
      QVERIFY(!QFileInfo::exists(path));
    } else {
      const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("JOURNAL.ABS.damaged-*")});
      QCOMPARE(aside.size(), 1);
    }
    writer.Post({QStringLiteral("c"), QString(), QString(), QStringLiteral("三"), QStringLiteral("丙"), 0});
    writer.Flush();
    QCOMPARE(writer.Failures(), 0);
    QStringList bodies;
    for (const JOURNAL_ENTRY& e : RecoveryJournal(dir.path()).Entries()) bodies << e.MEMO;
    bodies.sort();
    QCOMPARE(bodies, (QStringList{"丙", "乙", "甲"}));
  }

  // Entries an older release left in the store's own table come back once: taken over at
  // the first start (the table keeps its rows), and not again once they were settled.
  void oldStoreEntriesAreTakenOverOnce() {
    QTemporaryDir dir;
    Database store(dir.path(), QStringLiteral("takeover"));
    store.OpenStore();
    QSqlQuery q(store.Connection());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO JOURNALTBL (KEY, SEQ, CODE, CATEGORY, TITLE, MEMO, SAVEDAT)"
                                  " VALUES ('old1', 1, '', '', '古い題', '古い本文', 1700000000000),"
                                  " ('old2', 2, '', '', '二つ目', '本文二', 1700000000001)")));
    {
      RecoveryJournal journal(store);
      const QList<JOURNAL_ENTRY> entries = journal.Entries();
      QCOMPARE(entries.size(), 2);
      QCOMPARE(entries[0].TITLE, QStringLiteral("古い題"));
      QCOMPARE(entries[1].SAVEDAT, Q_INT64_C(1700000000001));
      QVERIFY(journal.Remove(QStringLiteral("old1")));
    }
    QCOMPARE(RecoveryJournal(store).Entries().size(), 1);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM JOURNALTBL")) && q.next());
    QCOMPARE(q.value(0).toInt(), 2);
  }

  void writerThreadKeepsTheLatestStateInOrder() {
    QTemporaryDir dir;
    Database store(dir.path());
    store.OpenStore();
    RecoveryJournal journal(store);
    {
      JournalWriter writer(store.Folder());
      JOURNAL_ENTRY e{QStringLiteral("p1"), QString(), QString(), QStringLiteral("題"), QString(), 0};
      for (int i = 1; i <= 200; ++i) {
        e.MEMO = QString(i, QChar(u'あ'));
        writer.Post(e);
      }
      writer.Post({QStringLiteral("p2"), QString(), QString(), QStringLiteral("消す"),
                   QStringLiteral("x"), 0});
      writer.PostRemove(QStringLiteral("p2"));
      writer.Post({QStringLiteral("p3"), QString(), QString(), QStringLiteral("残る"),
                   QStringLiteral("y"), 0});
      writer.Flush();
      const QList<JOURNAL_ENTRY> entries = journal.Entries();
      QCOMPARE(entries.size(), 2);
      QCOMPARE(entries[0].MEMO, QString(200, QChar(u'あ')));
      QCOMPARE(entries[1].KEY, QStringLiteral("p3"));
      QCOMPARE(writer.Failures(), 0);
      writer.PostRemove(QStringLiteral("p3"));
      // Destruction writes what is still waiting.
    }
    QCOMPARE(journal.Entries().size(), 1);
  }

  void initTestCase() { CreateDialogForms(); }
  void cleanupTestCase() { DestroyDialogForms(); }

  void changedPageIsJournaledThenForgottenBySave() {
    QTemporaryDir dir;
    Database store(dir.path());
    store.OpenStore();
    TMainForm w(&store);
    w.show();
    w.AddPage(PAGE_WRITER, QString());
    auto* page = qobject_cast<TFormWriter*>(w.Pages().value(0));
    QVERIFY(page);
    page->edtTitle->setText(QStringLiteral("旅日記"));
    page->RichEdit->setFocus();
    QTest::keyClicks(page->RichEdit, QStringLiteral("kyoto"));
    QVERIFY(EntriesOf(store).isEmpty());  // nothing before the pause
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          w.Journal()->Flush();
          const auto entries = EntriesOf(store);
          return entries.size() == 1 && entries[0].MEMO == QStringLiteral("kyoto");
        }(),
        1500);
    QCOMPARE(EntriesOf(store)[0].KEY, page->JournalKey());
    w.ClosePage(0);  // stores the manuscript
    w.Journal()->Flush();
    QVERIFY(EntriesOf(store).isEmpty());
    QCOMPARE(store.FillMemoList(0).size(), 1);
  }

  void uncleanEndIsRestoredAndThenStored() {
    QTemporaryDir dir;
    Database store(dir.path());
    store.OpenStore();
    MEMO_INFO old;
    old.CODE = store.MakeCode(2);
    old.TITLE = QStringLiteral("保存済み");
    old.MEMO = QStringLiteral("古い本文");
    old.CREATEDATE = old.UPDATEDATE = 20240101;
    QVERIFY(store.InsertMemo(old));
    {
      // What a killed run left: a new page, a changed stored one, and one whose save had
      // finished just before the end.
      RecoveryJournal journal(store);
      QVERIFY(journal.Write({QStringLiteral("a"), QString(), QString(), QStringLiteral("新しい"),
                             QStringLiteral("書きかけ😀"), 0}));
      QVERIFY(journal.Write({QStringLiteral("b"), old.CODE, QString(), QStringLiteral("保存済み"),
                             QStringLiteral("新しい本文"), 0}));
      QVERIFY(journal.Write({QStringLiteral("c"), QString(), QString(), old.TITLE, old.MEMO, 0}));
    }
    TMainForm w(&store);
    w.show();
    QTRY_COMPARE(w.PageControl->count(), 2);
    QVERIFY(FormMsg1()->isVisible());
    QVERIFY(FormMsg1()->Message().contains(QStringLiteral("2件")));
    auto* fresh = qobject_cast<TFormWriter*>(w.Pages()[0]);
    auto* changed = qobject_cast<TFormWriter*>(w.Pages()[1]);
    QCOMPARE(fresh->RichEdit->Text(), QStringLiteral("書きかけ😀"));
    QVERIFY(fresh->StoredCode().isEmpty());
    QCOMPARE(changed->StoredCode(), old.CODE);
    QCOMPARE(changed->RichEdit->Text(), QStringLiteral("新しい本文"));
    QVERIFY(w.OpenMemoCodes().contains(old.CODE));
    QCOMPARE(w.PageControl->tabText(0), QStringLiteral("新しい"));
    w.Journal()->Flush();
    QCOMPARE(EntriesOf(store).size(), 2);  // the one already stored was dropped
    QVERIFY(w.close());  // ending normally stores both
    w.Journal()->Flush();
    QVERIFY(EntriesOf(store).isEmpty());
    MEMO_INFO back;
    store.GetMemo(old.CODE, back);
    QCOMPARE(back.MEMO, QStringLiteral("新しい本文"));
    QCOMPARE(store.FindMemos(QStringLiteral("書きかけ")).size(), 1);
    QCOMPARE(store.FillMemoList(0).size(), 2);  // no duplicate of the stored one
    FormMsg1()->hide();
  }

  void secondInstanceRefusesAndRaisesTheFirst() {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QVERIFY(first.Acquire());
    QSignalSpy raised(&first, &SingleInstance::Raise);
    {
      SingleInstance second(dir.path());
      QVERIFY(!second.Acquire());
      QVERIFY(second.SignalFirst());
      QTRY_COMPARE(raised.count(), 1);
    }
    SingleInstance other(QDir(dir.path()).filePath(QStringLiteral("other")));
    QVERIFY(other.Acquire());  // another store is another Quillet
  }

  // A killed first start leaves its socket file with nobody listening on it: the next first
  // start still listens there and is brought forward, and takes the file along when it ends.
  void socketOfAKilledProcessIsReplaced() {
    QTemporaryDir dir;
    const QString socketPath = SingleInstance(dir.path()).SocketPath();
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path)) QSKIP("the temporary folder is too deep");
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const auto cleanUp = qScopeGuard([&path] { ::unlink(path.constData()); });
    const int killed = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(::bind(killed, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    ::close(killed);  // the file stays behind, as after SIGKILL
    QVERIFY(QFileInfo::exists(socketPath));
    QVERIFY(!SingleInstance(dir.path()).SignalFirst());  // nobody answers on it
    {
      SingleInstance first(dir.path());
      QVERIFY(first.Acquire());
      QSignalSpy raised(&first, &SingleInstance::Raise);
      {
        SingleInstance second(dir.path());
        QVERIFY(!second.Acquire());
        QVERIFY(second.SignalFirst());
        QVERIFY(second.SignalFirst());
        QTRY_COMPARE(raised.count(), 2);
      }
      QVERIFY(QFileInfo::exists(socketPath));  // a refused start leaves the first's socket
    }
    QVERIFY(!QFileInfo::exists(socketPath));
  }

  void lockOfAKilledProcessIsStale() {
    QTemporaryDir dir;
    // A child takes the lock and is killed; it stays a zombie until collected.
    const QString lockPath = QDir(dir.path()).filePath(QStringLiteral("quillet.lock"));
    const pid_t child = fork();
    if (child == 0) {
      QLockFile lock(lockPath);
      lock.setStaleLockTime(0);
      lock.tryLock(0);
      ::raise(SIGSTOP);
      _exit(0);
    }
    int status = 0;
    QVERIFY(waitpid(child, &status, WUNTRACED) == child);  // the child holds the lock now
    SingleInstance whileAlive(dir.path());
    QVERIFY(!whileAlive.Acquire());
    ::kill(child, SIGKILL);
    QTRY_VERIFY([&] {
      QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
      return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z");
    }());
    SingleInstance afterKill(dir.path());
    QVERIFY(afterKill.Acquire());  // not collected yet, and still not blocking
    waitpid(child, &status, 0);
  }

  void newKeysAreUnique() {
    QSet<QString> keys;
    for (int i = 0; i < 1000; ++i) keys.insert(RecoveryJournal::NewKey());
    QCOMPARE(keys.size(), 1000);
  }
};

QTEST_MAIN(TestJournal)
#include "test_journal.moc"
