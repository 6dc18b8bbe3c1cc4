// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SpeechPlayer.h"

#include <media/MediaBackend.h>

#include "BoardToolCommands.h"
#include "MediaPlayback.h"
#include "StudyTimers.h"

#include <app/QlPanes.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechSynthesizer.h>

#include <QHash>
#include <QList>
#include <QLoggingCategory>

// Drives a reading as a chain of named timers and synthesizer signals, with m_lines as its queue.
// startSpeaking fills the queue, delayPlayNext speaks the first line, and lineFinished, reached by
// the synthesizer's signal or by the time limit, removes that line and either schedules the next
// or goes to playAfterText. From there a poll every 0.05 seconds watches the recordings or the
// clip until finished() tells the delegate. A line stays at the head of m_lines until it ends, so
// an empty queue means that the text is over. SharedSpeechMedia connects this chain to the note
// player and the study board.
Q_LOGGING_CATEGORY(lcSpeechPlayer, "corvanelle.studytools.speech")

namespace {

// A timer is addressed by its owner and one of these names, so perform and cancel must use the
// same constant.
const QString kPlayNext = QStringLiteral("delayPlayNext");
const QString kCheckAudio = QStringLiteral("delayCheckAudioFinish");
const QString kCheckVideo = QStringLiteral("delayCheckVideoFinish");
const QString kLineLimit = QStringLiteral("lineTimeLimit");

// A synthesizer without a sound output may never report a line's end. Past this the line
// counts as spoken and the reading goes on: about twice what the slowest speed needs.
double lineTimeLimit(const QString &line)
{
    // The limit grows with the UTF-16 length: a line of 100 units gets 5 + 15 = 20 seconds.
    return 5.0 + 0.15 * double(line.size());
}

QString trimSpacesAndTabs(const QString &line)
{
    // Marks the kept range as [b, e). For a tab, a space, "a b" and a space, b stops at 2 and e at
    // 5, which leaves "a b". A blank line ends with b == e and gives an empty string, which
    // startSpeaking drops.
    qsizetype b = 0, e = line.size();
    while (b < e && (line.at(b) == QLatin1Char(' ') || line.at(b) == QLatin1Char('\t')))
        ++b;
    while (e > b && (line.at(e - 1) == QLatin1Char(' ') || line.at(e - 1) == QLatin1Char('\t')))
        --e;
    return line.mid(b, e - b);
}

playback::MediaPlayback *applicationBoardPlayback(QObject *window)
{
    BoardToolCommands *tools = BoardToolCommands::ofWindow(window);
    return tools ? &tools->media() : nullptr;
}

// Recordings through the shared note player; clips through the window's study board.
class SharedSpeechMedia final : public SpeechMedia
{
public:
    // Calling an empty std::function throws, so a missing source is replaced here and the methods
    // can call m_boardPlayback unchecked.
    explicit SharedSpeechMedia(BoardPlaybackOf boardPlayback)
        : m_boardPlayback(boardPlayback ? std::move(boardPlayback) : BoardPlaybackOf(applicationBoardPlayback))
    {
    }

    bool playStopAudioList(const QStringList &hashes, QlBookNote *note) override
    {
        NotePlayer &player = NotePlayer::sharedInstance();
        if (!player.isAvailable())
            return false;
        m_list = hashes;
        // The lambda gives the player the bytes of a hash when it asks for them; without a model
        // tool it gives an empty array.
        m_started = player.playStopAudioList(hashes, note ? note->noteid() : QString(), [](const QString &hash) {
            std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
            return tool ? tool->getMediaFromHash(hash) : QByteArray();
        });
        return m_started;
    }
    bool audioFinished() const override
    {
        const NotePlayer &player = NotePlayer::sharedInstance();
        // currentPlay() is no sign of the end, because continueSpeaking takes an empty one for a
        // paused list. A list that never started counts as finished, so the poll cannot wait for
        // it.
        return !m_started || player.finished() || player.currentAudio().isEmpty();
    }
    QString currentPlay() const override { return NotePlayer::sharedInstance().currentPlay(); }
    bool isAudioList(const QStringList &hashes) const override
    {
        return m_started && !hashes.isEmpty() && hashes == m_list;
    }
    void stopPlay() override
    {
        NotePlayer &player = NotePlayer::sharedInstance();
        const QString playing = player.currentPlay();
        if (!playing.isEmpty())
            player.playStopAudio(playing, QString(), {}); // the playing item pauses
        // From here isAudioList matches no list and audioFinished reports true.
        m_started = false;
        m_list.clear();
    }
    bool playVideo(QlBookNote *note, QObject *window) override
    {
        playback::MediaPlayback *board = note ? m_boardPlayback(window) : nullptr;
        if (!board)
            return false;
        board->playVideoOrAudio(note);
        // Remembered so that isPlayingVideo can tell this clip from others on the same board.
        m_clip = note->noteid();
        return true;
    }
    bool isPlayingVideo(QObject *window) const override
    {
        // Only the clip read aloud counts: the board may still play what the user started.
        if (m_clip.isEmpty())
            return false;
        playback::MediaPlayback *board = m_boardPlayback(window);
        if (board && board->playingNoteId() == m_clip && board->isPlayingVideoOrAudio())
            return true;
        // The clip is over or the board has moved to another note. Forgetting it makes later calls
        // answer false, even if the user plays the same note again, until the next playVideo. This
        // is why m_clip is mutable.
        m_clip.clear();
        return false;
    }
    void pauseVideo(QlBookNote *note, QObject *window) override
    {
        if (playback::MediaPlayback *board = m_boardPlayback(window))
            board->pauseVideoOrAudio(note);
    }
    void resumeVideo(QlBookNote *note, QObject *window) override
    {
        if (playback::MediaPlayback *board = m_boardPlayback(window))
            board->resumeVideoOrAudio(note);
    }

private:
    BoardPlaybackOf m_boardPlayback;
    QStringList m_list;
    bool m_started = false;
    mutable QString m_clip;
};

} // namespace

std::unique_ptr<SpeechMedia> makeSharedSpeechMedia(BoardPlaybackOf boardPlayback)
{
    return std::make_unique<SharedSpeechMedia>(std::move(boardPlayback));
}

SpeechPlayer::SpeechPlayer(std::unique_ptr<SpeechMedia> media, QObject *parent)
    : QObject(parent)
    , m_media(std::move(media))
{
}

SpeechPlayer::~SpeechPlayer()
{
    // The timer callbacks capture this, so none may outlive the player.
    StudyTimers::shared().cancelAll(this);
    // m_synth is destroyed before the QObject base drops its connections; without this a signal
    // sent during its destruction could still reach lineFinished.
    if (m_synth)
        disconnect(m_synth.get(), nullptr, this, nullptr);
}

void SpeechPlayer::startSpeaking(const QString &text, const QString &languageCode,
                                 const QStringList &audioList, QlBookNote *note,
                                 double normalDelay, double firstDelay)
{
    // Form KD also splits compatibility characters, so the ligature "ﬁ" becomes "fi" and a
    // no-break space becomes a plain space, which the trimming below can then remove.
    const QStringList raw = text.normalized(QString::NormalizationForm_KD).split(QLatin1Char('\n'));
    const qint64 speedIndex =
        UserDefaults::standardUserDefaults()->integerForKey(QStringLiteral("quillon_speechspeedindex"));
    // Without a sound output nothing can be heard: the user is told why, once, and the text
    // goes to no synthesizer. A speech server with no output to play into stops answering, and
    // its client then waits for it on this thread for good (the window froze on the second
    // reading aloud).
    const bool audible = media::checkSoundOutput();
    // Delays, language and speed are kept because they are needed after this call returns:
    // lineFinished uses the delays, and lineTimedOut builds a new synthesizer with the same voice
    // and rate.
    m_normalDelay = normalDelay;
    m_firstDelay = firstDelay;
    m_languageCode = languageCode;
    m_speedIndex = speedIndex;
    StudyTimers::shared().cancel(this, kLineLimit);
    if (audible)
        replaceSynthesizer();
    else
        dropSynthesizer();

    m_lines.clear();
    for (const QString &line : raw) {
        const QString trimmed = trimSpacesAndTabs(line);
        if (!trimmed.isEmpty())
            m_lines << trimmed;
    }

    // Without a synthesizer no line can be spoken: straight to the recordings.
    if (!m_synth)
        m_lines.clear();

    // Stays fixed while m_lines shrinks; lineFinished compares the two to recognize the first
    // line.
    m_lineCount = int(m_lines.size());
    if (m_lineCount > 0)
        StudyTimers::shared().perform(this, kPlayNext, 0.2, [this] { delayPlayNext(); });

    m_videoNote = nullptr;
    m_audioNote = nullptr;
    m_audioList.clear();
    // A note with a clip plays only the clip: the audioList passed for it is ignored.
    if (note && note->hasVideo()) {
        m_videoNote = note;
    } else {
        m_audioNote = note;
        m_audioList = audioList;
    }
    // Must come last, since it reads the notes and the list set above. With nothing to play it
    // reaches the delegate before startSpeaking returns.
    if (m_lineCount == 0)
        playAfterText();
}

void SpeechPlayer::silenceSynthesizer()
{
    // A late report of the old synthesizer must not move the new text on.
    if (m_synth) {
        disconnect(m_synth.get(), nullptr, this, nullptr);
        m_synth->stopSpeaking();
    }
}

void SpeechPlayer::dropSynthesizer()
{
    silenceSynthesizer();
    m_synth.reset();
}

void SpeechPlayer::replaceSynthesizer()
{
    silenceSynthesizer();
    m_synth = SpeechSynthesizer::create();
    if (!m_synth)
        return;
    // Each new synthesizer needs its own connection; without it only the time limit would move the
    // lines on.
    connect(m_synth.get(), &SpeechSynthesizer::didFinishSpeaking, this, &SpeechPlayer::lineFinished);
    chooseVoiceAndRate(m_languageCode, m_speedIndex);
}

void SpeechPlayer::chooseVoiceAndRate(const QString &languageCode, qint64 speedIndex)
{
    // The voice of the code's locale; the default voice stands alone for its own locale.
    std::optional<SpeechVoice> voice;
    if (!languageCode.isEmpty()) {
        // Voices are looked up with underscores: "pt-BR" becomes "pt_BR".
        const QString key = QString(languageCode).replace(QLatin1Char('-'), QLatin1Char('_'));
        const SpeechVoice defaultVoice = m_synth->defaultVoice();
        const QList<SpeechVoice> matches = m_synth->voicesForLocale(key);
        // With no match, voice stays empty and setVoice receives no choice.
        if (!matches.isEmpty())
            voice = key == defaultVoice.localeId ? defaultVoice : matches.first();
    }
    m_synth->setVoice(voice);

    static const QHash<qint64, double> offsets = {{1, -50.0}, {2, 80.0}, {3, 150.0}};
    // The offset is added to the synthesizer's own rate: from 200, index 1 gives 150 and index 3
    // gives 350. Any other index leaves the rate alone. Call this once per synthesizer, or the
    // offsets add up.
    if (offsets.contains(speedIndex))
        m_synth->setRate(m_synth->rate() + offsets.value(speedIndex));
}

void SpeechPlayer::delayPlayNext()
{
    // A pause between two lines keeps the next line waiting here, checked again every 0.2 seconds.
    if (m_paused) {
        StudyTimers::shared().perform(this, kPlayNext, 0.2, [this] { delayPlayNext(); });
        return;
    }
    if (!m_lines.isEmpty() && m_synth) {
        m_synth->startSpeaking(m_lines.first());
        armLineLimit();
    }
}

void SpeechPlayer::armLineLimit()
{
    // m_lines must not be empty here, because first() needs an element.
    StudyTimers::shared().perform(this, kLineLimit, lineTimeLimit(m_lines.first()),
                                  [this] { lineTimedOut(); });
}

void SpeechPlayer::lineTimedOut()
{
    if (m_lines.isEmpty() || m_paused)
        return;
    qCWarning(lcSpeechPlayer) << "a spoken line never reported its end; reading on";
    // The silent synthesizer goes, so that a late report cannot skip the next line.
    replaceSynthesizer();
    // The one line kept is the one that timed out. lineFinished still reports it to the delegate,
    // removes it and finds the queue empty.
    if (!m_synth)
        m_lines = m_lines.mid(0, 1); // nothing left can be spoken: on to the recordings
    lineFinished();
}

void SpeechPlayer::lineFinished()
{
    StudyTimers::shared().cancel(this, kLineLimit);
    if (m_lines.isEmpty())
        return;
    const QString line = m_lines.first();
    if (m_delegate)
        m_delegate->speechSynthesizerDidFinishUtterance(line);
    m_lines.removeFirst();
    if (!m_lines.isEmpty()) {
        // The line is already removed: of three lines, 2 + 1 == 3 holds after the first and
        // selects m_firstDelay, while 1 + 1 after the second selects m_normalDelay. A single line
        // has no pause after it.
        const bool afterFirst = m_lines.size() + 1 == m_lineCount;
        const double pause = afterFirst ? m_firstDelay : m_normalDelay;
        StudyTimers::shared().perform(this, kPlayNext, pause + 0.2, [this] { delayPlayNext(); });
        return;
    }
    playAfterText();
}

void SpeechPlayer::playAfterText()
{
    // A list that cannot start is skipped, so the reading still reaches finished() and the
    // delegate is not left waiting.
    if (!m_audioList.isEmpty() && m_media->playStopAudioList(m_audioList, m_audioNote)) {
        StudyTimers::shared().perform(this, kCheckAudio, 0.05, [this] { delayCheckAudioFinish(); });
        return;
    }
    if (m_videoNote && m_media->playVideo(m_videoNote, sceneWindow())) {
        StudyTimers::shared().perform(this, kCheckVideo, 0.05, [this] { delayCheckVideoFinish(); });
        return;
    }
    finished();
}

void SpeechPlayer::delayCheckAudioFinish()
{
    if (!m_media->audioFinished()) {
        StudyTimers::shared().perform(this, kCheckAudio, 0.05, [this] { delayCheckAudioFinish(); });
        return;
    }
    finished();
}

void SpeechPlayer::delayCheckVideoFinish()
{
    if (m_media->isPlayingVideo(sceneWindow())) {
        StudyTimers::shared().perform(this, kCheckVideo, 0.05, [this] { delayCheckVideoFinish(); });
        return;
    }
    finished();
}

void SpeechPlayer::finished()
{
    if (m_delegate)
        m_delegate->speechSynthesizerDidFinishSpeaking(this);
}

void SpeechPlayer::stopSpeaking()
{
    // Cleared here because startSpeaking does not touch it: a pause left set would hold the next
    // text in delayPlayNext.
    m_paused = false;
    StudyTimers &timers = StudyTimers::shared();
    timers.cancel(this, kPlayNext);
    timers.cancel(this, kLineLimit);
    // The disconnected synthesizer is not used again for lines; startSpeaking replaces or drops
    // it. finished() is not called, so a stop is not reported to the delegate as a completed
    // reading.
    if (!m_lines.isEmpty() && m_synth) {
        // A stopped line reports nothing: the material is cleared below.
        disconnect(m_synth.get(), nullptr, this, nullptr);
        m_synth->stopSpeaking();
    }
    timers.cancel(this, kCheckAudio);
    timers.cancel(this, kCheckVideo);
    if (!m_media->currentPlay().isEmpty())
        m_media->stopPlay();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopPlayVideo"), sceneWindow());
    m_lines.clear();
    m_audioList.clear();
    m_audioNote = nullptr;
    m_videoNote = nullptr;
}

void SpeechPlayer::pauseSpeaking()
{
    m_paused = true;
    if (m_media->isPlayingVideo(sceneWindow()))
        m_media->pauseVideo(m_videoNote, sceneWindow());
    else if (!m_media->currentPlay().isEmpty() && m_media->isAudioList(m_audioList))
        m_media->playStopAudioList(m_audioList, m_audioNote);
    else if (m_synth) {
        m_synth->pauseSpeaking();
        // A paused line takes as long as the user wants.
        StudyTimers::shared().cancel(this, kLineLimit);
    }
}

void SpeechPlayer::continueSpeaking()
{
    m_paused = false;
    if (m_media->isPlayingVideo(sceneWindow())) {
        m_media->resumeVideo(m_videoNote, sceneWindow());
        return;
    }
    if (m_media->currentPlay().isEmpty() && m_media->isAudioList(m_audioList)) {
        m_media->playStopAudioList(m_audioList, m_audioNote);
        return;
    }
    if (m_lines.isEmpty() || !m_synth)
        return;
    if (m_synth->isOutputPaused()) {
        m_synth->continueSpeaking();
        // The limit starts again at its full length for the whole line, however much was spoken
        // before the pause.
        armLineLimit();
    } else {
        // The pause fell between two lines.
        StudyTimers::shared().perform(this, kPlayNext, 0.5, [this] { delayPlayNext(); });
    }
}

bool SpeechPlayer::speaking() const
{
    // Lines still queued count as speaking, so the answer stays true in the silence between two
    // lines and during a paused text.
    if (!m_lines.isEmpty() || m_media->isPlayingVideo(sceneWindow()))
        return true;
    if (!m_media->currentPlay().isEmpty() && m_media->isAudioList(m_audioList))
        return true;
    return m_synth && m_synth->isSpeaking();
}
