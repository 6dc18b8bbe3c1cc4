// SPDX-License-Identifier: AGPL-3.0-or-later
// The idea box: new child maps, the child-map list, the draft-map window toggle and the
// thumbnails the map's nodes draw for child maps.
//
// Thumbnails render off the main thread on the document pane's search queue and come back as
// "SaveMindMapThumbnail". A completion is matched to the request that asked for it (its token
// id), never to whichever pane the notification would be routed to; a render that yields
// nothing (a deleted note) clears its wait, so the next draw may ask again.
#include "NoteSearchViewController.h"
#include "PaneHelpers.h"
#include "PaneImages.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MapBoardHost.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapThumbnail.h>
#include <mindmap/MindMapTiledLayer.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/Context.h>

#include <platform/ui/NavigationController.h>
#include <widgets/ButtonLooks.h>
#include <widgets/QlUIPopoverController.h>
#include "NotebookPaneServices.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QUuid>

using mindmap::MindMapScrollView;
using mindmap::MindMapThumbnailRender;

namespace {

QString sizeNumber(double v)
{
    // A whole number without decimals, others as short as they read back.
    return QString::number(v, 'g', 15);
}

} // namespace

// ----- Child maps -----

QlBookNote *NoteSearchViewController::addIdeaBox()
{
    saveMapSketch();
    std::shared_ptr<QlModelTool> tool = modelTool();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context || m_currTopic.isEmpty())
        return nullptr;
    QSet<QString> titles;
    for (const QVariantMap &d : draftList())
        if (const QString t = d.value(QStringLiteral("notetitle")).toString(); !t.isEmpty())
            titles.insert(t);
    QString title;
    for (int i = 0;; ++i) {
        title = tr("Child Map %1").arg(i);
        if (!titles.contains(title))
            break;
    }
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString noteid = app ? app->GetUUID() : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QlTopic *topic = tool->getTopicFromId(m_currTopic);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    tool->beginUndoGroup(QStringLiteral("newGroupNote"),
                         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), m_currTopic}});
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QStringLiteral("BookNote")));
    if (!note) {
        tool->endUndoGroup();
        return nullptr;
    }
    note->setNoteid(noteid);
    note->setTopicid(m_currTopic);
    note->setBookmd5(topic ? topic->localbookmd5() : QString());
    note->setHighlight_date(now);
    note->setNote_date(now);
    note->setStartpage(0);
    note->setEndpage(0);
    note->setDraft(true);
    note->_setMindClose(true);
    note->setNotetitle(title);
    note->setHighlight_style(QStringLiteral("quills-annotation1c"));
    setTopicFocusNoteId(noteid);
    tool->setTopicDirty(m_currTopic);
    tool->savedb();
    tool->endUndoGroup();
    post(QStringLiteral("UpdateFromFocusChanged"));
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), m_currTopic}});
    return note;
}

void NoteSearchViewController::addIdea()
{
    // A new child map needs the notebook side in view.
    if (displayMode() == 2)
        if (QlStudyBoard *b = studyBoard())
            b->setBookSplitMode(1);
    QlBookNote *made = addIdeaBox();
    dismissPanePopover(false);
    if (!made)
        return;
    QlUndoManager *undo = QlUndoManager::sharedInstanceWith(nullptr);
    const quint64 step = undo ? undo->lastStep() : 0;
    // Asked on the next turn: the popover whose button asked for the map is going away.
    QTimer::singleShot(0, this, [this, noteid = made->noteid(), step] { nameNewSpace(noteid, step); });
}

void NoteSearchViewController::splitIdea()
{
    NotebookPaneBoard *b = board();
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (b->draftMindMap()) {
        post(QStringLiteral("CloseDraftMindMap"));
    } else if (tool) {
        const QString focusId = topicFocusNoteId();
        QVariantMap info{{QStringLiteral("topic"), m_currTopic},
                         {QStringLiteral("draft"), true},
                         {QStringLiteral("nofocus"), true}};
        const QVariantMap *pick = nullptr;
        for (const QVariantMap &entry : m_childMindMaps)
            if (focusId.isEmpty() || entry.value(QStringLiteral("noteid")).toString() != focusId) {
                pick = &entry;
                break;
            }
        if (QlBookNote *note = pick ? tool->getNoteFromId(pick->value(QStringLiteral("noteid")).toString()) : nullptr)
            info.insert(QStringLiteral("note"), QVariant::fromValue(note));
        if (!focusId.isEmpty() || !m_childMindMaps.isEmpty())
            post(QStringLiteral("OpenDraftMindMap"), info);
    }
    dismissPanePopover(false);
}

void NoteSearchViewController::openIdea(QObject *sender, bool fromDraft)
{
    QlStudyBoard *sb = studyBoard();
    QWidget *host = sb && sb->view() ? sb->view() : view();
    QRect anchor;
    if (auto *w = qobject_cast<QWidget *>(sender))
        anchor = QRect(w->mapTo(host->window(), QPoint()) - host->mapTo(host->window(), QPoint()), w->size());
    refreshTabsBar();
    const NotebookPaneServices::ChildMapSwitcher &maker = NotebookPaneServices::childMapSwitcher();
    if (!maker) {
        showHud(tr("The list of child maps is not available"), {{QStringLiteral("duration"), 1.5}});
        return;
    }
    NotebookPaneServices::ChildMapRequest request;
    request.childMindMaps = m_childMindMaps;
    request.fromDraft = fromDraft;
    auto *draft = board()->draftMindMap();
    if (fromDraft && draft) {
        request.focusNoteId = draft->currNote();
        request.splitMode = true;
        request.otherFocusNoteId = topicFocusNoteId();
    } else {
        request.focusNoteId = topicFocusNoteId();
        if (draft) {
            request.splitMode = true;
            request.otherFocusNoteId = draft->currNote();
        }
    }
    ViewController *list = maker(this, request);
    if (!list)
        return;
    dismissPanePopover(false);
    auto *nav = new NavigationController(list);
    // The bar: image buttons, a new child map on the left (only where notes may be edited) and
    // opening or closing the draft-map window on the right, so the title keeps the middle.
    const auto barImage = [](const char *name, const QString &text, QObject *parent) {
        auto *action = new QAction(QIcon(QPixmap::fromImage(ButtonLooks::tintImage(
                                       PaneImages::named(QString::fromLatin1(name))))),
                                   text, parent);
        action->setProperty("barImage", true);
        return action;
    };
    list->navigationItem().leftBarItems.clear();
    list->navigationItem().rightBarItems.clear();
    if (mindmap::MapBoardHost::installed()
        && mindmap::MapBoardHost::installed()->isNoteEditable(view(), QString())) {
        QAction *add = barImage("plus", tr("New Child Map"), nav);
        add->setObjectName(QStringLiteral("newChildMap"));
        connect(add, &QAction::triggered, this, [this] { addIdea(); });
        list->navigationItem().leftBarItems = {add};
    }
    if (!fromDraft) {
        QAction *split = barImage(draft ? "SF_rectangle_on_rectangle_angled"
                                        : "SF_rectangle_on_rectangle_angled_fill",
                                  draft ? tr("Close the Draft Map") : tr("Open the Draft Map"), nav);
        split->setObjectName(QStringLiteral("draftMapToggle"));
        split->setEnabled(!m_childMindMaps.isEmpty());
        connect(split, &QAction::triggered, this, [this] { splitIdea(); });
        list->navigationItem().rightBarItems = {split};
    }
    nav->refreshNavigationBar();
    // The bar and the whole map's row take the 88; each child map adds a row. One more row
    // left a blank one under the last.
    const QSize size(340, int(44 * m_childMindMaps.size()) + 88);
    auto *popover = new QlUIPopoverController(nav, 1, this);
    nav->setParent(popover);
    popover->setDelegate(this);
    popover->configureFlatPopoverWithBackgroundColor(nbpane::themeColor(QlTheme::Role::Background), 9);
    popover->setPopoverPreferContentSize(size);
    // The list lives with the pane; the popover only borrows it.
    connect(popover, &QObject::destroyed, list, [list, this] {
        if (list->parent() != this)
            list->setParent(this);
    });
    m_popover = popover;
    popover->presentPopoverFromRect(anchor, host, PopoverArrow::Up | PopoverArrow::Down, true);
}

void NoteSearchViewController::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    if (popover == m_popover)
        m_popover = nullptr;
}

// ----- Thumbnails -----

QString NoteSearchViewController::draftThumbKey(const QString &noteid, const QSizeF &size)
{
    return QStringLiteral("%1_%2_%3").arg(noteid, sizeNumber(size.width()), sizeNumber(size.height()));
}

QImage NoteSearchViewController::queryDraftImageOfNoteId(const QString &noteid, const QSizeF &size, QObject *object)
{
    QPointer<QObject> guard(object);
    return queryDraftImage(noteid, size, [guard] {
        if (auto *w = qobject_cast<QWidget *>(guard.data()))
            w->update();
    });
}

QImage NoteSearchViewController::queryDraftImage(const QString &noteid, const QSizeF &size,
                                                 std::function<void()> repaint)
{
    const QString key = draftThumbKey(noteid, size);
    const ThumbEntry *entry = m_draftThumbCache.object(key);
    if (entry && !entry->image.isNull() && entry->date >= m_draftUpdateTimeStamp)
        return entry->image;
    if (!m_draftThumbWait.contains(key)) {
        std::shared_ptr<QlModelTool> tool = modelTool();
        QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
        const QString requestId = QStringLiteral("draftThumb-%1-%2").arg(quintptr(this), 0, 16).arg(++m_thumbRequests);
        auto render = std::make_shared<MindMapThumbnailRender>(
            note ? note->topicid() : QString(), QString(), noteid, size, 0.3, tool,
            mindmap::MapEnvironment::fromApplication());
        render->setTokenId(requestId);
        // The render answers through its notification; one that draws nothing still reports,
        // so its wait ends.
        auto job = [render, requestId] {
            render->run();
            // Queued behind the render's own report, so that one is taken first.
            runOnMainThread(qApp, [requestId] {
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("SaveMindMapThumbnail"), nullptr,
                    {{QStringLiteral("tokenId"), requestId}, {QStringLiteral("renderEnded"), true}});
            });
        };
        bool queued = false;
        if (m_thumbRunner) {
            queued = m_thumbRunner(job);
        } else if (SerialQueue *queue = board()->searchQueue()) {
            queue->async(job);
            queued = true;
        }
        if (queued) {
            m_draftThumbWait.insert(key, requestId);
            m_thumbRepaint.insert(requestId, std::move(repaint));
            ++m_thumbRendersQueued;
        }
    }
    return entry ? entry->image : QImage();
}

void NoteSearchViewController::saveMindMapThumbnail(const Notification &n)
{
    const QString requestId = n.userInfo.value(QStringLiteral("tokenId")).toString();
    QString key;
    for (auto it = m_draftThumbWait.cbegin(); it != m_draftThumbWait.cend(); ++it)
        if (it.value() == requestId) {
            key = it.key();
            break;
        }
    if (key.isEmpty() || requestId.isEmpty())
        return; // another pane's request, or one already answered
    if (n.userInfo.value(QStringLiteral("renderEnded")).toBool()) {
        // The render has reported whatever it had; without a picture the wait just ends.
        m_draftThumbWait.remove(key);
        m_thumbRepaint.remove(requestId);
        return;
    }
    const QImage image = n.userInfo.value(QStringLiteral("image")).value<QImage>();
    if (!image.isNull())
        m_draftThumbCache.insert(key, new ThumbEntry{image, QDateTime::currentDateTimeUtc()});
    m_draftThumbWait.remove(key);
    // The view that asked draws the node again, now from the cache.
    if (std::function<void()> repaint = m_thumbRepaint.take(requestId))
        repaint();
}
