// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlAudioPlayer.h"
#include "MediaBackend.h"
#include "PcmSound.h"

#include <model/QlJsonCompat.h>
#include <model/QlStorePaths.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/MediaPlayback.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryFile>

// Plays one sound at a time from bytes that a loader returns for a hash, and keeps a list of timed
// actions in step with it. makeItem turns the bytes into a SoundItem, decoding CAF to PCM and
// leaving other formats to the media back end. playStopAudio toggles the loaded item or replaces
// it; playStopAudioList also stores a list, which itemFinished walks as sounds end.
// refreshActionList then starts, pauses or stops the actions according to whether the item is
// playing.
Q_LOGGING_CATEGORY(lcAudio, "media.audio")

namespace media {

// One loaded item: its bytes in a private temporary file and the sound made of them.
class SoundItem
{
public:
    virtual ~SoundItem() = default;
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual bool playing() const = 0;
    virtual double position() const = 0;
    virtual void setPosition(double seconds) = 0;
    virtual double duration() const = 0;

    // Called with true at the end, false when the sound failed while playing.
    std::function<void(bool)> onFinished;
};

namespace {

// Goes by the content, since the loader gives bytes without a file name: CAF data begins with
// these four characters.
bool isCaf(const QByteArray &bytes)
{
    return bytes.startsWith("caff");
}

// The bytes in a file of this process's private audio folder, removed with the holder.
std::unique_ptr<QTemporaryFile> writePrivateFile(const QByteArray &bytes)
{
    const QString folder = QlStorePaths::processTempFolder(QStringLiteral("audio"));
    if (folder.isEmpty())
        return nullptr;
    // QTemporaryFile replaces the X's with a unique name and deletes the file when it is
    // destroyed, so whoever plays from the file must keep the holder.
    auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/item_XXXXXX"));
    // A short write or a failed flush counts as failure, so a full disk gives null and not a
    // truncated sound.
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush())
        return nullptr;
    // Closing leaves the file on disk under the same name, for others to open by its path.
    file->close();
    return file;
}

// Decoded PCM: used for CAF, which the media back end cannot open.
class PcmItem final : public SoundItem
{
public:
    explicit PcmItem(QByteArray pcm) : m_sound(std::move(pcm))
    {
        // onFinished is looked up when the sound ends, not here, because the player sets it after
        // the item is built.
        QObject::connect(&m_sound, &PcmSound::finished, &m_sound, [this] {
            if (onFinished)
                onFinished(true);
        });
    }
    bool play() override { return m_sound.play(); }
    void pause() override { m_sound.pause(); }
    bool playing() const override { return m_sound.playing(); }
    double position() const override { return m_sound.position(); }
    void setPosition(double s) override { m_sound.setPosition(s); }
    double duration() const override { return m_sound.duration(); }

private:
    PcmSound m_sound;
};

// A file the media back end plays; its length was read with FFmpeg when it was loaded, so a
// file that cannot be read is refused before playing.
class StreamItem final : public SoundItem
{
public:
    // `player`: the framework's playback of sound alone (never null).
    StreamItem(std::unique_ptr<QTemporaryFile> file, double probed, std::unique_ptr<MediaPlayback> player)
        : m_file(std::move(file)), m_probed(probed), m_player(std::move(player))
    {
        m_player->events().statusChanged = [this](MediaPlayback::Status s) {
            if (s == MediaPlayback::Status::EndOfMedia && onFinished)
                onFinished(true);
        };
        m_player->events().errorOccurred = [this](MediaPlayback::Error, const QString &message) {
            qCWarning(lcAudio, "ERROR IN DECODE: %s\n", qPrintable(message));
            if (onFinished)
                onFinished(false);
        };
        // Set after both handlers are in place, so that an error raised while the source is being
        // set is logged. onFinished is still empty at that point.
        m_player->setSource(m_file->fileName());
    }
    // Playback stops before any member goes. m_player is declared after m_file and is therefore
    // destroyed first, before the file it reads is removed.
    ~StreamItem() override { m_player->stop(); }
    bool play() override
    {
        m_player->play();
        // The back end's play() gives no result here, so success means that no error is known yet;
        // a later one arrives through errorOccurred.
        return m_player->error() == MediaPlayback::Error::None;
    }
    void pause() override { m_player->pause(); }
    bool playing() const override { return m_player->state() == MediaPlayback::State::Playing; }
    double position() const override { return m_player->position() / 1000.0; }
    void setPosition(double s) override { m_player->setPosition(qint64(s * 1000)); }
    double duration() const override
    {
        // The back end's own length, in milliseconds, is preferred once it is above 0: 2500 gives
        // 2.5 s. Until then the length probed at loading answers.
        return m_player->duration() > 0 ? m_player->duration() / 1000.0 : m_probed;
    }

private:
    std::unique_ptr<QTemporaryFile> m_file;
    double m_probed;
    std::unique_ptr<MediaPlayback> m_player;
};

// Returns null for whatever cannot be played: empty bytes, a file that could not be written, CAF
// that decodes to nothing, a missing or non-positive length, or no playback object.
std::unique_ptr<SoundItem> makeItem(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    std::unique_ptr<QTemporaryFile> file = writePrivateFile(bytes);
    if (!file)
        return nullptr;
    if (isCaf(bytes)) {
        QByteArray pcm = QlVideoExcerpt::convertAACToLPCM(file->fileName());
        if (pcm.isEmpty())
            return nullptr;
        // The item holds the decoded samples, so the temporary file is needed only for the
        // conversion and is removed on return.
        return std::make_unique<PcmItem>(std::move(pcm));
    }
    const std::optional<double> length = QlVideoExcerpt::mediaDurationSeconds(file->fileName());
    if (!length || *length <= 0)
        return nullptr;
    pinMediaBackend();
    std::unique_ptr<MediaPlayback> player = MediaFramework::makePlayback(true, false);
    if (!player)
        return nullptr;
    return std::make_unique<StreamItem>(std::move(file), *length, std::move(player));
}

// The shared player lives in NotePlayer's slot; its sound goes before the application does.
QlAudioPlayer *g_shared = nullptr;

// Runs as a post routine of QCoreApplication. The player's destructor clears g_shared, so a player
// that is already gone is skipped.
void releaseSharedSound()
{
    if (g_shared)
        g_shared->releaseSound();
}

} // namespace

QlAudioPlayer::QlAudioPlayer()
{
    m_comments = [](const QString &) { return QVariantList(); };
}

QlAudioPlayer::~QlAudioPlayer()
{
    if (g_shared == this)
        g_shared = nullptr;
}

QlAudioPlayer *QlAudioPlayer::sharedInstance()
{
    // The cast fails when the slot holds another kind of NotePlayer; a new player is then
    // installed in its place.
    if (auto *p = dynamic_cast<QlAudioPlayer *>(&NotePlayer::sharedInstance()))
        return p;
    auto player = std::make_unique<QlAudioPlayer>();
    // Taken before the move below, which leaves the unique_ptr empty.
    g_shared = player.get();
    NotePlayer::install(std::move(player));
    qAddPostRoutine(releaseSharedSound);
    return g_shared;
}

QString QlAudioPlayer::currentPlay() const
{
    // Empty while paused, although m_currentAudio still names the loaded item.
    return m_item && m_item->playing() ? m_currentAudio : QString();
}

double QlAudioPlayer::currentTime() const
{
    return m_item ? m_item->position() : 0;
}

double QlAudioPlayer::duration() const
{
    return m_item ? m_item->duration() : 0;
}

void QlAudioPlayer::setCurrentTime(double seconds)
{
    if (m_item)
        m_item->setPosition(seconds);
}

double QlAudioPlayer::durationOf(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return 0;
    std::unique_ptr<QTemporaryFile> file = writePrivateFile(bytes);
    if (!file)
        return 0;
    const std::optional<double> length = QlVideoExcerpt::mediaDurationSeconds(file->fileName());
    return length && *length > 0 ? *length : 0;
}

void QlAudioPlayer::postNotification(const QString &name)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this);
}

// Needs a loaded item, which the callers check. True means that the toggle worked, whether it
// paused or started; false means that the sound could not start.
bool QlAudioPlayer::toggleCurrent()
{
    bool result;
    if (m_item->playing()) {
        m_item->pause();
        postNotification(QStringLiteral("AudioPlayEnd"));
        result = true;
    } else {
        result = m_item->play();
        if (result)
            postNotification(QStringLiteral("AudioPlayStart"));
    }
    refreshActionList(true);
    return result;
}

bool QlAudioPlayer::playStopAudio(const QString &hash, const QString &noteid,
                                  const MediaLoader &load)
{
    // The same hash again acts on the loaded item: a second call pauses it and a third resumes
    // from that position, without loading the bytes anew.
    if (!hash.isEmpty() && hash == m_currentAudio && m_item)
        return toggleCurrent();
    // The old sound goes before the new one is loaded, so after a failure nothing is playing and
    // no hash is current.
    m_item.reset();
    m_currentAudio.clear();
    m_currentNoteId.clear();
    const QByteArray bytes = load && !hash.isEmpty() ? load(hash) : QByteArray();
    std::unique_ptr<SoundItem> item = makeItem(bytes);
    if (!item || !item->play())
        return false;
    // Set only once play() has succeeded; a failure during the start is told by the return value
    // alone.
    item->onFinished = [this](bool ok) {
        // Out of the sound's own callback: the item may be replaced by the next one.
        QMetaObject::invokeMethod(this, [this, ok] { itemFinished(ok); }, Qt::QueuedConnection);
    };
    // The item, loader, hash and note id must all be in place before refreshActionList, which
    // reads them to find the actions of the new sound.
    m_item = std::move(item);
    m_itemLoad = load;
    m_currentAudio = hash;
    m_currentNoteId = noteid;
    refreshActionList(true);
    postNotification(QStringLiteral("AudioPlayStart"));
    checkSoundOutput();
    return true;
}

bool QlAudioPlayer::playStopAudioList(const QStringList &hashes, const QString &noteid,
                                      const MediaLoader &load)
{
    // The list now playing, given again, toggles its current sound and keeps its place. The
    // isEmpty test is needed because with nothing loaded both strings are empty and would compare
    // equal. While paused, currentPlay() is empty and the call goes on to the first hash.
    if (!m_currentAudio.isEmpty() && currentPlay() == m_currentAudio && hashes == m_audioLst)
        return playStopAudio(m_currentAudio, noteid, load);
    if (!m_audioLst.isEmpty() && hashes.isEmpty() && m_actions)
        m_actions->stopActionList();
    m_audioLst.clear();
    m_noteid.clear();
    m_load = {};
    m_finished = false;
    if (hashes.isEmpty())
        return false;
    m_audioLst = hashes;
    m_noteid = noteid;
    m_load = load;
    return playStopAudio(hashes.first(), noteid, load);
}

bool QlAudioPlayer::pauseAudio()
{
    if (!m_item || !m_item->playing())
        return false;
    return toggleCurrent();
}

bool QlAudioPlayer::resumeAudio()
{
    if (!m_item || m_item->playing())
        return false;
    return toggleCurrent();
}

// Pauses the sound but keeps it loaded, so resumeAudio can continue from the same position. The
// list is forgotten, so no other sound follows when that one ends.
void QlAudioPlayer::stopPlay()
{
    if (m_actions)
        m_actions->stopActionList();
    m_audioLst.clear();
    m_noteid.clear();
    m_load = {};
    if (m_item && m_item->playing())
        m_item->pause();
    refreshActionList(false);
}

void QlAudioPlayer::releaseSound()
{
    stopPlay();
    m_item.reset();
    m_currentAudio.clear();
    m_currentNoteId.clear();
}

void QlAudioPlayer::itemFinished(bool ok)
{
    // This call was queued by onFinished, so releaseSound may have dropped the item in the
    // meantime.
    if (!m_item)
        return;
    postNotification(QStringLiteral("AudioPlayEnd"));
    if (ok && !m_audioLst.isEmpty()) {
        // With the list a, b, c and b ending, the index is 1 and c starts; when c ends, index 2
        // has no successor and the list is marked finished. A sound that is not in the list gives
        // -1 and does neither.
        const qsizetype at = m_audioLst.indexOf(m_currentAudio);
        if (at >= 0 && at + 1 < m_audioLst.size()) {
            playStopAudio(m_audioLst.at(at + 1), m_noteid, m_load);
            return;
        }
        if (at >= 0)
            m_finished = true;
    }
    if (!ok)
        qCWarning(lcAudio, "Playback finished unsuccessfully");
    // Rewound but kept loaded, so the next toggle plays it from the start.
    if (m_item) {
        m_item->pause();
        m_item->setPosition(0);
    }
    refreshActionList(false);
}

// The argument matters only when nothing is playing: true pauses the actions so that they can
// resume with the sound, false stops them. For a playing sound the list is started at the sound's
// position, so resuming at 12.5 s starts the actions there too.
void QlAudioPlayer::refreshActionList(bool pause)
{
    if (!m_actions)
        return;
    if (m_item && m_item->playing()) {
        const QVariantList actions = getActionMedia(m_currentAudio, m_currentNoteId);
        if (!actions.isEmpty())
            m_actions->playActionList(actions, m_item->position());
        return;
    }
    if (pause)
        m_actions->pauseActionList();
    else
        m_actions->stopActionList();
}

// Finds the actions recorded with a sound: the note's AudioNote entry that has this hash and an
// "actions" value. That value is itself a hash, which the loader kept from playStopAudio turns
// into JSON.
QVariantList QlAudioPlayer::getActionMedia(const QString &hash, const QString &noteid) const
{
    if (hash.isEmpty() || noteid.isEmpty() || !m_comments)
        return {};
    for (const QVariant &v : m_comments(noteid)) {
        const QVariantMap entry = v.toMap();
        if (entry.value(QStringLiteral("type")).toString() != QLatin1String("AudioNote")
            || entry.value(QStringLiteral("audio")).toString() != hash
            || !entry.contains(QStringLiteral("actions")))
            continue;
        const QString actions = entry.value(QStringLiteral("actions")).toString();
        const QByteArray json = m_itemLoad && !actions.isEmpty() ? m_itemLoad(actions) : QByteArray();
        const QVariant parsed = QlJsonCompat::arrayFromJSONData(json);
        // The first matching entry decides: if its data is not a JSON array, the answer is an
        // empty list and later entries are not tried.
        return parsed.typeId() == QMetaType::QVariantList ? parsed.toList() : QVariantList();
    }
    return {};
}

} // namespace media
