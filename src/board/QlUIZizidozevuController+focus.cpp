// SPDX-License-Identifier: AGPL-3.0-or-later
// Note focus across panes: a note activated in the outline, the mind map, the side notes or the
// document shows in the others, and a following window carries notes of other windows into its
// own. The panes never call each other; they post "ActiveDigestNote", "OpenBookDigestView" and
// "FocusNoteInDigestView", and the board turns each into the next step.
#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"
#include <search/NoteQuickSearchController.h>
#include "QlUIDetailViewController.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QPointer>

namespace bfocus {

const QString kNoteid = QStringLiteral("noteid");
const QString kTopicid = QStringLiteral("topicid");
const QString kNote = QStringLiteral("note");
const QString kForward = QStringLiteral("forward");
const QString kNoaction = QStringLiteral("noaction");

// A missing key reads as false, so a post names only the flags it turns on.
bool flag(const QVariantMap &info, const QString &key)
{
    return info.value(key).toBool();
}

} // namespace bfocus

// The tool is resolved anew on each call, which lets the delayed blocks below ask again when they
// run instead of holding on to one. The callers here check the result for null.
std::shared_ptr<QlModelTool> QlUIZizidozevuController::modelTool() const
{
    return m_dbTool ? m_dbTool : QlModelTool::globalInstance();
}

// An empty string stands both for no notebook pane and for no focused note.
QString QlUIZizidozevuController::visibleFocusNoteId() const
{
    QlBookNote *note = m_notebookPane ? m_notebookPane->visibleFocusNote() : nullptr;
    return note ? note->noteid() : QString();
}

// The result tells the caller whether a popover was open; with none, nothing is changed.
bool QlUIZizidozevuController::dismissBoardPopover()
{
    if (!hasPopover())
        return false;
    dismissPopover();
    return true;
}

QString QlUIZizidozevuController::draftMapNoteId() const
{
    const mindmap::MindMapScrollView *draft = draftMindMap();
    return draft ? draft->currNote() : QString();
}

void QlUIZizidozevuController::toggleNotesSearch(QObject *sender)
{
    dismissPopover();
    search(sender);
}

bool QlUIZizidozevuController::notesSearchZoomMode() const
{
    return m_quickSearch && m_quickSearch->zoomMode();
}

// False comes back without a request being made when the list is empty or the detail controller is
// absent or of another class; otherwise the answer is that of selectTopic.
bool QlUIZizidozevuController::pickNotebookForNotes(const QString &topicid,
                                                    const QStringList &noteids, bool deck,
                                                    const QStringList &topNoteids, bool alert)
{
    auto *pane = dynamic_cast<QlUIDetailViewController *>(m_detail.data());
    if (!pane || noteids.isEmpty())
        return false;
    QlUIDetailViewController::PickerRequest request;
    request.topicid = topicid;
    request.notes = noteids;
    request.exerciseMode = deck;
    request.topLevelNotes = topNoteids;
    request.alert = alert;
    return pane->selectTopic(request);
}

// The member takes effect at once, as the three handlers below test it before following another
// window; the stored default keeps the choice beside it.
void QlUIZizidozevuController::setSyncWindowPos(bool on)
{
    m_syncWindowPos = on;
    boardsettings::defaults()->setBoolForKey(on, QStringLiteral("quillon_syncwindowpos"));
}

void QlUIZizidozevuController::observeFocusNotifications()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    const struct
    {
        const char *name;
        void (QlUIZizidozevuController::*handler)(const QVariantMap &, bool);
    } rows[] = {
        {"ActiveDigestNote", &QlUIZizidozevuController::activeDigestNote},
        {"OpenBookDigestView", &QlUIZizidozevuController::openBookDigestView},
        {"FocusNoteInDigestView", &QlUIZizidozevuController::focusNoteInDigestView},
    };
    for (const auto &row : rows) {
        // The handler and the name are copied because the table is a local array: the observers
        // run after this function has returned, when a reference to a row would dangle.
        const auto handler = row.handler;
        const QString name = QString::fromLatin1(row.name);
        center->addObserver(this, name, nullptr, [this, handler, name](const Notification &n) {
            // Noted before the handler runs, so a post the handler then ignores is recorded too,
            // for example as "ActiveDigestNote:".
            m_lastHandled = name + QLatin1Char(':');
            (this->*handler)(n.userInfo, ownWindow(n));
        });
    }
}

// A post of this window is extended with flags and passed on as OpenBookDigestView; one from
// another window goes through syncToOtherWindow instead.
void QlUIZizidozevuController::activeDigestNote(const QVariantMap &info, bool own)
{
    if (!own) {
        // Another window's note: only a following window on screen takes it, and never a note
        // that window itself carried over (it would bounce between them).
        if (!m_syncWindowPos || bfocus::flag(info, bfocus::kForward) || !window())
            return;
        if (auto tool = modelTool())
            syncToOtherWindow(tool->getNoteFromId(info.value(bfocus::kNoteid).toString()));
        return;
    }
    if (bfocus::flag(info, bfocus::kNoaction))
        return;
    BoardDocumentPane *pane = documentPane();
    // The copy keeps the poster's own keys, the note id among them, while an insert below replaces
    // a value already there under the same key.
    QVariantMap d = info;
    d.insert(QStringLiteral("noselect"), false);
    d.insert(QStringLiteral("nomenu"), true);
    const bool editor = pane->sideNoteEditorOpen();
    if (editor) {
        d.insert(QStringLiteral("NoteClick"), true);
        if (pane->sideNoteEditorHasNoteLine())
            d.insert(QStringLiteral("hasNoteLine"), true);
    }
    // The notebook alone: the document is not on screen.
    if (m_displayMode == 0 && !editor)
        return;
    // With the lock on and the document on screen, only an open side-note editor without its note
    // line lets the note through. With no editor, or with one in its line, the views lose their
    // focus and the chain ends here.
    if (lockActiveNote() && m_displayMode != 0) {
        if (!editor || pane->sideNoteEditorHasNoteLine()) {
            pane->clearViewsFocus();
            return;
        }
    }
    // "disableforward" makes other windows skip the follow-up post. They receive the
    // ActiveDigestNote as well, so without it a following window would carry the same note over
    // twice.
    d.insert(QStringLiteral("lockDigestPos"), true);
    d.insert(QStringLiteral("disableforward"), true);
    // While this is set, this board's openBookDigestView returns early, so a note just activated
    // does not come back as a focus request to the notebook. It works only if the post is
    // delivered before the next line clears it.
    m_lockDisplayMode = true;
    postFromBoard(QStringLiteral("OpenBookDigestView"), d);
    m_lockDisplayMode = false;
}

// For this window the post ends in a delayed FocusNoteInDigestView, and the display mode decides
// whether it gets that far: modes 1 and 2 need the "focus" flag, mode 0 needs a note other than
// the focused one, and any other mode drops it.
void QlUIZizidozevuController::openBookDigestView(const QVariantMap &info, bool own)
{
    if (!own) {
        if (bfocus::flag(info, QStringLiteral("disableforward")) || !m_syncWindowPos
            || bfocus::flag(info, bfocus::kForward) || !window())
            return;
        if (auto tool = modelTool())
            syncToOtherWindow(tool->getNoteFromId(info.value(bfocus::kNoteid).toString()));
        return;
    }
    if (m_lockDisplayMode || bfocus::flag(info, bfocus::kNoaction))
        return;
    const QString noteid = info.value(bfocus::kNoteid).toString();
    if (noteid.isEmpty())
        return;
    // A post without "delay" gives 0 here.
    double delay = info.value(QStringLiteral("delay")).toDouble();
    if (m_displayMode == 1 || m_displayMode == 2) {
        if (!bfocus::flag(info, QStringLiteral("focus")))
            return;
    } else if (m_displayMode == 0) {
        // The notebook pane already shows that note: nothing to move.
        if (m_notebookPane->topicFocusNoteId() == noteid)
            return;
        // In mode 0 the delay is at least 1: 0.2 becomes 1, while 3 stays 3.
        delay = std::max(delay, 1.0);
    } else {
        return;
    }
    // The request carries the id and not the note pointer, so the record is looked up when the
    // block runs and may have gone by then.
    const QVariantMap request{{bfocus::kNoteid, noteid},
                              {QStringLiteral("forceLocate"),
                               bfocus::flag(info, QStringLiteral("forceLocate"))}};
    const bool alert = bfocus::flag(info, QStringLiteral("focusAlert"));
    // The controller can be destroyed before the block runs; the guarded pointer is then null and
    // the block does nothing.
    QPointer<QlUIZizidozevuController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, request, alert] {
            if (self)
                self->delayFocusInDigestView(request, alert);
        },
        std::max(delay, 0.0));
}

void QlUIZizidozevuController::focusNoteInDigestView(const QVariantMap &info, bool own)
{
    // The outline and the mind map handle their own window's posts.
    if (own)
        return;
    if (!m_syncWindowPos || bfocus::flag(info, bfocus::kForward) || !window()
        || (m_displayMode != 0 && m_displayMode != 1))
        return;
    auto tool = modelTool();
    if (!tool)
        return;
    // A record of another window's context is looked up again by its id.
    const QVariant value = info.value(bfocus::kNote);
    // Stays empty for a null note or a value of another type; the lookup is then skipped and
    // syncToOtherWindow returns on the null note.
    QString noteid;
    if (value.metaType() == QMetaType::fromType<QlBookNote *>()) {
        if (QlBookNote *n = value.value<QlBookNote *>())
            noteid = n->noteid();
    } else if (value.typeId() == QMetaType::QString) {
        noteid = value.toString();
    }
    QlBookNote *note = noteid.isEmpty() ? nullptr : tool->getNoteFromId(noteid);
    syncToOtherWindow(note);
}

// A note that no longer exists posts nothing, but there is no early return, so a lifted lock is
// still put back.
void QlUIZizidozevuController::delayFocusInDigestView(const QVariantMap &request, bool alert)
{
    auto tool = modelTool();
    QlBookNote *note = tool ? tool->getNoteFromId(request.value(bfocus::kNoteid).toString()) : nullptr;
    // "forceLocate" lifts the focus lock for this one post; the views read it synchronously.
    const bool lifted = bfocus::flag(request, QStringLiteral("forceLocate")) && m_lockFocusNote;
    if (lifted)
        m_lockFocusNote = false;
    if (note) {
        QVariantMap info{{bfocus::kNote, QVariant::fromValue(note)}};
        if (alert) {
            info.insert(QStringLiteral("quitFocusIfNeeded"), true);
            info.insert(QStringLiteral("alert"), true);
        }
        postFromBoard(QStringLiteral("FocusNoteInDigestView"), info);
    }
    // Only a lock that was on at entry is set again; one that was off stays off even with
    // "forceLocate".
    if (lifted)
        m_lockFocusNote = true;
}

// The note is first exchanged for the kind this window's study mode shows, then the topic is
// changed if it has to be, and the focus posts follow after a delay. A note already of the right
// kind is kept as it is.
void QlUIZizidozevuController::syncToOtherWindow(QlBookNote *note)
{
    auto tool = modelTool();
    if (!note || !tool)
        return;
    // Exercise shows flashcards, the other modes their source notes.
    if (m_studyMode == 3 && !note->flashcard())
        note = tool->getNoteByEvernoteIdTopicid(note->noteid(), m_notebookPane->currTopic());
    else if (m_studyMode <= 2 && note->flashcard())
        note = tool->getNoteFromId(note->evernoteid());
    // The exchange can find no counterpart, for example no flashcard of the note in the current
    // topic; the window then stays where it is.
    if (!note)
        return;
    const QString current = m_notebookPane->currTopic();
    // The topic counts as current if the ids are equal or isEqualToMd5 matches them. A hidden view
    // gets the change even for the same topic.
    if ((note->topicid() != current && !QlDocIdentity::isEqualToMd5(note->topicid(), current))
        || isViewHidden()) {
        // The context index is set before the post, so whoever handles the topic change finds the
        // note's context in place.
        if (isViewHidden())
            setContextIndex(tool->contextIndexFromNoteId(note->noteid()));
        postFromBoard(QStringLiteral("ChangeCurrentTopic"),
                      {{bfocus::kTopicid, note->topicid()},
                       {QStringLiteral("bookmd5"), note->bookmd5()},
                       {QStringLiteral("sync"), true}});
    }
    // The ids are copied as strings because the note pointer may not outlive the topic change and
    // the delay.
    const QString noteid = note->noteid();
    const QString topicid = note->topicid();
    QPointer<QlUIZizidozevuController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, noteid, topicid] {
            if (!self || noteid.isEmpty())
                return;
            auto tool = self->modelTool();
            // If the note is gone by now, ActiveDigestNote is still posted with the saved ids and
            // only the second post is left out. The handlers test "forward" just for posts of
            // other windows, so this window's own chain goes on as usual.
            QlBookNote *n = tool ? tool->getNoteFromId(noteid) : nullptr;
            // "forward": the other windows do not carry the note back.
            self->postFromBoard(QStringLiteral("ActiveDigestNote"),
                                {{bfocus::kNoteid, noteid}, {bfocus::kTopicid, topicid}, {bfocus::kForward, true}});
            if (n)
                self->postFromBoard(QStringLiteral("FocusNoteInDigestView"),
                                    {{bfocus::kNote, QVariant::fromValue(n)},
                                     {QStringLiteral("quitFocusIfNeeded"), false},
                                     {bfocus::kForward, true}});
        },
        0.2);
}

// Posts at once and leaves the focus lock as it is, unlike the delayed path. The post has no
// "forward" flag, so a following window takes the note up too.
void QlUIZizidozevuController::focusNoteInMindMapById(const QString &noteid)
{
    auto tool = modelTool();
    QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
    // A record found but without an id is treated like a missing one, as the other panes could not
    // look it up.
    if (!note || note->noteid().isEmpty())
        return;
    postFromBoard(QStringLiteral("FocusNoteInDigestView"),
                  {{bfocus::kNote, QVariant::fromValue(note)},
                   {QStringLiteral("quitFocusIfNeeded"), true}});
}

// Enters the chain at its start: activeDigestNote picks the post up, so the display mode and the
// active-note lock can still stop it before the document is asked to show the note.
void QlUIZizidozevuController::focusNoteInDocumentById(const QString &noteid)
{
    auto tool = modelTool();
    QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
    if (!note || note->noteid().isEmpty())
        return;
    postFromBoard(QStringLiteral("ActiveDigestNote"),
                  {{bfocus::kNoteid, note->noteid()}, {bfocus::kTopicid, note->topicid()}});
}
