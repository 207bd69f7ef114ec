// Browser pages in the main window, on documents served from loopback by the test itself.
#include <QComboBox>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <functional>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

#include "Database.h"
#include "dialog.h"
#include "main.h"
#include "message1.h"
#include "webmodule.h"

namespace {

// Shared timeout for every wait on a page load or title change in this file, in milliseconds. It
// is long because the first web page of a run also has to start the engine.
constexpr int kLoad = 15000;  // ms; the first page also starts the engine

// A tiny HTTP/1.1 server for the documents below. Every reply closes its connection.
class Fixtures : public QObject {
 public:
  // One answer from the server. A body left null (the default) makes Read send 404 with an empty
  // body. A non-null body, even an empty one, is sent as 200. delayMs holds the answer back after
  // the request has been read.
  struct Reply {
    QByteArray body;
    int delayMs = 0;
  };

  // Listens on the loopback address on a port the system chooses; Port and Url report it. Each
  // accepted socket sends its bytes to Read and deletes itself once the peer disconnects.
  Fixtures() {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // A single newConnection signal can stand for several waiting sockets, so the loop takes all
      // of them.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The socket is the context object, so this connection is dropped automatically when the
        // socket is deleted.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    QVERIFY(server_.listen(QHostAddress::LocalHost));
  }

  quint16 Port() const { return server_.serverPort(); }
  QString Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path);
  }
  // Counts requests by the exact path in the request line, and gives 0 for a path never asked for.
  // Tests take a count before an action and compare it afterwards to prove that no request was
  // made.
  int Hits(const QByteArray& path) const { return hits_.value(path); }

 private:
  static QByteArray Page(const QByteArray& head, const QByteArray& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body +
           "</body></html>";
  }

  // Maps a request path to its document. Any other path returns the default Reply, which becomes a
  // 404.
  Reply Route(const QByteArray& path, const QByteArray& language) {
    if (path == "/titled.html") return {Page("<title>題名のある文書</title>", "本文")};
    if (path == "/untitled.html") return {Page("", "題名のない文書")};
    if (path == "/blank-title.html") return {Page("<title>  </title>", "空白だけの題名")};
    if (path == "/amp.html") return {Page("<title>A &amp; B</title>", "")};
    if (path == "/first.html") return {Page("<title>一つ目</title>", "")};
    if (path == "/second.html") return {Page("<title>二つ目</title>", "")};
    if (path == "/frames.html")
      return {"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>フレームの親</title>"
              "</head><frameset cols=\"50%,50%\"><frame src=\"/frame-a.html\">"
              "<frame src=\"/frame-b.html\"></frameset></html>"};
    if (path == "/frame-a.html") return {Page("<title>フレームA</title>", "A")};
    // The second frame is answered 400 ms late, so its title arrives after the top document has
    // loaded. This lets a test check that the caption is not set a second time.
    if (path == "/frame-b.html") return {Page("<title>フレームB</title>", "B"), 400};
    if (path == "/opener.html")
      return {Page("<title>開く側</title>",
                   "<a id=\"blank\" target=\"_blank\" href=\"/titled.html\""
                   " style=\"display:block;width:300px;height:40px\">新しいタブで開く</a>"
                   "<button id=\"open\" onclick=\"window.open('/second.html')\""
                   " style=\"width:300px;height:40px\">window.open</button>")};
    if (path == "/flood.html")
      return {Page("<title>洪水</title>",
                   "<script>for (let i = 0; i < 100; ++i) window.open('/second.html');</script>"
                   "<button id=\"open\" onclick=\"window.open('/second.html')\""
                   " style=\"width:300px;height:40px\">window.open</button>")};
    // The counter lives as long as the Fixtures object, which is the whole run. Each request of
    // this path gets the next number, so a reload always shows a new title.
    if (path == "/counter.html")
      return {Page("<title>回数 " + QByteArray::number(++counter_) + "</title>", "")};
    // Echoes the Accept-Language header as the title. The value is HTML-escaped so that characters
    // such as < or & appear as text and do not start markup.
    if (path == "/language.html")
      return {Page("<title>" + QString::fromLatin1(language).toHtmlEscaped().toUtf8() + "</title>", "")};
    if (path == "/tall.html")
      return {Page("<title>長い文書</title>", "<div style=\"height:6000px\">上</div>")};
    return {};
  }

  // Collects a socket's bytes until the blank line that ends the headers; no request body is read.
  // The request line "GET /x HTTP/1.1" split on spaces puts the path at index 1. Header names are
  // matched in lower case, and mid(16) skips the 16 characters of "accept-language:".
  void Read(QTcpSocket* socket) {
    QByteArray& request = pending_[socket];
    request += socket->readAll();
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) return;
    // Splitting on '\n' leaves a trailing '\r' on each line; the trimmed() calls for the request
    // line and the language value remove it.
    const QList<QByteArray> lines = request.left(end).split('\n');
    // The entry is removed before the reply is built, so bytes arriving later on the same socket
    // start a new request.
    pending_.remove(socket);
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray path = first.value(1);
    QByteArray language;
    for (const QByteArray& line : lines)
      if (line.toLower().startsWith("accept-language:")) language = line.mid(16).trimmed();
    // The hit is counted before routing, so paths that get a 404 are counted too.
    ++hits_[path];
    const Reply reply = Route(path, language);
    QByteArray response = reply.body.isNull() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                "Connection: close\r\nContent-Length: " +
                QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
    // The socket may disconnect during the delay and be deleted by deleteLater. The QPointer turns
    // into null in that case, and the reply is then dropped.
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(reply.delayMs, this, [target, response] {
      if (!target) return;
      target->write(response);
      target->disconnectFromHost();
    });
  }

  // Accepts the test's connections; it is bound in the constructor.
  QTcpServer server_;
  // Request bytes received so far, per socket, until the end of the headers.
  QHash<QTcpSocket*, QByteArray> pending_;
  // Number of requests per path, read through Hits.
  QHash<QByteArray, int> hits_;
  // Last number handed out by /counter.html.
  int counter_ = 0;
};

// Finds the page's browser view by its object name. A null page gives null, so a missing tab index
// falls through to null here.
QWebEngineView* View(QWidget* page) {
  return page ? page->findChild<QWebEngineView*>(QStringLiteral("CppWebBrowser")) : nullptr;
}
QComboBox* AddressBox(QWidget* page) {
  return page ? page->findChild<QComboBox*>(QStringLiteral("cmbURL")) : nullptr;
}

// Runs a script in the page and waits for its result (invalid when none came in time).
QVariant RunScript(QWidget* page, const QString& script) {
  QVariant result;
  bool done = false;
  QPointer<QWidget> guard(page);
  View(page)->page()->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  while (!done && guard && clock.elapsed() < 5000) QTest::qWait(10);
  return result;
}

// Counts the caption changes of one tab sheet.
class CaptionCounter : public QObject {
 public:
  // Number of WindowTitleChange events seen since the filter was installed.
  int count = 0;
  // Returning false lets the event still reach the sheet; the filter only counts.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowTitleChange) ++count;
    return false;
  }
};

}  // namespace

// Each test function gets a fresh, shown main window from init, and cleanup deletes it. The store,
// the dialog forms and the HTTP server are created once for the whole run.
class TestWeb : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // Database kept in the temporary directory for the whole run.
  Database* store = nullptr;
  // Main window of the current test function.
  TMainForm* w = nullptr;
  // Loopback server for the documents; it lives from initTestCase to cleanupTestCase.
  Fixtures* http = nullptr;

  // QList::value gives null for an index out of range, rather than failing.
  QWidget* Page(int index) const { return w->Pages().value(index); }
  // This is the tab text, where QTabWidget shows a literal & written as &&. Compare with the
  // sheet's windowTitle in captionAndAddressAfterLoad.
  QString Caption(int index) const { return w->PageControl->tabText(index); }
  QString Address(int index) const { return AddressBox(Page(index))->currentText(); }

  // Clicks an element of the active page with the real mouse.
  void Click(int index, const QString& id) {
    // The script returns the centre of the element's bounding box in viewport coordinates. If the
    // id is missing, the script throws, the result is invalid, the list is empty, and the size
    // check fails.
    const QVariantList box =
        RunScript(Page(index), QStringLiteral("(() => { const r = document.getElementById('%1')"
                                              ".getBoundingClientRect();"
                                              " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                                   .arg(id))
            .toList();
    QCOMPARE(box.size(), 2);
    // The view's focus proxy is the widget that takes the engine's input. A click on it arrives as
    // real user input, which matters where the page only opens windows on a user gesture.
    QWidget* target = View(Page(index))->focusProxy();
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {},
                      QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble())));
  }

 private slots:
  // The order matters: the store comes first because the main windows made in init are given it.
  // cleanupTestCase tears things down in reverse order.
  void initTestCase() {
    QVERIFY(dir.isValid());
    store = new Database(dir.path());
    store->OpenStore();
    CreateDialogForms();
    http = new Fixtures;
  }
  void cleanupTestCase() {
    delete http;
    DestroyDialogForms();
    delete store;
  }
  // The window is shown and must be exposed before a test starts, so that mouse clicks and key
  // presses reach real widgets.
  void init() {
    w = new TMainForm(store);
    w->resize(1200, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
  }
  // Deleting the window also closes every page it still has, so no tab carries over to the next
  // test.
  void cleanup() {
    delete w;
    w = nullptr;
  }

  // Starting the program must not load Qt WebEngine; only the first web page does.
  void engineStartsWithTheFirstWebPage() {
#ifndef Q_OS_LINUX
    // QSKIP ends the test here, so nothing after it runs on other systems.
    QSKIP("reads the dynamic dependencies with ldd");
#else
    QProcess ldd;
    // QUILLET_EXECUTABLE is supplied by the build. ldd lists the libraries the program is linked
    // against: Widgets must be there and WebEngine must not, so the engine can only come in at run
    // time.
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(QUILLET_EXECUTABLE)});
    QVERIFY(ldd.waitForFinished(10000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QVERIFY2(libraries.contains(QLatin1String("libQt6Widgets")), qPrintable(libraries));
    QVERIFY2(!libraries.contains(QLatin1String("WebEngine")), qPrintable(libraries));
    QVERIFY(!WebBrowserModuleLoaded());  // a main window alone does not load it

    // As root the engine cannot start with its sandbox on and would end the program:
    // the page is refused with a message instead.
    if (::geteuid() == 0) {
      // The variable is saved and unset so that AddPage sees the sandbox as on. Afterwards it is
      // put back, set to "1" if it had been empty or unset, so that the later AddPage can start
      // the engine as root.
      const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
      qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
      w->AddPage(PAGE_WEB, QString());
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved.isEmpty() ? QByteArray("1") : saved);
      // A refused page leaves no tab behind and no entry in OpenPages.
      QCOMPARE(w->PageControl->count(), 0);
      QCOMPARE(w->OpenPages().size(), 0);
      QVERIFY(FormMsg1()->isVisible());
      QVERIFY(FormMsg1()->Message().contains(QLatin1String("root")));
      // The message's close timer is stopped and the message hidden, so it does not stay on screen
      // into the next test.
      FormMsg1()->timeClose->stop();
      FormMsg1()->hide();
    }
#endif
    // "NONE" opens a web page that loads nothing (newPageLooksEmpty shows an empty caption and
    // address). It is still enough to load the browser module.
    w->AddPage(PAGE_WEB, QStringLiteral("NONE"));
    QVERIFY(WebBrowserModuleLoaded());
    QCOMPARE(w->PageControl->count(), 1);
    QVERIFY(View(Page(0)));
  }

  void newPageLooksEmpty() {
    w->AddPage(PAGE_WEB, QStringLiteral("NONE"));
    QComboBox* box = AddressBox(Page(0));
    // The three preset entries are listed, but none is selected (index -1), so the editable text
    // stays empty.
    QCOMPARE(box->count(), 3);  // the three presets
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->currentText(), QString());
    QCOMPARE(Caption(0), QString());
    QCOMPARE(w->PageControl->currentIndex(), 0);
    // GetActivePage fills in info; its Browser must be the view of the page just added.
    ActivePageInfo info;
    w->GetActivePage(info);
    QCOMPARE(info.Browser, View(Page(0)));
  }

  void startPageIsHome() {
    w->AddPage(PAGE_WEB, QString());
    // The home page is a resource page, and its title gives the caption "Quillet".
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("Quillet"), kLoad);
    QCOMPARE(Address(0), QStringLiteral("qrc:/web/start.html"));
    // It offers the address box's presets as links.
    QStringList presets;
    QComboBox* box = AddressBox(Page(0));
    for (int i = 0; i < box->count(); ++i) presets << box->itemText(i);
    // a.href gives absolute addresses. The page's links must match the presets exactly, in the
    // same order.
    const QVariant links = RunScript(
        Page(0), QStringLiteral("Array.from(document.querySelectorAll('a'), a => a.href)"));
    QCOMPARE(links.toStringList(), presets);
  }

  // A missing title and one made only of blanks both fall back to the same caption, 無題.
  void captionAndAddressAfterLoad_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");
    QTest::newRow("titled") << "/titled.html" << "題名のある文書";
    QTest::newRow("untitled") << "/untitled.html" << "無題";
    QTest::newRow("blank title") << "/blank-title.html" << "無題";
    QTest::newRow("ampersand") << "/amp.html" << "A & B";
    QTest::newRow("frames: the top document") << "/frames.html" << "フレームの親";
  }
  void captionAndAddressAfterLoad() {
    QFETCH(QString, path);
    QFETCH(QString, caption);
    const QString url = http->Url(path);
    w->AddPage(PAGE_WEB, QStringLiteral("NONE"));
    QWidget* sheet = w->PageControl->widget(0);
    CaptionCounter counter;
    sheet->installEventFilter(&counter);
    // The document is loaded straight into the view; AddPage would do the same with an address.
    View(Page(0))->load(QUrl(url));  // as AddPage does with an address
    QTRY_COMPARE_WITH_TIMEOUT(sheet->windowTitle(), caption, kLoad);
    // "A & B" must appear in the tab as "A && B". Otherwise QTabWidget would read the & as a
    // mnemonic marker and hide it.
    QCOMPARE(Caption(0), QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
    QCOMPARE(Address(0), url);
    // The second frame's reply is held back 400 ms, so it can arrive during this wait. If it
    // changed the title, the count would go above 1.
    QTest::qWait(300);  // frames done late must not set it again
    QCOMPARE(counter.count, 1);
    QCOMPARE(sheet->windowTitle(), caption);
  }

  // %1 in both columns is filled in with the server's port before use.
  void addressIsTakenAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("with a scheme") << "http://127.0.0.1:%1/titled.html"
                                   << "http://127.0.0.1:%1/titled.html";
    QTest::newRow("address without scheme") << "127.0.0.1:%1/titled.html"
                                            << "http://127.0.0.1:%1/titled.html";
    QTest::newRow("host name with a port") << "localhost:%1/titled.html"
                                           << "http://localhost:%1/titled.html";
  }
  void addressIsTakenAsTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, loaded);
    typed = typed.arg(http->Port());
    loaded = loaded.arg(http->Port());
    w->AddPage(PAGE_WEB, QStringLiteral("NONE"));
    QComboBox* box = AddressBox(Page(0));
    // The hit count from before typing; it must not change until GO is pressed.
    const int hits = http->Hits("/titled.html");
    box->setFocus();
    box->lineEdit()->setText(typed);
    // Enter in the address box is dropped; only "GO" navigates.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTest::qWait(300);
    QCOMPARE(http->Hits("/titled.html"), hits);
    QCOMPARE(box->currentText(), typed);
    QCOMPARE(box->count(), 3);  // typed addresses are not added to the list
    Page(0)->findChild<QPushButton*>(QStringLiteral("btnNavigate"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("題名のある文書"), kLoad);
    QCOMPARE(Address(0), loaded);
    QCOMPARE(box->count(), 3);
  }

  // The title echoes the Accept-Language header the engine sent. Its first entry before a comma
  // must be "ja"; for example, "ja,en-US;q=0.9" gives "ja".
  void acceptLanguagePutsJapaneseFirst() {
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/language.html")));
    QTRY_VERIFY_WITH_TIMEOUT(!Caption(0).isEmpty(), kLoad);
    QCOMPARE(Caption(0).section(QLatin1Char(','), 0, 0), QStringLiteral("ja"));
  }

  void newWindowOpensOneActiveTab_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("caption");
    QTest::newRow("target=_blank link") << "blank" << "/titled.html" << "題名のある文書";
    QTest::newRow("window.open") << "open" << "/second.html" << "二つ目";
  }
  // A real click opens exactly one new tab, and that tab becomes active at index 1. The count is
  // checked again after the later waits, so a second tab that turned up late would still fail the
  // test.
  void newWindowOpensOneActiveTab() {
    QFETCH(QString, element);
    QFETCH(QString, path);
    QFETCH(QString, caption);
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/opener.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("開く側"), kLoad);
    Click(0, element);
    QTRY_COMPARE_WITH_TIMEOUT(w->PageControl->count(), 2, kLoad);
    QCOMPARE(w->PageControl->currentIndex(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(Caption(1), caption, kLoad);
    QCOMPARE(Address(1), http->Url(path));
    QCOMPARE(w->PageControl->count(), 2);
    QCOMPARE(Caption(0), QStringLiteral("開く側"));  // the opener stays where it was
    QCOMPARE(Address(0), http->Url(QStringLiteral("/opener.html")));
    QCOMPARE(w->PageControl->count(), 2);
    QCOMPARE(w->OpenPages().size(), 2);
  }

  // While a page is being opened or closed AddPage opens nothing; the request must then be
  // refused, never served by the page that happens to be active.
  void newWindowRefusedWhileAddPageIsBusy() {
    // Two pages are loaded, and page 1 is the last one added. The window.open runs while PageBusy
    // is set, and the test waits 800 ms. During that time no tab may appear, /second.html may not
    // be requested, and page 1 must keep its document.
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/opener.html")));
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/first.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("開く側"), kLoad);
    QTRY_COMPARE_WITH_TIMEOUT(Caption(1), QStringLiteral("一つ目"), kLoad);
    const int hits = http->Hits("/second.html");
    w->PageBusy = true;
    // The trailing "; true" gives the script a plain value to return, so RunScript gets its answer
    // at once instead of waiting 5 s.
    RunScript(Page(0), QStringLiteral("window.open('/second.html'); true"));
    QTest::qWait(800);
    w->PageBusy = false;
    QCOMPARE(w->PageControl->count(), 2);
    QCOMPARE(http->Hits("/second.html"), hits);
    QCOMPARE(View(Page(1))->url(), QUrl(http->Url(QStringLiteral("/first.html"))));
    QCOMPARE(Caption(1), QStringLiteral("一つ目"));
    // Afterwards new windows open again.
    w->ActivatePage(0);
    Click(0, QStringLiteral("open"));
    QTRY_COMPARE_WITH_TIMEOUT(w->PageControl->count(), 3, kLoad);
    QTRY_COMPARE_WITH_TIMEOUT(Caption(2), QStringLiteral("二つ目"), kLoad);
  }

  // A page that opens windows on its own, with no click or key, gets none: it cannot fill
  // the window with tabs. A click on the same page still opens one.
  void windowsWithoutAGestureAreRefused() {
    // The count is taken before the page loads, so it also covers the 100 window.open calls the
    // page makes while loading.
    const int hits = http->Hits("/second.html");
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/flood.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("洪水"), kLoad);
    RunScript(Page(0), QStringLiteral("window.open('/second.html'); true"));
    QTest::qWait(500);
    QCOMPARE(w->PageControl->count(), 1);
    QCOMPARE(http->Hits("/second.html"), hits);
    Click(0, QStringLiteral("open"));
    QTRY_COMPARE_WITH_TIMEOUT(w->PageControl->count(), 2, kLoad);
    QCOMPARE(w->PageControl->count(), 2);
  }

  // Memory taken by web pages comes back when they close: the program and its engine
  // processes are measured after 20 pages opened and closed (printed; targets belong to
  // the benchmarks).
  void closedWebPagesGiveBackMemory() {
    // The figures come from /proc and are read on every call. In /proc/<pid>/stat, the fields
    // after the last ')' start with state and then the parent pid, so f[1] is the parent. Each
    // pass adds the children of the processes already known, so three passes find descendants
    // listed in any order. VmRSS is given in kB, for example "VmRSS:   12345 kB" gives 12345.
    const auto rss = [] {
      // This process and every process below it (the engine's renderers), in KB.
      qint64 total = 0;
      QSet<qint64> family{QCoreApplication::applicationPid()};
      for (int pass = 0; pass < 3; ++pass) {
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
          QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
          if (!stat.open(QIODevice::ReadOnly)) continue;
          const QByteArray line = stat.readAll();
          // The command name in parentheses may itself contain blanks or parentheses. Taking the
          // last ')' and skipping ") " avoids that problem.
          const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
          if (family.contains(f.value(1).toLongLong())) family.insert(pid.toLongLong());
        }
      }
      for (qint64 pid : family) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& l : status.readAll().split('\n'))
          if (l.startsWith("VmRSS:")) total += l.mid(6).trimmed().split(' ').value(0).toLongLong();
      }
      return total;
    };
    // A first page is loaded before measuring, so the baseline already includes a running engine.
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/first.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("一つ目"), kLoad);
    QTest::qWait(500);
    const qint64 before = rss();
    for (int i = 1; i <= 20; ++i) {
      w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/tall.html")));
      QTRY_COMPARE_WITH_TIMEOUT(Caption(i), QStringLiteral("長い文書"), kLoad);
    }
    const qint64 open = rss();
    while (w->PageControl->count() > 1) w->ClosePage(w->PageControl->count() - 1);
    QTest::qWait(2000);  // the engine ends the renderers of closed pages
    const qint64 after = rss();
    qInfo("RSS (program and engine processes): %lld KB with 1 page, %lld KB with 21,"
          " %lld KB after closing 20", before, open, after);
    // Only a drop from the 21-page figure is checked. The three numbers are printed for reading.
    QVERIFY(after < open);
  }

  // The counter page is reached by typing its address and pressing GO, so there is a history entry
  // to go back to. mid(3) skips "回数 " (two characters and a blank) and leaves the number.
  void ribbonBackForwardReloadHome() {
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/first.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("一つ目"), kLoad);
    AddressBox(Page(0))->lineEdit()->setText(http->Url(QStringLiteral("/counter.html")));
    Page(0)->findChild<QPushButton*>(QStringLiteral("btnNavigate"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(Caption(0).startsWith(QStringLiteral("回数 ")), kLoad);
    const int before = Caption(0).mid(3).toInt();

    QVERIFY(w->btnUpdate->isVisible());
    w->btnUpdate->click();
    // The server is told no-store and counts every request, so a reload must show exactly the next
    // number.
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("回数 %1").arg(before + 1), kLoad);

    QVERIFY(w->btnBack->isVisible());
    w->acActiveWebBack->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("一つ目"), kLoad);
    QCOMPARE(Address(0), http->Url(QStringLiteral("/first.html")));

    w->acActiveWebNext->trigger();
    // Going forward asks the server again, so the number differs; only the prefix and the address
    // are checked.
    QTRY_VERIFY_WITH_TIMEOUT(Caption(0).startsWith(QStringLiteral("回数 ")), kLoad);
    QCOMPARE(Address(0), http->Url(QStringLiteral("/counter.html")));

    w->btnHome->click();
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("Quillet"), kLoad);
    QCOMPARE(Address(0), QStringLiteral("qrc:/web/start.html"));
  }

  // Once a writer page has been added and is active, the reload and home slots are called
  // directly. They must leave the web page in tab 0 alone.
  void ribbonActsOnTheActiveWebPageOnly() {
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/first.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("一つ目"), kLoad);
    w->AddPage(PAGE_WRITER, QString());
    const int hits = http->Hits("/first.html");
    w->btnUpdateClick();  // a writer page is active: nothing reloads
    w->btnHomeClick();
    QTest::qWait(300);
    QCOMPARE(http->Hits("/first.html"), hits);
    QCOMPARE(Caption(0), QStringLiteral("一つ目"));
  }

  // The page with nothing loaded has no history, and sSpeedButton2 is clicked on it. The loaded
  // page has only one history entry. Back and forward must then leave both pages' addresses and
  // captions as they were.
  void backWithoutHistoryChangesNothing() {
    w->AddPage(PAGE_WEB, QStringLiteral("NONE"));
    w->acActiveWebBack->trigger();
    Page(0)->findChild<QToolButton*>(QStringLiteral("sSpeedButton2"))->click();
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/first.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(1), QStringLiteral("一つ目"), kLoad);
    w->acActiveWebBack->trigger();
    w->acActiveWebNext->trigger();
    QTest::qWait(300);
    QCOMPARE(Caption(0), QString());
    QCOMPARE(View(Page(0))->url(), QUrl());
    QCOMPARE(Caption(1), QStringLiteral("一つ目"));
    QCOMPARE(View(Page(1))->url(), QUrl(http->Url(QStringLiteral("/first.html"))));
  }

  // A wheel step of -120 must scroll down by 160 pixels, and +120 back up by 160. Scrolling
  // happens asynchronously, so each value is polled, running the script again on each try.
  void wheelScrollsFourLines() {
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/tall.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("長い文書"), kLoad);
    QWidget* page = Page(0);
    w->WMMouseWheel(-120);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(page, QStringLiteral("window.scrollY")).toInt(), 160, 5000);
    w->WMMouseWheel(-120);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(page, QStringLiteral("window.scrollY")).toInt(), 320, 5000);
    w->WMMouseWheel(120);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(page, QStringLiteral("window.scrollY")).toInt(), 160, 5000);
  }

  // The engine answers a title read still pending when its page goes away; closing the
  // tab right after a load must not let that answer reach the half-destroyed page.
  void closingRightAfterALoad() {
    // The pattern is repeated five times, each closing the tab right after loadFinished, to make a
    // late title answer more likely to meet a page that is being destroyed.
    for (int round = 0; round < 5; ++round) {
      w->AddPage(PAGE_WEB, QStringLiteral("NONE"));
      QWebEngineView* view = View(Page(0));
      QSignalSpy finished(view, &QWebEngineView::loadFinished);
      view->load(QUrl(http->Url(QStringLiteral("/titled.html"))));
      QVERIFY(finished.wait(kLoad));
      w->ClosePage(0);
      QCOMPARE(w->PageControl->count(), 0);
    }
  }

  // Right after ClosePage both QPointers must already be null, so the page and its view are
  // destroyed at once, not later. The tab opened from the page keeps loading and ends up with its
  // own title.
  void closingWebPagesReleasesThem() {
    w->AddPage(PAGE_WEB, http->Url(QStringLiteral("/opener.html")));
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("開く側"), kLoad);
    Click(0, QStringLiteral("blank"));
    QTRY_COMPARE_WITH_TIMEOUT(w->PageControl->count(), 2, kLoad);
    QPointer<QWidget> opener = Page(0);
    QPointer<QWebEngineView> view = View(opener);
    w->ClosePage(0);
    QVERIFY(!opener);
    QVERIFY(!view);
    QCOMPARE(w->PageControl->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(Caption(0), QStringLiteral("題名のある文書"), kLoad);
  }
};

QTEST_MAIN(TestWeb)
#include "test_web.moc"
