// The posting module's root: the program's way into the posters and the "投稿" dialog.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include "blogposter.h"
#include "postdialog.h"
#include "postingmodule.h"

namespace post {

class PostingPlugin : public QObject, public PostingModule {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID PostingModule_iid)
  Q_INTERFACES(post::PostingModule)

 public:
  QUrl Post(const Account& account, const PostRequest& request, const QString& blogName,
            QWidget* parent, const std::function<void(const RemotePost&)>& posted) override {
    std::unique_ptr<BlogPoster> poster = BlogPoster::Create(account, Network());
    if (!poster) return {};
    QUrl open;
    PostDialog dialog(poster.get(), request, blogName, parent);
    connect(&dialog, &PostDialog::posted, &dialog, posted);
    connect(&dialog, &PostDialog::openRequested, &dialog, [&dialog, &open](const QUrl& url) {
      open = url;
      dialog.accept();
    });
    dialog.exec();
    return open;
  }

 private:
  // One manager for the run (its connections and cookies are kept between posts), gone
  // with the application object, before Qt Network's own globals.
  QNetworkAccessManager* Network() {
    if (!network_) network_ = new QNetworkAccessManager(QCoreApplication::instance());
    return network_;
  }

  QPointer<QNetworkAccessManager> network_;
};

}  // namespace post

#include "postingplugin.moc"
