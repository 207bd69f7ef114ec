// The writer page inside the real main window, on a temporary store: saving when the page
// goes, reopened manuscripts, delete, the blog selector, "投稿準備", counts, failed writes.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmapCache>
#include <QPushButton>
#include <QScopeGuard>
#include <QMessageBox>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <malloc.h>
#include <sqlite3.h>

#include <functional>
#include <memory>

#include "quillet_testing.h"
#include "Database.h"
#include "dialog.h"
#include "main.h"
#include "message1.h"
#include "message2.h"
#include "recovery.h"
#include "skin.h"
#include "site.h"
#include "stringfunction.h"
#include "writer.h"

namespace {

using quillet_testing::WriteLock;

// Answers modal boxes (and records that one came) while it lives.
class ModalAnswerer : public QObject {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last_) return;
      last_ = modal;
      ++seen;
      answer_(modal);
    });
    timer_.start(5);
  }
  int seen = 0;

 private:
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
  QPointer<QWidget> last_;
};

void Click(QWidget* box, QAbstractButton* button) {
  box->activateWindow();
  button->click();
}

struct Row {
  QString code, category, title, memo;
  int state = -1, create = -1, update = -1, open = -1;
};

qint32 Today() { return DateNumber(QDate::currentDate()); }

}  // namespace

class TestWriter : public QObject {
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
    window->close();  // pages go (and save) while events still run
    window.reset();
  }

  TFormWriter* NewPage(const QString& code = QString()) {
    const int before = window->Pages().size();
    window->AddPage(PAGE_WRITER, code);
    if (window->Pages().size() != before + 1) return nullptr;
    return qobject_cast<TFormWriter*>(window->Pages().last());
  }
  void Close(TFormWriter* page) { window->ClosePage(window->Pages().indexOf(page)); }

  QList<Row> Rows() {
    QList<Row> rows;
    QSqlQuery q(store->Connection());
    q.exec(QStringLiteral("SELECT CODE, CATEGORY, TITLE, MEMO, STATE, CREATEDATE, UPDATEDATE, OPEN "
                          "FROM MEMOTBL ORDER BY CODE"));
    while (q.next())
      rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                   q.value(3).toString(), q.value(4).toInt(), q.value(5).toInt(),
                   q.value(6).toInt(), q.value(7).toInt()});
    return rows;
  }

  QString AddBlog(const QString& title, const QString& url, int count) {
    SITE_INFO s;
    s.CODE = store->MakeCode(0);
    s.TITLE = title;
    s.URL = url;
    s.COUNT = count;
    if (!store->InsertSite(s)) qWarning("site: %s", qPrintable(store->LastError()));
    return s.CODE;
  }

  QString StoredMemo(const QString& title, const QString& body, const QString& blog = {}) {
    MEMO_INFO m;
    m.CODE = store->MakeCode(2);
    m.CATEGORY = blog;
    m.TITLE = title;
    m.MEMO = body;
    m.STATE = 1;
    m.OPEN = 1;
    m.CREATEDATE = 20150101;
    m.UPDATEDATE = 20150102;
    if (!store->InsertMemo(m)) qWarning("memo: %s", qPrintable(store->LastError()));
    return m.CODE;
  }

  QStringList RecoveryFiles() {
    QStringList files;
    for (const RecoveryCopy& c : ReadRecoveryCopies(store->Folder())) files << c.path;
    return files;
  }

 private slots:
  void initTestCase() {
    CreateDialogForms();
    QStandardPaths::setTestModeEnabled(true);
  }
  void cleanupTestCase() { DestroyDialogForms(); }
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    store = std::make_unique<Database>(dir->path(), QStringLiteral("writer-%1").arg(++connection));
    store->OpenStore();
    store->SetBusyTimeout(100);
    FormMsg1()->timeClose->stop();
    FormMsg1()->hide();
    FormMsg1()->SetMessage(QString());
    OpenWindow();
  }
  void cleanup() {
    CloseWindow();
    FormMsg1()->hide();
    store.reset();
    dir.reset();
  }

  void newPageIsStoredWhenClosed_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("storedTitle");
    QTest::addColumn<QString>("storedBody");
    const QString generated = UntitledTitle(QDate::currentDate());
    QTest::newRow("empty page stores nothing") << "" << "" << false << "" << "";
    QTest::newRow("body without a title gets the generated title")
        << "" << "本文です" << true << generated << "本文です";
    QTest::newRow("blanks-only title is kept as typed") << "   " << "" << true << "   " << "";
    QTest::newRow("full-width blank title is kept") << "\u3000" << "x" << true << "\u3000" << "x";
    QTest::newRow("title only stores an empty body") << "題" << "" << true << "題" << "";
    QTest::newRow("lines are joined by CR LF")
        << "題" << "一\n二\r三\r\n" << true << "題" << "一\r\n二\r\n三\r\n";
    QTest::newRow("every character survives")
        << "絵文字😀と&記号<>" << QString("ｶﾞ 👨\u200D👩\u200D👧\t\x01") + QChar(0) + "末"
        << true << "絵文字😀と&記号<>" << QString("ｶﾞ 👨\u200D👩\u200D👧\t\x01") + QChar(0) + "末";
  }
  void newPageIsStoredWhenClosed() {
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(bool, stored);
    QFETCH(QString, storedTitle);
    QFETCH(QString, storedBody);
    const QString second = AddBlog(QStringLiteral("二番目"), QStringLiteral("https://b.example/"), 1);
    const QString first = AddBlog(QStringLiteral("一番目"), QStringLiteral("https://a.example/"), 5);
    TFormWriter* page = NewPage();
    QVERIFY(page);
    QCOMPARE(window->PageControl->tabText(0), QStringLiteral("無題の原稿"));
    // Showing a new page chooses the first blog (largest COUNT first).
    QCOMPARE(page->cmbBlog->currentIndex(), 0);
    QCOMPARE(page->SiteCodes, (QStringList{first, second}));
    page->edtTitle->setText(title);
    page->RichEdit->SetText(body);
    Close(page);
    const QList<Row> rows = Rows();
    if (!stored) {
      QVERIFY(rows.isEmpty());
      return;
    }
    QCOMPARE(rows.size(), 1);
    const Row& r = rows.first();
    QCOMPARE(r.code.size(), 13);
    QVERIFY(r.code.startsWith(u'2'));
    QCOMPARE(r.category, first);
    QCOMPARE(r.title, storedTitle);
    QCOMPARE(r.memo, storedBody);
    QCOMPARE(r.state, 0);
    QCOMPARE(r.open, 0);
    QCOMPARE(r.create, Today());
    QCOMPARE(r.update, Today());
    QVERIFY(FormMsg1()->isHidden());
  }

  void reopenedManuscript_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::newRow("unchanged is updated anyway") << "none" << true << "旅行記" << "一日目\r\n二日目";
    QTest::newRow("edited") << "edit" << true << "旅行記（完）" << "一日目\r\n二日目\r\n三日目";
    QTest::newRow("emptied is not updated") << "empty" << false << "旅行記" << "一日目\r\n二日目";
  }
  void reopenedManuscript() {
    QFETCH(QString, change);
    QFETCH(bool, updated);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const QString blogA = AddBlog(QStringLiteral("A"), QStringLiteral("https://a.example/"), 5);
    const QString blogB = AddBlog(QStringLiteral("B"), QStringLiteral("https://b.example/"), 1);
    const QString code = StoredMemo(QStringLiteral("旅行記"), QStringLiteral("一日目\r\n二日目"), blogB);
    // As the manuscript list does: note the code, then open it.
    window->OpenMemoCodes().append(code);
    TFormWriter* page = NewPage(code);
    QVERIFY(page);
    QCOMPARE(page->StoredCode(), code);
    QCOMPARE(page->edtTitle->text(), QStringLiteral("旅行記"));
    QCOMPARE(page->RichEdit->Text(), QStringLiteral("一日目\r\n二日目"));
    QCOMPARE(page->cmbBlog->currentIndex(), 1);  // its own blog, not the first
    QCOMPARE(window->PageControl->tabText(0), QStringLiteral("旅行記"));
    QCOMPARE(page->StatsText(0), QStringLiteral("文字数：6"));
    QCOMPARE(page->StatsText(1), QStringLiteral("行数：2"));
    Q_UNUSED(blogA);
    if (change == "edit") {
      page->edtTitle->setText(QStringLiteral("旅行記（完）"));
      page->RichEdit->append(QStringLiteral("\r\n三日目"));
    } else if (change == "empty") {
      page->edtTitle->clear();
      page->RichEdit->SetText(QString());
    }
    Close(page);
    const QList<Row> rows = Rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].code, code);
    QCOMPARE(rows[0].title, title);
    QCOMPARE(rows[0].memo, body);
    QCOMPARE(rows[0].category, blogB);
    QCOMPARE(rows[0].update, updated ? Today() : 20150102);
    QCOMPARE(rows[0].create, 20150101);
    QCOMPARE(rows[0].state, 1);
    QCOMPARE(rows[0].open, 1);
    QVERIFY(!window->OpenMemoCodes().contains(code));
  }

  void codeNotStoredOpensEmptyPage() {
    TFormWriter* page = NewPage(QStringLiteral("2999999999999"));
    QVERIFY(page);
    QVERIFY(page->StoredCode().isEmpty());
    QCOMPARE(window->PageControl->tabText(0), QStringLiteral("無題の原稿"));
  }

  void deleteButton_data() {
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<QString>("notice");
    QTest::newRow("never stored: closes at once") << false << "" << false << true << 0 << "";
    QTest::newRow("stored, yes: deleted") << true << "yes" << true << true << 0 << "削除しました";
    QTest::newRow("stored, no: all kept") << true << "no" << true << false << 1 << "";
    QTest::newRow("stored, closed box: all kept") << true << "close" << true << false << 1 << "";
  }
  void deleteButton() {
    QFETCH(bool, storedBefore);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QFETCH(int, rowsAfter);
    QFETCH(QString, notice);
    QString code;
    if (storedBefore) {
      code = StoredMemo(QStringLiteral("消す原稿"), QStringLiteral("本文"));
      window->OpenMemoCodes().append(code);
    }
    TFormWriter* page = NewPage(code);
    QVERIFY(page);
    if (!storedBefore) {
      page->edtTitle->setText(QStringLiteral("書きかけ"));
      page->RichEdit->SetText(QStringLiteral("本文"));
    }
    QPointer<TFormWriter> alive(page);
    QString question;
    ModalAnswerer answerer([&](QWidget* box) {
      question = FormMsg2()->Message();
      if (answer == "yes") Click(box, FormMsg2()->OkButton());
      else if (answer == "no") Click(box, FormMsg2()->CancelButton());
      else box->close();
    });
    page->btnDel->click();
    QTRY_COMPARE_WITH_TIMEOUT(alive.isNull(), closed, 2000);
    QTest::qWait(50);
    QCOMPARE(alive.isNull(), closed);
    QCOMPARE(answerer.seen > 0, asked);
    if (asked) QCOMPARE(question, QStringLiteral("原稿を削除しますか？"));
    QCOMPARE(Rows().size(), rowsAfter);
    if (notice.isEmpty()) {
      QVERIFY(FormMsg1()->isHidden());
    } else {
      QVERIFY(FormMsg1()->isVisible());
      QCOMPARE(FormMsg1()->Message(), notice);
      QCOMPARE(FormMsg1()->windowTitle(), QStringLiteral("通知"));
    }
    if (!closed) {
      QCOMPARE(page->edtTitle->text(), QStringLiteral("消す原稿"));
      QCOMPARE(page->RichEdit->Text(), QStringLiteral("本文"));
    }
    QCOMPARE(window->OpenMemoCodes().contains(code), !closed && storedBefore);
  }

  void postingAddress_data() {
    QTest::addColumn<bool>("withBlog");
    QTest::newRow("no blog: nothing") << false;
    QTest::newRow("blog: its address") << true;
  }
  void postingAddress() {
    QFETCH(bool, withBlog);
    if (withBlog) AddBlog(QStringLiteral("日記"), QStringLiteral("https://blog.example/admin?x=<1>"), 0);
    TFormWriter* page = NewPage();
    QString shown;
    ModalAnswerer answerer([&](QWidget* box) {
      auto* message = qobject_cast<QMessageBox*>(box);
      if (message) shown = message->text();
      box->close();
    });
    page->sSpeedButton3->click();
    QTest::qWait(30);
    QCOMPARE(answerer.seen, withBlog ? 1 : 0);
    if (withBlog) QCOMPARE(shown, QStringLiteral("https://blog.example/admin?x=<1>"));
  }

  // Several pages at exit, codes made within one second: each is stored with its own code.
  void pagesAtExitEachGetTheirOwnCode() {
    const QDateTime now = QDateTime::currentDateTime();
    store->SetClock([now] { return now; });
    QStringList titles;
    for (int i = 0; i < 4; ++i) {
      TFormWriter* page = NewPage();
      titles << QStringLiteral("原稿%1").arg(i);
      page->edtTitle->setText(titles.last());
      page->RichEdit->SetText(QStringLiteral("本文%1").arg(i));
    }
    TFormWriter* empty = NewPage();
    Q_UNUSED(empty);
    CloseWindow();
    const QList<Row> rows = Rows();
    QCOMPARE(rows.size(), 4);
    QSet<QString> codes;
    QStringList stored;
    for (const Row& r : rows) {
      codes.insert(r.code);
      stored << r.title;
    }
    QCOMPARE(codes.size(), 4);
    stored.sort();
    QCOMPARE(stored, titles);
  }

  // The end of the program stores every page in one transaction, with one sync, instead of
  // one transaction per page.
  void pagesAtExitAreStoredInOneTransaction() {
    const QString first = StoredMemo(QStringLiteral("一つ目"), QStringLiteral("本文一"));
    const QString second = StoredMemo(QStringLiteral("二つ目"), QStringLiteral("本文二"));
    NewPage(first)->RichEdit->append(QStringLiteral("\r\n追記"));
    NewPage(second);  // unchanged: stored all the same
    TFormWriter* fresh = NewPage();
    fresh->edtTitle->setText(QStringLiteral("新しい原稿"));
    fresh->RichEdit->SetText(QStringLiteral("新しい本文"));
    const QVariant handle = store->Connection().driver()->handle();
    QVERIFY(handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0);
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    int commits = 0;
    sqlite3_commit_hook(
        db, [](void* count) { return ++*static_cast<int*>(count), 0; }, &commits);
    CloseWindow();
    sqlite3_commit_hook(db, nullptr, nullptr);
    QCOMPARE(commits, 1);
    const QList<Row> rows = Rows();
    QCOMPARE(rows.size(), 3);
    QMap<QString, QString> bodies;
    for (const Row& r : rows) bodies.insert(r.title, r.memo);
    QCOMPARE(bodies.value(QStringLiteral("一つ目")), QStringLiteral("本文一\r\n追記"));
    QCOMPARE(bodies.value(QStringLiteral("二つ目")), QStringLiteral("本文二"));
    QCOMPARE(bodies.value(QStringLiteral("新しい原稿")), QStringLiteral("新しい本文"));
    for (const Row& r : rows) QCOMPARE(r.update, Today());
  }

  void countsFollowTyping_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chars");
    QTest::addColumn<QString>("lines");
    QTest::newRow("hiragana, blank, Latin") << "あいう abc" << "文字数：6" << "行数：1";
    QTest::newRow("two lines") << "一行目\n二行目" << "文字数：6" << "行数：2";
    QTest::newRow("emoji counts 1") << "😀!" << "文字数：2" << "行数：1";
    QTest::newRow("blanks only") << "   " << "文字数：" << "行数：1";
  }
  void countsFollowTyping() {
    QFETCH(QString, typed);
    QFETCH(QString, chars);
    QFETCH(QString, lines);
    TFormWriter* page = NewPage();
    // The starting texts until the first change.
    QCOMPARE(page->StatsText(0), QStringLiteral("文字数："));
    QCOMPARE(page->StatsText(1), QStringLiteral("行数:"));
    // Typed in one go, as the editor receives a keystroke or a paste.
    const QByteArray bytes = QString(typed).replace(QLatin1String("\n"), QLatin1String("\r\n")).toUtf8();
    page->RichEdit->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, uintptr_t(bytes.size()), bytes.constData());
    QCoreApplication::processEvents();  // the counts follow once the event is done
    QCOMPARE(page->StatsText(0), chars);
    QCOMPARE(page->StatsText(1), lines);
    page->RichEdit->selectAll();
    page->RichEdit->removeSelectedText();
    QCoreApplication::processEvents();
    QCOMPARE(page->StatsText(0), QStringLiteral("文字数："));
    QCOMPARE(page->StatsText(1), QStringLiteral("行数："));
  }

  // Each page keeps its own blog codes; when the blogs change in the dialog, every open
  // page keeps its chosen blog by code, and stores that blog.
  void blogSelectorsFollowTheDialog() {
    const QString x = AddBlog(QStringLiteral("X"), QStringLiteral("https://x.example/"), 3);
    const QString y = AddBlog(QStringLiteral("Y"), QStringLiteral("https://y.example/"), 2);
    const QString z = AddBlog(QStringLiteral("Z"), QStringLiteral("https://z.example/"), 1);
    TFormWriter* a = NewPage();
    TFormWriter* b = NewPage();
    a->cmbBlog->setCurrentIndex(2);  // Z
    QCOMPARE(b->cmbBlog->currentIndex(), 0);  // X
    a->edtTitle->setText(QStringLiteral("A"));
    b->edtTitle->setText(QStringLiteral("B"));

    TFormSite site(window->Context());
    TFormSite* dialog = &site;
    dialog->show();
    QCOMPARE(dialog->SiteCodes, (QStringList{x, y, z}));
    dialog->lstMeisai->setCurrentRow(0);  // X
    {
      ModalAnswerer yes([](QWidget* box) { Click(box, FormMsg2()->OkButton()); });
      dialog->btnDeleteClick();
    }
    dialog->btnAddClick();
    dialog->edtTitle->setText(QStringLiteral("W"));
    dialog->edtURL->setText(QStringLiteral("https://w.example/"));
    dialog->btnSaveClick();
    dialog->close();

    QCOMPARE(a->SiteCodes.size(), 3);
    QCOMPARE(a->cmbBlog->currentText(), QStringLiteral("Z"));
    QCOMPARE(a->SiteCodes.value(a->cmbBlog->currentIndex()), z);
    QCOMPARE(b->cmbBlog->currentIndex(), -1);  // its blog is gone
    QCOMPARE(b->SiteCodes, a->SiteCodes);
    CloseWindow();
    const QList<Row> rows = Rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].title, QStringLiteral("A"));
    QCOMPARE(rows[0].category, z);
    QCOMPARE(rows[1].title, QStringLiteral("B"));
    QCOMPARE(rows[1].category, QString());
  }

  // "編集" shows the dialog modally; afterwards the page keeps its chosen blog.
  void editButtonRefillsKeepingTheBlog() {
    AddBlog(QStringLiteral("X"), QStringLiteral("https://x.example/"), 3);
    const QString y = AddBlog(QStringLiteral("Y"), QStringLiteral("https://y.example/"), 2);
    TFormWriter* page = NewPage();
    page->cmbBlog->setCurrentIndex(1);
    QString caption;
    ModalAnswerer inDialog([&](QWidget* box) {
      auto* dialog = qobject_cast<TFormSite*>(box);
      if (!dialog) return;
      caption = dialog->windowTitle();
      // A new blog with a larger name sorts after; the chosen blog stays chosen.
      dialog->edtTitle->setText(QStringLiteral("新しいブログ"));
      dialog->edtURL->setText(QStringLiteral("https://new.example/"));
      dialog->btnSaveClick();
      dialog->btnCloseClick();
    });
    page->btnSiteEditClick();
    QCOMPARE(caption, QStringLiteral("ブログの設定"));
    QCOMPARE(page->cmbBlog->count(), 3);
    QCOMPARE(page->SiteCodes.value(page->cmbBlog->currentIndex()), y);
  }

  // The store refuses the save: the user is told why, the text goes into a copy, the page
  // comes back at once, and a later save stores it and removes the copy.
  void refusedSaveKeepsTheText() {
    const QString text = QStringLiteral("消えてはいけない本文😀\r\n二行目");
    TFormWriter* page = NewPage();
    page->edtTitle->setText(QStringLiteral("大事な原稿"));
    page->RichEdit->SetText(text);
    {
      WriteLock lock(store->FilePath());
      QVERIFY(lock.ok());
      Close(page);
      QVERIFY(FormMsg1()->isVisible());
      QCOMPARE(FormMsg1()->windowTitle(), QStringLiteral("エラー"));
      QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("保存できませんでした")), qPrintable(FormMsg1()->Message()));
      QVERIFY2(FormMsg1()->Message().contains(QStringLiteral("使用中")), qPrintable(FormMsg1()->Message()));
      QCOMPARE(RecoveryFiles().size(), 1);
      QVERIFY(RecoveryFiles().first().startsWith(QDir(dir->path()).filePath("recovery/")));
      // The page comes back holding the text.
      QTRY_COMPARE(window->Pages().size(), 1);
    }
    auto* again = qobject_cast<TFormWriter*>(window->Pages().first());
    QVERIFY(again);
    QCOMPARE(again->edtTitle->text(), QStringLiteral("大事な原稿"));
    QCOMPARE(again->RichEdit->Text(), text);
    QCOMPARE(again->StatsText(0), QStringLiteral("文字数：14"));
    QCOMPARE(window->PageControl->tabText(0), QStringLiteral("大事な原稿"));
    QVERIFY(Rows().isEmpty());
    Close(again);
    QCOMPARE(Rows().size(), 1);
    QCOMPARE(Rows().first().memo, text);
    QVERIFY(RecoveryFiles().isEmpty());
  }

  // Refused at exit: the copy waits for the next start, which reopens it; an update of a
  // stored manuscript stays an update.
  void refusedAtExitComesBackAtNextStart() {
    const QString code = StoredMemo(QStringLiteral("連載"), QStringLiteral("第一回"));
    window->OpenMemoCodes().append(code);
    TFormWriter* page = NewPage(code);
    page->RichEdit->append(QStringLiteral("\r\n第二回"));
    {
      WriteLock lock(store->FilePath());
      CloseWindow();
    }
    QCOMPARE(Rows().first().memo, QStringLiteral("第一回"));
    QCOMPARE(RecoveryFiles().size(), 1);
    FormMsg1()->hide();

    OpenWindow();
    QTRY_COMPARE(window->Pages().size(), 1);
    auto* restored = qobject_cast<TFormWriter*>(window->Pages().first());
    QCOMPARE(restored->StoredCode(), code);
    QCOMPARE(restored->RichEdit->Text(), QStringLiteral("第一回\r\n第二回"));
    QVERIFY(window->OpenMemoCodes().contains(code));
    QVERIFY(FormMsg1()->isVisible());
    QVERIFY(FormMsg1()->Message().contains(QStringLiteral("1件")));
    CloseWindow();
    const QList<Row> rows = Rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().memo, QStringLiteral("第一回\r\n第二回"));
    QCOMPARE(rows.first().state, 1);
    QCOMPARE(rows.first().create, 20150101);
    QVERIFY(RecoveryFiles().isEmpty());
  }

  // Deleting a manuscript that the store will not let go keeps page and text.
  void refusedDeleteKeepsThePage() {
    const QString code = StoredMemo(QStringLiteral("残る"), QStringLiteral("本文"));
    TFormWriter* page = NewPage(code);
    QPointer<TFormWriter> alive(page);
    {
      WriteLock lock(store->FilePath());
      ModalAnswerer yes([](QWidget* box) { Click(box, FormMsg2()->OkButton()); });
      page->btnDel->click();
      QTest::qWait(50);
    }
    QVERIFY(alive);
    QCOMPARE(FormMsg1()->windowTitle(), QStringLiteral("エラー"));
    QVERIFY(FormMsg1()->Message().contains(QStringLiteral("削除できませんでした")));
    QCOMPARE(page->RichEdit->Text(), QStringLiteral("本文"));
    QCOMPARE(Rows().size(), 1);
  }

  void pinchZoomChangesOnlyThisPage() {
    TFormWriter* a = NewPage();
    TFormWriter* b = NewPage();
    QCOMPARE(a->RichEdit->FontPointSize(), 14);
    QVERIFY(a->FormGesture({GestureKind::Zoom, true, false, 1000}));
    QVERIFY(a->FormGesture({GestureKind::Zoom, false, false, 1300}));
    QVERIFY(a->FormGesture({GestureKind::Zoom, false, true, 1300}));
    QCOMPARE(a->RichEdit->FontPointSize(), 16);
    QCOMPARE(int(a->RichEdit->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, 0)), 16);
    QCOMPARE(a->ZoomBase, -1);
    QCOMPARE(b->RichEdit->FontPointSize(), 14);
  }

  // QScintilla's accessible object works out the caret as a character offset from the start
  // of the text at every drawing, and Qt makes one as soon as the editor is named or takes
  // the focus, screen reader or not. With none listening the editor must have a plain one,
  // or typing slows down with the length of the manuscript; a screen reader gets QScintilla's.
  void editorTellsTheCaretOnlyToAScreenReader() {
    QVERIFY(!QAccessible::isActive());
    TFormWriter* page = NewPage();
    page->RichEdit->SetText(QStringLiteral("一行目\r\n二行目"));
    page->RichEdit->setFocus();
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(page->RichEdit);
    QVERIFY(object);
    QVERIFY(!object->textInterface());
    QCOMPARE(object->text(QAccessible::Name), QStringLiteral("本文"));

    // A screen reader starts: it is given the editor's text, caret and name.
    QAccessible::setActive(true);
    auto stop = qScopeGuard([] { QAccessible::setActive(false); });
    object = QAccessible::queryAccessibleInterface(page->RichEdit);
    QVERIFY(object);
    QAccessibleTextInterface* text = object->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 8);
    QCOMPARE(object->text(QAccessible::Name), QStringLiteral("本文"));

    // And when it ends, the editor is back to the plain object.
    stop.dismiss();
    QAccessible::setActive(false);
    QVERIFY(!QAccessible::queryAccessibleInterface(page->RichEdit)->textInterface());
  }

  // A long session of opening and closing pages does not grow: every page that closes gives
  // back what it took. (Qt's style sheet style kept the blog selector's list data for good,
  // about a kilobyte a page.)
  void closedPagesGiveBackTheirMemory() {
    // Dressed as the program is: the style sheet is where Qt kept the data.
    ApplySkin(*qApp);
    const auto undress = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    const auto live = [] {
      QPixmapCache::clear();  // bounded, and filled by drawing, not by pages
      return double(mallinfo2().uordblks);
    };
    const auto openAndClose = [this](int pages) {
      for (int i = 0; i < pages; ++i)
        if (TFormWriter* page = NewPage()) Close(page);
      QTest::qWait(20);  // what the closes posted (deletes, queued calls) is done
    };
    openAndClose(20);  // Qt's caches filled first
    const double before = live();
    constexpr int kPages = 400;
    openAndClose(kPages);
    const double perPage = (live() - before) / kPages;
    qInfo("live heap per closed page: %.0f bytes", perPage);
    // About 420 bytes a page stay in use in Qt's bookkeeping whatever is done (a closed page
    // left about 830 while the selector's list data stayed).
    QVERIFY2(perPage < 600, qPrintable(QStringLiteral("%1 bytes per page").arg(perPage)));
  }

  void editorIsTheActivePageEditor() {
    TFormWriter* page = NewPage();
    ActivePageInfo info;
    window->GetActivePage(info);
    QCOMPARE(info.Kind, int(PAGE_WRITER));
    QCOMPARE(info.Editor, static_cast<QWidget*>(page->RichEdit));
  }
};

QTEST_MAIN(TestWriter)
#include "test_writer.moc"
