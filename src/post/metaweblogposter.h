// MetaWeblog over XML-RPC (metaWeblog.newPost/editPost/getPost), as several Japanese blog
// services and WordPress's xmlrpc.php speak it. Post ids travel as strings.
#pragma once

#include <QVariant>

#include "blogposter.h"

namespace post {

class MetaWeblogPoster : public BlogPoster {
  Q_OBJECT
 public:
  MetaWeblogPoster(const Account& account, QNetworkAccessManager* network);

 protected:
  void StartSubmit(const PostRequest& request) override;
  void StartLookUp(const QString& remoteId) override;
  QString CheckInput(const PostRequest& request) const override;

 private:
  using Answer = std::function<void(const QVariant&)>;
  void Call(const QString& method, const QVariantList& params, bool sendsPost, Answer next);
  void CheckCategories(const PostRequest& request);
  void FindMarked(const PostRequest& request);
  void Write(const PostRequest& request, const QString& id);
  void ReadBack(const PostRequest& request, const QString& id);
  RemotePost FromStruct(const QVariantMap& post, const QString& key) const;
};

}  // namespace post
