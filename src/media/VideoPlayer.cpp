// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoPlayer.h"
#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>
#include "AudioControlView.h"
#include "QlAudioPlayer.h"

#include <app/AppDelegate.h>
#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/QlWidgetHost.h>

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace media {

namespace {

// Carries the parts of a video player that need no decoder: the shared playback rate, pictures for
// sound-only media, lookups of a note's masks and strokes, the end of a clip and the control bar.
// A concrete player calls endClip() when its clip runs out and hands the answer to
// closeAfterClip(). The rate, the clip follower and the online player hooks live in function-local
// statics, so they are common to the whole process and exist from their first use.
const QString kRateKey = QStringLiteral("quillon_videorate");

// `read` tells a rate already taken from the defaults from one never looked up; a value of 1 could
// mean either.
struct LockedRate
{
    double value = 1;
    bool read = false;
};

LockedRate &lockedRate()
{
    static LockedRate rate;
    return rate;
}

} // namespace

VideoPlayer::VideoPlayer(QWidget *parent) : ClipVideoPlayer(parent)
{
    // With no model tool the answer is false, so endClip() treats the clip as the last one.
    hasNote = [](const QString &id) {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        return tool && tool->getNoteFromId(id) != nullptr;
    };
    playAudioList = [](const QStringList &hashes, const QString &noteid) {
        // The model tool is looked up again for each hash instead of being captured here; once it
        // is gone, a hash gives empty bytes.
        QlAudioPlayer::sharedInstance()->playStopAudioList(hashes, noteid, [](const QString &h) {
            std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
            return tool ? tool->getMediaFromHash(h) : QByteArray();
        });
    };
}

VideoPlayer::~VideoPlayer()
{
    // Observers added by a subclass capture the player, as those in VideoPlayerView do, so they
    // must not outlive it.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The bar usually belongs to the player's parent, so Qt would not delete it along with the
    // player. If the parent deleted it first, the QPointer is already null and this does nothing.
    delete m_bar.data();
}

double VideoPlayer::lockRate()
{
    LockedRate &r = lockedRate();
    if (!r.read) {
        r.read = true;
        const double stored = UserDefaults::standardUserDefaults()->doubleForKey(kRateKey);
        r.value = 1;
        // The steps must run downwards, because the first one not above the stored value wins: 1.3
        // fails 2 and 1.5 and gives 1.25. A stored 0 or 0.3 matches none and leaves 1.
        for (double step : {2.0, 1.5, 1.25, 1.0, 0.75, 0.5})
            if (stored >= step) {
                r.value = step;
                break;
            }
    }
    return r.value;
}

void VideoPlayer::setLockRate(double rate)
{
    LockedRate &r = lockedRate();
    // Marked as read so that the next lockRate() returns this exact value instead of rounding the
    // stored one. A rate of 1.3 thus stays 1.3 in this process and reads as 1.25 in the next.
    r.read = true;
    r.value = rate;
    // Nothing is posted here; a playing VideoPlayerView takes up the new rate on
    // "LockRateChanged".
    UserDefaults::standardUserDefaults()->setDoubleForKey(rate, kRateKey);
}

namespace {
VideoPlayer::ClipPlayFollower &clipPlayFollower()
{
    static VideoPlayer::ClipPlayFollower follower;
    return follower;
}
} // namespace

void VideoPlayer::setClipPlayFollower(ClipPlayFollower follower)
{
    clipPlayFollower() = std::move(follower);
}

// The check answers true while no follower is installed, and again if an empty one is set.
PROVIDER_SLOT("media::VideoPlayer::setClipPlayFollower", [] { return !clipPlayFollower(); });

void VideoPlayer::clipPlayTick(VideoPlayer *player)
{
    // VideoPlayerView calls this on every sixth tick of its 16 ms timer while it plays, so about
    // 96 ms apart. With no follower the tick is dropped.
    if (clipPlayFollower() && player && !player->inBookView)
        clipPlayFollower()(player);
}

void VideoPlayer::resetLockRateForTesting()
{
    lockedRate() = LockedRate();
}

namespace {

// VideoPlayerView fills the space around a sound picture with the colour of its pixel (0, 0), so
// that corner has to stay plain background.
const QColor kSoundBackground(0x26, 0x2b, 0x33);

// The sound-only picture's wave: 30 bars across `box` (160 × 90 at scale 1).
void drawSoundWave(QPainter &p, const QRectF &box)
{
    const double scale = box.width() / 160.0;
    p.save();
    p.translate(box.topLeft());
    p.scale(scale, box.height() / 90.0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x7f, 0xb8, 0xf0), 2, Qt::SolidLine, Qt::RoundCap));
    // Bars run from x = 12 to 12 + 29 × 4.6 = 145.4. The half height h lies between 6 and 34, so
    // they stay within y 11 to 79 of the 90 high box. The first bar has sin(0) = 0 and goes from
    // 39 to 51.
    for (int i = 0; i < 30; ++i) {
        const double x = 12 + i * 4.6;
        const double h = 6 + 28 * std::fabs(std::sin(i * 0.7) * std::cos(i * 0.23));
        p.drawLine(QPointF(x, 45 - h), QPointF(x, 45 + h));
    }
    p.restore();
}

} // namespace

QImage VideoPlayer::audioWaveImage()
{
    QImage image(160, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(kSoundBackground);
    QPainter p(&image);
    drawSoundWave(p, image.rect());
    return image;
}

QImage VideoPlayer::soundDocumentPicture(const QString &path)
{
    return path.isEmpty() ? QImage() : soundDocumentPicture(path, QlVideoExcerpt::mediaFacts(path));
}

QImage VideoPlayer::soundDocumentPicture(const QString &path, const QlVideoExcerpt::MediaFacts &facts)
{
    // Only a file that reads as media and has no pictures of its own.
    if (path.isEmpty() || !facts.readable || facts.pictures)
        return {};
    if (!facts.cover.isNull())
        return facts.cover.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // completeBaseName() drops only the last suffix: "talk.part1.mp3" is titled "talk.part1".
    return soundPicture(facts.title.isEmpty() ? QFileInfo(path).completeBaseName() : facts.title);
}

QImage VideoPlayer::soundPicture(const QString &title)
{
    // 16:9, as a video document's picture would be most often.
    QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(kSoundBackground);
    QPainter p(&image);
    // The wave is doubled to 320 × 180 and centred, with 160 left on either side. It ends at y =
    // 230, above the title's band from 250 to 310.
    drawSoundWave(p, QRectF(160, 50, 320, 180));
    QFont font = p.font();
    font.setPixelSize(30);
    p.setFont(font);
    p.setPen(QColor(0xe8, 0xec, 0xf2));
    const QRect line(40, 250, 560, 60);
    // Measured with the same font the painter uses, or the cut would not fit the line. Eliding in
    // the middle keeps both the start and the end of a long title.
    p.drawText(line, Qt::AlignCenter, QFontMetrics(font).elidedText(title, Qt::ElideMiddle, line.width()));
    return image;
}

QlBookNote *VideoPlayer::maskNoteFor(QlModelTool &tool, QlBookNote *played, int studyMode,
                                     const QString &currentNotebook)
{
    if (!played || studyMode != 3)
        return played;
    const QString groupId = played->groupnoteid();
    // A note without a group, or whose group cannot be found, stands as its own group. Each later
    // lookup that fails falls back to the played note, so the result is null only when `played`
    // is.
    QlBookNote *group = groupId.isEmpty() ? played : tool.getNoteFromId(groupId);
    if (!group)
        group = played;
    // Without a notebook the copy would be looked for in every notebook.
    if (group->flashcard() || currentNotebook.isEmpty())
        return played;
    QlBookNote *copy = tool.getNoteByEvernoteIdTopicid(group->noteid(), currentNotebook);
    if (!copy)
        return played;
    const QVariant paint = played->highlight_pic().value(QStringLiteral("paint"));
    for (const QVariant &v : copy->comments()) {
        const QString id = v.toMap().value(QStringLiteral("noteid")).toString();
        QlBookNote *linked = id.isEmpty() ? nullptr : tool.getNoteFromId(id);
        if (linked && linked->highlight_pic().value(QStringLiteral("paint")) == paint)
            return linked;
    }
    return played;
}

QString VideoPlayer::strokesNotebookFor(QlBookNote *played, int studyMode,
                                        const QString &currentNotebook)
{
    if (!played)
        return {};
    // The test is for the key, so a note whose "strokes" entry is there but empty still keeps its
    // own notebook.
    if (studyMode == 3 && !played->flashcard()
        && !played->highlight_pic().contains(QStringLiteral("strokes")))
        return currentNotebook;
    return played->topicid();
}

bool VideoPlayer::playedNoteMasks(const QWidget *player, const QString &noteid,
                                  QVector<QVariantMap> *masks)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
    // On false `masks` is left as it was, so VideoPlayerView keeps the masks its overlays gave. On
    // true they are replaced, perhaps by none.
    if (!note)
        return false;
    AppDelegate *app = AppDelegate::sharedInstance();
    const QlStudyBoard *board = app && player ? app->zizidozevuController(player->window())
                                              : nullptr;
    if (board)
        note = maskNoteFor(*tool, note, board->studyMode(), board->currTopic());
    masks->clear();
    for (const QVariant &r : note->highlight_pic().value(QStringLiteral("maskRects")).toList())
        if (r.typeId() == QMetaType::QVariantMap)
            masks->append(r.toMap());
    return true;
}

void VideoPlayer::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

bool VideoPlayer::endClip(const std::function<void(bool oneTime)> &rewind)
{
    post(QStringLiteral("VideoPlayerDidReachEnd"));
    if (!loopPlay)
        pause();
    // Remembered first, because setOneTimePlay(false) clears the flag as well as the clip end, and
    // pauses even a looping player. Both the next clip and `rewind` depend on the earlier state.
    const bool wasOneTime = m_oneTime;
    if (wasOneTime)
        setOneTimePlay(false);
    if (!nextNoteId.isEmpty() && hasNote && hasNote(nextNoteId)) {
        QVariantMap info{{QStringLiteral("noteid"), nextNoteId}};
        if (!nextContainerNoteId.isEmpty())
            info.insert(QStringLiteral("containerid"), nextContainerNoteId);
        post(QStringLiteral("PlayNoteVideo"), info);
        // The flag was dropped above, so this is a real change: it sets one-time mode again and
        // calls play() after the next clip was announced.
        if (wasOneTime)
            setOneTimePlay(true);
        return true;
    }
    rewind(wasOneTime);
    if (!audioLst.isEmpty()) {
        // Copied and cleared before the call, so the list is started once, even if the callback
        // comes back to this player.
        const QStringList list = audioLst;
        audioLst.clear();
        if (playAudioList)
            playAudioList(list, noteId);
    }
    return false;
}

void VideoPlayer::closeAfterClip(bool handedOver)
{
    // `handedOver` is what endClip() returned. This only posts the request; the three seconds
    // travel as data for the receiver.
    if (!loopPlay && !handedOver && !noAutoClose)
        post(QStringLiteral("CloseNoteVideo"), {{QStringLiteral("delay"), 3}});
}

QVariantMap VideoPlayer::ownStrokesOf(const QString &id, bool withDrawing)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookNote *note = tool && !id.isEmpty() ? tool->getNoteFromId(id) : nullptr;
    if (!note)
        return {};
    const std::optional<double> start = QlVideoExcerpt::timeOfPosition(note->startpos());
    const std::optional<double> end = QlVideoExcerpt::timeOfPosition(note->endpos());
    const QVariantMap pic = note->highlight_pic();
    const bool drawing = withDrawing && pic.contains(QStringLiteral("drawing"));
    // Both clip times are required. A drawing counts as content only when the caller asked for it,
    // so a note with nothing else gives an empty map without `withDrawing`.
    if (!start || !end
        || !(drawing || pic.contains(QStringLiteral("strokes")) || pic.contains(QStringLiteral("maskRects"))))
        return {};
    QVariantList strokes;
    const QVariant size = pic.value(QStringLiteral("size"));
    for (const QVariant &v : transStrokes(pic.value(QStringLiteral("strokes")), *tool)) {
        QVariantMap stroke = v.toMap();
        // The size is kept once on the note, while the collection form carries it on each stroke.
        stroke.insert(QStringLiteral("size"), size);
        strokes << stroke;
    }
    QVariantMap entry{{QStringLiteral("startTime"), *start},
                      {QStringLiteral("endTime"), *end},
                      {QStringLiteral("strokes"), strokes},
                      {QStringLiteral("maskRects"), pic.value(QStringLiteral("maskRects")).toList()},
                      {QStringLiteral("noteid"), id}};
    if (withDrawing) {
        const QString hash = pic.value(QStringLiteral("drawing")).toString();
        if (!hash.isEmpty())
            entry.insert(QStringLiteral("drawing"), tool->getMediaFromHash(hash));
    }
    // A clip from 12.5 to 20 gives a "timeArray" of [12.5, 20] and one entry in "notesArray",
    // which refreshStrokes() in VideoPlayerView checks for being non-empty.
    return {{QStringLiteral("timeArray"), QVariantList{*start, *end}},
            {QStringLiteral("notesArray"), QVariantList{entry}}};
}

AudioControlView *VideoPlayer::audioController() const
{
    return m_bar.data();
}

void VideoPlayer::createAudioController()
{
    delete m_bar.data();
    auto *bar = new AudioControlView(parentWidget() ? parentWidget() : this);
    // The bar counts in media times: a start of 65 with an offset of 60 becomes 5. With no end
    // set, endTime() is duration plus offset, so the subtraction leaves the duration.
    bar->startTime = starttime - videoOffset();
    bar->endTime = (endtime > 0 ? endtime : endTime()) - videoOffset();
    bar->setPlayer(this);
    bar->setAutoFillBackground(true);
    QColor back = QlTheme::color(QlTheme::Role::HighlightBlend,
                                 QlWidgetHost::shared()->currentTheme());
    back.setAlphaF(0.8f);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, back);
    bar->setPalette(pal);
    // Has to be set before placeAudioController(), which returns at once while m_bar is null.
    m_bar = bar;
    // The player filters its own events. Installing the same filter again when the bar is rebuilt
    // does not make it run twice.
    installEventFilter(this);
    placeAudioController();
    bar->refreshButton();
}

QRectF VideoPlayer::audioControllerRect() const
{
    return m_bar ? QRectF(0, height(), width(), 30) : QRectF();
}

void VideoPlayer::placeAudioController()
{
    AudioControlView *bar = m_bar;
    if (!bar)
        return;
    // Without a parent the bar is a child of the player and takes its bottom 30 pixels. As a
    // sibling it shares the parent's coordinates, and its visibility must be copied by hand.
    if (bar->parentWidget() == this) {
        bar->setGeometry(0, height() - 30, width(), 30);
    } else {
        bar->setGeometry(x(), y() + height(), width(), 30);
        bar->setVisible(isVisible());
    }
    bar->raise();
}

bool VideoPlayer::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == this) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            placeAudioController();
            break;
        default:
            break;
        }
    }
    return ClipVideoPlayer::eventFilter(watched, e);
}

void VideoPlayer::setOneTimePlay(bool on)
{
    // An unchanged flag must do nothing: a repeated "off" would otherwise clear a clip end set
    // since and pause the player.
    if (on == m_oneTime)
        return;
    // Set before play(), since VideoPlayerView::setStarttime(), reached from there, looks at the
    // flag to decide whether to seek.
    m_oneTime = on;
    if (on) {
        play();
    } else {
        setEndtime(0);
        pause();
    }
}

OnlinePlayers &OnlinePlayers::installed()
{
    static OnlinePlayers players;
    return players;
}

VideoPlayer *OnlinePlayers::create(QWidget *parent)
{
    // Loading the module is expected to fill `make`, hence the second test below.
    if (!installed().make)
        WebViewsModule::ensureLoaded();
    return installed().make ? installed().make(parent) : nullptr;
}

bool OnlinePlayers::anyPlaying()
{
    return installed().playing && installed().playing();
}

// An empty maker is normal until the module loads, so the slot counts as unfilled only when there
// is no loader either.
PROVIDER_SLOT("media::OnlinePlayers", [] { return !OnlinePlayers::installed().make && !WebViewsModule::hasLoader(); });

} // namespace media
