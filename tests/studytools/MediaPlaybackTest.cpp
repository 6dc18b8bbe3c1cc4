// SPDX-License-Identifier: AGPL-3.0-or-later
// Stroke timelines of video clips (positions, sorting, damaged input, the cache's placeholder
// and loading on a worker) and playing, pausing and resuming a note's media, also for a note
// read aloud.
#include "../db/NotebookFixture.h"

#include <media/MediaBackend.h>
#include <studytools/MediaPlayback.h>
#include <studytools/SpeechPlayer.h>
#include <studytools/StudyTimers.h>
#include <studytools/VideoStrokeTimeline.h>

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <platform/media/ClipVideoPlayer.h>
#include <platform/media/NotePlayer.h>
#include <platform/store/Context.h>

#include <QSignalSpy>
#include <QSizeF>
#include <QTest>

#include <gtest/gtest.h>

using namespace videostrokes;
using namespace playback;

namespace {

// Clip notes are written to a test database, read back by loadClipEntries and merged by timeline()
// into notes ordered by start and one array of distinct times; StrokeTimelines does this on a
// worker and keeps the result. The playback half runs MediaPlayback, and a SpeechPlayer on top of
// it, against fakes: the audio player keeps its state in plain members and the host only records
// which pane was asked. A test therefore sets a clip's playing state itself.
const QString kVideo = QString(32, QLatin1Char('v')) + QString(32, QLatin1Char('7'));

struct ClipTimeCase
{
    // Doubles as the suffix of the generated test's name, so it may hold only letters, digits and
    // underscores and has to differ from the others.
    const char *name;
    const char *position;
    double seconds; // < 0: malformed
};

class ClipTimes : public testing::TestWithParam<ClipTimeCase>
{
};

TEST_P(ClipTimes, ParsesOnlyWellFormedPositions)
{
    const ClipTimeCase &c = GetParam();
    const std::optional<double> t = clipTime(QString::fromLatin1(c.position));
    if (c.seconds < 0) {
        EXPECT_FALSE(t.has_value());
    } else {
        ASSERT_TRUE(t.has_value());
        EXPECT_DOUBLE_EQ(*t, c.seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ClipTimes,
    testing::Values(ClipTimeCase{"quarter", "DA3DAVIV|120|0.25", 30},
                    ClipTimeCase{"half", "DA3DAVIV|120|0.5", 60},
                    ClipTimeCase{"extraFields", "DA3DAVIV|10|1|x", 10},
                    ClipTimeCase{"wrongMarker", "XX|120|0.5", -1},
                    ClipTimeCase{"tooFewFields", "DA3DAVIV|120", -1},
                    ClipTimeCase{"notANumber", "DA3DAVIV|abc|0.5", -1},
                    ClipTimeCase{"infinite", "DA3DAVIV|inf|0.5", -1},
                    ClipTimeCase{"negative", "DA3DAVIV|120|-0.5", -1},
                    ClipTimeCase{"pdfPosition", "12,33,0|0,0", -1}),
    [](const auto &info) { return std::string(info.param.name); });

class StrokeTimeline : public dbtest::NotebookFixture
{
protected:
    // A clip note of the video in notebook A; `pic` is its picture dictionary.
    void addClip(const QString &id, const QString &start, const QString &end, const QVariantMap &pic)
    {
        // load() asks for this video and this notebook, so a note needs both fields to be found;
        // zindex 0 sets no flags.
        insertNote(mainContext(), {{"noteid", id},
                                   {"topicid", dbtest::topicA},
                                   {"bookmd5", kVideo},
                                   {"startpage", 1},
                                   {"endpage", 1},
                                   {"zindex", 0},
                                   {"startpos", start},
                                   {"endpos", end},
                                   {"highlight_pic", pic}});
    }
    // The size belongs to the picture, not to a stroke. The loader copies it into each stroke,
    // which is what the tests look for.
    static QVariantMap strokesPic(int count = 1)
    {
        QVariantList strokes;
        for (int i = 0; i < count; ++i)
            strokes << QVariantMap{{"width", 2}, {"color", "000000"}};
        return {{"strokes", strokes}, {"size", QSizeF(320, 180)}};
    }
    // Saves first, so that notes a test has just inserted are stored. A test of unsaved changes
    // has to call loadClipEntries itself.
    QList<QVariantMap> load()
    {
        tool()->savedb();
        return loadClipEntries(kVideo, dbtest::topicA, *tool());
    }
};

// On a 120 s video c1 runs from 60 to 90, c2 from 30 to 60 and c3 from 12 to 60. The 60 they share
// appears once in the time array, and the notes come out by start time, the reverse of how they
// were added.
TEST_F(StrokeTimeline, ClipTimesAndSharedEndsMakeOneSortedTimeArray)
{
    addClip("c1", "DA3DAVIV|120|0.5", "DA3DAVIV|120|0.75", strokesPic());
    addClip("c2", "DA3DAVIV|120|0.25", "DA3DAVIV|120|0.5", strokesPic(2));
    addClip("c3", "DA3DAVIV|120|0.1", "DA3DAVIV|120|0.5",
            {{"maskRects", QVariantList{QRectF(1, 2, 3, 4), "not a rect"}}});
    // Valid times but nothing drawn: not in the timeline.
    addClip("c4", "DA3DAVIV|120|0.2", "DA3DAVIV|120|0.3", {{"size", QSizeF(1, 1)}});
    // Malformed end: left out, the others still load.
    addClip("c5", "DA3DAVIV|120|0.2", "DA3DAVIV|x|0.3", strokesPic());

    const QVariantMap t = timeline(load());
    QStringList ids;
    for (const QVariant &e : t.value("notesArray").toList())
        ids << e.toMap().value("noteid").toString();
    EXPECT_EQ(ids, (QStringList{"c3", "c2", "c1"}));
    QList<double> times;
    for (const QVariant &v : t.value("timeArray").toList())
        times << v.toDouble();
    EXPECT_EQ(times, (QList<double>{12, 30, 60, 90}));

    const QVariantMap c2 = t.value("notesArray").toList().at(1).toMap();
    EXPECT_DOUBLE_EQ(c2.value("startTime").toDouble(), 30);
    EXPECT_DOUBLE_EQ(c2.value("endTime").toDouble(), 60);
    ASSERT_EQ(c2.value("strokes").toList().size(), 2);
    EXPECT_EQ(c2.value("strokes").toList().first().toMap().value("size").toSizeF(),
              QSizeF(320, 180));
    EXPECT_FALSE(c2.contains("drawing"));
    // c3 has no strokes but stays for its masks; the string among its maskRects is dropped without
    // losing the rect beside it.
    const QVariantMap c3 = t.value("notesArray").toList().first().toMap();
    EXPECT_EQ(c3.value("strokes").toList().size(), 0);
    EXPECT_EQ(c3.value("maskRects").toList(), (QVariantList{QRectF(1, 2, 3, 4)}));
}

TEST_F(StrokeTimeline, InlineRecordsReadAsTheStrokeStoreReadsThem)
{
    // A plain record, one holding a tagged point, one with packed points and one with a
    // string list: each comes out as the stroke store decodes it, with the clip's size.
    const QVariantMap point{{"_jsonvalueType", "CGPoint"}, {"x", 3.0}, {"y", 4.0}};
    const QVariantMap packed{{"_jsonvalueType", "PointData"}, {"base64", "AACAPwAAAEA="}};
    const QVariantList stored{
        QVariantMap{{"points", QVariantList{QVariantMap{{"x", 1.0}, {"y", 2.0}}}}, {"width", 2.5}},
        QVariantMap{{"points", QVariantList{point}}, {"width", 1.0}},
        QVariantMap{{"points", packed}},
        QVariantMap{{"names", QStringList{"a", "b"}}},
    };
    addClip("s1", "DA3DAVIV|60|0", "DA3DAVIV|60|1", {{"strokes", stored}, {"size", QSizeF(64, 36)}});
    const QList<QVariantMap> entries = load();
    ASSERT_EQ(entries.size(), 1);
    QlBookNote *note = tool()->getNoteFromId("s1");
    ASSERT_NE(note, nullptr);
    // The expected list comes from the stroke store's own decoder, with only the clip's size
    // added, so the two readers cannot drift apart unnoticed on these records.
    QVariantList expected;
    for (const QVariant &r : transStrokes(note->highlight_pic().value("strokes"), *tool())) {
        QVariantMap m = r.toMap();
        m.insert("size", QSizeF(64, 36));
        expected << m;
    }
    // The count rejects an empty result on both sides, and one point is checked by value because
    // the comparison below only shows that two readings agree.
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(expected.at(1).toMap().value("points").toList().value(0).toPointF(), QPointF(3, 4));
    EXPECT_EQ(entries.first().value("strokes").toList(), expected);
}

TEST_F(StrokeTimeline, DamagedStrokesAndDrawingsAreLeftOut)
{
    // Stroke records that are not dictionaries and a drawing that is not one of ours.
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Media does exist under this hash, so the drawing is left out because its bytes are no
    // drawing, not because nothing was found.
    tool()->setMediaForHash(QByteArray("not a drawing"), hash);
    addClip("d1", "DA3DAVIV|60|0", "DA3DAVIV|60|1",
            {{"strokes", QVariantList{42, "x", QVariantMap{{"width", 1}}}}, {"drawing", hash}});
    const QList<QVariantMap> entries = load();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().value("strokes").toList().size(), 1);
    EXPECT_FALSE(entries.first().contains("drawing"));
}

TEST_F(StrokeTimeline, ClipsReadAsTheirNotesShowThem)
{
    // The notes held by the context decide: a clip changed and not yet saved shows its new
    // time, and a reference clip switched to its target shows the target's strokes and time.
    addClip("u1", "DA3DAVIV|120|0.25", "DA3DAVIV|120|0.5", strokesPic());
    // No times and no picture of its own: what r1 shows later comes from its target.
    addClip("r1", "", "", {});
    // t1 has no bookmd5 and lies in another notebook, so the query does not return it by itself;
    // the two entries expected below are u1 and r1.
    insertNote(mainContext(), {{"noteid", "t1"},
                               {"topicid", dbtest::topicB},
                               {"startpos", "DA3DAVIV|120|0.75"},
                               {"endpos", "DA3DAVIV|120|1"},
                               {"zindex", int(QlNoteFlags::HasReferenceMask)},
                               {"highlight_pic", strokesPic(3)}});
    tool()->savedb();
    QlBookNote *reference = tool()->getNoteFromId("r1");
    ASSERT_NE(reference, nullptr);
    // The key evernoteid holds the id of the target here. The link is saved before
    // switchReference() is called; after that r1 starts at 120 * 0.75 = 90.
    reference->setValueForKey("evernoteid", "t1");
    tool()->savedb();
    reference->switchReference();

    QList<QVariantMap> entries = loadClipEntries(kVideo, dbtest::topicA, *tool());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(1).value("noteid").toString(), "r1");
    EXPECT_DOUBLE_EQ(entries.at(1).value("startTime").toDouble(), 90);
    EXPECT_EQ(entries.at(1).value("strokes").toList().size(), 3);

    // Not followed by savedb(), and load() is avoided because it would save. The stored start is
    // still 30 s; 120 * 0.125 = 15 can come only from the note in memory.
    tool()->getNoteFromId("u1")->setValueForKey("startpos", "DA3DAVIV|120|0.125");
    entries = loadClipEntries(kVideo, dbtest::topicA, *tool());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).value("noteid").toString(), "u1");
    EXPECT_DOUBLE_EQ(entries.at(0).value("startTime").toDouble(), 15);
}

TEST_F(StrokeTimeline, CacheGoesFromNilToPlaceholderToLoaded)
{
    addClip("e1", "DA3DAVIV|120|0.25", "DA3DAVIV|120|0.5", strokesPic());
    tool()->savedb();
    std::unique_ptr<AsyncTaskManager> worker = AsyncTaskManager::initFast();
    StrokeTimelines cache([this] { return tool(); },
                          [&worker](std::function<void()> block, std::shared_ptr<QlModelTool> t) {
                              worker->performBlockDbTool(std::move(block), std::move(t));
                          });
    QSignalSpy loaded(&cache, &StrokeTimelines::loaded);

    // An empty notebook id gives no value. For a real one the first request gives none either, and
    // the next, with the load not yet delivered, gives an empty timeline, so a caller can tell a
    // first request from a load under way.
    EXPECT_FALSE(cache.loadVideoStrokes(kVideo, {}, false).has_value());
    EXPECT_FALSE(cache.loadVideoStrokes(kVideo, dbtest::topicA, false).has_value());
    const std::optional<QVariantMap> placeholder =
        cache.loadVideoStrokes(kVideo, dbtest::topicA, false);
    ASSERT_TRUE(placeholder.has_value());
    EXPECT_TRUE(placeholder->value("notesArray").toList().isEmpty());

    // wait() runs the event loop, which lets the worker's result arrive. The signal comes once,
    // though the notebook was asked for twice.
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(loaded.count(), 1);
    const std::optional<QVariantMap> answer = cache.loadVideoStrokes(kVideo, dbtest::topicA, false);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->value("notesArray").toList().size(), 1);
    EXPECT_EQ(answer->value("timeArray").toList(), (QVariantList{30.0, 60.0}));

    // A change reloads the notebook's timelines only; the old one answers meanwhile.
    addClip("e2", "DA3DAVIV|120|0.75", "DA3DAVIV|120|1", strokesPic());
    cache.refreshTopic(dbtest::topicB);
    EXPECT_EQ(loaded.count(), 1);
    cache.refreshTopic(dbtest::topicA);
    EXPECT_EQ(cache.loadVideoStrokes(kVideo, dbtest::topicA, false)->value("notesArray").toList().size(), 1);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(cache.loadVideoStrokes(kVideo, dbtest::topicA, false)->value("notesArray").toList().size(), 2);
    // Locals are destroyed in reverse order, which would take the cache before the worker. Ending
    // the worker here lets the cache outlive the thing that runs its loads.
    worker.reset();
}

// --- Playing, pausing and resuming ---

struct FakeNotePlayer final : NotePlayer
{
    QStringList list;
    QString current; // held item
    bool paused = false;
    int stops = 0;
    bool isAvailable() const override { return true; }
    bool playStopAudio(const QString &, const QString &, const MediaLoader &) override { return false; }
    // Starts at the first item; value(0) yields an empty string for an empty list, which the other
    // methods read as nothing held.
    bool playStopAudioList(const QStringList &hashes, const QString &, const MediaLoader &) override
    {
        list = hashes;
        current = hashes.value(0);
        paused = false;
        return true;
    }
    // Empty while paused, whereas currentAudio() keeps naming the item. That difference tells a
    // paused item from none.
    QString currentPlay() const override { return paused ? QString() : current; }
    QString currentAudio() const override { return current; }
    double currentTime() const override { return 0; }
    bool pauseAudio() override
    {
        if (current.isEmpty() || paused)
            return false;
        paused = true;
        return true;
    }
    bool resumeAudio() override
    {
        if (current.isEmpty() || !paused)
            return false;
        paused = false;
        return true;
    }
    QStringList audioList() const override { return list; }
    void stopPlay() override
    {
        ++stops;
        list.clear();
        current.clear();
        paused = false;
    }
};

struct FakeClip final : ClipVideoPlayer
{
    bool isPlaying = false;
    // oneTimePlay() returns this. Pausing leaves a player with false here alone, as the reader in
    // the pane test shows.
    bool once = true;
    void setUrlNote(const QString &, QlBookNote *) override {}
    void play() override { isPlaying = true; }
    void pause() override { isPlaying = false; }
    bool playing() const override { return isPlaying; }
    bool oneTimePlay() const override { return once; }
};

struct FakePlaybackHost final : PlaybackHost
{
    PaneState state;
    QList<ClipVideoPlayer *> readers;
    QList<ClipVideoPlayer *> panes;
    QStringList played;
    PaneState paneState(QlBookNote *) const override { return state; }
    // Records the pane number and note id and starts nothing, so a test supplies a playing
    // FakeClip itself where it needs one.
    void playInPane(ClipPane pane, const QString &noteid) override
    {
        played << QStringLiteral("%1:%2").arg(int(pane)).arg(noteid);
    }
    QList<ClipVideoPlayer *> readerPlayers() const override { return readers; }
    QList<ClipVideoPlayer *> panePlayers() const override { return panes; }
    std::shared_ptr<QlModelTool> modelTool() const override { return nullptr; }
};

class Playback : public dbtest::NotebookFixture
{
protected:
    // Adds one AudioNote comment for each hash, in order. With no hashes the note has no audio,
    // and playback turns to a pane.
    QlBookNote *audioNote(const QString &id, const QStringList &hashes)
    {
        QVariantList comments;
        for (const QString &h : hashes)
            comments << QVariantMap{{"type", "AudioNote"}, {"audio", h}};
        QlBookNote *n = insertNote(mainContext(), {{"noteid", id}, {"topicid", dbtest::topicA}});
        n->setNotes(comments);
        return n;
    }
    // A test's MediaPlayback holds pointers to these two and is a local of the test body, so it is
    // gone before them.
    FakeNotePlayer m_player;
    FakePlaybackHost m_host;
};

TEST_F(Playback, PausedAudioResumesAndPlayingAudioIsNotPausedByResume)
{
    QlBookNote *note = audioNote("a1", {"h1", "h2"});
    ASSERT_EQ(note->getAudioLst(), (QStringList{"h1", "h2"}));
    MediaPlayback media(&m_host, &m_player);
    media.playVideoOrAudio(note);
    ASSERT_EQ(m_player.currentPlay(), "h1");

    media.pauseVideoOrAudio(note);
    EXPECT_TRUE(m_player.paused);
    // The reading that paused the audio still sees its note as playing.
    EXPECT_TRUE(media.isPlayingVideoOrAudio());
    media.resumeVideoOrAudio(note);
    EXPECT_FALSE(m_player.paused);
    EXPECT_EQ(m_player.currentPlay(), "h1");
    // A second resume must not act as a toggle and pause the audio.
    media.resumeVideoOrAudio(note);
    EXPECT_FALSE(m_player.paused);

    // Another note's pause changes nothing.
    QlBookNote *other = audioNote("a2", {"h9"});
    media.pauseVideoOrAudio(other);
    EXPECT_FALSE(m_player.paused);
}

// Playing the note that already plays is a request to stop: the player is stopped once and the id
// of the playing note is cleared.
TEST_F(Playback, SecondRequestForPlayingAudioStopsIt)
{
    QlBookNote *note = audioNote("a1", {"h1"});
    MediaPlayback media(&m_host, &m_player);
    media.playVideoOrAudio(note);
    media.playVideoOrAudio(note);
    EXPECT_EQ(m_player.stops, 1);
    EXPECT_TRUE(m_player.currentPlay().isEmpty());
    EXPECT_FALSE(media.isPlayingVideoOrAudio());
    EXPECT_TRUE(media.playingNoteId().isEmpty());
}

TEST_F(Playback, ClipsPlayInTheirPaneAndPauseAndResumeThere)
{
    QlBookNote *note = audioNote("v1", {});
    FakeClip reader, map;
    reader.once = false; // a whole video in a reader does not count
    m_host.readers = {&reader};
    m_host.panes = {&map, nullptr, nullptr, nullptr};
    // Display mode 1 with study mode 2 selects the mind map, as in the organizeMap row of the pane
    // table below.
    m_host.state.displayMode = 1;
    m_host.state.studyMode = 2;
    MediaPlayback media(&m_host, &m_player);
    media.playVideoOrAudio(note);
    EXPECT_EQ(m_host.played, (QStringList{QStringLiteral("%1:v1").arg(int(ClipPane::MindMap))}));
    map.isPlaying = true;
    reader.isPlaying = true;
    media.pauseVideoOrAudio(note);
    EXPECT_FALSE(map.isPlaying);
    EXPECT_TRUE(reader.isPlaying);
    media.resumeVideoOrAudio(note);
    EXPECT_TRUE(map.isPlaying);
}

TEST_F(Playback, AClipReadAloudPlaysInItsPaneAndTheReadingWaitsForIt)
{
    ManualTimers timers;
    // Resets both global settings in its destructor, so that they are undone even when an ASSERT
    // leaves the test early. It is created after the timers and before the player and so is
    // destroyed between them: the player goes while its timers are still installed. The sound
    // output test answers true so that the result does not depend on the machine.
    struct Installed
    {
        explicit Installed(ManualTimers *t)
        {
            StudyTimers::install(t);
            media::setSoundOutputTest([] { return true; });
        }
        ~Installed()
        {
            media::setSoundOutputTest({});
            StudyTimers::install(nullptr);
        }
    } installed(&timers);
    QlBookNote *clip = insertNote(mainContext(), {{"noteid", "c1"},
                                                  {"topicid", dbtest::topicA},
                                                  {"startpos", "DA3DAVIV|120|0.25"},
                                                  {"endpos", "DA3DAVIV|120|0.5"}});
    ASSERT_TRUE(clip->hasVideo());
    m_host.state.displayMode = 1;
    m_host.state.studyMode = 2;
    MediaPlayback board(&m_host, &m_player);
    QObject window, otherWindow;
    struct Finished final : SpeechPlayerDelegate
    {
        int count = 0;
        void speechSynthesizerDidFinishSpeaking(SpeechPlayer *) override { ++count; }
    } finished;
    SpeechPlayer player(makeSharedSpeechMedia([&](QObject *w) { return w == &window ? &board : nullptr; }));
    player.setDelegate(&finished);
    QObject *scene = &window;
    // Holds `scene` by reference, so assigning another window to it later redirects the player
    // without a new source.
    player.setSceneWindowSource([&scene] { return scene; });

    // A note with nothing to say but its clip: the clip plays in the map beside the notes.
    player.startSpeaking(QString(), QString(), {}, clip, 0.1, 0.1);
    EXPECT_EQ(m_host.played, (QStringList{QStringLiteral("%1:c1").arg(int(ClipPane::MindMap))}));
    FakeClip map;
    map.isPlaying = true;
    m_host.panes = {&map, nullptr, nullptr, nullptr};
    timers.advance(0.3);
    EXPECT_EQ(finished.count, 0) << "the reading waits while the clip plays";
    EXPECT_TRUE(player.speaking());
    player.pauseSpeaking();
    EXPECT_FALSE(map.isPlaying);
    player.continueSpeaking();
    EXPECT_TRUE(map.isPlaying);
    // With no clip to be found the next timer step ends the reading: 0.1 s is enough, and the
    // delegate is told once.
    m_host.panes = {nullptr, nullptr, nullptr, nullptr}; // the clip ended and its player closed
    timers.advance(0.1);
    EXPECT_EQ(finished.count, 1);
    EXPECT_FALSE(player.speaking());

    // A window without a board to play it goes on after the text at once.
    scene = &otherWindow;
    // No advance() follows: with no board the end is reported inside the call, which makes the
    // count 2. The host still has one request, the one from the first reading.
    player.startSpeaking(QString(), QString(), {}, clip, 0.1, 0.1);
    EXPECT_EQ(finished.count, 2);
    EXPECT_EQ(m_host.played.size(), 1);
}

struct PaneCase
{
    const char *name;
    PaneState state;
    ClipPane pane;
};

class ClipPaneChoice : public testing::TestWithParam<PaneCase>
{
};

// Several conditions may hold in one state, so the rows also fix the order in which choosePane
// lets them win.
TEST_P(ClipPaneChoice, FirstPaneThatApplies)
{
    EXPECT_EQ(choosePane(GetParam().state), GetParam().pane);
}

// The braces fill PaneState in the order of its members. Six neighbouring values are bool, so
// swapping two of them would still compile and only change what the rows mean.
PaneState paneState(int display, int study, bool search, bool editor = false, bool holds = false,
                    bool reviewing = false, bool bookView = false, bool video = false)
{
    return {display, study, search, editor, holds, reviewing, bookView, video};
}

// Rows come in near pairs that fix a precedence. Search with modes 1 and 3 still gives Outline,
// but with 0 and 0 SearchOutline; a held note plays in the editor, but not with reviewing and the
// book view set; the video view counts in display mode 2 but not in 1.
INSTANTIATE_TEST_SUITE_P(
    Modes, ClipPaneChoice,
    testing::Values(
        PaneCase{"exerciseOutlineEvenWithSearch", paneState(1, 3, true), ClipPane::Outline},
        PaneCase{"searchOutline", paneState(0, 0, true), ClipPane::SearchOutline},
        PaneCase{"organizeMap", paneState(1, 2, false), ClipPane::MindMap},
        PaneCase{"editorHoldingNote", paneState(2, 0, false, true, true), ClipPane::NoteEditor},
        PaneCase{"editorReviewingDocumentSide", paneState(2, 0, false, true, true, true, true),
                 ClipPane::None},
        PaneCase{"editorWithoutNote", paneState(2, 0, false, true, false), ClipPane::None},
        PaneCase{"videoView", paneState(2, 0, false, false, false, false, false, true),
                 ClipPane::VideoView},
        PaneCase{"videoViewNeedsDocumentOnly", paneState(1, 0, false, false, false, false, false, true),
                 ClipPane::None}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
