// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebBase.h"

#include "NoteHtml.h"
#include "WebEngineStart.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QPointer>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

// Serves local folders to web views under our own scheme, through one profile that blocks requests
// of other schemes except data. serveFolder and serveFolderWithOverlay give out an address with a
// fresh host; the scheme handler passes each request to serve, which finds the file by host and
// path and replies with its bytes. One mutex guards the shared record of folders, overlays and
// held files. A request for a held file is parked there until releaseFile takes it out and queues
// it to be served again. registerScheme has to run before any of this.
struct Served
{
    QMutex mutex;
    QHash<QString, QString> folders; // host -> folder
    QHash<QString, QString> overlays; // host -> folder laid over it
    struct Held
    {
        std::function<void()> makeHere;
        QList<QPointer<QWebEngineUrlRequestJob>> jobs; // waiting for the file
    };
    // Keys are cleaned paths, so holdFile, releaseFile and serve meet at the same entry even if
    // one of them wrote a doubled slash.
    QHash<QString, Held> held; // path -> file being written
};

Served &served()
{
    static Served s;
    return s;
}

// Answers a request from the file it names; a file still being written keeps the request
// until it is released (`mayWait`), then it is answered here again.
void serve(QWebEngineUrlRequestJob *job, bool mayWait)
{
    const QUrl url = job->requestUrl();
    const QString path = url.path();
    QString file;
    // The three fixed places are tried before the host is looked at, so they answer on every host
    // and win over a folder's own file of that path.
    if (path == QLatin1String("/qwebchannel.js")) {
        file = QStringLiteral(":/qtwebchannel/qwebchannel.js");
    } else if (path.startsWith(QLatin1String("/mathjax/"))) {
        // "/mathjax/" has 9 characters; cutting 8 keeps the last slash, so "/mathjax/a.js" is
        // looked up as "/a.js". The CKEditor branch does the same with 9 of 10.
        file = NoteHtml::resolveInFolder(NoteHtml::kMathJaxFolder, path.mid(8));
    } else if (path.startsWith(QLatin1String("/ckeditor/"))) {
        file = NoteHtml::resolveInFolder(NoteHtml::kCKEditorFolder, path.mid(9));
    } else {
        QString folder, overlay;
        std::function<void()> makeHere;
        bool waits = false;
        {
            // The lock covers only the lookups and the parking; files are read after it is gone.
            QMutexLocker lock(&served().mutex);
            folder = served().folders.value(url.host());
            overlay = served().overlays.value(url.host());
            // A job that comes back from releaseFile has mayWait false, so it is answered now and
            // cannot be parked a second time. Hosts without an overlay never wait.
            if (mayWait && !overlay.isEmpty() && !served().held.isEmpty()) {
                // Only a key: what is served is still resolved inside the folder below.
                const auto it = served().held.find(QDir::cleanPath(overlay + QLatin1Char('/') + path));
                if (it != served().held.end()) {
                    // Parking under the lock means releaseFile either finds this job in the list
                    // or has already removed the entry, in which case the job is not parked at
                    // all.
                    it->jobs.append(QPointer<QWebEngineUrlRequestJob>(job));
                    makeHere = it->makeHere;
                    waits = true;
                }
            }
        }
        if (waits) {
            // Called without the lock, since makeHere may end in releaseFile, which takes the same
            // mutex and would deadlock. It runs for each request that is parked, so it can be
            // called more than once for a file.
            if (makeHere)
                makeHere();
            return;
        }
        if (!overlay.isEmpty())
            file = NoteHtml::resolveInFolder(overlay, path);
        // An empty result from the overlay falls through to the folder. An unknown host has
        // neither, and ends as not found below.
        if (file.isEmpty() && !folder.isEmpty())
            file = NoteHtml::resolveInFolder(folder, path);
    }
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The reply is read after this function returns, so the buffer belongs to the job and is
    // deleted with it.
    auto *buffer = new QBuffer(job);
    buffer->setData(in.readAll());
    buffer->open(QIODevice::ReadOnly);
    // The type comes from the file name alone; the content is not examined.
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toUtf8();
    job->reply(mime.isEmpty() ? QByteArrayLiteral("application/octet-stream") : mime, buffer);
}

class SchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { serve(job, true); }
};

// No network: every request that is not of our scheme (or inline data) is blocked.
class OfflineInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != NoteHtml::kScheme && scheme != QLatin1String("data"))
            info.block(true);
    }
};

} // namespace

namespace WebBase {

void registerScheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QWebEngineUrlScheme scheme(NoteHtml::kScheme.toLatin1());
    // With this syntax an address has a host but no port, so each served folder is an origin of
    // its own.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Pages of the scheme count as a secure context, as https pages do.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile *profile()
{
    static QWebEngineProfile *p = [] {
        // An engine that cannot start ends the program from inside; say why first.
        WebEngineStart::tellProblemOnce();
        auto *profile = new QWebEngineProfile(); // off the record: nothing kept on disk
        // Neither call takes ownership, so handler and interceptor are made children of the
        // profile.
        profile->installUrlSchemeHandler(NoteHtml::kScheme.toLatin1(), new SchemeHandler(profile));
        profile->setUrlRequestInterceptor(new OfflineInterceptor(profile));
        QWebEngineSettings *s = profile->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        return profile;
    }();
    return p;
}

QString serveFolder(const QString &folder)
{
    // Id128 gives 32 lowercase hex digits without braces or dashes. That fits a host name and
    // comes back unchanged from QUrl::host(), which serve uses as the key. Serving a folder twice
    // gives two hosts.
    const QString host = QUuid::createUuid().toString(QUuid::Id128);
    QMutexLocker lock(&served().mutex);
    served().folders.insert(host, folder);
    return NoteHtml::kScheme + QStringLiteral("://") + host + QLatin1Char('/');
}

QString serveFolderWithOverlay(const QString &folder, const QString &overlay)
{
    const QString host = QUuid::createUuid().toString(QUuid::Id128);
    QMutexLocker lock(&served().mutex);
    served().folders.insert(host, folder);
    served().overlays.insert(host, overlay);
    return NoteHtml::kScheme + QStringLiteral("://") + host + QLatin1Char('/');
}

void holdFile(const QString &path, std::function<void()> makeHere)
{
    QMutexLocker lock(&served().mutex);
    // Call this before the page can ask for the file: serve parks a request only while the entry
    // exists.
    served().held.insert(QDir::cleanPath(path), Served::Held{std::move(makeHere), {}});
}

void releaseFile(const QString &path)
{
    QList<QPointer<QWebEngineUrlRequestJob>> jobs;
    {
        QMutexLocker lock(&served().mutex);
        const auto it = served().held.find(QDir::cleanPath(path));
        if (it == served().held.end())
            return;
        // Taking the jobs and erasing the entry under one lock leaves no gap: a later request
        // finds no entry and goes straight to the file.
        jobs = std::move(it->jobs);
        served().held.erase(it);
    }
    if (jobs.isEmpty())
        return;
    // Jobs belong to the main thread; a job the engine has dropped meanwhile is gone.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [jobs] {
        // If the file was never written, the job is still answered here, from the folder beneath
        // or as not found, so no request is left hanging.
        for (const QPointer<QWebEngineUrlRequestJob> &job : jobs)
            if (job)
                serve(job, false);
    }, Qt::QueuedConnection);
}

void stopServing(const QString &baseUrl)
{
    // The host inside the base address is the key; an address not being served removes nothing.
    // Held files are not touched and still need their releaseFile.
    QMutexLocker lock(&served().mutex);
    served().folders.remove(QUrl(baseUrl).host());
    served().overlays.remove(QUrl(baseUrl).host());
}

} // namespace WebBase
