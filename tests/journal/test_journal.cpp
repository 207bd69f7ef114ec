// The recovery journal: what a changed page leaves in the store, what a save removes, and
// what the next start gets back after a run that did not end normally.
#include <QtTest>
#include <QLineEdit>
#include <QLockFile>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>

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

  // The writing thread waits for a busy store as long as it is told, then says why it could
  // not write, naming the store; once the store is free the next write goes through.
  void writerWaitsAsToldForABusyStore() {
    QTemporaryDir dir;
    Database store(dir.path());
    store.OpenStore();
    RecoveryJournal journal(store);
    JournalWriter writer(store.FilePath());
    writer.SetBusyTimeout(100);
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(store.FilePath());
    QVERIFY(other.open());
    QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));
    writer.Post({QStringLiteral("busy"), QString(), QString(), QStringLiteral("題"), QStringLiteral("本文"), 0});
    writer.Flush();
    QCOMPARE(writer.Failures(), 1);
    QVERIFY2(writer.LastError().contains(QStringLiteral("使用中")), qPrintable(writer.LastError()));
    QVERIFY2(writer.LastError().contains(QDir::toNativeSeparators(store.FilePath())), qPrintable(writer.LastError()));
    QVERIFY(QSqlQuery(other).exec(QStringLiteral("COMMIT")));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    writer.Post({QStringLiteral("busy"), QString(), QString(), QStringLiteral("題"), QStringLiteral("本文"), 0});
    writer.Flush();
    QCOMPARE(writer.Failures(), 1);
    QCOMPARE(journal.Entries().size(), 1);
  }

  // A writer on a store file that is not there reports it by name and makes no file.
  void writerOnMissingStore() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DATA.ABS"));
    JournalWriter writer(path);
    writer.Post({QStringLiteral("k"), QString(), QString(), QStringLiteral("題"), QStringLiteral("本文"), 0});
    writer.Flush();
    QCOMPARE(writer.Failures(), 1);
    QVERIFY2(writer.LastError().contains(QDir::toNativeSeparators(path)), qPrintable(writer.LastError()));
    QVERIFY(!QFileInfo::exists(path));
  }

  void writerThreadKeepsTheLatestStateInOrder() {
    QTemporaryDir dir;
    Database store(dir.path());
    store.OpenStore();
    RecoveryJournal journal(store);
    {
      JournalWriter writer(store.FilePath());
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
    QVERIFY(FormMsg1->isVisible());
    QVERIFY(FormMsg1->Message().contains(QStringLiteral("2件")));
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
    FormMsg1->hide();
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
