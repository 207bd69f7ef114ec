#include "webbrowser.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QWebEngineNewWindowRequest>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "combolist.h"
#include "CODEDEF.h"
#include "ui_webbrowser.h"

namespace {

// The engine's own step for one line of a scroll bar or an arrow key.
constexpr int kPixelsPerLine = 40;

}  // namespace

TWebEnginePage::TWebEnginePage(QWebEngineProfile* profile, TFormWebBrowser* form,
                               QObject* parent)
    : QWebEnginePage(profile, parent), form_(form) {
  // The engine asks createWindow first and, when that gives no page, announces the request
  // with whether a click or key caused it: new tabs are opened here, where that is known.
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) {
            // A script opening windows on its own (pop-ups, a page opening a hundred tabs)
            // gets none.
            if (!request.isUserInitiated() || !form_) return;
            // Tabs, windows and dialogs alike become a new tab: the program never opens a
            // window of its own for a document. Called from inside the engine: nothing may
            // escape.
            try {
              if (QWebEnginePage* page = form_->CppWebBrowserNewWindow2()) request.openIn(page);
            } catch (...) {
            }
          });
}

QWebEnginePage* TWebEnginePage::createWindow(WebWindowType) {
  // Answered by the new-window request, which knows whether the user asked for it.
  return nullptr;
}

TFormWebBrowser::TFormWebBrowser(PageHost* host)
    : QWidget(nullptr), ui(new Ui::TFormWebBrowser), host_(host) {
  ui->setupUi(this);
  // Until a document names it, the page's tab shows no caption and is announced by what the
  // page is.
  setAccessibleName(windowTitle());
  setWindowTitle(QString());
  CppWebBrowser = ui->CppWebBrowser;
  cmbURL = ui->cmbURL;
  ReleaseListStyleData(cmbURL);
  acGoHome = ui->acGoHome;
  acNavigate = ui->acNavigate;
  acBack = ui->acBack;
  acNext = ui->acNext;
  acUpdate = ui->acUpdate;

  auto* page = new TWebEnginePage(Profile(), this, CppWebBrowser);
  CppWebBrowser->setPage(page);

  // A new page starts with an empty address box and nothing chosen.
  cmbURL->setCurrentIndex(-1);
  cmbURL->clearEditText();
  cmbURL->lineEdit()->setAccessibleName(cmbURL->accessibleName());

  connect(ui->sSpeedButton2, &QToolButton::clicked, acBack, &QAction::trigger);
  connect(ui->sSpeedButton3, &QToolButton::clicked, acNext, &QAction::trigger);
  connect(ui->btnNavigate, &QPushButton::clicked, acNavigate, &QAction::trigger);
  connect(acGoHome, &QAction::triggered, this, &TFormWebBrowser::acGoHomeExecute);
  connect(acNavigate, &QAction::triggered, this, &TFormWebBrowser::acNavigateExecute);
  connect(acBack, &QAction::triggered, this, &TFormWebBrowser::acBackExecute);
  connect(acNext, &QAction::triggered, this, &TFormWebBrowser::acNextExecute);
  connect(acUpdate, &QAction::triggered, this, &TFormWebBrowser::acUpdateExecute);

  connect(page, &QWebEnginePage::loadStarted, this, [this] { ++loadSerial_; });
  connect(page, &QWebEnginePage::loadFinished, this,
          &TFormWebBrowser::CppWebBrowserDocumentComplete);
}

TFormWebBrowser::~TFormWebBrowser() {
  // The engine still answers pending title reads while its page is destroyed: mark them
  // stale, and destroy the engine page now, while this page is still whole.
  ++loadSerial_;
  if (QWebEnginePage* page = CppWebBrowser->page()) page->disconnect(this);
  delete CppWebBrowser;
  delete ui;
}

RibbonSet TFormWebBrowser::Ribbon() const {
  RibbonSet set;
  set.webNavigation = true;
  set.close = true;
  return set;
}

void TFormWebBrowser::Start(const QString& text) {
  if (text == QLatin1String("NONE")) return;
  if (text.isEmpty())
    acGoHome->trigger();
  else
    Navigate(text);
}

QWidget* TFormWebBrowser::Content() { return CppWebBrowser; }

void TFormWebBrowser::RunCommand(PageCommand command) {
  switch (command) {
    case PageCommand::Back: acBack->trigger(); break;
    case PageCommand::Next: acNext->trigger(); break;
    case PageCommand::Home: acGoHome->trigger(); break;
    case PageCommand::Reload: acUpdate->trigger(); break;
  }
}

QUrl TFormWebBrowser::HomeUrl() { return QUrl(QStringLiteral("qrc:/web/start.html")); }

QWebEngineProfile* TFormWebBrowser::Profile() {
  static QWebEngineProfile* profile = [] {
    QWebEngineProfile* p = QWebEngineProfile::defaultProfile();
    p->setHttpAcceptLanguage(QStringLiteral("ja,en-US;q=0.8,en;q=0.6"));
    return p;
  }();
  return profile;
}

void TFormWebBrowser::Navigate(const QString& address) {
  // The engine cannot load an address without a scheme ("www.example.jp") as a URL at all;
  // it is read the way the engine's address bar reads typed text.
  CppWebBrowser->load(QUrl::fromUserInput(address));
}

void TFormWebBrowser::ScrollLines(int lines) {
  CppWebBrowser->page()->runJavaScript(
      QStringLiteral("window.scrollBy(0, %1);").arg(lines * kPixelsPerLine),
      QWebEngineScript::ApplicationWorld);
}

void TFormWebBrowser::acGoHomeExecute() { CppWebBrowser->load(HomeUrl()); }
void TFormWebBrowser::acNavigateExecute() { Navigate(cmbURL->currentText()); }
// With no history (or nothing ahead) the engine does nothing.
void TFormWebBrowser::acBackExecute() { CppWebBrowser->back(); }
void TFormWebBrowser::acNextExecute() { CppWebBrowser->forward(); }
void TFormWebBrowser::acUpdateExecute() { CppWebBrowser->reload(); }

QWebEnginePage* TFormWebBrowser::CppWebBrowserNewWindow2() {
  if (!host_) return nullptr;
  // AddPage opens nothing while another page is being opened or the program ends; the
  // request is then refused.
  auto* opened = dynamic_cast<TFormWebBrowser*>(host_->AddPage(PAGE_WEB, QStringLiteral("NONE")));
  return opened ? opened->CppWebBrowser->page() : nullptr;
}

void TFormWebBrowser::CppWebBrowserDocumentComplete() {
  // Frames finishing while the top document still loads are not the end of the load.
  QWebEnginePage* page = CppWebBrowser->page();
  if (page->isLoading()) return;
  // The engine's own title falls back to the address for an untitled document, so the
  // document's title is read from the document itself.
  const quint64 serial = loadSerial_;
  QPointer<TFormWebBrowser> self(this);
  page->runJavaScript(QStringLiteral("document.title"), QWebEngineScript::ApplicationWorld,
                      [self, serial](const QVariant& result) {
                        if (!self || self->loadSerial_ != serial) return;
                        QWebEnginePage* page = self->CppWebBrowser->page();
                        if (page->isLoading()) return;
                        QString title = result.toString();
                        if (title.isEmpty()) title = QStringLiteral("無題");
                        self->ShowDocument(title, page->url());
                      });
}

void TFormWebBrowser::ShowDocument(const QString& title, const QUrl& url) {
  setWindowTitle(title);  // the tab's caption
  cmbURL->setEditText(url.toString());
}
