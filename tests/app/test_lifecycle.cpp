// A page's life: closing a page, or ending the program, while a dialog the page opened is up
// (a gesture, SIGTERM, the session's end), and keys typed right after a new page was asked
// for. Each ends cleanly and stores everything typed.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "Database.h"
#include "dialog.h"
#include "main.h"
#include "quillet_testing.h"
#include "frameBlogList.h"
#include "sidebar.h"
#include "site.h"
#include "unixsignals.h"
#include "writer.h"

namespace {

// What the program's own paths do to a page while its dialog is up.
enum class Closer { Gesture26, Sigterm, WindowClose };
// The dialogs a writer page opens.
enum class Opener { BlogsDialog, PostingAddress, DeleteQuestion };

}  // namespace

Q_DECLARE_METATYPE(Closer)
Q_DECLARE_METATYPE(Opener)

class TestLifecycle : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<Database> store;
  std::unique_ptr<TMainForm> w;
  int connection = 0;

  QMap<QString, QString> StoredTitles() {
    QMap<QString, QString> titles;
    QSqlQuery q(store->Connection());
    q.exec(QStringLiteral("SELECT TITLE, MEMO FROM MEMOTBL"));
    while (q.next()) titles.insert(q.value(0).toString(), q.value(1).toString());
    return titles;
  }

  TFormWriter* NewPage(const QString& code = QString()) {
    return dynamic_cast<TFormWriter*>(w->AddPage(PAGE_WRITER, code));
  }

  // Runs action from inside a modal dialog's event loop, once one is up (or once `dialog` is
  // the modal window on top).
  static void WhenModal(std::function<void()> action, QWidget* dialog = nullptr) {
    QTimer::singleShot(10, qApp, [action, dialog] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || (dialog && modal != dialog)) {
        WhenModal(action, dialog);
        return;
      }
      action();
    });
  }

 private slots:
  void initTestCase() { CreateDialogForms(); }
  void cleanupTestCase() { DestroyDialogForms(); }
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    store = std::make_unique<Database>(dir->path(), QStringLiteral("life-%1").arg(++connection));
    store->OpenStore();
    SITE_INFO site;
    site.CODE = store->MakeCode(0);
    site.TITLE = QStringLiteral("ブログ");
    site.URL = QStringLiteral("https://blog.example/wp-admin/");
    QVERIFY(store->InsertSite(site));
    w = std::make_unique<TMainForm>(store.get());
    w->setGeometry(20, 20, 1000, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }
  void cleanup() {
    w.reset();
    store.reset();
    dir.reset();
  }

  void dialogUpWhenThePageGoes_data() {
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<Closer>("closer");
    const QList<QPair<const char*, Opener>> openers = {
        {"blogs dialog", Opener::BlogsDialog},
        {"posting address", Opener::PostingAddress},
        {"delete question", Opener::DeleteQuestion}};
    const QList<QPair<const char*, Closer>> closers = {{"gesture 26", Closer::Gesture26},
                                                       {"SIGTERM", Closer::Sigterm},
                                                       {"window closed", Closer::WindowClose}};
    for (const auto& o : openers)
      for (const auto& c : closers)
        QTest::addRow("%s, %s", o.first, c.first) << o.second << c.second;
  }
  void dialogUpWhenThePageGoes() {
    QFETCH(Opener, opener);
    QFETCH(Closer, closer);
    MEMO_INFO stored;
    stored.CODE = store->MakeCode(2);
    stored.TITLE = QStringLiteral("保存済み");
    stored.MEMO = QStringLiteral("前の本文");
    stored.CATEGORY = store->FillSiteList(0).value(0).code;
    QVERIFY(store->InsertMemo(stored));

    TFormWriter* other = NewPage();
    QVERIFY(other);
    other->edtTitle->setText(QStringLiteral("もう一つの原稿"));
    other->RichEdit->SetText(QStringLiteral("別の本文"));
    TFormWriter* page = NewPage(stored.CODE);
    QVERIFY(page);
    QPointer<QWidget> alive(page);
    page->RichEdit->SetText(QStringLiteral("書き直した本文"));
    QCOMPARE(w->PageControl->currentWidget(), page);

    UnixSignals signalsToExit;
    connect(&signalsToExit, &UnixSignals::Terminate, w.get(), &QWidget::close);
    bool closerRan = false;
    WhenModal([&] {
      closerRan = true;
      switch (closer) {
        case Closer::Gesture26: w->RunGesture(QStringLiteral("26")); break;
        case Closer::Sigterm: ::kill(::getpid(), SIGTERM); break;
        case Closer::WindowClose: w->close(); break;
      }
    });
    switch (opener) {
      case Opener::BlogsDialog: page->btnSiteEditClick(); break;
      case Opener::PostingAddress: page->sSpeedButton3Click(); break;
      case Opener::DeleteQuestion: page->btnDelClick(); break;
    }
    QVERIFY(closerRan);
    // The dialog ended as cancelled; the page goes once its caller has returned.
    QVERIFY(alive);
    QTRY_VERIFY(!alive);
    const QMap<QString, QString> titles = StoredTitles();
    // A cancelled delete question deleted nothing; the rewritten body is stored.
    QCOMPARE(titles.value(QStringLiteral("保存済み")), QStringLiteral("書き直した本文"));
    if (closer == Closer::Gesture26) {
      QCOMPARE(w->OpenPages().size(), 1);  // only the page under the dialog went
      QVERIFY(w->isVisible());
    } else {
      QTRY_VERIFY(!w->isVisible());
      QCOMPARE(w->OpenPages().size(), 0);
      QCOMPARE(titles.value(QStringLiteral("もう一つの原稿")), QStringLiteral("別の本文"));
    }
  }

  // A box opened over another box: closing the window ends both, the top one first, and the
  // page under them is stored.
  void stackedDialogsAllEnd() {
    TFormWriter* page = NewPage();
    page->edtTitle->setText(QStringLiteral("重ねた箱の下"));
    QPointer<QWidget> alive(page);
    QDialog lower(w.get());
    QDialog upper(&lower);
    int lowerResult = -1;
    int upperResult = -1;
    WhenModal([&] {
      WhenModal([&] { w->close(); }, &upper);
      upperResult = upper.exec();
    });
    lowerResult = lower.exec();
    QCOMPARE(upperResult, int(QDialog::Rejected));
    QCOMPARE(lowerResult, int(QDialog::Rejected));
    QTRY_VERIFY(!alive);
    QVERIFY(!w->isVisible());
    QVERIFY(StoredTitles().contains(QStringLiteral("重ねた箱の下")));
  }

  // The template chooser writes into the page's field only while that page lives.
  void pageClosedUnderTheTemplateChooser() {
    TFormWriter* page = NewPage();
    page->edtTitle->setText(QStringLiteral("題"));
    page->RichEdit->setFocus();
    QPointer<QWidget> alive(page);
    WhenModal([&] { w->RunGesture(QStringLiteral("26")); });
    w->acTeikeiExecute();
    QTRY_VERIFY(!alive);
    QVERIFY(StoredTitles().contains(QStringLiteral("題")));
  }

  // The list pane switched, closed and reloaded while a large list is still being read: at
  // most one item open at every moment, never two panes, no rows written into a pane that is gone,
  // and the last request's rows shown.
  void listPaneSwitchedDuringLoads() {
    constexpr int kManuscripts = 60000;
    {
      QSqlQuery q(store->Connection());
      QVERIFY(q.exec(QStringLiteral("BEGIN")));
      QVERIFY(q.exec(QStringLiteral(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
          "INSERT INTO MEMOTBL (CODE, CATEGORY, TITLE, MEMO, STATE, CREATEDATE, UPDATEDATE, OPEN) "
          "SELECT printf('2%012d', i), '', '原稿' || i, '本文 ' || i, i % 2, 20240101, "
          "20240101 + i % 28, 0 FROM n")));
      QVERIFY(q.exec(QStringLiteral("COMMIT")));
    }
    TFrameBar* bar = w->sFrameBar1;
    const auto oneOpen = [bar] {
      int open = 0;
      int panes = 0;
      for (int i = 0; i < bar->Count(); ++i) {
        open += bar->State(i);
        panes += bar->Pane(i) ? 1 : 0;
      }
      return open == 1 && panes == 1 && bar->Pane(bar->OpenIndex()) != nullptr;
    };
    for (int round = 0; round < 5; ++round) {
      if (bar->OpenIndex() != 1) bar->Title(1)->click();  // 原稿一覧: a load starts
      QVERIFY(oneOpen());
      w->MemoListPane()->btnUpdate()->click();  // 再表示 at once
      bar->Title(0)->click();  // ブックマーク while it loads
      QVERIFY(oneOpen());
      bar->Title(1)->click();
      w->MemoListPane()->rbPost()->click();
      QVERIFY(oneOpen());
      QTest::qWait(round * 7);  // sometimes part of the read has run
    }
    TFrameBlog* pane = w->MemoListPane();
    QVERIFY(pane);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->Loading(), 20000);
    QCOMPARE(pane->lstMeisai()->model()->rowCount(), kManuscripts / 2);  // the posted half, as last asked
    QCOMPARE(pane->MemoCount(), kManuscripts / 2);
    QVERIFY(oneOpen());
  }

  // A fast typist: Ctrl+B, then the title at once, many times over, with real X input.
  void typingRightAfterNewPage() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("needs an X server (run under Xvfb)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      QSKIP("needs xdotool");
    w->activateWindow();
    QTRY_VERIFY(w->isActiveWindow());
    constexpr int kPages = 25;
    // All of it is typed while the program is held up here, so every key waits in the queue
    // behind the Ctrl+B before it.
    const QString script = QStringLiteral(
        "for i in $(seq -w 1 %1); do xdotool key ctrl+b && xdotool type --delay 0 title${i}x "
        "|| exit 1; done").arg(kPages);
    QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w->OpenPages().size(), kPages, 20000);
    auto* last = dynamic_cast<TFormWriter*>(w->OpenPages().last());
    QTRY_COMPARE_WITH_TIMEOUT(last->edtTitle->text(),
                              QStringLiteral("title%1x").arg(kPages, 2, 10, QLatin1Char('0')),
                              10000);
    for (int i = 0; i < kPages; ++i) {
      auto* page = dynamic_cast<TFormWriter*>(w->OpenPages().at(i));
      QCOMPARE(page->edtTitle->text(), QStringLiteral("title%1x").arg(i + 1, 2, 10, QLatin1Char('0')));
      QCOMPARE(page->RichEdit->Text(), QString());
    }
  }
};

QTEST_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
