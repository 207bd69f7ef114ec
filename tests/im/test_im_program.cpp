// The real Quillet with a real input method: CTest runs this inside scripts/im-session
// (fcitx5 + Mozc on a private Xvfb). The program runs from a copy in a folder of its own
// (its store beside it); xdotool types romaji into its window; the store's files show what
// was journaled and stored. Skips, saying why, without an input method session.
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

QString ImUnavailable() {
  if (qEnvironmentVariableIsSet("QUILLET_IM_UNAVAILABLE"))
    return QStringLiteral("no input method session: ") +
           qEnvironmentVariable("QUILLET_IM_UNAVAILABLE");
  if (!qEnvironmentVariableIsSet("QUILLET_IM_SESSION"))
    return QStringLiteral("not inside scripts/im-session (no fcitx5 + Mozc session)");
  return QString();
}

QString Run(const QString& program, const QStringList& args, int timeout = 30000) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(timeout);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString Xdo(const QStringList& args) { return Run(QStringLiteral("xdotool"), args); }

// Rows of a query on a store file, each as its columns joined by '|'.
QStringList Query(const QString& path, const char* sql) {
  QStringList rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      QStringList columns;
      for (int c = 0; c < sqlite3_column_count(st); ++c)
        columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
      rows << columns.join('|');
    }
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return rows;
}

}  // namespace

class TestImProgram : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  QProcess quillet_;
  QString window_;

  QString Store() const { return folder_.filePath(QStringLiteral("DATA/DATA.ABS")); }
  QStringList Stored() const { return Query(Store(), "SELECT TITLE, MEMO FROM MEMOTBL ORDER BY CODE"); }
  QStringList Journal() const {
    return Query(folder_.filePath(QStringLiteral("DATA/JOURNAL.ABS")),
                 "SELECT TITLE, MEMO FROM JOURNALTBL ORDER BY SEQ");
  }

  bool Start() {
    quillet_.setProgram(folder_.filePath(QStringLiteral("quillet")));
    quillet_.setProcessChannelMode(QProcess::ForwardedChannels);
    quillet_.start();
    if (!quillet_.waitForStarted()) return false;
    return QTest::qWaitFor(
        [this] {
          window_ = Xdo({"search", "--onlyvisible", "--name", "^Quillet$"}).section('\n', 0, 0);
          return !window_.isEmpty() || quillet_.state() == QProcess::NotRunning;
        },
        60000) &&
           !window_.isEmpty() && Place();
  }

  bool Place() {
    Xdo({"windowmove", "--sync", window_, "0", "0"});
    Xdo({"windowsize", "--sync", window_, QString::number(kWindowSize.width()),
         QString::number(kWindowSize.height())});
    QTest::qWait(800);
    return true;
  }

  void Focus() { Xdo({"windowfocus", "--sync", window_}); }

  // The window's place and size, so that the first tab's close button is at a known spot.
  static constexpr QSize kWindowSize{1280, 900};
  static constexpr QPoint kTabClose{469, 124};
  // The writer page's 編集 button, and in the blogs dialog 新規追加 and 保存.
  static constexpr QPoint kEditBlogs{694, 165};
  static constexpr QPoint kAddBlog{186, 19};
  static constexpr QPoint kSaveBlog{818, 467};

  // Waits until Mozc is on for the focused field: letters typed before arrive as Latin.
  bool MozcOn() {
    return QTest::qWaitFor([] { return Run("fcitx5-remote", {}) == QLatin1String("2"); }, 10000);
  }

  // Romaji, then space to convert and Return to commit: one conversion.
  void Convert(const QString& romaji) {
    Xdo({"type", "--delay", "80", romaji});
    QTest::qWait(400);
    Xdo({"key", "space"});
    QTest::qWait(600);
    Xdo({"key", "Return"});
    QTest::qWait(400);
  }

  // A new manuscript (Ctrl+B): the title field has the keyboard.
  bool NewManuscript() {
    Focus();
    Xdo({"key", "ctrl+b"});
    QTest::qWait(800);
    return MozcOn();
  }

 private slots:
  void init() {
    const QString why = ImUnavailable();
    if (!why.isEmpty()) QSKIP(qPrintable(why));
    QVERIFY(folder_.isValid());
    QFile::remove(folder_.filePath(QStringLiteral("quillet")));
    QVERIFY(QFile::copy(QStringLiteral(QUILLET_BINARY), folder_.filePath(QStringLiteral("quillet"))));
    QDir(folder_.filePath(QStringLiteral("DATA"))).removeRecursively();
    // A DATA folder beside the program makes it a portable copy that keeps its store there.
    QVERIFY(QDir(folder_.path()).mkdir(QStringLiteral("DATA")));
    QVERIFY2(Start(), "Quillet's window did not appear");
  }

  void cleanup() {
    if (quillet_.state() != QProcess::NotRunning) {
      quillet_.terminate();
      if (!quillet_.waitForFinished(30000)) quillet_.kill();
      quillet_.waitForFinished();
    }
  }

  // Title and body through Mozc; the tab is closed with its close button while a word is
  // still being composed: the store gets what was committed, never the preedit.
  void closingMidCompositionStoresTheCommittedText() {
    QVERIFY(NewManuscript());
    Convert(QStringLiteral("toukyou"));
    Xdo({"key", "Tab"});
    QVERIFY(MozcOn());
    Convert(QStringLiteral("nihongo"));
    Xdo({"type", "--delay", "80", "toukyou"});  // composing: とうきょう, not committed
    QTest::qWait(500);
    // The first tab's close button, in the window as Start() places it.
    Xdo({"mousemove", "--window", window_, QString::number(kTabClose.x()),
         QString::number(kTabClose.y())});
    Xdo({"click", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(Stored(), QStringList{QStringLiteral("東京|日本語")}, 15000);
    QTest::qWait(1000);
    QCOMPARE(Journal(), QStringList());
  }

  // The program ends (SIGTERM, as at the end of the desktop session) mid-composition.
  void endingMidCompositionStoresTheCommittedText() {
    QVERIFY(NewManuscript());
    Convert(QStringLiteral("toukyou"));
    Xdo({"key", "Tab"});
    QVERIFY(MozcOn());
    Convert(QStringLiteral("nihongo"));
    Xdo({"type", "--delay", "80", "toukyou"});
    QTest::qWait(1500);
    quillet_.terminate();
    QVERIFY(quillet_.waitForFinished(30000));
    QCOMPARE(Stored(), QStringList{QStringLiteral("東京|日本語")});
    QCOMPARE(Journal(), QStringList());
  }

  // The blogs dialog: the name is typed through Mozc; URL, ID and password take letters
  // as typed with Mozc on (their input method is off).
  void blogDialogNameConvertsOtherFieldsStayLatin() {
    QVERIFY(NewManuscript());
    Xdo({"mousemove", "--window", window_, QString::number(kEditBlogs.x()),
         QString::number(kEditBlogs.y())});
    Xdo({"click", "1"});
    QString dialog;
    QVERIFY(QTest::qWaitFor(
        [&] {
          dialog = Xdo({"search", "--onlyvisible", "--name", "^ブログの設定"}).section('\n', 0, 0);
          return !dialog.isEmpty();
        },
        10000));
    QTest::qWait(500);
    const auto click = [&](QPoint at) {
      Xdo({"mousemove", "--window", dialog, QString::number(at.x()), QString::number(at.y())});
      Xdo({"click", "1"});
      QTest::qWait(400);
    };
    click(kAddBlog);  // the name field has the keyboard
    QVERIFY(MozcOn());
    Convert(QStringLiteral("nihongo"));
    for (const char* latin : {"https://example.org/", "toukyou", "nihongo"}) {
      Xdo({"key", "Tab"});
      QTest::qWait(300);
      Xdo({"type", "--delay", "60", latin});
      QTest::qWait(300);
    }
    click(kSaveBlog);
    QTRY_COMPARE_WITH_TIMEOUT(
        Query(Store(), "SELECT TITLE, URL, ID, PASS FROM SITETBL"),
        QStringList{QStringLiteral("日本語|https://example.org/|toukyou|nihongo")}, 10000);
  }

  // The journal is written while a word is composed; then the program is killed. The
  // journal, and the page restored from it at the next start, hold the committed text.
  void killedMidCompositionKeepsTheCommittedText() {
    QVERIFY(NewManuscript());
    Convert(QStringLiteral("toukyou"));
    Xdo({"key", "Tab"});
    QVERIFY(MozcOn());
    Convert(QStringLiteral("nihongo"));
    // Within the journal's delay: the entry is written while this is composed.
    Xdo({"type", "--delay", "40", "toukyou"});
    QTest::qWait(2000);
    QCOMPARE(Journal(), QStringList{QStringLiteral("東京|日本語")});
    ::kill(pid_t(quillet_.processId()), SIGKILL);
    quillet_.waitForFinished();
    QVERIFY2(Start(), "Quillet did not start again");
    QTest::qWait(2500);  // the notice about restored pages closes by itself
    Focus();
    Xdo({"key", "ctrl+w"});
    QTRY_COMPARE_WITH_TIMEOUT(Stored(), QStringList{QStringLiteral("東京|日本語")}, 15000);
  }
};

QTEST_GUILESS_MAIN(TestImProgram)
#include "test_im_program.moc"
