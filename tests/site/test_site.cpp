// The blogs dialog on a temporary store: opening, choosing, saving (insert and update),
// the input check, deleting, and every message it shows.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

#include "quillet_testing.h"
#include "CODEDEF.h"
#include "Database.h"
#include "dialog.h"
#include "message1.h"
#include "message2.h"
#include "passwordvault.h"
#include "site.h"

namespace {

using quillet_testing::WriteLock;

// The dialog only needs the "blogs changed" call of the main window.
class Host : public PageHost {
 public:
  // The remaining host calls are inert: no pages, no active page, no memos.
  Page* AddPage(int, const QString&) override { return nullptr; }
  void ClosePage(int) override {}
  void RequestClose(Page*) override {}
  void GetActivePage(ActivePageInfo& info) override { info = ActivePageInfo(); }
  QList<Page*> OpenPages() const override { return {}; }
  void ActivatePage(int) override {}
  QStringList OpenMemoCodes() const override { return {}; }
  void MemosChanged() override {}
  // Counts change notices, so tests can check that only writes that succeeded notify the host.
  void SitesChanged() override { ++sitesChanged; }
  int sitesChanged = 0;
};

// Answers the confirmation box while it lives; records the question.
class Answer : public QObject {
 public:
  // Polls every 5 ms; since btnDelete->click() returns only after the question is answered, as the
  // checks right after it rely on, the answer must come from this timer firing inside the box's
  // own event loop.
  explicit Answer(bool yes) {
    connect(&timer_, &QTimer::timeout, this, [this, yes] {
      QWidget* modal = QApplication::activeModalWidget();
      // The asked flag makes each Answer click at most once, so a later modal is left alone.
      if (!modal || !modal->isVisible() || asked) return;
      asked = true;
      question = FormMsg2()->Message();
      (yes ? FormMsg2()->OkButton() : FormMsg2()->CancelButton())->click();
    });
    timer_.start(5);
  }
  bool asked = false;
  QString question;

 private:
  // Owned by the Answer, so polling stops when the Answer goes out of scope.
  QTimer timer_;
};

// Item texts in row order, to compare with the expected list order.
QStringList Texts(QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

}  // namespace

// The store, host and dialog are rebuilt for each test in init() and torn down in cleanup(), so no
// test sees another's blogs.
class TestSite : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<Database> store;
  std::unique_ptr<Host> host;
  std::unique_ptr<TFormSite> dialog;
  // Raw alias of dialog; null means no dialog has been built yet in this test.
  TFormSite* d = nullptr;
  // Incremented per test so each Database gets its own name: site-1, then site-2, and so on.
  int connection = 0;

  // Inserts straight into the store, bypassing the dialog; count sets COUNT and seeds URL, ID and
  // password. The orders the tests expect fit a list sorted by COUNT, highest first: counts 9 and
  // 1 list as B then A.
  QString AddBlog(const QString& title, int count, const QString& category = {}, int type = 0) {
    SITE_INFO s;
    s.CODE = store->MakeCode(0);
    s.TITLE = title;
    s.URL = QStringLiteral("https://%1.example/admin").arg(count);
    s.ID = QStringLiteral("id%1").arg(count);
    s.PASS = QStringLiteral("pw%1").arg(count);
    s.COUNT = count;
    s.CATEGORY = category;
    s.TYPE = type;
    store->InsertSite(s);
    return s.CODE;
  }
  // The result of GetSite is ignored, so an unknown code yields whatever GetSite leaves in a
  // default SITE_INFO.
  SITE_INFO Site(const QString& code) {
    SITE_INFO s;
    store->GetSite(code, s);
    return s;
  }
  // The notice last shown: its title (kind) and text.
  QString Notice() {
    // "title|text" of the visible notice, or an empty string when none shows, so an empty expected
    // notice means nothing was shown.
    return FormMsg1()->isVisible() ? FormMsg1()->windowTitle() + QLatin1Char('|') + FormMsg1()->Message()
                                 : QString();
  }
  // Stopping the auto-close timer and hiding the notice keeps one step's notice from being read by
  // the next.
  void ClearNotice() {
    FormMsg1()->timeClose->stop();
    FormMsg1()->hide();
  }
  // Builds the dialog only when none exists, without a vault; a test that builds its own dialog
  // first just gets it shown. Waiting for exposure makes the visibility and focus checks reliable.
  void Open() {
    if (!d) {
      AppContext context;
      context.store = store.get();
      context.host = host.get();
      context.notices = DialogForm;
      dialog = std::make_unique<TFormSite>(context);
      d = dialog.get();
    }
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
  }
  void Fill(const QString& title, const QString& url, const QString& id = {},
            const QString& pass = {}) {
    d->edtTitle->setText(title);
    d->edtURL->setText(url);
    d->edtID->setText(id);
    d->edtPassword->setText(pass);
  }

 private slots:
  // The shared notice and question boxes behind FormMsg1() and FormMsg2() live for the whole run.
  void initTestCase() { CreateDialogForms(); }
  void cleanupTestCase() { DestroyDialogForms(); }
  // A fresh temporary directory per test; the short busy timeout makes a write to a locked file
  // fail quickly in refusedWrites instead of stalling.
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    store = std::make_unique<Database>(dir->path(), QStringLiteral("site-%1").arg(++connection));
    store->OpenStore();
    store->SetBusyTimeout(100);
    host = std::make_unique<Host>();
    ClearNotice();
  }
  // The dialog is destroyed before the store, since its context holds only the raw store pointer.
  void cleanup() {
    if (d) d->hide();
    ClearNotice();
    dialog.reset();
    d = nullptr;
    host.reset();
    store.reset();
  }

  void captionsAndLayout() {
    Open();
    QCOMPARE(d->windowTitle(), QStringLiteral("ブログの設定"));
    QVERIFY(d->isModal());
    QCOMPARE(d->findChild<QLabel*>("lblListHeader")->text(), QStringLiteral("     ブログ一覧"));
    QCOMPARE(d->btnAdd->text(), QStringLiteral("新規追加"));
    QCOMPARE(d->btnDelete->text(), QStringLiteral("削除"));
    QCOMPARE(d->btnClose->text(), QStringLiteral("閉じる"));
    QCOMPARE(d->btnSave->text(), QStringLiteral("保存"));
    // The hidden code field names the chosen blog; empty means the next save inserts a new one.
    QVERIFY(!d->edtCode->isVisible());
    QCOMPARE(d->edtPassword->echoMode(), QLineEdit::Password);
    QVERIFY(d->edtPassword->inputMethodHints() & Qt::ImhHiddenText);
    QCOMPARE(d->findChild<QLabel*>("lblMethod")->text(), QStringLiteral("投稿方式"));
    QCOMPARE(d->findChild<QLabel*>("lblMethod")->buddy(), d->cmbMethod);
    QStringList methods;
    for (int i = 0; i < d->cmbMethod->count(); ++i) methods << d->cmbMethod->itemText(i);
    QCOMPARE(methods, (QStringList{"投稿しない", "WordPress", "MetaWeblog (XML-RPC)"}));
    // Only the title takes input-method text; URL, ID and password fields do not.
    QVERIFY(d->edtTitle->testAttribute(Qt::WA_InputMethodEnabled));
    for (QLineEdit* field : {d->edtURL, d->edtID, d->edtPassword})
      QVERIFY(!field->testAttribute(Qt::WA_InputMethodEnabled));
  }

  // With no blogs the input panel stays hidden until "新規追加" is pressed, and then opens empty with
  // focus on the title.
  void openingWithoutBlogs() {
    Open();
    QCOMPARE(d->lstMeisai->count(), 0);
    QVERIFY(!d->pnlInput->isVisible());
    d->btnAdd->click();
    QVERIFY(d->pnlInput->isVisible());
    for (QLineEdit* field : {d->edtCode, d->edtTitle, d->edtURL, d->edtID, d->edtPassword})
      QVERIFY(field->text().isEmpty());
    QCOMPARE(d->focusWidget(), d->edtTitle);
  }

  // Each opening starts with empty fields and a freshly read list, without a selection;
  // a save then inserts, without "新規追加" first.
  void openingWithBlogsAndInserting() {
    const QString a = AddBlog(QStringLiteral("A"), 1);
    const QString b = AddBlog(QStringLiteral("B"), 9);
    Open();
    d->edtTitle->setText(QStringLiteral("前回の入力"));
    d->hide();
    Open();
    QCOMPARE(Texts(d->lstMeisai), (QStringList{"B", "A"}));
    QCOMPARE(d->SiteCodes, (QStringList{b, a}));
    QVERIFY(d->pnlInput->isVisible());
    QVERIFY(d->edtTitle->text().isEmpty());
    QVERIFY(d->lstMeisai->selectedItems().isEmpty());

    // Blanks and a tab around each value are trimmed before storing.
    Fill(QStringLiteral("  新しいブログ\t"), QStringLiteral(" https://new.example/ "),
         QStringLiteral("user "), QStringLiteral(" secret"));
    d->btnSave->click();
    QCOMPARE(Notice(), QStringLiteral("通知|情報を保存しました。"));
    QCOMPARE(Texts(d->lstMeisai), (QStringList{"B", "A", "新しいブログ"}));
    QCOMPARE(d->SiteCodes.size(), 3);
    const QString code = d->SiteCodes.last();
    QCOMPARE(d->edtCode->text(), code);
    // A new code has 13 characters and begins with '0'.
    QCOMPARE(code.size(), 13);
    QVERIFY(code.startsWith(u'0'));
    const SITE_INFO s = Site(code);
    QCOMPARE(s.TITLE, QStringLiteral("新しいブログ"));
    QCOMPARE(s.URL, QStringLiteral("https://new.example/"));
    QCOMPARE(s.ID, QStringLiteral("user"));
    QCOMPARE(s.PASS, QStringLiteral("secret"));
    // Fields the dialog does not show get their defaults on insert.
    QCOMPARE(s.COUNT, 0);
    QCOMPARE(s.TYPE, 0);
    QCOMPARE(s.CATEGORY, QString());
    // One successful save gives exactly one change notice.
    QCOMPARE(host->sitesChanged, 1);
    // The new entry is the chosen one, so a second save updates it (no second blog).
    QCOMPARE(d->lstMeisai->currentRow(), 2);
    QVERIFY(d->lstMeisai->item(2)->isSelected());
    d->edtTitle->setText(QStringLiteral("改名"));
    d->btnSave->click();
    QCOMPARE(Texts(d->lstMeisai), (QStringList{"B", "A", "改名"}));
    // Still three blogs in the store, so the second save updated rather than inserted.
    QCOMPARE(store->FillSiteList(0).size(), 3);
    QCOMPARE(Site(code).TITLE, QStringLiteral("改名"));
    QCOMPARE(Site(a).TITLE, QStringLiteral("A"));
  }

  // The way of posting is stored with the blog and shown again; old blogs post nowhere, and
  // the blog id is asked only where MetaWeblog needs it.
  void postingMethod_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("blogId");
    QTest::newRow("none") << 0 << "" << "";
    QTest::newRow("WordPress") << 1 << "wordpress" << "";
    QTest::newRow("MetaWeblog with a blog id") << 2 << "metaweblog" << "12";
  }
  // The old blog has COUNT 1 and the new one 0, so the new blog is row 1 when the dialog is
  // reopened.
  void postingMethod() {
    QFETCH(int, method);
    QFETCH(QString, key);
    QFETCH(QString, blogId);
    const QString old = AddBlog(QStringLiteral("古いブログ"), 1);
    Open();
    d->lstMeisai->setCurrentRow(0);
    QCOMPARE(d->cmbMethod->currentIndex(), 0);
    QVERIFY(!d->edtBlogId->isVisible());
    d->btnAdd->click();
    Fill(QStringLiteral("新"), QStringLiteral("http://127.0.0.1:8080/wp-admin/"), "u", "p");
    d->cmbMethod->setCurrentIndex(method);
    QCOMPARE(d->edtBlogId->isVisible(), method == 2);
    d->edtBlogId->setText(blogId);
    d->btnSave->click();
    const QString code = d->SiteCodes.last();
    QCOMPARE(Site(code).POSTMETHOD, key);
    QCOMPARE(Site(code).BLOGID, blogId);
    QCOMPARE(Site(old).POSTMETHOD, QString());
    d->hide();
    Open();
    d->lstMeisai->setCurrentRow(1);
    QCOMPARE(d->edtCode->text(), code);
    QCOMPARE(d->cmbMethod->currentIndex(), method);
    QCOMPARE(d->edtBlogId->text(), blogId);
    // "新規追加" puts the method back to index 0.
    d->btnAdd->click();
    QCOMPARE(d->cmbMethod->currentIndex(), 0);
  }

  // With a keyring the password goes there and the store's file never holds it; without
  // one it stays in the store as before. Either way the dialog shows it again (masked).
  void passwordInKeyringWhenOneRuns() {
    // Whether a keyring is available depends on the machine, so the checks branch on the PASSVAULT
    // flag of the saved row.
    post::PasswordVault vault(QStringLiteral("Quillet tests"));
    AppContext context;
    context.store = store.get();
    context.host = host.get();
    context.notices = DialogForm;
    context.vault = &vault;
    dialog = std::make_unique<TFormSite>(context);
    d = dialog.get();
    Open();
    const QString password = QStringLiteral("pw-\u8ad6-\U0001F511-unique-7313");
    Fill(QStringLiteral("鍵"), QStringLiteral("http://127.0.0.1/wp-admin/"), "user", password);
    d->cmbMethod->setCurrentIndex(1);
    // With a vault the save may finish later; saveFinished carries its success flag.
    QSignalSpy saved(d, &TFormSite::saveFinished);
    d->btnSave->click();
    // The signal may already have fired during click(), in which case wait() times out, so an
    // already recorded emission also passes.
    QVERIFY(saved.wait(30000) || saved.size() == 1);
    QCOMPARE(saved.first().first().toBool(), true);
    const QString code = d->SiteCodes.last();
    const SITE_INFO s = Site(code);
    // The store is closed before its file is read, and the -wal file is added because SQLite's
    // write-ahead log may hold recent writes outside the main file.
    store->CloseStore();
    QFile file(dir->filePath("DATA.ABS"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    QFile wal(dir->filePath("DATA.ABS-wal"));
    if (wal.open(QIODevice::ReadOnly)) bytes += wal.readAll();
    // Reopened so the rest of the test can use the store.
    store->OpenStore();
    if (s.PASSVAULT) {
      QVERIFY(s.PASS.isEmpty());
      QVERIFY2(!bytes.contains(password.toUtf8()), "the password reached the store's file");
    } else {
      QCOMPARE(s.PASS, password);
      qInfo("no keyring runs here: the password stayed in the store");
    }
    d->hide();
    Open();
    d->lstMeisai->setCurrentRow(0);
    // Reading the password back may be asynchronous, hence QTRY with a long timeout.
    QTRY_COMPARE_WITH_TIMEOUT(d->edtPassword->text(), password, 30000);
    QCOMPARE(d->edtPassword->echoMode(), QLineEdit::Password);
    // Deleting the blog takes its password out of the keyring.
    Answer yes(true);
    QSignalSpy vaultDone(&vault, &post::PasswordVault::finished);
    d->btnDelete->click();
    QVERIFY(yes.asked);
    if (s.PASSVAULT) {
      QVERIFY(vaultDone.wait(30000));
      // A new spy, so the check reads this Read() result and not the deletion's finished signal.
      QSignalSpy read(&vault, &post::PasswordVault::finished);
      vault.Read(code);
      QVERIFY(read.wait(30000));
      QCOMPARE(read.first().first().value<post::PasswordVault::Result>().status,
               post::PasswordVault::Status::NotFound);
    }
  }

  // Title and URL must be non-empty after trimming; U+3000 counts as content, while ASCII blanks
  // and control characters are trimmed.
  void inputCheck_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("storedTitle");
    QTest::newRow("no name") << "" << "https://x.example/" << false << "";
    QTest::newRow("no address") << "名前" << "" << false << "";
    QTest::newRow("a name of blanks alone") << "   " << "u" << false << "";
    QTest::newRow("an address of blanks alone") << "名前" << " \t " << false << "";
    QTest::newRow("full-width blanks are kept") << "\u3000名\u3000" << "u" << true << "\u3000名\u3000";
    QTest::newRow("control characters are trimmed") << "\t\x01名\r\n" << "u" << true << "名";
  }
  void inputCheck() {
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QFETCH(QString, storedTitle);
    Open();
    d->btnAdd->click();
    Fill(title, url, QStringLiteral("id"));
    d->btnSave->click();
    if (!accepted) {
      QCOMPARE(Notice(), QStringLiteral("エラー|設定内容に誤りがあります。"));
      QVERIFY(store->FillSiteList(0).isEmpty());
      // A rejected check keeps the typed fields and assigns no code.
      QCOMPARE(d->edtTitle->text(), title);  // the fields keep their contents
      QCOMPARE(d->edtID->text(), QStringLiteral("id"));
      QVERIFY(d->edtCode->text().isEmpty());
      return;
    }
    QCOMPARE(Notice(), QStringLiteral("通知|情報を保存しました。"));
    QCOMPARE(Site(d->edtCode->text()).TITLE, storedTitle);
  }

  // Choosing an entry shows it; renaming updates it in place and keeps what the dialog
  // does not show.
  void chooseAndRename() {
    // COUNT 5 puts A at row 0 and B at row 1.
    const QString a = AddBlog(QStringLiteral("A"), 5, QStringLiteral("cat"));
    const QString b = AddBlog(QStringLiteral("B"), 1);
    Open();
    d->lstMeisai->setCurrentRow(1);
    QCOMPARE(d->edtCode->text(), b);
    QCOMPARE(d->edtTitle->text(), QStringLiteral("B"));
    QCOMPARE(d->edtURL->text(), QStringLiteral("https://1.example/admin"));
    QCOMPARE(d->edtID->text(), QStringLiteral("id1"));
    QCOMPARE(d->edtPassword->text(), QStringLiteral("pw1"));
    d->lstMeisai->setCurrentRow(0);
    QCOMPARE(d->edtCode->text(), a);
    d->edtTitle->setText(QStringLiteral("Z"));
    d->btnSave->click();
    QCOMPARE(Notice(), QStringLiteral("通知|情報を保存しました。"));
    QCOMPARE(Texts(d->lstMeisai), (QStringList{"Z", "B"}));
    const SITE_INFO s = Site(a);
    QCOMPARE(s.TITLE, QStringLiteral("Z"));
    // COUNT, CATEGORY and TYPE are not shown in the dialog and survive the update unchanged.
    QCOMPARE(s.COUNT, 5);
    QCOMPARE(s.CATEGORY, QStringLiteral("cat"));
    QCOMPARE(s.TYPE, 0);
  }

  // select -1 means no row is chosen: an error notice is shown and no question is asked; an empty
  // notice means none shows.
  void deleting_data() {
    QTest::addColumn<int>("blogs");
    QTest::addColumn<int>("select");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("nothing selected")
        << 2 << -1 << true << "エラー|削除したいデータを選択して下さい。" << QStringList{"b2", "b1"};
    QTest::newRow("answered no") << 2 << 0 << false << "" << QStringList{"b2", "b1"};
    QTest::newRow("answered yes") << 2 << 0 << true << "通知|データを削除しました。" << QStringList{"b1"};
    QTest::newRow("the last blog") << 1 << 0 << true << "通知|データを削除しました。" << QStringList{};
  }
  void deleting() {
    QFETCH(int, blogs);
    QFETCH(int, select);
    QFETCH(bool, yes);
    QFETCH(QString, notice);
    QFETCH(QStringList, left);
    for (int i = 1; i <= blogs; ++i) AddBlog(QStringLiteral("b%1").arg(i), i);
    Open();
    if (select >= 0) d->lstMeisai->setCurrentRow(select);
    // Taken before deleting, to show later that the code field is cleared and a new code differs.
    const QString chosenCode = d->edtCode->text();
    Answer answer(yes);
    d->btnDelete->click();
    QCOMPARE(answer.asked, select >= 0);
    if (answer.asked) QCOMPARE(answer.question, QStringLiteral("選択したデータを削除しますか？"));
    QCOMPARE(Notice(), notice);
    QCOMPARE(Texts(d->lstMeisai), left);
    QStringList stored;
    for (const ListRow& r : store->FillSiteList(0)) stored << r.title;
    QCOMPARE(stored, left);
    QCOMPARE(d->SiteCodes.size(), left.size());
    // A blog is removed only when one was chosen and the answer was yes.
    const bool deleted = select >= 0 && yes;
    QCOMPARE(host->sitesChanged, deleted ? 1 : 0);
    if (deleted) {
      QVERIFY(d->lstMeisai->selectedItems().isEmpty());
      // The fields keep the deleted blog's values but no longer name it; the panel hides
      // with the last blog.
      QVERIFY(!chosenCode.isEmpty());
      QVERIFY(d->edtCode->text().isEmpty());
      QCOMPARE(d->pnlInput->isVisible(), !left.isEmpty());
      // A save now stores what the fields show as a new blog, and says so.
      ClearNotice();
      d->btnSave->click();
      QCOMPARE(Notice(), QStringLiteral("通知|情報を保存しました。"));
      QCOMPARE(store->FillSiteList(0).size(), left.size() + 1);
      QVERIFY(!d->edtCode->text().isEmpty());
      QVERIFY(d->edtCode->text() != chosenCode);
    }
  }

  // A write the store refuses is reported with its reason, and nothing is claimed.
  void refusedWrites() {
    // Holding WriteLock on the store file makes every write fail after the short busy timeout;
    // each failure must show its reason and change neither the list nor the host count.
    const QString a = AddBlog(QStringLiteral("A"), 1);
    Open();
    {
      WriteLock lock(store->FilePath());
      QVERIFY(lock.ok());
      d->btnAdd->click();
      Fill(QStringLiteral("新"), QStringLiteral("https://n.example/"));
      d->btnSave->click();
      QVERIFY2(Notice().startsWith(QStringLiteral("エラー|情報を保存できませんでした。")), qPrintable(Notice()));
      QVERIFY(Notice().contains(QStringLiteral("使用中")));
      QCOMPARE(Texts(d->lstMeisai), QStringList{"A"});
      // A failed insert assigns no code, so the entry still counts as new.
      QVERIFY(d->edtCode->text().isEmpty());  // still a new blog

      ClearNotice();
      d->lstMeisai->setCurrentRow(0);
      d->edtTitle->setText(QStringLiteral("改"));
      d->btnSave->click();
      QVERIFY(Notice().startsWith(QStringLiteral("エラー|情報を保存できませんでした。")));
      QCOMPARE(Texts(d->lstMeisai), QStringList{"A"});

      ClearNotice();
      Answer answer(true);
      d->btnDelete->click();
      QVERIFY(Notice().startsWith(QStringLiteral("エラー|データを削除できませんでした。")));
      QCOMPARE(Texts(d->lstMeisai), QStringList{"A"});
    }
    // Zero change notices: none of the three refused writes notified the host.
    QCOMPARE(host->sitesChanged, 0);
    QCOMPARE(Site(a).TITLE, QStringLiteral("A"));
    // Once the store lets go, the same input saves.
    ClearNotice();
    // After the lock is released at the end of the block, blog A is still chosen with the title
    // "改", so the same save now succeeds.
    d->btnSave->click();
    QCOMPARE(Notice(), QStringLiteral("通知|情報を保存しました。"));
    QCOMPARE(Site(a).TITLE, QStringLiteral("改"));
  }

  // Close hides the dialog with a Rejected result.
  void closeIsCancel() {
    Open();
    d->btnClose->click();
    QVERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Rejected));
  }

  // ASCII blanks and control characters go from both ends, inner blanks stay, and U+3000 is never
  // trimmed; blanks alone trim to an empty string.
  void trimBlanks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("blanks and controls") << " \t\r\n a b \x01" << "a b";
    QTest::newRow("full-width blank stays") << "\u3000a\u3000" << "\u3000a\u3000";
    QTest::newRow("only blanks") << "   " << "";
    QTest::newRow("nothing to trim") << "abc" << "abc";
  }
  void trimBlanks() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(TrimBlanks(text), trimmed);
  }
};

// QTEST_MAIN starts a QApplication, which the widget tests need.
QTEST_MAIN(TestSite)
#include "test_site.moc"
