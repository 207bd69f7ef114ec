#include "frameBlogList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScopeGuard>

#include "CODEDEF.h"
#include "dialog.h"
#include "ui_frameBlogList.h"

namespace {

QString TrimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

// Shows a busy cursor while a long read runs.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TFrameBlog::TFrameBlog(const AppContext& context, QWidget* parent)
    : QWidget(parent), ui(new Ui::TFrameBlog), context_(context) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("FrameBlog"));
  ui->rbTest->setProperty("Tag", 0);
  ui->rbPost->setProperty("Tag", 1);
  connect(ui->rbTest, &QRadioButton::clicked, this, &TFrameBlog::rbStateClick);
  connect(ui->rbPost, &QRadioButton::clicked, this, &TFrameBlog::rbStateClick);
  connect(ui->btnUpdate, &QPushButton::clicked, this, &TFrameBlog::btnUpdateClick);
  connect(ui->btnFind, &QPushButton::clicked, this, &TFrameBlog::btnFindClick);
  connect(ui->lstMeisai, &QListWidget::itemDoubleClicked, this, &TFrameBlog::lstMeisaiDblClick);
  ui->edtFind->installEventFilter(this);
}

TFrameBlog::~TFrameBlog() { delete ui; }

QListWidget* TFrameBlog::lstMeisai() const { return ui->lstMeisai; }
QRadioButton* TFrameBlog::rbTest() const { return ui->rbTest; }
QRadioButton* TFrameBlog::rbPost() const { return ui->rbPost; }
QPushButton* TFrameBlog::btnUpdate() const { return ui->btnUpdate; }
QPushButton* TFrameBlog::btnFind() const { return ui->btnFind; }
QLineEdit* TFrameBlog::edtFind() const { return ui->edtFind; }

void TFrameBlog::ShowRows(const QList<ListRow>& rows) {
  ui->lstMeisai->setUpdatesEnabled(false);
  ui->lstMeisai->clear();
  MemoCodes.clear();
  QStringList titles;
  titles.reserve(rows.size());
  MemoCodes.reserve(rows.size());
  for (const ListRow& row : rows) {
    titles.append(row.title);
    MemoCodes.append(row.code);
  }
  ui->lstMeisai->addItems(titles);
  ui->lstMeisai->setUpdatesEnabled(true);
}

void TFrameBlog::FillMemoList(int state) {
  if (!context_.store) return;
  try {
    BusyCursor busy;
    const QList<ListRow> rows = context_.store->FillMemoList(state);
    ShowRows(rows);
  } catch (const StoreError& e) {
    ShowRows({});
    QMessageBox::critical(this, QStringLiteral("Quillet"), e.text);
  }
}

void TFrameBlog::rbStateClick() {
  auto* button = qobject_cast<QRadioButton*>(sender());
  FillMemoList(button ? button->property("Tag").toInt() : 0);
}

void TFrameBlog::btnUpdateClick() {
  FillMemoList(ui->rbPost->isChecked() ? 1 : 0);
}

void TFrameBlog::btnFindClick() {
  const QString word = TrimBlanks(ui->edtFind->text());
  if (word.isEmpty() || !context_.store) return;
  try {
    BusyCursor busy;
    const QList<ListRow> rows = context_.store->FindMemos(word);
    ShowRows(rows);
  } catch (const StoreError& e) {
    // The previous list stays.
    QMessageBox::critical(this, QStringLiteral("Quillet"), e.text);
    return;
  }
  if (context_.notices) context_.notices->ShowNotice(QStringLiteral("フリーワードで原稿を検索しました"), 0);
}

bool TFrameBlog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->edtFind && event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) ui->btnFind->setFocus();
  }
  return QWidget::eventFilter(watched, event);
}

void TFrameBlog::lstMeisaiDblClick() {
  const int row = ui->lstMeisai->currentRow();
  if (row < 0 || row >= MemoCodes.size() || !ui->lstMeisai->currentItem()->isSelected()) return;
  PageHost* host = context_.host;
  if (!host) return;
  const QString code = MemoCodes[row];
  // A manuscript already open in a page is shown there, never opened twice.
  const QList<Page*> pages = host->OpenPages();
  for (int i = 0; i < pages.size(); ++i) {
    if (pages[i]->StoredCode() == code) {
      host->ActivatePage(i);
      return;
    }
  }
  host->AddPage(PAGE_WRITER, code);
}
