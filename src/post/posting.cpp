/*
 * Shared helpers for the blog posters: method keys and captions, turning server replies and
 * network facts into PostError messages, deriving WordPress and XML-RPC addresses from a user's
 * blog address, the marker comment that tags a sent body, and the check for characters XML-RPC
 * cannot carry. Server text is reduced to plain words and capped in length before it goes into a
 * message.
 */
#include "posting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "xmlrpc.h"

namespace post {

namespace {

constexpr qsizetype kReasonLength = 200;  // enough for a server's sentence, short for a notice

// Appends the server's reason in brackets only when there is one.
QString WithReason(const QString& text, const QString& reason) {
  return reason.isEmpty() ? text : QStringLiteral("%1（サーバーの応答: %2）").arg(text, reason);
}

// Added when a request that may create a post went out and its outcome is unknown, telling the
// user a retry finds and updates the post.
const QString kMayExist = QStringLiteral(
    "投稿はブログに届いている可能性があります。もう一度投稿すると、届いた投稿を探して更新するので、"
    "二重にはなりません。");

// The words of an HTML page or fragment, without a text engine (this runs without a GUI).
QString PlainText(QString html) {
  // Head, script and style blocks are dropped whole, up to the matching closing tag, since their
  // text is not words.
  static const QRegularExpression hidden(
      QStringLiteral("<(head|script|style)\\b.*?</\\1\\s*>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  html.remove(hidden);
  // Tags become spaces so words on either side stay apart; simplified later collapses the runs.
  html.replace(tag, QStringLiteral(" "));
  html.replace(QLatin1String("&lt;"), QLatin1String("<"));
  html.replace(QLatin1String("&gt;"), QLatin1String(">"));
  html.replace(QLatin1String("&quot;"), QLatin1String("\""));
  html.replace(QLatin1String("&#039;"), QLatin1String("'"));
  html.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
  // &amp; is decoded last so "&amp;lt;" ends as the text "&lt;" rather than "<".
  html.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return html.simplified();
}

}  // namespace

// Keys and enum values map both ways; None has no key, and an unknown key gives None.
QString MethodKey(Method method) {
  switch (method) {
    case Method::WordPress: return QStringLiteral("wordpress");
    case Method::MetaWeblog: return QStringLiteral("metaweblog");
    case Method::None: break;
  }
  return {};
}

Method MethodFromKey(const QString& key) {
  if (key == QLatin1String("wordpress")) return Method::WordPress;
  if (key == QLatin1String("metaweblog")) return Method::MetaWeblog;
  return Method::None;
}

QStringList MethodCaptions() {
  return {QStringLiteral("投稿しない"), QStringLiteral("WordPress"),
          QStringLiteral("MetaWeblog (XML-RPC)")};
}

// Tries a JSON object first, then an XML-RPC fault, else the raw text, then reduces the result to
// plain text; e.g. {"code":"rest_forbidden","message":"Sorry"} gives "Sorry [rest_forbidden]".
QString ServerReason(const QByteArray& body) {
  const QByteArray trimmed = body.trimmed();
  if (trimmed.isEmpty()) return {};
  QString reason;
  const QJsonDocument json = QJsonDocument::fromJson(trimmed);
  if (json.isObject()) {
    const QJsonObject o = json.object();
    reason = o.value(QStringLiteral("message")).toString();
    const QString code = o.value(QStringLiteral("code")).toString();
    if (!reason.isEmpty() && !code.isEmpty()) reason += QStringLiteral(" [%1]").arg(code);
  } else {
    const xmlrpc::Decoded rpc = xmlrpc::DecodeResponse(trimmed);
    // A response that decodes without a fault carries no reason of its own, so the raw text is
    // used.
    if (rpc.ok() && rpc.fault)
      reason = QStringLiteral("%1 (%2)").arg(rpc.faultString).arg(rpc.faultCode);
    else
      reason = QString::fromUtf8(trimmed);
  }
  // WordPress writes its messages as HTML ("<strong>Error:</strong> ...").
  reason = PlainText(reason);
  // Over kReasonLength characters the reason is cut to that length and an ellipsis is added.
  if (reason.size() > kReasonLength) reason = reason.left(kReasonLength) + QStringLiteral("…");
  return reason;
}

PostError FaultError(int code, const QString& text) {
  PostError e;
  const QString reason = QStringLiteral("%1 (%2)").arg(text.simplified()).arg(code);
  // WordPress: 403 wrong login, 401 not allowed, 404 no such post, -32700 unreadable request.
  if (code == 403 || text.contains(QLatin1String("password"), Qt::CaseInsensitive)) {
    e.kind = ErrorKind::Login;
    e.message = WithReason(QStringLiteral("ログインIDかパスワードが違います。"), reason);
  } else if (code == 401) {
    e.kind = ErrorKind::Permission;
    e.message = WithReason(QStringLiteral("このユーザーには、この投稿をする権限がありません。"), reason);
  } else if (code == 404) {
    e.kind = ErrorKind::NotFound;
    e.message = WithReason(QStringLiteral("ブログにその投稿がありません（削除された可能性があります）。"),
                           reason);
  } else {
    e.kind = ErrorKind::Fault;
    e.message = WithReason(QStringLiteral("ブログのサーバーが投稿を受け付けませんでした。"), reason);
  }
  return e;
}

// Checks run in order: cancel, timeout, TLS, HTTP status, then the network error, so a cancelled
// or timed-out request is never reported as anything else. mayExist is set only when a
// post-sending request went out and its outcome is unknown: cancel, timeout, 5xx and other network
// errors.
PostError ClassifyFailure(const ReplyFacts& f) {
  PostError e;
  const QString host = f.host.isEmpty() ? QStringLiteral("（アドレスなし）") : f.host;
  const QString reason = ServerReason(f.body);
  if (f.cancelled) {
    e.kind = ErrorKind::Cancelled;
    e.message = QStringLiteral("投稿を取り消しました。");
    if (f.sentPost) {
      e.mayExist = true;
      e.message += kMayExist;
    }
    return e;
  }
  if (f.timedOut) {
    e.kind = ErrorKind::Timeout;
    e.message = QStringLiteral("ブログのサーバー「%1」から %2 秒たっても応答がありません。")
                    .arg(host)
                    .arg(f.timeoutSeconds);
    if (f.sentPost) {
      e.mayExist = true;
      e.message += kMayExist;
    }
    return e;
  }
  // TLS problems stop the post; the TLS error list is shown when present, otherwise the network
  // error text.
  if (!f.tlsErrors.isEmpty() || f.error == QNetworkReply::SslHandshakeFailedError) {
    e.kind = ErrorKind::Tls;
    e.message = QStringLiteral("ブログのサーバー「%1」と安全な接続（TLS）ができないため、中止しました: %2")
                    .arg(host, f.tlsErrors.isEmpty() ? f.errorText : f.tlsErrors);
    return e;
  }
  // Here HTTP 401 means login and 403 permission, the reverse of the XML-RPC fault codes handled
  // in FaultError.
  if (f.httpStatus >= 400) {
    const int s = f.httpStatus;
    if (s == 401) {
      e.kind = ErrorKind::Login;
      e.message = WithReason(
          QStringLiteral("ログインIDかパスワードが違います。WordPress では、ユーザーのプロフィール画面で作る"
                         "アプリケーションパスワードを使ってください。"),
          reason);
    } else if (s == 403) {
      e.kind = ErrorKind::Permission;
      e.message = WithReason(QStringLiteral("このユーザーには、この投稿をする権限がありません（HTTP 403）。"),
                             reason);
    } else if (s == 404 || s == 410) {
      e.kind = ErrorKind::NotFound;
      e.message = WithReason(QStringLiteral("ブログに、求めたものがありません（HTTP %1）。アドレスを確かめてください。")
                                 .arg(s),
                             reason);
    } else if (s >= 500) {
      e.kind = ErrorKind::Server;
      e.message = WithReason(QStringLiteral("ブログのサーバーでエラーが起きました（HTTP %1）。").arg(s), reason);
      if (f.sentPost) {
        e.mayExist = true;
        e.message += kMayExist;
      }
    } else {
      e.kind = ErrorKind::Server;
      e.message = WithReason(QStringLiteral("ブログのサーバーが投稿を受け付けませんでした（HTTP %1）。").arg(s),
                             reason);
    }
    return e;
  }
  switch (f.error) {
    case QNetworkReply::HostNotFoundError:
      e.kind = ErrorKind::HostNotFound;
      e.message = QStringLiteral("ブログのサーバー「%1」が見つかりません。アドレスを確かめてください。").arg(host);
      return e;
    case QNetworkReply::ConnectionRefusedError:
      e.kind = ErrorKind::Refused;
      e.message = QStringLiteral("ブログのサーバー「%1」に接続を断られました。サーバーが止まっているか、"
                                 "アドレス（ポート）が違います。")
                      .arg(host);
      return e;
    default:
      e.kind = ErrorKind::Network;
      e.message = QStringLiteral("ブログのサーバー「%1」と通信できませんでした: %2").arg(host, f.errorText);
      if (f.sentPost) {
        e.mayExist = true;
        e.message += kMayExist;
      }
      return e;
  }
}

QUrl WordPressSiteRoot(const QUrl& address) {
  QUrl url = address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
  QString path = url.path();
  for (const QString& cut : {QStringLiteral("/wp-admin"), QStringLiteral("/wp-login.php"),
                             QStringLiteral("/wp-json"), QStringLiteral("/xmlrpc.php")}) {
    const qsizetype at = path.indexOf(cut);
    // The match must end the path or be followed by a slash, so a segment such as /wp-json-old is
    // not cut.
    if (at >= 0 && (at + cut.size() == path.size() || path.at(at + cut.size()) == QLatin1Char('/'))) {
      path.truncate(at);
      break;
    }
  }
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  url.setPath(path);
  return url;
}

QUrl WordPressRestRoot(const QUrl& address) {
  // Resolving against the slash-ended root appends rather than replaces, e.g. .../blog/ becomes
  // .../blog/wp-json/.
  return WordPressSiteRoot(address).resolved(QUrl(QStringLiteral("wp-json/")));
}

// A path that is empty, ends with a slash, or contains /wp-admin or /wp-login.php is taken as
// WordPress and gets xmlrpc.php at its site root; any other address is used as the endpoint
// unchanged.
QUrl XmlRpcEndpoint(const QUrl& address) {
  const QString path = address.path();
  const bool wordpress = path.contains(QLatin1String("/wp-admin")) ||
                         path.contains(QLatin1String("/wp-login.php")) ||
                         path.isEmpty() || path.endsWith(QLatin1Char('/'));
  if (!wordpress) return address;
  return WordPressSiteRoot(address).resolved(QUrl(QStringLiteral("xmlrpc.php")));
}

QString Marker(const QString& key) { return QStringLiteral("<!-- quillet:%1 -->").arg(key); }

// With no key the body goes out bare, so FindMarked cannot find that post again.
QString WithMarker(const QString& body, const QString& key) {
  if (key.isEmpty()) return body;
  return body + QLatin1Char('\n') + Marker(key);
}

// With a key only that exact marker is cut; without one, any trailing marker whose key has no
// whitespace. The marker must end the content exactly, and found reports whether anything was cut.
QString WithoutMarker(const QString& content, const QString& key, bool* found) {
  qsizetype tail = 0;
  if (!key.isEmpty()) {
    const QString marker = QLatin1Char('\n') + Marker(key);
    if (content.endsWith(marker)) tail = marker.size();
  } else {
    static const QRegularExpression any(QStringLiteral("\n<!-- quillet:[^\\s]+ -->\\z"));
    const QRegularExpressionMatch m = any.match(content);
    if (m.hasMatch()) tail = m.capturedLength();
  }
  if (found) *found = tail > 0;
  return content.chopped(tail);
}

QString TermName(const QString& fromServer) { return PlainText(fromServer); }

QString UnsendableCharacter(const QString& field, const QString& text) {
  const qsizetype at = xmlrpc::FirstUnsendable(text);
  if (at < 0) return {};
  const qsizetype line = text.left(at).count(QLatin1Char('\n')) + 1;
  const QString hex = QString::number(text.at(at).unicode(), 16).toUpper();
  return QStringLiteral("%1の %2 行目の U+%3").arg(field).arg(line).arg(hex, 4, QLatin1Char('0'));
}

}  // namespace post
