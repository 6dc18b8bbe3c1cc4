// SPDX-License-Identifier: AGPL-3.0-or-later
// The note audio player on tones made by ffmpeg: toggling, lists, the end of a list, stopping,
// the handwriting replay of an audio comment, formats the back end cannot open, durations.
#include "MediaFixtures.h"

#include <media/MediaBackend.h>
#include <media/QlAudioPlayer.h>
#include <platform/foundation/NotificationCenter.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using media::QlAudioPlayer;

namespace {

// Tones are made once per kind and length.
QByteArray tone(const QString &kind, double seconds)
{
    // The static cache outlives the single test, so later tests in the same run reuse the bytes.
    // The key joins both arguments: kind "caf" and 0.4 seconds give "caf0.4". An empty result is
    // kept like any other and is not tried again.
    static QHash<QString, QByteArray> made;
    const QString key = kind + QString::number(seconds);
    if (!made.contains(key))
        made.insert(key, mediatest::makeTone(kind, seconds));
    return made.value(key);
}

// Stands in for the handwriting replay. It draws nothing and logs the calls it gets as short
// strings, so a test can compare their order; a start carries the number of actions, as in
// "play:2".
class RecordingActions final : public media::ActionListPlayer
{
public:
    void playActionList(const QVariantList &actions, double timestamp) override
    {
        calls << QStringLiteral("play:%1").arg(actions.size());
        lastTimestamp = timestamp;
    }
    void pauseActionList() override { calls << QStringLiteral("pause"); }
    void stopActionList() override { calls << QStringLiteral("stop"); }
    QStringList calls;
    // Written by a start only, so -1 means that no replay has begun yet.
    double lastTimestamp = -1;
};

class AudioPlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so no test meets the
        // player while it is still null.
        if (!mediatest::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        media::pinMediaBackend();
        player = std::make_unique<QlAudioPlayer>();
        player->setActionListPlayer(&actions);
        player->setNoteComments([this](const QString &id) { return comments.value(id); });
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString(), player.get(), [this](const Notification &n) {
                // The current item is read while the notification is being delivered, not
                // afterwards. An entry such as "AudioPlayEnd:x" therefore also shows that the
                // player still names x when it announces the end of x.
                posted << n.name + QLatin1Char(':') + player->currentAudio();
            });
    }

    NotePlayer::MediaLoader loader()
    {
        // The store is read at the time of the call, so a test may replace an entry between two
        // plays. An unknown hash yields empty bytes, which is how missing media is played out
        // here.
        return [this](const QString &hash) { return store.value(hash); };
    }
    // The note id is fixed to "n1", the key under which the handwriting test files its comments.
    // True comes back for a pause as well as for a start, so the result alone does not tell
    // whether sound is running.
    bool play(const QString &hash) { return player->playStopAudio(hash, QStringLiteral("n1"), loader()); }
    bool playList(const QStringList &list)
    {
        return player->playStopAudioList(list, QStringLiteral("n1"), loader());
    }
    bool waitFor(const std::function<bool()> &condition, int ms = 8000)
    {
        // Qt keeps processing events while it polls, so playback can advance and notifications can
        // arrive; a plain sleep would hold them up. It returns as soon as the condition holds.
        return QTest::qWaitFor(condition, ms);
    }

    QHash<QString, QByteArray> store;
    QHash<QString, QVariantList> comments;
    RecordingActions actions;
    QObject observer;
    QStringList posted;
    // Declared last and so destroyed first: the action recorder, comments and observer that the
    // player was given are still alive while it goes away.
    std::unique_ptr<QlAudioPlayer> player;
};

TEST_F(AudioPlayerTest, SameItemPausesThenResumesWhereItStopped)
{
    store.insert(QStringLiteral("a"), tone(QStringLiteral("m4a"), 3));
    ASSERT_TRUE(play(QStringLiteral("a")));
    EXPECT_EQ(posted, QStringList{QStringLiteral("AudioPlayStart:a")});
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.3; }));

    EXPECT_TRUE(play(QStringLiteral("a")));
    // A pause empties currentPlay but leaves currentAudio, which is how the player remembers what
    // to resume. It is announced with the same AudioPlayEnd as a real end.
    EXPECT_TRUE(player->currentPlay().isEmpty());
    EXPECT_EQ(player->currentAudio(), QStringLiteral("a"));
    EXPECT_EQ(posted.last(), QStringLiteral("AudioPlayEnd:a"));
    const double paused = player->currentTime();
    QTest::qWait(300);
    // Had the sound gone on, the position would have moved by about 0.3 seconds during the wait,
    // well beyond the tolerance.
    EXPECT_NEAR(player->currentTime(), paused, 0.05);

    EXPECT_TRUE(play(QStringLiteral("a")));
    EXPECT_EQ(posted.last(), QStringLiteral("AudioPlayStart:a"));
    EXPECT_EQ(player->currentPlay(), QStringLiteral("a"));
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > paused + 0.1; }));
    EXPECT_LT(player->currentTime(), paused + 1.0);
    // Explicit pause and resume act only when they change something.
    EXPECT_TRUE(player->pauseAudio());
    EXPECT_FALSE(player->pauseAudio());
    EXPECT_TRUE(player->resumeAudio());
    EXPECT_FALSE(player->resumeAudio());
}

struct FormatCase
{
    const char *kind;
};

class AudioFormats : public AudioPlayerTest, public testing::WithParamInterface<FormatCase>
{
};

// Voice comments from other devices are AAC in CAF; new recordings are M4A; imported audio
// may be MP3. Each plays, advances without a sound device, reaches its end and is measured.
TEST_P(AudioFormats, PlaysAdvancesAndEnds)
{
    const QString kind = QString::fromLatin1(GetParam().kind);
    const QByteArray bytes = tone(kind, 1);
    ASSERT_FALSE(bytes.isEmpty());
    // Measured from the bytes alone, without a player. The tolerance leaves room for the whole
    // frames in which compressed audio is stored.
    EXPECT_NEAR(QlAudioPlayer::durationOf(bytes), 1.0, 0.1);
    store.insert(QStringLiteral("t"), bytes);
    ASSERT_TRUE(play(QStringLiteral("t")));
    EXPECT_NEAR(player->duration(), 1.0, 0.1);
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.2; }));
    ASSERT_TRUE(waitFor([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted.last(), QStringLiteral("AudioPlayEnd:t"));
    EXPECT_TRUE(player->currentPlay().isEmpty());
    EXPECT_EQ(player->currentAudio(), QStringLiteral("t"));
    // Asked again after its end, the item plays from its start.
    ASSERT_TRUE(play(QStringLiteral("t")));
    // The item had just run to about 1.0, so a position below 0.5 shows that it was rewound.
    EXPECT_LT(player->currentTime(), 0.5);
}

// The kind becomes the end of each test's name, as in "PlaysAdvancesAndEnds/caf", so it must stay
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Media, AudioFormats,
                         testing::Values(FormatCase{"caf"}, FormatCase{"m4a"}, FormatCase{"mp3"}),
                         [](const auto &info) { return std::string(info.param.kind); });

TEST_F(AudioPlayerTest, UnreadableMediaStartsNothing)
{
    store.insert(QStringLiteral("junk"), QByteArray("not a sound at all", 18));
    // The length is given because the text contains null bytes; without it the array would stop
    // after "caff", 4 bytes instead of 15.
    store.insert(QStringLiteral("badcaf"), QByteArray("caff\0\x01\0\0garbage", 15));
    EXPECT_EQ(QlAudioPlayer::durationOf(store.value(QStringLiteral("junk"))), 0);
    for (const char *hash : {"junk", "badcaf", "missing"}) {
        EXPECT_FALSE(play(QString::fromLatin1(hash))) << hash;
        EXPECT_TRUE(player->currentAudio().isEmpty()) << hash;
    }
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(AudioPlayerTest, ListPlaysInOrderAndEndsFinished)
{
    for (const char *h : {"x", "y", "z"})
        store.insert(QString::fromLatin1(h), tone(QStringLiteral("caf"), 0.4));
    const QStringList list{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    ASSERT_TRUE(playList(list));
    EXPECT_FALSE(player->finished());
    ASSERT_TRUE(waitFor([&] { return player->finished(); }));
    // Each item ends before the next one starts, and the flag awaited above is set only once the
    // last has ended.
    EXPECT_EQ(posted, (QStringList{"AudioPlayStart:x", "AudioPlayEnd:x", "AudioPlayStart:y",
                                   "AudioPlayEnd:y", "AudioPlayStart:z", "AudioPlayEnd:z"}));
    EXPECT_TRUE(player->currentPlay().isEmpty());
    EXPECT_EQ(player->currentAudio(), QStringLiteral("z"));
    EXPECT_EQ(player->audioList(), list);
    // A new list clears the flag.
    ASSERT_TRUE(playList({QStringLiteral("y")}));
    EXPECT_FALSE(player->finished());
}

TEST_F(AudioPlayerTest, SameListPausesThenStartsOver)
{
    for (const char *h : {"x", "y"})
        store.insert(QString::fromLatin1(h), tone(QStringLiteral("caf"), 1.5));
    const QStringList list{QStringLiteral("x"), QStringLiteral("y")};
    ASSERT_TRUE(playList(list));
    // Jumps to 0.1 seconds before the end of x, so the list moves on to y almost at once and y has
    // nearly its whole length left when it is paused.
    player->setCurrentTime(1.4);
    ASSERT_TRUE(waitFor([&] { return player->currentPlay() == QLatin1String("y"); }));
    EXPECT_TRUE(playList(list)); // pauses y
    EXPECT_TRUE(player->currentPlay().isEmpty());
    EXPECT_EQ(player->currentAudio(), QStringLiteral("y"));
    EXPECT_TRUE(playList(list)); // a paused list starts over
    EXPECT_EQ(player->currentPlay(), QStringLiteral("x"));
}

TEST_F(AudioPlayerTest, EmptyListKeepsTheSoundAndForgetsTheList)
{
    store.insert(QStringLiteral("x"), tone(QStringLiteral("caf"), 1.5));
    ASSERT_TRUE(playList({QStringLiteral("x")}));
    actions.calls.clear();
    // False means that nothing was started. The running item is left alone, while the list is
    // dropped and the handwriting replay is told to stop.
    EXPECT_FALSE(playList({}));
    EXPECT_EQ(player->currentPlay(), QStringLiteral("x"));
    EXPECT_TRUE(player->audioList().isEmpty());
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("stop")});
}

TEST_F(AudioPlayerTest, StopPlaySilencesWithoutPosting)
{
    store.insert(QStringLiteral("x"), tone(QStringLiteral("caf"), 0.6));
    ASSERT_TRUE(playList({QStringLiteral("x")}));
    posted.clear();
    actions.calls.clear();
    // Unlike a pause, this posts no AudioPlayEnd, and it does not count as finishing the list.
    player->stopPlay();
    EXPECT_TRUE(player->currentPlay().isEmpty());
    EXPECT_TRUE(player->audioList().isEmpty());
    QTest::qWait(900); // past where the item would have ended
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(player->finished());
    ASSERT_FALSE(actions.calls.isEmpty());
    EXPECT_EQ(actions.calls.last(), QStringLiteral("stop"));
}

TEST_F(AudioPlayerTest, HandwritingFollowsTheSound)
{
    store.insert(QStringLiteral("voice"), tone(QStringLiteral("caf"), 2));
    const QByteArray drawn = QJsonDocument(QJsonArray{QJsonObject{{"t", 0.1}}, QJsonObject{{"t", 0.5}}})
                                 .toJson(QJsonDocument::Compact);
    store.insert(QStringLiteral("ink"), drawn);
    // One action against the two in "ink": picking the wrong comment would be logged as "play:1".
    store.insert(QStringLiteral("other"), QByteArray("[{}]"));
    // The first matching entry has no actions: the later one with actions is used.
    comments.insert(QStringLiteral("n1"),
                    {QVariantMap{{"type", "AudioNote"}, {"audio", "voice"}},
                     QVariantMap{{"type", "AudioNote"}, {"audio", "elsewhere"}, {"actions", "other"}},
                     QVariantMap{{"type", "AudioNote"}, {"audio", "voice"}, {"actions", "ink"}}});
    ASSERT_TRUE(play(QStringLiteral("voice")));
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("play:2")});
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.3; }));
    play(QStringLiteral("voice"));
    EXPECT_EQ(actions.calls.last(), QStringLiteral("pause"));
    const double at = player->currentTime();
    play(QStringLiteral("voice"));
    EXPECT_EQ(actions.calls.last(), QStringLiteral("play:2"));
    // After a pause the replay is handed all its actions again, with the position of the sound as
    // the place to go on from.
    EXPECT_NEAR(actions.lastTimestamp, at, 0.05);
    player->stopPlay();
    EXPECT_EQ(actions.calls.last(), QStringLiteral("stop"));

    // Actions that do not parse: the sound plays, nothing replays.
    store.insert(QStringLiteral("ink"), QByteArray("{not json"));
    actions.calls.clear();
    ASSERT_TRUE(play(QStringLiteral("voice")));
    EXPECT_FALSE(actions.calls.contains(QStringLiteral("play:2")));
}

} // namespace
