// SPDX-License-Identifier: AGPL-3.0-or-later
// A note's clip played on its card: the player laid exactly over the clip's picture, moving on
// to the next clip of the card or the card note's audio, following its picture while the card
// scrolls or reloads, and the window's play, stop and close notifications. A note that is no
// playable clip (or a build without a video player) plays or stops its audio instead.
#include "NoteCardView.h"

#include "CardText_p.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/ClipVideoPlayer.h>
#include <platform/media/NotePlayer.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>

namespace {

const QString kClipMark = QStringLiteral("DA3DAVIV");

// Looks at the start position alone and accepts null. This is looser than showsCardClip, which
// also wants the end position marked and three parts in each: a start of the mark plus one part
// passes here but not there.
bool isCardClipNote(QlBookNote *note)
{
    return note && note->startpos().startsWith(kClipMark);
}

// Both positions read as clip strings (marker and at least three parts); times play no part.
bool showsCardClip(QlBookNote *note)
{
    if (!note)
        return false;
    const QStringList s = note->startpos().split(QLatin1Char('|'));
    const QStringList e = note->endpos().split(QLatin1Char('|'));
    return s.size() >= 3 && e.size() >= 3 && s.first() == kClipMark && e.first() == kClipMark;
}

} // namespace

ClipVideoPlayer *NoteCardView::playerView() const
{
    return m_playerView;
}

// Deletion waits for the event loop, so the player is paused and hidden at once. Clearing the
// pointer lets a later call, or a check of m_playerView, see that no player is left.
void NoteCardView::removePlayer()
{
    if (!m_playerView)
        return;
    m_playerView->pause();
    m_playerView->hide();
    m_playerView->deleteLater();
    m_playerView = nullptr;
}

// Lists the container first if it is a clip, then the clips its comments name, in comment order.
// playWithNote uses this order to find which clip follows the current one.
QStringList NoteCardView::clipList(QlBookNote *container) const
{
    QStringList out;
    if (!container)
        return out;
    auto tool = modelTool();
    if (isCardClipNote(container))
        out << container->noteid();
    for (const QVariant &v : container->notes()) {
        const QString id = v.toMap().value(QStringLiteral("noteid")).toString();
        if (!id.isEmpty() && isCardClipNote(tool->getNoteFromId(id)))
            out << id;
    }
    return out;
}

// Shows the clip on its card, or toggles audio when there is no clip to play, when the view is
// painting or editing, or when no video player is available. A clip whose card is not among the
// notes shown does nothing.
void NoteCardView::playWithNote(QlBookNote *note, QlBookNote *container)
{
    if (!note)
        return;
    auto tool = modelTool();
    // The clip: the note itself, a merged note, else its first comment naming a clip note.
    QlBookNote *clip = note;
    // Comments are searched only for a note that is neither a clip nor merged into another. The
    // first clip found wins.
    if (!isCardClipNote(note) && note->groupnoteid().isEmpty()) {
        for (const QVariant &v : note->notes()) {
            const QString id = v.toMap().value(QStringLiteral("noteid")).toString();
            QlBookNote *linked = id.isEmpty() ? nullptr : tool->getNoteFromId(id);
            if (isCardClipNote(linked)) {
                clip = linked;
                break;
            }
        }
    }
    const auto times = DigestTableView::clipOf(clip);
    if (times && !isPainting() && !isEditing() && ClipVideoPlayer::available()) {
        // A merged clip belongs to the card of its group. If the container merely refers to that
        // card, the container is the one on screen and its id is looked for instead.
        // switchReference is called before refNote is read.
        QString cardId = clip->groupnoteid().isEmpty() ? clip->noteid() : clip->groupnoteid();
        if (container) {
            container->switchReference();
            if (container->refNote() && container->refNote()->noteid() == cardId)
                cardId = container->noteid();
        }
        QlBookNote *cardNote = tool->getNoteFromId(cardId);
        int section = -1;
        for (int i = 0; i < m_notes.size(); ++i)
            if (m_notes.at(i)->noteid() == cardId) {
                section = i;
                break;
            }
        if (section < 0)
            return;
        // A second tap on the clip playing, or still starting, stops it.
        if (m_playerView && m_playerView->playingOrStarting() && m_playerView->noteId == clip->noteid()) {
            removePlayer();
            return;
        }
        // Posted before the new player exists, because this view observes the same notification
        // and would otherwise remove the player it is about to show.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopPlayVideo"), this);
        const QRectF rect = rectForLinkNote(clip);
        const QString path = tool->getBookURLFromMd5(clip->bookmd5());
        const bool online = QFileInfo(path).suffix().toLower() == QLatin1String("cvvlink");
        ClipVideoPlayer *player = ClipVideoPlayer::create(online, viewport());
        if (!player)
            return;
        player->setGeometry(rect.toRect());
        player->setAccessibleName(QCoreApplication::translate("NoteCardView", "Video clip"));
        player->setUrlNote(path, clip);
        player->starttime = times->start;
        player->endtime = times->end;
        QlBookNote *shown = noteForSection(section);
        player->maskMode = shown && shown->flashcard() && m_maskOptions.maskEmphasisRect ? 2 : 0;
        player->noteId = clip->noteid();
        // The following clip comes from the card's list. Only when none is left does the player
        // receive the card's audio, so the audio comes after the last clip.
        player->nextNoteId = DigestTableView::nextClipOf(clipList(cardNote), clip->noteid());
        player->nextContainerNoteId = container ? container->noteid() : QString();
        player->noAutoClose = true;
        if (player->nextNoteId.isEmpty() && cardNote)
            player->audioLst = cardNote->getAudioLst();
        auto *shadow = new QGraphicsDropShadowEffect(player);
        shadow->setBlurRadius(10);
        shadow->setOffset(5, 5);
        // The theme's shadow at 0.8 of its strength: the Gray theme's is black, every other a
        // mid grey that plain black would darken.
        QColor shade = AppDelegate::themeColor(QlTheme::Role::Shadow);
        shade.setAlphaF(shade.alphaF() * 0.8);
        shadow->setColor(shade);
        player->setGraphicsEffect(shadow);
        player->refreshStrokes();
        player->createAudioController();
        player->play();
        // With an empty rectangle the picture has no place on screen. The player is then started
        // but kept hidden, and refreshPlayer shows it once its row has a picture again.
        player->setVisible(rect.width() > 0 && rect.height() > 0);
        player->raise();
        // Any player still there is removed only now that the new one is running, and before
        // m_playerView is overwritten, since the pointer is the sole handle removePlayer has.
        removePlayer();
        m_playerView = player;
        // A delayed close requested for the previous clip would otherwise fire on this one if it
        // happened not to be playing at that moment.
        DelayedCall::cancel(this, QStringLiteral("delayCloseNoteVideo"));
        return;
    }
    // No clip to play here: the note's audio starts, or stops when it is playing.
    removePlayer();
    const QStringList audio = clip->getAudioLst();
    NotePlayer &audioPlayer = NotePlayer::sharedInstance();
    auto load = [tool](const QString &hash) { return tool ? tool->getMediaFromHash(hash) : QByteArray(); };
    const QString current = audioPlayer.currentPlay();
    // While something plays, a note without audio passes that very item on, which stops it, and a
    // note whose list contains it passes its whole list. If the note has other audio, the call
    // below starts that instead.
    if (!current.isEmpty() && (audio.isEmpty() || audio.contains(current))) {
        audioPlayer.playStopAudioList(audio.isEmpty() ? QStringList{current} : audio, clip->noteid(), load);
        return;
    }
    if (!audio.isEmpty())
        audioPlayer.playStopAudioList(audio, clip->noteid(), load);
}

// Gives the clip's picture in viewport coordinates. Rows without a cell or picture are passed
// over, so if the excerpt row is scrolled out, a comment showing the same clip can still supply
// the rectangle. An empty result makes callers hide the player.
QRectF NoteCardView::rectForLinkNote(QlBookNote *note)
{
    if (!note)
        return {};
    auto pictureOf = [this](TableIndex index) -> QRectF {
        auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(index));
        if (!cell || cell->paintDic.isEmpty())
            return {};
        return cell->pictureRect().translated(cell->mapTo(viewport(), QPoint()));
    };
    for (int i = 0; i < m_notes.size(); ++i) {
        QlBookNote *n = m_notes.at(i);
        if (n->noteid() == note->noteid()) {
            const QRectF r = pictureOf({i, 1});
            if (!r.isNull())
                return r;
        }
        const QVariantList comments = n->notes();
        for (int j = 0; j < comments.size(); ++j) {
            if (comments.at(j).toMap().value(QStringLiteral("noteid")).toString() != note->noteid())
                continue;
            // The excerpt is row 1 and comments start at row 2, so comment 0 is looked up in row
            // 2.
            const QRectF r = pictureOf({i, j + 2});
            if (!r.isNull())
                return r;
        }
    }
    return {};
}

// True only for a point inside the drawn picture, not just in its row, and only if the note behind
// that picture is a clip. Row 1 stands for the note itself, later rows for the note their comment
// names, and the row for adding a comment has none.
bool NoteCardView::isClickingVideo(QPointF viewportPoint)
{
    const TableIndex index = indexAt(viewportPoint.toPoint());
    QlBookNote *note = noteForSection(index.section);
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(index));
    if (!note || !cell || cell->paintDic.isEmpty())
        return false;
    const QRectF picture = cell->pictureRect().translated(cell->mapTo(viewport(), QPoint()));
    if (!picture.contains(viewportPoint))
        return false;
    QlBookNote *shown = nullptr;
    if (index.row == 1) {
        shown = note;
    } else if (index.row >= 2 && index.row < note->notes().size() + 2) {
        const QString id = note->notes().at(index.row - 2).toMap().value(QStringLiteral("noteid")).toString();
        shown = id.isEmpty() ? nullptr : modelTool()->getNoteFromId(id);
    }
    return showsCardClip(shown);
}

// Lays the player over its picture again. It is removed if its clip has disappeared or lost its
// times, or if painting or editing has begun.
void NoteCardView::refreshPlayer(bool scrolling)
{
    if (!m_playerView)
        return;
    QlBookNote *clip = modelTool()->getNoteFromId(m_playerView->noteId);
    const auto times = DigestTableView::clipOf(clip);
    if (!clip || !times || isPainting() || isEditing()) {
        removePlayer();
        return;
    }
    const QString cardId = clip->groupnoteid().isEmpty() ? clip->noteid() : clip->groupnoteid();
    for (QlBookNote *n : std::as_const(m_notes)) {
        if (n->noteid() != cardId)
            continue;
        const QRectF rect = rectForLinkNote(clip);
        m_playerView->setGeometry(rect.toRect());
        // Scrolling changes the position only. On other refreshes the end time is taken over at
        // once, but the start time waits until the player is not playing, so a running clip keeps
        // the start it was given.
        if (!scrolling) {
            if (!m_playerView->playing())
                m_playerView->starttime = times->start;
            m_playerView->endtime = times->end;
        }
        m_playerView->setVisible(rect.width() > 0 && rect.height() > 0);
        m_playerView->raise();
    }
}

// Acts only in the view that is its host's current note editor, and not in a popover.
void NoteCardView::stopPlayVideo()
{
    if (m_popoverMode || m_host->noteEditor() != this)
        return;
    removePlayer();
}

void NoteCardView::observeVideoNotifications()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // A sender of another window, a view or not, never steers this card's player.
    auto fromInside = [this](const Notification &n) { return CheckNotify::checkNotifyPane(this, &n); };
    center->addObserver(this, QStringLiteral("PlayNoteVideo"), nullptr, [this, fromInside](const Notification &n) {
        // Several card views may observe this notification, so only the host's current editor
        // outside a popover answers it.
        if (m_popoverMode || !fromInside(n) || m_host->noteEditor() != this)
            return;
        auto tool = modelTool();
        QlBookNote *note = tool->getNoteFromId(n.userInfo.value(QStringLiteral("noteid")).toString());
        QlBookNote *container = tool->getNoteFromId(n.userInfo.value(QStringLiteral("containerid")).toString());
        if (note)
            playWithNote(note, container);
    });
    center->addObserver(this, QStringLiteral("StopPlayVideo"), nullptr,
                        [this](const Notification &) { stopPlayVideo(); });
    center->addObserver(this, QStringLiteral("CloseNoteVideo"), nullptr, [this, fromInside](const Notification &n) {
        if (!fromInside(n))
            return;
        const double delay = n.userInfo.value(QStringLiteral("delay")).toDouble();
        // The delay arrives in seconds and is passed on in milliseconds, so 1.5 becomes 1500, and
        // a missing value becomes 0. Whether the clip is playing is checked when the time is up,
        // so one started again meanwhile stays open.
        DelayedCall::perform(this, QStringLiteral("delayCloseNoteVideo"), int(delay * 1000), [this] {
            if (m_playerView && !m_playerView->playing())
                removePlayer();
        });
    });
    // The player is a child of the viewport and not of a row, so it has to be moved along each
    // time the rows scroll.
    connect(this, &VirtualTableView::didScroll, this, [this] { refreshPlayer(true); });
}
