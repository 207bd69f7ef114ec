/*
 * Implements the template editor dialog. The constructor binds the designer widgets to public
 * pointers and fixes the fonts and the size. showEvent runs FormShow, which fills the fields for
 * add or change mode. btnOkClick gathers the fields into *Record and accepts only when a title, a
 * body and a listed kind are all present. The static kind helpers build and read the "NN name"
 * entries of a kind selector, and the chooser uses them as well.
 */
#include "editTeikei.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBoundaryFinder>

#include "combolist.h"
#include "ui_editTeikei.h"

namespace {

QFont FormFont(const char* family, int pixels) {
  QFont font{QString::fromLatin1(family)};
  font.setPixelSize(pixels);
  return font;
}

// The number at the start of an entry, read the way the kinds were always read back:
// blanks and a sign may lead, digits end at the first other character, none give 0.
qint32 LeadingNumber(QStringView head) {
  qsizetype i = 0;
  while (i < head.size() && (head[i] == QLatin1Char(' ') || head[i] == QLatin1Char('\t'))) ++i;
  bool negative = false;
  if (i < head.size() && (head[i] == QLatin1Char('+') || head[i] == QLatin1Char('-'))) {
    negative = head[i] == QLatin1Char('-');
    ++i;
  }
  qint32 value = 0;
  // Digits build up from left to right: for "-07" the sign is skipped, value goes 0 then 7, and
  // the result is -7. FindKindEntry passes only two characters, so at most two digits are read.
  for (; i < head.size() && head[i] >= QLatin1Char('0') && head[i] <= QLatin1Char('9'); ++i)
    value = value * 10 + (head[i].unicode() - u'0');
  return negative ? -value : value;
}

}  // namespace

TEditForm::TEditForm(QWidget* parent) : QDialog(parent), ui(new Ui::TEditForm) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("EditForm"));
  Label1 = ui->Label1;
  Label2 = ui->Label2;
  Label3 = ui->Label3;
  cmbType = ui->cmbType;
  ReleaseListStyleData(cmbType);
  // The typed-in field of the kind box answers a screen reader with its label's caption.
  if (cmbType->lineEdit()) cmbType->lineEdit()->setAccessibleName(QStringLiteral("定型文の種類"));
  edtTitle = ui->edtTitle;
  Memo = ui->Memo;
  edtCode = ui->edtCode;
  Panel1 = ui->Panel1;
  btnCancel = ui->btnCancel;
  btnOk = ui->btnOk;
  // Record starts on the dialog's own record, so it is set even before a chooser points it at its
  // TeikeiRecord.
  Record = &ownRecord_;

  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(854, 567);
  const QFont gothic = FormFont("IPAGothic", 15);
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                     static_cast<QWidget*>(Label3), static_cast<QWidget*>(cmbType),
                     static_cast<QWidget*>(edtTitle), static_cast<QWidget*>(Memo)})
    w->setFont(gothic);
  const QFont buttons = FormFont("IPAPGothic", 16);
  btnCancel->setFont(buttons);
  btnOk->setFont(buttons);
  cmbType->setCompleter(nullptr);
  // Only the chooser's entries are kinds; the selector never learns typed text.
  cmbType->setInsertPolicy(QComboBox::NoInsert);
  edtCode->hide();

  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnOk, &QPushButton::clicked, this, &TEditForm::btnOkClick);
  edtTitle->installEventFilter(this);
}

TEditForm::~TEditForm() { delete ui; }

QString TEditForm::KindEntry(qint32 code, const QString& name) {
  // For codes 0 to 99 the prefix is two digits and a space; for example 5 gives "05 ", three bytes
  // of UTF-8, which leaves 252 bytes for the name.
  const QString prefix = QString::asprintf("%02d ", code);
  const qsizetype budget = kEntryBytes - prefix.toUtf8().size();
  if (name.toUtf8().size() <= budget) return prefix + name;
  // Cut where a whole character (with its combining marks) ends.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
  qsizetype keep = 0;
  qsizetype bytes = 0;
  qsizetype from = 0;
  // toNextBoundary returns -1 past the end of the text, which ends the loop; keep is the end of
  // the last cluster that still fit. With a budget of 252 and three-byte characters, 84 characters
  // are kept.
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
    bytes += name.mid(from, at - from).toUtf8().size();
    if (bytes > budget) break;
    keep = at;
    from = at;
  }
  return prefix + name.left(keep);
}

qint32 TEditForm::GetKindCode(const QComboBox* selector) {
  const QString text = selector->currentText();
  // A lone "5" gives 0. toInt fails on two characters that are not a number, such as "ab", and
  // that also gives 0.
  if (text.size() < 2) return 0;
  bool ok = false;
  const qint32 code = text.left(2).toInt(&ok);
  return ok ? code : 0;
}

int TEditForm::FindKindEntry(const QComboBox* selector, qint32 code, QString& text) {
  for (int i = 0; i < selector->count(); ++i) {
    const QString entry = selector->itemText(i);
    // Unlike GetKindCode, this reads with LeadingNumber, so an entry starting "7x" matches code 7
    // and one starting with letters matches 0.
    if (LeadingNumber(QStringView(entry).left(2)) == code) {
      text = entry;
      return i;
    }
  }
  text.clear();
  return -1;
}

int TEditForm::SelectedKindEntry() const {
  // Exact, case-sensitive match: typed text that differs from every entry gives -1, and btnOkClick
  // refuses it.
  return cmbType->findText(cmbType->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TEditForm::ClearFields() {
  // Index -1 first empties the shown text; then the first entry, if there is one, is chosen so a
  // fresh form starts with a kind.
  cmbType->setCurrentIndex(-1);
  cmbType->setEditText(QString());
  edtTitle->clear();
  edtCode->clear();
  Memo->clear();
  if (cmbType->count() > 0) cmbType->setCurrentIndex(0);
}

void TEditForm::ShowTeikei(const TABLE_INFO& record) {
  ClearFields();
  edtCode->setText(record.CODE);
  edtTitle->setText(record.TITLE);
  Memo->clear();
  Memo->setPlainText(record.MEMO);
  QString entry;
  const int index = FindKindEntry(cmbType, record.TYPE, entry);
  // A stored kind that is no longer in the list leaves the selector empty, so OK refuses until a
  // kind is picked.
  cmbType->setCurrentIndex(index);
  if (index < 0) cmbType->setEditText(QString());
}

QString TEditForm::MakeTeikeiCode() {
  if (CodeMaker) return CodeMaker();
  // Without a maker the code is "4" followed by the current time as yyMMddHHmmss, to the second.
  return QStringLiteral("4") + QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
}

void TEditForm::GatherTeikei(TABLE_INFO& record) {
  record = TABLE_INFO();
  // Add mode makes a fresh code; change mode keeps the code shown in the hidden edtCode field.
  record.CODE = Tag == 1 ? MakeTeikeiCode() : edtCode->text();
  record.TYPE = GetKindCode(cmbType);
  record.TITLE = edtTitle->text();
  record.MEMO = Memo->toPlainText();
}

void TEditForm::btnOkClick() {
  // Record is filled before the checks, so a refused OK still leaves what was typed in *Record.
  GatherTeikei(*Record);
  if (Record->TITLE.isEmpty()) {
    edtTitle->setFocus();
    return;
  }
  if (Record->MEMO.isEmpty()) {
    Memo->setFocus();
    return;
  }
  // The kind is stored from the selector's text, so the text must name an entry.
  if (SelectedKindEntry() < 0) {
    cmbType->setFocus();
    return;
  }
  accept();
}

void TEditForm::FormShow() {
  ClearFields();
  if (Tag == 2) {
    setWindowTitle(QStringLiteral("変更"));
    btnOk->setText(QStringLiteral("変更"));
    ShowTeikei(*Record);
  } else {
    setWindowTitle(QStringLiteral("登録"));
    btnOk->setText(QStringLiteral("登録"));
    // The chooser sets RestoreInput after a failed save, so add mode shows the kept record instead
    // of empty fields; clearing the flag below limits this to one opening.
    if (RestoreInput) ShowTeikei(*Record);
  }
  RestoreInput = false;
  edtTitle->setFocus();
  edtTitle->selectAll();
}

void TEditForm::showEvent(QShowEvent* event) {
  // Only a show that Qt makes itself (show or exec) refills the form; a spontaneous show from the
  // window system keeps the edits already made.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

bool TEditForm::eventFilter(QObject* watched, QEvent* event) {
  // edtTitleEnter: the title is selected whole whenever it takes the focus.
  if (watched == edtTitle && event->type() == QEvent::FocusIn && !edtTitle->isReadOnly())
    edtTitle->selectAll();
  return QDialog::eventFilter(watched, event);
}
