// SPDX-License-Identifier: AGPL-3.0-or-later
// What a row does when it is pressed: single taps and secondary clicks (masks, linked notes,
// the page badge, the note menu, activation and opening), double clicks, the audio button.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NotePlayer.h>
#include <widgets/AudioButton.h>

#include <QTimer>

// Ignores other senders, a hidden button and an empty row. While notes are read aloud nothing
// plays, but the excerpt is still brought into view when the display mode is 1. A row without a
// host plays and does not scroll.
void DigestTableViewCell::mediaBtnClicked(QObject *sender)
{
    if (sender != m_mediaBtn || !m_mediaVisible || !m_note)
        return;
    OutlineHost *host = m_table ? m_table->host() : nullptr;
    // Recordings do not play over notes read aloud.
    if (!host || !host->speaking()) {
        const QStringList audio = m_note->getAudioLst();
        const std::shared_ptr<QlModelTool> t = tool();
        NotePlayer::sharedInstance().playStopAudioList(audio, m_note->noteid(), [t](const QString &hash) {
            return t ? t->getMediaFromHash(hash) : QByteArray();
        });
        // The spinner starts without asking whether sound began. If none of the note's audio is
        // playing at the first check, 300 ms later, checkAudioPlayTimer puts the button back.
        m_mediaBtn->startSpin();
        m_mediaBtn->showPlaying(true);
        // Checks every 0.3 s until none of the note's audio plays.
        DelayedCall::perform(this, QStringLiteral("checkAudioPlayTimer"), 300, [this] { checkAudioPlayTimer(); });
    }
    // Beside the document the excerpt's place comes into view too.
    if (host && host->displayMode() == 1)
        gotoHighlight();
}

// Plays a single comment by its hash, as the fallback button in fillNoteContainer does. It leaves
// the row's media button alone and starts no check.
void DigestTableViewCell::playAudioComment(const QString &hash)
{
    if (!m_note || hash.isEmpty())
        return;
    const std::shared_ptr<QlModelTool> t = tool();
    NotePlayer::sharedInstance().playStopAudio(hash, m_note->noteid(), [t](const QString &h) {
        return t ? t->getMediaFromHash(h) : QByteArray();
    });
}

// Schedules itself again while the current sound is one of the note's. The note is read afresh at
// each check, so a row that was emptied or given to another note stops spinning unless that note's
// audio is the one playing.
void DigestTableViewCell::checkAudioPlayTimer()
{
    if (m_note && m_note->getAudioLst().contains(NotePlayer::sharedInstance().currentPlay())) {
        DelayedCall::perform(this, QStringLiteral("checkAudioPlayTimer"), 300, [this] { checkAudioPlayTimer(); });
        return;
    }
    m_mediaBtn->stopSpin();
    m_mediaBtn->showPlaying(false);
}

// ----- Taps -----

namespace {

// Notifications carry the object id rather than a pointer; a null note becomes an invalid
// QVariant.
QVariant noteValueOf(QlBookNote *note)
{
    return note ? QVariant::fromValue(note->objectId()) : QVariant();
}

void postNote(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace

bool DigestTableViewCell::hasShapeLayer(const RowPart *part) const
{
    return part && part->hasShapeLayer();
}

// Finds where a note shows within this row: the excerpt picture if it is the row's own note,
// otherwise the first comment linking to it. An empty rectangle means it is not visible here,
// which covers a folded row and a hidden excerpt picture.
QRectF DigestTableViewCell::rectForLinkNote(QlBookNote *note) const
{
    if (!note || !m_note || m_foldedLine)
        return {};
    if (note->noteid() == m_note->noteid())
        return m_highlightImg.hidden ? QRectF() : rowRectOf(&m_highlightImg);
    const QVariantList comments = m_note->notes();
    for (const auto &part : m_comments) {
        const int i = part->tag - 1024;
        // Skips parts without a comment tag, and tags past the end in case the note has fewer
        // comments now than when the parts were made.
        if (part->tag < 1024 || i >= comments.size())
            continue;
        const QVariantMap c = comments.at(i).toMap();
        if (c.value(QStringLiteral("type")).toString() == QLatin1String("LinkNote") &&
            c.value(QStringLiteral("noteid")).toString() == note->noteid())
            return rowRectOf(part.get());
    }
    return {};
}

// Goes from a part back to its comment through the tag. The comment passes through transLinkNote
// as it did in fillNoteContainer, so both see the same type. The result is null for a comment of
// another kind and for a linked note that cannot be found.
QlBookNote *DigestTableViewCell::linkedNoteOfComment(const RowPart *part) const
{
    if (!m_note || !part || part->tag < 1024)
        return nullptr;
    const QVariantList comments = m_note->notes();
    const int i = part->tag - 1024;
    if (i >= comments.size())
        return nullptr;
    const QVariantMap c = m_note->transLinkNote(comments.at(i).toMap(), m_note->textFirst());
    if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote") ||
        !c.contains(QStringLiteral("noteid")))
        return nullptr;
    const std::shared_ptr<QlModelTool> t = tool();
    return t ? t->getNoteFromId(c.value(QStringLiteral("noteid")).toString()) : nullptr;
}

QString DigestTableViewCell::linkNoteAt(QPointF rowPoint) const
{
    // The container lies inside the bound frame, so both offsets come off. A row point (60, 80)
    // with the frame at (10, 10) and the container at (0, 40) becomes (50, 30).
    const QPointF inContainer = rowPoint - m_boundFrame.topLeft() - m_containerFrame.topLeft();
    for (auto it = m_linkNotesMap.cbegin(); it != m_linkNotesMap.cend(); ++it) {
        if (it.value().contains(inContainer))
            return it.key();
    }
    return {};
}

// Focus is asked for unless the list is in mask mode. focusDelay travels inside the request, while
// delayMs is handed to openInDocument. The "focusAlert" key is added only when wanted, so it is
// absent rather than false.
void DigestTableViewCell::openNoteInDocument(QlBookNote *note, int delayMs, double focusDelay, bool focusAlert)
{
    if (!note || !m_table)
        return;
    QVariantMap info{{QStringLiteral("noteid"), note->noteid()},
                     {QStringLiteral("topicid"), note->topicid()},
                     {QStringLiteral("noselect"), false},
                     {QStringLiteral("focus"), !m_table->maskMode},
                     {QStringLiteral("delay"), focusDelay},
                     {QStringLiteral("checkBook"), false},
                     {QStringLiteral("nomenu"), true}};
    if (focusAlert)
        info.insert(QStringLiteral("focusAlert"), true);
    openInDocument(info, delayMs);
}

// The stages run in a fixed order: masks may use up the tap, then a link may change which note
// counts as tapped, and then the notebook of that note decides between acting within the notebook
// and opening the note elsewhere. The selection is scheduled first, so it also happens when a
// later stage returns early.
void DigestTableViewCell::tapCellMenuRightClick(QPointF point, bool menu, bool rightClick)
{
    DigestTableView *list = m_table;
    if (!list || !m_note)
        return;
    OutlineHost *host = list->host();
    QPointer<DigestTableView> guard(list);
    // The selection follows 0.2 s later (a double click comes first), unless the row has
    // been taken again for another note by then.
    QTimer::singleShot(200, this, [this, tappedNote = m_note] {
        if (m_note == tappedNote && m_table && !m_table->isEditing()) {
            const TableIndex index = m_table->indexPathForCell(this);
            if (index.section >= 0)
                m_table->setSelIndexPathReloadShift(index, false, false);
        }
    });
    const bool mask = list->maskMode;
    const bool deck = list->deckMode();
    // Cloze masks.
    if (mask) {
        // Pairs each masked part with the note that owns its masks: the row's note for the
        // excerpt, the linked note for a comment. The excerpt comes first, then the comments from
        // top to bottom.
        QList<std::pair<RowPart *, QlBookNote *>> candidates;
        if (!m_highlightImg.hidden && !m_highlightViewHidden && hasShapeLayer(&m_highlightImg))
            candidates.append({&m_highlightImg, m_note});
        if (!m_highlightLabel.hidden && !m_highlightViewHidden && hasShapeLayer(&m_highlightLabel))
            candidates.append({&m_highlightLabel, m_note});
        for (const auto &part : m_comments) {
            if (!hasShapeLayer(part.get()) || part->kind == RowPart::Kind::Audio)
                continue;
            if (QlBookNote *linked = linkedNoteOfComment(part.get()))
                candidates.append({part.get(), linked});
        }
        for (const auto &[part, note] : candidates) {
            const QPointF local = rowPointToPart(part, point);
            // A part that contains the point but does not take the tap leaves it to the next
            // candidate. If none takes it, the tap carries on below as in a row without masks.
            if (part->bounds().contains(local) && tapMaskViewAtPosDragRange(note, part, local, {-1, 0})) {
                checkActiveNoteCard();
                return;
            }
        }
    }
    // The note the tap is about, which becomes the linked note when a link is hit. The two flags
    // tell the last stage what the link has already set going.
    QlBookNote *tapped = m_note;
    bool donated = false;
    bool followedLink = false;
    // Linked notes.
    if (!mask && !deck) {
        const QString linkedId = linkNoteAt(point);
        if (!linkedId.isEmpty()) {
            const std::shared_ptr<QlModelTool> t = tool();
            QlBookNote *target = t ? t->getNoteFromId(linkedId) : nullptr;
            // A link whose note cannot be found falls back to the row's note. The link still
            // flashes, but the id test below then keeps anything from being opened for it.
            if (!target)
                target = m_note;
            m_flashLinkId = linkedId;
            update();
            QTimer::singleShot(500, this, [this] {
                m_flashLinkId.clear();
                update();
            });
            // A group member that is not a draft opens no map of its own; it only becomes the
            // tapped note.
            const bool groupMember = !target->groupnoteid().isEmpty() && !target->draft();
            if (target->noteid() != m_note->noteid() && !groupMember) {
                if (!target->noteid().isEmpty()) {
                    postNote(QStringLiteral("DonateNoteShortcut"), this,
                             {{QStringLiteral("noteid"), target->noteid()}, {QStringLiteral("openfrom"), 3}});
                    donated = true;
                }
                // A draft of this notebook opens in the idea map. Otherwise a floating map already
                // on screen is changed at once, while opening a new one waits.
                if (target->draft() && target->topicid() == list->currTopic) {
                    postNote(QStringLiteral("OpenDraftMindMap"), this,
                             {{QStringLiteral("note"), noteValueOf(target)},
                              {QStringLiteral("topicid"), list->currTopic},
                              {QStringLiteral("draft"), true}});
                } else if (host->floatingMapOnScreen()) {
                    QVariantMap info{{QStringLiteral("note"), noteValueOf(target)}};
                    // A note from another notebook needs its topic named and shown in full; for
                    // the notebook in the pane the note alone is enough.
                    if (target->topicid() != host->notebookPaneTopic()) {
                        info.insert(QStringLiteral("topicid"), target->topicid());
                        info.insert(QStringLiteral("showAllTopic"), true);
                    }
                    postNote(QStringLiteral("OpenFloatMindMap"), this, info);
                } else {
                    m_floatLinkNoteId = target->noteid();
                    // The wait of 500 ms leaves time for a double click, which cancels this call
                    // by its name and opens the document instead.
                    DelayedCall::perform(this, QStringLiteral("delayOpenFloat"), 500, [this] { delayOpenFloat(); });
                }
                followedLink = true;
            }
            tapped = target;
        }
    }
    // Decided by the tapped note and not the row's, so a link to another notebook takes the other
    // branch. A list without a current notebook takes it too.
    const bool inNotebook = !list->currTopic.isEmpty() && tapped->topicid() == list->currTopic;
    if (inNotebook) {
        // A note of the list's notebook.
        if (!host->popupEditorNoteId().isEmpty())
            host->scrollEditorToNote(m_note->noteid());
        // In a deck with display mode 0 a plain tap only resizes the split; nothing is played or
        // announced, and no menu opens.
        if (deck && !list->isEditing() && !mask && host->displayMode() == 0 && !rightClick) {
            host->resizeSplit();
        } else {
            if (!list->focusSearchText.isEmpty() && !deck)
                postNote(QStringLiteral("RefreshSearchMindMapShortcut"), this);
            if (!m_note->noteid().isEmpty())
                postNote(QStringLiteral("DonateNoteShortcut"), this,
                         {{QStringLiteral("noteid"), m_note->noteid()}, {QStringLiteral("openfrom"), deck ? 4 : 2}});
            // The tapped note's clip plays inside the row's note (not over speech).
            if (!host->speaking())
                list->playWithNote(tapped, m_note);
            // Names the tapped note, which may be a linked one, whereas the donation above names
            // the row's note.
            postNote(QStringLiteral("ActiveDigestNote"), this,
                     {{QStringLiteral("noteid"), tapped->noteid()}, {QStringLiteral("topicid"), tapped->topicid()}});
            if (!deck && !list->focusBookMode()) {
                QlBookNote *parentDraft = m_note->parentDraft();
                const QString focusId = host->topicFocusNoteId();
                const QString p = parentDraft ? parentDraft->noteid() : QString();
                // Two empty ids count as the same focus, meaning a note at the top level while
                // nothing is focused.
                const bool sameFocus = (p.isEmpty() && focusId.isEmpty()) || p == focusId;
                // With an idea map open, the focus moves only if the note's parent draft differs
                // both from the map's current note and from the topic's focus. For parent A and no
                // focus, a map showing A posts nothing and a map showing B does. Without a map,
                // the difference from the focus is enough.
                if (host->hasDraftMindMap()) {
                    const QString c = host->draftMapCurrentNoteId();
                    if ((!c.isEmpty() || !p.isEmpty()) && p != c && !sameFocus)
                        postNote(QStringLiteral("FocusNoteInDigestView"), this,
                                 {{QStringLiteral("note"), noteValueOf(m_note)},
                                  {QStringLiteral("noteid"), m_note->noteid()},
                                  {QStringLiteral("alert"), true},
                                  {QStringLiteral("quitFocusIfNeeded"), true}});
                } else if (!sameFocus) {
                    postNote(QStringLiteral("FocusNoteInDigestView"), this,
                             {{QStringLiteral("note"), noteValueOf(m_note)},
                              {QStringLiteral("noteid"), m_note->noteid()},
                              {QStringLiteral("alert"), true},
                              {QStringLiteral("quitFocusIfNeeded"), true}});
                }
            }
            // A tap on the page area opens the idea map for a draft and the related notes
            // otherwise. It is tested before the menu, so no menu opens over it.
            if (pageNoVisible() && m_pageNoFrame.contains(point) && !mask && !deck) {
                if (m_note->draft())
                    postNote(QStringLiteral("OpenDraftMindMap"), this,
                             {{QStringLiteral("note"), noteValueOf(m_note)},
                              {QStringLiteral("topicid"), list->currTopic},
                              {QStringLiteral("draft"), true}});
                else
                    postNote(QStringLiteral("OpenReference"), this,
                             {{QStringLiteral("pos"), QPointF(mapTo(window(), point.toPoint()))},
                              {QStringLiteral("note"), noteValueOf(m_note)},
                              {QStringLiteral("noteid"), m_note->noteid()}});
            } else if (menu && !list->isEditing() && !list->disableEdit && !(m_toc && list->focusBookMode()) &&
                       !(deck && !mask && !rightClick)) {
                const QPointF inList = mapTo(list, point.toPoint());
                // Builds a 120 by 120 square around the point in the list's coordinates: a tap at
                // (200, 300) gives a square from (140, 240) to (260, 360).
                openMenuAtRect(QRectF(inList - QPointF(60, 60), QSizeF(120, 120)), rightClick);
            } else {
                if (!mask && !list->isEditing()) {
                    // A hot word uses up the tap, so the wiki page below is not loaded as well.
                    if (openHotWordAt(point))
                        return;
                }
                if (host->browserMode() == 2)
                    goWikiNote(true);
            }
        }
    } else {
        // A note of another notebook, or a list of several notebooks.
        if (host->studyBoardHidden() && list->searchContextIndex <= 2)
            host->setBoardContextIndex(list->searchContextIndex);
        // For half a second doubleClick will not start title editing, so a quick second press does
        // not open the editor while the first one is still opening something.
        m_lockDoubleClick = true;
        DelayedCall::perform(this, QStringLiteral("unlockDoubleClick"), 500, [this] { unlockDoubleClick(); });
        if (list->currTopic.isEmpty() && !host->notebookPaneTopic().isEmpty() && !list->isEditing()) {
            if (openHotWordAt(point))
                return;
        }
        if (!list->focusSearchText.isEmpty() && !deck)
            postNote(QStringLiteral("RefreshSearchMindMapShortcut"), this);
        // A search list of the document shows the note in its map; other lists open the document.
        if (host->isDocumentSearchList(list)) {
            postNote(QStringLiteral("OpenNoteMindMap"), this, {{QStringLiteral("note"), noteValueOf(m_note)}});
        } else if (!followedLink) {
            // The tap followed a link to another notebook's note, whose map is on its way: the
            // document stays where the user is reading.
            if (!donated && !m_note->noteid().isEmpty())
                postNote(QStringLiteral("DonateNoteShortcut"), this,
                         {{QStringLiteral("noteid"), m_note->noteid()}, {QStringLiteral("openfrom"), deck ? 4 : 1}});
            openNoteInDocument(m_note, 100, 0.8, true);
        }
    }
    // Phones close the board's popover after a tap; the desktop has none to close.
    if (!guard)
        return;
}

// Tries its cases in order, and the first that fits ends it: a document search result, a linked
// note, the title editor, the study mode. Writing a comment comes last. Lists in mask mode or
// showing hidden notes ignore double clicks.
void DigestTableViewCell::doubleClick(QPointF point)
{
    // Drops an edit still waiting from an earlier double click before this one is judged.
    DelayedCall::cancel(this, QStringLiteral("editNoteTitle"));
    DigestTableView *list = m_table;
    if (!list || !m_note || list->maskMode || list->showHidden)
        return;
    OutlineHost *host = list->host();
    QlBookNote *target = m_note;
    const QString linkedId = linkNoteAt(point);
    if (!linkedId.isEmpty()) {
        const std::shared_ptr<QlModelTool> t = tool();
        if (QlBookNote *found = t ? t->getNoteFromId(linkedId) : nullptr)
            target = found;
    }
    if (host->isDocumentSearchList(list)) {
        // A note of another notebook: the board goes back to the library, on its study mode's page.
        if (m_note->topicid() != host->notebookPaneTopic()) {
            // The mode is read before the board is sent back to its root. The context index counts
            // one lower than the mode, so mode 2 selects index 1.
            const int mode = host->studyMode();
            host->goBoardRoot();
            host->setBoardContextIndex(mode - 1);
        }
        openNoteInDocument(m_note, 100, 0.8, true);
        return;
    }
    // The same test as for a single tap, so a link that opens a map on one click opens the
    // document on two.
    const bool groupMember = !target->groupnoteid().isEmpty() && !target->draft();
    if (!list->isEditing() && target->noteid() != m_note->noteid() && !groupMember) {
        // The first click of the pair has scheduled the floating map. Clearing the id and
        // cancelling the call keeps it from appearing over the document.
        m_floatLinkNoteId.clear();
        DelayedCall::cancel(this, QStringLiteral("delayOpenFloat"));
        openNoteInDocument(target, 100, 0.2, false);
        return;
    }
    const bool onBadge = pageNoVisible() && m_pageNoFrame.contains(point);
    // Editing needs an editable note in an editable list, outside a deck, with the point off the
    // page area and the lock from a recent tap expired.
    if (!onBadge && !m_lockDoubleClick && host->isNoteEditable(m_note) && !list->disableEdit &&
        !list->deckMode() && !(m_toc && list->focusBookMode())) {
        if (!list->isEditing()) {
            if (openHotWordAt(point))
                return;
        }
        // The title is edited only if the point is accepted here; otherwise the double click goes
        // on to the cases below. The call with delay 0 lets the current mouse event finish first.
        if (checkTapCharIndex(point)) {
            DelayedCall::perform(this, QStringLiteral("editNoteTitle"), 0, [this] { editNoteTitle(); });
            return;
        }
    }
    // From study mode 2 on, a double click does not lead to a comment. In a read-only list it asks
    // for editing and focuses the list's note a second later; in an editable one nothing more
    // happens.
    if (host->studyMode() >= 2) {
        if (list->disableEdit) {
            postNote(QStringLiteral("OutlineEdit"), this);
            QPointer<DigestTableView> guard(list);
            QPointer<DigestTableViewCell> row(this);
            // The list is the timer's context, so the call is dropped with the list. The row may
            // be gone by then, and its QPointer then gives null as the notification's sender.
            QTimer::singleShot(1000, list, [guard, row] {
                QlBookNote *focus = guard ? guard->getFocusNote() : nullptr;
                QVariantMap info{{QStringLiteral("view"), QVariant::fromValue<QObject *>(guard.data())}};
                if (focus) {
                    info.insert(QStringLiteral("note"), noteValueOf(focus));
                    info.insert(QStringLiteral("noteid"), focus->noteid());
                }
                postNote(QStringLiteral("FocusNoteInDigestView"), row.data(), info);
            });
        }
        return;
    }
    if (!list->deckMode())
        commentNote();
}

// Runs 500 ms after a tap on a link. The note is kept as an id and looked up again now, so one
// removed in the meantime ends the call quietly, as does an id cleared by a double click.
void DigestTableViewCell::delayOpenFloat()
{
    if (m_floatLinkNoteId.isEmpty() || !m_table)
        return;
    const std::shared_ptr<QlModelTool> t = tool();
    QlBookNote *note = t ? t->getNoteFromId(m_floatLinkNoteId) : nullptr;
    if (!note)
        return;
    QVariantMap info{{QStringLiteral("note"), noteValueOf(note)}, {QStringLiteral("noteid"), note->noteid()}};
    // Adds the same two entries as the immediate path in tapCellMenuRightClick; a change to one
    // belongs in the other too.
    if (note->topicid() != m_table->host()->notebookPaneTopic()) {
        info.insert(QStringLiteral("topicid"), note->topicid());
        info.insert(QStringLiteral("showAllTopic"), true);
    }
    postNote(QStringLiteral("OpenFloatMindMap"), this, info);
}
