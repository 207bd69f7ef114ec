// The recovery journal: what a changed page leaves in the store, what a save removes, and
// what the next start gets back after a run that did not end normally.
#include <QtTest>
#include <QTemporaryDir>

#include "Database.h"
#include "Journal.h"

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

  void newKeysAreUnique() {
    QSet<QString> keys;
    for (int i = 0; i < 1000; ++i) keys.insert(RecoveryJournal::NewKey());
    QCOMPARE(keys.size(), 1000);
  }
};

QTEST_MAIN(TestJournal)
#include "test_journal.moc"
