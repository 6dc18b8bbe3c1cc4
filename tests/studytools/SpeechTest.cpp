// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../db/OrderingFixture.h"

#include <media/MediaBackend.h>
#include <studytools/SpeechManager.h>
#include <studytools/SpeechPlayer.h>
#include <studytools/StudyTimers.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/SpeechSynthesizer.h>

#include "PostedNotifications.h"

#include <gtest/gtest.h>

namespace {

// Runs the speech player and the speech manager on hand-moved time, with a fake synthesizer and
// fake media in place of sound. A test starts a reading, advances the timers past the start delay,
// ends the current line by hand and advances again through the pause; the delegate and the posted
// notifications show what came out. The player tests check lines, pauses, voices and recordings,
// and the manager tests build on the same fixture to check note lists, language choice and focus.
// Nothing moves on its own: a line stays current until finishLine or its time limit, and a pause
// lasts until advance is called.
class FakeMedia final : public SpeechMedia
{
public:
    QStringList playing;      // the list handed in last
    QString current;          // what plays now
    bool finished = false;
    int stops = 0;
    int plays = 0;
    // Starting a list also clears the finished flag, so a test must set it again for each
    // playback. An empty list is accepted too and leaves current as an empty string, since
    // value(0) has a default.
    bool playStopAudioList(const QStringList &hashes, QlBookNote *) override
    {
        ++plays;
        playing = hashes;
        current = hashes.value(0);
        finished = false;
        return true;
    }
    bool audioFinished() const override { return finished; }
    QString currentPlay() const override { return current; }
    // The emptiness check matters after stopPlay, which empties playing: without it an empty query
    // would count as the list now loaded.
    bool isAudioList(const QStringList &hashes) const override { return !hashes.isEmpty() && hashes == playing; }
    void stopPlay() override
    {
        ++stops;
        current.clear();
        playing.clear();
    }
    bool playVideo(QlBookNote *, QObject *) override { return false; } // not available
    bool isPlayingVideo(QObject *) const override { return false; }
    void pauseVideo(QlBookNote *, QObject *) override {}
    void resumeVideo(QlBookNote *, QObject *) override {}
};

// Collects the ended lines in order and counts completed readings. Both add up over every player
// of a test, so a test that wants to start afresh assigns an empty Delegate.
struct Delegate final : SpeechPlayerDelegate
{
    QStringList lines;
    int finished = 0;
    void speechSynthesizerDidFinishUtterance(const QString &line) override { lines << line; }
    void speechSynthesizerDidFinishSpeaking(SpeechPlayer *) override { ++finished; }
};

// Shared setup for player and manager tests. The timers, sound output test and synthesizer maker
// are installed globally and refer to this fixture's members, so TearDown has to take them out
// before the fixture goes.
class Speech : public dbtest::OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        topic("T", "");
        StudyTimers::install(&timers);
        // The machine running the tests may have no sound output; the player is told it has,
        // unless a test says otherwise.
        media::setSoundOutputTest([this] { return soundOutput; });
        // The maker gives ownership away and keeps only a raw pointer to the newest synthesizer.
        // After a replacement, synth shows the new one alone, and lines spoken by earlier ones can
        // no longer be read through it.
        SpeechSynthesizer::setMaker([this] {
            ++synthesizersMade;
            auto s = std::make_unique<FakeSpeechSynthesizer>();
            s->voices = voices;
            s->defaultVoiceValue = defaultVoice;
            synth = s.get();
            return s;
        });
        // Speed and language are read from the user defaults, so a value left by an earlier run
        // would change the expected rates and voices. TearDown removes them again for the tests
        // that store one.
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_speechspeedindex");
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_speechlancode");
    }
    void TearDown() override
    {
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_speechspeedindex");
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_speechlancode");
        SpeechSynthesizer::setMaker({});
        media::setSoundOutputTest({});
        StudyTimers::install(nullptr);
        OrderingFixture::TearDown();
    }
    // The raw media pointer is taken before the move, because the player owns the object
    // afterwards. It is valid only as long as the player keeps its media.
    std::unique_ptr<SpeechPlayer> player(FakeMedia **media = nullptr)
    {
        auto m = std::make_unique<FakeMedia>();
        if (media)
            *media = m.get();
        auto p = std::make_unique<SpeechPlayer>(std::move(m));
        p->setDelegate(&delegate);
        return p;
    }
    // Speaks every pending line to its end, moving time as the pauses ask.
    void speakAll(int rounds = 50)
    {
        // Each round moves time by 0.05 s and ends at most one line, so the default 50 rounds
        // cover 2.5 s of pauses and lines together. Longer texts or longer pauses need more
        // rounds.
        for (int i = 0; i < rounds; ++i) {
            timers.advance(0.05);
            if (synth && synth->isSpeaking())
                synth->finishLine();
        }
    }

    ManualTimers timers;
    bool soundOutput = true;
    int synthesizersMade = 0;
    FakeSpeechSynthesizer *synth = nullptr;
    // The default voice is deliberately not the first en_US entry in the list below, so choosing
    // it can be told apart from simply taking the first match.
    SpeechVoice defaultVoice{"Alex", "en_US"};
    QList<SpeechVoice> voices{{"Fred", "en_US"}, {"Alex", "en_US"}, {"Luciana", "pt_BR"}, {"Felipe", "pt_BR"}};
    Delegate delegate;
};

TEST_F(Speech, ThePlayerSpeaksNonBlankLinesWithTheFirstPauseAfterTheFirst)
{
    struct Case
    {
        double firstDelay;
        double gap;
    };
    // The pause after the first line is 0.2 s longer than the first delay passed in: 0.8 gives 1.0
    // and 0.1 gives 0.3. The two blank lines in the text add neither a spoken line nor a further
    // pause.
    for (const Case &c : {Case{0.8, 1.0}, Case{0.1, 0.3}}) {
        auto p = player();
        p->startSpeaking(QStringLiteral("one\n\n   \ntwo"), QString(), {}, nullptr, 0.1, c.firstDelay);
        timers.advance(0.2);
        ASSERT_EQ(synth->spoken, QStringList{"one"});
        synth->finishLine();
        EXPECT_NEAR(timers.dueIn(p.get(), "delayPlayNext"), c.gap, 1e-9) << c.firstDelay;
        timers.advance(c.gap);
        EXPECT_EQ(synth->spoken, (QStringList{"one", "two"}));
        synth->finishLine();
    }
    // Equal lines are each spoken.
    delegate = {};
    auto p = player();
    p->startSpeaking(QStringLiteral("a\nb\nc\nb"), QString(), {}, nullptr, 0.1, 0.1);
    speakAll();
    EXPECT_EQ(synth->spoken, (QStringList{"a", "b", "c", "b"}));
    EXPECT_EQ(delegate.lines, synth->spoken);
    EXPECT_EQ(delegate.finished, 1);
}

TEST_F(Speech, ThePlayerChoosesTheVoiceByLocaleAndTheRateBySpeed)
{
    struct Case
    {
        QString code;
        std::optional<SpeechVoice> voice;
    };
    // Codes are written with a hyphen and voice locales with an underscore, yet they have to
    // match. For pt-BR the first listed voice, Luciana, wins over Felipe; a locale without a voice
    // and an empty code both leave the voice unset.
    const QList<Case> cases = {
        {"pt-BR", SpeechVoice{"Luciana", "pt_BR"}},
        {"en-US", SpeechVoice{"Alex", "en_US"}}, // the default voice wins its own locale
        {"ja-JP", std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        auto p = player();
        p->startSpeaking(QStringLiteral("x"), c.code, {}, nullptr, 0.1, 0.1);
        // No time has been advanced here: the synthesizer is made, and its voice and rate set,
        // within startSpeaking itself, before the start delay runs out.
        EXPECT_EQ(synth->voice(), c.voice) << qPrintable(c.code);
        EXPECT_DOUBLE_EQ(synth->rate(), 180.0);
    }
    // Index 7 has no speed of its own and falls back to 180, the same rate as with nothing stored.
    for (const auto &[index, rate] : {std::pair{1, 130.0}, {2, 260.0}, {3, 330.0}, {7, 180.0}}) {
        UserDefaults::standardUserDefaults()->setIntegerForKey(index, "quillon_speechspeedindex");
        auto p = player();
        p->startSpeaking(QStringLiteral("x"), QString(), {}, nullptr, 0.1, 0.1);
        EXPECT_DOUBLE_EQ(synth->rate(), rate) << index;
    }
    // The service scale is centred on 180: a rate of 330 maps to 1.0 and 180 to 0.0. The slowest
    // speed, 130, has to stay above the lower end of -1.
    EXPECT_DOUBLE_EQ(SpeechSynthesizer::serviceRate(180 + 150), 1.0);
    EXPECT_DOUBLE_EQ(SpeechSynthesizer::serviceRate(180), 0.0);
    EXPECT_GT(SpeechSynthesizer::serviceRate(180 - 50), -1.0);
}

TEST_F(Speech, ThePlayerPlaysRecordingsAfterTheTextAndStopsAnyRecording)
{
    FakeMedia *media = nullptr;
    auto p = player(&media);
    // The text is only white space, so no line is queued and the recordings start inside
    // startSpeaking, without waiting for the 0.1 s delay.
    p->startSpeaking(QStringLiteral("  \n\t"), QString(), {"h1", "h2"}, nullptr, 0.1, 0.1);
    EXPECT_EQ(media->playing, (QStringList{"h1", "h2"}));
    timers.advance(0.2);
    EXPECT_TRUE(p->speaking());
    EXPECT_EQ(delegate.finished, 0);
    // The end of a recording is not pushed to the player. The fake changes its state, and the
    // player notices on its next timed check, here within 0.05 s.
    media->finished = true;
    media->current.clear();
    timers.advance(0.05);
    EXPECT_EQ(delegate.finished, 1);

    // A recording someone else started is stopped too.
    media->current = QStringLiteral("other");
    PostedNotifications posted;
    p->stopSpeaking();
    // The count runs from the creation of this media object, so exactly one also shows that the
    // recordings above ended by themselves without a stop call.
    EXPECT_EQ(media->stops, 1);
    EXPECT_TRUE(posted.names().contains("StopPlayVideo"));
}

TEST_F(Speech, WithoutASoundOutputNoSynthesizerIsAskedAndTheRecordingsFollowAtOnce)
{
    // A speech server with nothing to play into stops answering, and a synthesizer made or
    // handed a line then waits on it for good: with no sound output none is made.
    soundOutput = false;
    FakeMedia *media = nullptr;
    auto p = player(&media);
    p->startSpeaking(QStringLiteral("one\ntwo"), QString(), {"h1"}, nullptr, 0.1, 0.1);
    // Ten seconds is far beyond the start delay and the pauses of two lines, so a synthesizer that
    // was merely late would have been made by now.
    timers.advance(10);
    EXPECT_EQ(synthesizersMade, 0);
    EXPECT_EQ(media->playing, QStringList{"h1"});
    media->finished = true;
    media->current.clear();
    timers.advance(0.05);
    EXPECT_EQ(delegate.finished, 1);

    EXPECT_TRUE(delegate.lines.isEmpty());

    // A synthesizer made while the output was there is let go once it is gone.
    soundOutput = true;
    // The same player is used again, so the counters carry on: one reading has finished before
    // this one, and two after it.
    p->startSpeaking(QStringLiteral("three"), QString(), {}, nullptr, 0.1, 0.1);
    timers.advance(0.2);
    ASSERT_EQ(synthesizersMade, 1);
    EXPECT_EQ(synth->spoken, QStringList{"three"});
    synth->finishLine();
    EXPECT_EQ(delegate.finished, 2);
    soundOutput = false;
    p->startSpeaking(QStringLiteral("four"), QString(), {}, nullptr, 0.1, 0.1);
    timers.advance(10);
    EXPECT_EQ(synthesizersMade, 1);
    // "four" is dropped without being reported as a spoken line, yet its reading still counts as
    // finished; otherwise whoever waits for the end would hang.
    EXPECT_EQ(delegate.lines, QStringList{"three"});
    EXPECT_EQ(delegate.finished, 3);
}

TEST_F(Speech, APauseBetweenLinesHoldsTheNextUntilContinued)
{
    auto p = player();
    p->startSpeaking(QStringLiteral("one\ntwo"), QString(), {}, nullptr, 0.1, 0.1);
    timers.advance(0.2);
    synth->finishLine();
    // The pause falls in the gap after "one", when no line is being spoken, so it is the pending
    // delayPlayNext that has to be held back.
    p->pauseSpeaking();
    timers.advance(3.0);
    EXPECT_EQ(synth->spoken, QStringList{"one"});
    p->continueSpeaking();
    // Continuing sets a new wait of 0.5 s rather than resuming what was left of the 0.3 s gap.
    EXPECT_NEAR(timers.dueIn(p.get(), "delayPlayNext"), 0.5, 1e-9);
    timers.advance(0.5);
    EXPECT_EQ(synth->spoken, (QStringList{"one", "two"}));
}

TEST_F(Speech, ALineThatNeverReportsItsEndIsLeftAfterItsTimeLimit)
{
    auto p = player();
    p->startSpeaking(QStringLiteral("one\ntwo"), QString(), {}, nullptr, 0.1, 0.1);
    timers.advance(0.2);
    // Kept for comparing addresses only. The player may have destroyed this synthesizer by the
    // time of the comparison below, so it must not be dereferenced there.
    FakeSpeechSynthesizer *silent = synth;
    ASSERT_EQ(silent->spoken, QStringList{"one"});
    // A pause holds the line however long it lasts.
    p->pauseSpeaking();
    timers.advance(60);
    EXPECT_TRUE(delegate.lines.isEmpty());
    p->continueSpeaking();
    const double limit = timers.dueIn(p.get(), "lineTimeLimit");
    // The limit is 5 s plus 0.15 s for each character, so "one" gets 5.45 s. After the pause the
    // full limit counts again, whatever had run before.
    EXPECT_NEAR(limit, 5.0 + 0.15 * 3, 1e-9);
    timers.advance(limit);
    EXPECT_EQ(delegate.lines, QStringList{"one"});
    // The next line goes to a fresh synthesizer (the silent one, gone, can report nothing late).
    timers.advance(0.3);
    ASSERT_NE(synth, silent);
    EXPECT_EQ(synth->spoken, QStringList{"two"});
    synth->finishLine();
    EXPECT_EQ(delegate.lines, (QStringList{"one", "two"}));
    EXPECT_EQ(delegate.finished, 1);
    // A negative due time stands for no pending timer. A limit left over from the last line would
    // otherwise fire after the reading has ended.
    EXPECT_LT(timers.dueIn(p.get(), "lineTimeLimit"), 0);
}

// ----- The manager -----

class FakeSpeechContext final : public SpeechManagerContext
{
public:
    dbtest::OrderingFixture *fixture = nullptr;
    std::function<QlBookNote *(const QString &)> find;
    std::function<QlBookNote *(const QVariant &)> byValue;
    // Without a lookup function installed, each search answers null, so the context can also be
    // used with no notes behind it.
    QlBookNote *noteFromId(QlBookNote *, const QString &id) const override { return find ? find(id) : nullptr; }
    QlBookNote *noteFromValue(const QVariant &value) const override { return byValue ? byValue(value) : nullptr; }
    bool hasBook(const QString &) const override { return false; }
    bool networkReachable() const override { return false; }
    int ocringCount(QObject *) const override { return 0; }
    bool reviewQuestionShowing(QObject *) const override { return false; }
    QObject *studyBoardView(QObject *) const override { return nullptr; }
    // Texts beginning "zh" are Chinese, "xx" unknown, the rest English.
    QString guessLanguage(const QString &text) const override
    {
        if (text.startsWith("zh"))
            return QStringLiteral("zh-Hans");
        if (text.startsWith("xx") || text.isEmpty())
            return {};
        return QStringLiteral("en");
    }
};

// Adds a manager with a fake context to the speech fixture. Notes have to be created through note
// or titled, because the lookup by id searches only the list these fill.
class Manager : public Speech
{
protected:
    std::unique_ptr<SpeechManager> manager()
    {
        auto ctx = std::make_unique<FakeSpeechContext>();
        ctx->find = [this](const QString &id) -> QlBookNote * {
            for (QlBookNote *n : made)
                if (n->noteid() == id)
                    return n;
            return nullptr;
        };
        // Goes through the model tool, so that a notification value holding either a record or an
        // object id can be resolved as the tool does it.
        ctx->byValue = [this](const QVariant &value) -> QlBookNote * { return tool()->noteFromValue(value); };
        auto m = std::make_unique<SpeechManager>(std::move(ctx), player());
        m->setSceneWindow(&window);
        return m;
    }
    QlBookNote *note(const QString &id, QVariantMap values = {})
    {
        QlBookNote *n = add(id, values);
        made << n;
        return n;
    }
    QlBookNote *titled(const QString &id, const QString &title) { return note(id, {{"notetitle", title}}); }
    // The manager posts with this object as sender, which lets a test check that a notification
    // belongs to its own window.
    QObject window;
    QList<QlBookNote *> made;
};

TEST_F(Manager, ANoteWithNothingToReadIsSkipped)
{
    auto m = manager();
    QList<QlBookNote *> list{titled("N1", "first"), note("N2"), titled("N3", "third")};
    PostedNotifications posted;
    m->startSpeechNotes(list, nullptr);
    EXPECT_TRUE(m->speaking());
    EXPECT_EQ(posted.list.first().name, QStringLiteral("StopPlayVideo"));
    EXPECT_EQ(posted.list.first().object, &window);
    speakAll();
    // The empty note N2 still becomes the active note for a moment; it is passed over only in
    // speech, so the focus visits all three.
    EXPECT_EQ(posted.activeNotes(), (QStringList{"N1", "N2", "N3"}));
    EXPECT_EQ(synth->spoken, (QStringList{"third"})) << "a new synthesizer for each note";
    EXPECT_FALSE(m->speaking());
    EXPECT_EQ(posted.names().count("SpeechStopped"), 1);
}

TEST_F(Manager, ACardAndItsSourceSpeakASharedTitleOnce)
{
    auto m = manager();
    note("S", {{"notetitle", "Mitosis"}, {"highlight_text", "cells divide"}});
    QlBookNote *card = note("C", {{"notetitle", "Mitosis"}, {"evernoteid", "S"}});
    card->setFlashcard(true);
    const SpeechManager::Material material = m->materialOf(card);
    // Both notes carry the title "Mitosis", and the source adds its highlight. Simply joined, the
    // title would be heard twice; the material has it once, followed by "cells divide".
    EXPECT_EQ(material.text, QStringLiteral("Mitosis\ncells divide"));
}

TEST_F(Manager, HtmlLineBreaksEndSpokenLines)
{
    auto m = manager();
    QlBookNote *n = note("H", {{"notetitle", "t"}});
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "HtmlNote"}, {"text", "alpha<br/>beta"}}});
    // This fallback text has no line break, so it could not give the two lines expected below; the
    // break has to come from the HTML.
    if (n->notes_text().isEmpty())
        n->setValueForKey("notes_text", "alpha beta");
    m->startSpeechNotes({n}, nullptr);
    speakAll();
    EXPECT_EQ(synth->spoken, (QStringList{"t", "alpha", "beta"}));
}

TEST_F(Manager, TheLanguageGoesByVotesWithChineseAheadOfEnglishFromOneInTen)
{
    struct Case
    {
        int english;
        int chinese;
        QString code;
    };
    // One Chinese note among nine, about 11 percent, is enough for zh-CN, while one among ten is
    // not and leaves en-US. With no votes at all the code stays empty.
    for (const Case &c : {Case{8, 1, "zh-CN"}, Case{9, 1, "en-US"}, Case{1, 8, "zh-CN"}, Case{0, 0, QString()}}) {
        auto m = manager();
        QList<QlBookNote *> list;
        // The counts are part of the ids because notes of earlier cases stay in the store, and ids
        // have to differ between cases.
        for (int i = 0; i < c.english; ++i)
            list << titled(QStringLiteral("E%1-%2-%3").arg(c.english).arg(c.chinese).arg(i), "en words");
        for (int i = 0; i < c.chinese; ++i)
            list << titled(QStringLiteral("Z%1-%2-%3").arg(c.english).arg(c.chinese).arg(i), "zh words");
        // The list must not be empty for a reading to start, so the case without votes uses a text
        // whose language cannot be guessed.
        if (list.isEmpty())
            list << titled("X", "xx");
        m->startSpeechNotes(list, nullptr);
        EXPECT_EQ(m->detectedLanguageCode(), c.code) << c.english << ":" << c.chinese;
        m->stopSpeech();
    }
    EXPECT_EQ(bcp47LanguageCodeForIdentifier("zh-Hant"), QStringLiteral("zh-CN"));
    EXPECT_EQ(bcp47LanguageCodeForIdentifier("ar"), QStringLiteral("ar-SA"));
    EXPECT_EQ(bcp47LanguageCodeForIdentifier("ary"), QString()) << "only exactly \"ar\"";
    EXPECT_EQ(bcp47LanguageCodeForIdentifier("pt-PT"), QStringLiteral("pt-BR"));
}

TEST_F(Manager, StepsStayInsideTheListAndForwardFocusDoesNotMove)
{
    auto m = manager();
    QList<QlBookNote *> list{titled("A", "a"), titled("B", "b"), titled("C", "c")};
    m->startSpeechNotes(list, list.at(2));
    EXPECT_EQ(m->speechIndex(), 2);
    m->nextSpeech();
    EXPECT_EQ(m->speechIndex(), 2);
    m->changeSpeechIndex("A");
    EXPECT_EQ(m->speechIndex(), 0);
    m->prevSpeech();
    EXPECT_EQ(m->speechIndex(), 0);
    // Apart from the forward flag this is the same post as the next one, which does move the index
    // to B. The flag alone makes the manager ignore it.
    NotificationCenter::defaultCenter()->postNotificationName("ActiveDigestNote", nullptr,
                                                              {{"noteid", "B"}, {"forward", true}});
    EXPECT_EQ(m->speechIndex(), 0);
    NotificationCenter::defaultCenter()->postNotificationName("ActiveDigestNote", nullptr, {{"noteid", "B"}});
    EXPECT_EQ(m->speechIndex(), 1);
    // An id outside the list leaves the index where it was instead of resetting it.
    m->changeSpeechIndex("not-in-list");
    EXPECT_EQ(m->speechIndex(), 1);
}

// The reading follows the note another pane asks for, however that pane names it: the popup
// editor pages with the note's object id, the map and the outline focus notes by theirs, the
// notebook pane names the record.
TEST_F(Manager, TheReadingMovesToTheAskedNoteByRecordOrObjectId)
{
    struct Case
    {
        const char *notification;
        bool byObjectId;
    };
    for (const Case &c : {Case{"ChangeSpeechNote", false}, Case{"ChangeSpeechNote", true},
                          Case{"FocusNoteInDigestView", false}, Case{"FocusNoteInDigestView", true}}) {
        auto m = manager();
        const QString tag = QStringLiteral("%1-%2").arg(c.notification).arg(c.byObjectId);
        QList<QlBookNote *> list{titled(tag + "A", "a"), titled(tag + "B", "b"), titled(tag + "C", "c")};
        // A note inside a group reads as its group.
        QlBookNote *member = note(tag + "M", {{"groupnoteid", tag + "C"}, {"notetitle", "m"}});
        m->startSpeechNotes(list, list.at(0));
        ASSERT_EQ(m->speechIndex(), 0);
        const auto value = [&](QlBookNote *n) {
            return c.byObjectId ? QVariant::fromValue(n->objectId()) : QVariant::fromValue(n);
        };
        NotificationCenter::defaultCenter()->postNotificationName(c.notification, nullptr,
                                                                  {{"note", value(list.at(1))}});
        EXPECT_EQ(m->speechIndex(), 1) << qPrintable(tag);
        NotificationCenter::defaultCenter()->postNotificationName(c.notification, nullptr,
                                                                  {{"note", value(member)}});
        EXPECT_EQ(m->speechIndex(), 2) << qPrintable(tag) << ": the group of the note asked for";
        m->stopSpeech();
    }
}

TEST_F(Manager, StoppingWhileIdlePostsNothingAndTheFixedLanguageIsKept)
{
    auto m = manager();
    PostedNotifications posted;
    m->stopSpeech();
    EXPECT_TRUE(posted.list.isEmpty());
    m->setLanguageCode("fr-FR");
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("quillon_speechlancode"), QStringLiteral("fr-FR"));
    // A second manager, made after the choice was stored, has to pick it up from the user
    // defaults, since the two share nothing else.
    EXPECT_EQ(manager()->languageCode(), QStringLiteral("fr-FR"));
    // An empty code removes the stored key instead of storing an empty string. It also clears the
    // way for the check below, where the language is guessed from the text.
    m->setLanguageCode(QString());
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey("quillon_speechlancode").isValid());
    // One text: no reading list, no focus.
    m->playText("bonjour", "bonjour");
    EXPECT_FALSE(m->speaking());
    timers.advance(0.2);
    EXPECT_EQ(synth->spoken, QStringList{"bonjour"});
    EXPECT_TRUE(posted.activeNotes().isEmpty());
    EXPECT_EQ(synth->voice(), defaultVoice) << "an English guess speaks with the English voice";
}

TEST_F(Manager, ALanguageChosenInThePreferencesSpeaksTheNextNote)
{
    auto m = manager();
    QList<QlBookNote *> list{titled("P1", "en one"), titled("P2", "en two")};
    m->startSpeechNotes(list, nullptr);
    timers.advance(0.2);
    ASSERT_TRUE(synth && synth->isSpeaking());
    EXPECT_EQ(synth->voice(), defaultVoice);
    // The general preferences store the choice themselves while the manager reads.
    UserDefaults::standardUserDefaults()->setStringForKey(QStringLiteral("pt-BR"), "quillon_speechlancode");
    synth->finishLine();
    speakAll();
    // Only the second line shows because P2 got a new synthesizer, and that one carries the
    // Portuguese voice although the text itself is guessed as English.
    EXPECT_EQ(synth->spoken, QStringList{"en two"});
    EXPECT_EQ(synth->voice(), (SpeechVoice{"Luciana", "pt_BR"}));
    // A text spoken on its own follows it too.
    m->playText("hello", "hello");
    timers.advance(0.2);
    EXPECT_EQ(synth->voice(), (SpeechVoice{"Luciana", "pt_BR"}));
}

} // namespace
