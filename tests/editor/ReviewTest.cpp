// SPDX-License-Identifier: AGPL-3.0-or-later
// The review test of the popup note editor over a deck in a temporary store: answers recorded
// with the scheduler (time spent from a test clock, comment, next due time), the interval
// labels, the choice after the last card, deck progress; card sides, audio on flipping and the
// card modes.
#include "EditorFixture.h"

#include <TestWait.h>

#include <app/AppPrompts.h>
#include <editor/CardMiniMap.h>
#include <db/QlReviewSchedule.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/media/NotePlayer.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/ui/Button.h>
#include <QTest>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>

using namespace edtest;

namespace {

struct FakePrompts : AppPrompts
{
    int runAlert(const AlertRequest &request) override
    {
        asked << request;
        return answer;
    }
    void openUrl(const QUrl &) override {}
    QList<AlertRequest> asked;
    int answer = 0;
};

struct MediaServices : FakeServices
{
    bool speech = false;
    double paneY = 0;
    QStringList played;
    int stops = 0;
    int docShown = -1;
    QString currTopic;
    QStringList topics;
    bool playVideoOrAudio(QlBookNote *note) override
    {
        played << note->noteid();
        return true;
    }
    void stopPlayVideoOrAudio() override { ++stops; }
    bool speaking() const override { return speech; }
    void showDocumentView(bool show) override { docShown = show; }
    double documentPaneOriginY() const override { return paneY; }
    QString notebookPaneCurrTopic() const override { return currTopic; }
    QStringList notebookPaneTopicList() const override { return topics; }
    QString titledCard; // the card the review bar was last told to name
    void showCardTitle(QlBookNote *card) override { titledCard = card ? card->noteid() : QString(); }
};

void spin(int ms)
{
    QTest::qWait(ms);
}

// A card's mini map that only keeps the note it is given, in a widget named "cardMap".
struct StandInCardMap final : CardMiniMap
{
    QPointer<QWidget> widget = new QWidget;
    QlBookNote *shown = nullptr;
    StandInCardMap() { widget->setObjectName("cardMap"); }
    ~StandInCardMap() override { delete widget; }
    QWidget *view() override { return widget; }
    QlBookNote *note() const override { return shown; }
    void setNote(QlBookNote *n) override { shown = n; }
    void viewWillAppear() override {}
};

class ReviewTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        NoteEditViewHost::setProvider([this](const QObject *) { return &media; });
        media.board = QRectF(0, 0, 1000, 800);
        media.mode = 3;
        media.column.review = 2;
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_reviewcardmode");
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_flashcards_progressmap");
        clock = QDateTime::currentDateTimeUtc();
    }
    void TearDown() override
    {
        editor.reset();
        NoteEditViewHost::setProvider([this](const QObject *) { return &services; });
        EditorFixture::TearDown();
    }
    // A deck of cards that were reviewed before and are due today.
    NoteInfoList dueDeck(int count)
    {
        NoteInfoList list = notes(count);
        for (const NoteInfo &i : list) {
            EXPECT_TRUE(tool()->studyNoteEase(i.note->noteid(), 1));
            store::Record *p = pending(i.note->noteid());
            p->setValueForKey("time", QDateTime::currentDateTimeUtc().addSecs(-3600));
        }
        save();
        return list;
    }
    void openReview(const NoteInfoList &list)
    {
        media.column.list = list;
        editor.reset();
        host->resize(1000, 800);
        editor = std::make_unique<NoteEditView>(QRectF(0, 0, 1000, 800), NoteEditView::Options{},
                                                host.get());
        editor->setClock([this] { return clock; });
        editor->setPrompts(prompts);
        editor->show();
        host->show();
        editor->refreshNoteList(list);
        QCoreApplication::processEvents();
    }
    QList<store::Record *> records(const QString &noteid, bool visited)
    {
        QList<store::Record *> out;
        store::FetchRequest request(QStringLiteral("Activity"));
        request.setPredicateFormat(QStringLiteral("noteid = %@"), {noteid});
        request.setSortDescriptors({{QStringLiteral("time"), true}});
        for (store::Record *r : tool()->fetchRecords(request))
            if (r->valueForKey("visited").toBool() == visited)
                out << r;
        return out;
    }
    store::Record *pending(const QString &noteid)
    {
        const QList<store::Record *> list = records(noteid, false);
        return list.size() == 1 ? list.first() : nullptr;
    }
    static QVariantMap info(store::Record *r)
    {
        return QJsonDocument::fromJson(r->valueForKey("info").toString().toUtf8())
            .object()
            .toVariantMap();
    }
    QString currentId() const
    {
        return editor->noteEditor() && !editor->noteEditor()->notes().isEmpty()
                   ? editor->noteEditor()->notes().first()->noteid()
                   : QString();
    }
    QStringList titles() const
    {
        return {editor->hardButton()->title(), editor->goodButton()->title(),
                editor->easyButton()->title()};
    }
    // Turns the card to its answer and, after `seconds` on the clock, answers it.
    void answer(int grade, double seconds)
    {
        if (!editor->studyAnswer())
            editor->flip();
        clock = clock.addMSecs(qint64(seconds * 1000));
        Button *b[] = {editor->hardButton(), editor->goodButton(), editor->easyButton()};
        ASSERT_TRUE(b[grade]->isVisibleTo(editor.get())) << grade;
        b[grade]->click();
        spin(20);
    }

    MediaServices media;
    std::shared_ptr<FakePrompts> prompts = std::make_shared<FakePrompts>();
    QDateTime clock;
};

} // namespace

TEST(ReviewLabels, IntervalsReadInDaysFromOneDayElseHours)
{
    const struct
    {
        double days;
        const char *label;
    } cases[] = {{1, "1d"}, {2, "2d"}, {2.5, "2.5d"}, {1.0 / 12.0, "2h"}, {0.5, "12h"},
                 {0.1, "2.4h"}, {0, "0h"}, {25, "25d"}};
    for (const auto &c : cases)
        EXPECT_EQ(NoteEditView::intervalLabel(c.days), c.label) << c.days;
}

// The whole daily loop: each answer is one history record with its ease, time spent and
// comment, and one pending record due when the schedule says; the buttons named that interval.
TEST_F(ReviewTest, AnswersAreRecordedAsTheScheduleSays)
{
    const NoteInfoList deck = dueDeck(3);
    openReview(deck);
    Recorder rec({"RecalcDueCount", "DonateNoteShortcut"});

    struct Step
    {
        int grade;
        double seconds;
        QString comment;
    };
    const Step steps[] = {{0, 4.5, {}}, {1, 12, QStringLiteral("mixed up with N02")}, {2, 3, {}}};
    for (int i = 0; i < 3; ++i) {
        const QString id = deck[i].note->noteid();
        ASSERT_EQ(currentId(), id);
        // The question side offers no answer.
        EXPECT_TRUE(editor->studyQuestion() || i == 0);
        EXPECT_FALSE(editor->hardButton()->isVisibleTo(editor.get()));
        editor->flip();
        ASSERT_TRUE(editor->testResult()->isVisibleTo(editor.get()));
        const QVariantMap predicted = tool()->getNoteTestInfo(id);
        ASSERT_FALSE(predicted.isEmpty());
        QStringList expected;
        for (const char *k : {"Hard", "Good", "Easy"})
            expected << QStringLiteral("%1 %2").arg(
                k, NoteEditView::intervalLabel(predicted.value(QString::number(expected.size())).toDouble()));
        EXPECT_EQ(titles(), expected);
        // A screen reader hears the intervals too.
        EXPECT_EQ((QStringList{editor->hardButton()->accessibleName(),
                               editor->goodButton()->accessibleName(),
                               editor->easyButton()->accessibleName()}),
                  expected);

        editor->setCommentText(steps[i].comment);
        answer(steps[i].grade, steps[i].seconds);
        const QDateTime answeredAt = QDateTime::currentDateTimeUtc();

        const QList<store::Record *> history = records(id, true);
        ASSERT_EQ(history.size(), 1) << id.toStdString();
        EXPECT_EQ(info(history[0]).value("ease").toInt(), steps[i].grade);
        EXPECT_DOUBLE_EQ(info(history[0]).value("timeInterval").toDouble(), steps[i].seconds);
        EXPECT_EQ(history[0]->valueForKey("newtext").toString(), steps[i].comment);
        store::Record *next = pending(id);
        ASSERT_NE(next, nullptr);
        const double interval = predicted.value(QString::number(steps[i].grade)).toDouble();
        EXPECT_DOUBLE_EQ(info(next).value("ivl").toDouble(), interval);
        const QDateTime due = QlReviewSchedule::dueTime(answeredAt, interval);
        EXPECT_LE(std::abs(next->valueForKey("time").toDateTime().secsTo(due)), 1) << id.toStdString();
        EXPECT_EQ(media.column.states.value(id).value("state"), steps[i].grade);
        EXPECT_TRUE(editor->studyDirty());
    }
    EXPECT_EQ(rec.named("RecalcDueCount").size(), 3);
    EXPECT_EQ(rec.named("DonateNoteShortcut").last().userInfo.value("openfrom"), 5);
    // The last card asked how to go on.
    EXPECT_EQ(prompts->asked.size(), 1);
}

TEST_F(ReviewTest, CardNeverReviewedShowsPlainLabelsAndStartsItsSchedule)
{
    openReview(notes(1));
    editor->flip();
    EXPECT_EQ(titles(), (QStringList{"Hard", "Good", "Easy"}));
    answer(1, 2);
    EXPECT_TRUE(records("N00", true).isEmpty());
    ASSERT_NE(pending("N00"), nullptr);
    EXPECT_DOUBLE_EQ(info(pending("N00")).value("ivl").toDouble(), 1);
}

TEST_F(ReviewTest, PagingBackAndAnsweringAgainRecordsAgain)
{
    const NoteInfoList deck = dueDeck(2);
    openReview(deck);
    answer(0, 1);
    ASSERT_EQ(currentId(), "N01");
    editor->prevNote();
    QCoreApplication::processEvents();
    ASSERT_EQ(currentId(), "N00");
    // Back on its question side; the stored answer comes back with the answer side.
    EXPECT_TRUE(editor->studyQuestion());
    editor->flip();
    EXPECT_TRUE(editor->hardButton()->isSelected());
    answer(2, 1);
    EXPECT_EQ(records("N00", true).size(), 2);
    EXPECT_EQ(media.column.states.value("N00").value("state"), 2);
}

// A comment without a grade is the scheduler's weak review: the card becomes due at once.
TEST_F(ReviewTest, CommentWithoutAnswerMakesTheCardDueAtOnce)
{
    const NoteInfoList deck = dueDeck(2);
    openReview(deck);
    editor->setCommentText("look again");
    editor->nextNote();
    QCoreApplication::processEvents();
    store::Record *p = pending("N00");
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(info(p).value("ivl").toDouble(), 0);
    EXPECT_LE(std::abs(p->valueForKey("time").toDateTime().secsTo(QDateTime::currentDateTimeUtc())), 1);
    const QList<store::Record *> history = records("N00", true);
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(info(history[0]).value("weakReview").toBool());
    EXPECT_EQ(history[0]->valueForKey("newtext").toString(), "look again");
    EXPECT_FALSE(media.column.states.value("N00").contains("state"));
}

struct LastCardCase
{
    const char *name;
    std::vector<int> grades; // -1: left unanswered (paged over)
    int choice;              // 0 Done, 1 Start Over, 2 Study incorrect
    bool offersIncorrect;
    QStringList list;        // the column's list afterwards
    QString current;
};

class LastCard : public ReviewTest, public testing::WithParamInterface<LastCardCase>
{
};

TEST_P(LastCard, OffersWhatIsLeftToStudy)
{
    const LastCardCase &c = GetParam();
    const NoteInfoList deck = dueDeck(int(c.grades.size()));
    openReview(deck);
    prompts->answer = c.choice;
    for (size_t i = 0; i < c.grades.size(); ++i) {
        if (c.grades[i] < 0) {
            editor->nextNote();
            QCoreApplication::processEvents();
        } else {
            answer(c.grades[i], 1);
        }
    }
    ASSERT_EQ(prompts->asked.size(), 1);
    const AlertRequest &alert = prompts->asked[0];
    EXPECT_EQ(alert.message, NoteEditView::localized("The last card reached"));
    QStringList buttons{"Done", "Start Over"};
    if (c.offersIncorrect)
        buttons << "Study incorrect";
    EXPECT_EQ(alert.buttons, buttons);
    QStringList ids;
    for (const NoteInfo &i : media.column.list)
        ids << i.note->noteid();
    EXPECT_EQ(ids, c.list);
    EXPECT_EQ(currentId(), c.current);
    if (c.choice > 0) {
        EXPECT_TRUE(media.column.states.isEmpty());
        EXPECT_EQ(media.column.dbDirty, c.choice == 2 ? 1 : 0);
        EXPECT_EQ(editor->noteInfoLst().size(), c.list.size());
        EXPECT_FALSE(editor->hardButton()->isVisibleTo(editor.get()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Review, LastCard,
    testing::Values(
        LastCardCase{"allKnownOnlyDoneAndStartOver", {1, 2, 1}, 0, false, {"N00", "N01", "N02"}, "N00"},
        LastCardCase{"startOverKeepsTheDeck", {0, 2, 1}, 1, true, {"N00", "N01", "N02"}, "N00"},
        LastCardCase{"incorrectKeepsHardAndUnanswered", {0, 2, -1, 1}, 2, true, {"N00", "N02"}, "N00"},
        LastCardCase{"incorrectOfOneHard", {1, 0}, 2, true, {"N01"}, "N01"},
        LastCardCase{"startOverOnADeckOfOne", {0}, 1, true, {"N00"}, "N00"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReviewTest, DoneEndsTheReviewAndFocusesTheFirstCard)
{
    openReview(dueDeck(2));
    Recorder rec({"FocusNoteInDigestView"});
    prompts->answer = 0;
    answer(1, 1);
    answer(1, 1);
    EXPECT_EQ(currentId(), "N00");
    // The focus request follows the review's end after two short delays.
    auto focused = [&] {
        for (const Notification &n : rec.named("FocusNoteInDigestView"))
            if (n.object == host.get() && n.userInfo.value("noteid") == "N00")
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(focused, 20000));
}

TEST_F(ReviewTest, ProgressIsStoredPerDeckAndFilter)
{
    openReview(dueDeck(2));
    // Without a current notebook in the notebook pane nothing is stored.
    editor->saveProgress();
    EXPECT_TRUE(UserDefaults::standardUserDefaults()
                    ->dictionaryForKey("quillon_flashcards_progressmap")
                    .isEmpty());

    media.currTopic = "T";
    media.column.filter = "#bio";
    editor->nextNote();
    QCoreApplication::processEvents();
    editor->saveProgress();
    const QVariantMap map =
        UserDefaults::standardUserDefaults()->dictionaryForKey("quillon_flashcards_progressmap");
    const QString plain = QString::fromUtf8(compactJson(QVariantMap{{"topics", QStringList{"T"}}}));
    const QString filtered =
        QString::fromUtf8(compactJson(QVariantMap{{"topics", QStringList{"T"}}, {"filter", "#bio"}}));
    EXPECT_EQ(plain, R"({"topics":["T"]})");
    EXPECT_EQ(map.value(plain), "N01");
    EXPECT_EQ(map.value(filtered), "N01");
    EXPECT_EQ(map.size(), 2);

    // A notebook list is the deck; a later stop in it replaces the earlier one.
    media.topics = {"T", "U"};
    media.column.filter.clear();
    editor->saveFlashcardsProgress("N00");
    const QVariantMap again =
        UserDefaults::standardUserDefaults()->dictionaryForKey("quillon_flashcards_progressmap");
    EXPECT_EQ(again.value(QString::fromUtf8(compactJson(QVariantMap{{"topics", QStringList{"T", "U"}}}))),
              "N00");
    EXPECT_EQ(again.value(plain), "N01");
}

// The review's done button leaves review for editing: the deck's place is kept for its next
// review and the question side no longer covers the card.
TEST_F(ReviewTest, LeavingReviewForEditingKeepsTheDeckPlaceAndUncoversTheCard)
{
    openReview(notes(2));
    media.currTopic = "T";
    editor->nextNote();
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->studyQuestion());
    ASSERT_NE(editor->currentPage()->flipView(), nullptr);
    const QString deck = QString::fromUtf8(compactJson(QVariantMap{{"topics", QStringList{"T"}}}));

    editor->editModeAction();
    EXPECT_EQ(media.column.review, 0);
    EXPECT_EQ(UserDefaults::standardUserDefaults()
                  ->dictionaryForKey("quillon_flashcards_progressmap")
                  .value(deck),
              "N01");
    ASSERT_NE(editor->currentPage(), nullptr);
    EXPECT_EQ(editor->currentPage()->flipView(), nullptr);
}

// Cards paged to during a review leave the deck's list where the review started; the
// review's Done asks the list to mark the card left open, wherever the review was.
TEST_F(ReviewTest, LeavingReviewMarksTheCardShownInTheList)
{
    const struct
    {
        int pagesTurned;
        const char *marked;
    } cases[] = {{0, "N00"}, {1, "N01"}, {2, "N02"}};
    const NoteInfoList deck = notes(3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pagesTurned);
        media.column.review = 2;
        openReview(deck);
        for (int i = 0; i < c.pagesTurned; ++i) {
            editor->nextNote();
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(currentId(), c.marked);
        Recorder rec({"FocusNoteInDigestView"});
        editor->editModeAction();
        QStringList asked;
        for (const Notification &n : rec.named("FocusNoteInDigestView"))
            if (n.object == editor.get())
                asked << n.userInfo.value("noteid").toString();
        EXPECT_EQ(asked, QStringList{c.marked});
    }
}

// A review ended on either side of its card (a change of view ends it at once) leaves the
// card as one opened from the deck's list: its card-mode bar and, over a note, its Edit
// button, also on the cards either side of it.
struct LeftCardCase
{
    const char *name;
    bool answerSide;
    int storedMode;   // the card mode chosen before the review
    int shownSegment; // the card mode the card is left in
};

class LeftCard : public ReviewTest, public testing::WithParamInterface<LeftCardCase>
{
};

TEST_P(LeftCard, LooksAsACardOpenedFromTheList)
{
    const LeftCardCase &c = GetParam();
    media.book = true;
    // Left for editing (the review's Done), or closed (a change of view), which a deck's
    // editor outlives.
    const std::pair<const char *, void (NoteEditView::*)()> ends[] = {
        {"left for editing", &NoteEditView::editModeAction},
        {"closed", &NoteEditView::closeNoteEdit}};
    const NoteInfoList deck = notes(3);
    // The bar's look on a card the list opens.
    media.column.review = 0;
    openReview(deck);
    const QColor listed[] = {editor->cardMode()->selectedFontColor(),
                             editor->cardMode()->deselectedFontColor(),
                             editor->cardMode()->dividerColor()};
    ASSERT_TRUE(editor->cardModeBack()->autoFillBackground());
    for (const auto &[how, end] : ends) {
        SCOPED_TRACE(how);
        UserDefaults::standardUserDefaults()->setIntegerForKey(c.storedMode,
                                                               "quillon_reviewcardmode");
        media.column.review = 2;
        openReview(deck);
        editor->nextNote();
        QCoreApplication::processEvents();
        ASSERT_TRUE(editor->studyQuestion());
        ASSERT_TRUE(editor->cardMode()->isHidden()) << "a question hides the card modes";
        if (c.answerSide)
            editor->flip();

        (editor.get()->*end)();
        ASSERT_EQ(media.column.review, 0);
        for (const char *card : {"the card left", "the card after it", "the card before it"}) {
            EXPECT_TRUE(editor->cardMode()->isVisibleTo(editor.get())) << card;
            EXPECT_EQ(editor->cardMode()->selectedSegmentIndex(), c.shownSegment) << card;
            EXPECT_EQ(editor->bookViewMode(), c.shownSegment == 2) << card;
            EXPECT_EQ(editor->cardEditButton()->isVisibleTo(editor.get()), c.shownSegment == 0)
                << card;
            EXPECT_TRUE(editor->flagButton()->isVisibleTo(editor.get())) << card;
            EXPECT_FALSE(editor->cardCommentButton()->isVisibleTo(editor.get())) << card;
            EXPECT_FALSE(editor->goodButton()->isVisibleTo(editor.get())) << card;
            const QColor shown[] = {editor->cardMode()->selectedFontColor(),
                                    editor->cardMode()->deselectedFontColor(),
                                    editor->cardMode()->dividerColor()};
            EXPECT_TRUE(std::equal(std::begin(shown), std::end(shown), std::begin(listed))) << card;
            EXPECT_TRUE(editor->cardModeBack()->autoFillBackground()) << card;
            if (std::string(card) == "the card left")
                editor->nextNote();
            else
                editor->scrollToNote("N00");
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(currentId(), "N00");
        EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("quillon_reviewcardmode"),
                  c.storedMode);
    }
}

INSTANTIATE_TEST_SUITE_P(EndedReview, LeftCard,
                         testing::Values(LeftCardCase{"question", false, 0, 0},
                                         LeftCardCase{"answer", true, 0, 0},
                                         // The question showed the card as a note; the review's end
                                         // does not open the document unasked.
                                         LeftCardCase{"questionWithBookChosen", false, 2, 0},
                                         LeftCardCase{"answerInBook", true, 2, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// ----- Sides -----

TEST_F(ReviewTest, SidesFollowTheFlipFlag)
{
    openReview(notes(2));
    editor->nextNote();
    QCoreApplication::processEvents();
    // A made page starts on its question side.
    EXPECT_TRUE(editor->studyQuestion());
    EXPECT_FALSE(editor->studyAnswer());
    editor->flip();
    EXPECT_FALSE(editor->studyQuestion());
    EXPECT_TRUE(editor->studyAnswer());
    EXPECT_TRUE(editor->testResult()->isVisibleTo(editor.get()));

    // A flip request only ever turns a question into its answer.
    NotificationCenter::defaultCenter()->postNotificationName("FlipFlashcard", editor.get());
    EXPECT_TRUE(editor->studyAnswer());
    editor->flip();
    EXPECT_TRUE(editor->studyQuestion());
    NotificationCenter::defaultCenter()->postNotificationName("FlipFlashcard", editor.get());
    EXPECT_TRUE(editor->studyAnswer());

    // A saved question puts the card back on its question side.
    NotificationCenter::defaultCenter()->postNotificationName("QuestionSaved", editor.get());
    EXPECT_TRUE(editor->studyQuestion());

    // Outside a review neither side is studied.
    media.column.review = 0;
    EXPECT_FALSE(editor->studyQuestion());
    EXPECT_FALSE(editor->studyAnswer());
}

TEST_F(ReviewTest, ShowingTheAnswerPlaysTheNotesAudioUnlessSpeechReads)
{
    NoteInfoList list = notes(2);
    list[1].note->setNotesAndUpdateMediaList(
        QVariantList{QVariantMap{{"type", "AudioNote"}, {"audio", "abc"}}});
    save();
    openReview(list);
    ASSERT_TRUE(list[1].note->hasVideoOrAudio());
    editor->nextNote();
    QCoreApplication::processEvents();
    editor->flip();
    WAIT_FOR_EQ(media.played, QStringList{"N01"}, 20000);
    const int stops = media.stops;
    editor->flip();
    EXPECT_GT(media.stops, stops);

    media.speech = true;
    editor->flip();
    spin(400);
    EXPECT_EQ(media.played.size(), 1);
}

TEST_F(ReviewTest, AnimatedFlipDissolvesAndEndsOnTheOtherSide)
{
    openReview(notes(2));
    editor->nextNote();
    QCoreApplication::processEvents();
    editor->flipWithAnimation();
    EXPECT_TRUE(editor->studyAnswer());
    EXPECT_NE(editor->findChild<QWidget *>("flipDissolve"), nullptr);
    WAIT_FOR(!editor->findChild<QWidget *>("flipDissolve"), 20000);
}

// ----- Card modes -----

TEST_F(ReviewTest, BookModeFoldsTheEditorAndKeepsTheAnswersInPlace)
{
    media.book = true;
    media.paneY = 30;
    openReview(notes(1));
    editor->flip();
    const QPoint before = editor->goodButton()->mapTo(host.get(), QPoint(0, 0));
    editor->cardMode()->setSelectedSegmentIndex(2);
    editor->switchCardMode();
    EXPECT_TRUE(editor->bookViewMode());
    EXPECT_EQ(editor->y(), NoteEditView::kCardStripHeight - 800 + 30);
    EXPECT_EQ(editor->goodButton()->mapTo(host.get(), QPoint(0, 0)).y(), before.y() + 30);
    EXPECT_EQ(media.docShown, 1);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("quillon_reviewcardmode"), 2);

    // The editor shows only its strip: the answers must still be seen and taken where they
    // are on screen, through a resize too, and go back into the card when it unfolds.
    auto under = [&](Button *b) {
        return host->childAt(b->mapTo(host.get(), b->rect().center()));
    };
    auto reached = [&](Button *b) {
        QWidget *w = under(b);
        return b->isVisible() && w && (w == b || b->isAncestorOf(w));
    };
    for (Button *b : {editor->hardButton(), editor->goodButton(), editor->easyButton()})
        EXPECT_TRUE(reached(b)) << b->title().toStdString();
    editor->resize(1000, 790);
    QCoreApplication::processEvents();
    EXPECT_TRUE(reached(editor->goodButton())) << "after a resize";
    editor->cardMode()->setSelectedSegmentIndex(0);
    editor->switchCardMode();
    EXPECT_EQ(editor->goodButton()->parentWidget(), editor->editFrameView());
    EXPECT_TRUE(reached(editor->goodButton())) << "unfolded";
    editor->resize(1000, 800);
    editor->cardMode()->setSelectedSegmentIndex(2);
    editor->switchCardMode();

    // The question side forces the Note mode; the answer brings the stored mode back.
    editor->flip();
    EXPECT_FALSE(editor->bookViewMode());
    EXPECT_EQ(editor->y(), 30);
    editor->flip();
    EXPECT_TRUE(editor->bookViewMode());

    // A click on a folded card's answer answers it.
    QWidget *good = under(editor->goodButton());
    ASSERT_TRUE(good);
    const QPoint centre = editor->goodButton()->mapTo(host.get(), editor->goodButton()->rect().center());
    QTest::mouseClick(good, Qt::LeftButton, {}, good->mapFrom(host.get(), centre));
    QCoreApplication::processEvents();
    EXPECT_NE(pending("N00"), nullptr);
}

// A change of view moves the document pane the folded card lies over; the side notes give
// the editor the pane's new frame, the board tells it the pane was laid out again.
TEST_F(ReviewTest, AFoldedCardFollowsTheDocumentPane)
{
    media.book = true;
    media.paneY = 30;
    openReview(notes(1));
    editor->flip();
    editor->cardMode()->setSelectedSegmentIndex(2);
    editor->switchCardMode();
    ASSERT_TRUE(editor->bookViewMode());
    auto top = [&](QWidget *w) { return w->mapTo(host.get(), QPoint(0, 0)).y(); };
    auto reached = [&](Button *b) {
        QWidget *w = host->childAt(b->mapTo(host.get(), b->rect().center()));
        return b->isVisible() && w && (w == b || b->isAncestorOf(w));
    };

    struct Move
    {
        const char *what;
        int paneY;
        QSize pane;
        bool framed; // the pane's frame given by the side notes, else the board's word alone
    };
    const Move moves[] = {
        {"the document alone: wider, higher", 0, {1000, 800}, true},
        {"the document beside the notebook", 30, {600, 770}, true},
        {"the board's word after the pane moved", 60, {600, 770}, false},
        {"the board's word with the pane back at its place", 30, {600, 770}, false},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.what);
        media.paneY = m.paneY;
        if (m.framed)
            editor->setGeometry(editor->frameOverDocumentPane(
                QRect(QPoint(1000 - m.pane.width(), m.paneY), m.pane)));
        editor->followDocumentPane();
        QCoreApplication::processEvents();
        EXPECT_EQ(editor->y() + editor->height(), m.paneY + NoteEditView::kCardStripHeight)
            << "only the strip shows";
        EXPECT_EQ(top(editor->cardModeBack()), m.paneY);
        EXPECT_TRUE(editor->cardModeBack()->isVisible());
        const QList<Button *> answers{editor->hardButton(), editor->goodButton(),
                                      editor->easyButton()};
        QList<QRect> folded;
        for (Button *b : answers) {
            folded << QRect(b->mapTo(host.get(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(reached(b)) << b->title().toStdString();
            EXPECT_GE(folded.last().top(), m.paneY + NoteEditView::kCardStripHeight)
                << b->title().toStdString();
        }
        const int result = top(editor->testResult());
        // Where the card unfolded over the pane has them.
        editor->cardMode()->setSelectedSegmentIndex(0);
        editor->switchCardMode();
        EXPECT_EQ(editor->y(), m.paneY);
        EXPECT_EQ(top(editor->testResult()), result);
        for (int i = 0; i < answers.size(); ++i)
            EXPECT_EQ(QRect(answers[i]->mapTo(host.get(), QPoint(0, 0)), answers[i]->size()),
                      folded[i])
                << answers[i]->title().toStdString();
        editor->cardMode()->setSelectedSegmentIndex(2);
        editor->switchCardMode();
    }

    // Unfolded, the card lies over the pane where it now is; a pane frame is then its own.
    editor->cardMode()->setSelectedSegmentIndex(0);
    editor->switchCardMode();
    EXPECT_EQ(editor->y(), 30);
    EXPECT_EQ(editor->frameOverDocumentPane(QRect(0, 30, 600, 770)), QRect(0, 30, 600, 770));
    editor->followDocumentPane();
    EXPECT_EQ(editor->y(), 30) << "an unfolded card stays where it is";
    EXPECT_EQ(editor->goodButton()->parentWidget(), editor->editFrameView());

    // Folded again after the moves, a click on an answer answers the card.
    editor->cardMode()->setSelectedSegmentIndex(2);
    editor->switchCardMode();
    media.paneY = 0;
    editor->followDocumentPane();
    QCoreApplication::processEvents();
    Button *good = editor->goodButton();
    ASSERT_TRUE(reached(good));
    QWidget *under = host->childAt(good->mapTo(host.get(), good->rect().center()));
    QTest::mouseClick(under, Qt::LeftButton, {},
                      under->mapFrom(host.get(), good->mapTo(host.get(), good->rect().center())));
    QCoreApplication::processEvents();
    EXPECT_NE(pending("N00"), nullptr);
}

// A card left open after its review (a change of view ends it) folds and unfolds too: the
// flag and comment buttons go with the card-mode bar, not left where the strip was.
TEST_F(ReviewTest, OutsideAReviewTheBarsButtonsFollowTheFold)
{
    media.book = true;
    media.paneY = 30;
    media.column.review = 0;
    openReview(notes(1));
    auto top = [&](QWidget *w) { return w->mapTo(host.get(), QPoint(0, 0)).y(); };
    auto onBar = [&](const char *when) {
        for (QWidget *w : {static_cast<QWidget *>(editor->flagButton()),
                           static_cast<QWidget *>(editor->cardCommentButton())})
            EXPECT_EQ(top(w), top(editor->cardModeBack())) << when;
    };
    editor->cardMode()->setSelectedSegmentIndex(2);
    editor->switchCardMode();
    ASSERT_TRUE(editor->bookViewMode());
    EXPECT_EQ(top(editor->cardModeBack()), 30);
    onBar("folded");
    editor->resize(1000, 700);
    QCoreApplication::processEvents();
    media.paneY = 130;
    editor->followDocumentPane();
    EXPECT_EQ(top(editor->cardModeBack()), 130);
    onBar("folded, after the pane moved and the card took another height");
    editor->cardMode()->setSelectedSegmentIndex(0);
    editor->switchCardMode();
    EXPECT_EQ(editor->y(), 130);
    EXPECT_EQ(top(editor->cardModeBack()), 130);
    onBar("unfolded");
}

// A deck's card outside a review: a click on its Edit button opens the card's menu, where the
// editor's unseen close button lay over it.
TEST_F(ReviewTest, TheCardsEditButtonTakesItsClick)
{
    media.column.review = 0;
    openReview(notes(1));
    Button *edit = editor->cardEditButton();
    ASSERT_TRUE(edit->isVisibleTo(editor.get()));
    const QPoint centre = edit->mapTo(host.get(), edit->rect().center());
    QWidget *under = host->childAt(centre);
    ASSERT_TRUE(under);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(host.get(), centre));
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->menuPopover())
        << under->metaObject()->className() << " " << under->accessibleName().toStdString();
    EXPECT_TRUE(editor->menuPopover()->isPopoverVisible());
}

// The notebook alone hides the document pane the card lies over: the card goes with it, the
// list that then spans the board is reached where the card was, and the card comes back, the
// same one, at the pane's new place when the pane shows again.
TEST_F(ReviewTest, TheCardHidesAndComesBackWithTheDocumentPane)
{
    struct Case
    {
        const char *what;
        int review;
        bool book;
    };
    const Case cases[] = {
        {"under review", 2, false},
        {"under review, folded for Book", 2, true},
        {"left open after its review", 0, false},
        {"left open after its review, folded for Book", 0, true},
    };
    const NoteInfoList deck = notes(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        media.book = true;
        media.paneY = 30;
        media.column.review = c.review;
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_reviewcardmode");
        openReview(deck);
        QWidget list(host.get());
        list.setGeometry(host->rect());
        list.lower();
        list.show();
        QWidget pane(host.get());
        pane.setGeometry(0, 0, 10, 10);
        pane.lower();
        pane.show();
        editor->lieOverDocumentPane(&pane);
        pane.setGeometry(400, 30, 600, 770);
        QCoreApplication::processEvents();
        ASSERT_EQ(editor->geometry(), QRect(400, 30, 600, 770));
        if (c.review)
            editor->flip();
        if (c.book) {
            editor->cardMode()->setSelectedSegmentIndex(2);
            editor->switchCardMode();
            ASSERT_TRUE(editor->bookViewMode());
        }
        // A step of the pager places the next card at the width the card has here.
        editor->pagesView()->setContentOffset(QPointF(1, 0));
        editor->pagesView()->setContentOffset(QPointF(0, 0));
        QCoreApplication::processEvents();
        const QString card = currentId();
        const QPoint where = (editor->geometry() & host->rect()).center();
        const QList<Button *> answers{editor->hardButton(), editor->goodButton(),
                                      editor->easyButton()};
        auto onTop = [&](QWidget *w, QPoint at) {
            QWidget *under = host->childAt(at);
            return under && (under == w || w->isAncestorOf(under));
        };
        ASSERT_TRUE(onTop(editor.get(), where));

        pane.hide();
        QCoreApplication::processEvents();
        EXPECT_TRUE(onTop(&list, where)) << "the list is reached where the card was";
        for (Button *b : answers)
            EXPECT_FALSE(b->isVisible()) << b->title().toStdString();

        // The pane comes back elsewhere: beside a notebook of another width.
        media.paneY = 0;
        pane.setGeometry(300, 0, 700, 800);
        pane.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(currentId(), card);
        if (c.book) {
            EXPECT_EQ(editor->y() + editor->height(), NoteEditView::kCardStripHeight)
                << "only the strip shows";
            EXPECT_EQ(editor->x(), 300);
        } else {
            EXPECT_EQ(editor->geometry(), pane.geometry());
        }
        // Laid out for the size it came back at, not the one it left with.
        EXPECT_EQ(editor->editFrameView()->width(), 700);
        EXPECT_LE(editor->pagesView()->width(), 700);
        EXPECT_GT(editor->pagesView()->width(), 600);
        for (FlashPageView *page : editor->visiblePages()) {
            if (page != editor->currentPage()) {
                EXPECT_FALSE(QRect(page->mapTo(editor->pagesView(), QPoint()), page->size())
                                 .intersects(editor->pagesView()->rect()))
                    << "a neighbouring card shows beside the card";
            }
        }
        EXPECT_TRUE(onTop(editor.get(), (editor->geometry() & host->rect()).center()));
        for (Button *b : answers)
            EXPECT_EQ(b->isVisible(), c.review != 0) << b->title().toStdString();
        editor.reset();
    }
}

TEST_F(ReviewTest, TheMapCardLiesOverTheCardAreaThroughResizes)
{
    CardMiniMap::setMaker([](QWidget *) { return std::make_unique<StandInCardMap>(); });
    openReview(notes(1));
    editor->flip();
    editor->cardMode()->setSelectedSegmentIndex(1);
    editor->switchCardMode();
    auto *map = editor->findChild<QWidget *>("cardMap");
    auto *pages = editor->findChild<QWidget *>("pagesView");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(pages, nullptr);
    EXPECT_FALSE(map->mask().contains(QPoint(0, 0))) << "as it opens";
    for (const QSize size : {QSize(600, 700), QSize(1200, 800), QSize(1000, 800)}) {
        host->resize(size);
        editor->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(map->geometry(), pages->geometry()) << size.width() << "x" << size.height();
        EXPECT_LE(map->geometry().right(), editor->width()) << size.width();
        // Rounded corners while reviewing: the corner point is cut, the middle of an edge is not.
        EXPECT_FALSE(map->mask().contains(QPoint(0, 0))) << size.width();
        EXPECT_TRUE(map->mask().contains(QPoint(map->width() / 2, 1))) << size.width();
    }
    CardMiniMap::setMaker(nullptr);
}

// A request to focus a note for the whole window (the review's Done names the deck's first card)
// reaches the card's mini map as well; the map must end up highlighting the card's own note, and a
// request that already names the card's note or another map's view brings no second one.
TEST_F(ReviewTest, TheCardMapFocusesTheCardsNoteAfterAWindowWideRequest)
{
    CardMiniMap::setMaker([](QWidget *) { return std::make_unique<StandInCardMap>(); });
    const NoteInfoList deck = notes(2);
    openReview(deck);
    editor->nextNote();
    QCoreApplication::processEvents();
    ASSERT_EQ(currentId(), "N01");
    editor->flip();
    editor->cardMode()->setSelectedSegmentIndex(1);
    editor->switchCardMode();
    spin(400);
    QObject *cardMap = editor->findChild<QWidget *>("cardMap");
    ASSERT_NE(cardMap, nullptr);
    QWidget *otherMap = new QWidget(host.get());

    struct Case
    {
        const char *name;
        QString noteid;
        QWidget *view; // the view the request is addressed to; none for the whole window
        bool refocus;
    };
    const Case cases[] = {
        {"anotherNoteForTheWindow", "N00", nullptr, true},
        {"theCardsOwnNote", "N01", nullptr, false},
        {"anotherNoteForAnotherMap", "N00", otherMap, false},
    };
    for (const Case &c : cases) {
        Recorder rec({"FocusNoteInDigestView"});
        QlBookNote *note = c.noteid == "N00" ? deck[0].note : deck[1].note;
        QVariantMap info{{"note", QVariant::fromValue(note->objectId())}, {"noteid", c.noteid}};
        if (c.view)
            info.insert("view", QVariant::fromValue<QObject *>(c.view));
        NotificationCenter::defaultCenter()->postNotificationName("FocusNoteInDigestView",
                                                                  host.get(), info);
        spin(400);
        QStringList toCardMap;
        for (const Notification &n : rec.named("FocusNoteInDigestView"))
            if (n.userInfo.value("view").value<QObject *>() == cardMap)
                toCardMap << n.userInfo.value("noteid").toString();
        EXPECT_EQ(toCardMap, c.refocus ? QStringList{"N01"} : QStringList{}) << c.name;
    }
    CardMiniMap::setMaker(nullptr);
}

// The review bar names each card's own notebook as it is shown: folded over its document (whose
// opening names the notebook the document was read with), unfolded, and on the cards after it.
TEST_F(ReviewTest, TheBarNamesTheCardShownInEveryCardMode)
{
    media.book = true;
    openReview(notes(3));
    editor->flip();
    for (int segment : {2, 0, 2, 1, 2}) {
        media.titledCard.clear();
        editor->cardMode()->setSelectedSegmentIndex(segment);
        editor->switchCardMode();
        EXPECT_EQ(media.titledCard, "N00") << segment;
    }
    // Answered in Book mode, the next card comes on its question side, as a note, named so;
    // turned to its answer, in the stored Book mode, it is named again.
    editor->goodButton()->click();
    QTRY_COMPARE(currentId(), QStringLiteral("N01"));
    QTRY_COMPARE(media.titledCard, QStringLiteral("N01"));
    media.titledCard.clear();
    editor->flip();
    EXPECT_TRUE(editor->bookViewMode());
    QTRY_COMPARE(media.titledCard, QStringLiteral("N01"));
    // Paged to in Note mode, a card is named once it settles.
    editor->cardMode()->setSelectedSegmentIndex(0);
    editor->switchCardMode();
    media.titledCard.clear();
    scrollTo(2 * editor->pagesView()->width());
    QTRY_COMPARE(media.titledCard, QStringLiteral("N02"));
}

TEST_F(ReviewTest, ModesWithoutTheirViewAreRefused)
{
    openReview(notes(1));
    Recorder rec({"ShowHUD"});
    for (int segment : {1, 2}) {
        editor->cardMode()->setSelectedSegmentIndex(segment);
        editor->switchCardMode();
        EXPECT_EQ(editor->cardMode()->selectedSegmentIndex(), 0) << segment;
        EXPECT_FALSE(editor->bookViewMode());
    }
    EXPECT_EQ(rec.named("ShowHUD").size(), 2);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("quillon_reviewcardmode"), 0);
}

TEST_F(ReviewTest, AnswerButtonsCarryTheirNames)
{
    openReview(notes(1));
    editor->flip();
    for (Button *b : {editor->hardButton(), editor->goodButton(), editor->easyButton()})
        EXPECT_FALSE(b->accessibleName().isEmpty());
    EXPECT_EQ(editor->hardButton()->accessibleName(), "Hard");
    EXPECT_EQ(editor->goodButton()->accessibleName(), "Good");
    EXPECT_EQ(editor->easyButton()->accessibleName(), "Easy");
}

// With EDITOR_REVIEW_SCREENS set to a folder, pictures of the question and answer sides of a
// flashcard and of the last-card alert are left there for a person to look at.
TEST_F(ReviewTest, QuestionAndAnswerSidesForTheEye)
{
    const QString folder = qEnvironmentVariable("EDITOR_REVIEW_SCREENS");
    QlBookNote *source = note("S1", {{"notetitle", "Where is most ATP made?"},
                                     {"highlight_text", "The mitochondrion makes most of the cell's ATP."}});
    source->setNotesAndUpdateMediaList(
        QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "ATP synthase sits in the inner membrane."}}});
    QlBookNote *flash = note("F1");
    flash->setFlashcard(true);
    source->copyToFlashcardIndices(flash, {1}); // the title is the question
    save();
    ASSERT_TRUE(tool()->studyNoteEase("F1", 1));
    pending("F1")->setValueForKey("time", QDateTime::currentDateTimeUtc().addSecs(-3600));
    save();
    openReview({NoteInfo{flash}});
    editor->layoutSubviews();
    spin(100);
    EXPECT_FALSE(editor->goodButton()->isVisibleTo(editor.get()));
    if (!folder.isEmpty())
        host->grab().save(folder + "/review-question.png");
    editor->flip();
    WAIT_FOR(editor->goodButton()->isVisibleTo(editor.get()), 20000);
    if (!folder.isEmpty())
        host->grab().save(folder + "/review-answer.png");
    prompts->answer = 1;
    answer(0, 1);
    ASSERT_EQ(prompts->asked.size(), 1);
    if (!folder.isEmpty()) {
        // The desktop prompts show a message box with the request's message and buttons.
        QMessageBox box;
        box.setText(prompts->asked[0].message);
        for (const QString &b : prompts->asked[0].buttons)
            box.addButton(b, QMessageBox::AcceptRole);
        box.show();
        spin(100);
        box.grab().save(folder + "/review-last-card.png");
    }
}

TEST_F(ReviewTest, ReviewCommentPanelGivesTheAnswerItsComment)
{
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_commentinreview");
    openReview(dueDeck(2));
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    editor->commentCards();
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("quillon_commentinreview"));
    EXPECT_TRUE(editor->cardCommentButton()->isSelected());
    auto *text = editor->findChild<QPlainTextEdit *>("reviewCommentText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisibleTo(editor.get()));
    // Opened with its button, the field takes what is typed next.
    EXPECT_TRUE(text->hasFocus());
    text->setPlainText("confused the two membranes");
    answer(0, 2);
    const QList<store::Record *> history = records("N00", true);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0]->valueForKey("newtext").toString(), "confused the two membranes");
    // The next card starts with its own (empty) comment; back on the first its comment returns.
    EXPECT_TRUE(text->toPlainText().isEmpty());
    editor->prevNote();
    QCoreApplication::processEvents();
    EXPECT_EQ(text->toPlainText(), "confused the two membranes");

    editor->commentCards();
    EXPECT_FALSE(editor->findChild<QPlainTextEdit *>("reviewCommentText")->isVisibleTo(editor.get()));
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_commentinreview");
    // Outside a review the panel does not toggle.
    media.column.review = 0;
    editor->commentCards();
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->boolForKey("quillon_commentinreview"));
}
