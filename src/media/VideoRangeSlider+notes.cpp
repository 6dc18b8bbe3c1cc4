// SPDX-License-Identifier: AGPL-3.0-or-later
// The clip notes on the timeline: their entries, hit testing, the focus note and its colours,
// writing a grip edit back into the note, the delayed focus elsewhere in the window and the
// context menu after a selection gesture.
#include "VideoRangeSlider.h"
#include "VideoPlayer.h"
#include "VideoRangeGrips.h"
#include "VideoTimelineMath.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <platform/store/Context.h>
#include <reader/BookViewController.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <widgets/QlWidgetHost.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>

namespace media {

namespace {

std::shared_ptr<QlModelTool> notesTool()
{
    return QlModelTool::globalInstance();
}

// Tries the object id first and the note id when that finds nothing or an object of another type.
// Either id may be missing; null means that neither led to a note.
QlBookNote *noteByObjectId(const store::ObjectId &id, const QString &noteid)
{
    std::shared_ptr<QlModelTool> tool = notesTool();
    if (!tool)
        return nullptr;
    QlBookNote *note = nullptr;
    if (!id.isNull())
        if (store::Context *ctx = tool->managedObjectContext())
            note = dynamic_cast<QlBookNote *>(ctx->existingObjectWithId(id));
    if (!note && !noteid.isEmpty())
        note = tool->getNoteFromId(noteid);
    if (note)
        note->switchReference();
    return note;
}

// Fills png with the encoded image and returns the hex digest of those bytes, which serves as the
// media key, so identical bytes share one key. png must not be null.
QString pngMd5(const QImage &image, QByteArray *png)
{
    QBuffer buffer(png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(QCryptographicHash::hash(*png, QCryptographicHash::Md5).toHex());
}

} // namespace

QlBookNote *VideoRangeSlider::noteOfEntry(const TimelineNote &entry) const
{
    return noteByObjectId(entry.objectID, entry.noteid);
}

// Replaces the whole timeline list with the given rows and finds the focus note again among them.
// If no row matches the stored focus, the focus is cleared.
void VideoRangeSlider::setBookNotes(const QList<QVariantMap> &notes)
{
    std::shared_ptr<QlModelTool> tool = notesTool();
    QHash<QString, QString> groupTitles;
    std::vector<TimelineNote> entries;
    entries.reserve(size_t(notes.size()));
    QlBookNote *candidate = nullptr;
    for (const QVariantMap &row : notes) {
        const QString startpos = row.value(QStringLiteral("startpos")).toString();
        const QString endpos = row.value(QStringLiteral("endpos")).toString();
        // Both positions need at least three parts: "a|b|c" is kept, "a|b" drops the row.
        if (startpos.split(QLatin1Char('|')).size() <= 2 || endpos.split(QLatin1Char('|')).size() < 3)
            continue;
        TimelineNote e;
        e.row = row;
        e.objectID = row.value(QStringLiteral("objectID")).value<store::ObjectId>();
        e.noteid = row.value(QStringLiteral("noteid")).toString();
        // A position that can't be read as a fraction counts as 0, the start of the strip.
        e.start = timeline::clipFraction(startpos).value_or(0);
        e.end = timeline::clipFraction(endpos).value_or(0);
        e.style = row.value(QStringLiteral("highlight_style")).toString();
        e.title = row.value(QStringLiteral("notetitle")).toString();
        const QString group = row.value(QStringLiteral("groupnoteid")).toString();
        if (!group.isEmpty()) {
            // Once per group within one load.
            if (!groupTitles.contains(group)) {
                // A merged clip shows its group's title instead of its own, in the entry and in
                // the row alike, and an empty group title removes the row's title.
                const QVariantMap info = tool ? tool->getNoteInfoFromIdPropertiesToFetch(
                                                    group, {QStringLiteral("notetitle")})
                                              : QVariantMap();
                groupTitles.insert(group, info.value(QStringLiteral("notetitle")).toString());
            }
            e.title = groupTitles.value(group);
            if (e.title.isEmpty())
                e.row.remove(QStringLiteral("notetitle"));
            else
                e.row.insert(QStringLiteral("notetitle"), e.title);
        }
        // The note id decides just when no object id is stored for the focus.
        const bool isFocus = (!m_focusId.isNull() && e.objectID == m_focusId) ||
                             (m_focusId.isNull() && !m_focusNoteid.isEmpty() &&
                              e.noteid == m_focusNoteid);
        // Looked up here because e is moved into the list below and must not be read after that.
        if (isFocus)
            candidate = noteOfEntry(e);
        entries.push_back(std::move(e));
    }
    // Order matters to entryIndexAt, which returns the first hit. Clips with the same start keep
    // the order of the rows.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TimelineNote &a, const TimelineNote &b) { return a.start < b.start; });
    m_notes = std::move(entries);
    // The old index refers to the list just replaced.
    m_dropIndex = -1;
    viewport()->update();
    // Forced, since the same note may have come back with other positions and the range and grips
    // have to be read from it again.
    setFocusNote(candidate, true);
}

// Returns the rows in timeline order with the start and end fractions added. Rows that
// setBookNotes dropped are not among them.
QList<QVariantMap> VideoRangeSlider::bookNotes() const
{
    QList<QVariantMap> out;
    out.reserve(qsizetype(m_notes.size()));
    for (const TimelineNote &e : m_notes) {
        QVariantMap row = e.row;
        row.insert(QStringLiteral("start"), e.start);
        row.insert(QStringLiteral("end"), e.end);
        out.append(row);
    }
    return out;
}

// Gives the first clip under the point at or after from, or -1. Passing the last hit plus one
// steps on to the next overlapping clip.
int VideoRangeSlider::entryIndexAt(QPointF viewPoint, int from) const
{
    const double W = stripWidth();
    const QPointF sp = toStrip(viewPoint);
    if (!insideStrip(sp))
        return -1;
    for (int i = std::max(0, from); i < int(m_notes.size()); ++i) {
        const TimelineNote &e = m_notes[size_t(i)];
        // Ten pixels of slack on both sides keep short clips easy to hit: on a strip 1000 wide, a
        // clip from 0.30 to 0.35 answers from 290 to 360.
        if (e.start * W - 10 <= sp.x() && sp.x() <= e.end * W + 10)
            return i;
    }
    return -1;
}

QlBookNote *VideoRangeSlider::noteFromPos(QPointF viewPoint) const
{
    const int i = entryIndexAt(viewPoint);
    return i < 0 ? nullptr : noteOfEntry(m_notes[size_t(i)]);
}

// The ids are the real focus state, and m_focusNote is refreshed from them at each lookup. Null
// can therefore mean no focus or a record that is gone.
QlBookNote *VideoRangeSlider::focusNote() const
{
    if (m_focusId.isNull() && m_focusNoteid.isEmpty())
        return nullptr;
    // The record is looked up again, so a note deleted meanwhile reads as none.
    m_focusNote = noteByObjectId(m_focusId, m_focusNoteid);
    return m_focusNote;
}

// Stores the focus by its ids and takes the selected range from the note. Without force an
// unchanged note returns early, so callers that changed the note's data or deleted it pass true.
void VideoRangeSlider::setFocusNote(QlBookNote *note, bool force)
{
    QlBookNote *current = focusNote();
    if (note == current && !force)
        return;
    // Must be read before the ids are overwritten, as the lookup depends on them.
    const bool hadFocus = current != nullptr;
    m_focusNote = note;
    m_focusId = note ? note->objectId() : store::ObjectId();
    m_focusNoteid = note ? note->noteid() : QString();
    if (note) {
        // An unreadable position leaves that edge of the range as it was.
        if (auto f = timeline::clipFraction(note->startpos()))
            m_left = *f;
        if (auto f = timeline::clipFraction(note->endpos()))
            m_right = *f;
    } else if (hadFocus) {
        // Left beyond right stands for no selection, the state syncFocus and refreshContextualMenu
        // test for. It is set just when a focus is lost, so a range selected without a note
        // survives a call with null.
        m_left = 1;
        m_right = 0;
    }
    // These follow the assignments above because they work from the new range and focus;
    // updateSelColor looks the note up through the new ids.
    updateFromSelection();
    updateSelColor();
    placeOverlays();
    viewport()->update();
}

void VideoRangeSlider::updateSelColor()
{
    QColor c = m_noSelColor;
    if (QlBookNote *note = focusNote()) {
        c = QlHighlightStyle::highlightColor(note->highlight_style(), QColor(0, 0, 0, 0),
                                             QlWidgetHost::shared()->currentTheme());
        // The selection has its own opacity, which replaces whatever alpha the highlight style
        // had.
        c.setAlphaF(0.8);
    }
    m_selColor = c;
    m_leftThumb->setColor(c);
    m_rightThumb->setColor(c);
    viewport()->update();
}

// Uses the live range in m_left and m_right, not the positions stored in the note, so a grip edit
// that is not yet saved counts.
QlBookNote *VideoRangeSlider::visibleFocusNote() const
{
    QlBookNote *note = focusNote();
    if (!note)
        return nullptr;
    const QRectF s = stripRect();
    const QRectF r(s.x() + m_left * s.width() - m_offset, s.y(),
                   (m_right - m_left) * s.width(), s.height());
    const QRectF visible(0, 0, viewWidth(), viewHeight());
    // A zero-width range still counts where it lies.
    return visible.intersects(r.adjusted(0, 0, r.width() <= 0 ? 0.01 : 0, 0)) ? note : nullptr;
}

// Tells the other panes which note has the focus, and plays the clip once when nothing else has
// priority. An open note editor takes the place of playback and gets a message of its own.
void VideoRangeSlider::delayFocusNote()
{
    QlBookNote *note = focusNote();
    if (!note)
        return;
    const bool editorOpen = m_host && m_host->noteEditorOpen();
    const int study = m_host ? m_host->studyMode() : 1;
    // Playback needs a range of some length, no open editor, a study mode up to 2, no lock and no
    // speech in progress.
    if (m_right > m_left && !editorOpen && study <= 2 && !m_lockOneTimePlay &&
        !(m_host && m_host->speaking()))
        playOneTime();
    postNamed(QStringLiteral("FocusNoteInDigestView"),
              {{QStringLiteral("note"), QVariant::fromValue(note)},
               {QStringLiteral("noteid"), note->noteid()},
               {QStringLiteral("alert"), true},
               {QStringLiteral("quitFocusIfNeeded"), true}});
    if (editorOpen && study <= 2)
        postNamed(QStringLiteral("FocusInPopupEdit"),
                  {{QStringLiteral("NoteClick"), true},
                   {QStringLiteral("hasNoteLine"), m_host ? m_host->cardHasNoteLine() : true},
                   {QStringLiteral("lockDigestPos"), true},
                   {QStringLiteral("nomenu"), true},
                   {QStringLiteral("noteid"), note->noteid()},
                   {QStringLiteral("topicid"), note->topicid()}});
}

// Copies the edited range into the timeline entry. With commit true it also writes the range and a
// new still picture to the note, once the player has delivered the frame; with commit false the
// record stays as it was.
void VideoRangeSlider::syncFocus(bool commit)
{
    QlBookNote *note = focusNote();
    if (!note || m_left > m_right)
        return;
    const double d = m_durationSeconds;
    const double l = m_left, r = m_right;
    auto it = std::find_if(m_notes.begin(), m_notes.end(), [&](const TimelineNote &e) {
        return (!m_focusId.isNull() && e.objectID == m_focusId) || e.noteid == m_focusNoteid;
    });
    if (it == m_notes.end())
        return;
    it->start = l;
    it->end = r;
    // The row's position strings follow the fractions, so bookNotes returns the edited clip and
    // not the loaded one.
    it->row.insert(QStringLiteral("startpos"), timeline::clipPositionString(d, l));
    it->row.insert(QStringLiteral("endpos"), timeline::clipPositionString(d, r));
    viewport()->update();
    if (!commit || !m_player)
        return;
    // The frame may arrive after the slider is destroyed, so the callback holds a guarded pointer,
    // and it holds the note's id to look the record up again.
    QPointer<VideoRangeSlider> guard(this);
    const QString noteid = note->noteid();
    // Takes the frame in the middle of the clip: with a duration of 100 seconds and a range from
    // 0.2 to 0.4 that is second 30, less the player's offset.
    m_player->imageFromTime((l + r) / 2 * d - m_player->videoOffset(),
                            [guard, noteid, d, l, r](const QImage &image) {
        if (!guard || !guard->isVisible())
            return;
        std::shared_ptr<QlModelTool> tool = notesTool();
        QlBookNote *n = tool ? tool->getNoteFromId(noteid) : nullptr;
        if (!n || n->topicid().isEmpty())
            return;
        const QString topicid = n->topicid();
        // From here to endUndoGroup there must be no early return, or the undo group would stay
        // open.
        tool->beginUndoGroup(QStringLiteral("newNote"),
                             {{QStringLiteral("topicid"), topicid}, {QStringLiteral("noteid"), noteid}});
        n->setStartpos(timeline::clipPositionString(d, l));
        n->setEndpos(timeline::clipPositionString(d, r));
        n->setNote_date(QDateTime::currentDateTimeUtc());
        const QVariantMap oldPic = n->highlight_pic();
        // The hashes of the pictures about to be replaced are noted before the new picture map
        // overwrites them.
        for (const char *key : {"paint", "video"}) {
            const QString h = oldPic.value(QLatin1String(key)).toString();
            if (!h.isEmpty())
                guard->m_oldHashes.insert(h);
        }
        // The picture map starts empty, so an old video entry does not carry over to the new
        // range; the strokes are copied across below.
        QVariantMap pic;
        QByteArray png;
        QString hash;
        // Without an image the positions are still saved, but the note gets no paint hash or size.
        if (!image.isNull()) {
            hash = pngMd5(image, &png);
            pic.insert(QStringLiteral("paint"), hash);
            pic.insert(QStringLiteral("size"), QSizeF(image.size()));
        }
        if (oldPic.contains(QStringLiteral("strokes")))
            pic.insert(QStringLiteral("strokes"), oldPic.value(QStringLiteral("strokes")));
        n->setHighlight_pic(pic);
        const QString group = n->groupnoteid();
        if (!group.isEmpty()) {
            if (QlBookNote *g = tool->getNoteFromId(group)) {
                QVariantList comments;
                // The group note keeps a copy of the clip's picture in its comment list. The
                // comment with this note's id gets the new picture, and the others go back
                // unchanged and in the same order.
                for (const QVariant &c : g->notes()) {
                    QVariantMap m = c.toMap();
                    if (m.value(QStringLiteral("noteid")).toString() == noteid) {
                        m.insert(QStringLiteral("q_hpic"), pic);
                        comments << m;
                    } else {
                        comments << c;
                    }
                }
                g->setNotesAndUpdateMediaList(comments);
                g->setNote_date(QDateTime::currentDateTimeUtc());
            }
        }
        // Comes after setHighlight_pic so that it works from the new picture.
        n->updateMediaList();
        // The key depends on the bytes, so a picture already stored under it need not be written
        // again.
        if (!hash.isEmpty() && !tool->hasMedia(hash))
            tool->setMediaForHash(png, hash);
        tool->savedb();
        tool->setTopicDirty(topicid);
        tool->endUndoGroup();
        guard->postNamed(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
        guard->scheduleEmbedVideo(noteid);
    });
}

// Places the menu over the visible part of the selection. With a focus note it shows the note
// menu; without one it shows the selection actions the slider can perform.
void VideoRangeSlider::refreshContextualMenu()
{
    if (m_left > m_right)
        return;
    QWidget *board = m_host ? m_host->boardView() : nullptr;
    const QRectF s = stripRect();
    // Ten pixels are added on both sides, so a range of zero length still has an area: on an
    // unscrolled strip at 0, 1000 wide, 0.2 to 0.3 gives x 190 and width 120.
    const QRectF inView(s.x() + m_left * s.width() - m_offset - 10, s.y(),
                        (m_right - m_left) * s.width() + 20, s.height());
    const QRectF visible(0, 0, viewWidth(), viewHeight());
    QRectF target = inView.intersected(visible);
    if (board && !target.isEmpty()) {
        // The board may lie in another widget tree than the timeline: map through the screen.
        const QPoint global = viewport()->mapToGlobal(target.topLeft().toPoint());
        target.moveTopLeft(QPointF(board->mapFromGlobal(global)));
    }
    // Stored before the empty test, because goPalette, editHashtags, linkNoteTo and dragHighlight
    // read it later. It is in board coordinates when there is a board.
    m_lastContextMenuRect = target;
    if (target.isEmpty())
        return;
    if (QlBookNote *note = focusNote()) {
        if (m_host && !m_host->isNoteEditable(note))
            return;
        PopupActionMenu *menu = createMenuForNote(note);
        const QString noteid = note->noteid();
        menu->setArrowDirection(PopupActionMenuArrowDirectionDown);
        QPointer<VideoRangeSlider> guard(this);
        // The menu can outlast the note, and the block may run late, so it holds the id and a
        // guarded pointer.
        menu->setDimissBlock([guard, noteid] {
            if (guard)
                guard->postNamed(QStringLiteral("ClosePopupMenuOnNote"),
                                 {{QStringLiteral("noteid"), noteid}});
        });
        postNamed(QStringLiteral("PopupMenuOnNote"),
                  {{QStringLiteral("note"), QVariant::fromValue(note)},
                   {QStringLiteral("winRect"), target},
                   {QStringLiteral("arrow"), 2}});
        showMenu(menu, false);
        return;
    }
    QList<PopupActionMenuItemPtr> items;
    auto perform = [this](const QString &action) {
        if (action == QLatin1String("copy:"))
            copy();
        else if (action.startsWith(QLatin1String("highlightType")))
            highlightType(action.mid(13, 1).toInt() - 1);
        else if (action == QLatin1String("textHighlight:"))
            textHighlight();
        else if (action == QLatin1String("sketchHighlight:"))
            sketchHighlight();
    };
    // Actions refused by canPerformAction leave no row. The title becomes the tooltip when an
    // image takes its place.
    auto add = [&](const QString &title, const QImage &image, const QString &action) {
        if (!canPerformAction(action))
            return;
        PopupActionMenuItem::Action run = [perform, action](PopupActionMenuItemView *) { perform(action); };
        PopupActionMenuItemPtr item = image.isNull()
            ? PopupActionMenuItem::itemWithTitleTargetAction(title, this, run)
            : PopupActionMenuItem::itemWithImageTargetAction(image, this, run);
        if (!image.isNull())
            item->setTooltip(title);
        item->setUserInfo(action);
        items << item;
    };
    add(tr("Copy"), QImage(), QStringLiteral("copy:"));
    // The reader's own selection items, in its order, where the timeline can do them.
    for (const ReaderMenuItem &r : BookViewController::menuItems())
        add(r.title, r.image.isNull() ? BookViewController::menuItemImage(r.title) : r.image, r.action);
    if (items.isEmpty())
        return;
    auto *menu = new PopupActionMenu(items);
    menu->setArrowDirection(PopupActionMenuArrowDirectionDown);
    showMenu(menu, true);
}

// Takes ownership of the menu and remembers it as the current one. playOnce is true for a plain
// selection and false for a note's menu.
void VideoRangeSlider::showMenu(PopupActionMenu *menu, bool playOnce)
{
    if (m_menu && m_menu != menu)
        m_menu->deleteLater();
    m_menu = menu;
    menu->setParent(this);
    menu->hide();
    if (playOnce && m_right > m_left && !m_lockOneTimePlay && !(m_host && m_host->speaking()))
        playOneTime();
    QWidget *board = m_host ? m_host->boardView() : nullptr;
    // Without a board the menu stays hidden, though it is still held in m_menu.
    if (board)
        menu->showInView(board, m_lastContextMenuRect, true);
    // A slider in a secondary reader also asks for that reader to become the active one.
    if (m_host && !m_host->isPrimary())
        postNamed(QStringLiteral("ActiveBookViewController"),
                  {{QStringLiteral("controller"), QVariant::fromValue(m_host->readerObject())}});
}

} // namespace media
