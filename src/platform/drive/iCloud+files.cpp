// SPDX-License-Identifier: AGPL-3.0-or-later
// The store's operations on single files: save, retrieve, delete, rename and share.
#include "iCloud.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimeZone>
#include <QUrlQuery>
#include <QUuid>

// Carries out saves, downloads, deletions, renames and share links as chains of asynchronous HTTP
// requests to a WebDAV server. Each operation that takes a callback moves to the store's own
// thread, checks availability and the name, then sends requests whose finished handlers start the
// next step or report the result. Entity tags guard the saves: m_known holds a tag for a name, and
// a save goes on only while the server still shows that tag or has no such file. Saves, deletions
// and renames mark their names before the changing request and undo the marks when it fails.
Q_DECLARE_LOGGING_CATEGORY(lcDrive)

namespace drive {

namespace {

DriveError emptyNameError()
{
    return DriveError::make(DriveEmptyName, QStringLiteral("The specified document name was empty / blank and could not be saved. "
                                                           "Specify a document name next time."));
}

DriveError unavailableError()
{
    return DriveError::make(DriveNotAvailable, QStringLiteral("The cloud drive is not available"));
}

DriveError badNameError(const QString &name)
{
    return DriveError::make(DriveBadName, QStringLiteral("The document name %1 is not a safe relative path").arg(name));
}

// The OCS calls answer JSON when asked for it.
QUrlQuery jsonFormatQuery()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    return query;
}

// Gives 0 when no HTTP answer came, for instance after a refused connection. Comparisons with real
// codes such as 201 or 404 then fail, and the error branches of the callers take over.
int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

// Walks from the parent folder up to the top and prepends each folder not known to exist, so
// parents come before children: a/b/c.txt gives a, then a/b. The order matters because MKCOL makes
// a single level and fails when the parent is missing. A name without a slash gives an empty list,
// and done then runs before this method returns.
void iCloud::ensureFolders(const QString &name, std::function<void(const DriveError &)> done)
{
    QStringList missing;
    QString folder = name.section(QLatin1Char('/'), 0, -2);
    while (!folder.isEmpty()) {
        if (!isFolderInCloud(folder))
            missing.prepend(folder);
        folder = folder.section(QLatin1Char('/'), 0, -2);
    }
    mkcolChain(missing, std::move(done));
}

// Makes the folders one after another: each success calls the method again with the shortened
// list, and an empty list ends the chain with an empty error. An empty string in the list stands
// for the Documents folder itself, at m_documents, which is not passed to remember. The first
// folder that can be neither made nor found stops the chain; the ones made before it stay on the
// server.
void iCloud::mkcolChain(QStringList folders, std::function<void(const DriveError &)> done)
{
    if (folders.isEmpty()) {
        done({});
        return;
    }
    const QString folder = folders.takeFirst();
    QUrl url = folder.isEmpty() ? m_documents : urlForName(folder);
    // The path is taken out encoded, so it must go back in with StrictMode. The default mode of
    // setPath takes its text as decoded and would turn the %20 of a space into %2520. The slash at
    // the end addresses the folder as a collection.
    if (!folder.isEmpty())
        url.setPath(url.path(QUrl::FullyEncoded) + QLatin1Char('/'), QUrl::StrictMode);
    QNetworkReply *reply = send("MKCOL", url, {});
    // With this as the context object, the handler is dropped when the store is destroyed, and
    // done is then not called. The other requests below are connected the same way.
    connect(reply, &QNetworkReply::finished, this, [this, reply, folder, folders, url, done] {
        reply->deleteLater();
        const int status = statusOf(reply);
        // 405: the folder is there already.
        if (status == 201 || status == 405) {
            if (!folder.isEmpty()) {
                DriveEntry entry;
                entry.name = folder;
                entry.url = url;
                entry.folder = true;
                remember(entry);
            }
            mkcolChain(folders, done);
            return;
        }
        if (status == 409 && folder.isEmpty()) {
            // The base folder is missing too: made first, then Documents.
            QNetworkReply *base = send("MKCOL", m_base, {});
            connect(base, &QNetworkReply::finished, this, [this, base, folders, done] {
                base->deleteLater();
                const int s = statusOf(base);
                if (s != 201 && s != 405) {
                    done(replyError(base, QString(), m_base));
                    return;
                }
                // The empty string goes back to the front, so Documents is tried again under the
                // base folder before the remaining folders, which need it as their parent.
                QStringList again = folders;
                again.prepend(QString());
                mkcolChain(again, done);
            });
            return;
        }
        if (status == 401) {
            refusedCredentials();
            done(replyError(reply, folder, url));
            return;
        }
        DriveError e = replyError(reply, folder, url);
        // done takes an empty error for success, so an answer that replyError does not count as a
        // failure still has to get an error here.
        if (!e)
            e = DriveError::make(DriveServer, QStringLiteral("The folder %1 could not be made").arg(folder), url, status);
        // Another request may have made it meanwhile (two saves into one new folder).
        propfind(url, 0, [this, folder, folders, url, e, done](int, const QList<DriveEntry> &entries, const DriveError &pe) {
            // At depth 0 the first entry is the address itself. A plain file under this name fails
            // as well, since nothing can be stored below it. The error reported is the one from
            // MKCOL, not the one from this check, because it tells why the folder was not made.
            if (pe || entries.isEmpty() || !entries.first().folder) {
                done(e);
                return;
            }
            if (!folder.isEmpty()) {
                DriveEntry entry;
                entry.name = folder;
                entry.url = url;
                entry.folder = true;
                remember(entry);
            }
            mkcolChain(folders, done);
        });
    });
}

// --- Save ---

void iCloud::saveAndCloseDocumentWithNameFromFile(const QString &name, const QString &localPath, SaveDone done,
                                                  const QString &expectedEtag)
{
    onOwnThread([this, name, localPath, expectedEtag, done = std::move(done)] {
        putFile(name, localPath, nullptr, expectedEtag, done);
    });
}

void iCloud::saveAndCloseDocumentWithNameWithContent(const QString &name, const QByteArray &content, SaveDone done,
                                                     const QString &expectedEtag)
{
    // The non-null pointer is what tells putFile to send bytes instead of reading localPath. An
    // empty array still gives a non-null pointer, so an empty document is saved with zero bytes.
    auto bytes = std::make_shared<QByteArray>(content);
    onOwnThread([this, name, bytes, expectedEtag, done = std::move(done)] {
        putFile(name, QString(), bytes, expectedEtag, done);
    });
}

// Gives an empty string when no tag is recorded, which putFile treats as a document never read. A
// caller can keep the tag and pass it later as expectedEtag; the save is then tied to that version
// even if the store has recorded a newer one in the meantime.
QString iCloud::lastKnownEtag(const QString &name) const
{
    QMutexLocker locker(&m_lock);
    return m_known.value(name);
}

// Runs a save in a fixed order: local checks, mark, folders, PROPFIND, PUT. The checks come before
// markAdded, so a bad name or an unreadable local file leaves no mark behind. From the mark on,
// every failure has to go through fail, which undoes the mark before it calls done.
void iCloud::putFile(const QString &name, const QString &localPath, std::shared_ptr<QByteArray> content,
                     const QString &expectedEtag, SaveDone done)
{
    DriveEntry target;
    target.name = name;
    if (!quickCloudCheck()) {
        done(target, unavailableError());
        return;
    }
    if (name.isEmpty()) {
        done(target, emptyNameError());
        return;
    }
    if (!isSafeName(name)) {
        done(target, badNameError(name));
        return;
    }
    target.url = urlForName(name);
    if (!content && !QFileInfo(localPath).isFile()) {
        done(target, DriveError::make(DriveLocalFile, QStringLiteral("The file %1 cannot be read").arg(localPath)));
        return;
    }
    bool wasAdded = false;
    bool wasRemoved = false;
    {
        // Both states are read before markAdded runs, because undoMark needs them as they were
        // before this save.
        QMutexLocker locker(&m_lock);
        wasAdded = m_added.contains(name);
        wasRemoved = m_removed.contains(name);
    }
    const quint64 ticket = markAdded(name);
    // The version the store last read or wrote, if any: only that one may be replaced.
    QString knownEtag = expectedEtag;
    // A tag given by the caller wins over the store's own. The tag is copied here, before the
    // network steps, so a later change of m_known does not alter what this save may replace.
    if (knownEtag.isEmpty()) {
        QMutexLocker locker(&m_lock);
        knownEtag = m_known.value(name);
    }
    const bool known = !knownEtag.isEmpty();
    auto fail = [this, name, ticket, wasAdded, wasRemoved, target, done](const DriveError &e) {
        undoMark(name, ticket, wasAdded, wasRemoved);
        qCInfo(lcDrive).noquote() << "Error while writing to the document:" << name << e.domain;
        done(target, e);
    };
    ensureFolders(name, [this, name, localPath, content, knownEtag, known, fail, done, ticket, target](const DriveError &e) {
        if (e) {
            fail(e);
            return;
        }
        // Servers that ignore If-Match still must not lose a newer file: compare first.
        propfind(target.url, 0, [this, name, localPath, content, knownEtag, known, fail, done, ticket, target](
                                    int status, const QList<DriveEntry> &entries, const DriveError &pe) {
            // 404 is the expected answer for a new document and must not end the save.
            if (pe && status != 404) {
                fail(pe);
                return;
            }
            const bool there = status == 207 && !entries.isEmpty();
            if (there && entries.first().folder) {
                fail(DriveError::make(DriveExists, QStringLiteral("The document, %1, already exists at path: %2")
                                                       .arg(name, target.url.toDisplayString()), target.url));
                return;
            }
            // With the known tag "a1", a server tag "a1" passes and "b2" is refused. Without a
            // known tag any existing file is refused, since the store cannot tell what it would
            // overwrite. A file that is gone from the server does not stop the save, even with a
            // known tag: it is created anew.
            if (there && (!known || entries.first().etag != knownEtag)) {
                fail(DriveError::make(DriveChanged, QStringLiteral("The document, %1, was changed in the cloud drive since it was last read")
                                                        .arg(name), target.url, 412));
                return;
            }
            // Here either the file is absent and knownNew is true, or it exists and knownEtag is
            // not empty, so putNow sends a condition with each PUT started from this place.
            putNow(name, localPath, content, there ? knownEtag : QString(), !there,
                   [fail, done](const DriveEntry &saved, const DriveError &we) {
                       if (we)
                           fail(we);
                       else
                           done(saved, {});
                   }, ticket);
        });
    });
}

// Sends the bytes or the file under a condition that the server checks at the moment of writing,
// which covers a change made between the PROPFIND of putFile and this PUT. If-None-Match with *
// lets only a new file through, If-Match only the known version. A 412 for a failed condition
// takes the same error path as other refusals.
void iCloud::putNow(const QString &name, const QString &localPath, std::shared_ptr<QByteArray> content,
                    const QString &knownEtag, bool knownNew, SaveDone done, quint64)
{
    const QUrl url = urlForName(name);
    QNetworkRequest request = requestFor(url);
    if (knownNew)
        request.setRawHeader("If-None-Match", "*");
    else if (!knownEtag.isEmpty())
        request.setRawHeader("If-Match", knownEtag.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    QNetworkReply *reply = nullptr;
    qint64 size = 0;
    if (content) {
        size = content->size();
        request.setHeader(QNetworkRequest::ContentLengthHeader, size);
        reply = m_net->put(request, *content);
    } else {
        auto *file = new QFile(localPath);
        // putFile looked at the file before its network steps, so it can have vanished or become
        // unreadable by now. No reply exists yet on this path, so the QFile has to be deleted by
        // hand.
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            DriveEntry target;
            target.name = name;
            target.url = url;
            done(target, DriveError::make(DriveLocalFile, QStringLiteral("The file %1 cannot be read").arg(localPath)));
            return;
        }
        size = file->size();
        request.setHeader(QNetworkRequest::ContentLengthHeader, size);
        reply = m_net->put(request, file);
        // The upload reads the file after this method has returned, so the QFile must live as long
        // as the reply. As its child it is destroyed together with it by the deleteLater below.
        file->setParent(reply);
    }
    const int transfer = beginTransfer(name, true);
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this, transfer](qint64 sent, qint64 total) { progressTransfer(transfer, sent, total); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, name, url, size, transfer, done] {
        reply->deleteLater();
        endTransfer(transfer);
        const int status = statusOf(reply);
        DriveEntry saved;
        saved.name = name;
        saved.url = url;
        saved.size = size;
        if (status == 401)
            refusedCredentials();
        // 201 stands for a new file, 200 and 204 for a replaced one. Status 0, when the connection
        // broke, takes the error path too.
        if (status != 200 && status != 201 && status != 204) {
            DriveError e = replyError(reply, name, url);
            if (!e)
                e = DriveError::make(DriveServer, QStringLiteral("The cloud drive answered %1 for %2").arg(status).arg(name), url, status);
            done(saved, e);
            return;
        }
        // The local clock stands in for the server's time, which is not read from the answer to
        // the PUT.
        saved.modified = QDateTime::currentDateTimeUtc();
        saved.etag = QString::fromUtf8(reply->rawHeader("ETag"));
        if (!saved.etag.isEmpty()) {
            remember(saved);
            // Without the new tag, the next save of this document would compare the old one with
            // the server's and be refused as changed by someone else.
            setKnown(name, saved.etag);
            done(saved, {});
            return;
        }
        // No tag in the answer: read it, so the next write can be checked against it.
        propfind(url, 0, [this, saved, done](int, const QList<DriveEntry> &entries, const DriveError &) mutable {
            // The upload has already succeeded, so a failed read does not turn the save into an
            // error; saved then keeps the local time and an empty tag.
            if (!entries.isEmpty()) {
                saved.etag = entries.first().etag;
                saved.modified = entries.first().modified;
            }
            remember(saved);
            setKnown(saved.name, saved.etag);
            done(saved, {});
        });
    });
}

// --- Retrieve ---

void iCloud::retrieveCloudDocumentWithName(const QString &name,
                                           std::function<void(const QString &, const DriveError &)> done,
                                           qint64 maxBytes)
{
    // Streams the document into a new temporary file and answers with its path, or with an empty
    // path and an error. Two handlers share the work: readyRead writes the chunks, finished
    // commits or discards the file and picks the error to report.
    onOwnThread([this, name, maxBytes, done = std::move(done)] {
        if (!quickCloudCheck()) {
            done(QString(), unavailableError());
            return;
        }
        if (name.isEmpty()) {
            done(QString(), emptyNameError());
            return;
        }
        if (!isSafeName(name)) {
            done(QString(), badNameError(name));
            return;
        }
        const QUrl url = urlForName(name);
        // The random name keeps two downloads of the same document from writing to one file.
        const QString path = tempFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
            + QStringLiteral(".part");
        auto out = std::make_shared<QSaveFile>(path);
        // Data goes to a side file that commit renames to path, so a partial download never shows
        // up there. With the fallback off, open fails where no side file can be made instead of
        // writing straight to path.
        out->setDirectWriteFallback(false);
        QNetworkReply *reply = m_net->get(requestFor(url));
        const int transfer = beginTransfer(name, false);
        // Holds a failure found while writing. It must be set before abort is called, because
        // abort leads to the finished handler, which reports this error in preference to the
        // network error of the cancelled request.
        auto state = std::make_shared<DriveError>();
        auto written = std::make_shared<qint64>(0);
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, transfer](qint64 got, qint64 total) { progressTransfer(transfer, got, total); });
        connect(reply, &QNetworkReply::readyRead, this, [reply, out, state, written, maxBytes, path, url, name] {
            if (*state)
                return;
            const int status = statusOf(reply);
            // The body of an error answer is drained, so that an error page never ends up in the
            // document's file.
            if (status != 200) {
                reply->readAll();
                return;
            }
            if (!out->isOpen() && !out->open(QIODevice::WriteOnly)) {
                *state = DriveError::make(DriveLocalFile, QStringLiteral("The file %1 cannot be written").arg(path));
                reply->abort();
                return;
            }
            const QByteArray chunk = reply->readAll();
            *written += chunk.size();
            // The check comes before the write, so the file never grows past the limit. With
            // maxBytes 1000 and 900 bytes written, a chunk of 200 makes 1100 and stops the
            // download, while a chunk of 100 makes exactly 1000 and passes. Zero or a negative
            // value means no limit.
            if (maxBytes > 0 && *written > maxBytes) {
                *state = DriveError::make(DriveTooLarge, QStringLiteral("The document %1 is larger than allowed").arg(name), url);
                reply->abort();
                return;
            }
            if (out->write(chunk) != chunk.size()) {
                *state = DriveError::make(DriveLocalFile, QStringLiteral("The file %1 cannot be written").arg(path));
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, out, state, transfer, name, url, path, done] {
            reply->deleteLater();
            endTransfer(transfer);
            const int status = statusOf(reply);
            if (status == 401)
                refusedCredentials();
            DriveError e = *state;
            if (!e && status != 200)
                e = replyError(reply, name, url);
            // The status arrives before the body, so a connection lost midway still shows 200.
            // Without this test a truncated document would be committed as complete.
            if (!e && status == 200 && reply->error() != QNetworkReply::NoError)
                e = replyError(reply, name, url);
            if (!e && status == 200) {
                // An empty document brings no chunk, so readyRead never opened the file. Opening
                // it here lets commit produce an empty file at path.
                if (!out->isOpen() && !out->open(QIODevice::WriteOnly))
                    e = DriveError::make(DriveLocalFile, QStringLiteral("The file %1 cannot be written").arg(path));
                else if (!out->commit())
                    e = DriveError::make(DriveLocalFile, QStringLiteral("The file %1 cannot be written").arg(path));
            }
            if (e) {
                if (out->isOpen())
                    out->cancelWriting();
                QFile::remove(path);
                done(QString(), e);
                return;
            }
            // The version read is the one a later write may replace.
            const QString etag = QString::fromUtf8(reply->rawHeader("ETag"));
            if (!etag.isEmpty()) {
                DriveEntry entry;
                entry.name = name;
                entry.url = url;
                entry.etag = etag;
                entry.size = QFileInfo(path).size();
                entry.modified = QDateTime::currentDateTimeUtc();
                {
                    // The listing's modification time is kept when there is one, as it comes
                    // closer to the truth than the moment of the download.
                    QMutexLocker locker(&m_lock);
                    const auto it = m_entries.constFind(name);
                    if (it != m_entries.cend() && it->modified.isValid())
                        entry.modified = it->modified;
                }
                remember(entry);
                setKnown(name, etag);
            }
            done(path, {});
        });
    });
}

// --- Delete ---

void iCloud::deleteDocumentWithName(const QString &name, NameDone done)
{
    onOwnThread([this, name, done = std::move(done)] {
        // Unlike the save and retrieve callbacks, done may be left empty here, so each result goes
        // through this wrapper; calling an empty std::function would throw.
        auto answer = [done, name](const DriveError &e) {
            if (done)
                done(name, e);
        };
        if (!quickCloudCheck()) {
            answer(unavailableError());
            return;
        }
        if (name.isEmpty()) {
            answer(emptyNameError());
            return;
        }
        if (!isSafeName(name)) {
            answer(badNameError(name));
            return;
        }
        const QUrl url = urlForName(name);
        bool wasAdded = false;
        bool wasRemoved = false;
        {
            QMutexLocker locker(&m_lock);
            wasAdded = m_added.contains(name);
            wasRemoved = m_removed.contains(name);
        }
        // The mark is set before the request is sent, with the earlier states read above it, so
        // that a refused deletion can be taken back by undoMark.
        const quint64 ticket = markRemoved(name);
        QNetworkReply *reply = send("DELETE", url, {});
        connect(reply, &QNetworkReply::finished, this, [this, reply, name, url, ticket, wasAdded, wasRemoved, answer] {
            reply->deleteLater();
            const int status = statusOf(reply);
            if (status == 200 || status == 204) {
                forget(name);
                // An empty tag clears the record of the deleted version, so a later save under
                // this name starts as a new document.
                setKnown(name, QString());
                answer({});
                return;
            }
            if (status == 401)
                refusedCredentials();
            undoMark(name, ticket, wasAdded, wasRemoved);
            DriveError e = replyError(reply, name, url);
            if (!e)
                e = DriveError::make(DriveServer, QStringLiteral("The cloud drive answered %1 for %2").arg(status).arg(name), url, status);
            // A file already gone is still reported as an error, but its entry is dropped because
            // the server has shown that it does not exist. With other errors the entry stays,
            // since the file may still be there.
            if (e.code == DriveMissing) {
                qCInfo(lcDrive).noquote() << "File not found:" << name;
                forget(name);
            } else {
                qCInfo(lcDrive).noquote() << "An error occurred while deleting the document:" << e.domain;
            }
            answer(e);
        });
    });
}

// --- Rename ---

void iCloud::renameOriginalDocument(const QString &oldName, const QString &newName, Done done)
{
    onOwnThread([this, oldName, newName, done = std::move(done)] {
        auto answer = [done](const DriveError &e) {
            if (done)
                done(e);
        };
        if (!quickCloudCheck()) {
            answer(unavailableError());
            return;
        }
        if (oldName.isEmpty() || newName.isEmpty()) {
            answer(emptyNameError());
            return;
        }
        if (!isSafeName(oldName) || !isSafeName(newName)) {
            // When both names are unsafe, the error names the old one.
            answer(badNameError(isSafeName(oldName) ? newName : oldName));
            return;
        }
        const QUrl from = urlForName(oldName);
        const QUrl to = urlForName(newName);
        // The rename asks for the source first, then for the target, and marks the names only
        // after both checks. A missing source or a taken target therefore ends the operation with
        // no mark to undo.
        propfind(from, 0, [this, oldName, newName, from, to, answer](int status, const QList<DriveEntry> &source,
                                                                     const DriveError &pe) {
            if (status == 404) {
                qCInfo(lcDrive).noquote() << "File does not exist at path:" << from.toDisplayString();
                forget(oldName);
                answer(DriveError::make(DriveMissing, QStringLiteral("The document, %1, does not exist at path: %2")
                                                          .arg(oldName, from.toDisplayString()), from, 404));
                return;
            }
            if (pe) {
                answer(pe);
                return;
            }
            // Kept so that the entry of the new name can take over the size, time and tag of the
            // source. value(0) gives a default entry when the list is empty.
            const DriveEntry moved = source.value(0);
            propfind(to, 0, [this, oldName, newName, from, to, moved, answer](int status2, const QList<DriveEntry> &,
                                                                               const DriveError &pe2) {
                // Any multistatus answer means that something lives at the target, be it a file or
                // a folder. The wanted answer is 404, which is why it is let through below.
                if (status2 == 207) {
                    qCInfo(lcDrive).noquote() << "File already exists at path:" << to.toDisplayString();
                    answer(DriveError::make(DriveExists, QStringLiteral("The document, %1, already exists at path: %2")
                                                             .arg(newName, to.toDisplayString()), to));
                    return;
                }
                if (pe2 && status2 != 404) {
                    answer(pe2);
                    return;
                }
                bool oldAdded, oldRemoved, newAdded, newRemoved;
                {
                    QMutexLocker locker(&m_lock);
                    oldAdded = m_added.contains(oldName);
                    oldRemoved = m_removed.contains(oldName);
                    newAdded = m_added.contains(newName);
                    newRemoved = m_removed.contains(newName);
                }
                const quint64 oldTicket = markRemoved(oldName);
                const quint64 newTicket = markAdded(newName);
                // A rename touches two names, so a failure has to undo both marks, each with its
                // own ticket and earlier states.
                auto fail = [this, oldName, newName, oldTicket, newTicket, oldAdded, oldRemoved, newAdded, newRemoved,
                             answer](const DriveError &e) {
                    undoMark(oldName, oldTicket, oldAdded, oldRemoved);
                    undoMark(newName, newTicket, newAdded, newRemoved);
                    qCInfo(lcDrive).noquote() << "Failed to rename file," << oldName << ", to new name:" << newName
                                              << ". Error:" << e.domain;
                    answer(e);
                };
                ensureFolders(newName, [this, oldName, newName, from, to, moved, fail, answer](const DriveError &fe) {
                    if (fe) {
                        fail(fe);
                        return;
                    }
                    // Overwrite F makes the server refuse the move with 412 if the target has
                    // appeared since the check above. Destination takes the full encoded address.
                    QNetworkReply *reply = send("MOVE", from, {{"Destination", to.toEncoded()}, {"Overwrite", "F"}});
                    connect(reply, &QNetworkReply::finished, this, [this, reply, oldName, newName, from, to, moved, fail, answer] {
                        reply->deleteLater();
                        const int status = statusOf(reply);
                        if (status == 201 || status == 204) {
                            DriveEntry entry = moved;
                            entry.name = newName;
                            entry.url = to;
                            forget(oldName);
                            remember(entry);
                            // The tag has to be read before the next line clears it. The last
                            // known tag is preferred to the one just seen on the server: if the
                            // store read "a1" and the server now has "b2", the new name keeps
                            // "a1", and the next save is refused as changed instead of overwriting
                            // the unread version. Only a document without a known tag takes the
                            // tag of the PROPFIND.
                            const QString tag = lastKnownEtag(oldName);
                            setKnown(oldName, QString());
                            setKnown(newName, tag.isEmpty() ? moved.etag : tag);
                            answer({});
                            return;
                        }
                        if (status == 401)
                            refusedCredentials();
                        if (status == 412) {
                            fail(DriveError::make(DriveExists, QStringLiteral("The document, %1, already exists at path: %2")
                                                                   .arg(newName, to.toDisplayString()), to, status));
                            return;
                        }
                        DriveError e = replyError(reply, oldName, from);
                        if (!e)
                            e = DriveError::make(DriveServer, QStringLiteral("The cloud drive answered %1 for %2").arg(status).arg(oldName), from, status);
                        fail(e);
                    });
                });
            });
        });
    });
}

// --- Share ---

void iCloud::shareDocumentWithName(const QString &name,
                                   std::function<void(const QUrl &, const QDateTime &, const DriveError &)> done)
{
    onOwnThread([this, name, done = std::move(done)] {
        if (!quickCloudCheck()) {
            done({}, {}, unavailableError());
            return;
        }
        if (name.isEmpty()) {
            done({}, {}, emptyNameError());
            return;
        }
        if (!isSafeName(name)) {
            done({}, {}, badNameError(name));
            return;
        }
        const QUrl url = urlForName(name);
        // Makes sure the document exists before the share service is asked, so a missing file is
        // reported as such and not as a failed share.
        propfind(url, 0, [this, name, url, done](int status, const QList<DriveEntry> &, const DriveError &pe) {
            if (status == 404) {
                qCInfo(lcDrive).noquote() << "File not found:" << name;
                done({}, {}, DriveError::make(DriveMissing, QStringLiteral("The document, %1, does not exist at path: %2")
                                                                .arg(name, url.toDisplayString()), url, 404));
                return;
            }
            if (pe) {
                done({}, {}, pe);
                return;
            }
            // The share call of servers that offer one (the OCS share API), found through their
            // capabilities; the server's origin answers it.
            QUrl origin = m_base;
            // Only scheme, host and port matter here, because the OCS addresses start at the root
            // of the server and not below the WebDAV path.
            origin.setPath(QStringLiteral("/"));
            QUrl caps = origin.resolved(QUrl(QStringLiteral("ocs/v1.php/cloud/capabilities")));
            caps.setQuery(jsonFormatQuery());
            QNetworkReply *reply = send("GET", caps, {{"OCS-APIRequest", "true"}, {"Accept", "application/json"}});
            connect(reply, &QNetworkReply::finished, this, [this, reply, name, origin, done] {
                reply->deleteLater();
                // At most 1 MiB is read. A longer answer is cut, no longer parses as JSON and
                // becomes an empty object, which counts as sharing not offered.
                const QJsonObject answer = QJsonDocument::fromJson(reply->read(1 << 20)).object();
                const QJsonObject sharing = answer.value(QStringLiteral("ocs")).toObject().value(QStringLiteral("data")).toObject()
                                                .value(QStringLiteral("capabilities")).toObject()
                                                .value(QStringLiteral("files_sharing")).toObject();
                // Missing keys give empty objects and finally false, so a server without the share
                // API, or one answering with an HTML page, ends in DriveNotSupported.
                const bool offered = statusOf(reply) == 200
                    && sharing.value(QStringLiteral("public")).toObject().value(QStringLiteral("enabled")).toBool();
                if (!offered) {
                    done({}, {}, DriveError::make(DriveNotSupported, QStringLiteral("Share links are not available on this server")));
                    return;
                }
                // The share API wants the path inside the user's storage. A basePath of
                // /Apps/Notes/ and the name a/b.txt give /Apps/Notes/Documents/a/b.txt; an empty
                // basePath gives /Documents/a/b.txt.
                QString path = QStringLiteral("/");
                for (const QString &part : m_config.basePath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                    path += part + QLatin1Char('/');
                path += QStringLiteral("Documents/") + name;
                QUrl call = origin.resolved(QUrl(QStringLiteral("ocs/v2.php/apps/files_sharing/api/v1/shares")));
                call.setQuery(jsonFormatQuery());
                QUrlQuery form;
                // Encoded by hand because QUrlQuery leaves a plus sign as it is, and a form
                // decoder reads that as a space. a+b.txt is sent as a%2Bb.txt, while slashes stay
                // readable.
                form.addQueryItem(QStringLiteral("path"), QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
                form.addQueryItem(QStringLiteral("shareType"), QStringLiteral("3"));
                QNetworkReply *share = send("POST", call, {{"OCS-APIRequest", "true"}, {"Accept", "application/json"},
                                                           {"Content-Type", "application/x-www-form-urlencoded"}},
                                            form.toString(QUrl::FullyEncoded).toUtf8());
                connect(share, &QNetworkReply::finished, this, [share, name, done] {
                    share->deleteLater();
                    const QJsonObject data = QJsonDocument::fromJson(share->read(1 << 20)).object()
                                                 .value(QStringLiteral("ocs")).toObject().value(QStringLiteral("data")).toObject();
                    const QUrl link(data.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
                    const int status = statusOf(share);
                    // An answer without a url field gives an empty address, which is not valid,
                    // and a relative one could not be opened by the receiver. Both count as a
                    // failure even with status 200.
                    if (status != 200 || !link.isValid() || link.isRelative()) {
                        done({}, {}, DriveError::make(DriveServer, QStringLiteral("The server made no share link for %1").arg(name),
                                                      {}, status));
                        return;
                    }
                    // The text carries no zone, so the time is parsed as local and then relabelled
                    // as UTC without shifting the clock reading. A missing or differently written
                    // date stays invalid and is handed on like that; the link is still reported as
                    // a success.
                    QDateTime expires = QDateTime::fromString(data.value(QStringLiteral("expiration")).toString(),
                                                              QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    if (expires.isValid())
                        expires.setTimeZone(QTimeZone::utc());
                    qCInfo(lcDrive).noquote() << "Shared document" << name;
                    done(link, expires, {});
                });
            });
        });
    });
}

} // namespace drive
