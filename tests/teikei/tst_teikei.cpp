// Templates: the store on real files, the chooser and the editor, and the insertion into
// the main window's focused control.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

#include "Database.h"
#include "dialog.h"
#include "editTeikei.h"
#include "main.h"
#include "sidebar.h"
#include "teikei.h"
#include "teikeiStore.h"

namespace {

// Counts connection names handed out so far; each store and each side connection gets a name of
// its own, so two open connections never share one.
int connectionCounter = 0;
// Pre-increments, so the first name ends in 1 and the next in 2, for example "teikei-test-1", then
// "teikei-test-2".
QString nextConnection() { return QStringLiteral("teikei-test-%1").arg(++connectionCounter); }

// Runs statements on a store file through a connection of its own, as another program would.
QStringList Side(const QString& path, const QStringList& statements) {
  // A fresh connection name per call, so a side run never disturbs the store's own connection to
  // the same file.
  const QString name = nextConnection();
  QStringList rows;
  {
    // The handle lives in an inner block so that it is destroyed before removeDatabase below; Qt
    // warns that a connection is still in use if a handle outlives that call.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // A side statement that cannot run stops the whole run with qFatal rather than failing one
    // check, since every later step would rest on it.
    if (!db.open()) qFatal("side open failed");
    for (const QString& sql : statements) {
      QSqlQuery q(db);
      if (!q.exec(sql)) qFatal("side: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
      while (q.next()) rows << q.value(0).toString();
    }
    // Closed before the handle goes out of scope, so the file is released before the store under
    // test opens it again.
    db.close();
  }
  // Dropping the name lets the counter's names be used once and forgotten, without piling up
  // registered connections.
  QSqlDatabase::removeDatabase(name);
  return rows;
}

// SHA-256 of the whole file, used to prove that an operation left the bytes exactly as they were.
QByteArray FileHash(const QString& path) {
  QFile f(path);
  // A file that cannot be opened hashes to an empty array, so two such reads compare equal.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A template written "kind|title|count[|body]"; codes follow the order of the list.
TABLE_INFO Row(const QString& text, int index) {
  // Missing fields come back from value() as empty strings, so "1|題" gives kind 1, title 題 and
  // count 0.
  const QStringList f = text.split(QLatin1Char('|'));
  TABLE_INFO r;
  // Eleven fixed digits plus the index padded to at least two: index 0 gives "4150101000000" and
  // index 1 gives "4150101000001", 13 characters in all. Calling Row("", i).CODE therefore
  // recovers the code of the i-th seeded row.
  r.CODE = QStringLiteral("41501010000%1").arg(index, 2, 10, QLatin1Char('0'));
  r.TYPE = f.value(0).toInt();
  r.TITLE = f.value(1);
  r.COUNT = f.value(2).toInt();
  // Without a fourth field the body is made from the title, so "1|あ|0" gets the body "本文:あ".
  r.MEMO = f.size() > 3 ? f.value(3) : QStringLiteral("本文:") + r.TITLE;
  return r;
}

// Replaces the starter templates with these.
void Seed(TeikeiStore& store, const QStringList& rows) {
  // Opening once makes the file with its kinds and starter templates; it is closed again so the
  // side connection below is the only one writing.
  store.OpenTeikeiStore();
  store.CloseTeikeiStore();
  // Only DATATBL is emptied, so the kinds stay.
  Side(store.FilePath(), {QStringLiteral("DELETE FROM DATATBL")});
  // Inserted in list order, so codes rise with the index and rows of equal count keep this order
  // when listed.
  for (int i = 0; i < rows.size(); ++i)
    if (!store.InsertTeikei(Row(rows[i], i))) qFatal("seed: %s", qPrintable(store.LastError()));
}

// Reads the title column in the order the list shows it, so the result reflects the current sort.
QStringList Titles(const QTreeWidget* list) {
  QStringList titles;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    titles << list->topLevelItem(i)->text(TTeikeiForm::ColTitle);
  return titles;
}

// The first row whose title matches exactly, or nullptr when none does.
QTreeWidgetItem* RowTitled(const QTreeWidget* list, const QString& title) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(TTeikeiForm::ColTitle) == title) return list->topLevelItem(i);
  return nullptr;
}

// Makes the row both current and selected, as a click would; a title not in the list aborts the
// run instead of failing later on a null row.
void Select(QTreeWidget* list, const QString& title) {
  QTreeWidgetItem* row = RowTitled(list, title);
  if (!row) qFatal("no row %s", qPrintable(title));
  list->setCurrentItem(row);
  row->setSelected(true);
}

// The count stored for the first row with this title, read through a side connection, so it shows
// what reached the file and not what a form holds; -1 when no row has that title.
qint32 StoredCount(const QString& path, const QString& title) {
  const QStringList v =
      Side(path, {QStringLiteral("SELECT COUNT FROM DATATBL WHERE TITLE = '%1'").arg(title)});
  return v.isEmpty() ? -1 : v.first().toInt();
}

// Answers the next modal window that comes up, from inside its event loop. Gives up after
// a few seconds, so that a test that failed early leaves nothing behind for the next one.
void AnswerNextModal(std::function<void(QWidget*)> answer, QWidget* notThis = nullptr,
                     QDeadlineTimer deadline = QDeadlineTimer(5000)) {
  // Polls every 10 ms from the event loop, which keeps turning while the caller sits inside a
  // dialog's exec(), so the answer runs inside that dialog's loop. Windows not yet visible and the
  // one passed as notThis, such as a dialog that is already modal, are skipped. Each retry passes
  // on the same deadline, so the five seconds cover all polls together.
  QTimer::singleShot(10, [answer, notThis, deadline] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == notThis || !modal->isVisible()) {
      // Retrying only while time is left keeps a stray timer from answering a dialog of a later
      // test.
      if (!deadline.hasExpired()) AnswerNextModal(answer, notThis, deadline);
      return;
    }
    answer(modal);
  });
}

// Clicks the middle of a header section, as a user would, so the list's own sort handling runs.
void ClickHeader(QTreeWidget* list, int column) {
  QHeaderView* header = list->header();
  // Positions are in the header viewport's coordinates: a section starting at x 100 and 80 wide is
  // clicked at x 140.
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace

// ======================================================================== store

class TestTeikeiStore : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // Reset before the temporary folder is replaced, so the store closes its file before the folder
  // under it is deleted.
  std::unique_ptr<TeikeiStore> store_;

  // The constructor takes a folder and FilePath() yields TEIKEI.ABS inside it; a sub-folder such
  // as "new/DATA" does not exist yet, so the store must make it on first use.
  TeikeiStore& fresh(const QString& sub = QStringLiteral("DATA")) {
    store_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    // A connection name of its own for each store, so a store from the previous test can never
    // collide with this one.
    store_ = std::make_unique<TeikeiStore>(dir_->filePath(sub), nextConnection());
    return *store_;
  }

  // Titles in the order ReadTeikeiList hands rows to the callback, which is the order the chooser
  // lists them in.
  static QStringList listTitles(TeikeiStore& store, int kind) {
    QStringList titles;
    store.ReadTeikeiList(kind, [&](const TABLE_INFO& r) { titles << r.TITLE; });
    return titles;
  }

 private slots:
  // The store goes first, so its file is closed while the folder still exists.
  void cleanup() {
    store_.reset();
    dir_.reset();
  }

  // Nothing is opened by hand: the first read has to make the folder, the file, the kinds and the
  // starter templates.
  void firstStartMakesKindsAndTemplates() {
    TeikeiStore& store = fresh(QStringLiteral("new/DATA"));
    // A read on a store that is not open opens it, reads, and closes it again.
    const QList<KIND_INFO> kinds = store.ReadCodeList(QStringLiteral("TYPE"));
    QVERIFY(!store.IsOpen());  // a read on a closed store closes it again
    QCOMPARE(QFileInfo(store.FilePath()).fileName(), QStringLiteral("TEIKEI.ABS"));
    QStringList names;
    QSet<int> codes;
    for (const KIND_INFO& k : kinds) {
      names << k.MEISHO;
      // Kind codes stay within 0 to 98; 99 is kept for all kinds in the chooser's filter.
      QVERIFY2(k.CODE >= 0 && k.CODE < 99, qPrintable(QString::number(k.CODE)));
      codes.insert(k.CODE);
    }
    for (const char* wanted : {"挨拶", "結び", "告知", "署名", "定型句"})
      QVERIFY2(names.contains(QString::fromUtf8(wanted)), wanted);
    // As many distinct codes as kinds, so no code repeats.
    QCOMPARE(codes.size(), kinds.size());
    // A list name with no entries gives an empty list, not an error.
    QVERIFY(store.ReadCodeList(QStringLiteral("OTHER")).isEmpty());

    QList<TABLE_INFO> rows;
    // kAllKinds asks for templates of every kind at once.
    store.ReadTeikeiList(TeikeiStore::kAllKinds, [&](const TABLE_INFO& r) { rows << r; });
    QVERIFY(rows.size() >= 5);
    QSet<QString> seen;
    for (const TABLE_INFO& r : rows) {
      // Each starter template has a 13-character code starting with 4, a kind that exists, count 0
      // and non-empty title and body.
      QCOMPARE(r.CODE.size(), 13);
      QVERIFY(r.CODE.startsWith(QLatin1Char('4')));
      QVERIFY(codes.contains(r.TYPE));
      QCOMPARE(r.COUNT, 0);
      QVERIFY(!r.TITLE.isEmpty() && !r.MEMO.isEmpty());
      seen.insert(r.CODE);
    }
    // No code repeats among the starter templates.
    QCOMPARE(seen.size(), rows.size());
    // After the store is closed only the store file is left in the folder, with no journal or
    // other side file next to it.
    QCOMPARE(QDir(QFileInfo(store.FilePath()).path()).entryList(QDir::Files),
             QStringList{"TEIKEI.ABS"});

    // Opening again changes nothing.
    const QByteArray before = FileHash(store.FilePath());
    // Opening, reading and closing an existing store must not write: the hash taken before is
    // compared at the end.
    store.OpenTeikeiStore();
    QVERIFY(store.IsOpen());
    store.ReadCodeList(QStringLiteral("TYPE"));
    // A read on a store that is already open leaves it open, unlike a read on a closed one.
    QVERIFY(store.IsOpen());  // an open store stays open across reads
    store.CloseTeikeiStore();
    QVERIFY(!store.IsOpen());
    QCOMPARE(FileHash(store.FilePath()), before);
  }

  // Each row seeds templates written as kind|title|count and names the filter kind and the titles
  // expected in order.
  void lists_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("titles");
    // In the all-kinds case the counts 7, 3, 1, 0, 0 give お, い, う, then あ before え, since of two
    // equal counts the older code comes first.
    const QStringList mixed = {"1|あ|0", "1|い|3", "5|う|1", "5|え|0", "2|お|7"};
    QTest::newRow("empty table, all kinds") << QStringList{} << 99 << QStringList{};
    QTest::newRow("empty table, one kind") << QStringList{} << 1 << QStringList{};
    // 99 is the all-kinds code, so every kind is listed, by count descending.
    QTest::newRow("99 lists all, most used first") << mixed << 99 << QStringList{"お", "い", "う", "あ", "え"};
    QTest::newRow("one kind") << mixed << 5 << QStringList{"う", "え"};
    QTest::newRow("kind without templates") << mixed << 3 << QStringList{};
    QTest::newRow("kind 0") << QStringList{"0|零|0", "1|一|0"} << 0 << QStringList{"零"};
    // All counts equal, so the order is the insertion order, which is also the order of the codes.
    QTest::newRow("equal counts: oldest first") << QStringList{"1|古|2", "1|中|2", "1|新|2"} << 1
                                                << QStringList{"古", "中", "新"};
    // Templates never chosen keep count 0 and so follow every chosen one: 選2 with 12, 選1 with 1,
    // then 未 and 新規 by age.
    QTest::newRow("new (count 0) after every chosen one")
        << QStringList{"1|選1|1", "2|未|0", "1|選2|12", "3|新規|0"} << 99
        << QStringList{"選2", "選1", "未", "新規"};
  }
  // Each data row runs on a new store so no templates carry over between rows.
  void lists() {
    QFETCH(QStringList, rows);
    QFETCH(int, kind);
    QFETCH(QStringList, titles);
    TeikeiStore& store = fresh();
    Seed(store, rows);
    QCOMPARE(listTitles(store, kind), titles);
  }

  // GetTeikei fills title, body and kind from the row with that code.
  void getTeikei() {
    TeikeiStore& store = fresh();
    Seed(store, {"5|題|4|本文"});
    TABLE_INFO record;
    // A preset count shows that GetTeikei leaves the count field alone: it is still 77 afterwards.
    record.COUNT = 77;
    // The code of the first seeded row, rebuilt with Row.
    QVERIFY(store.GetTeikei(Row("", 0).CODE, record));
    QCOMPARE(record.TITLE, QStringLiteral("題"));
    QCOMPARE(record.MEMO, QStringLiteral("本文"));
    QCOMPARE(record.TYPE, 5);
    QCOMPARE(record.COUNT, 77);  // the count is not read

    TABLE_INFO kept;
    kept.CODE = "x";
    kept.TITLE = "y";
    kept.TYPE = 3;
    // An unknown code and an empty code both return false and leave every field of the record as
    // it was.
    for (const QString& code : {QStringLiteral("4999999999999"), QString()}) {
      TABLE_INFO r = kept;
      QVERIFY(!store.GetTeikei(code, r));
      QCOMPARE(r.CODE, kept.CODE);
      QCOMPARE(r.TITLE, kept.TITLE);
      QCOMPARE(r.TYPE, kept.TYPE);
    }
  }

  // An empty code is refused before anything is sent: the store is not even made.
  void emptyCodeSendsNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("delete") << "delete";
    QTest::newRow("count") << "count";
    QTest::newRow("insert") << "insert";
  }
  // A fresh store that was never opened, so any attempt to reach the file would create it.
  void emptyCodeSendsNothing() {
    QFETCH(QString, operation);
    TeikeiStore& store = fresh();
    bool ok = true;
    if (operation == "delete") ok = store.DeleteTeikei(QString());
    if (operation == "count") ok = store.UpdateTeikeiCount(QString(), 3);
    // A default TABLE_INFO has an empty code.
    if (operation == "insert") ok = store.InsertTeikei(TABLE_INFO());
    QVERIFY(!ok);
    QVERIFY(!store.LastError().isEmpty());
    // The file is still absent, so the refusal came before the store was opened.
    QVERIFY(!QFileInfo::exists(store.FilePath()));
  }

  // Two rows: 一 with count 4 and 二 with count 0, under the codes of index 0 and 1.
  void writes() {
    TeikeiStore& store = fresh();
    Seed(store, {"1|一|4|本文一", "2|二|0|本文二"});
    const QString one = Row("", 0).CODE;
    const QString two = Row("", 1).CODE;

    // A change keeps the code and the count.
    TABLE_INFO changed = Row("7|新しい題|99|新しい本文", 0);
    QVERIFY(store.UpdateTeikei(changed));
    TABLE_INFO r;
    QVERIFY(store.GetTeikei(one, r));
    QCOMPARE(r.TITLE, QStringLiteral("新しい題"));
    QCOMPARE(r.MEMO, QStringLiteral("新しい本文"));
    QCOMPARE(r.TYPE, 7);
    // The count stays 4: UpdateTeikei writes title, body and kind only.
    QCOMPARE(StoredCount(store.FilePath(), "新しい題"), 4);

    // 二 now has count 5, above 4, so it moves to the front of the list.
    QVERIFY(store.UpdateTeikeiCount(two, 5));
    QCOMPARE(StoredCount(store.FilePath(), "二"), 5);
    QCOMPARE(listTitles(store, 99), (QStringList{"二", "新しい題"}));

    QVERIFY(store.DeleteTeikei(two));
    QCOMPARE(listTitles(store, 99), QStringList{"新しい題"});
    // Deleting a code that no longer exists still counts as success.
    QVERIFY(store.DeleteTeikei(two));  // nothing left to delete is no failure

    // A change of a template that is gone is reported, so the editor keeps the text.
    TABLE_INFO gone = Row("1|消えた|0", 1);
    // The update fails, and the message says the template is no longer registered.
    QVERIFY(!store.UpdateTeikei(gone));
    QVERIFY(store.LastError().contains(QStringLiteral("もう登録されていません")));
    QCOMPARE(listTitles(store, 99), QStringList{"新しい題"});

    // The same code twice is refused, not stored twice.
    QVERIFY(!store.InsertTeikei(Row("1|重複|0", 0)));
    QVERIFY(store.LastError().contains(QDir::toNativeSeparators(store.FilePath())));
    QVERIFY(!store.IsOpen());
  }

  // Every character and every line break comes back as it went in.
  void bodyRoundTrip_data() {
    QTest::addColumn<QString>("body");
    QTest::newRow("CR LF") << QStringLiteral("一行目\r\n二行目\r\n");
    QTest::newRow("LF") << QStringLiteral("一行目\n\n三行目");
    QTest::newRow("only breaks") << QStringLiteral("\r\n\r\n");
    QTest::newRow("tabs and blanks") << QStringLiteral("\t字下げ　全角空白 ");
    QTest::newRow("outside Shift-JIS") << QStringLiteral("𠮷野家で😀、髙橋さんと①");
    QTest::newRow("statement-like text") << QStringLiteral("'); DELETE FROM DATATBL; --");
    // The length of 3 keeps the NUL between the two characters; without it the string would end at
    // the NUL.
    QTest::newRow("NUL inside") << QString::fromUtf16(u"前\0後", 3);
    // 200000 characters, far beyond a line edit or a list cell.
    QTest::newRow("long") << QString(200000, QChar(u'長'));
  }
  // A fresh, empty store per row, so only this template exists and the list read below returns
  // just it.
  void bodyRoundTrip() {
    QFETCH(QString, body);
    TeikeiStore& store = fresh();
    Seed(store, {});
    TABLE_INFO r = Row("1|題|0", 0);
    r.MEMO = body;
    // The title is the body's first 50 characters, so it carries the same characters and breaks.
    r.TITLE = body.left(50);
    QVERIFY2(store.InsertTeikei(r), qPrintable(store.LastError()));
    TABLE_INFO back;
    QVERIFY(store.GetTeikei(r.CODE, back));
    QCOMPARE(back.MEMO, body);
    QCOMPARE(back.TITLE, body.left(50));
    QList<TABLE_INFO> listed;
    // Read back through the list as well, which builds records by a different path than GetTeikei.
    store.ReadTeikeiList(1, [&](const TABLE_INFO& row) { listed << row; });
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().MEMO, body);
  }

  // Several templates made in one second still get codes of their own, also after a restart.
  void codesUniqueWithinOneSecond() {
    TeikeiStore& store = fresh();
    Seed(store, {});
    const QDateTime now(QDate(2015, 3, 24), QTime(15, 30, 12));
    // SetClock replaces the current time as the source for MakeTeikeiCode.
    store.SetClock([now] { return now; });
    QStringList codes;
    for (int i = 0; i < 5; ++i) {
      TABLE_INFO r;
      r.CODE = store.MakeTeikeiCode();
      r.TYPE = 1;
      r.TITLE = QString::number(i);
      r.MEMO = "x";
      QVERIFY2(store.InsertTeikei(r), qPrintable(store.LastError()));
      codes << r.CODE;
    }
    // The first code is "4" followed by the fixed moment as year, month, day, hour, minute and
    // second, two digits each: 13 characters.
    QCOMPARE(codes.first(), QStringLiteral("4150324153012"));
    // Five distinct codes although the clock did not move.
    QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), 5);
    for (const QString& c : codes) QCOMPARE(c.size(), 13);

    // A second store on the same folder with the same fixed clock stands for a restart within that
    // second; its code still must not repeat any of the five already in the file.
    TeikeiStore again(QFileInfo(store.FilePath()).path(), nextConnection());
    again.SetClock([now] { return now; });
    const QString next = again.MakeTeikeiCode();
    QVERIFY2(!codes.contains(next), qPrintable(next));
    QCOMPARE(next.size(), 13);
  }

  // A file that is not a sound template store is refused with a message naming it, and
  // is left exactly as it was.
  void faultyFiles_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("says");
    QTest::newRow("folder in its place") << "dir" << "フォルダー";
    QTest::newRow("empty file") << "empty" << "空";
    QTest::newRow("text file") << "text" << "定型文のファイルではない";
    QTest::newRow("another database") << "other" << "CODETBL";
    QTest::newRow("column missing") << "column" << "MEMO";
    QTest::newRow("later release") << "newer" << "新しい版の Quillet で作られたため開けません";
    QTest::newRow("read-only") << "readonly" << "読み取り専用";
  }
  // The store path is spoiled by the fault before the store ever opens it.
  void faultyFiles() {
    QFETCH(QString, fault);
    QFETCH(QString, says);
    TeikeiStore& store = fresh();
    // The folder exists, so only the file itself is at fault.
    QDir().mkpath(QFileInfo(store.FilePath()).path());
    const QString path = store.FilePath();
    // A folder where the file should be.
    if (fault == "dir") QDir().mkpath(path);
    // Opening for writing leaves a file of zero bytes when the QFile is destroyed.
    if (fault == "empty") QFile(path).open(QIODevice::WriteOnly);
    if (fault == "text") {
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      // 4096 bytes that are not an SQLite file.
      f.write(QByteArray(4096, 'x'));
    }
    // A sound SQLite file whose tables are not a template store.
    if (fault == "other") Side(path, {"CREATE TABLE ORDERS (ID INTEGER)"});
    if (fault == "column")
      Side(path, {"CREATE TABLE DATATBL (CODE TEXT PRIMARY KEY, TYPE INTEGER, TITLE TEXT, COUNT INTEGER)"});
    if (fault == "newer" || fault == "readonly") {
      // A real store is made first, then spoiled below; it is closed when it goes out of scope at
      // the end of the block, before the side connection changes it.
      TeikeiStore made(QFileInfo(path).path(), nextConnection());
      made.OpenTeikeiStore();
    }
    // A user_version far above anything the store knows, as a file of a later release would carry.
    if (fault == "newer") Side(path, {"PRAGMA user_version=1000"});
    // Owner read permission only, so the store can read the file but not write it.
    if (fault == "readonly") QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    // Hash before the attempt, to prove the refusal writes nothing.
    const QByteArray before = FileHash(path);
    try {
      // OpenTeikeiStore throws StoreError whose text names both the fault and the file.
      store.OpenTeikeiStore();
      QFAIL("opened");
    } catch (const StoreError& e) {
      QVERIFY2(e.text.contains(says), qPrintable(e.text));
      QVERIFY2(e.text.contains(QDir::toNativeSeparators(path)), qPrintable(e.text));
    }
    // The failed open leaves the store closed and the file untouched.
    QVERIFY(!store.IsOpen());
    QCOMPARE(FileHash(path), before);
    // Writes report the same, reads throw it.
    QVERIFY(!store.UpdateTeikeiCount("4150101000000", 1));
    QVERIFY2(store.LastError().contains(says), qPrintable(store.LastError()));
    QVERIFY_THROWS_EXCEPTION(StoreError, store.ReadCodeList(QStringLiteral("TYPE")));
    QCOMPARE(FileHash(path), before);
    // No side file appears next to the store; for a folder in its place there is no file to list.
    if (fault != "dir") QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"TEIKEI.ABS"});
    // Write permission goes back before the temporary folder is removed, so a read-only file does
    // not stop its removal.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }

  // A template store of release 0.1.1 (user_version 0) opens, is upgraded in place and
  // keeps its kinds, templates and counts.
  void upgradesReleaseStore() {
    // A copy of a store written by release 0.1.1 from the fixtures folder, not one made by this
    // store.
    TeikeiStore& store = fresh();
    QDir().mkpath(QFileInfo(store.FilePath()).path());
    QVERIFY(QFile::copy(QStringLiteral(QUILLET_FIXTURES "/release-0.1.1/TEIKEI.ABS"), store.FilePath()));
    // The copy may keep the fixture's read-only permission, so write permission is set before the
    // store upgrades it in place.
    QVERIFY(QFile::setPermissions(store.FilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Confirms the file starts at user_version 0, so the upgrade really runs.
    QCOMPARE(Side(store.FilePath(), {"PRAGMA user_version"}), QStringList{"0"});
    store.OpenTeikeiStore();
    // The fixture's ten kinds survive the upgrade.
    QCOMPARE(store.ReadCodeList(QStringLiteral("TYPE")).size(), 10);
    TABLE_INFO t;
    // A template with a character outside the Basic Multilingual Plane in title and body, read
    // back exactly.
    QVERIFY(store.GetTeikei(QStringLiteral("4240315100000"), t));
    QCOMPARE(t.TITLE, QString::fromUtf8("𠮷の署名"));
    QCOMPARE(t.MEMO, QString::fromUtf8("――\n文：𠮷田🍣\n――"));
    // Most used first: the fixture's own template (5), then the greeting chosen twice.
    const QStringList titles = listTitles(store, TeikeiStore::kAllKinds);
    // 17 templates, of which the first two are ordered by the counts kept from the fixture.
    QCOMPARE(titles.size(), 17);
    QCOMPARE(titles.mid(0, 2), (QStringList{QString::fromUtf8("𠮷の署名"), QStringLiteral("ごあいさつ")}));
    store.CloseTeikeiStore();
    // The version number is raised once the upgraded store is closed.
    QVERIFY(Side(store.FilePath(), {"PRAGMA user_version"}) != QStringList{"0"});
    // The upgrade leaves a file that passes SQLite's own integrity check.
    QCOMPARE(Side(store.FilePath(), {"PRAGMA integrity_check"}), QStringList{"ok"});
  }

  // A store file that has the templates but lost its kinds gets the kinds back; the
  // templates stay as they are.
  void missingKindsTableIsMade() {
    // The store file is made by the side connection alone, so it has DATATBL but no CODETBL.
    TeikeiStore& store = fresh();
    QDir().mkpath(QFileInfo(store.FilePath()).path());
    // The extra column EXTRA shows that a column beyond those the store needs does not make the
    // file refused.
    Side(store.FilePath(),
         {"CREATE TABLE DATATBL (CODE TEXT PRIMARY KEY, TYPE INTEGER, TITLE TEXT, MEMO TEXT, COUNT INTEGER, EXTRA TEXT)",
          "INSERT INTO DATATBL VALUES ('4150101000000', 4, '私の署名', '本文', 3, 'x')"});
    // Reading the kinds makes CODETBL with its entries.
    QVERIFY(!store.ReadCodeList(QStringLiteral("TYPE")).isEmpty());
    // The template written by hand is still there and listed.
    QCOMPARE(listTitles(store, 99), QStringList{"私の署名"});
  }

  // An engine that refuses a write is reported, not taken for success.
  void refusedWriteIsReported() {
    // One template, so the update statements below find a row to hit.
    TeikeiStore& store = fresh();
    Seed(store, {"1|一|0"});
    // Triggers make the engine abort every insert and update with its own message, as a full disk
    // would.
    Side(store.FilePath(),
         {"CREATE TRIGGER NOWRITE BEFORE INSERT ON DATATBL BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
          "CREATE TRIGGER NOCOUNT BEFORE UPDATE ON DATATBL BEGIN SELECT RAISE(ABORT, 'disk is full'); END"});
    // The insert fails and the engine's message reaches LastError.
    QVERIFY(!store.InsertTeikei(Row("1|二|0", 1)));
    QVERIFY2(store.LastError().contains("disk is full"), qPrintable(store.LastError()));
    // Both updates fail too, and the store is closed after each failure.
    QVERIFY(!store.UpdateTeikeiCount(Row("", 0).CODE, 1));
    QVERIFY(!store.UpdateTeikei(Row("1|変|0", 0)));
    QVERIFY(!store.IsOpen());
  }
};

// ======================================================================== chooser and editor

class TestTeikeiForms : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // Owned here and handed to the chooser as a raw pointer, so the chooser is always destroyed
  // before it.
  std::unique_ptr<TEditForm> editor_;
  // The chooser under test; it reaches its store through Store().
  std::unique_ptr<TTeikeiForm> chooser_;

  // A chooser and editor on a new store holding these templates.
  TTeikeiForm& fresh(const QStringList& rows) {
    // Chooser first, then editor, then folder: each goes before what it points to.
    chooser_.reset();
    editor_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    editor_ = std::make_unique<TEditForm>();
    // The chooser gets the folder; its store lives in TEIKEI.ABS inside it.
    chooser_ = std::make_unique<TTeikeiForm>(dir_->path(), editor_.get());
    // The starter templates are replaced through the chooser's own store, before the chooser is
    // shown.
    Seed(chooser_->Store(), rows);
    return *chooser_;
  }
  // Opens it as the user sees it (not modal, so the test can go on).
  TTeikeiForm& opened(const QStringList& rows) {
    TTeikeiForm& f = fresh(rows);
    f.show();
    // Waits until the window is exposed, so clicks and key presses reach it.
    if (!QTest::qWaitForWindowExposed(&f)) qFatal("chooser not shown");
    return f;
  }
  // The store file of the current chooser, for side connections.
  QString path() const { return chooser_->Store().FilePath(); }

 private slots:
  // SortColumn is global and survives between tests, so each test starts with no sort remembered.
  void init() { SortColumn = 0; }
  // Same order as in fresh: the chooser before the editor it points to.
  void cleanup() {
    chooser_.reset();
    editor_.reset();
    dir_.reset();
  }

  // Each row: kind code, kind name and the entry the selector shows for them.
  void kindEntry_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry");
    QTest::newRow("kind 5") << 5 << "定型句" << "05 定型句";
    QTest::newRow("kind 0") << 0 << "未分類" << "00 未分類";
    QTest::newRow("kind 42") << 42 << "告知" << "42 告知";
    QTest::newRow("empty name") << 3 << "" << "03 ";
    // "01 " takes 3 bytes, so 252 one-byte letters make 255 bytes, which still fit; a 253rd is
    // cut.
    QTest::newRow("252 bytes fit") << 1 << QString(252, 'a') << "01 " + QString(252, 'a');
    QTest::newRow("253 bytes cut") << 1 << QString(253, 'a') << "01 " + QString(252, 'a');
    // 字 takes 3 bytes in UTF-8: 84 of them make 3 + 252 = 255 bytes, an 85th would make 258, so
    // the cut drops whole characters only.
    QTest::newRow("3-byte characters cut whole") << 1 << QString(90, QChar(u'字'))
                                                 << "01 " + QString(84, QChar(u'字'));
    // 3 + 251 bytes leave room for one more byte; the emoji takes 4, so it is dropped whole, and
    // the b after it with it.
    QTest::newRow("pair not split") << 1 << QString(251, 'a') + QStringLiteral("😀b")
                                    << "01 " + QString(251, 'a');
    // 3 + 250 + 1 byte for e would fit, but its combining accent takes 2 more; e and its mark go
    // together, so both are dropped.
    QTest::newRow("mark stays with its letter")
        << 1 << QString(250, 'a') + QStringLiteral("e\u0301z") << "01 " + QString(250, 'a');
  }
  // Besides the exact text, the entry never exceeds kEntryBytes in UTF-8.
  void kindEntry() {
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, entry);
    const QString made = TEditForm::KindEntry(code, name);
    QCOMPARE(made, entry);
    QVERIFY(made.toUtf8().size() <= TEditForm::kEntryBytes);
  }

  // Each row: the selector's edit text and the code read from it.
  void getKindCode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("entry 05") << "05 定型句" << 5;
    QTest::newRow("all kinds") << "99 全て表示" << 99;
    QTest::newRow("typed 99") << "99" << 99;
    // Only the first two characters are read: "12345" gives 12.
    QTest::newRow("typed 12 and more") << "12345" << 12;
    // Fewer than two characters, or two that are not both digits, give 0, as "5", "" and "7x"
    // show.
    QTest::newRow("one character") << "5" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("not a number") << "ab 挨拶" << 0;
    QTest::newRow("Japanese") << "挨拶" << 0;
    QTest::newRow("digit then letter") << "7x" << 0;
  }
  // The code is read from the edit text of an editable selector, whether or not it names an entry.
  void getKindCode() {
    QFETCH(QString, text);
    QFETCH(int, code);
    QComboBox box;
    box.setEditable(true);
    box.setEditText(text);
    QCOMPARE(TEditForm::GetKindCode(&box), code);
  }

  // Each row: the entries, the code looked for and the index expected, -1 for none.
  void findKindEntry_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    const QStringList kinds = {"01 挨拶", "02 結び", "05 定型句", "10 その他"};
    QTest::newRow("found") << kinds << 5 << 2;
    QTest::newRow("first") << kinds << 1 << 0;
    QTest::newRow("two digits") << kinds << 10 << 3;
    QTest::newRow("none") << kinds << 7 << -1;
    QTest::newRow("empty selector") << QStringList{} << 1 << -1;
    // The leading blank is skipped and 7 is read.
    QTest::newRow("leading blank") << QStringList{"x", " 7 七"} << 7 << 1;
    QTest::newRow("sign") << QStringList{"-3 負"} << -3 << 0;
    // An entry without digits is read as 0, so "挨拶" matches code 0 before "00 零" does.
    QTest::newRow("no digits read as 0") << QStringList{"挨拶", "00 零"} << 0 << 0;
    // With two entries of the same code, the first wins.
    QTest::newRow("first match wins") << QStringList{"04 甲", "04 乙"} << 4 << 0;
  }
  // The out parameter starts with some text, to show that it is overwritten in every case.
  void findKindEntry() {
    QFETCH(QStringList, entries);
    QFETCH(int, code);
    QFETCH(int, index);
    QComboBox box;
    box.addItems(entries);
    QString text = QStringLiteral("前の値");
    QCOMPARE(TEditForm::FindKindEntry(&box, code, text), index);
    // The entry's text when found, an empty string when not.
    QCOMPARE(text, index >= 0 ? entries[index] : QString());
  }

  // Each opening: both selectors refilled, the filter on all kinds, most used first.
  void openingShowsAllByUse() {
    // Kind 77 has no entry; counts 0, 3 and 1.
    TTeikeiForm& f = opened({"1|あ|0", "5|い|3", "77|う|1"});
    QCOMPARE(f.cmbType->currentText(), QStringLiteral("99 全て表示"));
    // The chooser's selector ends with the all-kinds entry and shows it on opening.
    QCOMPARE(f.cmbType->itemText(f.cmbType->count() - 1), QStringLiteral("99 全て表示"));
    // The chooser has the editor's entries plus that one, filled on opening.
    QCOMPARE(f.cmbType->count(), editor_->cmbType->count() + 1);
    QVERIFY(editor_->cmbType->findText(QStringLiteral("05 定型句")) >= 0);
    // By count descending: い with 3, う with 1, あ with 0.
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"い", "う", "あ"}));
    const QTreeWidgetItem* first = f.lstMeisai->topLevelItem(0);
    // The number cell is three digits from 001, the count cell five digits.
    QCOMPARE(first->text(TTeikeiForm::ColNumber), QStringLiteral("001"));
    QCOMPARE(first->text(TTeikeiForm::ColKind), QStringLiteral("05 定型句"));
    QCOMPARE(first->text(TTeikeiForm::ColCount), QStringLiteral("00003"));
    // A kind without an entry shows an empty cell.
    QCOMPARE(RowTitled(f.lstMeisai, "う")->text(TTeikeiForm::ColKind), QString());
    // Body, code and count are out of sight.
    for (int c : {int(TTeikeiForm::ColCode), int(TTeikeiForm::ColMemo), int(TTeikeiForm::ColCount)})
      QVERIFY(f.lstMeisai->isColumnHidden(c));
    for (int c : {int(TTeikeiForm::ColNumber), int(TTeikeiForm::ColKind), int(TTeikeiForm::ColTitle)})
      QVERIFY(!f.lstMeisai->isColumnHidden(c));

    // The next opening starts over: no selection, the filter back on all kinds.
    f.cmbType->setCurrentIndex(0);
    QCOMPARE(Titles(f.lstMeisai), QStringList{"あ"});
    Select(f.lstMeisai, "あ");
    // Closing and showing again refills everything: filter back on all kinds and nothing selected.
    f.reject();
    f.show();
    QCOMPARE(f.cmbType->currentText(), QStringLiteral("99 全て表示"));
    QCOMPARE(Titles(f.lstMeisai).size(), 3);
    QVERIFY(f.lstMeisai->selectedItems().isEmpty());
  }

  // Each row: the text typed or picked in the filter and the titles then listed.
  void filter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("picked 05") << "05 定型句" << QStringList{"五b", "五a"};
    QTest::newRow("typed 05") << "05" << QStringList{"五b", "五a"};
    // 99 lists all by count: 五b with 2, 零 and 一 with 1 in the order they were added, then 五a with
    // 0.
    QTest::newRow("typed 99") << "99" << QStringList{"五b", "零", "一", "五a"};
    // A text that does not read as a code filters on kind 0.
    QTest::newRow("not a number: kind 0") << "ab" << QStringList{"零"};
    QTest::newRow("one character: kind 0") << "5" << QStringList{"零"};
    QTest::newRow("kind without templates") << "03 告知" << QStringList{};
  }
  void filter() {
    QFETCH(QString, text);
    QFETCH(QStringList, titles);
    // Counts 0, 1, 1 and 2 across kinds 5, 0 and 1.
    TTeikeiForm& f = opened({"5|五a|0", "0|零|1", "1|一|1", "5|五b|2"});
    // Typing alone re-filters, without choosing an entry or pressing Enter.
    f.cmbType->setEditText(text);
    QCOMPARE(Titles(f.lstMeisai), titles);
  }

  // Clicks on the headers, one after another, and the order after each.
  void headerClicks_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QList<QStringList>>("orders");
    QTest::addColumn<int>("sortColumn");
    // Loaded by use: cherry(5) Banana(3) apple(2) Äther(1) date(0, a kind without entry).
    // By the user's locale, ignoring case: Ä goes with A, not after z.
    const QStringList byUse = {"cherry", "Banana", "apple", "Äther", "date"};
    // Title ascending, then descending, then the number column ascending, which is the order by
    // use. SortColumn 1 is the number column ascending.
    QTest::newRow("title twice, then №")
        << QList<int>{3, 3, 0}
        << QList<QStringList>{{"apple", "Äther", "Banana", "cherry", "date"},
                              {"date", "cherry", "Banana", "Äther", "apple"},
                              byUse}
        << 1;
    // The number column twice: first ascending, then reversed; -1 is that column descending.
    QTest::newRow("№ twice") << QList<int>{0, 0}
                             << QList<QStringList>{byUse, {"date", "Äther", "apple", "Banana", "cherry"}}
                             << -1;
    // Kind cells: 01 挨拶 ×2, 02 結び, 05 定型句, empty; empty sorts first; ties keep their order.
    QTest::newRow("kind, then kind again")
        << QList<int>{2, 2}
        << QList<QStringList>{{"date", "cherry", "apple", "Banana", "Äther"},
                              {"Äther", "Banana", "cherry", "apple", "date"}}
        << -3;
    // A click on a new column starts ascending even after a title sort; 3 is the kind column
    // ascending.
    QTest::newRow("title then kind starts kind ascending")
        << QList<int>{3, 2}
        << QList<QStringList>{{"apple", "Äther", "Banana", "cherry", "date"},
                              {"date", "apple", "cherry", "Banana", "Äther"}}
        << 3;
  }
  // SortColumn holds the column plus one, positive for ascending and negative for descending, as
  // the rows bear out.
  void headerClicks() {
    QFETCH(QList<int>, clicks);
    QFETCH(QList<QStringList>, orders);
    QFETCH(int, sortColumn);
    // The locale sets the title comparison, so a fixed locale keeps the expected orders the same
    // on every machine.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // The scope guard restores the locale even when a check returns early.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    // Kind 88 has no entry, so date gets an empty kind cell.
    TTeikeiForm& f = opened({"1|apple|2", "2|Banana|3", "1|cherry|5", "5|Äther|1", "88|date|0"});
    for (int i = 0; i < clicks.size(); ++i) {
      ClickHeader(f.lstMeisai, clicks[i]);
      QCOMPARE(Titles(f.lstMeisai), orders[i]);
    }
    QCOMPARE(SortColumn, sortColumn);
  }

  // A reload brings back the order by use; the sort remembered goes on from where it was.
  void reloadKeepsSortColumn() {
    // Loaded by use: b with 2, a with 1, c with 0.
    TTeikeiForm& f = opened({"1|b|2", "1|a|1", "1|c|0"});
    ClickHeader(f.lstMeisai, TTeikeiForm::ColTitle);
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"a", "b", "c"}));
    // A new filter reloads the list, which brings back the order by use.
    f.cmbType->setEditText("01");
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"b", "a", "c"}));
    // The title sort is still remembered as ascending, so this click continues from it and
    // reverses to descending.
    ClickHeader(f.lstMeisai, TTeikeiForm::ColTitle);
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"c", "b", "a"}));
    // Closing and opening again keeps it too.
    f.reject();
    f.show();
    // Closing and opening the chooser keeps the remembered sort as well, so this click reverses
    // again.
    ClickHeader(f.lstMeisai, TTeikeiForm::ColTitle);
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"a", "b", "c"}));
  }

  void previewFollowsSelection() {
    TTeikeiForm& f = opened({"1|一|1|一行目\n二行目", "1|二|0|別の本文"});
    // Selecting a row shows its body in Memo.
    Select(f.lstMeisai, "一");
    QCOMPARE(f.Memo->toPlainText(), QStringLiteral("一行目\n二行目"));
    Select(f.lstMeisai, "二");
    QCOMPARE(f.Memo->toPlainText(), QStringLiteral("別の本文"));
    // Clearing the selection leaves the last body in view.
    f.lstMeisai->clearSelection();
    QCOMPARE(f.Memo->toPlainText(), QStringLiteral("別の本文"));
    QVERIFY(f.Memo->isReadOnly());
  }

  // Choosing raises the count read from the list by one and hands back the body.
  void choose_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("count");
    QTest::newRow("button, count cell 00004") << "button" << 4;
    QTest::newRow("button, count 0") << "button" << 0;
    QTest::newRow("Enter in the list") << "enter" << 12;
    // 99999 is the widest count five digits hold; Enter in the filter field chooses as well.
    QTest::newRow("Enter in the filter field") << "enter-filter" << 99999;
    QTest::newRow("keypad Enter") << "keypad" << 1;
  }
  void choose() {
    QFETCH(QString, how);
    QFETCH(int, count);
    // The body's CR LF has to come back in ChosenText as it was stored.
    TTeikeiForm& f = opened({QStringLiteral("1|選ぶ|%1|本文\r\n二行目").arg(count), "1|他|50"});
    Select(f.lstMeisai, "選ぶ");
    // The count cell holds the stored count in five digits: 4 shows as "00004".
    QCOMPARE(RowTitled(f.lstMeisai, "選ぶ")->text(TTeikeiForm::ColCount),
             QString::asprintf("%05d", count));
    if (how == "button") f.btnOk->click();
    if (how == "enter") QTest::keyClick(f.lstMeisai, Qt::Key_Return);
    if (how == "enter-filter") QTest::keyClick(f.cmbType->lineEdit(), Qt::Key_Return);
    if (how == "keypad") QTest::keyClick(f.lstMeisai, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!f.isVisible());
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QCOMPARE(f.ChosenText, QStringLiteral("本文\r\n二行目"));
    // The stored count is the listed count plus one, while the other template keeps its 50.
    QCOMPARE(StoredCount(path(), "選ぶ"), count + 1);
    QCOMPARE(StoredCount(path(), "他"), 50);
    // Choosing clears the preview and the selection for the next opening.
    QVERIFY(f.Memo->toPlainText().isEmpty());
    QVERIFY(f.lstMeisai->selectedItems().isEmpty());
    // The next opening lists by the new counts.
    f.show();
    // Only where the new count passes 50, here 99999 + 1, does the chosen template lead the
    // reopened list.
    if (count + 1 > 50) QCOMPARE(Titles(f.lstMeisai).first(), QStringLiteral("選ぶ"));
  }

  // A count that cannot be stored does not undo the choice.
  void choiceStandsWhenCountIsRefused() {
    TTeikeiForm& f = opened({"1|一|3|本文"});
    // The trigger refuses every update, so the count cannot be raised.
    Side(path(), {"CREATE TRIGGER NOCOUNT BEFORE UPDATE ON DATATBL BEGIN SELECT RAISE(ABORT, 'disk is full'); END"});
    Select(f.lstMeisai, "一");
    // The refusal is logged as a warning carrying the engine's text; the test fails if that
    // warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*disk is full.*"));
    f.btnOk->click();
    // The choice still stands: accepted, body handed back and count unchanged at 3.
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QCOMPARE(f.ChosenText, QStringLiteral("本文"));
    QCOMPARE(StoredCount(path(), "一"), 3);
  }

  // Kinds are read back from two digits and 99 means all: other codes get no entry.
  void kindsOutsideTwoDigitsSkipped() {
    // The chooser is made but not shown yet, so the kinds written next are read on its first
    // opening.
    TTeikeiForm& f = fresh({});
    // Codes -1, 99 and 120 fall outside 00 to 98, and the OTHER row belongs to another list, so
    // only 0 and 98 get entries.
    Side(path(), {"DELETE FROM CODETBL",
                  "INSERT INTO CODETBL VALUES ('TYPE', -1, '負'), ('TYPE', 0, '零'), ('TYPE', 98, '最後'),"
                  " ('TYPE', 99, '全部'), ('TYPE', 120, '大'), ('OTHER', 5, '別の表')"});
    f.show();
    QStringList entries;
    for (int i = 0; i < editor_->cmbType->count(); ++i) entries << editor_->cmbType->itemText(i);
    QCOMPARE(entries, (QStringList{"00 零", "98 最後"}));
    // The two entries plus the all-kinds entry.
    QCOMPARE(f.cmbType->count(), 3);
  }

  // With no row chosen, nothing is inserted and the chooser stays open; Esc closes it.
  void noChoice_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("open");
    QTest::newRow("button without a row") << "button" << true;
    QTest::newRow("Enter without a row") << "enter" << true;
    QTest::newRow("Esc") << "esc" << false;
    QTest::newRow("Esc with a row") << "esc-row" << false;
    QTest::newRow("close button with a row") << "close" << false;
  }
  void noChoice() {
    QFETCH(QString, how);
    QFETCH(bool, open);
    TTeikeiForm& f = opened({"1|一|1"});
    // A result and text left over from before, to show that neither is touched.
    f.ChosenText = QStringLiteral("前の選択");
    f.setResult(0);
    // The rows named esc-row and close select a row first, so even with a row chosen nothing is
    // taken.
    if (how.endsWith("row") || how == "close") Select(f.lstMeisai, "一");
    if (how == "button") f.btnOk->click();
    if (how == "enter") QTest::keyClick(f.lstMeisai, Qt::Key_Return);
    if (how.startsWith("esc")) QTest::keyClick(f.lstMeisai, Qt::Key_Escape);
    if (how == "close") f.btnCancel->click();
    QCOMPARE(f.isVisible(), open);
    QVERIFY(f.result() != QDialog::Accepted);
    QCOMPARE(f.ChosenText, QStringLiteral("前の選択"));
    // No count is raised without a choice.
    QCOMPARE(StoredCount(path(), "一"), 1);
  }

  // Add, change and delete through the editor, as the user does it.
  void addChangeDelete() {
    // Counts 2 and 0, so the new template will come last.
    TTeikeiForm& f = opened({"1|使った|2", "1|古い|0"});
    // Add.
    AnswerNextModal([&](QWidget* box) {
      QCOMPARE(box, static_cast<QWidget*>(editor_.get()));
      QCOMPARE(box->windowTitle(), QStringLiteral("登録"));
      // The kind is picked by its entry text.
      editor_->cmbType->setCurrentIndex(editor_->cmbType->findText("04 署名"));
      editor_->edtTitle->setText("新しい署名");
      editor_->Memo->setPlainText("一行目\n二行目");
      editor_->btnOk->click();
    }, &f);
    // btnEnter opens the editor to add a template.
    f.btnEnter->click();
    // The new template has count 0 and is the newest, so it comes last.
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"使った", "古い", "新しい署名"}));
    QTreeWidgetItem* added = RowTitled(f.lstMeisai, "新しい署名");
    QCOMPARE(added->text(TTeikeiForm::ColKind), QStringLiteral("04 署名"));
    QCOMPARE(added->text(TTeikeiForm::ColCount), QStringLiteral("00000"));
    QCOMPARE(added->text(TTeikeiForm::ColMemo), QStringLiteral("一行目\n二行目"));
    const QString code = added->text(TTeikeiForm::ColCode);
    QCOMPARE(code.size(), 13);
    // The new row is selected, so the user sees it at the end of the list.
    QCOMPARE(f.lstMeisai->selectedItems().value(0), added);
    QCOMPARE(f.Memo->toPlainText(), QStringLiteral("一行目\n二行目"));

    // Change, by a double click: the code and the count stay.
    Select(f.lstMeisai, "使った");
    const QString usedCode = RowTitled(f.lstMeisai, "使った")->text(TTeikeiForm::ColCode);
    // Armed before the double click, which blocks in the editor until answered.
    AnswerNextModal([&](QWidget* box) {
      QCOMPARE(box->windowTitle(), QStringLiteral("変更"));
      QCOMPARE(editor_->edtTitle->text(), QStringLiteral("使った"));
      // The editor opens with the title filled and fully selected, and the kind on the row's
      // entry.
      QCOMPARE(editor_->edtTitle->selectedText(), QStringLiteral("使った"));
      QCOMPARE(editor_->cmbType->currentText(), QStringLiteral("01 挨拶"));
      editor_->edtTitle->setText("直した");
      editor_->cmbType->setCurrentIndex(editor_->cmbType->findText("02 結び"));
      editor_->btnOk->click();
    }, &f);
    QTreeWidgetItem* used = RowTitled(f.lstMeisai, "使った");
    const QRect rect = f.lstMeisai->visualItemRect(used);
    // A click, then a double click on the centre of the row in viewport coordinates.
    QTest::mouseClick(f.lstMeisai->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(f.lstMeisai->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    // A double click opens the editor to change, so the chooser stays open.
    QVERIFY(f.isVisible());  // a double click changes, it does not choose
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"直した", "古い", "新しい署名"}));
    // Same code and the same count of 2, while title and kind change.
    QCOMPARE(RowTitled(f.lstMeisai, "直した")->text(TTeikeiForm::ColCode), usedCode);
    QCOMPARE(RowTitled(f.lstMeisai, "直した")->text(TTeikeiForm::ColKind), QStringLiteral("02 結び"));
    QCOMPARE(StoredCount(path(), "直した"), 2);
    QCOMPARE(f.lstMeisai->selectedItems().value(0), RowTitled(f.lstMeisai, "直した"));

    // Delete: at once, without a question.
    Select(f.lstMeisai, "古い");
    f.btnDelete->click();
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"直した", "新しい署名"}));

    // Without a row, change and delete do nothing.
    f.lstMeisai->clearSelection();
    f.btnEdit->click();
    f.btnDelete->click();
    QCOMPARE(Titles(f.lstMeisai).size(), 2);
  }

  // A new template is listed after every template that was chosen at least once.
  void newTemplateAfterChosenOnes() {
    // Three templates at count 0, of which two get chosen once each.
    TTeikeiForm& f = opened({"1|甲|0", "1|乙|0", "1|丙|0"});
    // Each choice raises a count to 1 and closes the chooser, so it is shown again for the next.
    for (const char* title : {"丙", "乙"}) {
      Select(f.lstMeisai, QString::fromUtf8(title));
      f.btnOk->click();
      f.show();
    }
    // No kind is picked, so the editor's default entry is used.
    AnswerNextModal([&](QWidget*) {
      editor_->edtTitle->setText("新");
      editor_->Memo->setPlainText("新しい本文");
      editor_->btnOk->click();
    }, &f);
    f.btnEnter->click();
    const QStringList titles = Titles(f.lstMeisai);
    QCOMPARE(titles.size(), 4);
    // With count 0, the new template follows both templates that were chosen once.
    QVERIFY(titles.indexOf("新") > titles.indexOf("丙"));
    QVERIFY(titles.indexOf("新") > titles.indexOf("乙"));
  }

  // A template that went away behind the chooser's back: "失敗しました", list unchanged.
  void changeOfVanishedTemplate() {
    // Both templates have count 0, in the order added.
    TTeikeiForm& f = opened({"1|消える|0", "1|残る|0"});
    Select(f.lstMeisai, "消える");
    // The row vanishes through a side connection while the chooser still lists it.
    Side(path(), {"DELETE FROM DATATBL WHERE TITLE = '消える'"});
    QString text;
    QString buttons;
    // The first modal after the edit click is a message box, not the editor: the read of the row
    // fails before the editor opens.
    AnswerNextModal([&](QWidget* box) {
      auto* message = qobject_cast<QMessageBox*>(box);
      QVERIFY(message);
      text = message->text();
      // The number of buttons the box shows, kept as text to compare after it closes.
      buttons = QString::number(message->buttons().size());
      message->button(QMessageBox::Ok)->click();
    }, &f);
    f.btnEdit->click();
    QCOMPARE(text, QStringLiteral("失敗しました"));
    QCOMPARE(buttons, QStringLiteral("1"));
    // The list is not reloaded after the failure, so the vanished row is still there.
    QCOMPARE(Titles(f.lstMeisai), (QStringList{"消える", "残る"}));
  }

  // A store that refuses the new template: the user is told, and the editor comes back
  // with everything that was written.
  void refusedAddKeepsInput() {
    // One template, and a trigger that refuses every insert.
    TTeikeiForm& f = opened({"1|一|0"});
    Side(path(), {"CREATE TRIGGER NOWRITE BEFORE INSERT ON DATATBL BEGIN SELECT RAISE(ABORT, 'disk is full'); END"});
    QString warning;
    QString titleAgain;
    QString bodyAgain;
    QString kindAgain;
    // Answers the editor; each later answer is armed inside the step before the action that opens
    // the next modal, since that action blocks.
    AnswerNextModal([&](QWidget*) {
      editor_->cmbType->setCurrentIndex(editor_->cmbType->findText("03 告知"));
      editor_->edtTitle->setText("大事な告知");
      editor_->Memo->setPlainText("長い\n本文");
      editor_->btnOk->click();
      // The warning comes up over the editor, which is skipped.
      AnswerNextModal([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        QVERIFY(message);
        warning = message->text();
        // After the warning closes the editor opens again; the message box may still be reported
        // as modal, so it is skipped.
        AnswerNextModal([&](QWidget*) {
          titleAgain = editor_->edtTitle->text();
          bodyAgain = editor_->Memo->toPlainText();
          kindAgain = editor_->cmbType->currentText();
          // Rejecting ends the loop of editor and warning.
          editor_->reject();
        }, message);
        message->accept();
      }, editor_.get());
    }, &f);
    f.btnEnter->click();
    QVERIFY2(warning.contains("disk is full"), qPrintable(warning));
    QCOMPARE(titleAgain, QStringLiteral("大事な告知"));
    QCOMPARE(bodyAgain, QStringLiteral("長い\n本文"));
    QCOMPARE(kindAgain, QStringLiteral("03 告知"));
    // The refused template never reaches the list.
    QCOMPARE(Titles(f.lstMeisai), QStringList{"一"});
  }

  // A load runs nothing else in between: a change of filter queued meanwhile loads after
  // it, and the list ends up matching the filter.
  void loadRunsNothingElseMeanwhile() {
    // Counts 3, 2 and 1 over kinds 1 and 5.
    TTeikeiForm& f = opened({"1|一|3", "5|五|2", "1|二|1"});
    bool changedDuringLoad = false;
    bool loaded = false;
    // Queued before the load: if the load let events through, this would run during it and see
    // loaded still false.
    QTimer::singleShot(0, [&] {
      changedDuringLoad = !loaded;
      f.cmbType->setCurrentIndex(f.cmbType->findText("05 定型句"));
    });
    // Loaded by hand, outside any event loop pass.
    f.FillTeikeiList(f.lstMeisai);
    loaded = true;
    // The load ran to the end with all three rows before the queued change ran.
    QCOMPARE(f.lstMeisai->topLevelItemCount(), 3);
    // The queued filter change then runs in QTRY's event loop and reloads the list with kind 5
    // only.
    QTRY_COMPARE(Titles(f.lstMeisai), QStringList{"五"});
    QVERIFY(!changedDuringLoad);
  }

  // A broken store: the message, then a chooser that opens empty and closes.
  void brokenStoreOpensEmpty() {
    // Built by hand instead of through fresh, since seeding would fail on this file.
    chooser_.reset();
    editor_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    // 512 bytes that are not a template store, put where the store expects its file.
    QFile junk(dir_->filePath("TEIKEI.ABS"));
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(512, 'j'));
    junk.close();
    editor_ = std::make_unique<TEditForm>();
    chooser_ = std::make_unique<TTeikeiForm>(dir_->path(), editor_.get());
    QString text;
    // Answers whatever modal comes up; the message is read only when it is a message box.
    AnswerNextModal([&](QWidget* box) {
      if (auto* m = qobject_cast<QMessageBox*>(box)) text = m->text();
      box->close();
    });
    // Showing the chooser opens the store, which fails and brings up the message.
    chooser_->show();
    QTRY_VERIFY(!text.isEmpty());
    // The message names the store file.
    QVERIFY(text.contains("TEIKEI.ABS"));
    // The chooser opens empty, with the filter on all kinds.
    QCOMPARE(chooser_->lstMeisai->topLevelItemCount(), 0);
    QCOMPARE(chooser_->cmbType->currentText(), QStringLiteral("99 全て表示"));
    QTest::keyClick(chooser_->lstMeisai, Qt::Key_Escape);
    QVERIFY(!chooser_->isVisible());
  }

  // ---- editor ----

  void editorModes_data() {
    // Each row: editor mode, caption, and the title, body and kind entry shown for the record.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("kind");
    // Mode 1 adds: empty title and body, the first kind entry.
    QTest::newRow("add") << 1 << "登録" << "" << "" << "01 挨拶";
    // Mode 2 changes: the record's fields, the body stored with CR LF.
    QTest::newRow("change") << 2 << "変更" << "結びの題" << "一\r\n二" << "02 結び";
    // A kind with no entry leaves the selector's text empty.
    QTest::newRow("change, kind without entry") << 2 << "変更" << "迷子" << "本文" << "";
  }
  void editorModes() {
    QFETCH(int, mode);
    QFETCH(QString, caption);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, kind);
    // Opening the chooser once fills the editor's kind entries; it is closed again at once.
    TTeikeiForm& f = opened({});  // fills the editor's kinds
    f.reject();
    // Fields in order: code, title, body, kind, count; the kind comes from the entry's two digits,
    // or 77 when no entry is given.
    f.TeikeiRecord = TABLE_INFO{"4150101000000", title, body, kind.isEmpty() ? 77 : kind.left(2).toInt(), 9};
    // Text left from an earlier use, which the editor must replace when shown.
    editor_->edtTitle->setText("前回の入力");
    // Tag chooses the mode the editor opens in.
    editor_->Tag = mode;
    editor_->show();
    // Waits for the editor to be active, so focus can be checked.
    QVERIFY(QTest::qWaitForWindowActive(editor_.get()));
    QCOMPARE(editor_->windowTitle(), caption);
    QCOMPARE(editor_->btnOk->text(), caption);
    QCOMPARE(editor_->edtTitle->text(), title);
    QCOMPARE(editor_->edtTitle->selectedText(), title);
    // The body shows LF where the record has CR LF.
    QCOMPARE(editor_->Memo->toPlainText(), QString(body).replace("\r\n", "\n"));
    QCOMPARE(editor_->cmbType->currentText(), kind);
    // Focus starts in the title field.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor_->edtTitle));

    // Round trip: what is shown is gathered back, line breaks included.
    TABLE_INFO back;
    // Gathers what the editor shows back into a record.
    editor_->GatherTeikei(back);
    QCOMPARE(back.TITLE, title);
    // The gathered body matches the record's lines, so the breaks survive the round trip.
    QCOMPARE(back.MEMO.split('\n'), body.split("\r\n"));
    // Count 0 although the record held 9.
    QCOMPARE(back.COUNT, 0);
    // A change keeps the record's code; an add makes a new 13-character one.
    if (mode == 2) QCOMPARE(back.CODE, QStringLiteral("4150101000000"));
    else QCOMPARE(back.CODE.size(), 13);
    editor_->reject();
  }

  // Confirming moves the focus to the first field at fault: title, body, kind.
  void editorChecks_data() {
    // Each row: title, body, kind text, and the name of the field that should get the focus.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("focus");  // empty: accepted
    QTest::newRow("no title") << "" << "本文" << "01 挨拶" << "edtTitle";
    QTest::newRow("no title, no body") << "" << "" << "01 挨拶" << "edtTitle";
    QTest::newRow("no body") << "題" << "" << "01 挨拶" << "Memo";
    // "07" reads as a code, but no entry starts with it.
    QTest::newRow("kind text names no entry") << "題" << "本文" << "07" << "cmbType";
    QTest::newRow("no kind") << "題" << "本文" << "" << "cmbType";
    QTest::newRow("entry typed exactly") << "題" << "本文" << "03 告知" << "";
    // Blank characters count as filled in.
    QTest::newRow("blanks count as filled") << "　" << " " << "01 挨拶" << "";
  }
  void editorChecks() {
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, kind);
    QFETCH(QString, focus);
    // Opening the chooser once fills the editor's kind entries.
    TTeikeiForm& f = opened({});
    f.reject();
    // Mode 1: add.
    editor_->Tag = 1;
    editor_->show();
    QVERIFY(QTest::qWaitForWindowActive(editor_.get()));
    editor_->edtTitle->setText(title);
    editor_->Memo->setPlainText(body);
    // The kind is typed as text, not picked from the entries.
    editor_->cmbType->setEditText(kind);
    editor_->btnOk->click();
    if (focus.isEmpty()) {
      QVERIFY(!editor_->isVisible());
      QCOMPARE(editor_->result(), int(QDialog::Accepted));
      // On acceptance the editor hands the record to the chooser's TeikeiRecord, with count 0.
      QCOMPARE(f.TeikeiRecord.TITLE, title);
      QCOMPARE(f.TeikeiRecord.MEMO, body);
      QCOMPARE(f.TeikeiRecord.TYPE, kind.left(2).toInt());
      QCOMPARE(f.TeikeiRecord.COUNT, 0);
    } else {
      QVERIFY(editor_->isVisible());
      // The focus may land on a child of the field, such as an inner widget of the body, so its
      // parent's name is accepted too.
      QWidget* focused = QApplication::focusWidget();
      QVERIFY(focused);
      const bool inside = focused->objectName() == focus ||
                          (focused->parentWidget() && focused->parentWidget()->objectName() == focus);
      QVERIFY2(inside, qPrintable(focused->objectName()));
      editor_->reject();
    }
  }

  void editorEscAndEnter() {
    // One template already stored, to check that nothing is added.
    TTeikeiForm& f = opened({"1|一|0"});
    f.reject();
    editor_->Tag = 1;
    editor_->show();
    QVERIFY(QTest::qWaitForWindowActive(editor_.get()));
    editor_->edtTitle->setText("題");
    editor_->Memo->setPlainText("本文");
    // Return in the title field does not confirm the dialog.
    QTest::keyClick(editor_->edtTitle, Qt::Key_Return);  // no effect at the dialog level
    QVERIFY(editor_->isVisible());
    editor_->Memo->setFocus();
    // Return in the body adds a line break instead of confirming.
    QTest::keyClick(editor_->Memo, Qt::Key_Return);  // a new line in the body
    QVERIFY(editor_->isVisible());
    QCOMPARE(editor_->Memo->toPlainText().count('\n'), 1);
    // Esc rejects the editor from any field.
    QTest::keyClick(editor_->Memo, Qt::Key_Escape);
    QVERIFY(!editor_->isVisible());
    QCOMPARE(editor_->result(), int(QDialog::Rejected));
    // Still only the one template in the file.
    QCOMPARE(Side(path(), {"SELECT COUNT(*) FROM DATATBL"}), QStringList{"1"});
  }

  // With no kinds in the store nothing can be confirmed.
  void editorWithoutKinds() {
    // The kinds are removed before the first opening, so the editor gets no entries.
    TTeikeiForm& f = fresh({});
    Side(path(), {"DELETE FROM CODETBL"});
    f.show();
    f.reject();
    QCOMPARE(editor_->cmbType->count(), 0);
    editor_->Tag = 1;
    editor_->show();
    editor_->edtTitle->setText("題");
    editor_->Memo->setPlainText("本文");
    // Title and body are filled, but without a kind confirming is refused and the editor stays.
    editor_->btnOk->click();
    QVERIFY(editor_->isVisible());
    editor_->reject();
  }
};

// ======================================================================== insertion

class TestTeikeiInsertion : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // The main window's store, made in the same DATA folder as the templates.
  std::unique_ptr<Database> store_;
  // The main window whose focused control the template goes into.
  std::unique_ptr<TMainForm> window_;
  // QPointer becomes null if the page is destroyed, instead of dangling.
  QPointer<QWidget> page_;
  // Controls by name, so the data rows can name their target.
  QHash<QString, QPointer<QWidget>> controls_;

  // The writer page's body is looked up by its object name.
  QsciScintilla* body() const { return page_->findChild<QsciScintilla*>(QStringLiteral("RichEdit")); }

  // Picks the template with this title in the chooser that is about to open.
  void chooseNext(const QString& title, bool viaEnter = false) {
    AnswerNextModal([title, viaEnter](QWidget* box) {
      // The modal answered has to be the global chooser.
      QCOMPARE(box, static_cast<QWidget*>(TeikeiForm));
      Select(TeikeiForm->lstMeisai, title);
      if (viaEnter) QTest::keyClick(TeikeiForm->lstMeisai, Qt::Key_Return);
      else TeikeiForm->btnOk->click();
    });
  }

 private slots:
  // Order matters: the store opens, then the dialog forms, then the template forms on the same
  // folder, seeded before the window exists.
  void initTestCase() {
    dir_ = std::make_unique<QTemporaryDir>();
    store_ = std::make_unique<Database>(dir_->filePath("DATA"));
    store_->OpenStore();
    CreateDialogForms();
    CreateTeikeiForms(dir_->filePath("DATA"));
    // Two templates: 挨拶文 with two lines and 追記 with a short marker.
    Seed(TeikeiForm->Store(), {"1|挨拶文|0|こんにちは。\n今日の話題です。", "5|追記|0|【追記】"});
    window_ = std::make_unique<TMainForm>(store_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // One writer page, whose body and layout are used below.
    window_->AddPage(PAGE_WRITER, QString());
    page_ = window_->Pages().value(0);
    QVERIFY(page_ && body());
    // The writer page's title field (made here while the page is a bare editor), two
    // selectors, and the list pane's search field.
    auto* title = page_->findChild<QLineEdit*>("edtTitle");
    QList<QWidget*> added;
    // A title field is added only if the page has none.
    if (!title) {
      title = new QLineEdit(page_);
      title->setObjectName("edtTitle");
      added << title;
    }
    auto* site = new QComboBox(page_);
    site->setObjectName("cmbSite");
    site->setEditable(true);
    site->addItems({"ブログA", "ブログB"});
    auto* plain = new QComboBox(page_);
    plain->setObjectName("cmbPlain");
    plain->addItems({"一", "二"});
    added << site << plain;
    // The extra controls go at the top of the page's layout when that is a box layout.
    if (auto* box = qobject_cast<QBoxLayout*>(page_->layout()))
      for (QWidget* w : added) box->insertWidget(0, w);
    for (QWidget* w : added) w->show();
    // The list pane's search field when the pane is open, else one in the side bar.
    window_->sFrameBar1->show();
    auto* find = window_->findChild<QLineEdit*>("edtFind");
    // A search field in the side bar is used when the list pane has none visible.
    if (!find || !find->isVisibleTo(window_.get())) {
      find = new QLineEdit(window_->sFrameBar1);
      if (window_->sFrameBar1->layout()) window_->sFrameBar1->layout()->addWidget(find);
      find->show();
    }
    // Each target control by name for the data rows.
    controls_ = {{"RichEdit", body()}, {"edtTitle", title}, {"edtFind", find},
                 {"cmbSite", site}, {"cmbPlain", plain}};
  }
  // A modal dialog that closed leaves the main window to be activated again.
  void init() {
    // After a modal dialog closes the main window has to be active again, or focus checks fail.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  // In reverse order of setup: the window before the forms and the forms before the store.
  void cleanupTestCase() {
    window_.reset();
    DestroyTeikeiForms();
    DestroyDialogForms();
    store_.reset();
  }

  // Each row: target control, its text before, selection, expected text after, and whether Return
  // chooses.
  void targets_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("before");
    // Column positions on the first line; -1 puts the caret at selTo without a selection.
    QTest::addColumn<int>("selFrom");  // -1: caret at selTo
    QTest::addColumn<int>("selTo");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("viaEnter");
    const QString tmpl = QStringLiteral("こんにちは。\n今日の話題です。");
    // The caret sits after 前文。, so the template goes between the two sentences.
    QTest::newRow("body: at the caret") << "RichEdit" << "前文。後文。" << -1 << 3
                                        << "前文。" + tmpl + "後文。" << false;
    // The selection covers 消す。 and is replaced.
    QTest::newRow("body: selection replaced") << "RichEdit" << "前文。消す。後文。" << 3 << 6
                                              << "前文。" + tmpl + "後文。" << false;
    QTest::newRow("body: empty, by Enter") << "RichEdit" << "" << -1 << 0 << tmpl << true;
    // In a line edit the whole text is replaced, wherever the caret or selection is.
    QTest::newRow("title: whole text replaced") << "edtTitle" << "前の題" << -1 << 1 << tmpl << false;
    QTest::newRow("search field: whole text replaced") << "edtFind" << "検索語" << 0 << 2 << tmpl << false;
    // Combo boxes, editable or not, are left unchanged.
    QTest::newRow("selector edit part: not a target") << "cmbSite" << "ブログA" << -1 << 0 << "ブログA" << false;
    QTest::newRow("plain selector: not a target") << "cmbPlain" << "一" << -1 << 0 << "一" << false;
  }
  void targets() {
    QFETCH(QString, target);
    QFETCH(QString, before);
    QFETCH(int, selFrom);
    QFETCH(int, selTo);
    QFETCH(QString, after);
    QFETCH(bool, viaEnter);
    // The count is checked in the file, which the chooser writes to.
    const QString file = TeikeiForm->Store().FilePath();
    const int countBefore = StoredCount(file, "挨拶文");
    QWidget* control = controls_.value(target);
    QVERIFY(control);
    control->setFocus();
    // The focus may land on a child of the control, such as a combo box's line edit.
    QTRY_VERIFY(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
    std::function<QString()> text;
    if (auto* editor = qobject_cast<QsciScintilla*>(control)) {
      editor->setText(before);
      if (selFrom < 0) editor->setCursorPosition(0, selTo);
      else editor->setSelection(0, selFrom, 0, selTo);
      // Line ends are made LF, so the editor's line-end mode does not change the comparison.
      text = [editor] { return editor->text().replace("\r\n", "\n"); };
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(before);
      if (selFrom >= 0) edit->setSelection(selFrom, selTo - selFrom);
      text = [edit] { return edit->text(); };
    } else if (auto* box = qobject_cast<QComboBox*>(control)) {
      box->setCurrentText(before);
      text = [box] { return box->currentText(); };
    }
    // Armed before the trigger, which blocks in the chooser's exec().
    chooseNext("挨拶文", viaEnter);
    window_->acTeikei->trigger();
    QCOMPARE(text(), after);
    // The count rises by one even for combo boxes, where nothing is inserted.
    QCOMPARE(StoredCount(file, "挨拶文"), countBefore + 1);  // raised even when not inserted
  }

  // The ribbon button runs it as well, and leaves the focus where it was.
  void ribbonButton() {
    // Text "X", caret at its end.
    QsciScintilla* editor = body();
    editor->setText("X");
    editor->setFocus();
    editor->setCursorPosition(0, 1);
    QTRY_VERIFY(editor->hasFocus());
    // Armed before the click, which blocks in the chooser.
    chooseNext("追記");
    QVERIFY(window_->btnTeikei->isVisible());
    QTest::mouseClick(window_->btnTeikei, Qt::LeftButton);
    // The template is inserted at the caret of the control that had the focus before the click.
    QCOMPARE(editor->text(), QStringLiteral("X【追記】"));
  }

  // Each row: a way to leave the chooser without choosing.
  void cancelInsertsNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("閉じる") << "close";
    QTest::newRow("title bar") << "titlebar";
  }
  void cancelInsertsNothing() {
    QFETCH(QString, how);
    // The title field, whose text must stay as it is.
    auto* title = qobject_cast<QLineEdit*>(controls_.value("edtTitle").data());
    title->setText("そのまま");
    title->setFocus();
    QTRY_VERIFY(title->hasFocus());
    // Leftover text, to show that cancelling leaves ChosenText alone.
    TeikeiForm->ChosenText = "前の選択";
    AnswerNextModal([how](QWidget*) {
      Select(TeikeiForm->lstMeisai, "挨拶文");
      if (how == "esc") QTest::keyClick(TeikeiForm->lstMeisai, Qt::Key_Escape);
      if (how == "close") TeikeiForm->btnCancel->click();
      if (how == "titlebar") TeikeiForm->close();
    });
    // Called directly, it opens the chooser modally and blocks until the answer closes it.
    window_->acTeikeiExecute();
    QCOMPARE(title->text(), QStringLiteral("そのまま"));
    QCOMPARE(TeikeiForm->ChosenText, QStringLiteral("前の選択"));
  }

  // Without a focused control in the main window the chooser does not open.
  void noFocusNoChooser() {
    // Clears the focus so the main window has no focused control.
    QWidget* focused = window_->focusWidget();
    if (focused) focused->clearFocus();
    QVERIFY(!window_->focusWidget());
    int shown = 0;
    // Counts Show events on the chooser, to see whether it opens at all.
    struct Spy : QObject {
      int* n;
      explicit Spy(int* count) : n(count) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) ++*n;
        return false;
      }
    } spy(&shown);
    GetTeikeiForm()->installEventFilter(&spy);
    // If the chooser did open, it is rejected after 200 ms so the test cannot hang.
    QTimer::singleShot(200, [] {
      if (QApplication::activeModalWidget() == TeikeiForm) TeikeiForm->reject();
    });
    window_->acTeikeiExecute();
    // The filter is removed before the spy goes out of scope.
    TeikeiForm->removeEventFilter(&spy);
    QCOMPARE(shown, 0);
  }
};

// Runs the three test classes in turn on one QApplication.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int status = 0;
  {
    TestTeikeiStore store;
    // qExec returns the number of failures; OR-ing keeps the status non-zero if any class failed.
    status |= QTest::qExec(&store, argc, argv);
  }
  {
    // Each object lives in a block of its own, so it is destroyed before the next class starts.
    TestTeikeiForms forms;
    status |= QTest::qExec(&forms, argc, argv);
  }
  {
    TestTeikeiInsertion insertion;
    status |= QTest::qExec(&insertion, argc, argv);
  }
  return status;
}

#include "tst_teikei.moc"
