// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents-folder watch, and the information the information thread reads from the
// documents (covers, titles, authors) stored in their records on the main thread, with the
// EPUB covers drawn one at a time.
#include "QlUIRootViewController.h"

#include "BookInfo.h"
#include "RootTimers.h"

#include <app/AppDelegate.h>
#include <db/DocumentNotebooks.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/EpubCoverRenderer.h>

#include <QDir>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcRootInfo, "rootwindow.info")

namespace {

constexpr double kQuietStart = 5.0;    // changes right after the window loads are its own
constexpr double kRescanDelay = 5.0;   // after the last change
constexpr double kSaveDelay = 10.0;    // after the last change
constexpr double kCoverPause = 0.1;    // between two EPUB covers

} // namespace

QString QlUIRootViewController::watchedFolder() const
{
    auto *watch = static_cast<QFileSystemWatcher *>(m_docWatch);
    return watch && !watch->directories().isEmpty() ? watch->directories().constFirst()
                                                    : QString();
}

void QlUIRootViewController::monitorDocDir()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString folder = app ? app->studyPath(window()) : QString();
    if (folder.isEmpty())
        return;
    qCInfo(lcRootInfo) << "watching" << folder;
    QDir().mkpath(folder); // the library's own folder, made before its first document
    auto *watch = new QFileSystemWatcher(this);
    m_docWatch = watch;
    if (!watch->addPath(folder))
        qCInfo(lcRootInfo) << "the documents folder cannot be watched";
    // Entries added, removed or renamed in the folder itself.
    connect(watch, &QFileSystemWatcher::directoryChanged, this, [this] {
        qCDebug(lcRootInfo) << "dir changed";
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        // The library deletes documents itself while this is set, and rescans after.
        if (tool && tool->deleteLockFlag())
            return;
        msgPopulate();
    });
}

void QlUIRootViewController::msgPopulate()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    const QDateTime now = app ? app->now() : QDateTime::currentDateTimeUtc();
    if (m_appStartTime.isValid() && m_appStartTime.msecsTo(now) < qint64(kQuietStart * 1000))
        return;
    m_timers->cancel(this, QStringLiteral("delayPopulate"));
    m_timers->cancel(this, QStringLiteral("savedb_waiting"));
    m_timers->perform(this, QStringLiteral("delayPopulate"), kRescanDelay,
                      [this] { delayPopulate(); });
    m_timers->perform(this, QStringLiteral("savedb_waiting"), kSaveDelay,
                      [this] { savedb_waiting(); });
}

void QlUIRootViewController::storeBookInfo(const QString &md5, const QImage &thumbnail,
                                           const QVariantMap &info, bool setAuthor)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool || !tool->managedObjectContext())
        return;
    QlBook *book = tool->getBookFromMd5(md5);
    if (!book)
        return; // gone since the scan
    // The title shown: an empty one reads as the file's name.
    const QString shownBefore = tool->getBookMd5Title(md5);
    if (QlBookConfig *config = tool->getBookConfigFromMd5(md5);
        config && info.contains(QStringLiteral("title")))
        config->setTitle(info.value(QStringLiteral("title")).toString());
    const bool retitled = tool->getBookMd5Title(md5) != shownBefore;
    // The document's node in its notebooks' maps names it as the tabs and the library do.
    const QStringList retitledNotebooks =
        retitled ? retitleDocumentNodes(*tool, md5, shownBefore) : QStringList();
    if (!thumbnail.isNull())
        book->setThumbnail(thumbnail);
    if (setAuthor)
        book->setAuthor(info.value(QStringLiteral("author")).toString());
    tool->getMyTopicOfBook(book);
    tool->savedb();
    if (!boardShowing())
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshBookThumbmails"), this);
    // A book opened before its own title was read still shows its file name on the boards.
    if (retitled)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshBookTabs"), this, {{QStringLiteral("reload"), true}});
    for (const QString &topicid : retitledNotebooks)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), topicid}});
}

void QlUIRootViewController::loadPdfInfo(const QVariantMap &info)
{
    const QImage half = BookInfo::halfSize(info.value(QStringLiteral("image")).value<QImage>());
    // A failed download or frame grab changes nothing.
    if (half.isNull())
        return;
    storeBookInfo(info.value(QStringLiteral("md5")).toString(), half, info,
                  info.contains(QStringLiteral("author")));
}

void QlUIRootViewController::loadEpubInfo(const QVariantMap &info)
{
    // Title and author come from the package itself: they do not wait for the cover.
    storeBookInfo(info.value(QStringLiteral("md5")).toString(), QImage(), info, true);
    if (info.value(QStringLiteral("cover")).toString().isEmpty())
        return;
    // A rescan before the cover is drawn reads the book again: it keeps its one place.
    const QString md5 = info.value(QStringLiteral("md5")).toString();
    for (const QVariant &queued : std::as_const(m_coverLoadQueue))
        if (queued.toMap().value(QStringLiteral("md5")).toString() == md5)
            return;
    m_coverLoadQueue << info;
    m_timers->perform(this, QStringLiteral("refreshLoadingTimer"), kCoverPause,
                      [this] { refreshLoadingTimer(); });
}

void QlUIRootViewController::refreshLoadingTimer()
{
    // One cover at a time, so that at most one off-screen view exists.
    if (m_inLoadingThumbnail || m_coverLoadQueue.isEmpty())
        return;
    const QVariantMap entry = m_coverLoadQueue.constFirst().toMap();
    EpubCoverRequest request;
    const QString cover = entry.value(QStringLiteral("cover")).toString();
    request.page = cover.contains(QLatin1String("://")) ? QUrl(cover) : QUrl::fromLocalFile(cover);
    m_inLoadingThumbnail = true;
    const bool started = EpubCoverRenderer::instance().renderCover(
        request, this, [this](const QImage &image) { finishLoadingThumbnail(image); });
    if (!started) {
        // No cover view in this build: the books keep their titles without covers.
        m_inLoadingThumbnail = false;
        m_coverLoadQueue.clear();
    }
}

void QlUIRootViewController::finishLoadingThumbnail(const QImage &image)
{
    if (!m_coverLoadQueue.isEmpty()) {
        const QVariantMap entry = m_coverLoadQueue.takeFirst().toMap();
        if (!image.isNull())
            storeBookInfo(entry.value(QStringLiteral("md5")).toString(), image, entry, true);
    }
    m_inLoadingThumbnail = false;
    if (!m_coverLoadQueue.isEmpty())
        m_timers->perform(this, QStringLiteral("refreshLoadingTimer"), kCoverPause,
                          [this] { refreshLoadingTimer(); });
}
