// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SharedNotebookDocuments.h"

#include "CloudSyncLog.h"

#include <model/QlDocIdentity.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/WebAddress.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

namespace cloudsync {

namespace {

// Downloads the document a shared notebook links to and files it among the user's documents once
// its checksum matches. A HEAD request learns the size, the user is asked, and a GET then streams
// into a temporary file that is renamed into place under a free name. Every download that gets
// past the link check ends in finish(), which frees the link, closes the progress display and
// calls back. The size limit is read once per download and holds for both the announced size and
// the bytes received.
cloud::CloudError appError(int code, const QString &reason, int http = 0)
{
    return cloud::CloudError::make(code, QStringLiteral("org.ambrex.corvanelle"), reason, http);
}

// For `attachment; filename="a.pdf"; filename*=UTF-8''b%20c.pdf` the first part has no "=" and is
// skipped, a.pdf is remembered, and the extended parameter then returns "b c.pdf" at once,
// wherever it stands. An empty result sends the caller to the link's path.
QString dispositionName(const QByteArray &header)
{
    // The extended parameter (RFC 5987, "UTF-8''name") first, then the plain one.
    QString plain;
    for (const QByteArray &part : header.split(';')) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = part.left(eq).trimmed().toLower();
        QByteArray value = part.mid(eq + 1).trimmed();
        if (key == "filename*") {
            const qsizetype quote = value.indexOf("''");
            if (quote >= 0)
                value = value.mid(quote + 2);
            return QUrl::fromPercentEncoding(value);
        }
        if (key == "filename" && plain.isEmpty()) {
            if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
                value = value.mid(1, value.size() - 2);
            plain = QUrl::fromPercentEncoding(value);
        }
    }
    return plain;
}

} // namespace

SharedNotebookDocuments::SharedNotebookDocuments(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // A manager of its own: no cookies or credentials of any other part of the program go along.
    m_net = new QNetworkAccessManager(this);
    // Redirects are followed, but not from https down to http.
    m_net->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

SharedNotebookDocuments::~SharedNotebookDocuments() = default;

// A link that carries a user name or password is refused whatever its scheme.
bool SharedNotebookDocuments::isAllowedLink(const QUrl &url)
{
    return url.userInfo().isEmpty() && WebAddress::isHttpsOrLocalHttp(url);
}

// Keeps what follows the last slash or backslash, drops control characters and colons, then strips
// leading dots so the file is not hidden: "a/b\..x:1.pdf" becomes "x1.pdf".
QString SharedNotebookDocuments::safeFileName(const QString &suggested)
{
    QString name = suggested.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString clean;
    for (const QChar c : std::as_const(name))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f && c != QLatin1Char(':'))
            clean += c;
    clean = clean.trimmed();
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    if (clean.toUtf8().size() > 200)
        clean = clean.right(120);
    // A name of nothing but dropped characters still needs something to be stored under.
    return clean.isEmpty() ? QStringLiteral("document") : clean;
}

// A missing, zero or negative setting falls back to the default, so the limit cannot be switched
// off this way.
qint64 SharedNotebookDocuments::sizeCap() const
{
    const qlonglong cap = m_env.defaults ? m_env.defaults->integerForKey(SizeCapKey) : 0;
    return cap > 0 ? cap : kDefaultSizeCap;
}

void SharedNotebookDocuments::downloadBook(const QString &fileName, const QUrl &url, const QString &md5,
                                           std::function<void(const QString &, const cloud::CloudError &)> done)
{
    if (m_downloading.contains(url))
        return;
    auto answer = [done](const QString &name, const cloud::CloudError &e) {
        if (done)
            done(name, e);
    };
    // An identity shorter than 32 characters could not be checked after the download, so it is
    // refused before any request. This answer bypasses finish(), as no link is registered and no
    // progress shown yet.
    if (!isAllowedLink(url) || md5.size() < 32) {
        qCInfo(lcCloudSync) << "BadiCloudURL";
        answer(QString(), appError(kBadLink, QStringLiteral("The link of %1 cannot be downloaded").arg(fileName)));
        return;
    }
    // The link stays in the set until finish() removes it, which keeps the same document from
    // being fetched twice at once; each later way out must therefore go through finish().
    m_downloading.insert(url);
    if (m_env.progress)
        m_env.progress(tr("Downloading book: %1").arg(fileName), -1);
    // The size first, so the user decides knowing it.
    QNetworkRequest head(url);
    head.setTransferTimeout(m_env.timeoutMs);
    QNetworkReply *probe = m_net->head(head);
    connect(probe, &QNetworkReply::finished, this, [this, probe, fileName, url, md5, answer] {
        probe->deleteLater();
        const int status = probe->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qint64 size = -1;
        if (status == 200 && probe->header(QNetworkRequest::ContentLengthHeader).isValid())
            size = probe->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // A server that does not answer HEAD leaves the size unknown; any other refusal ends it.
        if (status >= 400 && status != 405 && status != 501) {
            finish(url, QString(), appError(kHttp, QStringLiteral("The server answered %1").arg(status), status), answer);
            return;
        }
        // No HTTP status means no response arrived at all, so this is reported as a network
        // failure and not as a server's answer.
        if (status == 0) {
            finish(url, QString(), cloud::CloudError::make(cloud::NetworkFailure, QStringLiteral("network"), probe->errorString()),
                   answer);
            return;
        }
        const qint64 cap = sizeCap();
        // An unknown size is -1 and passes here; the count of received bytes in fetch() then
        // enforces the limit.
        if (size > cap) {
            finish(url, QString(), appError(kTooLarge, QStringLiteral("%1 is larger than allowed").arg(fileName)), answer);
            return;
        }
        auto go = [this, fileName, url, md5, cap, answer](bool yes) {
            if (!yes) {
                finish(url, QString(), appError(kRefused, QStringLiteral("The download of %1 was declined").arg(fileName)), answer);
                return;
            }
            fetch(fileName, url, md5, cap, answer);
        };
        // With nobody to ask there is no consent, which counts as a refusal.
        if (!m_env.ask) {
            go(false);
            return;
        }
        m_env.ask(fileName, url.host(), size, go);
    });
}

void SharedNotebookDocuments::fetch(const QString &fileName, const QUrl &url, const QString &md5, qint64 cap,
                                    std::function<void(const QString &, const cloud::CloudError &)> done)
{
    QDir().mkpath(m_env.tempFolder);
    const QString temp = QDir(m_env.tempFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part"));
    // Shared by the two handlers below, so the file, the failure and the byte count last as long
    // as the reply's connections.
    auto out = std::make_shared<QSaveFile>(temp);
    out->setDirectWriteFallback(false);
    auto failure = std::make_shared<cloud::CloudError>();
    auto written = std::make_shared<qint64>(0);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_env.timeoutMs);
    QNetworkReply *reply = m_net->get(request);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, fileName](qint64 got, qint64 total) {
        if (m_env.progress && total > 0)
            m_env.progress(tr("Downloading book: %1").arg(fileName), double(got) / double(total));
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, out, failure, written, cap, temp] {
        // Data may still arrive after a failure; the first failure is the one reported.
        if (*failure)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The body of an error page is drained and never reaches the file.
        if (status != 200) {
            reply->readAll();
            return;
        }
        if (!out->isOpen() && !out->open(QIODevice::WriteOnly)) {
            *failure = appError(kFileSystem, QStringLiteral("The file %1 cannot be written").arg(temp));
            reply->abort();
            return;
        }
        const QByteArray chunk = reply->readAll();
        *written += chunk.size();
        // Tested before writing: with a limit of 100, 90 bytes received and a chunk of 20, the
        // count is 110 and the chunk is not written. The failure is set before abort(), since
        // abort() emits finished() and that handler would otherwise report a cancelled request.
        if (*written > cap) {
            *failure = appError(kTooLarge, QStringLiteral("The document is larger than allowed"));
            reply->abort();
            return;
        }
        if (out->write(chunk) != chunk.size()) {
            *failure = appError(kFileSystem, QStringLiteral("The file %1 cannot be written").arg(temp));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, out, failure, temp, fileName, url, md5, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        cloud::CloudError e = *failure;
        // The order decides the message: our own failure first, then the HTTP status, then Qt's
        // error. Qt also sets an error for a 404, so testing it earlier would turn a server's
        // answer into a network failure.
        if (!e && status >= 400)
            e = appError(kHttp, QStringLiteral("The server answered %1").arg(status), status);
        if (!e && reply->error() != QNetworkReply::NoError)
            e = cloud::CloudError::make(cloud::NetworkFailure, QStringLiteral("network"), reply->errorString());
        // An empty body never triggers readyRead, so the file is opened here to let commit() work;
        // the checksum then judges the empty file.
        if (!e && !out->isOpen() && !out->open(QIODevice::WriteOnly))
            e = appError(kFileSystem, QStringLiteral("The file %1 cannot be written").arg(temp));
        // The data appears under the temp path only with commit(), so it must come before the
        // checksum is read from that path.
        if (!e && !out->commit())
            e = appError(kFileSystem, QStringLiteral("The file %1 cannot be written").arg(temp));
        if (e) {
            if (out->isOpen())
                out->cancelWriting();
            QFile::remove(temp);
            finish(url, QString(), e, done);
            return;
        }
        if (!QlDocIdentity::isEqualToMd5(QlDocIdentity::BookMd5FromPath(temp), md5)) {
            QFile::remove(temp);
            finish(url, QString(), appError(kWrongIdentity, QStringLiteral("The file of %1 is not the linked document").arg(fileName)), done);
            return;
        }
        QString suggested = dispositionName(reply->rawHeader("Content-Disposition"));
        if (suggested.isEmpty())
            suggested = QUrl::fromPercentEncoding(reply->url().path().section(QLatin1Char('/'), -1).toUtf8());
        // A link such as "/get" gives no usable extension; the name stored with the notebook is
        // used instead.
        if (QFileInfo(suggested).suffix().isEmpty())
            suggested = fileName;
        const QString name = safeFileName(suggested);
        // Never over an existing file: the first free name.
        const QFileInfo info(name);
        const QString stem = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
        const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        QString chosen = name;
        // With "Atlas.pdf" and "Atlas 2.pdf" present, the loop tries 2, then 3, and stops at
        // "Atlas 3.pdf". The last number tried is 999, which is why existence is tested again
        // below.
        for (int n = 2; QFileInfo::exists(QDir(m_env.documentsFolder).filePath(chosen)) && n < 1000; ++n)
            chosen = QStringLiteral("%1 %2%3").arg(stem).arg(n).arg(suffix);
        const QString target = QDir(m_env.documentsFolder).filePath(chosen);
        // QFile::rename() does not overwrite, so a file that appears after the test makes this
        // fail and stays untouched.
        if (!QDir().mkpath(m_env.documentsFolder) || QFileInfo::exists(target) || !QFile::rename(temp, target)) {
            QFile::remove(temp);
            finish(url, QString(), appError(kFileSystem, QStringLiteral("The file %1 cannot be written").arg(chosen)), done);
            return;
        }
        finish(url, chosen, {}, done);
    });
}

void SharedNotebookDocuments::finish(const QUrl &url, const QString &name, const cloud::CloudError &error,
                                     const std::function<void(const QString &, const cloud::CloudError &)> &done)
{
    // Freed before the callback, so that the callback may ask for the same link again.
    m_downloading.remove(url);
    if (m_env.closeProgress)
        m_env.closeProgress();
    if (error)
        qCInfo(lcCloudSync).noquote() << "the linked document was not downloaded:" << error.reason;
    if (!error && m_env.post) {
        m_env.post(QStringLiteral("PopulateShelf"), {{QStringLiteral("delay"), 0.2}});
        auto post = m_env.post;
        // The function is copied for the delayed call, and the timer is bound to this object, so
        // nothing is posted once it is destroyed. The caller hears of the success before this
        // refresh.
        QTimer::singleShot(500, this, [post] { post(QStringLiteral("RefreshBookTabs"), {{QStringLiteral("reload"), true}}); });
    }
    done(name, error);
}

} // namespace cloudsync
