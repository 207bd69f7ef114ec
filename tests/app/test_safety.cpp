// What keeps typed text safe when the machine is unkind: another program holding the store,
// the store removed while open, a refused save followed by a restart, a stale journal entry,
// a full or read-only disk, a permissive umask and files planted by another user. Each runs
// the real window on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "Database.h"
#include "Journal.h"
#include "dialog.h"
#include "instance.h"
#include "main.h"
#include "message1.h"
#include "quillet_testing.h"
#include "recovery.h"
#include "writer.h"

namespace {

using quillet_testing::WriteLock;

constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ReadUser | QFile::WriteUser;
constexpr QFile::Permissions kOwnerOnlyFolder =
    kOwnerOnlyFile | QFile::ExeOwner | QFile::ExeUser;

QFile::Permissions ModeOf(const QString& path) { return QFileInfo(path).permissions(); }

// A small file system of its own (tmpfs), for a disk that fills up or is read-only. Needs
// the right to mount; tests without it skip.
class SmallDisk {
 public:
  explicit SmallDisk(const QString& options) {
    ok_ = dir_.isValid() &&
          QProcess::execute(QStringLiteral("mount"),
                            {"-t", "tmpfs", "-o", options, "tmpfs", dir_.path()}) == 0;
  }
  ~SmallDisk() {
    if (ok_) QProcess::execute(QStringLiteral("umount"), {"-l", dir_.path()});
  }
  bool ok() const { return ok_; }
  QString path() const { return dir_.path(); }
  // Writes until the disk has no room left.
  void Fill() {
    QFile filler(QDir(dir_.path()).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly)) return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }

 private:
  QTemporaryDir dir_;
  bool ok_ = false;
};

// Calls back when the widget is shown, while it lives.
class ShowWatch : public QObject {
 public:
  ShowWatch(QWidget* widget, std::function<void()> shown) : widget_(widget), shown_(std::move(shown)) {
    widget_->installEventFilter(this);
  }
  ~ShowWatch() override { widget_->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) shown_();
    return false;
  }

 private:
  QWidget* widget_;
  std::function<void()> shown_;
};

}  // namespace

class TestSafety : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<Database> store;
  std::unique_ptr<TMainForm> window;
  int connection = 0;

  void OpenWindow() {
    window = std::make_unique<TMainForm>(store.get());
    window->show();
    QCoreApplication::processEvents();
  }
  void CloseWindow() {
    if (!window) return;
    window->close();
    window.reset();
  }
  TFormWriter* NewPage(const QString& code = QString()) {
    return dynamic_cast<TFormWriter*>(window->AddPage(PAGE_WRITER, code));
  }
  void Close(TFormWriter* page) { window->ClosePage(window->Pages().indexOf(page)); }
  TFormWriter* PageAt(int i) { return qobject_cast<TFormWriter*>(window->Pages().value(i)); }

  QString StoredMemo(const QString& title, const QString& body) {
    MEMO_INFO m;
    m.CODE = store->MakeCode(2);
    m.TITLE = title;
    m.MEMO = body;
    m.CREATEDATE = m.UPDATEDATE = 20240101;
    if (!store->InsertMemo(m)) qWarning("memo: %s", qPrintable(store->LastError()));
    return m.CODE;
  }
  // Every stored manuscript as "title|body", sorted.
  QStringList Stored() {
    QStringList rows;
    QSqlQuery q(store->Connection());
    q.exec(QStringLiteral("SELECT TITLE, MEMO FROM MEMOTBL"));
    while (q.next()) rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    rows.sort();
    return rows;
  }
  QList<JOURNAL_ENTRY> Entries() {
    if (window && window->Journal()) window->Journal()->Flush();
    return RecoveryJournal(dir->path()).Entries();
  }
  QList<RecoveryCopy> Copies() { return ReadRecoveryCopies(dir->path()); }

 private slots:
  void initTestCase() {
    CreateDialogForms();
    QStandardPaths::setTestModeEnabled(true);
  }
  void cleanupTestCase() { DestroyDialogForms(); }
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    store = std::make_unique<Database>(dir->path(), QStringLiteral("safety-%1").arg(++connection));
    store->OpenStore();
    store->SetBusyTimeout(100);
    FormMsg1()->SetLasting(false);
    FormMsg1()->hide();
    OpenWindow();
  }
  void cleanup() {
    CloseWindow();
    FormMsg1()->SetLasting(false);
    FormMsg1()->hide();
    store.reset();
    dir.reset();
  }

  // A save refused under another program's lock left its journal entry behind (an older
  // release could not remove it under the lock). The user went on in the reopened copy and
  // stored a newer text. The old entry must not come back over it: both texts are kept.
  void staleEntryNeverOverwritesNewerText() {
    const QString code = StoredMemo(QStringLiteral("連載"), QStringLiteral("V0"));
    TFormWriter* page = NewPage(code);
    const QString key = page->JournalKey();
    const QString base = page->BaseVersion();
    QVERIFY(!base.isEmpty());
    page->RichEdit->SetText(QStringLiteral("V1"));
    page->JournalWrite();
    {
      WriteLock lock(store->FilePath());
      QVERIFY(lock.ok());
      Close(page);
      QTRY_COMPARE(window->Pages().size(), 1);  // the copy, back in a tab
    }
    TFormWriter* again = PageAt(0);
    QCOMPARE(again->JournalKey(), key);  // goes on under the same entry
    QCOMPARE(again->StoredCode(), code);
    again->RichEdit->SetText(QStringLiteral("V2"));
    again->JournalWrite();
    Close(again);
    QCOMPARE(Stored(), QStringList{QStringLiteral("連載|V2")});
    QVERIFY(Entries().isEmpty());
    QVERIFY(Copies().isEmpty());

    // What the refused save's failed removal used to leave.
    JOURNAL_ENTRY stale{QStringLiteral("left-behind"), code, QString(), QStringLiteral("連載"),
                        QStringLiteral("V1"), 0, base};
    QVERIFY(RecoveryJournal(dir->path()).Write(stale));
    CloseWindow();
    FormMsg1()->hide();
    OpenWindow();
    QTRY_COMPARE(window->Pages().size(), 1);
    TFormWriter* restored = PageAt(0);
    QCOMPARE(restored->RichEdit->Text(), QStringLiteral("V1"));
    QVERIFY(restored->StoredCode().isEmpty());  // a manuscript of its own
    QVERIFY(restored->SeparatedFromStored());
    QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("上書きせず")), qPrintable(FormMsg1()->Message()));
    CloseWindow();
    QCOMPARE(Stored(), (QStringList{QStringLiteral("連載|V1"), QStringLiteral("連載|V2")}));
    MEMO_INFO kept;
    store->GetMemo(code, kept);
    QCOMPARE(kept.MEMO, QStringLiteral("V2"));
  }

  // Typing while another program holds the store: the journal keeps it all the same, so a
  // kill in that state loses nothing.
  void typingDuringALockIsJournaled() {
    TFormWriter* page = NewPage();
    page->edtTitle->setText(QStringLiteral("鍵の間"));
    WriteLock lock(store->FilePath());
    QVERIFY(lock.ok());
    page->RichEdit->setFocus();
    QTest::keyClicks(page->RichEdit, QStringLiteral("locked but kept"));
    QTRY_VERIFY([&] {
      const QList<JOURNAL_ENTRY> entries = Entries();
      return entries.size() == 1 && entries[0].MEMO == QStringLiteral("locked but kept");
    }());
    QVERIFY(!window->Journal()->Failing());
  }

  // A page whose manuscript was stored from elsewhere after the page read it is stored as a
  // new manuscript, with a notice, rather than over the other text.
  void storedMeanwhileIsNotOverwritten() {
    const QString code = StoredMemo(QStringLiteral("共有"), QStringLiteral("元"));
    TFormWriter* page = NewPage(code);
    page->RichEdit->SetText(QStringLiteral("こちらの版"));
    MEMO_INFO other;
    store->GetMemo(code, other);
    other.MEMO = QStringLiteral("あちらの版");
    QVERIFY(store->UpdateMemo(other));
    Close(page);
    QCOMPARE(Stored(), (QStringList{QStringLiteral("共有|あちらの版"), QStringLiteral("共有|こちらの版")}));
    QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("上書きせず")), qPrintable(FormMsg1()->Message()));
  }

  // Refused at exit, then started again: each page comes back once (journal entry and copy
  // are one page), closing stores each once, and the exit's notice names both pages and
  // stays until dismissed.
  void refusedAtExitComesBackOnce() {
    const QString code = StoredMemo(QStringLiteral("既存"), QStringLiteral("前の本文"));
    TFormWriter* stored = NewPage(code);
    stored->RichEdit->SetText(QStringLiteral("新しい本文"));
    stored->JournalWrite();
    TFormWriter* fresh = NewPage();
    fresh->edtTitle->setText(QStringLiteral("新規"));
    fresh->RichEdit->SetText(QStringLiteral("書きかけ"));
    fresh->JournalWrite();
    {
      WriteLock lock(store->FilePath());
      QVERIFY(lock.ok());
      CloseWindow();
    }
    QVERIFY(FormMsg1()->isVisible());
    QVERIFY(FormMsg1()->Lasting());
    QVERIFY(!FormMsg1()->timeClose->isActive());
    QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("「既存」")), qPrintable(FormMsg1()->Message()));
    QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("「新規」")), qPrintable(FormMsg1()->Message()));
    QCOMPARE(Copies().size(), 2);
    FormMsg1()->hide();

    OpenWindow();
    QTRY_COMPARE(window->Pages().size(), 2);
    QTest::qWait(100);  // nothing else comes
    QCOMPARE(window->Pages().size(), 2);
    QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("保存できなかった原稿を2件")),
             qPrintable(FormMsg1()->Message()));
    CloseWindow();
    QCOMPARE(Stored(), (QStringList{QStringLiteral("新規|書きかけ"), QStringLiteral("既存|新しい本文")}));
    QVERIFY(Entries().isEmpty());
    QVERIFY(Copies().isEmpty());
  }

  // Exit with several pages against a locked store: every page is kept (copy and journal)
  // and the user is told about each; how long it takes is printed, not judged here.
  void exitAgainstALockedStoreKeepsEveryPage() {
    store->SetBusyTimeout(SqliteFile::kDefaultBusyTimeout);
    for (int i = 1; i <= 4; ++i) {
      TFormWriter* page = NewPage();
      page->edtTitle->setText(QStringLiteral("頁%1").arg(i));
      page->RichEdit->SetText(QStringLiteral("本文%1").arg(i));
    }
    // The window leaves the screen before the store is waited for: the notice of the refused
    // pages finds it gone.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    bool windowShownWithNotice = true;
    QElapsedTimer clock;
    {
      WriteLock lock(store->FilePath());
      QVERIFY(lock.ok());
      ShowWatch shown(FormMsg1(), [&] { windowShownWithNotice = window && window->isVisible(); });
      clock.start();
      CloseWindow();
    }
    QVERIFY(!windowShownWithNotice);
    qInfo("exit with 4 pages against a locked store: %lld ms", clock.elapsed());
    QCOMPARE(Copies().size(), 4);
    QCOMPARE(RecoveryJournal(dir->path()).Entries().size(), 4);
    for (int i = 1; i <= 4; ++i)
      QVERIFY(FormMsg1()->Message().contains(QStringLiteral("「頁%1」").arg(i)));
    // The copies come back at the next start, not in this run's tabs.
    QVERIFY(FormMsg1()->Message().contains(QStringLiteral("次に起動したときにタブに戻します")));
    QVERIFY(Stored().isEmpty());
  }

  // The store file moved, deleted or replaced while the program runs: the save is refused
  // with the reason, and the text is kept in a copy.
  void storeGoneWhileOpen_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("moved away") << "moved";
    QTest::newRow("replaced by another file") << "replaced";
  }
  void storeGoneWhileOpen() {
    QFETCH(QString, what);
    TFormWriter* page = NewPage();
    page->edtTitle->setText(QStringLiteral("消えた先"));
    page->RichEdit->SetText(QStringLiteral("失えない本文"));
    const QString path = store->FilePath();
    if (what == "deleted") QVERIFY(QFile::remove(path));
    if (what == "moved" || what == "replaced")
      QVERIFY(QFile::rename(path, dir->filePath(QStringLiteral("moved.ABS"))));
    if (what == "replaced")
      QVERIFY(QFile::copy(dir->filePath(QStringLiteral("moved.ABS")), path));
    Close(page);
    QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("移動または削除")), qPrintable(FormMsg1()->Message()));
    QVERIFY(FormMsg1()->Lasting());
    QTRY_COMPARE(Copies().size(), 1);
    QCOMPARE(Copies().first().memo.MEMO, QStringLiteral("失えない本文"));
    QTRY_COMPARE(window->Pages().size(), 1);  // and back in a tab
  }

  // While the journal or a save cannot write, the status bar says what and why; once
  // writing works again, the warning goes.
  void statusBarWarnsWhileWritesFail() {
    // No warning label at all until the first warning.
    QVERIFY(!window->WarningPanel || window->WarningPanel->isHidden());
    window->Journal()->SetBusyTimeout(50);
    window->Journal()->SetRetryInterval(std::chrono::milliseconds(20));
    TFormWriter* page = NewPage();
    page->edtTitle->setText(QStringLiteral("記録"));
    page->JournalWrite();
    window->Journal()->Flush();
    {
      WriteLock journalLock(RecoveryJournal::FilePath(dir->path()));
      QVERIFY(journalLock.ok());
      page->RichEdit->SetText(QStringLiteral("打った文"));
      page->JournalWrite();
      window->Journal()->Flush();
      QTRY_VERIFY(window->WarningPanel && window->WarningPanel->isVisible());  // told by the journal's thread
      QVERIFY2(window->WarningPanel->text().contains(QStringLiteral("復元用の記録")) &&
                   window->WarningPanel->text().contains(QStringLiteral("使用中")),
               qPrintable(window->WarningPanel->text()));
    }
    QTRY_VERIFY(!window->Journal()->Failing());
    QTRY_VERIFY(window->WarningPanel->isHidden());
    QCOMPARE(Entries().first().MEMO, QStringLiteral("打った文"));

    {
      WriteLock storeLock(store->FilePath());
      Close(page);
      QVERIFY2(window->WarningPanel->text().contains(QStringLiteral("原稿を保存できません")),
               qPrintable(window->WarningPanel->text()));
      QVERIFY(window->WarningPanel->isVisible());
      QTRY_COMPARE(window->Pages().size(), 1);
    }
    Close(PageAt(0));
    QVERIFY(window->WarningPanel->isHidden());
    QCOMPARE(Stored(), QStringList{QStringLiteral("記録|打った文")});
  }

  // Store, journal and copies are the user's alone, whatever umask the session hands down.
  void privateWhateverTheUmask() {
    const mode_t before = ::umask(0);
    QTemporaryDir top;
    const QString folder = QDir(top.path()).filePath(QStringLiteral("DATA"));
    {
      Database own(folder, QStringLiteral("umask"));
      own.OpenStore();
      RecoveryJournal journal(own);
      QVERIFY(journal.Write({QStringLiteral("k"), QString(), QString(), QStringLiteral("題"),
                             QStringLiteral("本文"), 0}));
      MEMO_INFO memo;
      memo.TITLE = QStringLiteral("控え");
      QString error;
      const QString copy = WriteRecoveryCopy(folder, memo, QStringLiteral("理由"), QString(), &error);
      QVERIFY2(!copy.isEmpty(), qPrintable(error));
      ::umask(before);
      QCOMPARE(ModeOf(folder), kOwnerOnlyFolder);
      QCOMPARE(ModeOf(QFileInfo(copy).path()), kOwnerOnlyFolder);
      for (const QString& file : {own.FilePath(), RecoveryJournal::FilePath(folder),
                                  RecoveryJournal::FilePath(folder) + QStringLiteral("-wal"), copy})
        QVERIFY2(ModeOf(file) == kOwnerOnlyFile, qPrintable(file));
    }
    ::umask(before);
  }

  // A copy or a folder of copies put in place by another user is never read: it cannot
  // replace a manuscript, and the user's own copies do not go into it.
  void plantedByAnotherUserIsIgnored_data() {
    QTest::addColumn<int>("folderIndex");
    QTest::addColumn<bool>("plantFolder");
    QTest::newRow("file in DATA/recovery") << 0 << false;
    QTest::newRow("folder in the user's data folder") << 1 << true;
  }
  void plantedByAnotherUserIsIgnored() {
    QFETCH(int, folderIndex);
    QFETCH(bool, plantFolder);
    if (::getuid() != 0) QSKIP("needs root to give a file to another user (chown)");
    const QString code = StoredMemo(QStringLiteral("大事"), QStringLiteral("本物"));
    const QString folder = RecoveryFolders(dir->path()).value(folderIndex);
    QVERIFY(!folder.isEmpty());
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    MEMO_INFO fake;
    fake.CODE = code;
    fake.TITLE = QStringLiteral("大事");
    fake.MEMO = QStringLiteral("偽物");
    const QString planted = QDir(folder).filePath(QStringLiteral("memo-20000101000000000-00001.json"));
    {
      QFile f(planted);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("{\"CODE\":\"") + code.toUtf8() +
              QByteArray("\",\"TITLE\":\"大事\",\"MEMO\":\"偽物\"}"));
    }
    QVERIFY(::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
    if (plantFolder) QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    QVERIFY(Copies().isEmpty());
    CloseWindow();
    OpenWindow();
    QTest::qWait(50);
    QCOMPARE(window->Pages().size(), 0);
    if (plantFolder) {
      // With DATA/recovery blocked, the user's own copy does not go into the planted folder.
      const QString first = RecoveryFolders(dir->path()).first();
      QDir(first).removeRecursively();
      QFile blocker(first);
      QVERIFY(blocker.open(QIODevice::WriteOnly));
      blocker.close();
      MEMO_INFO mine;
      mine.TITLE = QStringLiteral("自分の");
      QString error;
      QVERIFY(WriteRecoveryCopy(dir->path(), mine, QString(), QString(), &error).isEmpty());
      QVERIFY2(error.contains(QStringLiteral("ほかのユーザー")), qPrintable(error));
      QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
      QFile::remove(first);
    }
    CloseWindow();
    MEMO_INFO back;
    store->GetMemo(code, back);
    QCOMPARE(back.MEMO, QStringLiteral("本物"));
    QDir(RecoveryFolders(dir->path()).value(1)).removeRecursively();
  }

  // The system's temporary folder is shared by every user: a copy placed there under the
  // name earlier releases used is never read, and no copy is written there.
  void sharedTempFolderIsNotUsed() {
    const QByteArray hash = QCryptographicHash::hash(
        QFileInfo(dir->path()).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    const QString shared = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("quillet-recovery-") +
                                         QString::fromLatin1(hash.toHex().left(12)));
    QVERIFY(QDir().mkpath(shared));
    const QString code = StoredMemo(QStringLiteral("大事"), QStringLiteral("本物"));
    {
      QFile f(QDir(shared).filePath(QStringLiteral("memo-20000101000000000-00001.json")));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("{\"CODE\":\"") + code.toUtf8() + QByteArray("\",\"TITLE\":\"大事\",\"MEMO\":\"偽物\"}"));
    }
    CloseWindow();
    OpenWindow();
    QTest::qWait(50);
    QCOMPARE(window->Pages().size(), 0);
    for (const QString& folder : RecoveryFolders(dir->path())) QVERIFY(folder != shared);
    CloseWindow();
    MEMO_INFO back;
    store->GetMemo(code, back);
    QCOMPARE(back.MEMO, QStringLiteral("本物"));
    QDir(shared).removeRecursively();
  }

  // A DATA folder that cannot be written says so at start, not that Quillet already runs.
  void startupNamesTheRealCause_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<QString>("expected");
    QTest::newRow("read-only disk") << "ro,size=1m" << false << "読み取り専用";
    QTest::newRow("full disk") << "size=64k" << true << "ディスクがいっぱい";
  }
  void startupNamesTheRealCause() {
    QFETCH(QString, options);
    QFETCH(bool, fill);
    QFETCH(QString, expected);
    SmallDisk disk(options);
    if (!disk.ok()) QSKIP("cannot mount a small tmpfs here (needs root)");
    if (fill) disk.Fill();
    SingleInstance instance(QDir(disk.path()).filePath(QStringLiteral("DATA")));
    QVERIFY(!instance.Acquire());
    QVERIFY2(instance.Problem().contains(expected), qPrintable(instance.Problem()));

    // Another instance really running is still told as such.
    SingleInstance first(dir->filePath(QStringLiteral("other")));
    QVERIFY(first.Acquire());
    SingleInstance second(dir->filePath(QStringLiteral("other")));
    QVERIFY(!second.Acquire());
    QVERIFY(second.Problem().isEmpty());
  }

  // Starting with almost no room left: the store says the disk is full, not that it could
  // not read or write.
  void storeOnAFullDiskSaysSo() {
    SmallDisk disk(QStringLiteral("size=256k"));
    if (!disk.ok()) QSKIP("cannot mount a small tmpfs here (needs root)");
    disk.Fill();
    Database full(QDir(disk.path()).filePath(QStringLiteral("DATA")), QStringLiteral("nearly-full"));
    try {
      full.OpenStore();
      QFAIL("a store was made on a full disk");
    } catch (const StoreError& e) {
      QVERIFY2(e.text.contains(QStringLiteral("ディスクがいっぱい")), qPrintable(e.text));
    }
  }

  // A save on a disk that has no room left says so and keeps the text: the copy goes to
  // the user's data folder, and once there is room the page is stored and the copy goes.
  // (A disk made read-only under open files cannot be had here: the kernel refuses to
  // remount a file system with files open for writing.)
  void fullDiskWhileRunning() {
    SmallDisk disk(QStringLiteral("size=4m"));
    if (!disk.ok()) QSKIP("cannot mount a small tmpfs here (needs root)");
    CloseWindow();
    store = std::make_unique<Database>(disk.path(), QStringLiteral("disk-%1").arg(++connection));
    store->OpenStore();
    {
      OpenWindow();
      TFormWriter* page = NewPage();
      page->edtTitle->setText(QStringLiteral("大きな原稿"));
      page->RichEdit->SetText(QString(200 * 1024, QChar(u'字')));
      disk.Fill();
      Close(page);
      QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("ディスクがいっぱい")),
               qPrintable(FormMsg1()->Message()));
      QTRY_COMPARE(window->Pages().size(), 1);
      QCOMPARE(PageAt(0)->RichEdit->Text().size(), 200 * 1024);
      QVERIFY(!PageAt(0)->RecoveryPath().startsWith(disk.path()));
      const QString copy = PageAt(0)->RecoveryPath();
      QFile(QDir(disk.path()).filePath(QStringLiteral("filler"))).remove();
      FormMsg1()->SetLasting(false);
      FormMsg1()->hide();
      Close(PageAt(0));
      QVERIFY2(!QFileInfo::exists(copy), qPrintable(FormMsg1()->Message()));
      QCOMPARE(Stored().size(), 1);
      CloseWindow();
    }
    store.reset();
  }
};

QTEST_MAIN(TestSafety)
#include "test_safety.moc"
