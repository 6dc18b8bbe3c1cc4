// SPDX-License-Identifier: AGPL-3.0-or-later
// The file-list pass and the retrieval of cloud files into the local documents folder.
#include "DriveDocuments.h"

#include "CloudSyncLog.h"

#include <app/DocumentImport.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlDocIdentity.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <utility>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace cloudsync {

// The completion a pass gives its retrievals: each finished retrieval takes the next queued
// name, so a pass runs at most two chains, one file at a time each.
struct DriveDocuments::Chain
{
};

// This only logs. A pass starts from a file report, through iCloudFilesDidChange(), and not from
// here.
void DriveDocuments::iCloudDidFinishInitializing()
{
    qCInfo(lcCloudSync) << "Ubiquity container initialized. You may proceed to perform document operations.";
}

// The newest list replaces the one before it, and starting a running timer restarts it, so a burst
// of reports ends in one pass over the last list, passDelayMs after the last report.
void DriveDocuments::iCloudFilesDidChange(const QList<QUrl> &, const QStringList &names)
{
    m_found = names;
    m_hasReport = true;
    m_passTimer->start(m_env.passDelayMs);
}

bool DriveDocuments::supportedName(const QString &name) const
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    // Add-on packages in the drive stay in its list only: never fetched, never installed.
    if (suffix == QLatin1String("cvaddon"))
        return false;
    // A companion counts by the file it belongs to: "book.pdf.texts" has the base name "book.pdf",
    // so "pdf" is the suffix that is tested.
    if (suffix == QLatin1String("texts"))
        return DocumentImport::isExtSupported(QFileInfo(QFileInfo(name).completeBaseName()).suffix().toLower());
    return DocumentImport::isExtSupported(suffix);
}

// A name is locked for lockSeconds after updateExistBookWithNewBook() entered it. The retrieval
// chains leave it alone in that time, so the drive's older copy does not come down over the file
// whose upload has just begun.
bool DriveDocuments::locked(const QString &name) const
{
    const auto it = m_lockFiles.constFind(name);
    return it != m_lockFiles.cend() && it->secsTo(QDateTime::currentDateTimeUtc()) < m_env.lockSeconds;
}

// One pass over the reported names. Each name is skipped, renamed in the drive to its canonical
// form, taken as a document moved here, or handed to scheduleRetrieval(). Runs on the main flow
// from the pass timer, and processEvents() inside the loop means other handlers of this object can
// run in the middle of it.
void DriveDocuments::delayiCloudFilesDidChange()
{
    // The first pass runs whatever is on screen. Later ones look again every second until the
    // library shows, and the report they wait with stays in m_found.
    if (m_dataChecked && m_env.libraryShowing && !m_env.libraryShowing()) {
        m_passTimer->start(1000);
        return;
    }
    if (m_fileChanging) {
        // A report that came while a pass breathes gets a pass of its own once this one ends.
        m_passAgain = true;
        return;
    }
    m_dataChecked = true;
    m_fileChanging = true;
    // A copy, because a report handled during processEvents() below replaces m_found while the
    // loop is still reading names.
    const QStringList names = m_hasReport ? m_found : QStringList();
    m_cloudFiles = QSet<QString>(names.cbegin(), names.cend());
    // Without a report the names are empty, and writing them would wipe the list kept on disk from
    // the last session.
    if (m_hasReport)
        saveList(names);
    QElapsedTimer clock;
    clock.start();
    const QStringList filtered = filteredFiles();
    int scheduled = 0;
    auto chain = std::make_shared<Chain>();
    QlModelTool *tool = m_env.tool ? m_env.tool() : nullptr;
    for (const QString &name : names) {
        if (filtered.contains(name) || !supportedName(name))
            continue;
        if (clock.elapsed() > m_env.breatheMs) {
            // A long list would otherwise block timers and store answers. User input stays queued,
            // so no click lands in a half-done pass. A pass timer firing here meets m_fileChanging
            // above and only sets m_passAgain.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            clock.restart();
        }
        if (m_env.store->isFolderInCloud(name))
            continue;
        // Decoding and encoding again gives the one form a drive name should have. "a:b.pdf"
        // becomes "a(-c-)b.pdf", which differs, so the drive file is renamed; "a(-c-)b.pdf" comes
        // back unchanged and goes on.
        const QString canonical = iCloudFileName(OSFileName(name));
        if (canonical != name) {
            if (!m_writingFiles.contains(name)) {
                // Held until the rename is answered, so a second pass does not ask for the same
                // rename again. The file itself is dealt with once it is reported under its new
                // name.
                m_writingFiles.insert(name);
                m_env.store->renameOriginalDocument(name, canonical, [this, name](const drive::DriveError &) {
                    m_writingFiles.remove(name);
                });
            }
            continue;
        }
        const QString local = localPathFor(name);
        if (local.isEmpty()) {
            qCInfo(lcCloudSync).noquote() << "a drive name outside the documents folder is skipped:" << name;
            continue;
        }
        const QString localName = OSFileName(name);
        // "Math/Algebra/x.pdf" splits into the file "x.pdf" and the folder "Math/Algebra". A name
        // without a slash has an empty folder.
        const QString file = localName.section(QLatin1Char('/'), -1);
        const QString folder = localName.section(QLatin1Char('/'), 0, -2);
        const bool known = tool && tool->hasBookByFilePath(file, folder);
        const std::optional<qint64> cloudSize = m_env.store->fileSize(name);
        const std::optional<qint64> localSz = localSize(local);
        // Both sizes must be known and the same; a missing local file or an unknown cloud size
        // counts as different. Contents are not compared, which keeps the pass cheap.
        const bool equal = cloudSize && localSz && *cloudSize == *localSz;
        if (equal && known)
            continue;
        if (equal) {
            // The file is here but no document has it: a document moved here on another device.
            const QString md5 = QlDocIdentity::BookMd5FromPath(local);
            QlBook *book = tool && !md5.isEmpty() ? tool->getBookFromMd5(md5) : nullptr;
            // Only when the document's own file is gone here or from the drive: a second copy
            // the user keeps under another name is not a move.
            const QString oldPath = book ? book->pathFile() : QString();
            const QString oldLocal = book ? localPathFor(iCloudFileName(oldPath)) : QString();
            // Say the library has "A/x.pdf" and the drive lists "B/x.pdf", which is already here.
            // If A/x.pdf is gone locally or no longer listed, the document is pointed at B; if
            // both still exist, it stays at A.
            const bool moved = book && oldPath != localName
                && (oldLocal.isEmpty() || !QFileInfo::exists(oldLocal) || !m_cloudFiles.contains(iCloudFileName(oldPath)));
            if (moved) {
                book->setPath(folder);
                book->setFile(file);
                // Should both names lead to the same path, removing the old file would delete the
                // one just adopted.
                if (!oldLocal.isEmpty() && oldLocal != local) {
                    QFile::remove(oldLocal);
                    QFile::remove(oldLocal + QStringLiteral(".md5"));
                }
                tool->savedb();
            }
            continue;
        }
        // The local copy was edited since its last sync while the cloud file is the version
        // then synced: the upload brings the edit up, nothing comes down.
        const auto mark = m_marks.constFind(name);
        // editedSinceMark() alone is not enough to skip: if the cloud file changed as well, the
        // etags differ and the retrieval goes ahead. finishRetrieval() then puts the cloud version
        // beside the edited file.
        if (mark != m_marks.cend() && localSz && editedSinceMark(name, local)) {
            bool cloudUnchanged = false;
            for (const drive::DriveEntry &e : m_env.store->listing())
                if (e.name == name)
                    cloudUnchanged = e.etag == mark->etag;
            if (cloudUnchanged)
                continue;
        }
        scheduleRetrieval(name, scheduled, chain);
    }
    post(QStringLiteral("iCloudFilesDidChange"));
    // Cleared before the timer is started again, so the follow-up pass is not turned away as a
    // nested one. The exchange resets the request, and several reports during one pass lead to one
    // more pass.
    m_fileChanging = false;
    if (std::exchange(m_passAgain, false))
        m_passTimer->start(m_env.passDelayMs);
    // Sent last, when passDue() already tells a listener whether another pass follows.
    emit passFinished();
}

// Of the names a pass brings here, the first two may start at once and the rest are queued. With
// a, b, c and d, a and b start, and the first of them to finish takes c through drain(). A name
// already being written returns before it is counted.
void DriveDocuments::scheduleRetrieval(const QString &name, int &scheduled, std::shared_ptr<Chain> chain)
{
    if (m_writingFiles.contains(name))
        return;
    // An earlier pass may have left the name in the queue; without this it would stand there
    // twice.
    m_queueFiles.removeAll(name);
    if (scheduled >= 2) {
        m_queueFiles << name;
    } else if (!locked(name)) {
        retrieveFromiCloud(name, false, [this, chain](const drive::DriveError &) { drain(chain); });
    }
    ++scheduled;
}

// Hands itself on as the completion of the next retrieval, which is what makes the chain. The
// error is ignored, so one failed file does not hold up those behind it. The queue belongs to the
// object, so the chains share it.
void DriveDocuments::drain(std::shared_ptr<Chain> chain)
{
    if (m_queueFiles.isEmpty())
        return;
    const QString name = m_queueFiles.takeFirst();
    if (locked(name))
        return;
    retrieveFromiCloud(name, false, [this, chain](const drive::DriveError &) { drain(chain); });
}

// Fetches one file into a temporary path and leaves its placing to finishRetrieval(). With `force`
// the name leaves the filtered list and equal sizes no longer count as done. `completion` is
// called without a check, so it must hold a function.
void DriveDocuments::retrieveFromiCloud(const QString &name, bool force,
                                        std::function<void(const drive::DriveError &)> completion)
{
    if (name.isEmpty())
        return;
    if (force) {
        QStringList filtered = filteredFiles();
        if (filtered.removeAll(name))
            setFilteredFiles(filtered);
    }
    const QString local = localPathFor(name);
    if (local.isEmpty()) {
        completion(drive::DriveError::make(drive::DriveBadName, QStringLiteral("The name %1 leads outside the documents folder").arg(name)));
        return;
    }
    const std::optional<qint64> localSz = localSize(local);
    const std::optional<qint64> cloudSize = m_env.store ? m_env.store->fileSize(name) : std::nullopt;
    if (!force && localSz && cloudSize && *localSz == *cloudSize) {
        if (!m_writingFiles.contains(name))
            completion({});
        return;
    }
    if (m_writingFiles.contains(name))
        return;
    // From here the name belongs to this retrieval. The timeout, the failure branch and
    // finishRetrieval() each have to release it, or no later pass could fetch the file.
    m_writingFiles.insert(name);
    // A read the store never answers releases the name after the timeout, with an error.
    auto answered = std::make_shared<bool>(false);
    auto timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, name, answered, completion, timer] {
        timer->deleteLater();
        // The timeout and the store's answer share this flag, and whichever sets it first settles
        // the retrieval. The other must not call the completion again, which would start a second
        // chain.
        if (std::exchange(*answered, true))
            return;
        m_writingFiles.remove(name);
        const auto e = drive::DriveError::make(drive::DriveNetwork, QStringLiteral("The retrieval of %1 timed out").arg(name));
        qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
        completion(e);
    });
    timer->start(m_env.retrievalTimeoutMs);
    // The timer deletes itself when it fires, so an answer that comes later must find a null
    // pointer here and not a dangling one.
    QPointer<QTimer> guard(timer);
    m_env.store->retrieveCloudDocumentWithName(name, [this, name, force, answered, completion, guard](
                                                         const QString &tempPath, const drive::DriveError &e) {
        if (guard)
            guard->deleteLater();
        // The answer came after the timeout. The name was released and may already be in a new
        // retrieval, so the late file is thrown away.
        if (std::exchange(*answered, true)) {
            QFile::remove(tempPath);
            return;
        }
        // A file of zero bytes is treated like no file, so an empty answer cannot replace a local
        // document. The completion then gets the store's own error value, which may hold no error.
        if (e || tempPath.isEmpty() || QFileInfo(tempPath).size() == 0) {
            m_writingFiles.remove(name);
            QFile::remove(tempPath);
            if (e)
                qCInfo(lcCloudSync).noquote() << "err:" << e.domain;
            completion(e);
            return;
        }
        finishRetrieval(name, tempPath, force, completion);
    });
}

// Places a fetched file and takes over `tempPath`, which is moved or removed on each way out.
// Content the library has at this path, or under a name gone from the drive, updates that
// document; other content becomes a file at the local path or beside it.
void DriveDocuments::finishRetrieval(const QString &name, const QString &tempPath, bool force,
                                     std::function<void(const drive::DriveError &)> completion)
{
    QlModelTool *tool = m_env.tool ? m_env.tool() : nullptr;
    if (tool)
        tool->savedb();
    const QString local = localPathFor(name);
    const QString localName = OSFileName(name);
    const QString folder = localName.section(QLatin1Char('/'), 0, -2);
    const QString file = localName.section(QLatin1Char('/'), -1);
    drive::DriveError folderError;
    // The folder has to exist first, since QFile::rename() does not make the folders of its
    // target.
    if (local.isEmpty() || !QDir().mkpath(QFileInfo(local).path()))
        folderError = drive::DriveError::make(drive::DriveLocalFile, QStringLiteral("The folder of %1 cannot be made").arg(name));
    const QString etag = m_env.store->lastKnownEtag(name);
    // Taken from the fetched file, so a library document is recognised by its content whatever
    // name it has.
    const QString md5 = QlDocIdentity::BookMd5FromPath(tempPath);
    QlBook *book = tool && !md5.isEmpty() ? tool->getBookFromMd5(md5) : nullptr;
    // A library document of this content under another name is a rename only when its old name
    // is gone from the drive; otherwise the user keeps two copies on purpose.
    const QString oldPath = book ? book->pathFile() : QString();
    const QString oldName = iCloudFileName(oldPath);
    // With "Old.pdf" in the library and the same content arriving as "New.pdf", this is a rename
    // if the drive no longer lists Old.pdf. If it does, New.pdf is stored as a second file.
    const bool renamed = book && !oldPath.isEmpty() && oldPath != localName && !m_cloudFiles.contains(oldName);
    if (book && (oldPath == localName || renamed) && !local.isEmpty()) {
        qCInfo(lcCloudSync).noquote() << "book.pathFile:" << oldPath;
        if (renamed) {
            const QString oldLocal = localPathFor(oldName);
            m_env.store->deleteDocumentWithName(oldName, [this, oldPath](const QString &, const drive::DriveError &e) {
                deleteCompanionAfter(oldPath, e);
            });
            // Moved only when nothing lies at the new path. For a PDF the ".texts" companion moves
            // along; the ".md5" file is removed instead.
            if (!oldLocal.isEmpty() && !QFileInfo::exists(local)) {
                QFile::rename(oldLocal, local);
                QFile::remove(oldLocal + QStringLiteral(".md5"));
                if (isPdf(oldPath))
                    QFile::rename(oldLocal + QStringLiteral(".texts"), local + QStringLiteral(".texts"));
            }
        }
        book->setPath(folder);
        book->setFile(file);
        if (QlBookConfig *config = tool->getBookConfigFromMd5AutoCreate(md5, false))
            config->setTitle(QFileInfo(file).completeBaseName());
        tool->savedb();
        QFile::remove(tempPath);
        if (QFileInfo::exists(local))
            markSynced(name, local, etag);
    } else if (!local.isEmpty()) {
        m_downloadedMd5s.insert(md5);
        QString target = local;
        // A local file with no mark counts as edited too, so a user's own file that happens to
        // have this name is kept as well.
        if (QFileInfo::exists(local) && editedSinceMark(name, local)) {
            // The local file changed since its last sync: it stays, the cloud copy lies beside.
            target = freeConflictPath(local);
            qCInfo(lcCloudSync).noquote() << "a local edit of" << localName << "is kept; the cloud copy goes to"
                                          << QFileInfo(target).fileName();
        } else {
            // QFile::rename() does not replace an existing file, so the old one has to go first,
            // together with the ".md5" file that belonged to its content.
            QFile::remove(local + QStringLiteral(".md5"));
            QFile::remove(local);
        }
        // The target is empty when freeConflictPath() found no unused name.
        if (target.isEmpty() || !QFile::rename(tempPath, target)) {
            QFile::remove(tempPath);
            folderError = drive::DriveError::make(drive::DriveLocalFile, QStringLiteral("The file %1 cannot be written").arg(localName));
        } else if (target == local) {
            // Not done for a conflict copy: the mark of `name` stays as it was, so the local file
            // still counts as edited.
            markSynced(name, local, etag);
        }
        if (!force)
            post(QStringLiteral("PopulateShelf"), {{QStringLiteral("delay"), 5}});
    } else {
        QFile::remove(tempPath);
    }
    // Released before the completion runs, because the completion may start further retrievals and
    // those check this set.
    m_writingFiles.remove(name);
    completion(folderError);
}

} // namespace cloudsync
