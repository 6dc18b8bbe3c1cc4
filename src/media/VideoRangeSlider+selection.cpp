// SPDX-License-Identifier: AGPL-3.0-or-later
// The timeline's selected range: showing it, which gesture may begin where, the grip and
// range drags, taps and double taps, clip recording, playing the range once and the edit
// actions a range offers.
#include "VideoRangeSlider.h"
#include "VideoPlayer.h"
#include "VideoRangeGrips.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/SelectionPanGesture.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Keeps the selected range as two fractions of the strip, m_left and m_right, from 0 at its start
// to 1 at its end; a left end greater than the right means nothing is selected. Grip drags,
// selecting drags, taps and clip recording write the two ends and then place the grips again.
// Drags and taps also send the matching time in seconds to the player and the host, if there are
// any. The two ShouldBegin tests decide whether a press belongs to a grip, and the selecting drag
// gets what they refuse. Playing, copying and the menu checks read the range without changing it.
constexpr double kGripW = 10;

// Compares two fractions, not pixels. The tolerance lets ends that differ by rounding alone count
// as one point.
bool nearEnd(double a, double b)
{
    return std::abs(a - b) < 1e-12;
}

} // namespace

// Stores the ends as given, neither clamped nor put in order, so (1, 0) clears the selection. Grip
// visibility is not touched here: call updateFromSelection() afterwards.
void VideoRangeSlider::setSelection(double left, double right)
{
    m_left = left;
    m_right = right;
    placeOverlays();
    viewport()->update();
}

// A point, with both ends equal, counts as shown.
bool VideoRangeSlider::selectionShown() const
{
    return m_right >= m_left;
}

void VideoRangeSlider::updateFromSelection()
{
    const bool shown = m_right >= m_left;
    m_leftThumb->setVisible(shown);
    m_rightThumb->setVisible(shown);
    if (shown) {
        // The grips get their handler look when no note has the focus, or when the host allows
        // editing.
        const bool handle = (m_host && m_host->isNoteEditable(nullptr)) || !focusNote();
        m_leftThumb->setHandler(handle);
        m_rightThumb->setHandler(handle);
        m_leftThumb->update();
        m_rightThumb->update();
    }
    placeOverlays();
    viewport()->update();
}

// Says whether a press at p, in view coordinates, belongs to the left grip. rightShouldBegin()
// mirrors it, and the selecting drag asks both, so a change here changes where a new range can
// start.
bool VideoRangeSlider::leftShouldBegin(QPointF p) const
{
    if (m_leftThumb->isHidden())
        return false;
    QlBookNote *focus = focusNote();
    if (focus && m_host && !m_host->isNoteEditable(focus))
        return false;
    const double W = stripWidth();
    const double x = toStrip(p).x();
    if (m_left > m_right || W <= 0)
        return false;
    // At a point both grips are equally near, so the side decides: the left grip refuses presses
    // to the right of the point.
    if (nearEnd(m_left, m_right) && m_left * W - x < 0)
        return false;
    // In a narrow range the two touch areas overlap, and the nearer end wins. W was checked above,
    // so the division holds.
    if (std::abs(x / W - m_left) > std::abs(x / W - m_right))
        return false;
    // Once a selecting drag runs it moves both ends itself; a grip starting now would write the
    // same fields.
    if (m_selectPan && (m_selectPan->state() == GestureRecognizer::State::Began ||
                        m_selectPan->state() == GestureRecognizer::State::Changed))
        return false;
    if (m_selectLong && (m_selectLong->state() == GestureRecognizer::State::Began ||
                         m_selectLong->state() == GestureRecognizer::State::Changed))
        return false;
    const QRectF s = stripRect();
    // The grip stands left of its end and the target adds 10 on both sides. With the strip at 10,
    // W 1000, m_left 0.2 and no scroll, the end is at 210, the grip covers 200 to 210 and the
    // target 190 to 220.
    const double gx = s.x() + m_left * W - kGripW - m_offset;
    const QRectF target(gx - 10, s.y(), kGripW + 20, s.height());
    return target.contains(p);
}

bool VideoRangeSlider::rightShouldBegin(QPointF p) const
{
    if (m_rightThumb->isHidden())
        return false;
    QlBookNote *focus = focusNote();
    if (focus && m_host && !m_host->isNoteEditable(focus))
        return false;
    const double W = stripWidth();
    const double x = toStrip(p).x();
    if (m_left > m_right || W <= 0)
        return false;
    if (nearEnd(m_left, m_right) && m_right * W - x > 0)
        return false;
    if (std::abs(x / W - m_right) > std::abs(x / W - m_left))
        return false;
    if (m_selectPan && (m_selectPan->state() == GestureRecognizer::State::Began ||
                        m_selectPan->state() == GestureRecognizer::State::Changed))
        return false;
    if (m_selectLong && (m_selectLong->state() == GestureRecognizer::State::Began ||
                         m_selectLong->state() == GestureRecognizer::State::Changed))
        return false;
    const QRectF s = stripRect();
    // The right grip starts at its end instead of finishing there, so no grip width is subtracted.
    const double gx = s.x() + m_right * W - m_offset;
    const QRectF target(gx - 10, s.y(), kGripW + 20, s.height());
    return target.contains(p);
}

void VideoRangeSlider::leftPan(PinchPhase phase, QPointF start, QPointF current)
{
    gripPan(false, phase, start, current);
}

void VideoRangeSlider::rightPan(PinchPhase phase, QPointF start, QPointF current)
{
    gripPan(true, phase, start, current);
}

// A grip follows the pointer; the other end is pushed along when the range would turn over.
void VideoRangeSlider::gripPan(bool right, PinchPhase phase, QPointF start, QPointF current)
{
    // References to the members: writing moved changes m_left or m_right at once, which the
    // turn-over test below relies on.
    double &moved = right ? m_right : m_left;
    double &other = right ? m_left : m_right;
    const double W = stripWidth();
    if (phase == PinchPhase::Ended)
        commitAutoLock();
    if (phase == PinchPhase::Began) {
        beginAutoLock();
        // Remembers how far from the end the grip was grabbed, so the end does not jump to the
        // pointer.
        m_panOff = toStrip(start).x() - moved * W;
    }
    if (phase != PinchPhase::Ended && W > 0) {
        moved = std::clamp((toStrip(current).x() - m_panOff) / W, 0.0, 1.0);
        // With the range at 0.2 to 0.5, dragging the left end to 0.6 makes the width negative, so
        // the right end becomes 0.6 too. Dragging back leaves it there.
        if ((m_right - m_left) * W <= 0)
            other = moved;
        if (m_player)
            m_player->seekToTime(moved * m_durationSeconds, [] {});
        if (m_host)
            m_host->updateFromVideoTime(moved * m_durationSeconds);
        placeOverlays();
        viewport()->update();
        syncFocus(false);
    }
    showBubble();
    setTimeLabel();
    // The release itself moves nothing; the position of the last move stands. A focused note then
    // plays its new range once.
    if (phase == PinchPhase::Ended) {
        hideBubble();
        refreshContextualMenu();
        if (focusNote())
            playOneTime();
        syncFocus(true);
    }
}

// Serves both the selecting pan and the long press. A press inside a range that belongs to no note
// starts dragging that range out; other presses draw a new range from the press to the pointer.
void VideoRangeSlider::selectPan(PinchPhase phase, QPointF start, QPointF current)
{
    const double W = stripWidth();
    if (phase == PinchPhase::Ended)
        commitAutoLock();
    if (phase == PinchPhase::Began) {
        beginAutoLock();
        m_draggingSelection = false;
        const QPointF s = toStrip(start);
        // Here m_panOff is the fixed anchor in strip coordinates, not a grab distance as in
        // gripPan().
        m_panOff = s.x();
        if (!focusNote() && m_left < m_right && W > 0 && m_left <= s.x() / W &&
            s.x() / W <= m_right && s.y() >= 0 && s.y() <= stripRect().height()) {
            m_draggingSelection = true;
            const QPointF windowPoint = viewport()->mapTo(window(), start.toPoint());
            postNamed(QStringLiteral("StartDraggingPdfSelection"),
                      {{QStringLiteral("draggingPosition"), windowPoint}});
        }
    }
    // While the range is being dragged out, the later phases must leave its ends alone. The flag
    // is cleared on release, after the scroll lock was handed over above.
    if (m_draggingSelection) {
        if (phase == PinchPhase::Ended)
            m_draggingSelection = false;
        return;
    }
    if (phase != PinchPhase::Ended && W > 0) {
        const double x = toStrip(current).x();
        if (focusNote())
            setFocusNote(nullptr);
        // Taking the smaller and larger of anchor and pointer lets the drag go either way. With W
        // 1000 and the anchor at 300, a pointer at 700 gives 0.3 to 0.7 and one at 100 gives 0.1
        // to 0.3.
        m_left = std::max(0.0, std::min(x, m_panOff) / W);
        m_right = std::min(1.0, std::max(x, m_panOff) / W);
        placeOverlays();
        updateFromSelection();
        const double t = std::clamp(x / W, 0.0, 1.0) * m_durationSeconds;
        if (m_player)
            m_player->seekToTime(t, [] {});
        if (m_host)
            m_host->updateFromVideoTime(t);
    }
    showBubble();
    setTimeLabel();
    if (phase == PinchPhase::Ended) {
        hideBubble();
        refreshContextualMenu();
    }
}

// Focuses the note under the tap, or else sets a point or clears the selection, then seeks there
// and shows the time.
void VideoRangeSlider::tap(QPointF viewPoint)
{
    const double W = stripWidth();
    const QPointF sp = toStrip(viewPoint);
    double f = W > 0 ? sp.x() / W : 0;
    QlBookNote *before = focusNote();
    bool changed = false;
    bool hit = false;
    for (size_t i = 0; i < m_notes.size(); ++i) {
        const TimelineNote &e = m_notes[i];
        if (!(e.start * W - 10 <= sp.x() && sp.x() <= e.end * W + 10 && insideStrip(sp)))
            continue;
        QlBookNote *note = noteOfEntry(e);
        if (!note)
            continue;
        hit = true;
        changed = note != focusNote();
        setFocusNote(note);
        f = m_left;
        clock().perform(this, QStringLiteral("delayFocusNote"), 100, [this] { delayFocusNote(); });
        // The search stops at the first note that was not focused before. Where boxes A and B
        // overlap, a tap with A focused passes A and takes B, and the next tap takes A again.
        if (note != before)
            break;
    }
    if (!hit) {
        changed = focusNote() != nullptr;
        if (changed)
            setFocusNote(nullptr);
    }
    setFocus(Qt::OtherFocusReason);
    if (changed && m_host && m_host->isPrimary())
        m_host->refreshNotelineAsync({}, 0.2);
    f = std::clamp(f, 0.0, 1.0);
    if (!hit) {
        if (insideStrip(sp)) {
            // A tap inside the present range keeps it and only seeks; elsewhere on the strip it
            // becomes a point.
            if (!(m_left <= f && f <= m_right))
                setSelection(f, f);
        } else {
            setSelection(1, 0);
        }
    }
    updateFromSelection();
    if (m_player && m_player->oneTimePlay() && !changed) {
        m_lockOneTimePlay = true;
        clock().perform(this, QStringLiteral("delayUnlockOneTimePlay"), 500,
                        [this] { m_lockOneTimePlay = false; });
    }
    if (m_player)
        m_player->seekToTime(f * m_durationSeconds, [] {});
    if (m_host)
        m_host->updateFromVideoTime(f * m_durationSeconds);
    showBubble();
    if (m_left < m_right)
        setTimeLabel();
    else
        setTimeLabelForPos(f * m_durationSeconds);
    // This position lasts only when no range is shown, since placeOverlays() centres the bubble
    // over a shown one.
    m_bubbleX = stripRect().x() + f * W - m_bubble->width() / 2.0;
    placeOverlays();
    clock().perform(this, QStringLiteral("delayHideBubble"), 500, [this] { hideBubble(); });
    refreshContextualMenu();
}

// Prepares the context menu: a click on a note focuses it, a click in a range without a note keeps
// that range, and a click off the strip does nothing.
void VideoRangeSlider::secondaryClick(QPointF viewPoint)
{
    const QPointF sp = toStrip(viewPoint);
    if (!insideStrip(sp))
        return;
    if (QlBookNote *note = noteFromPos(viewPoint)) {
        // The note already focused keeps its place among overlapping boxes.
        QlBookNote *current = focusNote();
        const double W = stripWidth();
        const bool keep = current && std::any_of(m_notes.begin(), m_notes.end(),
                                                 [&](const TimelineNote &e) {
            return e.noteid == current->noteid() && e.start * W - 10 <= sp.x() &&
                   sp.x() <= e.end * W + 10;
        });
        if (!keep) {
            setFocusNote(note);
            if (m_host && m_host->isPrimary())
                m_host->refreshNotelineAsync({}, 0.2);
        }
        setFocus(Qt::OtherFocusReason);
        refreshContextualMenu();
        return;
    }
    const double W = stripWidth();
    const double f = std::clamp(W > 0 ? sp.x() / W : 0.0, 0.0, 1.0);
    const bool inFreshRange = !focusNote() && m_left < m_right && m_left <= f && f <= m_right;
    if (!inFreshRange) {
        // Elsewhere the click does what a tap does there: a point, and its menu.
        tap(viewPoint);
        return;
    }
    setFocus(Qt::OtherFocusReason);
    refreshContextualMenu();
}

// Asks for the note's editor by notification. The single tap of the same gesture also runs and
// refreshes the menu, so an open menu is closed first.
void VideoRangeSlider::doubleTap(QPointF viewPoint)
{
    QlBookNote *note = noteFromPos(viewPoint);
    if (!note || (m_host && m_host->studyMode() > 2))
        return;
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    if (m_player)
        m_player->setOneTimePlay(false);
    QVariantMap info{{QStringLiteral("hasNoteLine"), m_host ? m_host->cardHasNoteLine() : true},
                     {QStringLiteral("autoAddText"), false},
                     {QStringLiteral("noteid"), note->noteid()}};
    info.insert(QStringLiteral("note"), QVariant::fromValue(note));
    postNamed(QStringLiteral("PopupEditNote"), info);
}

// ---- Clip recording ----

void VideoRangeSlider::beginClip()
{
    if (!m_player || m_durationSeconds <= 0)
        return;
    const double W = stripWidth();
    const double t = m_player->currentTime() + m_player->videoOffset();
    const double x = t / m_durationSeconds * W;
    if (x < 0 || x > W || W <= 0)
        return;
    // Recording starts as a point at the play position. The videoOffset() added above turns the
    // player's own time into time in the whole video.
    setSelection(x / W, x / W);
    updateFromSelection();
}

void VideoRangeSlider::updateClip()
{
    if (!m_player || m_durationSeconds <= 0)
        return;
    const double W = stripWidth();
    const double t = m_player->currentTime() + m_player->videoOffset();
    const double x = t / m_durationSeconds * W;
    if (x < 0 || x > W || W <= 0)
        return;
    // The range only grows to the right. Begun at 0.3 and played to 0.5, it stays at 0.5 when the
    // player goes back to 0.4.
    if (x / W > m_left)
        m_right = std::max(m_right, x / W);
    placeOverlays();
    updateFromSelection();
}

void VideoRangeSlider::endClip()
{
    // Takes in the last stretch played before the note is made.
    updateClip();
    highlight();
}

void VideoRangeSlider::playOneTime()
{
    postNamed(QStringLiteral("StopPlayVideo"));
    if (!m_player)
        return;
    // Both limits are set before playing once is turned on, so it does not start with those of an
    // earlier range.
    m_player->setStarttime(leftPosition());
    m_player->setEndtime(rightPosition());
    m_player->setOneTimePlay(true);
}

// ---- Edit actions ----

bool VideoRangeSlider::isSelectionEmpty() const
{
    if (m_left > m_right)
        return true;
    return focusNote() != nullptr;
}

bool VideoRangeSlider::canPerformAction(const QString &action) const
{
    if (m_left > m_right)
        return false;
    // A point is enough for copying, because copy() takes the single frame at the left end.
    if (action == QLatin1String("copy:"))
        return true;
    static const QStringList editing{QStringLiteral("highlightType1:"), QStringLiteral("highlightType2:"),
                                     QStringLiteral("highlightType3:"), QStringLiteral("highlightType4:"),
                                     QStringLiteral("textHighlight:"), QStringLiteral("sketchHighlight:")};
    // A point makes no clip (highlight() refuses it), so only a range offers the note items.
    if (editing.contains(action))
        return m_right > m_left && m_host && m_host->isNoteEditable(nullptr);
    return false;
}

void VideoRangeSlider::copy()
{
    clearPlay();
    const QImage image = currentImage();
    // Without a frame the clipboard keeps what it had.
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png);
    // The clipboard takes ownership of mime, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

QImage VideoRangeSlider::currentImage()
{
    if (m_left > m_right || !m_player)
        return {};
    // The offset is taken off again, the reverse of the sum in beginClip(): with an offset of 30,
    // time 42 on the timeline is 12 for the player.
    return m_player->imageFromTime(leftPosition() - m_player->videoOffset());
}

// The range in view coordinates, with the scroll offset taken off. It may lie partly or wholly
// outside the view, and a point gives a width of zero.
QRectF VideoRangeSlider::currentSelectRect() const
{
    if (m_left > m_right)
        return {};
    const QRectF s = stripRect();
    return QRectF(s.x() + m_left * s.width() - m_offset, s.y(), (m_right - m_left) * s.width(),
                  s.height());
}

} // namespace media
