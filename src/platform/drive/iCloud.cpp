// SPDX-License-Identifier: AGPL-3.0-or-later
#include "iCloud.h"

#include "DavListing.h"

#include <platform/cloud/CouchClient.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

// Keeps a local picture of the files in a WebDAV collection and reports changes to a delegate.
// setup() takes a checked configuration, builds the URLs and the login header, then starts a walk:
// a chain of PROPFIND requests, one folder at a time, whose result replaces the listing only if
// the whole walk succeeds. A poll timer and updateFiles() start later walks. The name lookups
// answer from that listing without touching the network. The listing, name marks and transfer
// progress are guarded by m_lock, while the walk state is used without it and relies on running on
// the object's own thread.
Q_LOGGING_CATEGORY(lcDrive, "drive")

namespace drive {

iCloudDelegate::~iCloudDelegate() = default;
// The base notices do nothing, so a delegate with no use for one of them can leave it alone.
void iCloudDelegate::iCloudAvailabilityDidChangeToState(bool) {}
void iCloudDelegate::iCloudDidFinishInitializing() {}
void iCloudDelegate::iCloudFileUpdateDidBegin() {}
void iCloudDelegate::iCloudFileUpdateDidEnd() {}
void iCloudDelegate::iCloudFilesDidChange(const QList<QUrl> &, const QStringList &) {}

// The message is stored in domain, which is the field the log line in walkDone() prints.
DriveError DriveError::make(int code, const QString &message, const QUrl &url, int http)
{
    DriveError e;
    e.code = code;
    e.domain = message;
    e.fileUrl = url;
    e.httpStatus = http;
    return e;
}

// One walk over the collections, folder by folder.
struct iCloud::Walk
{
    QStringList folders;                 // names of folders still to list ("" is Documents)
    // Collected apart from m_entries, so readers never see a half-finished listing.
    QHash<QString, DriveEntry> found;
    // Set when the delegate must hear the result even if nothing changed.
    bool report = false;
};

// The mutex keeps two threads from both creating the object. QPointer turns null if the object is
// deleted, so a later call then creates a fresh one.
iCloud *iCloud::sharedCloud()
{
    static QPointer<iCloud> store;
    static QMutex once;
    QMutexLocker locker(&once);
    if (!store) {
        store = new iCloud;
        // Network replies and timers deliver through the event loop of the object's thread. The
        // first caller may be a worker thread, so the object is moved to the application's thread
        // before setup() gives it any children.
        if (QCoreApplication::instance() && store->thread() != QCoreApplication::instance()->thread())
            store->moveToThread(QCoreApplication::instance()->thread());
    }
    return store;
}

iCloud::iCloud(QObject *parent)
    : QObject(parent)
{}

iCloud::~iCloud() = default;

// On the object's own thread the work runs before this returns; from another thread it is queued
// and runs later. A caller must therefore not count on the work being done on return.
void iCloud::onOwnThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Builds the configuration from the user defaults and the keyring. If sync is switched off it
// returns without telling the delegate; a missing server, account or password is reported as
// unavailable. The container name serves only as the base path when none is stored.
void iCloud::setupiCloudDocumentSyncWithUbiquityContainer(const QString &container)
{
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    if (!defaults->boolForKey(UseCloudSyncKey))
        return;
    DriveConfig config;
    config.server = defaults->stringForKey(ServerKey);
    config.user = defaults->stringForKey(AccountKey);
    config.basePath = defaults->stringForKey(BasePathKey);
    if (config.basePath.isEmpty())
        config.basePath = container;
    const qlonglong poll = defaults->integerForKey(PollSecondsKey);
    // The stored value is in seconds. Capping it at 86400 before multiplying keeps the result
    // within an int: 90 gives 90000 ms, 200000 gives 86400000 ms, and zero or a negative number
    // gives 60000 ms.
    config.pollIntervalMs = poll > 0 ? int(qMin<qlonglong>(poll, 86400) * 1000) : 60000;
    if (config.server.isEmpty() || config.user.isEmpty()) {
        qCInfo(lcDrive) << "the cloud drive is not configured";
        if (m_delegate)
            m_delegate->iCloudAvailabilityDidChangeToState(false);
        return;
    }
    // The keyring entry is keyed by account and server together, so changing either one looks up a
    // different password.
    const std::optional<QString> password
        = SecretStore::shared().read(QStringLiteral("drive:%1@%2").arg(config.user, config.server));
    if (!password) {
        qCInfo(lcDrive) << "no password for the cloud drive in the keyring";
        if (m_delegate)
            m_delegate->iCloudAvailabilityDidChangeToState(false);
        return;
    }
    config.password = *password;
    setup(config);
}

// May be called again to switch accounts. The checks come before the first assignment, so a
// refused configuration leaves the previous one in place. True means only that the first walk was
// started; whether the server accepts the account shows later, in the reply.
bool iCloud::setup(const DriveConfig &config)
{
    QString why;
    const std::optional<QUrl> server = cloud::CouchClient::checkedServer(config.server, &why);
    if (!server || config.user.isEmpty()) {
        qCWarning(lcDrive).noquote() << "the cloud drive is refused:" << (server ? QStringLiteral("no account") : why);
        if (m_delegate)
            m_delegate->iCloudAvailabilityDidChangeToState(false);
        return false;
    }
    QStringList base;
    for (const QString &part : config.basePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Checked part by part, so that a ".." cannot lead the root out of the server's path.
        if (!isSafeName(part)) {
            qCWarning(lcDrive) << "the cloud drive's base path is not a safe path";
            return false;
        }
        base << part;
    }
    QString root = server->path();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    // Parts are encoded singly so that the slashes between them stay separators. With the server
    // path "/dav" and the base path "Team/My Files" the root becomes "/dav/Team/My%20Files/". The
    // closing slash matters, because urlForName() appends straight to the Documents path.
    for (const QString &part : base)
        root += QString::fromLatin1(QUrl::toPercentEncoding(part)) + QLatin1Char('/');
    m_config = config;
    m_base = *server;
    m_base.setPath(root, QUrl::TolerantMode);
    m_documents = m_base;
    m_documents.setPath(root + QStringLiteral("Documents/"), QUrl::TolerantMode);
    m_auth = "Basic " + (config.user + QLatin1Char(':') + config.password).toUtf8().toBase64();
    if (!m_net) {
        m_net = new QNetworkAccessManager(this);
        // Redirects are not followed, so the Authorization header is not carried on to another
        // address. A 3xx answer reaches replyError() as an ordinary server error.
        m_net->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Qt refuses an untrusted certificate by itself; the user is told which server it was.
        connect(m_net, &QNetworkAccessManager::sslErrors, this, [this](QNetworkReply *reply, const QList<QSslError> &errors) {
            // Only the first refusal after a setup() is kept and signalled; otherwise each poll
            // would raise the same notice again.
            if (errors.isEmpty() || !m_certificateWhy.isEmpty())
                return;
            m_certificateWhy = errors.first().errorString();
            const QString host = reply->url().host();
            qCWarning(lcDrive).noquote() << "the cloud drive's certificate of" << host << "was refused:" << m_certificateWhy;
            emit certificateRefused(host, m_certificateWhy);
        });
    }
    m_certificateWhy.clear();
    m_setUp = true;
    m_refused = false;
    m_documentsMade = false;
    // Makes the next successful walk count as the first one, which sends the closing notices to
    // the delegate again.
    m_initialised = false;
    {
        // Names from the previous account must not answer lookups for the new one.
        QMutexLocker locker(&m_lock);
        m_entries.clear();
    }
    if (!m_poll) {
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, [this] {
            // A tick during a walk is dropped, not queued, so a slow server does not pile up
            // walks.
            if (quickCloudCheck() && !m_walk)
                startWalk();
        });
    }
    // Stopped first, so that an interval of zero or less turns polling off even if an earlier
    // setup() had started it.
    m_poll->stop();
    if (config.pollIntervalMs > 0)
        m_poll->start(config.pollIntervalMs);
    qCInfo(lcDrive) << "Initialized";
    // The first walk is the initial gathering: it reports even an empty folder.
    m_walkReport = true;
    // Paired with iCloudFileUpdateDidEnd(), which walkDone() sends after the first walk that
    // succeeds.
    if (m_delegate)
        m_delegate->iCloudFileUpdateDidBegin();
    // Replaces m_walk, so replies still due for an earlier walk no longer match it and are
    // ignored.
    startWalk();
    return true;
}

void iCloud::shutdown()
{
    if (m_poll)
        m_poll->stop();
    // Cleared before the replies are aborted: abort() makes them finish, which can run walkDone(),
    // and its quickCloudCheck() must already fail or a pending repeat would start a new walk.
    m_setUp = false;
    m_auth.clear();
    m_config.password.clear();
    if (m_net)
        for (QNetworkReply *reply : m_net->findChildren<QNetworkReply *>())
            reply->abort();
}

QString iCloud::refusedCertificate() const
{
    return m_certificateWhy;
}

// Looks at local state only and sends nothing. After a 401 it stays false until setup() clears
// m_refused, which also stops the poll timer from retrying a rejected password.
bool iCloud::quickCloudCheck() const
{
    return m_setUp && !m_refused && !m_auth.isEmpty();
}

bool iCloud::checkCloudAvailability()
{
    const bool available = quickCloudCheck();
    if (!available)
        qCInfo(lcDrive) << "iCloud unavailable";
    if (m_delegate)
        m_delegate->iCloudAvailabilityDidChangeToState(available);
    return available;
}

QUrl iCloud::ubiquitousContainerURL() const
{
    return m_base;
}

QUrl iCloud::ubiquitousDocumentsDirectoryURL() const
{
    return m_documents;
}

// Accepts relative names such as "a/b.txt". Empty names, a leading or trailing slash, doubled
// slashes, control characters, backslashes and the parts "." and ".." are refused. Parts are
// compared whole, so "a..b" passes.
bool iCloud::isSafeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return false;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Encodes between the slashes only: "My Files/a#b" becomes "My%20Files/a%23b". Encoding the whole
// string at once would turn the slash into "%2F" and lose the folder.
QString iCloud::encodedPath(const QString &name)
{
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/')))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return parts.join(QLatin1Char('/'));
}

// Returns an empty URL for a name that isSafeName() refuses, or before the Documents URL has been
// set.
QUrl iCloud::urlForName(const QString &name) const
{
    if (!isSafeName(name) || !m_documents.isValid())
        return {};
    QUrl url = m_documents;
    // Both halves are already encoded, and strict mode takes them as they are, so a "%20" is not
    // encoded a second time.
    url.setPath(m_documents.path(QUrl::FullyEncoded) + encodedPath(name), QUrl::StrictMode);
    return url;
}

// The reverse of urlForName(). With the root "/dav/Documents/", the href "/dav/Documents/a%20b/"
// gives "a b". An empty result means the Documents collection itself, a path outside it, or a
// refused name.
QString iCloud::nameForHref(const QString &href) const
{
    // The href is a path (or a full URL) below the Documents collection, percent-encoded.
    QUrl url(href);
    const QString path = url.path(QUrl::FullyEncoded);
    const QString root = m_documents.path(QUrl::FullyEncoded);
    if (!path.startsWith(root))
        return {};
    QString rest = path.mid(root.size());
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    if (rest.isEmpty())
        return {};
    QStringList parts;
    for (const QString &part : rest.split(QLatin1Char('/')))
        parts << QUrl::fromPercentEncoding(part.toUtf8());
    const QString name = parts.join(QLatin1Char('/'));
    // Checked after decoding, so that a ".." or a slash hidden behind percent escapes is judged in
    // its final form.
    return isSafeName(name) ? name : QString();
}

QNetworkRequest iCloud::requestFor(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", m_auth);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_config.timeoutMs);
    return request;
}

// The extra headers are set after those of requestFor(), so a header of the same name here
// replaces the earlier one.
QNetworkReply *iCloud::send(const QByteArray &verb, const QUrl &url,
                            const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    QNetworkRequest request = requestFor(url);
    for (const auto &[key, value] : headers)
        request.setRawHeader(key, value);
    return m_net->sendCustomRequest(request, verb, body);
}

// Turns a finished reply into an error, or an empty one if nothing went wrong. The HTTP status is
// looked at first, since Qt also flags statuses such as 404 as reply errors and the specific
// message would be lost. Without any HTTP answer the status is 0, and the network checks decide.
DriveError iCloud::replyError(QNetworkReply *reply, const QString &name, const QUrl &url) const
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 404)
        return DriveError::make(DriveMissing, QStringLiteral("The document, %1, does not exist at path: %2")
                                                  .arg(name, url.toDisplayString()), url, status);
    if (status == 412)
        return DriveError::make(DriveChanged, QStringLiteral("The document, %1, was changed in the cloud drive since it was last read")
                                                  .arg(name), url, status);
    if (status >= 300)
        return DriveError::make(DriveServer, QStringLiteral("The cloud drive answered %1 for %2").arg(status).arg(name), url, status);
    if (reply->error() == QNetworkReply::SslHandshakeFailedError)
        return DriveError::make(DriveNetwork, QStringLiteral("The certificate of %1 is not trusted: %2")
                                                  .arg(url.host(), m_certificateWhy.isEmpty() ? reply->errorString() : m_certificateWhy), url);
    if (reply->error() != QNetworkReply::NoError)
        return DriveError::make(DriveNetwork, QStringLiteral("The cloud drive could not be reached: %1").arg(reply->errorString()), url);
    return {};
}

// Several replies can come back with 401; the early return makes sure the delegate hears of it
// once.
void iCloud::refusedCredentials()
{
    if (m_refused)
        return;
    qCWarning(lcDrive) << "the cloud drive refused the account";
    m_refused = true;
    if (m_delegate)
        m_delegate->iCloudAvailabilityDidChangeToState(false);
}

// Asks for the properties of a collection and, with depth 1, of its direct members. done is called
// when the reply finishes, with either the entries or an error, and gets the HTTP status in both
// cases.
void iCloud::propfind(const QUrl &url, int depth,
                      std::function<void(int, const QList<DriveEntry> &, const DriveError &)> done)
{
    static const QByteArray body = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
        "<D:resourcetype/><D:getcontentlength/><D:getetag/><D:getlastmodified/></D:prop></D:propfind>");
    QNetworkReply *reply = send("PROPFIND", url,
                                {{"Depth", QByteArray::number(depth)},
                                 {"Content-Type", "application/xml; charset=utf-8"}}, body);
    // Shared by the two handlers below, which outlive this call.
    auto data = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [reply, data, tooLarge] {
        *data += reply->readAll();
        // The limit is checked as data arrives, so an oversized listing is not first read to its
        // end.
        if (data->size() > kMaxListingBytes && !*tooLarge) {
            *tooLarge = true;
            // abort() makes the reply finish, so the flag has to be set before it for the handler
            // below to name the right cause.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, data, tooLarge, url, done] {
        reply->deleteLater();
        *data += reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 401) {
            // Runs before done, so that a walk ending on this error already sees the drive as
            // unavailable and does not start again.
            refusedCredentials();
            done(status, {}, DriveError::make(DriveNotAvailable, QStringLiteral("The cloud drive refused the account"), url, status));
            return;
        }
        // Comes before the status check, because an aborted reply may already carry a 207.
        if (*tooLarge) {
            done(status, {}, DriveError::make(DriveTooLarge, QStringLiteral("The cloud drive's listing is too large"), url));
            return;
        }
        if (status != 207) {
            DriveError e = replyError(reply, QString(), url);
            // A plain 200 is no error to replyError(), yet it is not a listing either, so it needs
            // an error of its own.
            if (!e)
                e = DriveError::make(DriveServer, QStringLiteral("The cloud drive answered %1").arg(status), url, status);
            done(status, {}, e);
            return;
        }
        QList<DriveEntry> entries;
        const std::optional<QList<DavListing::Item>> items = DavListing::parse(*data);
        if (!items) {
            done(status, {}, DriveError::make(DriveServer, QStringLiteral("The cloud drive's listing could not be read"), url, status));
            return;
        }
        for (const DavListing::Item &item : *items) {
            DriveEntry entry;
            // Servers may send the href as a bare path; resolving it against the request URL gives
            // a full address in both cases.
            entry.url = url.resolved(QUrl(item.href));
            entry.name = nameForHref(item.href);
            entry.size = item.size;
            entry.etag = item.etag;
            entry.modified = item.modified;
            entry.folder = item.collection;
            entries << entry;
        }
        done(status, entries, {});
    });
}

// --- The file list ---

void iCloud::updateFiles()
{
    onOwnThread([this] {
        if (!quickCloudCheck())
            return;
        m_walkReport = true;
        if (m_walk) {
            // The running walk may have passed the changed folder already, so a second walk
            // follows it. m_walkReport stays set until that walk picks it up.
            m_walkAgain = true;
            return;
        }
        startWalk();
    });
}

bool iCloud::walking() const
{
    return bool(m_walk);
}

void iCloud::startWalk()
{
    auto walk = std::make_shared<Walk>();
    walk->folders << QString();
    // Takes the request to report and clears it in one step, so it applies to this walk alone.
    walk->report = std::exchange(m_walkReport, false);
    m_walk = walk;
    walkNext(walk);
}

// Lists one folder, queues its subfolders and calls itself until the queue is empty. New folders
// go to the end: if Documents holds A and B, and A holds A/x, the order is Documents, A, B, A/x.
void iCloud::walkNext(std::shared_ptr<Walk> walk)
{
    if (walk != m_walk)
        return;
    if (walk->folders.isEmpty()) {
        walkDone(walk, {});
        return;
    }
    const QString folder = walk->folders.takeFirst();
    QUrl url = folder.isEmpty() ? m_documents : urlForName(folder);
    if (!folder.isEmpty())
        url.setPath(url.path(QUrl::FullyEncoded) + QLatin1Char('/'), QUrl::StrictMode);
    propfind(url, 1, [this, walk, folder](int status, const QList<DriveEntry> &entries, const DriveError &error) {
        // The walk may have been replaced while the request was under way, and its results then
        // belong to an old configuration.
        if (walk != m_walk)
            return;
        if (error) {
            if (folder.isEmpty() && status == 404 && !m_documentsMade) {
                // A new account: the Documents collection is made once, then the walk goes on.
                m_documentsMade = true;
                // A collection that was just made has nothing to list, so success ends this walk
                // with an empty result. m_documentsMade keeps a server that goes on answering 404
                // from causing another attempt.
                mkcolChain({QString()}, [this, walk](const DriveError &e) {
                    if (e)
                        walkDone(walk, e);
                    else
                        walkDone(walk, {});
                });
                return;
            }
            walkDone(walk, error);
            return;
        }
        for (const DriveEntry &entry : entries) {
            // A depth 1 answer includes the listed folder. Queuing it again would make the walk
            // list the same folder forever.
            if (entry.name.isEmpty() || entry.name == folder)
                continue;   // the folder itself, or a name that is not safe
            walk->found.insert(entry.name, entry);
            if (entry.folder)
                walk->folders << entry.name;
        }
        walkNext(walk);
    });
}

// On success the new listing replaces the old one; on failure the old one stays, so lookups keep
// answering through a network gap.
void iCloud::walkDone(std::shared_ptr<Walk> walk, const DriveError &error)
{
    if (walk != m_walk)
        return;
    m_walk.reset();
    if (error) {
        qCInfo(lcDrive).noquote() << "the file list could not be read:" << error.domain;
    } else {
        bool changed = false;
        {
            QMutexLocker locker(&m_lock);
            if (walk->found.size() != m_entries.size())
                changed = true;
            // Equal counts do not prove equal contents: renaming b to c keeps the count, but c is
            // not found among the old names. A different modification date alone does not count as
            // a change.
            for (auto it = walk->found.cbegin(); !changed && it != walk->found.cend(); ++it) {
                const auto old = m_entries.constFind(it.key());
                changed = old == m_entries.cend() || old->etag != it->etag || old->size != it->size
                    || old->folder != it->folder;
            }
            m_entries = walk->found;
        }
        // The lock is released by now, so the delegate can call listing() and the other lookups
        // that take it.
        if ((changed || walk->report) && m_delegate) {
            QList<DriveEntry> files;
            for (const DriveEntry &entry : std::as_const(walk->found))
                if (!entry.folder)
                    files << entry;
            // A hash has no fixed order; sorting gives the delegate a stable one. The two lists
            // built from it match index by index.
            std::sort(files.begin(), files.end(), [](const DriveEntry &a, const DriveEntry &b) { return a.name < b.name; });
            QList<QUrl> urls;
            QStringList names;
            for (const DriveEntry &entry : std::as_const(files)) {
                urls << entry.url;
                names << entry.name;
            }
            m_delegate->iCloudFilesDidChange(urls, names);
        }
    }
    // A failed first walk leaves this open, and the next one that succeeds sends the notices.
    if (!m_initialised && !error) {
        m_initialised = true;
        if (m_delegate) {
            m_delegate->iCloudFileUpdateDidEnd();
            m_delegate->iCloudDidFinishInitializing();
        }
    }
    // The flag is cleared even if the drive has become unavailable, so no stale repeat is left
    // behind.
    if (std::exchange(m_walkAgain, false) && quickCloudCheck())
        startWalk();
}

QList<DriveEntry> iCloud::listing() const
{
    QMutexLocker locker(&m_lock);
    return m_entries.values();
}

// Enters a file in the listing without waiting for the next walk. For "a/b/c.txt" it also adds
// "a/b" and "a" where they are missing; folders already listed keep their entries.
void iCloud::remember(const DriveEntry &entry)
{
    QMutexLocker locker(&m_lock);
    m_entries.insert(entry.name, entry);
    // Its folders exist too.
    QString folder = entry.name.section(QLatin1Char('/'), 0, -2);
    while (!folder.isEmpty()) {
        if (!m_entries.contains(folder)) {
            DriveEntry f;
            f.name = folder;
            f.folder = true;
            f.url = urlForName(folder);
            m_entries.insert(folder, f);
        }
        folder = folder.section(QLatin1Char('/'), 0, -2);
    }
}

void iCloud::forget(const QString &name)
{
    QMutexLocker locker(&m_lock);
    m_entries.remove(name);
    // The slash limits the match to contents of the folder: forgetting "a" removes "a/x" but not
    // "ab".
    const QString prefix = name + QLatin1Char('/');
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it.key().startsWith(prefix))
            it = m_entries.erase(it);
        else
            ++it;
    }
}

// An empty etag removes the record, so m_known holds no blank values.
void iCloud::setKnown(const QString &name, const QString &etag)
{
    QMutexLocker locker(&m_lock);
    if (etag.isEmpty())
        m_known.remove(name);
    else
        m_known.insert(name, etag);
}

// No value means an unknown name or a folder, which is different from 0 for an empty file.
std::optional<qint64> iCloud::fileSize(const QString &name) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_entries.constFind(name);
    if (it == m_entries.cend() || it->folder)
        return std::nullopt;
    return it->size;
}

QDateTime iCloud::fileModifiedDate(const QString &name) const
{
    QMutexLocker locker(&m_lock);
    return m_entries.value(name).modified;
}

QDateTime iCloud::fileCreatedDate(const QString &name) const
{
    // WebDAV servers list no creation date that every server keeps; the modification stands in.
    return fileModifiedDate(name);
}

bool iCloud::doesFileExistInCloud(const QString &name) const
{
    QMutexLocker locker(&m_lock);
    return m_entries.contains(name);
}

bool iCloud::isFolderInCloud(const QString &name) const
{
    QMutexLocker locker(&m_lock);
    return m_entries.value(name).folder;
}

// Returns top-level entries only, folders among them, in no particular order.
QList<QUrl> iCloud::listCloudFiles() const
{
    QMutexLocker locker(&m_lock);
    QList<QUrl> urls;
    for (const DriveEntry &entry : m_entries)
        if (!entry.name.contains(QLatin1Char('/')))
            urls << entry.url;
    return urls;
}

// --- Name sets ---

QSet<QString> iCloud::addedFiles() const
{
    QMutexLocker locker(&m_lock);
    return m_added;
}

QSet<QString> iCloud::removedFiles() const
{
    QMutexLocker locker(&m_lock);
    return m_removed;
}

// A name is in at most one of the two sets after marking. The returned ticket identifies this mark
// and is needed to undo it.
quint64 iCloud::markAdded(const QString &name)
{
    QMutexLocker locker(&m_lock);
    m_added.insert(name);
    m_removed.remove(name);
    const quint64 ticket = ++m_nextTicket;
    m_ticket.insert(name, ticket);
    return ticket;
}

quint64 iCloud::markRemoved(const QString &name)
{
    QMutexLocker locker(&m_lock);
    m_removed.insert(name);
    m_added.remove(name);
    const quint64 ticket = ++m_nextTicket;
    m_ticket.insert(name, ticket);
    return ticket;
}

// Puts back the membership the caller noted before marking. If an add got ticket 7 and a later
// removal of the same name got 8, undoing with 7 does nothing.
void iCloud::undoMark(const QString &name, quint64 ticket, bool wasAdded, bool wasRemoved)
{
    QMutexLocker locker(&m_lock);
    if (m_ticket.value(name) != ticket)
        return;   // another operation changed the name since: its change stands
    if (wasAdded)
        m_added.insert(name);
    else
        m_added.remove(name);
    if (wasRemoved)
        m_removed.insert(name);
    else
        m_removed.remove(name);
}

// --- Progress ---

int iCloud::beginTransfer(const QString &name, bool upload)
{
    QMutexLocker locker(&m_lock);
    const int id = ++m_nextTransfer;
    m_transfers.insert(id, Progress{name, upload, 0});
    return id;
}

// Despite its name, percent is a fraction from 0 to 1: 512 of 2048 bytes gives 0.25. An unknown
// total, zero or negative, leaves the last value, and progress arriving after endTransfer() is
// ignored.
void iCloud::progressTransfer(int id, qint64 done, qint64 total)
{
    QMutexLocker locker(&m_lock);
    auto it = m_transfers.find(id);
    if (it != m_transfers.end() && total > 0)
        it->percent = qBound(0.0, double(done) / double(total), 1.0);
}

void iCloud::endTransfer(int id)
{
    QMutexLocker locker(&m_lock);
    m_transfers.remove(id);
}

void iCloud::queryDownloadUpload(QVariantList &downloads, QVariantList &uploads) const
{
    if (!quickCloudCheck())
        return;
    QMutexLocker locker(&m_lock);
    QList<int> ids = m_transfers.keys();
    // Ids count upwards, so sorting them lists the transfers in the order they began.
    std::sort(ids.begin(), ids.end());
    for (int id : ids) {
        const Progress &p = m_transfers.value(id);
        const QVariantMap entry{{QStringLiteral("url"), urlForName(p.name)},
                                {QStringLiteral("percent"), p.percent},
                                {QStringLiteral("path"), p.name}};
        (p.upload ? uploads : downloads) << entry;
    }
}

// The block runs on the object's thread, after the lock has been released, and is not called at
// all while the drive is unavailable.
void iCloud::queryDownloadWithBlock(std::function<void(const QVariantList &, const QVariantList &)> block)
{
    onOwnThread([this, block = std::move(block)] {
        if (!quickCloudCheck())
            return;
        QVariantList downloads;
        QVariantList uploads;
        queryDownloadUpload(downloads, uploads);
        block(downloads, uploads);
    });
}

// A configured folder wins. Otherwise a temporary one is made on first use and kept for later
// calls; QTemporaryDir deletes it with its contents when it is destroyed.
QString iCloud::tempFolder() const
{
    if (!m_config.tempFolder.isEmpty())
        return m_config.tempFolder;
    auto *self = const_cast<iCloud *>(this);
    if (!self->m_temp)
        self->m_temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvanelle-drive-XXXXXX"));
    return m_temp->path();
}

// Compares whole components, not characters: "/a/b/c" less "/a" gives "b/c", while "/ab" less "/a"
// comes back unchanged. Equal paths give an empty string.
QString subtractPath(const QString &receiver, const QString &parent)
{
    auto components = [](const QString &path) {
        QStringList parts;
        // The leading slash counts as a component of its own, so the relative "a/b" is not taken
        // to lie below "/a".
        if (path.startsWith(QLatin1Char('/')))
            parts << QStringLiteral("/");
        parts += path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return parts;
    };
    const QStringList mine = components(receiver);
    const QStringList theirs = components(parent);
    if (mine.size() < theirs.size())
        return receiver;
    for (qsizetype i = 0; i < theirs.size(); ++i)
        if (mine.at(i) != theirs.at(i))
            return receiver;
    return mine.mid(theirs.size()).join(QLatin1Char('/'));
}

} // namespace drive
