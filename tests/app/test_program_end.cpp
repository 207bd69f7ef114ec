// The real program ending: it runs from a copy in a folder of its own (its store beside it)
// under the test display, and is driven with xdotool. Skips, saying why, without a display
// or xdotool.
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>

namespace {

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString Xdo(const QStringList& args) { return Run(QStringLiteral("xdotool"), args); }

QString Visible(const QString& name) {
  return Xdo({"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
}

// Another program holding the store's write lock (as the sqlite3 shell's BEGIN IMMEDIATE).
class WriteLock {
 public:
  explicit WriteLock(const QString& path) {
    if (sqlite3_open(path.toUtf8().constData(), &db_) == SQLITE_OK)
      ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteLock() {
    if (ok_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
  bool ok() const { return ok_; }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

}  // namespace

class TestProgramEnd : public QObject {
  Q_OBJECT

  // A copy of the program with a store of its own, new for each case.
  std::optional<QTemporaryDir> folder_;
  QProcess quillet_;
  QString window_;

  // The window's size, so that the ribbon's 終了する is at a known spot.
  static constexpr QSize kWindowSize{1280, 900};
  static constexpr QPoint kExitButton{1211, 71};

 private slots:
  void init() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("no X display (scripts/test starts Xvfb)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      QSKIP("xdotool is not installed");
    window_.clear();
    folder_.emplace();
    QVERIFY(folder_->isValid());
    QVERIFY(QFile::copy(QStringLiteral(QUILLET_BINARY), folder_->filePath(QStringLiteral("quillet"))));
    // A DATA folder beside the program makes it a portable copy that keeps its store there.
    QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("DATA")));
    quillet_.setProgram(folder_->filePath(QStringLiteral("quillet")));
    quillet_.setProcessChannelMode(QProcess::ForwardedChannels);
    // Xvfb now and then refuses a connection right after another client went: a program
    // that ended before its window showed is started again.
    for (int tries = 0; tries < 3 && window_.isEmpty(); ++tries) {
      quillet_.start();
      QVERIFY(quillet_.waitForStarted());
      QTest::qWaitFor([this] {
        window_ = Visible("^Quillet$");
        return !window_.isEmpty() || quillet_.state() == QProcess::NotRunning;
      }, 60000);
      if (window_.isEmpty()) {
        quillet_.kill();
        quillet_.waitForFinished();
      }
    }
    QVERIFY2(!window_.isEmpty(), "Quillet's window did not appear");
    Xdo({"windowmove", "--sync", window_, "0", "0"});
    Xdo({"windowsize", "--sync", window_, QString::number(kWindowSize.width()),
         QString::number(kWindowSize.height())});
    QTest::qWait(500);
  }

  void cleanup() {
    if (quillet_.state() != QProcess::NotRunning) {
      quillet_.kill();
      quillet_.waitForFinished();
    }
  }

  // A write to a pipe or socket whose reader has gone raises SIGPIPE, which would end the
  // program with what the user typed; the program carries on instead.
  void brokenPipeLeavesItRunning() {
    ::kill(pid_t(quillet_.processId()), SIGPIPE);
    QTest::qWait(500);
    QCOMPARE(quillet_.state(), QProcess::Running);
    QVERIFY(!Visible("^Quillet$").isEmpty());
  }

  // The user ends the program while another program holds the store: the error notice that
  // names the kept manuscript keeps the program up. The end of the desktop session (SIGTERM)
  // then must still end it, though its window has already closed.
  void terminatedWhileItsErrorNoticeIsUp() {
    Xdo({"windowfocus", "--sync", window_});
    Xdo({"key", "ctrl+b"});
    Xdo({"type", "--delay", "50", "kept"});
    QTest::qWait(1500);  // journaled
    WriteLock lock(folder_->filePath(QStringLiteral("DATA/DATA.ABS")));
    QVERIFY(lock.ok());
    Xdo({"mousemove", "--window", window_, QString::number(kExitButton.x()),
         QString::number(kExitButton.y())});
    Xdo({"click", "1"});
    QString confirm;
    QVERIFY(QTest::qWaitFor([&] { return !(confirm = Visible("^確認$")).isEmpty(); }, 10000));
    Xdo({"windowfocus", "--sync", confirm});
    Xdo({"key", "Return"});  // はい
    QVERIFY2(QTest::qWaitFor([] { return !Visible("^エラー$").isEmpty(); }, 15000),
             "no error notice for the refused page");
    QTest::qWait(500);
    QCOMPARE(quillet_.state(), QProcess::Running);  // the user reads the notice
    ::kill(pid_t(quillet_.processId()), SIGTERM);
    QVERIFY2(quillet_.waitForFinished(10000), "SIGTERM did not end the program");
    const QStringList copies =
        QDir(folder_->filePath(QStringLiteral("DATA/recovery"))).entryList(QDir::Files);
    QCOMPARE(copies.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TestProgramEnd)
#include "test_program_end.moc"
