// Posting is built into a module of its own (quillet_posting) that the program loads when
// the user first posts: Qt Network, with the Kerberos and proxy libraries it brings, would
// otherwise be loaded at every start. This header is all the two sides share; the module's
// own classes (the posters, the "投稿" dialog) never reach the program.
#pragma once

#include <QUrl>
#include <QtPlugin>
#include <functional>

#include "posting.h"

class QWidget;

namespace post {

class PostingModule {
 public:
  virtual ~PostingModule() = default;

  // Runs the modal "投稿" dialog over `parent` for one manuscript on the account's blog.
  // `posted` sees each post the blog confirms (record it on the manuscript). Returns the
  // post's address when the user chose "ブラウザで開く", otherwise an empty one.
  virtual QUrl Post(const Account& account, const PostRequest& request, const QString& blogName,
                    QWidget* parent, const std::function<void(const RemotePost&)>& posted) = 0;
};

// Loads the module on first use and keeps it for the rest of the run. nullptr when it
// cannot be loaded; error then says why.
PostingModule* LoadPostingModule(QString* error = nullptr);

}  // namespace post

#define PostingModule_iid "org.quillet.PostingModule/1"
Q_DECLARE_INTERFACE(post::PostingModule, PostingModule_iid)
