// Message boxes, the About box's version text and the options page.
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QPainter>
#include <QResource>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include "quillet_testing.h"
#include "dialog.h"
#include "fontstack.h"
#include "help.h"
#include "images.h"
#include "message1.h"
#include "message2.h"
#include "option.h"
#include "skin.h"
#include "version.h"

namespace {

using quillet_testing::AnswerNextModal;

// The program's skin for one case; the style sheet goes again when the result does.
auto Dressed() {
  ApplySkin(*qApp);
  return qScopeGuard([] { qApp->setStyleSheet(QString()); });
}

}  // namespace

class TestDialogs : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { CreateDialogForms(); }
  void cleanupTestCase() { DestroyDialogForms(); }
  void cleanup() {
    FormMsg1()->timeClose->stop();
    FormMsg1()->hide();
  }

  void noticeLooksByKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("picture");
    const int info = int(TFormMsg1::Picture::Info);
    QTest::newRow("0 notice") << 0 << "通知" << QColor(0, 0, 255) << info;
    QTest::newRow("2 warning") << 2 << "警告" << QColor(0, 255, 0) << int(TFormMsg1::Picture::Warning);
    QTest::newRow("3 error") << 3 << "エラー" << QColor(255, 0, 0) << int(TFormMsg1::Picture::Error);
    QTest::newRow("1 is a notice") << 1 << "通知" << QColor(0, 0, 255) << info;
    QTest::newRow("4 is a notice") << 4 << "通知" << QColor(0, 0, 255) << info;
    QTest::newRow("-1 is a notice") << -1 << "通知" << QColor(0, 0, 255) << info;
  }
  void noticeLooksByKind() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QColor, colour);
    QFETCH(int, picture);
    // Start from a different look so that every field must be set anew.
    DialogForm->ShowNotice(QStringLiteral("前"), kind == 3 ? 0 : 3);
    FormMsg1()->hide();  // dismissed
    DialogForm->ShowNotice(QStringLiteral("情報を保存しました。"), kind);
    QVERIFY(FormMsg1()->isVisible());
    QCOMPARE(FormMsg1()->windowTitle(), title);
    QCOMPARE(FormMsg1()->Colour(), colour);
    QCOMPARE(int(FormMsg1()->CurrentPicture()), picture);
    QCOMPARE(FormMsg1()->Message(), QStringLiteral("情報を保存しました。"));
  }

  void noticeClosesOnceFromFirstShow() {
    DialogForm->ShowNotice(QStringLiteral("一"), 0);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(900);
    DialogForm->ShowNotice(QStringLiteral("二"), 2);  // replaces contents, keeps the countdown
    QCOMPARE(FormMsg1()->Message(), QStringLiteral("二"));
    QCOMPARE(FormMsg1()->windowTitle(), QStringLiteral("警告"));
    QTRY_VERIFY_WITH_TIMEOUT(!FormMsg1()->isVisible(), 3000);
    // Hidden by the first countdown, not one restarted by the second notice.
    QVERIFY2(clock.elapsed() < 2600, qPrintable(QString::number(clock.elapsed())));
    DialogForm->ShowNotice(QStringLiteral("三"), 0);  // shows again after it closed
    QVERIFY(FormMsg1()->isVisible());
  }

  // Typing goes on while any notice is up: what the user types after a search or a save
  // reaches the field being typed in, not the box (which takes no input and would lose it;
  // with no window manager to give the focus back, the keyboard stayed lost after it closed).
  void noticeLeavesTheKeyboardWhereItWas_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("notice") << 0;
    QTest::newRow("error") << 3;
  }
  void noticeLeavesTheKeyboardWhereItWas() {
    QFETCH(int, kind);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("needs the X display: the offscreen platform activates every window it shows");
    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QHBoxLayout(&window))->addWidget(field);
    window.setGeometry(0, 0, 300, 60);
    // The pointer over this window, not where the box shows: without a window manager, a
    // focus another program gives up goes to whatever is under the pointer.
    QCursor::setPos(150, 30);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    DialogForm->ShowNotice(QStringLiteral("フリーワードで原稿を検索しました"), kind);
    QVERIFY(FormMsg1()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(FormMsg1()));
    QVERIFY2(!QTest::qWaitFor([] { return FormMsg1()->isActiveWindow(); }, 500),
             "the notice took the keyboard");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    QCOMPARE(field->text(), QStringLiteral("abc"));
    FormMsg1()->close();
  }

  // An error stays until the user closes it, and what comes while it is up is added below
  // it, so that two pages refused one after the other are both named. Once it is closed,
  // notices close themselves again.
  void errorStaysAndCollects() {
    DialogForm->ShowNotice(QStringLiteral("「一」を保存できませんでした。"), 3);
    QVERIFY(FormMsg1()->Lasting());
    QVERIFY(!FormMsg1()->timeClose->isActive());
    DialogForm->ShowNotice(QStringLiteral("「二」を保存できませんでした。"), 3);
    DialogForm->ShowNotice(QStringLiteral("削除しました"), 0);
    QVERIFY(FormMsg1()->Message().contains(QStringLiteral("「一」")));
    QVERIFY(FormMsg1()->Message().contains(QStringLiteral("「二」")));
    QVERIFY(FormMsg1()->Message().contains(QStringLiteral("削除しました")));
    QCOMPARE(FormMsg1()->windowTitle(), QStringLiteral("エラー"));
    QVERIFY(!FormMsg1()->timeClose->isActive());
    auto* closeButton = FormMsg1()->findChild<QPushButton*>(QStringLiteral("btnClose"));
    QVERIFY(closeButton && closeButton->isVisible());
    closeButton->click();  // the user dismisses it
    QVERIFY(!FormMsg1()->isVisible());
    DialogForm->ShowNotice(QStringLiteral("通知だけ"), 0);
    QVERIFY(!closeButton->isVisible());
    QCOMPARE(FormMsg1()->Message(), QStringLiteral("通知だけ"));
    QVERIFY(!FormMsg1()->Lasting());
    QVERIFY(FormMsg1()->timeClose->isActive());
  }

  void longNoticeIsShownWhole() {
    QString text = QStringLiteral("「京都旅行記」を保存できませんでした。\n");
    for (int i = 0; i < 12; ++i) text += QStringLiteral("database is locked: DATA.ABS ");
    DialogForm->ShowNotice(text, 3);
    auto* label = FormMsg1()->findChild<QLabel*>(QStringLiteral("lblMessage"));
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(label->geometry().right() <= FormMsg1()->width());
    FormMsg1()->hide();
    DialogForm->ShowNotice(QStringLiteral("短い"), 0);  // back to the form's size
    QCOMPARE(FormMsg1()->height(), 271);
  }

  // Many pages refused at the end of the program make one long error: the box stays on the
  // screen, its close button inside it, and the text scrolls.
  void noticeTallerThanTheScreenScrolls() {
    const QString first = QStringLiteral("「最初」を保存できませんでした。");
    DialogForm->ShowNotice(first, 3);  // the box is up when the rest comes
    QString text;
    for (int i = 0; i < 40; ++i)
      text += QStringLiteral("「原稿%1」を保存できませんでした。\nほかのプログラムが使用中です。\n\n").arg(i);
    DialogForm->ShowNotice(text, 3);
    const QRect screen = FormMsg1()->screen()->availableGeometry();
    QVERIFY(FormMsg1()->height() <= screen.height());
    QVERIFY(screen.contains(FormMsg1()->geometry()));
    auto* closeButton = FormMsg1()->findChild<QPushButton*>(QStringLiteral("btnClose"));
    QVERIFY(closeButton->isVisible());
    QVERIFY(FormMsg1()->rect().contains(closeButton->geometry()));
    auto* scroll = FormMsg1()->findChild<QScrollArea*>(QStringLiteral("scrollMessage"));
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QCOMPARE(FormMsg1()->Message(), first + QStringLiteral("\n\n") + text);
    closeButton->click();
  }

  void emptyNoticeShowsTitleAndPicture() {
    DialogForm->ShowNotice(QString(), 0);
    QVERIFY(FormMsg1()->isVisible());
    QCOMPARE(FormMsg1()->Message(), QString());
    QCOMPARE(FormMsg1()->windowTitle(), QStringLiteral("通知"));
  }

  void confirmAnswers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes button") << "yes" << true;
    QTest::newRow("no button") << "no" << false;
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("accelerator Y") << "alt+y" << true;
    QTest::newRow("accelerator N") << "alt+n" << false;
    QTest::newRow("Escape") << "esc" << false;
  }
  void confirmAnswers() {
    QFETCH(QString, how);
    QFETCH(bool, expected);
    QString seenTitle;
    QString seenText;
    bool timerRan = false;
    AnswerNextModal([&](QWidget* box) {
      seenTitle = box->windowTitle();
      seenText = FormMsg2()->Message();
      timerRan = FormMsg2()->Timer1->isActive();
      box->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(box));
      if (how == "yes") FormMsg2()->OkButton()->click();
      else if (how == "no") FormMsg2()->CancelButton()->click();
      else if (how == "close") box->close();
      else if (how == "alt+y") QTest::keyClick(box, Qt::Key_Y, Qt::AltModifier);
      else if (how == "alt+n") QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
      else QTest::keyClick(box, Qt::Key_Escape);
    });
    const bool answer = DialogForm->Confirm(QStringLiteral("アプリを終了しますか？"));
    QCOMPARE(answer, expected);
    QCOMPARE(seenTitle, QStringLiteral("確認"));
    QCOMPARE(seenText, QStringLiteral("アプリを終了しますか？"));
    QVERIFY(timerRan);
    QVERIFY(!FormMsg2()->Timer1->isActive());
    QVERIFY(FormMsg2()->windowFlags() & Qt::WindowStaysOnTopHint);
  }

  void versionText_data() {
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0.1.1.0") << "0.1.1.0" << "0.01.000";
    QTest::newRow("1.2.3.45") << "1.2.3.45" << "1.02.045";
    QTest::newRow("1.2.3") << "1.2.3" << "1.02.003";
    QTest::newRow("1.2") << "1.2" << "1.00.002";
    QTest::newRow("wide parts") << "12.34.5.6789" << "12.34.6789";
    QTest::newRow("no dot") << "beta" << "beta";
    QTest::newRow("five parts") << "1.2.3.4.5" << "1.02.001";
    QTest::newRow("blanks around") << "  1.2.3.4 \t\n" << "1.02.004";
    QTest::newRow("non-numeric parts") << "x.y.z" << "0.00.001";
  }
  void versionText() {
    QFETCH(QString, fileVersion);
    QFETCH(QString, shown);
    QCOMPARE(FormatVersionText(fileVersion), shown);
  }

  void aboutBoxShowsBuiltVersion() {
    QString line;
    AnswerNextModal([&](QWidget* box) {
      line = FormHelp()->VersionLine();
      box->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    });
    FormHelp()->exec();
    QCOMPARE(line, QStringLiteral("バージョン情報：Quillet 0.01.000"));
    QCOMPARE(GetVersionText(), QStringLiteral("0.01.000"));
  }

  void optionTestButtonShowsMessage() {
    TFormOption page;
    page.show();
    QString text;
    AnswerNextModal([&](QWidget* box) {
      if (auto* message = qobject_cast<QMessageBox*>(box)) text = message->text();
      box->close();
    });
    page.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QCOMPARE(text, QStringLiteral("OPTION!"));
    auto* check = page.findChild<QCheckBox*>(QStringLiteral("sCheckBox1"));
    QVERIFY(check && !check->isChecked());
  }

  // The font thread ends whether or not the program got as far as a window (a second start
  // ends before it has one), and never outlives the application object.
  void fontReaderEnds_data() {
    QTest::addColumn<bool>("windowToCome");
    QTest::newRow("window to come") << true;
    QTest::newRow("program ends before a window") << false;
  }
  void fontReaderEnds() {
    QFETCH(bool, windowToCome);
    {
      FontConfigReader reader;
      if (windowToCome) reader.ApplicationReady(ProgramFont(15));
    }  // joined here: a thread still waiting would hang the test
    QVERIFY(QFontMetrics(ProgramFont(15)).height() > 0);
  }

  // The image lists draw their SVG artwork at the size asked for, sharp on any screen, and
  // greyed when disabled.
  void imageListIcons_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("ribbon 32 px") << 32 << 0 << 32 << 1.0;
    QTest::newRow("ribbon 32 px, double density") << 32 << 17 << 32 << 2.0;
    QTest::newRow("ribbon 32 px, scale 1.5") << 32 << 5 << 32 << 1.5;
    QTest::newRow("side bar 24 px") << 24 << 1 << 24 << 1.0;
    QTest::newRow("tab 16 px from the 24 px list") << 24 << 9 << 16 << 1.0;
  }
  void imageListIcons() {
    QFETCH(int, list);
    QFETCH(int, index);
    QFETCH(int, size);
    QFETCH(qreal, ratio);
    const QIcon icon = list == 32 ? ImageList32(index) : ImageList24(index);
    QVERIFY(!icon.isNull());
    const QPixmap normal = icon.pixmap(QSize(size, size), ratio);
    QCOMPARE(normal.deviceIndependentSize().toSize(), QSize(size, size));
    const QImage drawn = normal.toImage();
    QCOMPARE(drawn.size(), QSize(qRound(size * ratio), qRound(size * ratio)));
    int opaque = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) opaque += qAlpha(drawn.pixel(x, y)) > 0;
    QVERIFY2(opaque > drawn.width() * drawn.height() / 10, "the artwork was not drawn");
    const QImage disabled = icon.pixmap(QSize(size, size), ratio, QIcon::Disabled).toImage();
    QCOMPARE(disabled.size(), drawn.size());
    QVERIFY(disabled != drawn);
  }

  // The image lists' usual sizes come drawn by the build; what they show is exactly what
  // the artwork draws at that size.
  void bakedIconsAreTheArtwork_data() {
    QTest::addColumn<QString>("artwork");
    QTest::addColumn<int>("pixels");
    QTest::newRow("ribbon, 32") << QStringLiteral("i32_00") << 32;
    QTest::newRow("ribbon, double density") << QStringLiteral("i32_15") << 64;
    QTest::newRow("side bar, 24") << QStringLiteral("i24_01") << 24;
    QTest::newRow("tab, 16") << QStringLiteral("i24_09") << 16;
    QTest::newRow("side bar, double density") << QStringLiteral("i24_08") << 48;
  }
  void bakedIconsAreTheArtwork() {
    QFETCH(QString, artwork);
    QFETCH(int, pixels);
    QVERIFY(QResource(QStringLiteral(":/baked/%1@%2.rgba").arg(artwork).arg(pixels)).isValid());
    const int index = artwork.mid(4).toInt();
    const QIcon icon = artwork.startsWith(QLatin1String("i32")) ? ImageList32(index)
                                                                : ImageList24(index);
    const QImage shown =
        icon.pixmap(QSize(pixels, pixels)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
      QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(artwork));
      QVERIFY(renderer.isValid());
      QPainter painter(&drawn);
      renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    QCOMPARE(shown.size(), drawn.size());
    QVERIFY(shown == drawn);
  }

  // The skin's text colours reach every widget, enabled or not, and a field's hint is the
  // text colour at half strength.
  void skinColoursText_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("colour");
    QTest::newRow("enabled") << true << QStringLiteral("#24343a");
    QTest::newRow("disabled") << false << QStringLiteral("#a3b1b5");
  }
  void skinColoursText() {
    QFETCH(bool, enabled);
    QFETCH(QString, colour);
    const auto undress = Dressed();
    QWidget form;
    auto* label = new QLabel(QStringLiteral("ブログ名"), &form);
    auto* field = new QLineEdit(&form);
    auto* button = new QPushButton(QStringLiteral("編集"), &form);
    form.setEnabled(enabled);
    form.ensurePolished();
    for (QWidget* w : std::initializer_list<QWidget*>{label, field, button}) w->ensurePolished();
    QCOMPARE(label->palette().color(label->foregroundRole()).name(), colour);
    QCOMPARE(field->palette().color(QPalette::Text).name(), colour);
    QCOMPARE(button->palette().color(QPalette::ButtonText).name(), colour);
    const QColor hint = field->palette().color(QPalette::PlaceholderText);
    QCOMPARE(hint.name(), colour);
    QCOMPARE(hint.alpha(), 128);
  }

  // A ribbon button with a menu shows the skin's chevron at its lower right, in teal, or
  // greyed while the button is disabled.
  void skinDrawsTheMenuChevron_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("colour");
    QTest::newRow("enabled") << true << QStringLiteral("#1d4f5c");
    QTest::newRow("disabled") << false << QStringLiteral("#a3b1b5");
  }
  void skinDrawsTheMenuChevron() {
    QFETCH(bool, enabled);
    QFETCH(QString, colour);
    const auto undress = Dressed();
    QTabWidget ribbon;
    SetChrome(&ribbon, Chrome::Ribbon);
    auto* tab = new QWidget;
    auto* button = new QToolButton(tab);
    button->setText(QStringLiteral("新規作成"));
    button->setFixedSize(162, 56);
    QMenu menu;
    menu.addAction(QStringLiteral("新しいブログ原稿"));
    button->setMenu(&menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setEnabled(enabled);
    (new QHBoxLayout(tab))->addWidget(button);
    ribbon.addTab(tab, QStringLiteral("ホーム"));
    ribbon.resize(400, 120);
    ribbon.ensurePolished();
    const QImage drawn = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The 12 px indicator, 3 px in from the lower right corner.
    const QRect corner(drawn.width() - 20, drawn.height() - 20, 20, 20);
    const QColor want(colour);
    int near = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
      for (int x = corner.left(); x <= corner.right(); ++x) {
        const QColor c = drawn.pixelColor(x, y);
        near += qAbs(c.red() - want.red()) + qAbs(c.green() - want.green()) +
                    qAbs(c.blue() - want.blue()) < 40;
      }
    QVERIFY2(near >= 6, qPrintable(QStringLiteral("%1 pixels of the chevron").arg(near)));
  }
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
