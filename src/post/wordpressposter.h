// WordPress over its REST API (/wp-json/wp/v2/), found from the admin address the user knows.
// The login is sent with every request: WordPress's 401 carries no WWW-Authenticate, so a
// client that waits to be asked never logs in. Bodies are compared as `raw` (context=edit);
// `rendered` is reformatted by the server.
#pragma once

#include <QHash>
#include <QList>

#include "blogposter.h"

class QUrlQuery;

namespace post {

class WordPressPoster : public BlogPoster {
  Q_OBJECT
 public:
  WordPressPoster(const Account& account, QNetworkAccessManager* network);

 protected:
  void StartSubmit(const PostRequest& request) override;
  void StartLookUp(const QString& remoteId) override;

 private:
  // The REST root: found from the address the user entered, then taken from where the login
  // check landed, so that a site that moved (http to https, another host) gets its writes
  // directly; a POST that follows a redirect arrives as a GET.
  QUrl root_;
  QNetworkRequest Request(const QString& route, const QUrlQuery& query) const;
  void ResolveCategories(const PostRequest& request, QHash<QString, int> known, int page);
  // Makes each tag, or takes the one there: WordPress answers an existing name with 400
  // term_exists and its id.
  void ResolveTags(const PostRequest& request, QList<int> categories, QList<int> tags, qsizetype next);
  void FindMarked(const PostRequest& request, const QList<int>& categories, const QList<int>& tags);
  void Write(const PostRequest& request, const QList<int>& categories, const QList<int>& tags,
             const QString& id);
};

}  // namespace post
