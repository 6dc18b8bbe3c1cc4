// SPDX-License-Identifier: AGPL-3.0-or-later
// Loading the map from the notebook database, the video question, and refitting the canvas
// around its content.
#include "MindMapScrollView.h"

#include "MapBoardHost.h"
#include "MapCoordinates.h"
#include "MindMapCanvas.h"
#include "MindMapFetch.h"
#include "MindMapTiledLayer.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Record.h>
#include <platform/ui/GestureRouter.h>

#include <QFileInfo>
#include <QTransform>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace mindmap {

namespace {

// Built once, on the first call, and returned by reference afterwards. askVideoQuestion() skips
// these notebooks whatever videos they hold.
const QStringList &fixedNotebooks()
{
    static const QStringList ids{QStringLiteral("CAF0F280-B443-412C-8CAF-2520E9084B44"),
                                 QStringLiteral("BC1FE8DA-FF07-48F7-8FA5-990E7E3277BE"),
                                 QStringLiteral("64F4FE61-DBAA-4E14-87B7-4A6CB5B84597"),
                                 QStringLiteral("0EA4721F-48BE-451B-90A1-71955FF24B93")};
    return ids;
}

// Key of the notebook ids that are not to be asked about again. videoQuestionAnswered() adds an id
// after a refusal and also after an embedding run, whether that run succeeded or not.
const QString kFailedVideos = QStringLiteral("quillon_failedvideoupgrades");

// Replaces the whole stored list, so a caller reads it with failedVideoUpgrades(), appends its id
// and writes the result back. Without user defaults nothing is stored.
void storeFailedVideoUpgrades(const QStringList &ids)
{
    if (UserDefaults *d = UserDefaults::standardUserDefaults())
        d->setStringForKey(QlModelTool::arrayToMindlinks(ids), kFailedVideos);
}

// The desktop form of the question: "NoButton" is the Escape answer, so a stray Escape never
// starts the embedding. The box belongs to the window, not to the map, and does not block: the
// map may be replaced or deleted while it is open (leaving the notebook), and a box on the
// stack of the map's load would then be deleted twice.
void askOnDesktop(QWidget *parent, const QString &message, std::function<void(int)> answer)
{
    // A widget without a parent is its own window, so this is null just when parent is null. In
    // that case answer is not called.
    QWidget *owner = parent ? parent->window() : nullptr;
    if (!owner)
        return;
    auto *box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(message);
    QPushButton *yes = box->addButton(QObject::tr("Upgrade"), QMessageBox::AcceptRole);
    QPushButton *no = box->addButton(QObject::tr("Not now"), QMessageBox::RejectRole);
    // Escape and closing the box count as a click on this button, so the handler below reports 1
    // for them.
    box->setEscapeButton(no);
    box->setDefaultButton(no);
    // The question is about the map: it goes with it, unanswered (a widget's destroyed signal
    // comes while it is half gone, before pointers to it are cleared).
    auto asked = std::make_shared<bool>(true);
    // The answer is 0 for the upgrade button and 1 for anything else. The flag is shared with the
    // handler below, which clears it when the map is destroyed first.
    QObject::connect(box, &QDialog::finished, box, [box, yes, asked, answer = std::move(answer)] {
        if (*asked)
            answer(box->clickedButton() == yes ? 0 : 1);
    });
    // The flag has to be cleared before close(): closing emits finished, and the handler above
    // would otherwise report a refusal to a map that is being destroyed. With the box as context,
    // the connection ends when the box is deleted.
    QObject::connect(parent, &QObject::destroyed, box, [box, asked] {
        *asked = false;
        box->close();
    });
    box->open();
}

// Shows a box that does not block and deletes itself when closed. With a null or hidden parent the
// message is dropped.
void showMessage(QWidget *parent, const QString &title, const QString &message)
{
    if (!parent || !parent->isVisible())
        return;
    auto *box = new QMessageBox(parent->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title);
    box->setText(message);
    box->addButton(QObject::tr("OK"), QMessageBox::AcceptRole);
    box->open();
}

// Tells whether a reload may keep this node instead of building it again. The note must be live
// and loaded, have an id and no refNote(), and still carry the date its content was built from. A
// node built at 12:00 whose note was changed at 12:05 fails the comparison and is rebuilt.
bool reusable(const NodePtr &node)
{
    QlBookNote *note = node->note();
    if (!note || note->isDeleted() || note->isFault() || note->noteid().isEmpty())
        return false;
    const QDateTime built = node->content().refreshDate;
    // The isValid() test matters because two invalid dates compare equal, so content that was
    // never dated could otherwise pass as current.
    return built.isValid() && built == note->note_date() && !note->refNote();
}

} // namespace

// Returns the notebooks that askVideoQuestion() leaves alone, or an empty list when there are no
// user defaults.
QStringList MindMapScrollView::failedVideoUpgrades()
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    return d ? QlModelTool::mindlinksToArray(d->stringForKey(kFailedVideos)) : QStringList();
}

// Does the first fill of the view. The load has to come first, since both tests below read the
// nodes it puts on the canvas. An empty map with both a note and a notebook set gets a fixed zoom
// of 0.2, while a map with nodes is zoomed to them a little later.
void MindMapScrollView::initTemplate()
{
    updateFromDB(true);
    setMaxMinZoomScalesForCurrentBounds();
    if (!m_currNote.isEmpty() && !m_currTopic.isEmpty() && m_canvas->notes().empty())
        m_inner->setZoomScale(0.2);
    if (!m_canvas->notes().empty())
        delayZoomSelectionAll();
}

// Reloads nodes, links and ink of the shown map. Unsaved ink is handed over first, then the nodes
// are replaced, then the canvas is refitted, and the stored ink is read last. With reuse set,
// nodes whose notes have not changed are offered to the loader again.
void MindMapScrollView::updateFromDB(bool reuse)
{
    m_loadedOnce = true;
    const QColor title = m_env.notebookColor;
    m_zoomLabel->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:rgba(%2,%3,%4,128);border-radius:15px;}")
            .arg(title.name())
            .arg(m_env.textColor.red())
            .arg(m_env.textColor.green())
            .arg(m_env.textColor.blue()));
    layoutZoomLabel();
    DelayedCall::cancel(this, QStringLiteral("delayCheckContentVisible"));

    // Question mode is kept per notebook in a map inside the UI status. A notebook without an
    // entry reads as false.
    const QVariantMap questionMap =
        QlModelTool::getUiStatus().value(QStringLiteral("QuestionModeMap")).toMap();
    const bool questionMode = questionMap.value(m_currTopic).toBool();
    // Reset on each load, because loadNotebookMap() sets it to true for a search but does not
    // clear it.
    m_focusSearchMode = false;
    QHash<QString, NodePtr> reuseMap;
    // Must run before the nodes and the canvas frame change below, as the ink is saved together
    // with the frame it was drawn in. When nothing is dirty this just cancels a waiting save.
    saveMapSketch();
    // The map of a single note is taken when a note is set without a notebook. A notebook with a
    // note set still goes through loadNotebookMap(), where the note acts as the focus.
    if (m_currNote.isEmpty() || !m_currTopic.isEmpty())
        loadNotebookMap(reuse, questionMode, reuseMap);
    else
        loadNoteMap();
    // The refit comes before the ink is loaded: updateNoteSketch() copies the canvas size and
    // offset when it is called, so a later refit would leave its drawings placed for the old
    // frame.
    updateMindMapBounds();
    clearSketchDragView();
    loadMapSketch();
    updateNoteSketch(reuseMap);
    if (MindMapTiledViewCV *t = m_canvas->tiledView())
        t->setNeedsDisplay();
    measureSoon();
}

// Loads the nodes of a notebook, or of the focus inside it, and hands them to the canvas. Settings
// are read from the notebook first and then overridden by the focus note. reuseMap is filled here
// and used again by the caller to carry over group sketches.
void MindMapScrollView::loadNotebookMap(bool reuse, bool questionMode,
                                        QHash<QString, NodePtr> &reuseMap)
{
    auto tool = dbTool();
    QlTopic *topic = tool->getTopicFromId(m_currTopic);
    const QVariantMap topicOptions = topic ? topic->options() : QVariantMap();
    bool bottom = topicOptions.value(QStringLiteral("mindmapBottom")).toBool();
    qint64 background = topicOptions.value(QStringLiteral("backgroundMode")).toLongLong();
    // F is the focus: the topic's own focus unless focus mode is disabled, replaced by m_currNote
    // when one is set. It can also be a search string instead of a note id.
    QString F = disableFocusMode ? QString() : topicFocusNoteId();
    if (!m_currNote.isEmpty())
        F = m_currNote;
    const bool hideLinks = topicOptions.value(QStringLiteral("HideLinksInMindMapNode")).toBool();
    // Typed search text switches search mode on by itself. Otherwise the focus must have text
    // after its 7-character prefix: "SEARCH:cell" gives "cell" and turns it on, while a bare
    // "SEARCH:" leaves it off.
    if (!m_focusSeachText.isEmpty())
        m_focusSearchMode = true;
    else if (!disableFocusMode && F.startsWith(QLatin1String("SEARCH:")))
        m_focusSearchMode = !F.mid(7).isEmpty();
    // How the trees lay before a reload: one that comes back grown (a comment added, children
    // made elsewhere) moves the placed trees it now runs into off it, as an edit here does.
    QHash<QString, QRectF> treesBefore;
    // Both collections are filled from the old nodes before setNotes() replaces them. Changed
    // nodes are kept out of reuseMap, but their trees still go into treesBefore, since those are
    // the ones that can come back larger.
    if (reuse)
        for (const NodePtr &n : m_canvas->notes()) {
            if (reusable(n))
                reuseMap.insert(n->noteid(), n);
            if (!n->parentNote() && !n->isHidden() && !n->noteid().isEmpty())
                treesBefore.insert(n->noteid(), n->allBounds());
        }
    // contains() separates a stored false or 0 from a missing entry: a missing entry keeps the
    // notebook's value. mindmapBottom is read from the focus note itself, backgroundMode from its
    // draft, which may be the same note.
    if (QlBookNote *N = F.isEmpty() ? nullptr : tool->getNoteFromId(F)) {
        const QVariantMap options = N->options();
        if (options.contains(QStringLiteral("mindmapBottom")))
            bottom = options.value(QStringLiteral("mindmapBottom")).toBool();
        QlBookNote *draft = N->draft() ? N : N->parentDraft();
        if (draft && draft->options().contains(QStringLiteral("backgroundMode")))
            background = draft->options().value(QStringLiteral("backgroundMode")).toLongLong();
    }
    setMindmapBottom(bottom);
    setBackgroundMode(background);

    // The size and offset passed here are those the old nodes were laid out with, so the new
    // bounds can be compared with treesBefore. The canvas is refitted only after this method
    // returns.
    MapFetchOptions options;
    options.questionMode = questionMode;
    options.canvasSize = m_mindmapSize;
    options.canvasOffset = m_mindmapOffset;
    options.focusMode = !disableFocusMode;
    options.linksHidden = hideLinks;
    options.focusNoteId = F;
    options.searchText = m_focusSeachText;
    options.reuse = reuseMap;
    options.estimateFrom = m_estimateFrom;
    MapLoadResult result = getMindMapNotesEx(tool, m_currTopic, options, m_env);
    m_canvas->setNotes(result.notes);
    m_canvas->setLinks(result.links);
    m_canvas->setReverseMap(result.reverse);
    // Compares each visible root with its size before the reload. A tree that was 300 by 200 and
    // is now 300 by 260 pushes its neighbours away, one that shrank or kept its size moves
    // nothing, and a tree that was not there before is skipped. In search mode the nodes are
    // arranged again below, so the check is left out.
    if (!treesBefore.isEmpty() && !m_focusSearchMode)
        for (const NodePtr &n : result.notes) {
            const auto was = treesBefore.constFind(n->noteid());
            if (was == treesBefore.constEnd() || n->parentNote() || n->isHidden())
                continue;
            const QRectF now = n->allBounds();
            if (now.height() > was->height() || now.width() > was->width())
                m_canvas->keepTreesClear(n.get(), *was);
        }

    askVideoQuestion(result);

    // Borrowed pointers: the NodePtrs held by the canvas keep the nodes alive, so this list must
    // not be used after the canvas gets other notes.
    std::vector<MindMapNote *> all;
    for (const NodePtr &n : m_canvas->notes())
        all.push_back(n.get());
    // A search result is laid out afresh on each load. Returning here leaves a waiting
    // draftNeedsArrange flag as it is, for a later load without a search.
    if (m_focusSearchMode) {
        m_canvas->arrangeNotes(all, true, nullptr);
        return;
    }
    const QString draftId = !m_currNote.isEmpty() ? m_currNote : F;
    QlBookNote *D = draftId.isEmpty() ? nullptr : tool->getNoteFromId(draftId);
    // Arranges a draft once: the flag is cleared after the layout, so the next load leaves the
    // positions alone. If the note is itself a draft it is passed to the layout, otherwise nullptr
    // is.
    if (D && D->options().value(QStringLiteral("draftNeedsArrange")).toBool()) {
        m_canvas->arrangeNotes(all, false, D->draft() ? D : nullptr);
        zoomSelectionSet(nullptr);
        QVariantMap o = D->options();
        o.insert(QStringLiteral("draftArranged"), true);
        o.insert(QStringLiteral("draftNeedsArrange"), false);
        D->setOptions(o);
        D->setNote_date(QDateTime::currentDateTimeUtc());
    }
}

// Builds the map around one note: the note, its children, its ancestors with their children, and
// the notes linked with it in either direction. onlyLinksOfCurrNote leaves out the children,
// ancestors and siblings and keeps the links.
void MindMapScrollView::loadNoteMap()
{
    setMindmapBottom(false);
    setBackgroundMode(0);
    auto tool = dbTool();
    QlBookNote *O = tool->getNoteFromId(m_currNote);
    // A note that cannot be found leaves an empty canvas rather than the nodes of the map shown
    // before.
    if (!O) {
        m_canvas->setNotes({});
        m_canvas->setLinks({});
        m_canvas->setReverseMap({});
        return;
    }
    QStringList ids{O->noteid()};
    QSet<QString> seen{O->noteid()};
    // Keeps ids in the order they were first met and drops empty and repeated ones, so the passes
    // below may overlap freely.
    auto add = [&](const QString &id) {
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    };
    if (!onlyLinksOfCurrNote)
        for (const QString &c : QlModelTool::mindlinksToArray(O->mindlinks()))
            add(c);
    const QlModelTool::NoteLinksMap links = tool->getNoteLinksMapOfTopicId(O->topicid());
    // Turns the stored parent-to-children lists round so the walk below can go upwards. When two
    // notes list the same child, the one visited last is kept as its parent.
    QHash<QString, QString> parentOf;
    for (auto it = links.begin(); it != links.end(); ++it)
        for (const QString &c :
             QlModelTool::mindlinksToArray(it.value().value(QStringLiteral("mindlinks")).toString()))
            parentOf.insert(c, it.key());
    QSet<QString> walked;
    // Climbs from the note to the root and takes in the children of each ancestor. If A lists B
    // and B lists the note, the first round adds B and its children, the second adds A and its
    // children, and the empty id returned for A's parent ends the loop.
    for (QString p = parentOf.value(O->noteid()); !p.isEmpty() && !onlyLinksOfCurrNote;
         p = parentOf.value(p)) {
        if (walked.contains(p))
            break; // a loop in the stored links
        walked.insert(p);
        add(p);
        for (const QString &c : QlModelTool::mindlinksToArray(
                 links.value(p).value(QStringLiteral("mindlinks")).toString()))
            add(c);
    }
    for (const QString &id : tool->getLinkedNotesOfNote(O))
        add(id);
    for (const QString &id : tool->getLinkingNotesOfNoteSameTopic(O, true))
        add(id);
    // Each id is looked up as a bound value; notes merged into another stay out.
    QList<QlBookNote *> notes;
    for (const QString &id : ids)
        if (QlBookNote *n = tool->getNoteFromId(id); n && n->groupnoteid().isEmpty())
            notes << n;
    MapBuildOptions options;
    options.defaultWidth = 700;
    options.canvasSize = m_mindmapSize;
    options.canvasOffset = m_mindmapOffset;
    options.focusNoteId = topicFocusNoteId();
    MapLoadResult result = getMindMapNotesFromBookNotesEx2(tool, notes, options, m_env);
    m_canvas->setNotes(result.notes);
    // Searches from the back and stops at the first match, so if several nodes show the note, just
    // the last of them is switched.
    for (auto it = m_canvas->notes().rbegin(); it != m_canvas->notes().rend(); ++it)
        if ((*it)->noteid() == m_currNote) {
            (*it)->setExpandSwitch(true);
            break;
        }
    m_canvas->setLinks(result.links);
    m_canvas->setReverseMap(result.reverse);
    std::vector<MindMapNote *> all;
    for (const NodePtr &n : m_canvas->notes())
        all.push_back(n.get());
    m_canvas->arrangeNotes(all, true, nullptr);
}

// Decides whether to offer embedding the videos of this notebook. It stays silent while a question
// or an upgrade is under way, for a view that is used for drawing only, and for notebooks that
// were already answered for.
void MindMapScrollView::askVideoQuestion(const MapLoadResult &result)
{
    if (result.videosNotEmbedded.isEmpty() || m_currTopic.isEmpty() ||
        fixedNotebooks().contains(m_currTopic) || m_inUpgrading || m_drawingOnly)
        return;
    QStringList declined = failedVideoUpgrades();
    if (declined.contains(m_currTopic))
        return;
    auto tool = dbTool();
    QSet<QString> seen;
    bool ask = false;
    // Looks at each book once, however many excerpts it has, and stops at the first that justifies
    // the question. Excerpts without a book id or with a book that is not in the database do not
    // count. The suffix test ignores case, so "Clip.CVVLINK" is skipped as well.
    for (QlBookNote *note : result.videosNotEmbedded) {
        const QString md5 = note->bookmd5();
        if (md5.isEmpty() || seen.contains(md5))
            continue;
        seen.insert(md5);
        if (!tool->hasBook(md5))
            continue;
        QlBook *book = tool->getBookFromMd5(md5);
        const QString file = book ? book->file() : QString();
        if (QFileInfo(file).suffix().toLower() == QLatin1String("cvvlink"))
            continue;
        ask = true;
        break;
    }
    // A notebook that cannot be edited is not asked about, since the embedding writes to its
    // notes.
    if (!ask || !MapBoardHost::installed()->isNoteEditable(this, QString()))
        return;
    // Set before the question appears: neither form of the question has to block, and a reload
    // while it is open would otherwise ask a second time.
    m_inUpgrading = true;
    const QString message =
        tr("Found som video excerpts that has not been upgraded. Do you want to upgrade it now so "
           "that you can still play the video excerpt after removing the video document?");
    // The answer may come after this view has been deleted or has moved to another notebook. The
    // weak pointer covers the first case, and the copied id lets videoQuestionAnswered() detect
    // the second.
    QPointer<MindMapScrollView> asker(this);
    auto answered = [asker, topicid = m_currTopic](int answer) {
        if (asker)
            asker->videoQuestionAnswered(answer, topicid);
    };
    // A handler set on the view takes the place of the desktop box. It reports its answer the same
    // way, with 0 for the upgrade and any other number for a refusal.
    if (m_videoQuestion)
        m_videoQuestion(message, answered);
    else
        askOnDesktop(this, message, answered);
}

void MindMapScrollView::videoQuestionAnswered(int answer, const QString &topicid)
{
    // The answer does nothing once the map has left its window or shows another notebook.
    if (!window() || !parentWidget() || topicid != m_currTopic)
        return;
    // A refusal is remembered for this notebook, once, and askVideoQuestion() then stays silent
    // for it.
    if (answer != 0) {
        QStringList declined = failedVideoUpgrades();
        if (!declined.contains(topicid))
            declined << topicid;
        storeFailedVideoUpgrades(declined);
        return;
    }
    auto tool = dbTool();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this,
        {{QStringLiteral("view"), QVariant::fromValue<QObject *>(parentWidget())}});
    QPointer<MindMapScrollView> self(this);
    // The completion may arrive on another thread, so its work is moved to the main one, where the
    // weak pointer is tested and the widgets are touched. The notebook is entered in the stored
    // list before that test, so the result is recorded even if the view is gone.
    tool->embedVideoInNotesOfTopicBlock(topicid, [self, topicid](bool finished,
                                                                 const QString &error) {
        AsyncTaskManager::performBlockOnMain([self, topicid, finished, error] {
            QStringList list = failedVideoUpgrades();
            if (!list.contains(topicid))
                list << topicid;
            storeFailedVideoUpgrades(list);
            if (!self)
                return;
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                      self.data());
            self->m_inUpgrading = false;
            if (finished)
                showMessage(self->window(), QString(), tr("Upgrade successed"));
            else
                showMessage(self->window(), tr("Upgrade failed"), error);
        });
    });
}

// Reloads the map after a change in the database, or puts the reload off by 500 ms while the view
// is busy. It does nothing for a database without a context.
void MindMapScrollView::refreshFromDB()
{
    if (!window() || !dbTool()->managedObjectContext())
        return;
    MapBoardHost *host = MapBoardHost::installed();
    AppDelegate *app = AppDelegate::sharedInstance();
    // A reload replaces the nodes on the canvas, so it must not run in the middle of a pan.
    const bool busy = host->notebookPaneTransparent(this) || (app && app->inRunLoop()) ||
                      m_canvas->panG()->state() == GestureRecognizer::State::Changed;
    if (!busy) {
        // This run does the work of a retry that may still be waiting, so the retry is dropped.
        DelayedCall::cancel(this, QStringLiteral("refreshFromDB"));
        // The view of a map that had no notes shows none of the place the first notes take
        // (a new notebook's notes made by a script, in another window or by a sync): it
        // moves onto them as a first fill does.
        const bool wasEmpty = m_loadedOnce && m_canvas->notes().empty();
        refreshFromDBReuse(true);
        if (wasEmpty && !m_canvas->notes().empty())
            delayZoomSelectionAll();
        return;
    }
    // One pending retry, however many requests arrive while the map is busy.
    DelayedCall::perform(this, QStringLiteral("refreshFromDB"), 500, [this] { refreshFromDB(); });
}

// Reloads and then restores the selection by note id, because the selected nodes may have been
// replaced by new objects.
void MindMapScrollView::refreshFromDBReuse(bool reuse)
{
    // A copy, not a reference: updateFromDB() changes the canvas, and the ids are read from these
    // old entries afterwards.
    const std::vector<MapSelEntry> old = m_canvas->selViewLst();
    updateFromDB(reuse);
    QHash<QString, NodePtr> byId;
    for (const NodePtr &n : m_canvas->notes())
        byId.insert(n->noteid(), n);
    std::vector<MapSelEntry> kept;
    // Walking backwards and inserting at the front keeps the order. With a, b, c selected and b
    // now hidden, the list grows from c to a, c. Entries without an id, and those whose note is
    // missing from the new map, are dropped.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        const QString id = it->note->noteid();
        if (id.isEmpty())
            continue;
        NodePtr fresh = byId.value(id);
        if (!fresh || fresh->isHidden())
            continue;
        kept.insert(kept.begin(), MapSelEntry{fresh});
    }
    m_canvas->setSelViewLst(kept);
    m_canvas->refreshPlayer();
}

// ---- Bounds ----

void MindMapScrollView::updateMindMapBounds()
{
    // Makes the canvas larger or moves it when a node lies outside it. The content is measured, a
    // new square is laid around it, and the nodes, the ink, the offset and the scroll position are
    // shifted together so that nothing appears to move.
    MindMapTiledViewCV *tiled = m_canvas->tiledView();
    const QRectF canvasRect(QPointF(), m_mindmapSize);
    bool inside = true;
    for (const NodePtr &n : m_canvas->notes())
        if (!canvasRect.contains(n->frame())) {
            inside = false;
            break;
        }
    if (!inside) {
        QRectF content;
        auto tool = dbTool();
        QlBookNote *focus = nullptr;
        if (!m_currNote.isEmpty())
            focus = tool->getNoteFromId(m_currNote);
        else if (!disableFocusMode)
            focus = topicFocusNote();
        // The handwriting is measured from the rectangles stored with its cells, as the ink itself
        // may not be loaded yet. They are stored as map positions, so the corner is converted to
        // the present canvas while the size is taken over as it is. The last argument keeps this
        // lookup from creating a sketch note.
        if (!m_currTopic.isEmpty())
            if (QlBookNote *sketch = tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
                    m_currTopic, focus ? focus->noteid() : QString(), QString(), 0, false))
                for (const QVariant &v : sketch->notes()) {
                    const QVariantMap e = v.toMap();
                    if (e.value(QStringLiteral("type")).toString() != QLatin1String("SketchNote") ||
                        e.value(QStringLiteral("subType")).toString() != QLatin1String("PKDrawing") ||
                        !e.contains(QStringLiteral("rect")))
                        continue;
                    const QRectF r = e.value(QStringLiteral("rect")).toRectF();
                    const QPointF tl = oldPosToNewPos(r.topLeft(), m_mindmapSize, m_mindmapOffset);
                    content = content.isNull() ? QRectF(tl, r.size())
                                               : content.united(QRectF(tl, r.size()));
                }
        for (const NodePtr &n : m_canvas->notes())
            if (!n->parentNote()) {
                const QRectF b = n->allBounds();
                content = content.isNull() ? b : content.united(b);
            }
        // Without content a fixed area of 3600 by 3600 is used, centred on (1000000, 1000000).
        if (content.isNull() || content.isEmpty()) {
            content = QRectF(998200, 998200, 3600, 3600);
        } else {
            // Small content is widened evenly on both sides so its centre stays put: a width of
            // 1600 gets 1000 more on the left and on the right.
            if (content.width() < 3600)
                content.adjust(-(3600 - content.width()) / 2, 0, (3600 - content.width()) / 2, 0);
            if (content.height() < 3600)
                content.adjust(0, -(3600 - content.height()) / 2, 0, (3600 - content.height()) / 2);
        }
        const QPointF offsetBefore = m_inner->contentOffset();
        const double m = std::max(content.width(), content.height());
        // The content needs a square of twice its longer side. If that no longer fits, the canvas
        // gets a quarter of that side more at each edge, which leaves room to grow before the next
        // refit. For content of 4000 by 3600, fit is 8000 wide and W is 10000.
        const QRectF fit(content.center() - QPointF(m, m), QSizeF(2 * m, 2 * m));
        if (!canvasRect.contains(fit) || m_needsForceUpdateBounds) {
            const QRectF W = fit.adjusted(-0.25 * m, -0.25 * m, 0.25 * m, 0.25 * m);
            const QPointF shift = W.topLeft();
            // Keeps a point's distance from the canvas centre, less the offset, the same, and so
            // its stored map position. With a size of 10000, no offset and W starting at x =
            // -2000, the offset becomes 2000. A node at -1000 moves to 1000, and both -1000 - 5000
            // - 0 and 1000 - 5000 - 2000 give -6000. This must be computed before m_mindmapSize is
            // overwritten.
            m_mindmapOffset = m_mindmapOffset -
                              (W.center() - QPointF(m_mindmapSize.width(), m_mindmapSize.height()) / 2);
            m_mindmapSize = W.size();
            // Only root frames are shifted here; the frames of child nodes are left as they are.
            for (const NodePtr &n : m_canvas->notes())
                if (!n->parentNote())
                    n->setFrame(n->frame().translated(-shift));
            // The map's handwriting moves with the nodes, so its strokes keep their map
            // positions.
            if (tiled)
                if (std::shared_ptr<const ink::InkDrawing> ink = tiled->mapLayer().drawing();
                    ink && !ink->strokes().isEmpty())
                    tiled->mapLayer().setDrawing(std::make_shared<const ink::InkDrawing>(
                        ink->transformed(QTransform::fromTranslate(-shift.x(), -shift.y()))));
            const double z = m_inner->zoomScale();
            m_canvas->setCanvasSize(m_mindmapSize);
            m_inner->setZoomViewBaseSize(m_mindmapSize);
            // The shift is in canvas units and the scroll offset in zoomed ones, hence the factor.
            // At zoom 0.5 a shift of -2000 adds 1000 to the offset, which cancels the move of the
            // nodes on screen.
            m_inner->setContentOffset(offsetBefore - shift * z);
            setMaxMinZoomScalesForCurrentBounds();
            m_needsForceUpdateBounds = false;
            m_canvas->refreshSelViews();
            if (tiled)
                tiled->setNeedsDisplay();
        }
    }
    // Done without a refit too, so the layer has the same size and offset as the view after each
    // load.
    if (tiled) {
        tiled->mapLayer().setMindmapOffset(m_mindmapOffset);
        tiled->mapLayer().setMindmapSize(m_mindmapSize);
    }
}

// Gives the shift that centres content beside the quick search list, as a fraction of the view's
// width. It is zero unless this is the main map of the notebook pane and the list is visible.
QPointF MindMapScrollView::checkOffset() const
{
    MapBoardHost *host = MapBoardHost::installed();
    if (!host->isNotebookPaneMainMap(this))
        return {};
    QWidget *list = host->quickSearchOutline(this);
    if (!list || !list->isVisible())
        return {};
    // The list is no child of the map: both meet in screen coordinates.
    const QRectF listRect(mapFromGlobal(list->mapToGlobal(QPoint())), QSizeF(list->size()));
    return centringCorrection(QRectF(rect()), listRect);
}

// Height in pixels hidden at the top of the view, or 0 when the cover is missing, hidden, beside
// the view or below it.
double MindMapScrollView::coveredTop() const
{
    QWidget *cover = MapBoardHost::installed()->mapTopCover(this);
    if (!cover || !cover->isVisible())
        return 0;
    // The cover is no child of the map: both meet in screen coordinates.
    const QRect over(mapFromGlobal(cover->mapToGlobal(QPoint())), cover->size());
    if (over.right() < 0 || over.left() >= width() || over.top() >= height())
        return 0;
    // QRect::bottom() is the last row inside the rectangle, hence the added 1: a cover from -10
    // with a height of 50 has its bottom at 39 and hides 40 rows. A cover wholly above the view
    // gives a negative number and is raised to 0.
    return std::max(0, over.bottom() + 1);
}

double MindMapScrollView::coveredBottom() const
{
    QWidget *cover = MapBoardHost::installed()->mapBottomCover(this);
    if (!cover || !cover->isVisible())
        return 0;
    const QRect over(mapFromGlobal(cover->mapToGlobal(QPoint())), cover->size());
    // The test for a cover wholly above the view is needed here: in a view 600 high, a cover
    // starting at -50 would otherwise count as 650 hidden rows.
    if (over.right() < 0 || over.left() >= width() || over.bottom() < 0 || over.top() >= height())
        return 0;
    // In a view 600 high, a cover starting at 560 hides 40 rows.
    return std::max(0, height() - over.top());
}

// B is the view and R the list over it. There is a correction only when the list leaves a gap on
// both sides; with one gap or none the result is zero.
QPointF MindMapScrollView::centringCorrection(const QRectF &B, const QRectF &R)
{
    const double right = (B.x() + B.width()) - (R.x() + R.width());
    const double left = R.x() - B.x();
    if (right <= 0 || left <= 0 || B.width() <= 0)
        return {};
    // How far the centre of the larger free gap lies from the view's centre, in view widths;
    // negative when that gap is on the right.
    if (right > left)
        return {-((R.x() + R.width() - B.x() + right / 2) - B.width() / 2) / B.width(), 0};
    // In a view 1000 wide, a list from 600 to 900 leaves 600 on the left, whose centre at 300
    // gives (500 - 300) / 1000 = 0.2. A list from 100 to 400 leaves 600 on the right with its
    // centre at 700, and the branch above gives -0.2. Equal gaps end up here.
    return {(B.width() / 2 - left / 2) / B.width(), 0};
}

} // namespace mindmap
