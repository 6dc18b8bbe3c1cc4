// SPDX-License-Identifier: AGPL-3.0-or-later
// Video notes in the list: a clip's times from the note's positions, the chain of clips a row
// plays one after another, and the player over the row that plays them. A note without a
// valid clip plays its audio comments instead.
#include "DigestTableView.h"
#include "DigestTableViewCell.h"

#include <app/CheckNotify.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NotePlayer.h>

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>

namespace {

// First field of both positions of a video note. parseClip demands it in the start and the end,
// while isVideoNote looks at the start alone.
const QString kVideoMark = QStringLiteral("DA3DAVIV");

} // namespace

// Splits each position at '|' into the mark, a length and a fraction of that length; further
// fields are ignored. With 200 and 0.25 in the start and 200 and 0.5 in the end, the clip runs
// from 50 to 100 with duration 200. Too few fields, a wrong mark or an unreadable number gives
// nullopt.
std::optional<DigestTableView::ClipTimes> DigestTableView::parseClip(const QString &startpos, const QString &endpos)
{
    const QStringList s = startpos.split(QLatin1Char('|'));
    const QStringList e = endpos.split(QLatin1Char('|'));
    if (s.size() < 3 || e.size() < 3 || s.at(0) != kVideoMark || e.at(0) != kVideoMark)
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
    const double d1 = s.at(1).toDouble(&ok1);
    const double f1 = s.at(2).toDouble(&ok2);
    const double d2 = e.at(1).toDouble(&ok3);
    const double f2 = e.at(2).toDouble(&ok4);
    if (!ok1 || !ok2 || !ok3 || !ok4)
        return std::nullopt;
    ClipTimes clip;
    clip.duration = d1;
    clip.start = d1 * f1;
    clip.end = d2 * f2;
    if (!(clip.end > clip.start))
        return std::nullopt;
    return clip;
}

// Tests the prefix alone, so a note can count as a video note while clipOf still returns nothing
// for it. Null is allowed and gives false, which lets callers pass a failed lookup straight in.
bool DigestTableView::isVideoNote(QlBookNote *note)
{
    return note && note->startpos().startsWith(kVideoMark);
}

std::optional<DigestTableView::ClipTimes> DigestTableView::clipOf(QlBookNote *note)
{
    if (!note)
        return std::nullopt;
    return parseClip(note->startpos(), note->endpos());
}

// The row's own clip comes first, then its linked video notes in the order of notes(). Membership
// depends on the mark, not on valid times. A null row gives an empty list.
QStringList DigestTableView::videoPlayList(QlBookNote *rowNote) const
{
    QStringList out;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!rowNote || !tool)
        return out;
    if (isVideoNote(rowNote))
        out << rowNote->noteid();
    for (const QVariant &v : rowNote->notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
            continue;
        const QString id = c.value(QStringLiteral("noteid")).toString();
        if (isVideoNote(tool->getNoteFromId(id)))
            out << id;
    }
    return out;
}

// For the list A, B, C the clip after B is C, and after C there is none. An empty result also
// covers an id that is not in the list and a list with a single clip.
QString DigestTableView::nextClipOf(const QStringList &playList, const QString &noteid)
{
    const qsizetype at = playList.indexOf(noteid);
    if (playList.size() < 2 || at < 0 || at + 1 >= playList.size())
        return {};
    return playList.at(at + 1);
}

// The result has three outcomes for playWithNote: act false means do nothing, act true without a
// clip leads to the audio comments, and act true with a clip means play it. rowNote and next are
// filled in for the last case only, and nothing is started here.
DigestTableView::VideoPlan DigestTableView::planVideo(QlBookNote *note, QlBookNote *container) const
{
    VideoPlan plan;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!note || !tool || maskMode || isEditing() || m_foldScale < 1)
        return plan;
    QlBookNote *v = note;
    // A note that is neither a video note nor merged into a group lets its first linked video note
    // stand in for it. The search ends at the first mark, even if that clip's times turn out
    // invalid.
    if (!isVideoNote(note) && note->groupnoteid().isEmpty()) {
        for (const QVariant &c : note->notes()) {
            const QVariantMap m = c.toMap();
            if (m.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
                continue;
            QlBookNote *linked = tool->getNoteFromId(m.value(QStringLiteral("noteid")).toString());
            if (isVideoNote(linked)) {
                v = linked;
                break;
            }
        }
    }
    plan.act = true;
    plan.clipNote = v->noteid();
    plan.clip = clipOf(v);
    if (!plan.clip)
        return plan;
    // A merged note is drawn in the row of its group, so the group's id names the row. If the
    // container's reference is that row, the container's own row takes its place.
    QString rowId = v->groupnoteid().isEmpty() ? v->noteid() : v->groupnoteid();
    if (container) {
        container->switchReference();
        if (container->refNote() && container->refNote()->noteid() == rowId)
            rowId = container->noteid();
    }
    plan.rowNote = rowId;
    QlBookNote *row = tool->getNoteFromId(rowId);
    plan.next = nextClipOf(videoPlayList(row), v->noteid());
    // Audio is attached only when no clip follows, so the row's audio comments belong to the end
    // of the chain and not to every clip in it.
    if (plan.next.isEmpty() && row)
        plan.audioLst = row->getAudioLst();
    return plan;
}

void DigestTableView::observeVideo()
{
    auto *center = NotificationCenter::defaultCenter();
    // A player of another list, map or pane does not steer this one.
    auto ours = [this](const Notification &n) { return CheckNotify::checkNotifyPane(this, &n); };
    center->addObserver(this, QStringLiteral("PlayNoteVideo"), nullptr,
                        [this, ours](const Notification &n) {
                            const std::shared_ptr<QlModelTool> tool = modelTool();
                            if (!ours(n) || !tool)
                                return;
                            QlBookNote *note = tool->getNoteFromId(
                                n.userInfo.value(QStringLiteral("noteid")).toString());
                            const QString cid = n.userInfo.value(QStringLiteral("containerid")).toString();
                            if (note)
                                playWithNote(note, cid.isEmpty() ? nullptr : tool->getNoteFromId(cid));
                        });
    // Has no pane check, unlike its neighbours: playWithNote posts this notification to stop the
    // players of other lists too.
    center->addObserver(this, QStringLiteral("StopPlayVideo"), nullptr,
                        [this](const Notification &) { stopPlayVideo(); });
    center->addObserver(this, QStringLiteral("CloseNoteVideo"), nullptr,
                        [this, ours](const Notification &n) {
                            if (!ours(n))
                                return;
                            // The delay arrives in seconds and is scheduled in milliseconds: 0.5
                            // becomes 500, and a negative value becomes 0. playWithNote cancels
                            // the call by its name, so the two strings must match.
                            const double delay = n.userInfo.value(QStringLiteral("delay")).toDouble();
                            DelayedCall::perform(this, QStringLiteral("delayCloseNoteVideo"),
                                                 int(std::max(0.0, delay) * 1000),
                                                 [this] { delayCloseNoteVideo(); });
                        });
    // Scrolling just moves the player along, while a reload may have changed the note, so its clip
    // times are read again.
    connect(this, &VirtualTableView::didScroll, this, [this] { refreshPlayer(true); });
    connect(this, &DigestTableView::loaded, this, [this] {
        DelayedCall::perform(this, QStringLiteral("refreshPlayer"), 200, [this] { refreshPlayer(false); });
    });
}

void DigestTableView::stopPlayVideo()
{
    if (!m_playerView)
        return;
    ClipVideoPlayer *player = m_playerView;
    // Cleared before the player is touched, so a call that comes back here during pause() finds no
    // player. deleteLater() keeps the object alive until control returns to the event loop.
    m_playerView = nullptr;
    player->pause();
    player->hide();
    player->deleteLater();
}

// Looks at the state again when the delay runs out, so a player that is playing by then stays
// open.
void DigestTableView::delayCloseNoteVideo()
{
    if (m_playerView && !m_playerView->playing())
        stopPlayVideo();
}

// Searches the visible rows only and returns an invalid rectangle when none shows the clip. The
// cell's rectangle is moved into viewport coordinates, the player's parent, and rounded outwards:
// x 10.5 with width 20 becomes x 10 with width 21.
QRect DigestTableView::playerFrameFor(QlBookNote *clipNote, const QString &rowNote) const
{
    for (QWidget *w : visibleRowWidgets()) {
        auto *cell = qobject_cast<DigestTableViewCell *>(w);
        if (!cell || !cell->note() || cell->note()->noteid() != rowNote)
            continue;
        const QRectF r = cell->rectForLinkNote(clipNote);
        if (r.isEmpty())
            continue;
        return r.translated(cell->mapTo(viewport(), QPoint())).toAlignedRect();
    }
    return {};
}

// Closes the player when its note has lost its valid clip or when editing or masking begins. A row
// scrolled out of sight merely hides it, so a later call can show it again.
void DigestTableView::refreshPlayer(bool positionOnly)
{
    if (!m_playerView)
        return;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *v = tool ? tool->getNoteFromId(m_playerView->noteId) : nullptr;
    const std::optional<ClipTimes> clip = clipOf(v);
    if (!clip || isEditing() || maskMode) {
        stopPlayVideo();
        return;
    }
    // v cannot be null here, since clipOf(nullptr) yields no clip and the check above has already
    // returned.
    const QString rowId = v->groupnoteid().isEmpty() ? v->noteid() : v->groupnoteid();
    QRect frame = playerFrameFor(v, rowId);
    // A clip started over a reference row stays over it.
    if (!frame.isValid() && !m_playerView->nextContainerNoteId.isEmpty())
        frame = playerFrameFor(v, m_playerView->nextContainerNoteId);
    if (!frame.isValid()) {
        m_playerView->hide();
        return;
    }
    m_playerView->setGeometry(frame);
    if (!positionOnly) {
        m_playerView->starttime = clip->start;
        m_playerView->endtime = clip->end;
    }
    m_playerView->show();
    m_playerView->raise();
}

// Returns true when the request had an effect, which includes stopping what was playing, and false
// when nothing was started or stopped for it.
bool DigestTableView::playWithNote(QlBookNote *note, QlBookNote *container)
{
    const VideoPlan plan = planVideo(note, container);
    if (!plan.act)
        return false;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (plan.clip) {
        QlBookNote *v = tool->getNoteFromId(plan.clipNote);
        // Only a row of the list plays a clip: its own or a merged one.
        if (!v || !m_noteMap.contains(plan.rowNote))
            return false;
        // A second request for the clip playing, or still starting, stops it.
        if (m_playerView && m_playerView->playingOrStarting() && m_playerView->noteId == plan.clipNote) {
            stopPlayVideo();
            return true;
        }
        // While the document plays its video the list's clips keep still.
        if (m_host->documentVideoPlaying())
            return false;
        // A true result from the host ends the request here, before any player is stopped or
        // created by this list.
        if (m_host->displayMode() != 0 && m_host->handOverVideo(plan.clipNote))
            return true;
        // Every player of the process stops, this list's own among them.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopPlayVideo"), this);
        const QString path = tool->getBookURLFromMd5(v->bookmd5());
        const bool online =
            QFileInfo(path).suffix().compare(QLatin1String("cvvlink"), Qt::CaseInsensitive) == 0;
        ClipVideoPlayer *player = ClipVideoPlayer::create(online, viewport());
        if (!player)
            return false; // no video playback in this program
        player->setAccessibleName(tr("Video clip"));
        player->setUrlNote(path, v);
        player->starttime = plan.clip->start;
        player->endtime = plan.clip->end;
        player->maskMode = (deckMode() ? maskEmphasisRect : emphasisAsCloze) ? 2 : 0;
        player->noteId = v->noteid();
        player->nextNoteId = plan.next;
        player->nextContainerNoteId = container ? container->noteid() : QString();
        if (plan.next.isEmpty())
            player->audioLst = plan.audioLst;
        auto *shadow = new QGraphicsDropShadowEffect(player);
        shadow->setBlurRadius(10);
        shadow->setOffset(5, 5);
        shadow->setColor(QColor(0, 0, 0, 204));
        player->setGraphicsEffect(shadow);
        m_playerView = player;
        const QRect frame = playerFrameFor(v, plan.rowNote);
        player->setGeometry(frame);
        // With the row out of view the player starts hidden but still plays; refreshPlayer shows
        // it once the row has a frame.
        player->setVisible(frame.isValid());
        player->raise();
        player->refreshStrokes();
        player->play();
        // A close still pending from an earlier clip would otherwise run against this new player.
        DelayedCall::cancel(this, QStringLiteral("delayCloseNoteVideo"));
        return true;
    }
    stopPlayVideo();
    // A note without a valid clip plays its audio comments; a second request stops them.
    const QStringList audio = note->getAudioLst();
    NotePlayer &player = NotePlayer::sharedInstance();
    // Captures the shared pointer by value, so the model tool lives as long as the loader does.
    auto load = [tool](const QString &hash) { return tool ? tool->getMediaFromHash(hash) : QByteArray(); };
    const QString current = player.currentPlay();
    if (!current.isEmpty()) {
        player.stopPlay();
        // With "a" playing, a request for the list a, b just stops it, while a list without "a"
        // replaces it and starts at once.
        if (!audio.isEmpty() && !audio.contains(current))
            player.playStopAudioList(audio, note->noteid(), load);
        return true;
    }
    if (audio.isEmpty())
        return false;
    return player.playStopAudioList(audio, note->noteid(), load);
}
