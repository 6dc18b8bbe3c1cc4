// SPDX-License-Identifier: AGPL-3.0-or-later
// Clip notes made from the timeline's range: the note with its clip positions and frame
// picture, the deferred cut of the clip into the note's own media, and the colours and fills
// with the shared colour queue.
#include "VideoRangeSlider.h"
#include "VideoPlayer.h"
#include "VideoTimelineMath.h"

#include <app/QlCoachTaskManager.h>
#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/QlWidgetHost.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QLoggingCategory>
#include <QPainter>
#include <QUuid>

namespace media {

// Turns the timeline's selected range into a clip note and changes the style of notes. The player
// first hands over a frame from the middle of the range, then the note is written in one undo
// group, and the reload, the focus and the cut of the clip follow as delayed tasks. Those tasks
// carry the note's id and look the note up again, since it may be gone by then. The style setters
// and the creation of notes meet in the user defaults: the style stored there is the one the next
// clip gets.
Q_LOGGING_CATEGORY(lcTimelineClips, "media.timeline")

namespace {

// Asked for at each use, in the delayed tasks too, so no task keeps the tool alive while it waits.
// Callers check for null.
std::shared_ptr<QlModelTool> clipsTool()
{
    return QlModelTool::globalInstance();
}

UserDefaults *clipsDefaults()
{
    return UserDefaults::standardUserDefaults();
}

QString defaultStyle()
{
    // A missing or empty setting falls back to colour 0 with no fill digit.
    const QString s = clipsDefaults()->stringForKey(QStringLiteral("default_highlightStyle"));
    return s.isEmpty() ? QStringLiteral("quills-annotation0") : s;
}

} // namespace

// Reports through done, which may be empty: the new note, or null when no note was made. The
// answer can come after this returns, because it waits for the player's picture.
void VideoRangeSlider::highlight(std::function<void(QlBookNote *)> done)
{
    // An empty range, and a range of no length, make no note: no reader could play it.
    if (m_left >= m_right || !m_player) {
        if (done)
            done(nullptr);
        return;
    }
    // The range, duration and topic are copied before the picture is asked for, so moving the
    // grips meanwhile does not change the clip being made.
    const double d = m_durationSeconds;
    const double l = m_left, r = m_right;
    const QString topicid = m_host ? m_host->currTopicId() : QString();
    QPointer<VideoRangeSlider> guard(this);
    // The range ends are fractions of the duration, and the player wants media seconds here, so
    // the offset comes off. With a duration of 200, a range of 0.2 to 0.4 and an offset of 10, the
    // frame is taken at 0.3 * 200 - 10 = 50.
    m_player->imageFromTime((l + r) * 0.5 * d - m_player->videoOffset(),
                            [guard, d, l, r, topicid, done](const QImage &picture) {
        // A timeline destroyed or hidden while the picture was being made drops the request, and
        // the caller still hears null.
        if (!guard || !guard->isVisible()) {
            if (done)
                done(nullptr);
            return;
        }
        guard->createClipNote(d, l, r, topicid, picture, done);
    });
}

void VideoRangeSlider::createClipNote(double d, double l, double r, const QString &topicid,
                                      const QImage &picture, std::function<void(QlBookNote *)> done)
{
    if (m_player)
        m_player->setOneTimePlay(false);
    const QString style = defaultStyle();
    // Chosen before the note exists, because the undo group names it. The delayed tasks below use
    // it in their keys and to find the note.
    const QString noteid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::shared_ptr<QlModelTool> tool = clipsTool();
    if (!tool || !m_host) {
        if (done)
            done(nullptr);
        return;
    }
    tool->beginUndoGroup(QStringLiteral("newNote"),
                         {{QStringLiteral("topicid"), topicid}, {QStringLiteral("noteid"), noteid}});
    const QString startpos = timeline::clipPositionString(d, l);
    const QString endpos = timeline::clipPositionString(d, r);
    QlBookNote *note = m_host->createNewVideoNote(noteid, startpos, endpos);
    if (note) {
        note->setHighlight_style(style);
        // A player that hands back no picture (a failed online capture) still gets its note,
        // without a picture.
        if (!picture.isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            // The hash is taken over the PNG bytes, not the pixels in memory, and serves both as
            // the note's reference and as the key the bytes are stored under. The two must stay
            // the same or the note would point at nothing.
            const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex());
            note->setHighlight_pic({{QStringLiteral("paint"), hash},
                                    {QStringLiteral("size"), QSizeF(picture.size())}});
            note->updateMediaList();
            tool->setMediaForHash(png, hash);
        }
    }
    // Closed ahead of the null check, so a failed creation does not leave the undo group open.
    tool->endUndoGroup();
    if (!note) {
        if (done)
            done(nullptr);
        return;
    }
    // Focus is set before done runs, because the callers that open the editor ask for the focused
    // note a little later.
    setFocusNote(note);
    if (done)
        done(note);
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    coach->setTaskVIDEOHighlightCount(coach->taskVIDEOHighlightCount() + 1);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("HighlightBySelection_VIDEO"), {});
    QPointer<VideoRangeSlider> guard(this);
    // The key includes the note's id, so two clips made in quick succession have separate tasks. A
    // note undone within the 200 ms is not found, and nothing is posted.
    clock().perform(this, QStringLiteral("delayReloadDigestNotes:") + noteid, 200, [guard, noteid] {
        std::shared_ptr<QlModelTool> t = clipsTool();
        QlBookNote *n = t ? t->getNoteFromId(noteid) : nullptr;
        if (guard && n)
            guard->postNamed(QStringLiteral("ReloadDigestNotes"),
                             {{QStringLiteral("note"), QVariant::fromValue(n)},
                              {QStringLiteral("noteid"), noteid},
                              {QStringLiteral("command"), QStringLiteral("new")}});
    });
    QVariantMap entry{{QStringLiteral("objectID"), QVariant::fromValue(note->objectId())},
                      {QStringLiteral("noteid"), noteid},
                      {QStringLiteral("startpos"), startpos},
                      {QStringLiteral("endpos"), endpos},
                      {QStringLiteral("highlight_style"), style}};
    // An installed handler takes over the new row completely. Without one, the row is appended to
    // this timeline's own list.
    if (onNoteAdded) {
        onNoteAdded(entry);
    } else {
        QList<QVariantMap> rows = bookNotes();
        rows.append(entry);
        setBookNotes(rows);
    }
    // Read now and carried into the task, so the state at creation decides, whatever the member
    // holds half a second later.
    const bool lockedPopup = m_lockFocusInPopupEdit;
    // Runs at 500 ms, after the reload posted at 200 ms, so the digest list has been told of the
    // note before it is asked to focus it.
    clock().perform(this, QStringLiteral("delayFocusNew:") + noteid, 500, [guard, noteid, lockedPopup] {
        std::shared_ptr<QlModelTool> t = clipsTool();
        QlBookNote *n = t ? t->getNoteFromId(noteid) : nullptr;
        if (!guard || !n)
            return;
        guard->postNamed(QStringLiteral("FocusNoteInDigestView"),
                         {{QStringLiteral("note"), QVariant::fromValue(n)},
                          {QStringLiteral("noteid"), noteid},
                          {QStringLiteral("alert"), false},
                          {QStringLiteral("quitFocusIfNeeded"), true}});
        VideoTimelineHost *h = guard->m_host;
        if (h && h->noteEditorOpen() && h->studyMode() <= 2 && !lockedPopup)
            guard->postNamed(QStringLiteral("FocusInPopupEdit"),
                             {{QStringLiteral("NoteClick"), true},
                              {QStringLiteral("hasNoteLine"), h->cardHasNoteLine()},
                              {QStringLiteral("lockDigestPos"), true},
                              {QStringLiteral("nomenu"), true},
                              {QStringLiteral("noteid"), noteid},
                              {QStringLiteral("topicid"), n->topicid()}});
    });
    scheduleEmbedVideo(noteid);
}

void VideoRangeSlider::scheduleEmbedVideo(const QString &noteid)
{
    // Marked at once, though the cut starts two seconds later, so the excerpt code knows of it
    // during the wait. The timeline's own set loses the id when the cut begins, the excerpt's mark
    // when the cut reports back.
    QlVideoExcerpt::setCutPending(noteid, true);
    m_pendingCuts.insert(noteid);
    QPointer<VideoRangeSlider> guard(this);
    clock().perform(this, QStringLiteral("delayEmbedVideo:") + noteid, 2000, [guard, noteid] {
        if (guard)
            guard->delayEmbedVideo(noteid);
    });
}

void VideoRangeSlider::highlightType(int queuePosition)
{
    clearPlay();
    // The colour goes into the default style first, because the new note takes its style from
    // there. Without refresh, the note now in focus keeps its colour.
    setColorTypeRefreshNoteRawColorType(queuePosition, false, false);
    highlight();
}

void VideoRangeSlider::textHighlight()
{
    clearPlay();
    QPointer<VideoRangeSlider> guard(this);
    highlight([guard](QlBookNote *note) {
        if (!guard || !note)
            return;
        // The focused note is looked up when the task fires instead of keeping the pointer, which
        // may no longer be valid by then. If the focus has moved in the 400 ms, the editor opens
        // on the note that has it now.
        guard->clock().perform(guard.data(), QStringLiteral("popupNewNote"), 400, [guard] {
            QlBookNote *focus = guard ? guard->focusNote() : nullptr;
            if (!focus)
                return;
            guard->postNamed(QStringLiteral("PopupEditNote"),
                             {{QStringLiteral("note"), QVariant::fromValue(focus)},
                              {QStringLiteral("noteid"), focus->noteid()},
                              {QStringLiteral("hasNoteLine"), guard->m_host ? guard->m_host->cardHasNoteLine() : true},
                              {QStringLiteral("autoAddText"), true}});
        });
    });
}

void VideoRangeSlider::sketchHighlight()
{
    clearPlay();
    const bool addToMap = m_host && m_host->addToMapMode();
    if (m_host)
        m_host->setAddToMapMode(false);
    m_lockFocusInPopupEdit = true;
    QPointer<VideoRangeSlider> guard(this);
    highlight([guard](QlBookNote *note) {
        if (!guard || !note)
            return;
        // Uses the same task name and delay as the text variant. The request differs in asking the
        // editor to start with painting instead of text.
        guard->clock().perform(guard.data(), QStringLiteral("popupNewNote"), 400, [guard] {
            QlBookNote *focus = guard ? guard->focusNote() : nullptr;
            if (!focus)
                return;
            guard->postNamed(QStringLiteral("PopupEditNote"),
                             {{QStringLiteral("note"), QVariant::fromValue(focus)},
                              {QStringLiteral("noteid"), focus->noteid()},
                              {QStringLiteral("hasNoteLine"), guard->m_host ? guard->m_host->cardHasNoteLine() : true},
                              {QStringLiteral("autoPaint"), true}});
        });
    });
    m_lockFocusInPopupEdit = false;
    if (m_host)
        m_host->setAddToMapMode(addToMap);
}

void VideoRangeSlider::delayEmbedVideo(const QString &noteid)
{
    std::shared_ptr<QlModelTool> tool = clipsTool();
    if (!tool)
        return;
    if (!m_oldHashes.isEmpty()) {
        // The set is emptied before the save and the removal, so these hashes are not picked up
        // again by a later cut. The save comes first, so the notes' current state is stored before
        // any media goes.
        const QStringList hashes(m_oldHashes.cbegin(), m_oldHashes.cend());
        m_oldHashes.clear();
        tool->savedb();
        if (ClipMediaRemoval::installed().removeMedias)
            ClipMediaRemoval::installed().removeMedias(hashes);
    }
    QlBookNote *note = tool->getNoteFromId(noteid);
    // Taken out before the note is checked, so a deleted note leaves no entry behind.
    m_pendingCuts.remove(noteid);
    if (!note) {
        QlVideoExcerpt::setCutPending(noteid, false);
        return;
    }
    // The callback holds just the id, so it does not depend on the timeline still being there. It
    // clears the mark after success and failure alike, otherwise the note would go on counting as
    // waiting for its cut.
    note->embedVideoWithUndoEnableBlock(true, [noteid](bool, const QString &error) {
        QlVideoExcerpt::setCutPending(noteid, false);
        if (!error.isEmpty())
            qCWarning(lcTimelineClips) << "error:" << error;
    });
}

// ---- Styles and colours ----

QString VideoRangeSlider::getHighlightStyleFromColorTypeFillType(int color, int fill)
{
    // The colour is written as a hex digit, after the fill digit if there is one: colour 10 gives
    // "quills-annotationa" without a fill and "quills-annotation2a" with fill 2. Colours must stay
    // within 0 to 15, since 19 without a fill would read "13", the same as colour 3 with fill 1.
    if (fill < 0)
        return QStringLiteral("quills-annotation%1").arg(QString::number(color, 16));
    return QStringLiteral("quills-annotation%1%2").arg(fill).arg(QString::number(color, 16));
}

void VideoRangeSlider::setColorTypeRefreshNoteRawColorType(int n, bool refresh, bool raw)
{
    UserDefaults *defaults = clipsDefaults();
    QList<int> queue = QlColorQueue::read(defaults);
    // Unless raw, n is a position in the colour queue, and one outside the queue is taken as the
    // colour itself. With a queue of 5, 2, 9, position 1 gives colour 2 and 7 stays 7.
    if (!raw)
        n = n >= 0 && n < queue.size() ? queue.at(n) : n;
    if (!refresh) {
        // Just the colour of the default changes; its fill is read back and kept. No note is
        // touched, so there is nothing to undo, save or announce.
        const int fill = QlHighlightStyle::highStyleFillTypeForStyle(defaultStyle());
        defaults->setStringForKey(getHighlightStyleFromColorTypeFillType(n, fill),
                                  QStringLiteral("default_highlightStyle"));
        return;
    }
    QlBookNote *note = focusNote();
    std::shared_ptr<QlModelTool> tool = clipsTool();
    if (!note || !tool)
        return;
    const QString noteid = note->noteid(), topicid = note->topicid();
    tool->beginUndoGroup(QStringLiteral("changeNoteStyle"),
                         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), topicid}});
    const int fill = QlHighlightStyle::highStyleFillTypeForStyle(note->highlight_style());
    note->setHighlight_style(getHighlightStyleFromColorTypeFillType(n, fill));
    note->setNote_date(QDateTime::currentDateTimeUtc());
    // A colour already in the queue leaves it as it is, and a locked queue takes no new ones. The
    // menu is told to update just when the queue was given a colour.
    if (!queue.contains(n) && !QlColorQueue::locked(defaults)) {
        QlColorQueue::useColor(defaults, n);
        defaults->synchronize();
        postNamed(QStringLiteral("UpdateColorQueueMenu"));
    }
    // The note's full style, fill included, becomes the default, so the next clip looks like the
    // note just changed.
    defaults->setStringForKey(note->highlight_style(), QStringLiteral("default_highlightStyle"));
    tool->endUndoGroup();
    tool->savedb();
    tool->setTopicDirty(topicid);
    updateFocusNoteStyle();
    postNamed(QStringLiteral("ReloadDigestNotes"),
              {{QStringLiteral("note"), QVariant::fromValue(note)},
               {QStringLiteral("noteid"), noteid},
               {QStringLiteral("command"), QStringLiteral("modify")}});
    postNamed(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
}

void VideoRangeSlider::setFillType(int fill)
{
    QlBookNote *note = focusNote();
    std::shared_ptr<QlModelTool> tool = clipsTool();
    if (!note || !tool)
        return;
    const QString noteid = note->noteid(), topicid = note->topicid();
    tool->beginUndoGroup(QStringLiteral("changeNoteStyle"),
                         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), topicid}});
    // The colour is read back from the present style, so only the fill changes. A negative fill
    // removes the fill digit.
    const int color = QlHighlightStyle::highStyleColorTypeForStyle(note->highlight_style());
    const QString style = getHighlightStyleFromColorTypeFillType(color, fill);
    note->setHighlight_style(style);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    // Notes with a picture store their style under a key of their own. New clips read the plain
    // key, so a fill chosen on such a note does not carry over to them.
    clipsDefaults()->setStringForKey(style, note->highlight_pic().isEmpty()
                                                ? QStringLiteral("default_highlightStyle")
                                                : QStringLiteral("default_highlightStyle_pic"));
    tool->endUndoGroup();
    tool->savedb();
    updateFocusNoteStyle();
    tool->setTopicDirty(topicid);
    postNamed(QStringLiteral("ReloadDigestNotes"),
              {{QStringLiteral("note"), QVariant::fromValue(note)},
               {QStringLiteral("noteid"), noteid},
               {QStringLiteral("command"), QStringLiteral("modify")}});
    postNamed(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
}

void VideoRangeSlider::updateFocusNoteStyle()
{
    QlBookNote *note = focusNote();
    if (!note)
        return;
    // The timeline keeps its own copies of the style, one in the entry and one in its row, and
    // both must follow the note. An entry matches by object id when one is set, or else by note
    // id, and the search stops at the first.
    for (TimelineNote &e : m_notes) {
        if ((!m_focusId.isNull() && e.objectID == m_focusId) || e.noteid == m_focusNoteid) {
            e.style = note->highlight_style();
            e.row.insert(QStringLiteral("highlight_style"), e.style);
            break;
        }
    }
    updateFromSelection();
    updateSelColor();
    viewport()->update();
}

QImage VideoRangeSlider::getColorImageSelected(const QColor &color, bool selected)
{
    const double scale = 2;
    QImage img(int(22 * scale), int(22 * scale), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so the drawing below is in units of 22 while the image has 44
    // pixels a side.
    img.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, so it must be cleared or the area around the disc would
    // show rubbish.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(2, 2, 18, 18));
    if (selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(1.0, 0.5, 1.0, 1.0), 2));
        // With a pen 2 wide the ring covers 0.5 to 21.5, which just fits the 22 units without
        // being cut off.
        p.drawEllipse(QRectF(1.5, 1.5, 19, 19));
    }
    return img;
}

void VideoRangeSlider::clearPlay()
{
    if (!m_player)
        return;
    // One or the other: in one-time play the flag is cleared and pause is not called from here,
    // while ordinary playback is paused. A player that is doing neither is left alone.
    if (m_player->oneTimePlay())
        m_player->setOneTimePlay(false);
    else if (m_player->playing())
        m_player->pause();
}

} // namespace media
