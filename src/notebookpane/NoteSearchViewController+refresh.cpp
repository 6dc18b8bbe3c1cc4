// SPDX-License-Identifier: AGPL-3.0-or-later
// Keeping the outline and the map in step with the database, and the routes that open a note.
//
// Every database change ends in one reload of each view 0.1 s later. A burst of changes keeps
// one pending reload per view; the notes it names are remembered, the last one is selected in
// the outline and the map scrolls to all of them 0.2 s later. The view a change came from
// (origin flags) already shows it and is not reloaded.
#include "NoteSearchViewController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <reader/BookViewController.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ProcessMemory.h>
#include <platform/store/Context.h>

#include <QDateTime>
#include <QLineEdit>

using mindmap::MindMapCanvas;
using mindmap::MindMapScrollView;
using mindmap::MindMapTiledViewCV;

namespace {

const QString kReloadOutline = QStringLiteral("reloadOutline");
const QString kReloadMap = QStringLiteral("reloadMap");
const QString kReloadDraftMap = QStringLiteral("reloadDraftMap");
const QString kUpdateMindMapPos = QStringLiteral("updateMindMapPos");
const QString kDelayOpenNote = QStringLiteral("delayOpenNote");
const QString kDelayOpenWithNote = QStringLiteral("delayOpenWithNote");

bool flag(const QVariantMap &info, const char *key)
{
    return info.value(QString::fromLatin1(key)).toBool();
}

bool inside(const QObject *object, const QWidget *view)
{
    const auto *w = qobject_cast<const QWidget *>(object);
    return w && view && (w == view || view->isAncestorOf(w));
}

} // namespace

int NoteSearchViewController::originFlags(const QObject *object, bool countSearchOutline) const
{
    int flags = 0;
    if (inside(object, m_table.data()))
        flags |= FromOutline;
    else if (countSearchOutline && inside(object, board()->digestTableViewInSearch()))
        flags |= FromOutline;
    if (inside(object, m_map.data()))
        flags |= FromMindMap;
    return flags;
}

void NoteSearchViewController::refreshAfterDBChange(const Notification &n)
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (tool)
        tool->clearAppleScriptCache();
    bool exerciseOther = false;
    if (flag(n.userInfo, "onlyOthers")) {
        // The posting window shows the change already; so does any window but the main one.
        if (own(n))
            return;
        AppDelegate *app = AppDelegate::sharedInstance();
        if (app && window() && app->appInBackground(window()))
            return;
        exerciseOther = studyMode() == 3;
    }
    refreshDraftUpdateTimeStamp();
    // Asked of the database once per burst, with the reloads.
    DelayedCall::perform(this, QStringLiteral("hasHiddenNotes"), kReloadMs, [this] {
        std::shared_ptr<QlModelTool> t = modelTool();
        m_hasHiddenNotes = t && !m_currTopic.isEmpty() && t->hasNotesHiddenBookmd5(m_currTopic, QString());
    });
    NotebookPaneBoard *b = board();
    if (displayMode() == 2)
        b->refreshDocumentUndoButtons();
    const int flags = originFlags(n.object, true);
    const QString topic = n.userInfo.value(QStringLiteral("topicid")).toString();
    DigestTableView *outline = b->digestTableViewInSearch() ? b->digestTableViewInSearch() : m_table.data();
    const bool hot = b->refreshHotwordsDictionary(topic);
    if (hot) {
        refreshHotWords(m_map);
        b->refreshHotWordsOfDocuments();
    }
    auto redrawMap = [this] {
        if (m_map && m_map->mindmapView() && m_map->mindmapView()->tiledView())
            m_map->mindmapView()->tiledView()->setNeedsDisplay();
    };
    // Another notebook's change: nothing of ours to reload; new title links are redrawn.
    if (!topic.isEmpty() && topic != m_currTopic && !exerciseOther) {
        if (hot) {
            if (outline)
                outline->reloadData();
            redrawMap();
        }
        return;
    }
    // The view the change came from is not reloaded; with new title links it is redrawn.
    if (hot && (flags & FromOutline) && outline)
        outline->reloadData();
    if (hot && (flags & FromMindMap))
        redrawMap();
    updateFromFocusChanged(nullptr);
    refreshMap(noteFromValue(n.userInfo.value(QStringLiteral("note"))), flag(n.userInfo, "noupdate"),
               flags);
}

void NoteSearchViewController::reloadDigestNotes(const Notification &n)
{
    if (std::shared_ptr<QlModelTool> tool = modelTool())
        tool->clearAppleScriptCache();
    const bool mine = own(n);
    const int flags = originFlags(n.object, false);
    QlBookNote *note = noteFromValue(n.userInfo.value(QStringLiteral("note")));
    // A request without a note is about the pane's own notebook.
    if (note && note->topicid() != m_currTopic && !(studyMode() == 3 && !mine))
        return;
    refreshMap(mine ? note : nullptr, flag(n.userInfo, "noupdate"), flags);
}

void NoteSearchViewController::refreshMapNotification(const Notification &n)
{
    if (!own(n))
        return;
    refreshMap(noteFromValue(n.userInfo.value(QStringLiteral("note"))), flag(n.userInfo, "noupdate"),
               n.userInfo.value(QStringLiteral("flags")).toInt());
}

void NoteSearchViewController::refreshMap(QlBookNote *note, bool noupdate, int flags)
{
    if (m_cacheView)
        clearCache();
    NotebookPaneBoard *b = board();
    const bool moveToNote = note && !noupdate && !b->lockFocusNote();
    DigestTableView *outline = m_table ? m_table.data() : b->digestTableViewInSearch();
    if (outline && !(flags & FromOutline)) {
        if (moveToNote)
            m_outlineSelectNote = note->noteid();
        scheduleOutlineReload();
    }
    MindMapScrollView *draft = b->draftMindMap();
    const bool toDraft = note && draft && note->draft();
    if ((toDraft ? draft : m_map.data()) == nullptr || (flags & FromMindMap))
        return;
    if (toDraft) {
        QPointer<MindMapScrollView> guard(draft);
        DelayedCall::perform(this, kReloadDraftMap, kReloadMs, [guard] {
            if (guard)
                guard->refreshFromDB();
        });
    } else {
        scheduleMapReload();
    }
    if (!moveToNote)
        return;
    const QString id = note->noteid();
    m_updateMindMapNotes.removeAll(id);
    m_updateMindMapNotes << id;
    DelayedCall::perform(this, kUpdateMindMapPos, kScrollToNoteMs, [this] {
        const QStringList ids = std::exchange(m_updateMindMapNotes, {});
        QList<QlBookNote *> notes;
        std::shared_ptr<QlModelTool> tool = modelTool();
        for (const QString &noteid : ids)
            if (QlBookNote *n = tool ? tool->getNoteFromId(noteid) : nullptr)
                notes << n;
        if (!notes.isEmpty())
            updateMindMapPos(notes);
    });
}

void NoteSearchViewController::scheduleOutlineReload()
{
    DelayedCall::perform(this, kReloadOutline, kReloadMs, [this] {
        const QString select = std::exchange(m_outlineSelectNote, {});
        std::shared_ptr<QlModelTool> tool = modelTool();
        reloadOutlineNow(select.isEmpty() || !tool ? nullptr : tool->getNoteFromId(select));
        m_lastOutlineSelection = select;
    });
}

void NoteSearchViewController::reloadOutlineNow(QlBookNote *select)
{
    DigestTableView *outline = m_table ? m_table.data() : board()->digestTableViewInSearch();
    if (!outline)
        return;
    ++m_outlineReloads;
    outline->loadBookNotes(select);
    scheduleRestRelease();
}

void NoteSearchViewController::scheduleRestRelease()
{
    // Long enough for a large outline's rows still coming and the map's first tiles.
    DelayedCall::perform(this, QStringLiteral("restRelease"), 1500, [this] {
        std::shared_ptr<QlModelTool> tool = modelTool();
        store::Context *context = tool ? tool->managedObjectContext() : nullptr;
        if (!context)
            return;
        context->releaseCachedPages();
        ProcessMemory::returnFreedPagesSoon();
    });
}

void NoteSearchViewController::scheduleMapReload()
{
    DelayedCall::perform(this, kReloadMap, kReloadMs, [this] { reloadMapNow(); });
}

void NoteSearchViewController::reloadMapNow()
{
    if (!m_map)
        return;
    ++m_mapReloads;
    m_map->refreshFromDB();
    scheduleRestRelease();
}

void NoteSearchViewController::updateMindMapPos(const QList<QlBookNote *> &notes)
{
    if (!m_map || notes.isEmpty())
        return;
    ++m_mapScrolls;
    m_mapFocusDate = QDateTime::currentDateTimeUtc();
    m_mapCheckTime = 0;
    m_map->zoomSelectionSet(&notes);
}

void NoteSearchViewController::refreshTextLinks(const Notification &n)
{
    if (n.userInfo.value(QStringLiteral("topicid")).toString() != m_currTopic)
        return;
    NotebookPaneBoard *b = board();
    DigestTableView *outline = b->digestTableViewInSearch() ? b->digestTableViewInSearch() : m_table.data();
    MindMapScrollView *draft = b->draftMindMap() ? b->draftMindMap() : m_map.data();
    refreshHotWords(m_map);
    if (draft != m_map.data())
        refreshHotWords(draft);
    if (outline)
        outline->reloadData();
}

void NoteSearchViewController::refreshHotWords(MindMapScrollView *map)
{
    if (!map || !map->mindmapView())
        return;
    for (const auto &node : map->mindmapView()->notes())
        node->refreshHotWords();
    if (MindMapTiledViewCV *tiled = map->mindmapView()->tiledView())
        tiled->setNeedsDisplay();
}

void NoteSearchViewController::refreshUserGroupDisplay()
{
    if (m_table)
        m_table->reloadData();
    if (m_map && m_map->mindmapView()) {
        for (const auto &node : m_map->mindmapView()->notes())
            node->refreshBadge();
        if (MindMapTiledViewCV *tiled = m_map->mindmapView()->tiledView())
            tiled->setNeedsDisplay();
    }
    board()->refreshSideNotesSoon();
}

void NoteSearchViewController::loadNotes(const QString &text)
{
    ++m_filterApplications;
    m_lastUpdateTopic = m_currTopic;
    m_searchText = text;
    // The outline narrows to the text as the map and the side notes do; the notes search's
    // outline keeps its own text.
    if (m_table) {
        m_table->focusSearchText = text;
        reloadOutlineNow(nullptr);
    }
    // The map dims the nodes that do not match; the side notes filter by the text.
    if (m_map)
        m_map->setSearchText(text);
    board()->setSideNotesSearchFilter(text);
}

void NoteSearchViewController::endReview()
{
    m_topicList.clear();
    if (m_searchBar)
        m_searchBar->clear();
    DelayedCall::perform(this, QStringLiteral("loadNotesAfterReview"), 1000, [this] {
        loadNotes(m_searchBar ? m_searchBar->text() : QString());
    });
}

void NoteSearchViewController::bookTopicSwitch(const Notification &n)
{
    if (!own(n))
        return;
    // A search left from another notebook or document does not carry over, in the bar either:
    // its words would stand over a notebook they no longer narrow.
    const bool searching = m_searchBar ? !m_searchBar->text().isEmpty() : !m_searchText.isEmpty();
    if (board()->sideNotesReviewMode() == 0 && m_lastUpdateTopic != m_currTopic && searching) {
        if (m_searchBar)
            m_searchBar->clear();
        loadNotes(QString());
    }
    clearCache();
    DelayedCall::cancel(this, QStringLiteral("clearCache"));
}

// ----- Opening a note -----

void NoteSearchViewController::openBookDigestView(const Notification &n)
{
    if (!own(n) || flag(n.userInfo, "noaction"))
        return;
    QVariantMap request = n.userInfo;
    const QString noteid = request.value(QStringLiteral("noteid")).toString();
    if (!noteid.isEmpty()) {
        std::shared_ptr<QlModelTool> tool = modelTool();
        QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
        QlStudyBoard *sb = studyBoard();
        const bool exercise = sb && sb->contextIndex() == 2;
        if (exercise && note && note->flashcard() == 0) {
            // In a deck the note opens as the deck's card made from it, or not at all.
            QlBookNote *card = tool->getNoteByEvernoteIdTopicid(noteid, m_currTopic);
            if (!card)
                return;
            request.insert(QStringLiteral("noteid"), card->noteid());
            request.insert(QStringLiteral("topicid"), card->topicid());
            note = card;
        }
        // A card opened while the deck is off screen is where its review goes on from.
        if (exercise && note && note->flashcard() != 0 && sb->isViewHidden())
            saveFlashcardsProgress(note->noteid(), note->topicid());
        // The document goes to the note once its page has loaded.
        auto *reader = qobject_cast<BookViewController *>(readerController());
        if (note && reader && reader->isInLoading(note->startpage().toInt())) {
            DelayedCall::perform(this, QStringLiteral("delayOpenWithNote"), kOpenDelayMs,
                                 [this, request] { delayOpenWithNote(request); });
            return;
        }
    }
    delayOpenWithNote(request);
}

void NoteSearchViewController::delayOpenWithNote(const QVariantMap &request)
{
    QlStudyBoard *sb = studyBoard();
    // A deck on screen keeps its document still, but for a card shown folded over it.
    const bool deckInView = sb && sb->contextIndex() == 2 && !flag(request, "forceUpdate") &&
                            !sb->isViewHidden() && !board()->sideNotesEditorBookViewMode();
    if (!deckInView)
        post(QStringLiteral("openLinkWithNote"), request);
    if (!flag(request, "nodismiss"))
        post(QStringLiteral("DismissSummary"));
    if (flag(request, "nodelay")) {
        delayOpenNote(request);
        return;
    }
    DelayedCall::perform(this, kDelayOpenNote, kOpenDelayMs, [this, request] { delayOpenNote(request); });
}

void NoteSearchViewController::delayOpenNote(const QVariantMap &request)
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    const QString noteid = request.value(QStringLiteral("noteid")).toString();
    QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
    if (flag(request, "MindMap")) {
        if (note)
            post(QStringLiteral("GoMindMap"),
                 {{QStringLiteral("notes"), QVariantList{QVariant::fromValue(note)}}});
        return;
    }
    if (!flag(request, "NoteClick"))
        return;
    // Cards open only in exercise mode.
    if (note && note->flashcard() != 0 && studyMode() < 3)
        return;
    // An editor already open beside the document pages to the note rather than open anew.
    if (!flag(request, "hasNoteLine") && !flag(request, "forceUpdate")
        && board()->pageSideNotesEditorTo(noteid))
        return;
    QVariantMap info;
    if (note) {
        info = {{QStringLiteral("note"), QVariant::fromValue(note)},
                {QStringLiteral("hasNoteLine"), flag(request, "hasNoteLine")},
                {QStringLiteral("FromNotebook"), flag(request, "FromNotebook")}};
        if (request.contains(QStringLiteral("lockDigestPos")))
            info.insert(QStringLiteral("lockDigestPos"), request.value(QStringLiteral("lockDigestPos")));
    }
    post(QStringLiteral("PopupEditNote"), info);
}

void NoteSearchViewController::focusInPopupEdit(const Notification &n)
{
    if (own(n))
        delayOpenNote(n.userInfo);
}

QList<QlBookNote *> NoteSearchViewController::notesFromValue(const QVariant &value) const
{
    QList<QlBookNote *> notes;
    const QVariantList list = value.typeId() == QMetaType::QStringList
                                  ? QVariant(value.toStringList()).toList()
                                  : value.toList();
    for (const QVariant &v : list)
        if (QlBookNote *note = noteFromValue(v))
            notes << note;
    return notes;
}

// ----- A place on the map for a note just made -----

bool NoteSearchViewController::initMindmapPosition(QlBookNote *note)
{
    // Only a map on screen beside or instead of the document gives a visible place.
    MindMapScrollView *map = m_map;
    if (!note || !map || !map->window() || map->isHidden() || displayMode() > 1)
        return false;
    MindMapCanvas *canvas = map->mindmapView();
    if (!canvas)
        return false;
    // The middle of what the map shows (canvas units), a little left and below so the node's
    // text is in view.
    const QRectF visible = map->visibleCanvasRect();
    const QPointF point(visible.x() + visible.width() * 0.5 - 250, visible.y() + visible.height() * 0.5 + 100);
    note->setMindposByPointMindmapSizeMindmapOffset(point, map->mindmapSize(), map->mindmapOffset());
    return true;
}
