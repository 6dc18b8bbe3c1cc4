// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CouchClient.h"

#include <platform/foundation/WebAddress.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSslError>
#include <QTimer>
#include <QUrlQuery>

// Talks to a CouchDB-style server over HTTP and turns its replies into callbacks that carry plain
// results and a CloudError. The call that sets the configuration comes first, because it fixes the
// base address, account and timeout that the later requests read. The document, index, query and
// change-feed methods build a path and a JSON body and pass them to one shared sender, which signs
// in when needed, limits time and size and maps failures to codes. Attachments take their own
// route, since they stream to disk instead of into memory. The state shared by the requests is one
// session cookie, filled by signing in and emptied when the configuration changes or a session
// runs out.
Q_LOGGING_CATEGORY(lcCloudClient, "cloudsync.client", QtInfoMsg)

namespace cloud {

namespace {

// Our own bookmark for servers whose _find answers no bookmark: the count of rows read so far.
const QString kSkipBookmark = QStringLiteral("~skip:");

// Bytes that are nested too deeply, are not JSON or hold no object at the top all come back as an
// empty object. Callers can't tell these cases apart, so they look for a missing key instead of a
// parse error.
QJsonObject couchObject(const QByteArray &body)
{
    if (!CouchClient::jsonDepthWithin(body, CouchClient::kMaxJsonDepth))
        return {};
    return QJsonDocument::fromJson(body).object();
}

// The twin of couchObject for answers whose top level is a list, as _bulk_docs gives. A body that
// holds an object instead yields an empty array.
QJsonArray couchArray(const QByteArray &body)
{
    if (!CouchClient::jsonDepthWithin(body, CouchClient::kMaxJsonDepth))
        return {};
    return QJsonDocument::fromJson(body).array();
}

// Sequences arrive as strings from some servers and as numbers from others, and callers store one
// text form. A numeric 42 becomes "42" with no decimal part or exponent, and any other JSON type
// becomes a null string, which callers treat as no sequence.
QString seqText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return {};
}

// Maps the error word of a single row in a bulk answer, where the HTTP status covers only the
// request as a whole. The codes agree with those statusError gives for 409, 401/403 and 404,
// except that "unauthorized" counts here as a permission failure, not as a lost session.
int itemCode(const QString &error)
{
    if (error == QLatin1String("conflict"))
        return ServerRecordChanged;
    if (error == QLatin1String("forbidden") || error == QLatin1String("unauthorized"))
        return PermissionFailure;
    if (error == QLatin1String("not_found"))
        return UnknownItem;
    return InvalidArguments;
}

} // namespace

// Parts that are unset are left out, so an error with status 409, error "conflict" and no reason
// ends in "(HTTP 409): conflict", while a network failure with status 0 shows no HTTP part.
QString CloudError::description() const
{
    QString text = QStringLiteral("cloud error %1").arg(code);
    if (httpStatus)
        text += QStringLiteral(" (HTTP %1)").arg(httpStatus);
    if (!error.isEmpty())
        text += QStringLiteral(": ") + error;
    if (!reason.isEmpty())
        text += QStringLiteral(" - ") + reason;
    return text;
}

CloudError CloudError::make(int code, const QString &error, const QString &reason, int http)
{
    CloudError e;
    e.code = code;
    e.error = error;
    e.reason = reason;
    e.httpStatus = http;
    return e;
}

CouchClient::CouchClient(QObject *parent)
    : QObject(parent)
    , m_net(new QNetworkAccessManager(this))
{
    // Redirects are refused per request; no cookie jar: the one cookie we keep is ours.
    m_net->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Cookies are handled by takeCookie and requestFor instead, which store and send the session
    // cookie by hand.
    m_net->setCookieJar(nullptr);
}

// Requests still under way are ended here, while the members that their handlers read still exist.
CouchClient::~CouchClient()
{
    abortAll();
}

// Returns the normalised base address, or nullopt with a reason in why, which may be null. The
// result has a path that ends in a slash, because requestFor appends request paths to it as plain
// text.
std::optional<QUrl> CouchClient::checkedServer(const QString &address, QString *why)
{
    QString text = address.trimmed();
    if (text.isEmpty()) {
        if (why)
            *why = QStringLiteral("no server address");
        return std::nullopt;
    }
    // An address typed without a scheme is taken as https, so "host/couch" is read as an https
    // address with the path "/couch". This has to come before parsing, as QUrl would otherwise see
    // no host.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        if (why)
            *why = QStringLiteral("the server address is not a valid address");
        return std::nullopt;
    }
    // Credentials travel only through the session login, and a query or fragment would end up in
    // front of the request path that is appended later.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        if (why)
            *why = QStringLiteral("the server address may not carry a name, password, query or fragment");
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        // Credentials and documents would cross the network unencrypted over http, so it is
        // accepted only when the host is this machine.
        if (!WebAddress::isLoopbackHost(url.host())) {
            if (why)
                *why = QStringLiteral("plain http is allowed only to this computer; use https");
            return std::nullopt;
        }
    } else if (scheme != QLatin1String("https")) {
        if (why)
            *why = QStringLiteral("the server address must be https");
        return std::nullopt;
    }
    // With a base path of "/couch", appending "notes/_find" directly would give
    // "/couchnotes/_find". The added slash makes it "/couch/notes/_find".
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path);
    return url;
}

// Allows a lowercase letter followed by lowercase letters, digits and _$()+/-, up to 238
// characters. An empty name fails because the first letter is required. A slash is legal in a
// name, which is why callers percent-encode it before building a path.
bool CouchClient::isValidDatabaseName(const QString &name)
{
    static const QRegularExpression rule(QStringLiteral("^[a-z][a-z0-9_$()+/-]*$"));
    return name.size() <= 238 && rule.match(name).hasMatch();
}

// Checks an id before it goes into a path or a bulk body. The length is counted in UTF-16 units,
// not bytes, and control characters are refused.
bool CouchClient::isValidDocumentId(const QString &id)
{
    if (id.isEmpty() || id.size() > 1024)
        return false;
    for (const QChar c : id) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    // CouchDB reserves ids with a leading underscore, so only design and local documents pass, and
    // they need something after the prefix. "_design/app" is accepted, while "_design/" and
    // "_users" are not.
    if (id.startsWith(QLatin1Char('_'))) {
        for (const QLatin1String prefix : {QLatin1String("_design/"), QLatin1String("_local/")}) {
            if (id.startsWith(prefix) && id.size() > prefix.size())
                return true;
        }
        return false;
    }
    return true;
}

// Hex-encodes the UTF-8 bytes of the user name, so whatever characters it has, the result uses
// only ones a database name may contain. User "bob" gives "userdb-626f62". Each byte takes two
// characters, so a long name can exceed the limit in isValidDatabaseName.
QString CouchClient::privateDatabaseName(const QString &user)
{
    return QStringLiteral("userdb-") + QString::fromLatin1(user.toUtf8().toHex());
}

// Counts open brackets in one pass without building anything, so that deep nesting is turned away
// before the parser runs. With maxDepth 2, "[[1]]" passes and "[[[1]]]" fails at its third
// bracket. It does not check that brackets match or that the text is JSON; that is left to the
// parser.
bool CouchClient::jsonDepthWithin(const QByteArray &json, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (inString) {
            // Brackets inside strings are text and must not count. Skipping the character after a
            // backslash keeps an escaped quote from ending the string early, so the bracket in
            // "a\"[" is ignored.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// Replaces the server and account in one step. If the address is refused, the base is emptied, so
// requests do not go on to the previous server.
bool CouchClient::configure(const ServerConfig &config)
{
    QString why;
    const auto url = checkedServer(config.server.toString(), &why);
    // A session belongs to one server and one user, so it is dropped before anything else, even
    // when the new configuration is then refused.
    m_cookie.clear();
    if (!url) {
        qCWarning(lcCloudClient) << "sync server refused:" << why;
        m_base = QUrl();
        return false;
    }
    m_base = *url;
    m_user = config.user;
    m_password = config.password;
    // Zero or a negative timeout means the default of 30000 ms.
    m_timeoutMs = config.timeoutMs > 0 ? config.timeoutMs : 30000;
    return true;
}

// Tells one server and user pair from another. The password is left out, so changing it does not
// change the identity.
QString CouchClient::identity() const
{
    return m_base.toString(QUrl::FullyEncoded) + QLatin1Char('|') + m_user;
}

// Builds the path relative to the base address. An invalid database or id gives an empty string,
// which send reports as "bad_name", so callers can pass the result straight on.
QString CouchClient::documentPath(const QString &db, const QString &id)
{
    if (!isValidDatabaseName(db) || !isValidDocumentId(id))
        return {};
    const QString dbPart = QString::fromLatin1(QUrl::toPercentEncoding(db));
    // The slash after _design or _local is part of the path and must stay a slash, whereas one
    // inside an ordinary id is data. "_design/app" keeps its slash and "a/b" becomes "a%2Fb".
    for (const QLatin1String prefix : {QLatin1String("_design/"), QLatin1String("_local/")}) {
        if (id.startsWith(prefix))
            return dbPart + QLatin1Char('/') + prefix
                + QString::fromLatin1(QUrl::toPercentEncoding(id.mid(prefix.size())));
    }
    return dbPart + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The path must already be percent-encoded, while query keys and values are passed raw and encoded
// here. The same headers and cookie rules serve JSON requests and attachment downloads.
QNetworkRequest CouchClient::requestFor(const QString &path,
                                        const QList<std::pair<QString, QString>> &query) const
{
    // The address is joined as encoded bytes and parsed only once, at the end. Setting the path
    // through QUrl in decoded form could change escapes such as %2F, which separate an id with a
    // slash from two path segments.
    QByteArray encoded = m_base.toString(QUrl::FullyEncoded).toUtf8() + path.toUtf8();
    if (!query.isEmpty()) {
        QByteArray q;
        for (const auto &[key, value] : query) {
            if (!q.isEmpty())
                q += '&';
            q += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        encoded += '?' + q;
    }
    QNetworkRequest request(QUrl::fromEncoded(encoded, QUrl::StrictMode));
    // Cookie handling is switched off on each request, so the Cookie header set below is the only
    // one sent.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    if (!m_cookie.isEmpty())
        request.setRawHeader("Cookie", m_cookie);
    return request;
}

// Keeps just the "AuthSession=value" pair and drops attributes such as Path or HttpOnly, because
// the pair is sent back unchanged as the Cookie header. If the answer sets no such cookie, the
// current one stays.
void CouchClient::takeCookie(QNetworkReply *reply)
{
    const QByteArray header = reply->rawHeader("Set-Cookie");
    for (const QByteArray &part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith(QByteArrayLiteral("AuthSession") + '=')) {
            m_cookie = pair;
            return;
        }
    }
}

// Builds the error for an HTTP status of 300 or more. The error word and reason come from the
// server's JSON body and stay empty if the body can't be read; the code depends on the status
// alone.
CloudError CouchClient::statusError(int status, const QByteArray &body) const
{
    const QJsonObject answer = couchObject(body);
    const QString error = answer.value(QLatin1String("error")).toString();
    // The text comes from the server, so its length is capped before it reaches logs or messages.
    const QString reason = answer.value(QLatin1String("reason")).toString().left(500);
    int code = InvalidArguments;
    if (status >= 300 && status < 400)
        return CloudError::make(InvalidArguments, QStringLiteral("redirect"),
                                QStringLiteral("the server redirected; redirects are not followed"), status);
    switch (status) {
    case 401: code = NotAuthenticated; break;
    case 403: code = PermissionFailure; break;
    case 404: code = UnknownItem; break;
    case 409: code = ServerRecordChanged; break;
    case 413: code = LimitExceeded; break;
    case 400: code = InvalidArguments; break;
    default:
        // Server-side trouble such as 503 becomes ServiceUnavailable, while other client errors
        // such as 412 count as InvalidArguments. A caller for which one of these is harmless has
        // to check the status itself, as createDatabase does for 412.
        code = status >= 500 ? int(ServiceUnavailable) : int(InvalidArguments);
        break;
    }
    return CloudError::make(code, error, reason, status);
}

// The route for every request except attachment downloads. The answer gets the HTTP status, or 0
// if there was none, then the body and the error. It can run before send returns when the
// configuration or path is refused, so callers must not count on it being deferred. A negative
// timeoutMs selects the configured timeout.
void CouchClient::send(const QByteArray &verb, const QString &path,
                       const QList<std::pair<QString, QString>> &query, const QByteArray &body,
                       bool retryAuth, Answer answer, int timeoutMs)
{
    if (!isConfigured()) {
        answer(0, {}, CloudError::make(InvalidArguments, QStringLiteral("not_configured"),
                                       QStringLiteral("no safe sync server is set")));
        return;
    }
    // The path builders return an empty path for an invalid name. Stopping it here matters,
    // because an empty path would address the server root.
    if (path.isEmpty()) {
        answer(0, {}, CloudError::make(InvalidArguments, QStringLiteral("bad_name"),
                                       QStringLiteral("invalid database name or document id")));
        return;
    }
    // Paths under _session are excluded because login itself goes through send; without that,
    // signing in would call itself without end.
    if (m_cookie.isEmpty() && !m_password.isEmpty() && !path.startsWith(QLatin1String("_session"))) {
        // Some servers answer a request without a session item by item instead of with 401:
        // sign in first.
        QPointer<CouchClient> self(this);
        login([self, verb, path, query, body, answer, timeoutMs](const CloudError &e) {
            if (!self)
                return;
            if (e) {
                answer(e.httpStatus, {}, e);
                return;
            }
            // retryAuth is false here: the session is brand new, so another 401 is an answer for
            // the caller and not a reason to sign in again.
            self->send(verb, path, query, body, false, answer, timeoutMs);
        });
        return;
    }
    QNetworkRequest request = requestFor(path, query);
    QNetworkReply *reply = m_net->sendCustomRequest(request, verb, body);
    qCDebug(lcCloudClient).noquote() << verb << path;
    const int wait = timeoutMs >= 0 ? timeoutMs : m_timeoutMs;
    // The timer is a child of the reply, so it goes away with it and can't fire on a deleted
    // reply. It is never restarted, which makes the wait a limit on the whole exchange.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    // These flags are shared between handlers that run after this function has returned. They let
    // the finished handler tell our own abort from a failure on the network.
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(wait);
    auto sslWhy = std::make_shared<QString>();
    // Only the first error text is noted. ignoreSslErrors is not called, so Qt still fails the
    // connection.
    connect(reply, &QNetworkReply::sslErrors, reply, [sslWhy](const QList<QSslError> &errors) {
        if (!errors.isEmpty())
            *sslWhy = errors.first().errorString();
    });
    // Stops the download while it is running, so an oversized body isn't gathered in memory to the
    // end.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
        if (received > kMaxAnswerBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QPointer<CouchClient> self(this);
    connect(reply, &QNetworkReply::finished, this,
            [self, this, reply, verb, path, query, body, retryAuth, answer, timedOut, tooLarge, timeoutMs, sslWhy] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Tested before the status, because the headers of an oversized answer have already
        // arrived and the status may well read 200.
        if (*tooLarge) {
            answer(status, {}, CloudError::make(LimitExceeded, QStringLiteral("too_large"),
                                                QStringLiteral("the server's answer is too large"), status));
            return;
        }
        if (status == 0 && (reply->error() == QNetworkReply::SslHandshakeFailedError || !sslWhy->isEmpty())) {
            // Never sent: the server is not who a trusted certificate says it is.
            const QString host = m_base.host();
            const QString why = sslWhy->isEmpty() ? reply->errorString() : *sslWhy;
            qCInfo(lcCloudClient).noquote() << verb << path << "refused the certificate of" << host << ":" << why;
            answer(0, {}, CloudError::make(NetworkFailure, CertificateRefused,
                                           QStringLiteral("the certificate of %1 is not trusted: %2").arg(host, why)));
            // The answer callback may have destroyed this client, so the guard is checked again
            // before the signal is emitted. The host and reason were copied beforehand for the
            // same reason.
            if (self)
                emit self->certificateRefused(host, why);
            return;
        }
        // No HTTP status means no response was received. Being unable to reach the server, as with
        // a refused connection or an unknown host, gives NetworkUnavailable; a timeout or any
        // other break gives NetworkFailure.
        if (status == 0) {
            const auto err = reply->error();
            int code = NetworkFailure;
            if (!*timedOut
                && (err == QNetworkReply::ConnectionRefusedError || err == QNetworkReply::HostNotFoundError
                    || err == QNetworkReply::NetworkSessionFailedError
                    || err == QNetworkReply::TemporaryNetworkFailureError))
                code = NetworkUnavailable;
            // longPollChanges compares the reason with the text "no answer in time", so the two
            // places must change together.
            const QString why = *timedOut ? QStringLiteral("no answer in time") : reply->errorString();
            // A long poll the server holds past its wait is ended by ours: nothing went wrong.
            if (*timedOut && query.contains({QStringLiteral("feed"), QStringLiteral("longpoll")}))
                qCDebug(lcCloudClient).noquote() << verb << path << "ended after its wait";
            else
                qCInfo(lcCloudClient).noquote() << verb << path << "failed:" << why;
            answer(0, {}, CloudError::make(code, QStringLiteral("network"), why));
            return;
        }
        const QByteArray data = reply->readAll();
        // Both the login answer and a plain session query can carry a renewed cookie. It is taken
        // before the status checks, so it is in place when the callback sends the next request.
        if (path.startsWith(QLatin1String("_session")))
            takeCookie(reply);
        if (status == 401 && retryAuth && !m_password.isEmpty()) {
            // The session ran out: sign in again once and repeat the request.
            m_cookie.clear();
            login([self, verb, path, query, body, answer, timeoutMs, data](const CloudError &e) {
                if (!self)
                    return;
                if (e) {
                    // The caller sees the 401 and body of its own request, but the error comes
                    // from the failed sign-in, which may be a network error with another
                    // httpStatus.
                    answer(401, data, e);
                    return;
                }
                // Repeats the same verb, query and body with retryAuth off, so a second 401 goes
                // to the caller and there is no loop.
                self->send(verb, path, query, body, false, answer, timeoutMs);
            });
            return;
        }
        if (status >= 300) {
            const CloudError e = statusError(status, data);
            qCInfo(lcCloudClient).noquote() << verb << path << "answered" << status << e.error;
            answer(status, data, e);
            return;
        }
        answer(status, data, {});
    });
}

// Replies are children of the access manager, so they can be found there without a list of our
// own. Aborting makes a reply finish, so the callbacks of pending requests still run and receive
// an error.
void CouchClient::abortAll()
{
    const auto replies = m_net->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

// Posts the name and password to _session; the new cookie is picked up inside send. The old cookie
// is dropped first, so the sign-in request doesn't carry a session that is being replaced.
void CouchClient::login(Done done)
{
    QJsonObject credentials{{QStringLiteral("name"), m_user}, {QStringLiteral("password"), m_password}};
    m_cookie.clear();
    send("POST", QStringLiteral("_session"), {}, QJsonDocument(credentials).toJson(QJsonDocument::Compact),
         false, [done](int, const QByteArray &, const CloudError &e) { done(e); });
}

void CouchClient::currentUser(std::function<void(const QString &, const CloudError &)> done)
{
    session([done](const QString &name, const QStringList &, const CloudError &e) { done(name, e); });
}

// Reports the user name and roles the server sees for this session. Without a signed-in user the
// name is null in the JSON and arrives as an empty string, with no error.
void CouchClient::session(std::function<void(const QString &, const QStringList &, const CloudError &)> done)
{
    auto ask = [this, done] {
        send("GET", QStringLiteral("_session"), {}, {}, false,
             [done](int, const QByteArray &body, const CloudError &e) {
            if (e) {
                done({}, {}, e);
                return;
            }
            const QJsonObject ctx = couchObject(body).value(QLatin1String("userCtx")).toObject();
            QStringList roles;
            for (const QJsonValue &role : ctx.value(QLatin1String("roles")).toArray())
                roles << role.toString();
            done(ctx.value(QLatin1String("name")).toString(), roles, {});
        });
    };
    // send doesn't sign in by itself for _session paths. Without this step a client that has a
    // password but no cookie would be described as anonymous.
    if (m_cookie.isEmpty() && !m_password.isEmpty()) {
        login([ask, done](const CloudError &e) {
            if (e)
                done({}, {}, e);
            else
                ask();
        });
        return;
    }
    ask();
}

void CouchClient::databaseInfo(const QString &db, JsonDone done)
{
    // An invalid name leaves the path empty, and send answers that with "bad_name" without
    // contacting the server. The other database methods use the same pattern.
    const QString path = isValidDatabaseName(db) ? QString::fromLatin1(QUrl::toPercentEncoding(db)) : QString();
    send("GET", path, {}, {}, true, [done](int, const QByteArray &body, const CloudError &e) {
        done(e ? QJsonObject() : couchObject(body), e);
    });
}

void CouchClient::createDatabase(const QString &db, Done done)
{
    const QString path = isValidDatabaseName(db) ? QString::fromLatin1(QUrl::toPercentEncoding(db)) : QString();
    send("PUT", path, {}, {}, true, [done](int status, const QByteArray &, const CloudError &e) {
        // CouchDB answers 412 when the database already exists. That counts as success, so the
        // call can be repeated.
        done(status == 412 ? CloudError() : e);
    });
}

void CouchClient::deleteDatabase(const QString &db, Done done)
{
    const QString path = isValidDatabaseName(db) ? QString::fromLatin1(QUrl::toPercentEncoding(db)) : QString();
    send("DELETE", path, {}, {}, true, [done](int, const QByteArray &, const CloudError &e) { done(e); });
}

void CouchClient::getDocument(const QString &db, const QString &id, JsonDone done)
{
    send("GET", documentPath(db, id), {}, {}, true, [done](int, const QByteArray &body, const CloudError &e) {
        done(e ? QJsonObject() : couchObject(body), e);
    });
}

// The document must carry its own _id, as the path is built from it; without one the call ends in
// "bad_name". The callback gets the new revision, which the next update of this document has to
// send as _rev. A stale revision comes back as ServerRecordChanged.
void CouchClient::putDocument(const QString &db, const QJsonObject &doc,
                              std::function<void(const QString &, const CloudError &)> done)
{
    const QString id = doc.value(QLatin1String("_id")).toString();
    send("PUT", documentPath(db, id), {}, QJsonDocument(doc).toJson(QJsonDocument::Compact), true,
         [done](int, const QByteArray &body, const CloudError &e) {
        done(e ? QString() : couchObject(body).value(QLatin1String("rev")).toString(), e);
    });
}

void CouchClient::putSecurity(const QString &db, const QJsonObject &security, Done done)
{
    const QString path = isValidDatabaseName(db)
        ? QString::fromLatin1(QUrl::toPercentEncoding(db)) + QStringLiteral("/_security") : QString();
    send("PUT", path, {}, QJsonDocument(security).toJson(QJsonDocument::Compact), true,
         [done](int, const QByteArray &, const CloudError &e) { done(e); });
}

void CouchClient::createIndex(const QString &db, const QString &name, const QStringList &fields, Done done)
{
    const QString path = isValidDatabaseName(db)
        ? QString::fromLatin1(QUrl::toPercentEncoding(db)) + QStringLiteral("/_index") : QString();
    QJsonObject body{{QStringLiteral("index"),
                      QJsonObject{{QStringLiteral("fields"), QJsonArray::fromStringList(fields)}}},
                     {QStringLiteral("name"), name}};
    send("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact), true,
         [done](int, const QByteArray &, const CloudError &e) { done(e); });
}

// Writes many documents in one request. The error argument covers the request as a whole, while
// single documents can fail inside a successful answer, so callers must also look at each
// ItemResult. The results come in the order of docs.
void CouchClient::bulkDocs(const QString &db, const QList<QJsonObject> &docs,
                           std::function<void(const QList<ItemResult> &, const CloudError &)> done)
{
    QString path;
    if (isValidDatabaseName(db))
        path = QString::fromLatin1(QUrl::toPercentEncoding(db)) + QStringLiteral("/_bulk_docs");
    for (const QJsonObject &doc : docs) {
        // One invalid id clears the path, so the whole batch is refused and nothing is written.
        if (!isValidDocumentId(doc.value(QLatin1String("_id")).toString()))
            path.clear();
    }
    QJsonArray list;
    for (const QJsonObject &doc : docs)
        list.append(doc);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("docs"), list}}).toJson(QJsonDocument::Compact);
    send("POST", path, {}, body, true, [done, docs](int, const QByteArray &answer, const CloudError &e) {
        if (e) {
            done({}, e);
            return;
        }
        QList<ItemResult> items;
        const QJsonArray rows = couchArray(answer);
        for (const QJsonValue &row : rows) {
            const QJsonObject o = row.toObject();
            ItemResult item;
            item.id = o.value(QLatin1String("id")).toString();
            item.rev = o.value(QLatin1String("rev")).toString();
            item.error = o.value(QLatin1String("error")).toString();
            item.reason = o.value(QLatin1String("reason")).toString().left(500);
            if (!item.error.isEmpty())
                item.code = itemCode(item.error);
            items.append(item);
        }
        // Servers need not answer in the order asked (PouchDB Server does not): match by id.
        QHash<QString, QList<ItemResult>> byId;
        for (const ItemResult &item : items)
            byId[item.id].append(item);
        QList<ItemResult> ordered;
        for (const QJsonObject &doc : docs) {
            QList<ItemResult> &answers = byId[doc.value(QLatin1String("_id")).toString()];
            // Without a row for a document its outcome is unknown, so the whole call is reported
            // as failed instead of returning a shorter list that no longer lines up with docs.
            // Some of the documents may have been written all the same.
            if (answers.isEmpty()) {
                done({}, CloudError::make(InvalidArguments, QStringLiteral("bad_answer"),
                                          QStringLiteral("the server did not answer for every document")));
                return;
            }
            ordered.append(answers.takeFirst());
        }
        done(ordered, {});
    });
}

// An empty revision stands for the current one, so this shares bulkGetEntries with the call for
// named revisions.
void CouchClient::bulkGet(const QString &db, const QStringList &ids,
                          std::function<void(const QList<QJsonObject> &, const QList<ItemResult> &,
                                             const CloudError &)> done)
{
    QList<std::pair<QString, QString>> entries;
    entries.reserve(ids.size());
    for (const QString &id : ids)
        entries.append({id, QString()});
    bulkGetEntries(db, entries, std::move(done));
}

void CouchClient::bulkGetRevisions(const QString &db, const QList<std::pair<QString, QString>> &revisions,
                                   std::function<void(const QList<QJsonObject> &, const QList<ItemResult> &,
                                                      const CloudError &)> done)
{
    bulkGetEntries(db, revisions, std::move(done));
}

// Fetches many documents and sorts the outcome into those found and those missing. Found documents
// follow the order of the server's answer, so callers should match them by _id and not by
// position.
void CouchClient::bulkGetEntries(const QString &db, const QList<std::pair<QString, QString>> &entries,
                                 std::function<void(const QList<QJsonObject> &, const QList<ItemResult> &,
                                                    const CloudError &)> done)
{
    QString path;
    if (isValidDatabaseName(db))
        path = QString::fromLatin1(QUrl::toPercentEncoding(db)) + QStringLiteral("/_bulk_get");
    QJsonArray list;
    QStringList ids;
    for (const auto &[id, rev] : entries) {
        // As in bulkDocs, one invalid id stops the entire request.
        if (!isValidDocumentId(id))
            path.clear();
        QJsonObject entry{{QStringLiteral("id"), id}};
        if (!rev.isEmpty())
            entry.insert(QStringLiteral("rev"), rev);
        list.append(entry);
        ids << id;
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("docs"), list}}).toJson(QJsonDocument::Compact);
    send("POST", path, {}, body, true, [done, ids](int, const QByteArray &answer, const CloudError &e) {
        if (e) {
            done({}, {}, e);
            return;
        }
        QList<QJsonObject> docs;
        QList<ItemResult> missing;
        QSet<QString> seen;
        const QJsonArray results = couchObject(answer).value(QLatin1String("results")).toArray();
        for (const QJsonValue &r : results) {
            const QJsonObject result = r.toObject();
            const QString id = result.value(QLatin1String("id")).toString();
            seen.insert(id);
            bool found = false;
            // The word used when a row holds no error of its own, which is also the case for a
            // deleted revision.
            QString error = QStringLiteral("not_found");
            for (const QJsonValue &d : result.value(QLatin1String("docs")).toArray()) {
                const QJsonObject entry = d.toObject();
                const QJsonObject ok = entry.value(QLatin1String("ok")).toObject();
                // A deleted document still comes back under "ok", as a stub with _deleted set. It
                // is passed over here and so ends up among the missing with code UnknownItem.
                if (!ok.isEmpty() && !ok.value(QLatin1String("_deleted")).toBool()) {
                    docs.append(ok);
                    found = true;
                    break;
                }
                const QJsonObject err = entry.value(QLatin1String("error")).toObject();
                if (!err.isEmpty())
                    error = err.value(QLatin1String("error")).toString(error);
            }
            if (!found) {
                ItemResult item;
                item.id = id;
                item.error = error;
                item.code = itemCode(error);
                missing.append(item);
            }
        }
        // Ids the server left out altogether are reported as missing too, so a requested id
        // doesn't vanish without a trace. The check is by id, so a row for one revision also
        // covers other requested revisions of that id.
        for (const QString &id : ids) {
            if (!seen.contains(id)) {
                ItemResult item;
                item.id = id;
                item.error = QStringLiteral("not_found");
                item.code = UnknownItem;
                missing.append(item);
            }
        }
        done(docs, missing, {});
    });
}

void CouchClient::changes(const QString &db, const QString &since, int limit, bool includeDocs,
                          std::function<void(const ChangesPage &, const CloudError &)> done)
{
    changes(db, since, limit, includeDocs, false, std::move(done));
}

// Reads one page of the change feed. An empty since starts from the beginning, and a limit of zero
// or less leaves the page size to the server. The caller passes lastSeq of one page as since for
// the next, for as long as moreComing is set.
void CouchClient::changes(const QString &db, const QString &since, int limit, bool includeDocs, bool allLeaves,
                          std::function<void(const ChangesPage &, const CloudError &)> done)
{
    const QString path = isValidDatabaseName(db)
        ? QString::fromLatin1(QUrl::toPercentEncoding(db)) + QStringLiteral("/_changes") : QString();
    QList<std::pair<QString, QString>> query;
    if (!since.isEmpty())
        query.append({QStringLiteral("since"), since});
    if (limit > 0)
        query.append({QStringLiteral("limit"), QString::number(limit)});
    if (includeDocs)
        query.append({QStringLiteral("include_docs"), QStringLiteral("true")});
    // The winning revision of each document is the change tag the cache compares; every leaf
    // shows which documents are conflicted.
    query.append({QStringLiteral("style"), allLeaves ? QStringLiteral("all_docs") : QStringLiteral("main_only")});
    // The error is taken by value because its code is rewritten below. ChangeTokenExpired tells
    // the caller that its stored sequence is of no more use.
    send("GET", path, query, {}, true, [done, limit](int, const QByteArray &body, CloudError e) {
        if (e) {
            // A sequence the server does not take back: the token has run out.
            if (e.httpStatus == 400)
                e.code = ChangeTokenExpired;
            done({}, e);
            return;
        }
        const QJsonObject answer = couchObject(body);
        ChangesPage page;
        page.results = answer.value(QLatin1String("results")).toArray();
        page.lastSeq = seqText(answer.value(QLatin1String("last_seq")));
        page.pending = qint64(answer.value(QLatin1String("pending")).toDouble());
        // Not every server sends "pending", and a missing value reads as 0, so a full page also
        // counts as a sign of more. With limit 100, a page of 100 rows sets moreComing even if
        // nothing follows, and the next page is then empty.
        page.moreComing = (limit > 0 && page.results.size() >= limit) || page.pending > 0;
        // An unreadable body gives an empty object. Without this check it would pass for a page
        // with no changes and an empty lastSeq.
        if (!answer.contains(QLatin1String("results"))) {
            done({}, CloudError::make(InvalidArguments, QStringLiteral("bad_answer"),
                                      QStringLiteral("the change list could not be read")));
            return;
        }
        done(page, {});
    });
}

// Asks the server to hold the request until something changes or waitMs has passed. A wait that
// ends without news is a success with an empty page, not an error.
void CouchClient::longPollChanges(const QString &db, const QString &since, int waitMs,
                                  std::function<void(const ChangesPage &, const CloudError &)> done)
{
    const QString path = isValidDatabaseName(db)
        ? QString::fromLatin1(QUrl::toPercentEncoding(db)) + QStringLiteral("/_changes") : QString();
    QList<std::pair<QString, QString>> query{{QStringLiteral("feed"), QStringLiteral("longpoll")},
                                             {QStringLiteral("timeout"), QString::number(waitMs)},
                                             {QStringLiteral("limit"), QStringLiteral("100")}};
    if (!since.isEmpty())
        query.append({QStringLiteral("since"), since});
    // Some servers hold a long poll past its timeout: our own wait ends it as "nothing new".
    send("GET", path, query, {}, true, [done, since](int status, const QByteArray &body, CloudError e) {
        if (e) {
            // Our own timeout becomes an empty page that keeps the caller's sequence. The
            // unanswered flag sets it apart from a page the server really sent, since here the
            // server has confirmed nothing.
            if (status == 0 && e.reason == QLatin1String("no answer in time")) {
                ChangesPage page;
                page.lastSeq = since;
                page.unanswered = true;
                done(page, {});
                return;
            }
            if (e.httpStatus == 400)
                e.code = ChangeTokenExpired;
            done({}, e);
            return;
        }
        const QJsonObject answer = couchObject(body.trimmed());
        ChangesPage page;
        page.results = answer.value(QLatin1String("results")).toArray();
        page.lastSeq = seqText(answer.value(QLatin1String("last_seq")));
        // Keeping the old sequence prevents the next poll from starting over at the beginning of
        // the feed.
        if (page.lastSeq.isEmpty())
            page.lastSeq = since;
        // The local limit is two seconds longer than the server's, so a server that keeps to its
        // timeout answers first. A waitMs of 30000 gives 32000 here.
        done(page, {});
    }, waitMs + 2000);
}

void CouchClient::find(const QString &db, const QJsonObject &selector, int limit, const QString &bookmark,
                       std::function<void(const FindPage &, const CloudError &)> done)
{
    find(db, selector, QStringList(), limit, bookmark, std::move(done));
}

// Runs a Mango query and returns one page. To go on, the caller passes the returned bookmark back
// unchanged with the same selector and limit; an empty one means there is nothing more to ask for.
void CouchClient::find(const QString &db, const QJsonObject &selector, const QStringList &fields, int limit,
                       const QString &bookmark, std::function<void(const FindPage &, const CloudError &)> done)
{
    const QString path = isValidDatabaseName(db)
        ? QString::fromLatin1(QUrl::toPercentEncoding(db)) + QStringLiteral("/_find") : QString();
    QJsonObject body{{QStringLiteral("selector"), selector}};
    if (!fields.isEmpty()) {
        // A result without _id couldn't be tied to its document, so the field is added when the
        // caller leaves it out. An empty field list asks for whole documents.
        QStringList asked = fields;
        if (!asked.contains(QStringLiteral("_id")))
            asked.prepend(QStringLiteral("_id"));
        body.insert(QStringLiteral("fields"), QJsonArray::fromStringList(asked));
    }
    if (limit > 0)
        body.insert(QStringLiteral("limit"), limit);
    qint64 skipped = 0;
    // A bookmark with our own prefix is never sent to the server. It is turned back into a row
    // count and sent as "skip", while other bookmarks go through as they are.
    if (bookmark.startsWith(kSkipBookmark)) {
        skipped = bookmark.mid(kSkipBookmark.size()).toLongLong();
        body.insert(QStringLiteral("skip"), double(skipped));
    } else if (!bookmark.isEmpty()) {
        body.insert(QStringLiteral("bookmark"), bookmark);
    }
    send("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact), true,
         [done, limit, skipped](int, const QByteArray &data, const CloudError &e) {
        if (e) {
            done({}, e);
            return;
        }
        const QJsonObject answer = couchObject(data);
        FindPage page;
        for (const QJsonValue &d : answer.value(QLatin1String("docs")).toArray())
            page.docs.append(d.toObject());
        page.bookmark = answer.value(QLatin1String("bookmark")).toString();
        // With limit 50 and no server bookmark, a full first page gives "~skip:50" and a full
        // second one "~skip:100". A third page of 20 rows gets none, which ends the paging.
        if (page.bookmark.isEmpty() && limit > 0 && page.docs.size() >= limit)
            page.bookmark = kSkipBookmark + QString::number(skipped + page.docs.size());
        // CouchDB uses the word "nil" for the absence of a bookmark, so it is turned into the
        // empty string callers test for.
        if (page.bookmark == QLatin1String("nil"))
            page.bookmark.clear();
        done(page, {});
    });
}

void CouchClient::fetchAttachment(const QString &db, const QString &id, const QString &name,
                                  const QString &path, Done done)
{
    fetchAttachment(db, id, QString(), name, path, std::move(done));
}

// Streams an attachment into the local file named by path; an empty rev means the current
// revision. The target is replaced only after the whole body has arrived, so a failed download
// leaves an existing file as it was.
void CouchClient::fetchAttachment(const QString &db, const QString &id, const QString &rev, const QString &name,
                                  const QString &path, Done done)
{
    QString urlPath = documentPath(db, id);
    // Attachment names with a leading underscore are reserved in CouchDB. A slash in the name is
    // encoded here.
    if (!urlPath.isEmpty() && !name.isEmpty() && !name.startsWith(QLatin1Char('_')))
        urlPath += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
    else
        urlPath.clear();
    if (!isConfigured() || urlPath.isEmpty()) {
        done(CloudError::make(InvalidArguments, QStringLiteral("bad_name"),
                              QStringLiteral("invalid attachment address")));
        return;
    }
    // This route doesn't pass through send, so it has to sign in itself. It does so before the
    // file is opened and then starts again from the top with the same arguments.
    if (m_cookie.isEmpty() && !m_password.isEmpty()) {
        QPointer<CouchClient> self(this);
        login([self, db, id, rev, name, path, done](const CloudError &e) {
            if (!self)
                return;
            if (e)
                done(e);
            else
                self->fetchAttachment(db, id, rev, name, path, done);
        });
        return;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit. Both handlers share
    // ownership, so it lives until the reply's connections are gone.
    auto file = std::make_shared<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        done(CloudError::make(InvalidArguments, QStringLiteral("file"),
                              QStringLiteral("the attachment file cannot be written")));
        return;
    }
    QList<std::pair<QString, QString>> query;
    if (!rev.isEmpty())
        query.append({QStringLiteral("rev"), rev});
    QNetworkRequest request = requestFor(urlPath, query);
    request.setRawHeader("Accept", "*/*");
    QNetworkReply *reply = m_net->get(request);
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer->start(m_timeoutMs);
    auto failed = std::make_shared<CloudError>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, file, failed, timer, this] {
        // Each chunk restarts the timer, so the limit applies to silence on the line and not to
        // the whole download. A large file may take longer than m_timeoutMs as long as data keeps
        // coming.
        timer->start(m_timeoutMs);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The body of an error answer is left unread in the reply, so that the finished handler
        // can give it to statusError and it never reaches the file.
        if (status != 200)
            return;
        const QByteArray chunk = reply->readAll();
        // The size is checked before writing, so a chunk that would cross the limit is not
        // written. The cause is stored first, because abort leads to the finished handler, which
        // reads it.
        if (file->size() + chunk.size() > kMaxAttachmentBytes) {
            *failed = CloudError::make(LimitExceeded, QStringLiteral("too_large"),
                                       QStringLiteral("the attachment is too large"));
            reply->abort();
            return;
        }
        if (file->write(chunk) != chunk.size()) {
            *failed = CloudError::make(InvalidArguments, QStringLiteral("file"),
                                       QStringLiteral("the attachment file cannot be written"));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, failed, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Comes before the status checks: after our own abort the status may still be 200, and the
        // partial file must not be committed.
        if (failed->code) {
            file->cancelWriting();
            done(*failed);
            return;
        }
        if (status == 0) {
            file->cancelWriting();
            done(CloudError::make(NetworkFailure, QStringLiteral("network"), reply->errorString()));
            return;
        }
        if (status != 200) {
            file->cancelWriting();
            done(statusError(status, reply->readAll()));
            return;
        }
        // Picks up bytes that arrived after the last readyRead. Only after that can the file be
        // committed.
        file->write(reply->readAll());
        if (!file->commit()) {
            done(CloudError::make(InvalidArguments, QStringLiteral("file"),
                                  QStringLiteral("the attachment file cannot be written")));
            return;
        }
        done({});
    });
}

} // namespace cloud
