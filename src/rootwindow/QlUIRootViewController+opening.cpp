// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening a document with a notebook: requests are completed, scheduled (the last one wins)
// and carried out on the board and the document pane.
#include "QlUIRootViewController.h"

#include "TagChooser.h"
#include "ProgressHud.h"
#include "RootTimers.h"

#include <app/AppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookShelfViewController.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <reader/ReaderEpub.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QWidget>

namespace {

const QString kOpenTimer = QStringLiteral("delayLoadBookTimer");

bool onMainThread()
{
    return QCoreApplication::instance()
           && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

void QlUIRootViewController::delayOpenBook(const QVariantMap &request)
{
    if (!onMainThread())
        return;
    QVariantMap copy = request;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString bookmd5 = copy.value(QStringLiteral("bookmd5")).toString();
    // A document without a reading state in a request for a notebook: the notebook's first
    // document instead.
    if (tool && (bookmd5.isEmpty() || !tool->hasBookConfig(bookmd5))) {
        const QString topicid = copy.value(QStringLiteral("topicid")).toString();
        if (QlTopic *topic = topicid.isEmpty() ? nullptr : tool->getTopicFromId(topicid)) {
            const QString first = topic->booklist().section(QLatin1Char('|'), 0, 0);
            if (!first.isEmpty()) {
                copy.insert(QStringLiteral("bookmd5"), first);
                // The words named belong to the document asked for, not to this one.
                copy.remove(QStringLiteral("pagemark"));
            }
        }
    }
    const double delay = copy.contains(QStringLiteral("delaytime"))
                             ? copy.value(QStringLiteral("delaytime")).toDouble() * 0.5
                             : 1.0;
    if (copy.value(QStringLiteral("sync")).toBool()) {
        openBook(copy);
        return;
    }
    m_timers->perform(this, kOpenTimer, delay, [this, copy] { openBook(copy); });
}

bool QlUIRootViewController::openPending() const
{
    return m_timers->isPending(const_cast<QlUIRootViewController *>(this), kOpenTimer);
}

void QlUIRootViewController::openBook(const QVariantMap &request)
{
    if (!onMainThread())
        return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    const QString bookmd5 = request.value(QStringLiteral("bookmd5")).toString();
    QlBook *book = bookmd5.isEmpty() ? nullptr : tool->getBookFromMd5(bookmd5);
    QlBookConfig *config = bookmd5.isEmpty() ? nullptr : tool->getBookConfigFromMd5(bookmd5);
    QString topicid;
    if (request.contains(QStringLiteral("topicid"))) {
        topicid = request.value(QStringLiteral("topicid")).toString();
        if (book)
            book->setCurrenttopicid(topicid);
    } else if (book) {
        topicid = book->currenttopicid();
    }
    if (config) {
        if (const int page = request.value(QStringLiteral("page")).toInt(); page != 0)
            config->setValueForKey(QStringLiteral("currpage"), page);
        if (request.contains(QStringLiteral("pagepercent"))) {
            config->setValueForKey(QStringLiteral("currpagepercent"),
                                   request.value(QStringLiteral("pagepercent")).toDouble());
            config->setValueForKey(QStringLiteral("currpageoff"), QVariant());
        }
        if (request.contains(QStringLiteral("pageoff")))
            config->setValueForKey(QStringLiteral("currpageoff"),
                                   request.value(QStringLiteral("pageoff")).toDouble());
        // The words of a book's place (one of the reading history): kept with the place, the
        // book opens at them as it does at a place within it, whatever its layout is now. Left
        // out, it opened at the screen number, counted in the layout of the time.
        const QString mark = request.value(QStringLiteral("pagemark")).toString();
        if (!mark.isEmpty()) {
            const QString key = QString::fromLatin1(EpubReading::kReadingMarksKey);
            const QVariant marks = QlModelTool::getUiStatus().value(key);
            const QVariantMap kept = EpubReading::withReadingMark(
                marks, bookmd5, config->valueForKey(QStringLiteral("currpage")),
                config->valueForKey(QStringLiteral("currpageoff")),
                config->valueForKey(QStringLiteral("currpagepercent")), mark,
                QDateTime::currentMSecsSinceEpoch());
            if (kept != marks.toMap())
                QlModelTool::setUiStatusValue(key, kept);
        }
    }
    auto *pane = dynamic_cast<QlDocumentPaneOpening *>(fDetailController());
    if (request.value(QStringLiteral("clearhis")).toBool() && pane)
        pane->clearAnchorHistory();
    m_timers->cancel(this, kOpenTimer);
    if (m_home)
        m_home->closeSearch();
    QlStudyBoard *board = fZizidozevuController();
    auto *studyBoard = dynamic_cast<QlUIZizidozevuController *>(board);
    if (studyBoard && studyBoard->isViewHidden()) {
        // The document opens at the size it is shown at: the board takes its frame and lays
        // out its panes while still hidden, so showing it below resizes no reader.
        viewWillLayoutSubviews();
        studyBoard->layoutBeforeShowing();
    }
    if (studyBoard)
        studyBoard->loadTopic(topicid, bookmd5, request.value(QStringLiteral("restoring")).toBool());
    QObject *reader = request.value(QStringLiteral("bookViewController")).value<QObject *>();
    const bool opened =
        pane && pane->goToItem(bookmd5, topicid, request.value(QStringLiteral("noteid")).toString(),
                               request.value(QStringLiteral("switchinview")).toBool(), reader);
    if (!opened) {
        // A window whose document pane cannot show documents says so instead of showing an
        // empty board.
        if (!pane)
            showHUD(tr("Documents cannot be opened in this version: the document pane is not "
                       "available."),
                    QString(), QImage(), QRect(), 2.0, 0.9, nullptr, view());
        return;
    }
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->defaults()) {
        UserDefaults *defaults = app->defaults();
        defaults->setStringForKey(bookmd5, QStringLiteral("quillon_lastbookmd5"));
        if (topicid.isEmpty())
            defaults->removeObjectForKey(QStringLiteral("quillon_lasttopicid"));
        else
            defaults->setStringForKey(topicid, QStringLiteral("quillon_lasttopicid"));
        // Written to disk by the defaults' own deferred write a moment later (which also
        // gathers the writes of the opening): a synchronous write with its flush here would
        // hold up the first page.
    }
    if (board && board->isViewHidden()) {
        if (!request.value(QStringLiteral("sync")).toBool() && studyBoard)
            studyBoard->lockUITemp();
        board->setViewHidden(false);
        if (QWidget *shown = board->view()) {
            shown->raise();
            // The library under the board would keep the keys (Space opening its tile, Home
            // and End moving among them) while the document is read.
            if (QWidget *focus = QApplication::focusWidget(); !focus || !shown->isAncestorOf(focus))
                shown->setFocus(Qt::OtherFocusReason);
        }
        if (m_hud)
            m_hud->raise();
        viewWillLayoutSubviews();
    }
    pane->layoutToolBar();
}
