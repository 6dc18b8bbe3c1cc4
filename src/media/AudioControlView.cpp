// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioControlView.h"
#include "QlAudioPlayer.h"
#include "VideoPlayer.h"

#include <app/QlTheme.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/QlWidgetHost.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Drives one playback bar in one of two modes: a non-empty audio hash selects the audio player,
// otherwise the attached video player is used. Notifications and a timer lead to refreshButton,
// which reads the player's state and redraws the buttons, slider and times. User input goes the
// other way, through playClick, pauseClick and sliderChanged to the player. The slider counts in
// whole steps of this constant, so a fraction of 0.25 is stored as 250.
constexpr int kSliderSteps = 1000;

QColor themeColor(QlTheme::Role role)
{
    return QlTheme::color(role, QlWidgetHost::shared()->currentTheme());
}

} // namespace

AudioControlView::AudioControlView(QWidget *parent)
    : QWidget(parent)
    , m_play(new QToolButton(this))
    , m_pause(new QToolButton(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_cur(new QLabel(this))
    , m_all(new QLabel(this))
    , m_timer(new QTimer(this))
{
    setAccessibleName(tr("Playback controls"));
    m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_play->setAccessibleName(tr("Play"));
    m_play->setAutoRaise(true);
    m_pause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    m_pause->setAccessibleName(tr("Pause"));
    m_pause->setAutoRaise(true);
    m_pause->hide();
    m_slider->setRange(0, kSliderSteps);
    m_slider->setAccessibleName(tr("Position"));
    m_cur->setAccessibleName(tr("Elapsed time"));
    m_all->setAccessibleName(tr("Total time"));
    const QColor tint = themeColor(QlTheme::Role::Tint);
    const QColor page = themeColor(QlTheme::Role::BookPage);
    // Mixes 30% tint into 70% page colour as an opaque colour, so the unplayed groove looks like a
    // faded tint.
    const QColor track = QColor::fromRgbF(tint.redF() * 0.3f + page.redF() * 0.7f,
                                          tint.greenF() * 0.3f + page.greenF() * 0.7f,
                                          tint.blueF() * 0.3f + page.blueF() * 0.7f);
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:1px;background:%2;}"
                       "QSlider::sub-page:horizontal{background:%1;}"
                       "QSlider::handle:horizontal{background:%1;width:12px;margin:-6px 0;"
                       "border-radius:3px;}"
                       "QSlider::handle:horizontal:pressed{border-radius:5px;}")
            .arg(tint.name(), track.name()));
    const QColor text = themeColor(QlTheme::Role::Text);
    for (QLabel *l : {m_cur, m_all}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, text);
        l->setPalette(pal);
        l->setAlignment(Qt::AlignCenter);
        setTimeText(l, stringFromInterval(0));
    }
    connect(m_play, &QToolButton::clicked, this, &AudioControlView::playClick);
    connect(m_pause, &QToolButton::clicked, this, &AudioControlView::pauseClick);
    // Only changes made by the user may seek. Without the flag, each timed refresh would move the
    // slider and so seek the player to a rounded position.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_settingSlider)
            sliderChanged(double(v) / kSliderSteps);
    });
    connect(m_timer, &QTimer::timeout, this, &AudioControlView::refreshButton);

    auto *center = NotificationCenter::defaultCenter();
    // Observes every sender, so a bar in audio mode also wakes when another item starts. The timer
    // is started before the refresh because the refresh stops it again if this bar's item is not
    // the one sounding.
    center->addObserver(this, QStringLiteral("AudioPlayStart"), nullptr,
                        [this](const Notification &) {
                            if (m_audioHash.isEmpty())
                                return;
                            startTimer(500);
                            refreshButton();
                        });
    center->addObserver(this, QStringLiteral("AudioPlayEnd"), nullptr,
                        [this](const Notification &) {
                            if (m_audioHash.isEmpty())
                                return;
                            refreshButton();
                            stopTimer();
                        });
    // Hosts set the item right after making the bar: look at it on the next turn.
    QTimer::singleShot(0, this, [this] {
        if (m_audioHash.isEmpty())
            return;
        // The item may already be sounding when the bar is made; its start notification has then
        // passed, so the timer is started here.
        if (audio()->currentPlay() == m_audioHash)
            startTimer(500);
        refreshButton();
    });
}

AudioControlView::~AudioControlView()
{
    // Detaches the player's observers first, then removes those registered without a sender; their
    // callbacks capture this bar.
    setPlayer(nullptr);
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QlAudioPlayer *AudioControlView::audio() const
{
    return m_audio ? m_audio : QlAudioPlayer::sharedInstance();
}

// Forgets the cached length, which belonged to the previous item. Nothing is redrawn here: the new
// item shows at the next refresh.
void AudioControlView::setAudioHash(const QString &hash, NotePlayer::MediaLoader load)
{
    m_audioHash = hash;
    m_load = std::move(load);
    m_itemDuration = 0;
}

// Observers are bound to one player as sender, so those of the old player go before the pointer
// changes. Setting the same player twice therefore does not register them twice, and null only
// detaches.
void AudioControlView::setPlayer(VideoPlayer *player)
{
    auto *center = NotificationCenter::defaultCenter();
    if (m_player) {
        center->removeObserver(this, QStringLiteral("VideoPlayerTimeJumped"), m_player);
        center->removeObserver(this, QStringLiteral("PlayStateChanged"), m_player);
    }
    m_player = player;
    if (!player)
        return;
    center->addObserver(this, QStringLiteral("VideoPlayerTimeJumped"), player,
                        [this](const Notification &) { refreshButton(); });
    center->addObserver(this, QStringLiteral("PlayStateChanged"), player,
                        [this](const Notification &) {
                            // Each state change starts from a stopped timer. While playing, the
                            // 100 ms ticks do the redrawing; otherwise one refresh shows the final
                            // position and swaps the buttons.
                            stopTimer();
                            if (m_player && m_player->playing())
                                startTimer(100);
                            else
                                refreshButton();
                        });
}

QString AudioControlView::stringFromInterval(double seconds)
{
    // Converting NaN or infinity to an integer is undefined, so such lengths become 0, as do
    // negative ones. 3725.9 seconds gives 3725, shown as "01:02:05".
    const qint64 s = std::isfinite(seconds) ? qint64(std::max(0.0, seconds)) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool AudioControlView::timerRunning() const
{
    return m_timer->isActive();
}

double AudioControlView::sliderValue() const
{
    return double(m_slider->value()) / kSliderSteps;
}

// Moves the slider on behalf of the player, with the flag raised so that valueChanged does not
// seek. Out-of-range fractions are clamped: a position just before the clip's start shows as 0.
void AudioControlView::setSlider(double value)
{
    m_settingSlider = true;
    m_slider->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * kSliderSteps)));
    m_settingSlider = false;
}

void AudioControlView::startTimer(int ms)
{
    m_timer->start(ms);
}

void AudioControlView::stopTimer()
{
    m_timer->stop();
}

void AudioControlView::refreshButton()
{
    if (!m_audioHash.isEmpty()) {
        QlAudioPlayer *a = audio();
        const bool sounding = a->currentPlay() == m_audioHash;
        // An item can be the player's current audio without sounding; its position and length
        // still come from the player then, and only the buttons differ.
        if (sounding || a->currentAudio() == m_audioHash) {
            const double d = a->duration();
            setSlider(d > 0 ? a->currentTime() / d : 0);
            setTimeText(m_cur, stringFromInterval(a->currentTime()));
            setTimeText(m_all, stringFromInterval(d));
        } else {
            setTimeText(m_cur, stringFromInterval(0));
            // A hash names its bytes, so a length once read holds; reading it means probing
            // the file, which every bar of the outline would do again on each start and end.
            if (m_itemDuration <= 0 && m_load)
                m_itemDuration = QlAudioPlayer::durationOf(m_load(m_audioHash));
            setTimeText(m_all, stringFromInterval(m_itemDuration));
        }
        m_play->setVisible(!sounding);
        m_pause->setVisible(sounding);
        // Stopping the player posts nothing: once the item no longer sounds there is nothing
        // to follow, so the refresh ends here rather than showing a stale state for ever.
        if (!sounding)
            stopTimer();
        return;
    }
    VideoPlayer *p = m_player;
    if (!p)
        return;
    const bool playing = p->playing();
    m_play->setVisible(!playing);
    m_pause->setVisible(playing);
    const double span = endTime - startTime;
    // Times are shown relative to the clip: for a clip from 30 to 90 with the player at 45, 15 of
    // 60 seconds have elapsed and the slider stands at 0.25.
    const double at = p->currentTime() - startTime;
    setSlider(span > 0 ? at / span : 0);
    setTimeText(m_cur, stringFromInterval(at));
    setTimeText(m_all, stringFromInterval(span));
}

void AudioControlView::setTimeText(QLabel *label, const QString &text)
{
    label->setText(text);
    // The label's name says which time it is; a screen reader reads the time itself here.
    label->setAccessibleDescription(text);
    fitTimeLabel(label);
}

void AudioControlView::fitTimeLabel(QLabel *label)
{
    // The labels keep a fixed width beside the slider, so a long time or a large font would be
    // clipped at both ends: the text shrinks to the width, down to half the bar's own size.
    const QFont base = font();
    // A font sized in pixels reports a point size of -1, so the size is measured and set in
    // whichever unit the bar's font uses. Starting from the bar's font, not the label's, keeps
    // repeated fits from shrinking the text further and lets it grow back.
    const bool points = base.pointSizeF() > 0;
    const qreal full = points ? base.pointSizeF() : qreal(base.pixelSize());
    const qreal room = label->contentsRect().width();
    const QString text = label->text();
    auto widthAt = [&](qreal size) {
        QFont f = base;
        if (points)
            f.setPointSizeF(size);
        else
            f.setPixelSize(std::max(1, int(size)));
        return QFontMetricsF(f).horizontalAdvance(text);
    };
    qreal size = full;
    if (room > 0 && !text.isEmpty()) {
        const qreal wide = widthAt(full);
        if (wide > room) {
            // Advances do not scale exactly with the size (hinting): step down to one that fits.
            size = std::max(full / 2, full * room / wide);
            while (size > full / 2 && widthAt(size) > room)
                size = std::max(full / 2, size - full / 40);
        }
    }
    QFont f = base;
    if (points)
        f.setPointSizeF(size);
    else
        f.setPixelSize(std::max(1, int(size)));
    label->setFont(f);
}

void AudioControlView::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The fitted size derives from the bar's font, so both labels are fitted again when that
    // changes.
    if (e->type() == QEvent::FontChange) {
        fitTimeLabel(m_cur);
        fitTimeLabel(m_all);
    }
}

void AudioControlView::playClick()
{
    const bool speaking = m_speaking && m_speaking();
    if (!m_audioHash.isEmpty()) {
        QlAudioPlayer *a = audio();
        // playStopAudio serves both play and pause, so an item that already sounds must return
        // here; the call is only for starting it.
        if (a->currentPlay() == m_audioHash || speaking)
            return;
        a->playStopAudio(m_audioHash, QString(), m_load);
        refreshButton();
        return;
    }
    VideoPlayer *p = m_player;
    if (!p || p->playing())
        return;
    // At or past the end of the clip, play starts over from its beginning. Both the comparison and
    // the seek take the player's video offset into account.
    if (p->currentTime() >= p->endTime() - p->videoOffset())
        p->seekToTime(startTime + p->videoOffset());
    p->play();
    refreshButton();
}

void AudioControlView::pauseClick()
{
    if (!m_audioHash.isEmpty()) {
        QlAudioPlayer *a = audio();
        // The reverse of the check in playClick: only an item that is sounding now may be passed
        // to playStopAudio, and nothing happens while the reader speaks.
        if ((m_speaking && m_speaking()) || a->currentPlay() != m_audioHash)
            return;
        a->playStopAudio(m_audioHash, QString(), m_load);
        refreshButton();
        return;
    }
    VideoPlayer *p = m_player;
    if (!p || !p->playing())
        return;
    p->pause();
    refreshButton();
}

// Maps the slider's fraction to a time. In audio mode the move reaches the player only if this
// bar's item is its current audio, so one bar cannot seek another's sound. In video mode 0.25 of a
// clip from 30 to 90 is 45, to which the video offset is added for the seek.
void AudioControlView::sliderChanged(double value)
{
    if (!m_audioHash.isEmpty()) {
        QlAudioPlayer *a = audio();
        if (a->currentAudio() == m_audioHash)
            a->setCurrentTime(value * a->duration());
        return;
    }
    if (VideoPlayer *p = m_player)
        p->seekToTime(startTime + value * (endTime - startTime) + p->videoOffset());
}

void AudioControlView::resizeEvent(QResizeEvent *)
{
    const int h = height();
    const int w = width();
    // Centres a 44 pixel row vertically. At a width of 300 the slider runs from 109 to 235, which
    // leaves 5 pixels to each time label; the maximum keeps its width from going negative in a
    // narrow bar.
    const int y = (h - 44) / 2;
    m_play->setGeometry(0, y, 44, 44);
    m_pause->setGeometry(0, y, 44, 44);
    m_cur->setGeometry(44, y, 60, 44);
    m_slider->setGeometry(109, y, std::max(0, w - 174), 44);
    m_all->setGeometry(w - 60, y, 60, 44);
    // setGeometry has just set the widths, so the text is fitted after it.
    fitTimeLabel(m_cur);
    fitTimeLabel(m_all);
}

} // namespace media
