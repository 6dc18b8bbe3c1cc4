// SPDX-License-Identifier: AGPL-3.0-or-later
// Starting library scans (one at a time), their completion, the book-information thread and
// the cloud-drive question for new documents.
#include "QlUIRootViewController.h"

#include "LibraryScan.h"
#include "RootTimers.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CloudDocuments.h>
#include <app/DocumentImport.h>
#include <board/QlUIDetailViewController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <reader/BookViewController.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>

namespace {

constexpr int kBookInfoLimit = 500;

LibraryScanInput scanInput(const QlUIRootViewController *root)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    LibraryScanInput input;
    if (!app)
        return input;
    input.studyPath = app->studyPath(root->window());
    input.tempPath = app->tempPath();
    if (UserDefaults *defaults = app->defaults())
        input.currentTag = defaults->stringForKey(QStringLiteral("quillon_currenttag_book"));
    input.now = app->now();
    return input;
}

} // namespace

void QlUIRootViewController::onPopulateShelf(const Notification &n)
{
    if (!ownWindow(n))
        return;
    for (const QVariant &md5 : n.userInfo.value(QStringLiteral("nocloudmd5list")).toList())
        m_noCloudMd5Set.insert(md5.toString());
    if (n.userInfo.value(QStringLiteral("nodelay")).toBool()) {
        m_timers->cancel(this, QStringLiteral("delayPopulate"));
        populate();
        return;
    }
    const double delay = n.userInfo.contains(QStringLiteral("delay"))
                             ? n.userInfo.value(QStringLiteral("delay")).toDouble()
                             : 1.0;
    m_timers->perform(this, QStringLiteral("delayPopulate"), delay, [this] { delayPopulate(); });
}

void QlUIRootViewController::onUpdateBooks(const Notification &n)
{
    if (!ownWindow(n))
        return;
    m_timers->cancel(this, QStringLiteral("delayPopulate"));
    m_timers->cancel(this, QStringLiteral("savedb_waiting"));
    populate(true);
    savedb_waiting();
}

void QlUIRootViewController::delayPopulate()
{
    populate(true);
}

void QlUIRootViewController::populate(bool background)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!app || !tool || !tool->managedObjectContext())
        return;
    // One scan at a time: a request while one runs makes one more run after it, so two scans
    // never create the same records side by side.
    if (m_scanRunning) {
        m_scanAgain = true;
        m_scanAgainBackground = m_scanAgainBackground || background;
        return;
    }
    m_scanRunning = true;
    LibraryScanInput input = scanInput(this);
    if (!background) {
        input.breathe = [app] {
            const bool before = app->inRunLoop();
            app->setInRunLoop(true);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            app->setInRunLoop(before);
        };
        scanFinished(LibraryScan::run(*tool, input));
        return;
    }
    tool->savedb();
    QPointer<QlUIRootViewController> self = this;
    app->asyncTaskManager()->performBlockDbTool(
        [self, input] {
            std::shared_ptr<QlModelTool> worker = QlModelTool::globalInstance();
            const LibraryScanResult result = LibraryScan::run(*worker, input);
            AsyncTaskManager::performBlockOnMain([self, result] {
                if (self)
                    self->scanFinished(result);
            });
        },
        tool);
}

void QlUIRootViewController::scanFinished(const LibraryScanResult &result)
{
    m_scanRunning = false;
    openAppearedDocument(result);
    stopBookInfo();
    refreshWebView(false);
    if (!result.info.isEmpty()) {
        for (const QVariant &v : result.info) {
            const QVariantMap entry = v.toMap();
            if (!entry.value(QStringLiteral("new")).toBool())
                continue;
            const QString md5 = entry.value(QStringLiteral("md5")).toString();
            if (DocumentImport::isSampleIdentity(md5))
                continue;
            DocumentImport::countAddedFile();
            if (m_noCloudMd5Set.contains(md5))
                continue;
            addBookCloudJudge(entry);
        }
        startBookInfo(result.info.mid(0, kBookInfoLimit));
        if (std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance())
            tool->savedb();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshHomeWebView"), this);
    }
    if (m_scanFinished)
        m_scanFinished(result);
    if (m_scanAgain) {
        const bool background = m_scanAgainBackground;
        m_scanAgain = false;
        m_scanAgainBackground = false;
        populate(background);
    }
}

void QlUIRootViewController::openAppearedDocument(const LibraryScanResult &result)
{
    // The notebook on the board waits for its document (its file was not here): now that the
    // scan added it, it opens where the notebook stands. Only on the board, and only for a
    // document new in this scan, so a file that does not open is not tried at every scan.
    auto *pane = dynamic_cast<QlUIDetailViewController *>(madeDocumentPane());
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    if (!reader || !boardShowing() || reader->isOpen() || reader->currTopicId().isEmpty())
        return;
    QString wanted = reader->currentBookMd5();
    if (wanted.isEmpty())
        wanted = pane->getOpenBookOfTopic(reader->currTopicId());
    if (wanted.isEmpty())
        return;
    bool appeared = false;
    for (const QVariant &v : result.info) {
        const QVariantMap entry = v.toMap();
        appeared = appeared
                   || (entry.value(QStringLiteral("new")).toBool()
                       && QlDocIdentity::isEqualToMd5(entry.value(QStringLiteral("md5")).toString(), wanted));
    }
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBook *book = appeared && tool ? tool->getBookFromMd5(wanted) : nullptr;
    if (!book)
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ChangeCurrentTopic"), this,
        {{QStringLiteral("topicid"), reader->currTopicId()},
         {QStringLiteral("bookmd5"), book->md5real()},
         {QStringLiteral("switchinview"), true}});
}

void QlUIRootViewController::startBookInfo(const QVariantList &entries)
{
    auto *thread = new BookInfoThread(entries, this);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        thread->setTempPath(app->tempPath());
    m_bookInfoThread = thread;
    // Findings cross to the main thread as plain values; only there are records changed.
    connect(thread, &BookInfoThread::infoRead, this, [this](const QVariantMap &info) {
        if (info.contains(QStringLiteral("cover")))
            loadEpubInfo(info);
        else
            loadPdfInfo(info);
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        if (m_bookInfoThread == thread)
            m_bookInfoThread.clear();
        thread->deleteLater();
        if (m_bookInfoFinished)
            m_bookInfoFinished();
    });
    thread->start(QThread::LowPriority);
}

void QlUIRootViewController::stopBookInfo()
{
    // A thread still reading ends at its next check and then deletes itself.
    if (BookInfoThread *thread = m_bookInfoThread.data())
        thread->requestInterruption();
    m_bookInfoThread.clear();
}

void QlUIRootViewController::addBookCloudJudge(const QVariantMap &info)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || (app->defaults()
                 && app->defaults()->boolForKey(QStringLiteral("quillon_disableautobooksync"))))
        return;
    m_iCloudJudgeSet << info;
    m_timers->perform(this, QStringLiteral("delayiCloudJudge"), 5.0,
                      [this] { delayiCloudJudge(); });
}

void QlUIRootViewController::delayiCloudJudge()
{
    // New documents go to the cloud drive once it is there; until then (or for a user who is
    // not signed in) the entries stay queued.
    AppDelegate *app = AppDelegate::sharedInstance();
    CloudDocuments &drive = CloudDocuments::instance();
    if (!app || !app->useiCloud() || !drive.available())
        return;
    // The question about the last ones is still open: this decision waits for its answer.
    if (m_lockiCloudJudge) {
        m_timers->perform(this, QStringLiteral("delayiCloudJudge"), 1.0,
                          [this] { delayiCloudJudge(); });
        return;
    }
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QDir folder(app->studyPath(window()));
    const QVariantList entries = std::exchange(m_iCloudJudgeSet, {});
    QStringList uploads;
    qint64 total = 0;
    for (const QVariant &v : entries) {
        const QVariantMap entry = v.toMap();
        const QString md5 = entry.value(QStringLiteral("md5")).toString();
        QlBook *book = tool ? tool->getBookFromMd5(md5) : nullptr;
        if (!book || drive.containsBook(book))
            continue;
        const QFileInfo file(folder.filePath(entry.value(QStringLiteral("file")).toString()));
        if (!file.isFile())
            continue;
        uploads << md5;
        total += file.size();
    }
    if (uploads.isEmpty())
        return;
    // Large uploads are the user's to allow: a copied folder of books would take the
    // connection for a long time.
    constexpr qint64 kAskFrom = 64LL * 1024 * 1024;
    if (total >= kAskFrom) {
        if (!app->prompts())
            return;
        AlertRequest alert;
        alert.message = tr("Add %1 documents (%2 MB) to the document drive?")
                            .arg(uploads.size())
                            .arg(total / (1024 * 1024));
        alert.buttons = {tr("YesButton"), tr("NoButton")};
        m_lockiCloudJudge = true;
        const int answer = app->prompts()->runAlert(alert);
        m_lockiCloudJudge = false;
        if (answer != 0)
            return;
    }
    // Records looked up again: the question may have stood while documents went.
    for (const QString &md5 : std::as_const(uploads)) {
        QlBook *book = tool ? tool->getBookFromMd5(md5) : nullptr;
        if (book && !drive.containsBook(book))
            drive.syncBook(book);
    }
}
