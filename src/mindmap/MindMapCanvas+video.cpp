// SPDX-License-Identifier: AGPL-3.0-or-later
// Playing a note's video clip in place over its node: the player follows the node, chains to
// the node's next clip and closes after the end; a note without a clip plays its audio.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MapClip.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/ClipVideoPlayer.h>
#include <platform/media/NotePlayer.h>

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>

namespace mindmap {

namespace {

// The clips a node plays in turn: its own note when it is one, then the clips its merged
// comments point to.
QStringList clipList(QlModelTool *tool, QlBookNote *o)
{
    QStringList out;
    if (!o)
        return out;
    if (MapClip::isClip(o))
        out << o->noteid();
    for (const QVariant &v : o->comments()) {
        const QVariantMap c = v.toMap();
        const QString id = c.value(QStringLiteral("noteid")).toString();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote") || id.isEmpty())
            continue;
        if (MapClip::isClip(tool->getNoteFromId(id)))
            out << id;
    }
    return out;
}

} // namespace

// Null when no clip is open, since stopPlayVideo() clears the pointer as soon as it retires the
// player.
ClipVideoPlayer *MindMapCanvas::playerView() const
{
    return m_playerView.data();
}

// Each handler captures this, so they are registered with the canvas as observer and the
// destructor takes them all off by that same key.
void MindMapCanvas::observeVideo()
{
    auto *center = NotificationCenter::defaultCenter();
    // A player of another list, map or pane does not steer this one.
    auto ours = [this](const Notification &n) { return CheckNotify::checkNotifyPane(this, &n); };
    center->addObserver(this, QStringLiteral("PlayNoteVideo"), nullptr,
                        [this, ours](const Notification &n) {
                            if (!ours(n) || !m_parentScrollView)
                                return;
                            std::shared_ptr<QlModelTool> tool = m_parentScrollView->dbTool();
                            QlBookNote *note = tool->getNoteFromId(
                                n.userInfo.value(QStringLiteral("noteid")).toString());
                            const QString cid =
                                n.userInfo.value(QStringLiteral("containerid")).toString();
                            // The container is optional: without a containerid the note is played
                            // on its own node. A noteid that finds no note ends the request here.
                            QlBookNote *container = cid.isEmpty() ? nullptr : tool->getNoteFromId(cid);
                            if (note)
                                playWithNote(note, container);
                        });
    // No pane check here, unlike its neighbours: a StopPlayVideo from any canvas stops this one's
    // player, which is how playWithNote() keeps a single clip running across canvases.
    center->addObserver(this, QStringLiteral("StopPlayVideo"), nullptr,
                        [this](const Notification &) { stopPlayVideo(); });
    center->addObserver(this, QStringLiteral("CloseNoteVideo"), nullptr,
                        [this, ours](const Notification &n) {
                            // A notification without a delay reads as 0, so the close is then
                            // scheduled with no wait.
                            if (ours(n))
                                closeNoteVideo(n.userInfo.value(QStringLiteral("delay")).toDouble());
                        });
    center->addObserver(this, QStringLiteral("RefreshNoteAnnotation"), nullptr,
                        [this](const Notification &n) {
                            if (!CheckNotify::checkNotifyObject(this, &n))
                                return;
                            QSet<QString> ids;
                            const QVariant v = n.userInfo.value(QStringLiteral("noteIdSet"));
                            for (const QString &id : v.toStringList())
                                ids.insert(id);
                            refreshNoteAnnotation(ids);
                        });
}

// The order matters: playback is paused and the widget hidden at once, while deleteLater() leaves
// the object alive until the event loop runs, so a call made from inside the player does not
// return into freed memory. Clearing the pointer straight away lets code that runs meanwhile see
// that no player is open.
void MindMapCanvas::stopPlayVideo()
{
    if (!m_playerView)
        return;
    m_playerView->pause();
    m_playerView->hide();
    m_playerView->deleteLater();
    m_playerView = nullptr;
}

void MindMapCanvas::closeNoteVideo(double delaySeconds)
{
    // Seconds become whole milliseconds, so 1.5 gives 1500. The call's name is the handle by which
    // playWithNote() cancels it; both places must spell it alike.
    DelayedCall::perform(this, QStringLiteral("delayCloseNoteVideo"), int(delaySeconds * 1000),
                         [this] { delayCloseNoteVideo(); });
}

void MindMapCanvas::delayCloseNoteVideo()
{
    // Asked again when the delay is over: if a clip is playing by then, the player stays.
    if (m_playerView && !m_playerView->playing())
        stopPlayVideo();
}

// m_playerRect is in canvas units and stays untouched by zoom, so this can be run again at each
// new scale. toAlignedRect() rounds outwards: a rect at (10, 10) sized 33 x 20 at zoom 1.5 becomes
// (15, 15) sized 49.5 x 30, and the widget gets 50 x 30. Raising it keeps it above the tiles and
// the overlay, which are children of the same canvas.
void MindMapCanvas::placePlayer()
{
    if (!m_playerView)
        return;
    const double z = zoomScale();
    m_playerView->setGeometry(QRectF(m_playerRect.topLeft() * z, m_playerRect.size() * z)
                                  .toAlignedRect());
    m_playerView->refreshAfterZoom(z);
    m_playerView->raise();
}

// Works in three stages: choose the clip v that stands for n, find the node k that shows it, then
// open a player over that node. When v is not playable it falls through to the audio at the end.
// c, when given, is the container whose node may show the clip instead.
void MindMapCanvas::playWithNote(QlBookNote *n, QlBookNote *c)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv || !n)
        return;
    // A topic flagged in QuestionModeMap plays neither video nor audio.
    if (QlModelTool::getUiStatus()
            .value(QStringLiteral("QuestionModeMap"))
            .toMap()
            .value(sv->currTopic())
            .toBool())
        return;
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    QlBookNote *v = n;
    // A note that is no clip itself and belongs to no group lends its place to the first clip
    // among its linked comments; later ones are reached through the chain of next clips.
    if (!MapClip::isClip(n) && n->groupnoteid().isEmpty()) {
        for (const QVariant &e : n->comments()) {
            const QVariantMap m = e.toMap();
            if (m.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
                continue;
            QlBookNote *linked = tool->getNoteFromId(m.value(QStringLiteral("noteid")).toString());
            if (MapClip::isClip(linked)) {
                v = linked;
                break;
            }
        }
    }
    if (MapClip::playableClip(v)) {
        // A merged note has no node of its own, so its group's id names the node. If the container
        // refers to that very note, the container's node is the one on this map.
        QString k = v->groupnoteid().isEmpty() ? v->noteid() : v->groupnoteid();
        if (c && c->refNote() && c->refNote()->noteid() == k)
            k = c->noteid();
        QlBookNote *o = tool->getNoteFromId(k);
        const QStringList clips = clipList(tool.get(), o);
        QString next;
        const qsizetype at = clips.indexOf(v->noteid());
        // For clips A, B, C and v = B, at is 1 and next is C. For C, or when v is not in the list
        // (at is -1), next stays empty and the chain ends.
        if (clips.size() >= 2 && at >= 0 && at + 1 < clips.size())
            next = clips.at(at + 1);
        MindMapNote *node = nullptr;
        for (const NodePtr &p : m_notes)
            if (p->noteid() == k) {
                node = p.get();
                break;
            }
        // Without a node on this canvas there is nowhere to place the player, so a running one is
        // left as it is.
        if (!node)
            return;
        // Asking again for the clip that is already playing or starting works as a toggle and
        // closes it.
        if (m_playerView && m_playerView->playingOrStarting() && m_playerView->noteId == v->noteid()) {
            stopPlayVideo();
            return;
        }
        MapBoardHost *host = MapBoardHost::installed();
        if (host->documentVideoPlaying(sv))
            return;
        // With a display mode above 0 the host is offered the clip first; if it takes it, no
        // player opens over the node.
        if (host->displayMode(sv) > 0 && host->handOverVideo(sv, v->noteid()))
            return;
        // Must come before the new player is stored in m_playerView: this canvas observes the
        // notification too and would stop that player.
        postToCanvas(QStringLiteral("StopPlayVideo"), {});
        const QString path = tool->getBookURLFromMd5(v->bookmd5());
        const bool online = QFileInfo(path).suffix().compare(QLatin1String("cvvlink"),
                                                              Qt::CaseInsensitive) == 0;
        ClipVideoPlayer *player = ClipVideoPlayer::create(online, this);
        if (!player)
            return; // no video playback in this build: nothing is shown
        player->setAccessibleName(tr("Video clip"));
        m_playerRect = node->rectForLinkNote(v);
        player->setUrlNote(path, v);
        MapClip::clipTime(v->startpos(), &player->starttime);
        MapClip::clipTime(v->endpos(), &player->endtime);
        player->noteId = v->noteid();
        player->nextNoteId = next;
        player->nextContainerNoteId = c ? c->noteid() : QString();
        // Only the last clip of a chain carries the node's audio list, so the audio is not
        // attached to clips that still have a successor.
        if (next.isEmpty() && o)
            player->audioLst = o->getAudioLst();
        auto *shadow = new QGraphicsDropShadowEffect(player);
        shadow->setBlurRadius(16);
        shadow->setOffset(8, 8);
        // The theme's shadow, so a dark theme's player does not sit in a grey cloud.
        shadow->setColor(AppDelegate::themeColor(QlTheme::Role::Shadow));
        player->setGraphicsEffect(shadow);
        // Stored before placePlayer(), which works on m_playerView and does nothing while it is
        // null.
        m_playerView = player;
        placePlayer();
        player->refreshStrokes();
        player->show();
        player->play();
        // show() has just made the widget visible, so a node that is hidden at this moment must
        // hide its player again.
        player->setVisible(!node->isHidden());
        // A close still pending from the previous clip would otherwise take down this player if it
        // fired before playback had begun.
        DelayedCall::cancel(this, QStringLiteral("delayCloseNoteVideo"));
        return;
    }
    // No playable clip. If nothing of this note's audio is current, its whole list is started; if
    // one of its recordings is, or the note has none while something else plays, the call goes to
    // that current recording. With audio {a, b}: current x starts the list, current a is passed to
    // playStopAudio(). The lambdas hold the shared tool, so it outlives this call.
    stopPlayVideo();
    const QStringList audio = v->getAudioLst();
    NotePlayer &audioPlayer = NotePlayer::sharedInstance();
    const QString playing = audioPlayer.currentPlay();
    if (!audio.isEmpty() && !audio.contains(playing))
        audioPlayer.playStopAudioList(audio, v->noteid(), [tool](const QString &hash) {
            return tool->getMediaFromHash(hash);
        });
    else if (!playing.isEmpty())
        audioPlayer.playStopAudio(playing, v->noteid(), [tool](const QString &hash) {
            return tool->getMediaFromHash(hash);
        });
}

// Brings an open player back in line with its note after the map changed: it closes when the note
// is gone or no longer playable, otherwise it follows the node's new place and visibility.
void MindMapCanvas::refreshPlayer()
{
    if (!m_playerView)
        return;
    MindMapScrollView *sv = m_parentScrollView;
    std::shared_ptr<QlModelTool> tool = sv ? sv->dbTool() : nullptr;
    QlBookNote *v = tool ? tool->getNoteFromId(m_playerView->noteId) : nullptr;
    if (!v || !MapClip::playableClip(v)) {
        stopPlayVideo();
        return;
    }
    const QString k = v->groupnoteid().isEmpty() ? v->noteid() : v->groupnoteid();
    for (const NodePtr &p : m_notes) {
        if (p->noteid() != k)
            continue;
        m_playerRect = p->rectForLinkNote(v);
        placePlayer();
        m_playerView->setVisible(!p->isHidden());
        // The start time is left alone during playback, while the end time is updated in either
        // case.
        if (!m_playerView->playing())
            MapClip::clipTime(v->startpos(), &m_playerView->starttime);
        MapClip::clipTime(v->endpos(), &m_playerView->endtime);
    }
}

void MindMapCanvas::refreshNoteAnnotation(const QSet<QString> &noteids)
{
    // Loops over a copy, which also holds the nodes themselves, so a change to m_notes during a
    // refresh cannot invalidate the loop.
    for (const NodePtr &p : std::vector<NodePtr>(m_notes)) {
        if (!noteids.contains(p->noteid()))
            continue;
        p->refreshInPlace();
        for (MindMapNote *other : refNotesFromNote(p.get()))
            if (other != p.get())
                other->refreshInPlace();
    }
    if (m_tiledView)
        m_tiledView->setNeedsDisplay();
}

// Starts from the note that node's own note refers to, or from its own note if it refers to none,
// and gathers the nodes of that note and of the others the tool lists for it. The result can
// include node itself, which is why refreshNoteAnnotation() skips it. Notes are compared by
// pointer, not by id.
std::vector<MindMapNote *> MindMapCanvas::refNotesFromNote(MindMapNote *node) const
{
    std::vector<MindMapNote *> out;
    QlBookNote *own = node ? node->note() : nullptr;
    QlBookNote *b = own && own->refNote() ? own->refNote() : own;
    if (!b)
        return out;
    QList<QlBookNote *> notes{b};
    if (QlModelTool *tool = node->dbTool())
        notes << tool->getNotesByEvernoteIdExcludeFlashcard(b->noteid(), true);
    for (QlBookNote *n : notes)
        for (const NodePtr &p : m_notes)
            if (p->note() == n)
                out.push_back(p.get());
    return out;
}

// A link with a missing or hidden end does not count. A summary link counts only when its source
// has no parent or its target lies outside that parent's subtree; other links count as soon as
// both ends show.
bool MindMapCanvas::hasLinks() const
{
    for (const LinkPtr &l : m_links) {
        if (!l->srcNote || !l->dstNote || l->srcNote->isHidden() || l->dstNote->isHidden())
            continue;
        if (!l->summary || !l->srcNote->parentNote() ||
            !l->dstNote->isDescendantOfNote(l->srcNote->parentNote()))
            return true;
    }
    return false;
}

} // namespace mindmap
