// Posting from the real main window, as a user does it: the blog added in "ブログの設定" with
// its application password, a manuscript written, "投稿する" clicked, published, read back
// raw from the loopback WordPress, edited and posted again (the same post), the manuscript
// listed under "投稿済み", and a wrong password that changes nothing. Also a page closed while
// its post runs.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>
#include <functional>
#include <memory>

#include "Database.h"
#include "dialog.h"
#include "frameBlogList.h"
#include "main.h"
#include "postdialog.h"
#include "posting.h"
#include "sidebar.h"
#include "site.h"
#include "writer.h"

namespace {

constexpr int kWaitMs = 60000;  // one post on a loaded machine

// Runs action once a modal dialog of type T is up, from inside its event loop. Known by its
// class name: the "投稿" dialog is made by the posting module, from its own copy of the class
// this test links.
template <typename T>
void WhenModal(std::function<void(T*)> action) {
  QTimer::singleShot(10, qApp, [action] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = modal && modal->inherits(T::staticMetaObject.className()) ? static_cast<T*>(modal)
                                                                              : nullptr;
    if (!dialog || !dialog->isVisible()) {
      WhenModal<T>(action);
      return;
    }
    action(dialog);
  });
}

// Types text as a user does: Latin letters key by key, other text committed by the input
// method one run at a time.
void Type(QWidget* widget, const QString& text) {
  qsizetype i = 0;
  while (i < text.size()) {
    const bool latin = text.at(i).unicode() < 0x80;
    qsizetype j = i;
    while (j < text.size() && (text.at(j).unicode() < 0x80) == latin) ++j;
    if (latin)
      QTest::keyClicks(widget, text.mid(i, j - i));
    else {
      QInputMethodEvent commit;
      commit.setCommitString(text.mid(i, j - i));
      QApplication::sendEvent(widget, &commit);
    }
    i = j;
  }
}

template <typename T>
T* Child(QObject* parent, const char* name) {
  return parent->findChild<T*>(QLatin1String(name));
}

// A loopback socket that takes connections and never answers: a post that hangs.
class SilentServer : public QTcpServer {
 public:
  SilentServer() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) held_.append(s);
    });
  }

 private:
  QList<QTcpSocket*> held_;
};

}  // namespace

class TestPostWindow : public QObject {
  Q_OBJECT

  QJsonObject blog_;
  QString skipReason_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<Database> store_;
  std::unique_ptr<TMainForm> w_;
  QNetworkAccessManager network_;
  int connection_ = 0;

  TFormWriter* NewPage() { return dynamic_cast<TFormWriter*>(w_->AddPage(PAGE_WRITER, QString())); }

  // Adds a blog through the blogs dialog of the page, typing into its fields.
  void AddBlogInDialog(TFormWriter* page, const QString& name, const QString& url,
                       const QString& login, const QString& password, int method) {
    bool saved = false;
    WhenModal<TFormSite>([&](TFormSite* d) {
      d->btnAdd->click();
      Type(d->edtTitle, name);
      QTest::keyClicks(d->edtURL, url);
      QTest::keyClicks(d->edtID, login);
      QTest::keyClicks(d->edtPassword, password);
      d->cmbMethod->setCurrentIndex(method);
      saved = SaveAndClose(d);
    });
    page->btnSiteEdit->click();
    QVERIFY2(saved, "the blog was not saved");
  }

  // Presses 保存 in the blogs dialog, waits for the store's answer and closes the dialog;
  // whether the blog was saved.
  static bool SaveAndClose(TFormSite* d) {
    QSignalSpy done(d, &TFormSite::saveFinished);
    d->btnSave->click();
    if (done.isEmpty()) done.wait(kWaitMs);
    const bool saved = !done.isEmpty() && done.first().first().toBool();
    d->btnClose->click();
    return saved;
  }

  // Changes the chosen blog's password in the blogs dialog.
  void ChangePassword(TFormWriter* page, const QString& password) {
    bool saved = false;
    WhenModal<TFormSite>([&](TFormSite* d) {
      d->lstMeisai->setCurrentRow(0);
      QTRY_VERIFY_WITH_TIMEOUT(!d->edtPassword->text().isEmpty(), kWaitMs);
      d->edtPassword->clear();
      QTest::keyClicks(d->edtPassword, password);
      saved = SaveAndClose(d);
    });
    page->btnSiteEdit->click();
    QVERIFY(saved);
  }

  struct Posting {
    bool shown = false;
    bool done = false;
    QString notice;
    QString status;
  };
  // Clicks "投稿する", chooses draft or publish, clicks "投稿" and waits for the end; then
  // "ブラウザで開く" (open) or "閉じる"/"キャンセル".
  Posting Post(TFormWriter* page, bool publish, bool open) {
    Posting result;
    WhenModal<post::PostDialog>([&](post::PostDialog* d) {
      result.shown = true;
      QCOMPARE(d->windowTitle(), QStringLiteral("投稿"));
      Child<QRadioButton>(d, publish ? "rbPublish" : "rbDraft")->click();
      Child<QPushButton>(d, "btnPost")->click();
      QTest::qWaitFor([d] { return d->state() != post::PostDialog::State::Running; }, kWaitMs);
      result.done = d->state() == post::PostDialog::State::Done;
      result.notice = Child<QLabel>(d, "lblNotice")->text();
      result.status = Child<QLabel>(d, "lblStatus")->text();
      if (result.done && open)
        Child<QPushButton>(d, "btnOpen")->click();
      else
        Child<QPushButton>(d, "btnCancel")->click();
    });
    QTest::mouseClick(page->btnPost, Qt::LeftButton);
    QTest::qWaitFor([&] { return result.shown && !QApplication::activeModalWidget(); }, kWaitMs);
    return result;
  }

  // The blog's own record of a post, raw (as stored, not as rendered).
  QJsonObject RawPost(const QString& id) {
    QUrl url(blog_.value("site").toString() + QStringLiteral("wp-json/wp/v2/posts/") + id);
    url.setQuery(QStringLiteral("context=edit"));
    return Get(url).object();
  }
  QJsonArray MarkedPosts(const QString& code) {
    QUrl url(blog_.value("site").toString() + QStringLiteral("wp-json/wp/v2/posts"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("search"), QStringLiteral("quillet:") + code);
    q.addQueryItem(QStringLiteral("status"), QStringLiteral("publish,draft,pending,private,future"));
    q.addQueryItem(QStringLiteral("context"), QStringLiteral("edit"));
    url.setQuery(q);
    return Get(url).array();
  }
  QJsonDocument Get(const QUrl& url) {
    QNetworkRequest request(url);
    const QByteArray login =
        (blog_.value("login").toString() + ':' + blog_.value("app_password").toString()).toUtf8();
    request.setRawHeader("Authorization", "Basic " + login.toBase64());
    std::unique_ptr<QNetworkReply> reply(network_.get(request));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished()) done.wait(kWaitMs);
    return QJsonDocument::fromJson(reply->readAll());
  }

  MEMO_INFO Stored(const QString& code) {
    MEMO_INFO m;
    store_->GetMemo(code, m);
    return m;
  }

  QStringList PostedInList() {
    if (w_->sFrameBar1->OpenIndex() != 1) w_->sFrameBar1->OpenItem(1);
    TFrameBlog* pane = w_->MemoListPane();
    if (!pane) return {};
    pane->rbPost()->click();
    pane->btnUpdate()->click();
    QTest::qWaitFor([pane] { return !pane->Loading(); }, kWaitMs);
    QStringList codes;
    for (int row = 0; row < pane->MemoCount(); ++row) codes << pane->MemoCode(row);
    return codes;
  }

 private slots:
  void initTestCase() {
    CreateDialogForms();
    // Passwords the tests save go under a name of their own in any keyring that runs.
    qputenv("QUILLET_KEYRING_SERVICE", "Quillet tests");
    const QString path = qEnvironmentVariable("QUILLET_WP_STATE");
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
      skipReason_ = QStringLiteral(
          "No WordPress running: CTest starts one (post_wordpress_start), or run "
          "scripts/wordpress start --state FILE and set QUILLET_WP_STATE=FILE");
      return;
    }
    blog_ = QJsonDocument::fromJson(file.readAll()).object();
    if (blog_.contains(QStringLiteral("skip"))) skipReason_ = blog_.value("skip").toString();
  }
  void cleanupTestCase() { DestroyDialogForms(); }
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    store_ = std::make_unique<Database>(dir_->path(), QStringLiteral("window-%1").arg(++connection_));
    store_->OpenStore();
    w_ = std::make_unique<TMainForm>(store_.get());
    w_->setGeometry(10, 10, 1200, 800);
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
  }
  void cleanup() {
    if (w_) w_->close();
    w_.reset();
    store_.reset();
    dir_.reset();
  }

  void postPublishEditAndWrongPassword_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("address");
    QTest::newRow("WordPress") << int(post::Method::WordPress) << "admin";
    QTest::newRow("MetaWeblog") << int(post::Method::MetaWeblog) << "xmlrpc";
  }
  void postPublishEditAndWrongPassword() {
    QFETCH(int, method);
    QFETCH(QString, address);
    if (!skipReason_.isEmpty()) QSKIP(qPrintable(skipReason_));
    TFormWriter* page = NewPage();
    QVERIFY(page);
    QVERIFY2(!page->btnPost->isEnabled(), "no blog is chosen: nothing to post to");

    AddBlogInDialog(page, QStringLiteral("ループバックのブログ"), blog_.value(address).toString(),
                    blog_.value("login").toString(), blog_.value("app_password").toString(), method);
    page->cmbBlog->setCurrentIndex(0);
    QVERIFY(page->btnPost->isEnabled());
    QCOMPARE(page->btnPost->text(), QStringLiteral("投稿する"));
    {
      SITE_INFO site;
      store_->GetSite(page->SiteCodes.value(0), site);
      // With a keyring running the store keeps no password; without one it keeps it as before.
      QCOMPARE(site.PASS.isEmpty(), bool(site.PASSVAULT));
      qInfo("the blog's password is in %s", site.PASSVAULT ? "the keyring" : "the store");
    }

    const QString title = QStringLiteral("髙﨑の𠮷日記 %1").arg(QDateTime::currentMSecsSinceEpoch());
    page->edtTitle->setFocus();
    Type(page->edtTitle, title);
    QCOMPARE(page->edtTitle->text(), title);
    page->RichEdit->setFocus();
    Type(page->RichEdit, QStringLiteral("今日は晴れ。"));
    QTest::keyClick(page->RichEdit, Qt::Key_Return);
    Type(page->RichEdit, QStringLiteral("👩‍👩‍👧 <b>太字</b> & か\u3099"));
    const QString body = QStringLiteral("今日は晴れ。\r\n👩‍👩‍👧 <b>太字</b> & か\u3099");

    // Published; the post's page opens in a browser tab.
    const Posting first = Post(page, true, true);
    QVERIFY2(first.done, qPrintable(first.status));
    QVERIFY2(first.notice.startsWith(QStringLiteral("投稿しました")), qPrintable(first.notice));
    const QString code = page->StoredCode();
    QVERIFY(!code.isEmpty());
    MEMO_INFO m = Stored(code);
    QVERIFY(!m.POSTID.isEmpty());
    QCOMPARE(m.STATE, 1);
    QVERIFY2(m.POSTURL.startsWith(blog_.value("site").toString()), qPrintable(m.POSTURL));
    QVERIFY2(first.notice.contains(m.POSTURL), qPrintable(first.notice));
    QJsonObject raw = RawPost(m.POSTID);
    QCOMPARE(raw.value("status").toString(), QStringLiteral("publish"));
    QCOMPARE(raw.value("title").toObject().value("raw").toString(), title);
    QCOMPARE(raw.value("content").toObject().value("raw").toString(), post::WithMarker(body, code));
    QVERIFY(PostedInList().contains(code));

    QTRY_COMPARE_WITH_TIMEOUT(w_->OpenPages().size(), 2, kWaitMs);
    Page* web = w_->OpenPages().last();
    QCOMPARE(web->Kind(), PAGE_WEB);
    QTRY_VERIFY_WITH_TIMEOUT(web->Widget()->windowTitle().contains(title), kWaitMs);

    // Edited and posted again: the same post, updated in place.
    w_->ActivatePage(0);
    page->RichEdit->setFocus();
    QTest::keyClick(page->RichEdit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(page->RichEdit, Qt::Key_Return);
    Type(page->RichEdit, QStringLiteral("追記しました。"));
    const QString edited = body + QStringLiteral("\r\n追記しました。");
    const Posting second = Post(page, true, false);
    QVERIFY2(second.done, qPrintable(second.status));
    QCOMPARE(Stored(code).POSTID, m.POSTID);
    raw = RawPost(m.POSTID);
    QCOMPARE(raw.value("content").toObject().value("raw").toString(), post::WithMarker(edited, code));
    QCOMPARE(MarkedPosts(code).size(), 1);
    QCOMPARE(Stored(code).STATE, 1);

    // A wrong password says so; the manuscript and the post stay as they were.
    ChangePassword(page, QStringLiteral("wrong wrong wrong wrong"));
    Type(page->RichEdit, QStringLiteral("届かない追記"));
    const Posting refused = Post(page, true, false);
    QVERIFY(!refused.done);
    QVERIFY2(refused.status.contains(QStringLiteral("パスワードが違います")), qPrintable(refused.status));
    QVERIFY(!refused.status.contains(QStringLiteral("wrong wrong")));
    const MEMO_INFO after = Stored(code);
    QCOMPARE(after.POSTID, m.POSTID);
    QCOMPARE(after.POSTURL, m.POSTURL);
    QCOMPARE(after.STATE, 1);
    QCOMPARE(RawPost(m.POSTID).value("content").toObject().value("raw").toString(),
             post::WithMarker(edited, code));
    QVERIFY(w_->OpenPages().contains(page));
    QVERIFY(page->RichEdit->Text().endsWith(QStringLiteral("届かない追記")));
  }

  // A manuscript posted to one blog and then moved to another becomes a new post there: the
  // post id of the first blog never updates whatever post has that id on the second.
  void movedToAnotherBlogPostsAnew() {
    if (!skipReason_.isEmpty()) QSKIP(qPrintable(skipReason_));
    SITE_INFO site;
    site.CODE = store_->MakeCode(0);
    site.TITLE = QStringLiteral("ループバックのブログ");
    site.URL = blog_.value("admin").toString();
    site.ID = blog_.value("login").toString();
    site.PASS = blog_.value("app_password").toString();
    site.POSTMETHOD = post::MethodKey(post::Method::WordPress);
    QVERIFY(store_->InsertSite(site));
    // Post 1 of a fresh WordPress is its sample post.
    const QJsonObject sample = RawPost(QStringLiteral("1"));
    QVERIFY2(!sample.value("content").toObject().value("raw").toString().isEmpty(),
             "the blog's first post is missing");
    MEMO_INFO memo;
    memo.CODE = store_->MakeCode(2);
    memo.TITLE = QStringLiteral("別のブログから来た原稿 %1").arg(QDateTime::currentMSecsSinceEpoch());
    memo.MEMO = QStringLiteral("本文");
    memo.CATEGORY = site.CODE;
    QVERIFY(store_->InsertMemo(memo));
    QVERIFY(store_->MarkPosted(memo.CODE, QStringLiteral("0000000000001"), QStringLiteral("1"),
                               QStringLiteral("https://elsewhere.example/?p=1"), 1));
    w_->SitesChanged();
    auto* page = dynamic_cast<TFormWriter*>(w_->AddPage(PAGE_WRITER, memo.CODE));
    QVERIFY(page);
    QCOMPARE(page->cmbBlog->currentIndex(), 0);
    const Posting posted = Post(page, true, false);
    QVERIFY2(posted.done, qPrintable(posted.status));
    const MEMO_INFO after = Stored(memo.CODE);
    QVERIFY(after.POSTID != QStringLiteral("1"));
    QCOMPARE(after.POSTSITE, site.CODE);
    QCOMPARE(RawPost(QStringLiteral("1")).value("content").toObject().value("raw"),
             sample.value("content").toObject().value("raw"));
    QCOMPARE(RawPost(after.POSTID).value("title").toObject().value("raw").toString(), memo.TITLE);
  }

  // The page is closed (gesture 26) while its post hangs: the post is cancelled, the page
  // goes once the dialog has returned, its text is stored and nothing is marked posted.
  void pageClosedWhilePosting() {
    SilentServer silent;
    SITE_INFO site;
    site.CODE = store_->MakeCode(0);
    site.TITLE = QStringLiteral("応答しないブログ");
    site.URL = QStringLiteral("http://127.0.0.1:%1/wp-admin/").arg(silent.serverPort());
    site.ID = QStringLiteral("user");
    site.PASS = QStringLiteral("password");
    site.POSTMETHOD = post::MethodKey(post::Method::WordPress);
    QVERIFY(store_->InsertSite(site));
    w_->SitesChanged();
    TFormWriter* page = NewPage();
    page->cmbBlog->setCurrentIndex(0);
    QVERIFY(page->btnPost->isEnabled());
    page->edtTitle->setText(QStringLiteral("閉じられる原稿"));
    page->RichEdit->SetText(QStringLiteral("本文"));
    QPointer<QWidget> alive(page);
    bool closed = false;
    WhenModal<post::PostDialog>([&](post::PostDialog* d) {
      Child<QPushButton>(d, "btnPost")->click();
      QCOMPARE(d->state(), post::PostDialog::State::Running);
      w_->RunGesture(QStringLiteral("26"));
      closed = true;
    });
    page->btnPost->click();
    QVERIFY(closed);
    QTRY_VERIFY_WITH_TIMEOUT(!alive, kWaitMs);
    const QList<ListRow> drafts = store_->FillMemoList(0);
    QCOMPARE(drafts.size(), 1);
    const MEMO_INFO m = Stored(drafts.first().code);
    QCOMPARE(m.TITLE, QStringLiteral("閉じられる原稿"));
    QCOMPARE(m.POSTID, QString());
    QCOMPARE(m.STATE, 0);
    QVERIFY(store_->FillMemoList(1).isEmpty());
  }

  // The button follows the chosen blog and the blogs' settings.
  void buttonFollowsTheBlog() {
    SITE_INFO none;
    none.CODE = store_->MakeCode(0);
    none.TITLE = QStringLiteral("投稿しないブログ");
    none.URL = QStringLiteral("https://a.example/wp-admin/");
    none.COUNT = 2;
    QVERIFY(store_->InsertSite(none));
    SITE_INFO wp = none;
    wp.CODE = store_->MakeCode(0);
    wp.TITLE = QStringLiteral("WordPress のブログ");
    wp.POSTMETHOD = post::MethodKey(post::Method::WordPress);
    wp.COUNT = 1;
    QVERIFY(store_->InsertSite(wp));
    w_->SitesChanged();
    TFormWriter* page = NewPage();
    page->cmbBlog->setCurrentIndex(page->SiteCodes.indexOf(none.CODE));
    QVERIFY(!page->btnPost->isEnabled());
    page->cmbBlog->setCurrentIndex(page->SiteCodes.indexOf(wp.CODE));
    QVERIFY(page->btnPost->isEnabled());
    wp.POSTMETHOD.clear();
    QVERIFY(store_->UpdateSite(wp));
    w_->SitesChanged();
    QCOMPARE(page->cmbBlog->currentIndex(), page->SiteCodes.indexOf(wp.CODE));
    QVERIFY(!page->btnPost->isEnabled());
  }
};

QTEST_MAIN(TestPostWindow)
#include "test_post_window.moc"
