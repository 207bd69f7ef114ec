// What a screen reader, an automation tool or a keyboard-only user meets: the accessibility
// tree of every window (in process, through QAccessible), the tab order of the pages and
// dialogs, and the skin's text contrast.
#include <Qsci/qsciscintillabase.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "quillet_testing.h"
#include "Database.h"
#include "dialog.h"
#include "editTeikei.h"
#include "frameBlogList.h"
#include "help.h"
#include "main.h"
#include "message1.h"
#include "message2.h"
#include "sidebar.h"
#include "skin.h"
#include "site.h"
#include "teikei.h"

namespace {

// Roles a user acts on; each needs a name to be told apart.
bool Interactive(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::HotkeyField:
    case QAccessible::Link:
      return true;
    default:
      return false;
  }
}

QString Describe(QAccessibleInterface* a) {
  QObject* o = a->object();
  const QString role = QString::fromLatin1(
      QMetaEnum::fromType<QAccessible::Role>().valueToKey(a->role()));
  if (!o) return role;
  return QStringLiteral("%1 %2 (%3)").arg(role, o->objectName(),
                                         QString::fromLatin1(o->metaObject()->className()));
}

// Every visible interactive element below a without a name, with what holds it.
void CollectUnnamed(QAccessibleInterface* a, const QString& holder, QStringList* unnamed) {
  if (!a || !a->isValid() || a->state().invisible) return;
  const QString here = Describe(a);
  if (Interactive(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty())
    *unnamed << here + QStringLiteral(" in ") + holder;
  // A web page's own content is named by its site, not by the program.
  if (a->object() && a->object()->inherits("QWebEngineView")) return;
  for (int i = 0; i < a->childCount(); ++i) CollectUnnamed(a->child(i), here, unnamed);
}

QStringList Unnamed(QWidget* window) {
  QStringList unnamed;
  CollectUnnamed(QAccessible::queryAccessibleInterface(window), QString(), &unnamed);
  return unnamed;
}

// A control a keyboard user must be able to reach with Tab. The parts of composite
// controls (a combo box's field, a tab bar's own buttons, scroll bars) are reached through
// their owner (a list's header belongs to its list).
bool IsControl(QWidget* w) {
  QWidget* parent = w->parentWidget();
  if (parent && (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent) ||
                 qobject_cast<QTabBar*>(parent) || qobject_cast<QAbstractItemView*>(parent)))
    return false;
  if (qobject_cast<QScrollBar*>(w)) return false;
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
         qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
         qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
         qobject_cast<QsciScintillaBase*>(w) || qobject_cast<QAbstractSlider*>(w) ||
         qobject_cast<QAbstractSpinBox*>(w);
}

QWidget* FocusTarget(QWidget* w) {
  while (w->focusProxy()) w = w->focusProxy();
  return w;
}

// The widgets Tab stops at inside container, in order: the walk Qt's own Tab handling
// makes along the window's focus chain.
QList<QWidget*> TabStops(QWidget* container) {
  QWidget* window = container->window();
  QList<QWidget*> stops;
  QWidget* w = window;
  do {
    w = w->nextInFocusChain();
    if ((container == window || container->isAncestorOf(w)) && !w->focusProxy() &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(window) &&
        w->isEnabled() && !stops.contains(w))
      stops << w;
  } while (w != window);
  return stops;
}

// Where the Tab key really goes, pressed again and again from the first stop in container:
// a control that keeps the Tab key for itself (a text body) ends the walk.
QList<QWidget*> TabWalk(QWidget* container) {
  const QList<QWidget*> stops = TabStops(container);
  if (stops.isEmpty()) return {};
  // The window's own focus child: the walk does not depend on which window is active.
  QWidget* window = container->window();
  stops.first()->setFocus(Qt::TabFocusReason);
  QList<QWidget*> walked;
  QWidget* now = window->focusWidget();
  while (now && (now == container || container->isAncestorOf(now)) && !walked.contains(now)) {
    walked << now;
    QTest::keyClick(now, Qt::Key_Tab);
    now = window->focusWidget();
  }
  return walked;
}

// Exclusive radio buttons are one stop: Tab enters the group, the arrow keys choose.
bool RadioGroupReached(QWidget* w, const QList<QWidget*>& walked) {
  auto* radio = qobject_cast<QRadioButton*>(w);
  if (!radio || !radio->autoExclusive()) return false;
  for (QWidget* other : walked) {
    auto* sibling = qobject_cast<QRadioButton*>(other);
    if (sibling && sibling->autoExclusive() && sibling->parentWidget() == radio->parentWidget())
      return true;
  }
  return false;
}

// The visible, enabled controls in container that pressing Tab never reaches.
QStringList Unreachable(QWidget* container) {
  const QList<QWidget*> walked = TabWalk(container);
  QStringList missing;
  for (QWidget* w : container->findChildren<QWidget*>()) {
    if (!IsControl(w) || !w->isVisibleTo(container->window()) || !w->isEnabled()) continue;
    if (walked.contains(FocusTarget(w)) || RadioGroupReached(w, walked)) continue;
    missing << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                              QString::fromLatin1(w->metaObject()->className()));
  }
  if (!missing.isEmpty()) {
    QStringList order;
    for (QWidget* w : walked) order << w->objectName();
    missing << QStringLiteral("Tab went: ") + order.join(QStringLiteral(" → "));
  }
  return missing;
}

// ---- contrast (WCAG 2.x) ----

double Luminance(const QColor& c) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  double x = Luminance(a), y = Luminance(b);
  if (x < y) std::swap(x, y);
  return (x + 0.05) / (y + 0.05);
}

// The declarations of the skin's last rule whose selector list holds selector and which
// declares property (later rules win, as in the skin itself).
QString Declaration(const QString& skin, const QString& selector, const QString& property) {
  QString css = skin;
  css.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                QRegularExpression::DotMatchesEverythingOption));
  static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
  const QRegularExpression declaration(QStringLiteral("(?:^|;)\\s*%1\\s*:([^;]*)")
                                           .arg(QRegularExpression::escape(property)));
  QString found;
  for (auto it = rule.globalMatch(css); it.hasNext();) {
    const auto m = it.next();
    QStringList selectors;
    for (const QString& s : m.captured(1).split(QLatin1Char(',')))
      selectors << s.simplified();
    if (!selectors.contains(selector)) continue;
    const auto d = declaration.match(m.captured(2));
    if (d.hasMatch()) found = d.captured(1).trimmed();
  }
  return found;
}

// Stands for a text colour that no rule sets: the skin's palette gives it.
constexpr const char* kPalette = "the skin's palette";

// Every colour a declaration paints with: one for a plain colour, each stop of a gradient.
QList<QColor> Colours(const QString& value) {
  QList<QColor> colours;
  static const QRegularExpression hex(QStringLiteral("#[0-9A-Fa-f]{6}\\b"));
  for (auto it = hex.globalMatch(value); it.hasNext();) colours << QColor(it.next().captured());
  return colours;
}

}  // namespace

class TestAccessibility : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  Database* store = nullptr;
  TMainForm* w = nullptr;

  std::unique_ptr<TFormSite> site;

  QWidget* Page(int index) { return w->Pages().value(index); }
  TFormSite* SiteDialog() {
    if (!site) site = std::make_unique<TFormSite>(w->Context());
    return site.get();
  }
  // The manuscript list pane, opened again if a case left another pane open.
  TFrameBlog* ListPane() {
    if (w->sFrameBar1->OpenIndex() != 1) w->sFrameBar1->OpenItem(1);
    return w->MemoListPane();
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    store = new Database(dir.path());
    store->OpenStore();
    CreateDialogForms();
    CreateTeikeiForms(dir.path());
    w = new TMainForm(store);
    w->resize(1280, 900);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->AddPage(PAGE_WRITER, QString());
    w->AddPage(PAGE_WEB, QStringLiteral("NONE"));
    w->sFrameBar1->OpenItem(1);
    QVERIFY(w->MemoListPane());
  }
  void cleanupTestCase() {
    site.reset();
    delete w;
    DestroyTeikeiForms();
    DestroyDialogForms();
    delete store;
  }

  // The main window with a writer page, then with a web page, in front.
  void mainWindowNamesEveryControl_data() {
    QTest::addColumn<int>("tab");
    QTest::newRow("writer page") << 0;
    QTest::newRow("web page") << 1;
  }
  void mainWindowNamesEveryControl() {
    QFETCH(int, tab);
    w->PageControl->setCurrentIndex(tab);
    for (int ribbon = 0; ribbon < w->sPageControl1->count(); ++ribbon) {
      w->sPageControl1->setCurrentIndex(ribbon);
      const QStringList unnamed = Unnamed(w);
      QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    }
    w->sPageControl1->setCurrentIndex(0);
  }

  // Each side bar pane in turn: bookmarks, manuscripts, RSS feeds.
  void sideBarPanesNameEveryControl() {
    TFrameBar* bar = w->sFrameBar1;
    for (int i = 0; i < bar->Count(); ++i) {
      if (bar->OpenIndex() != i) bar->OpenItem(i);
      QVERIFY(bar->Pane(i));
      const QStringList unnamed = Unnamed(w);
      const QStringList unreachable = Unreachable(bar->Pane(i));
      QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
      QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QLatin1Char('\n'))));
    }
    bar->OpenItem(1);
  }

  void ribbonIconButtonsSayWhatTheyDo_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::newRow("back") << "btnBack" << "戻る";
    QTest::newRow("forward") << "btnNext" << "進む";
    QTest::newRow("home") << "btnHome" << "ホーム";
    QTest::newRow("reload") << "btnUpdate" << "再読み込み";
  }
  void ribbonIconButtonsSayWhatTheyDo() {
    QFETCH(QString, button);
    QFETCH(QString, name);
    w->PageControl->setCurrentIndex(1);  // a web page shows them
    auto* b = w->findChild<QToolButton*>(button);
    QVERIFY(b);
    QVERIFY(b->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), name);
  }

  void namedControls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("search field") << "edtFind" << "検索語";
    QTest::newRow("manuscript list") << "lstMeisai" << "原稿一覧";
  }
  void namedControls() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    TFrameBlog* pane = ListPane();
    QVERIFY(pane);
    auto* widget = pane->findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), name);
  }

  void dialogsNameEveryControl_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("notice") << "TFormMsg1";
    QTest::newRow("confirmation") << "TFormMsg2";
    QTest::newRow("about") << "TFormHelp";
    QTest::newRow("blogs") << "TFormSite";
    QTest::newRow("blogs, adding one") << "TFormSite+add";
    QTest::newRow("template chooser") << "TTeikeiForm";
    QTest::newRow("template editor") << "TEditForm";
  }
  void dialogsNameEveryControl() {
    QFETCH(QString, dialog);
    QWidget* box = Dialog(dialog.section(QLatin1Char('+'), 0, 0));
    QVERIFY(box);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    if (dialog.endsWith(QLatin1String("+add"))) {  // the input fields show
      auto* add = box->findChild<QPushButton*>(QStringLiteral("btnAdd"));
      QVERIFY(add);
      add->click();
      QVERIFY(box->findChild<QLineEdit*>(QStringLiteral("edtURL"))->isVisible());
    }
    const QStringList unnamed = Unnamed(box);
    const QStringList unreachable = Unreachable(box);
    box->hide();
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QLatin1Char('\n'))));
  }

  void optionPageNamesEveryControl() {
    w->sSpeedButton1Click();
    QWidget* page = Page(w->PageControl->currentIndex());
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("TFormOption"));
    const QStringList unnamed = Unnamed(w);
    const QStringList unreachable = Unreachable(page);
    w->ClosePage(w->PageControl->currentIndex());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QLatin1Char('\n'))));
  }

  void tabReachesEveryControl_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("writer page") << "writer";
    QTest::newRow("web page") << "web";
    QTest::newRow("manuscript list pane") << "list";
  }
  void tabReachesEveryControl() {
    QFETCH(QString, where);
    QWidget* container = where == QLatin1String("list") ? static_cast<QWidget*>(ListPane())
                         : where == QLatin1String("web") ? Page(1)
                                                         : Page(0);
    QVERIFY(container);
    w->PageControl->setCurrentIndex(where == QLatin1String("web") ? 1 : 0);
    const QStringList unreachable = Unreachable(container);
    QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QLatin1Char('\n'))));
  }

  // Writing goes title, Tab, body: the buttons come before the title, never between.
  void writerTitleTabGoesToBody() {
    w->PageControl->setCurrentIndex(0);
    QWidget* page = Page(0);
    QVERIFY(page);
    auto* title = page->findChild<QLineEdit*>(QStringLiteral("edtTitle"));
    QVERIFY(title);
    title->setFocus(Qt::TabFocusReason);
    QCOMPARE(page->window()->focusWidget(), title);
    QTest::keyClick(title, Qt::Key_Tab);
    QCOMPARE(page->window()->focusWidget()->objectName(), QStringLiteral("RichEdit"));
  }

  // The side bar's titles answer a screen reader's action ("Toggle" for these checkable
  // titles) as they answer a click: the pane opens, not only the check.
  void sideBarTitlesOpenThroughTheirAction() {
    TFrameBar* bar = w->sFrameBar1;
    bar->CloseItem(bar->OpenIndex());
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(bar->Title(0));
    QVERIFY(first->actionInterface());
    const QStringList actions = first->actionInterface()->actionNames();
    QVERIFY(actions.contains(QAccessibleActionInterface::toggleAction()) ||
            actions.contains(QAccessibleActionInterface::pressAction()));
    for (const QString& action : actions) {
      if (action != QAccessibleActionInterface::toggleAction() &&
          action != QAccessibleActionInterface::pressAction())
        continue;  // SetFocus only moves the focus
      for (int i = 0; i < bar->Count(); ++i) {
        QAccessibleInterface* title = QAccessible::queryAccessibleInterface(bar->Title(i));
        title->actionInterface()->doAction(action);
        QTRY_COMPARE(bar->OpenIndex(), i);
        QVERIFY(bar->Pane(i));
        QVERIFY(bar->Title(i)->isChecked());
        QVERIFY(title->state().checked);
        for (int other = 0; other < bar->Count(); ++other)
          if (other != i) QVERIFY(!bar->Title(other)->isChecked());
      }
      // Again on the open one closes it, as a second click does.
      const int last = bar->Count() - 1;
      QAccessible::queryAccessibleInterface(bar->Title(last))->actionInterface()->doAction(action);
      QTRY_COMPARE(bar->OpenIndex(), -1);
      QVERIFY(!bar->Title(last)->isChecked());
      QVERIFY(!bar->Pane(last));
    }
    bar->OpenItem(1);
  }

  // A click still opens and closes exactly once per click.
  void sideBarTitlesStillOpenByClick() {
    TFrameBar* bar = w->sFrameBar1;
    bar->CloseItem(bar->OpenIndex());
    QSignalSpy opened(bar, &TFrameBar::ItemOpened);
    QTest::mouseClick(bar->Title(0), Qt::LeftButton);
    QCOMPARE(bar->OpenIndex(), 0);
    QCOMPARE(opened.size(), 1);
    QTest::mouseClick(bar->Title(2), Qt::LeftButton);
    QCOMPARE(bar->OpenIndex(), 2);
    QVERIFY(!bar->Title(0)->isChecked());
    QVERIFY(!bar->Pane(0));
    QTest::mouseClick(bar->Title(2), Qt::LeftButton);
    QCOMPARE(bar->OpenIndex(), -1);
    QVERIFY(!bar->Title(2)->isChecked());
    QCOMPARE(opened.size(), 2);
    bar->OpenItem(1);
  }

  // ---- contrast ----

  void contrastRatio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor("#000000") << QColor("#FFFFFF") << 21.0;
    QTest::newRow("same colour") << QColor("#1F8A8F") << QColor("#1F8A8F") << 1.0;
    QTest::newRow("grey 777 just below AA") << QColor("#777777") << QColor("#FFFFFF") << 4.48;
    QTest::newRow("grey 767676 just AA") << QColor("#767676") << QColor("#FFFFFF") << 4.54;
    QTest::newRow("order does not matter") << QColor("#FFFFFF") << QColor("#767676") << 4.54;
  }
  void contrastRatio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(ContrastRatio(a, b))));
  }

  // The chrome's text on what it stands on, in the colours the style draws them in, against
  // WCAG AA (4.5:1 for normal text).
  void chromeTextContrast_data() {
    QTest::addColumn<QRgb>("text");
    QTest::addColumn<QRgb>("ground");
    using namespace chrome;
    QTest::newRow("text on the window") << kText << kWindow;
    QTest::newRow("ribbon tab") << kTabText << kWindow;
    QTest::newRow("ribbon tab hovered") << kTabHotText << kTabHot;
    QTest::newRow("ribbon tab selected") << kTabHotText << kTabSelected;
    QTest::newRow("ribbon button") << kText << kWindow;
    QTest::newRow("ribbon button hovered") << kText << kButtonHot;
    QTest::newRow("ribbon button pressed") << kText << kButtonDown;
    QTest::newRow("side bar title, top") << kText << kTitleTop;
    QTest::newRow("side bar title, bottom") << kText << kTitleBottom;
    QTest::newRow("side bar title hovered") << kText << kTitleHot;
    QTest::newRow("side bar title open") << kTitleOpenText << kTitleOpen;
    QTest::newRow("side bar pane") << kText << kSideBar;
    QTest::newRow("status bar") << kStatusText << kStatusBar;
  }
  void chromeTextContrast() {
    QFETCH(QRgb, text);
    QFETCH(QRgb, ground);
    // The palette's text colour is the one the style's chrome assumes.
    QCOMPARE(SkinPalette(QPalette()).color(QPalette::Active, QPalette::Text).rgb(), chrome::kText);
    const double ratio = ContrastRatio(QColor::fromRgb(text), QColor::fromRgb(ground));
    const QString pair =
        QColor::fromRgb(text).name() + QStringLiteral(" on ") + QColor::fromRgb(ground).name();
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(pair).arg(ratio, 0, 'f', 2)));
  }

  // Text on what it is drawn on, read from the skin, against WCAG AA (4.5:1 for normal
  // text). Disabled captions are left out: WCAG sets no minimum for inactive controls.
  void skinTextContrast_data() {
    QTest::addColumn<QString>("textRule");
    QTest::addColumn<QString>("textProperty");
    QTest::addColumn<QString>("groundRule");
    QTest::addColumn<QString>("groundProperty");
    auto row = [](const char* name, const char* text, const char* ground,
                  const char* textProperty = "color", const char* groundProperty = "background") {
      QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(textProperty)
                          << QString::fromUtf8(ground) << QString::fromUtf8(groundProperty);
    };
    row("text on a dialog", kPalette, "QDialog");
    row("selected text", "QLineEdit", "QLineEdit", "selection-color", "selection-background-color");
    row("tool tip", "QToolTip", "QToolTip");
    row("page tab", "QTabWidget#PageControl > QTabBar::tab", "QTabWidget#PageControl > QTabBar::tab");
    row("page tab hovered", "QTabWidget#PageControl > QTabBar::tab:hover:!selected",
        "QTabWidget#PageControl > QTabBar::tab:hover:!selected");
    row("page tab selected", "QTabWidget#PageControl > QTabBar::tab:selected",
        "QTabWidget#PageControl > QTabBar::tab:selected");
    row("push button", "QPushButton", "QPushButton");
    row("push button hovered", "QPushButton", "QPushButton:hover");
    row("push button pressed", "QPushButton", "QPushButton:pressed");
    row("text field", kPalette, "QLineEdit");
    row("read-only field", kPalette, "QLineEdit:read-only");
    row("list", kPalette, "QListWidget");
    row("list alternate row", kPalette, "QListWidget", "color", "alternate-background-color");
    row("list row hovered", kPalette, "QListView::item:hover");
    row("list row selected", "QListView::item:selected", "QListView::item:selected");
    row("list row selected, inactive", "QListView::item:selected",
        "QListView::item:selected:!active");
    row("column header", "QHeaderView::section", "QHeaderView::section");
    row("group title on a dialog", "QGroupBox::title", "QDialog");
    row("menu", kPalette, "QMenu");
    row("menu item selected", "QMenu::item:selected", "QMenu::item:selected");
    row("keyboard key", "QToolButton[class=\"key\"]", "QToolButton[class=\"key\"]");
    row("keyboard key hovered", "QToolButton[class=\"key\"]", "QToolButton[class=\"key\"]:hover");
    row("keyboard key pressed", "QToolButton[class=\"key\"]", "QToolButton[class=\"key\"]:pressed");
  }
  void skinTextContrast() {
    QFETCH(QString, textRule);
    QFETCH(QString, textProperty);
    QFETCH(QString, groundRule);
    QFETCH(QString, groundProperty);
    QFile file(QStringLiteral(":/skin/quillet.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString skin = QString::fromUtf8(file.readAll());
    // Text that no rule colours is drawn in the palette's colour.
    const QList<QColor> text =
        textRule == QLatin1String(kPalette)
            ? QList<QColor>{SkinPalette(QPalette()).color(QPalette::Active, QPalette::Text)}
            : Colours(Declaration(skin, textRule, textProperty));
    const QList<QColor> ground = Colours(Declaration(skin, groundRule, groundProperty));
    QCOMPARE(text.size(), 1);
    QVERIFY2(!ground.isEmpty(), qPrintable(groundRule + QLatin1Char(' ') + groundProperty));
    for (const QColor& g : ground) {
      const double ratio = ContrastRatio(text.first(), g);
      QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                             .arg(text.first().name(), g.name())
                                             .arg(ratio, 0, 'f', 2)));
    }
  }

 private:
  QWidget* Dialog(const QString& name) {
    if (name == QLatin1String("TFormMsg1")) {
      FormMsg1()->SetMessage(QStringLiteral("保存しました。"));
      FormMsg1()->timeClose->stop();
      return FormMsg1();
    }
    if (name == QLatin1String("TFormMsg2")) {
      FormMsg2()->SetMessage(QStringLiteral("削除しますか？"));
      return FormMsg2();
    }
    if (name == QLatin1String("TFormHelp")) return FormHelp();
    if (name == QLatin1String("TFormSite")) return SiteDialog();
    if (name == QLatin1String("TTeikeiForm")) return GetTeikeiForm();
    if (name == QLatin1String("TEditForm")) return GetEditForm();
    return nullptr;
  }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
