// SPDX-License-Identifier: AGPL-3.0-or-later
// Review reminders, research and text links on a board with the study commands installed:
// what reaches the shell and the browser, what is kept for later, what asks first.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/ui/Button.h>
#include <studytools/ResearchHooks.h>
#include <studytools/ReviewReminderHooks.h>
#include <studytools/StudyCommands.h>
#include <studytools/StudyTimers.h>
#include <widgets/QlUIPopoverController.h>
#include <app/ui/QlUIMenuController.h>

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Installs the study hooks for one test and takes them out again, because they would otherwise
// stay set for the next test. Tests create it before the BoardFixture, so the commands are in
// place when the board is made and the fixture is destroyed first, while the timers still exist.
struct Installed
{
    Installed()
    {
        installStudyCommands();
        reviewreminders::installRefresh();
        // Delays that go through StudyTimers now pass when a test calls timers.advance(), so a
        // wait of ten seconds costs no real time and its edges can be checked exactly.
        StudyTimers::install(&timers);
    }
    ~Installed()
    {
        // The installed pointer leads to the timers member. A destructor body runs before the
        // members are destroyed, so clearing it here leaves no dangling pointer. The empty
        // functions passed below drop the lambdas a test has set, some of which refer to locals of
        // that test.
        StudyTimers::install(nullptr);
        BoardStudyCommands::setMaker({});
        reviewreminders::setClockSource({});
        reviewreminders::setRunner({});
        researchhooks::setEnvironment({});
    }
    ManualTimers timers;
};

// Posts with the board's view as the sender, which is how a notification is tied to a window.
// Tests that need a notification from elsewhere post by hand with another widget, or with nullptr
// for no window.
void post(QlUIZizidozevuController &b, const char *name, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(QString::fromLatin1(name), b.view(), info);
}

// Picks the notifications of one name out of a recording and keeps their order, so [0] and [1] in
// the tests mean first and second posted. The result is a copy and does not grow when more is
// posted.
QList<Notification> named(const PostedNotifications &posted, const char *name)
{
    QList<Notification> out;
    for (const Notification &n : posted.list)
        if (n.name == QLatin1String(name))
            out << n;
    return out;
}

// Inserts a review as the store keeps it: an Activity record whose due date is in "time" and whose
// interval sits in JSON text under "info", so ivl 3 becomes {"ivl": 3}. It does not save; callers
// save the context once after their last insert.
store::Record *addReview(store::Context *main, const QString &noteid, const QString &topicid,
                         const QDateTime &time, double ivl)
{
    store::Record *r = main->insertNewObject(QStringLiteral("Activity"));
    r->setValueForKey(QStringLiteral("action"), QStringLiteral("SpacedRepetition"));
    r->setValueForKey(QStringLiteral("noteid"), noteid);
    r->setValueForKey(QStringLiteral("topicid"), topicid);
    r->setValueForKey(QStringLiteral("time"), time);
    r->setValueForKey(QStringLiteral("info"), QStringLiteral("{\"ivl\": %1}").arg(ivl));
    return r;
}

} // namespace

// Takes the schedule through the real store and notifications: reviews are saved,
// UpdateRepetitionNotifications asks for the schedule, and the answer arrives as
// UpdateUserNotifications with a map from fire date to deck to notes.
TEST(ReviewReminders, ScheduleReachesTheShellAndFollowsTheDeckSwitch)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    store::Context *main = f.shell.app->managedObjectContext();
    QlTopic *deck = f.addTopic(QStringLiteral("DECK"), QStringLiteral("Deck"), false);
    f.addNote(QStringLiteral("N1"), QStringLiteral("DECK"));
    f.addNote(QStringLiteral("N2"), QStringLiteral("DECK"));
    const QTimeZone zone("Europe/Berlin");
    // Read once and used both for the due dates and for the clock below. Reading the time again
    // later could give another date around midnight and move the expected key.
    const QDateTime now = QDateTime::currentDateTime().toTimeZone(zone);
    const QDate later = now.date().addDays(3);
    addReview(main, QStringLiteral("N1"), QStringLiteral("DECK"), QDateTime(later, QTime(10, 0), zone), 3);
    addReview(main, QStringLiteral("N2"), QStringLiteral("DECK"), QDateTime(later, QTime(12, 0), zone), 4);
    // A card whose note is gone reminds nobody.
    addReview(main, QStringLiteral("GONE"), QStringLiteral("DECK"), QDateTime(later.addDays(1), QTime(9, 0), zone), 4);
    ASSERT_TRUE(main->save().ok());
    // The clock is frozen at now, while base is passed on as received. The time of day stored in
    // the defaults further down therefore still reaches the schedule.
    reviewreminders::setClockSource([now, zone](std::optional<double> base) {
        return reviewschedule::ScheduleClock{now, zone, base};
    });
    // The time base: 18:45 in the zone.
    const QDateTime base(QDate(2010, 6, 1), QTime(18, 45), zone);
    // The setting is stored as seconds since 2001-01-01 UTC, but its local time of day is what
    // counts. 18:45 on 1 June is 16:45 UTC, while 18:45 in winter is 17:45 UTC, so adding a fixed
    // UTC time to the date would be an hour off for half the year.
    f.defaults().setDoubleForKey(double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(base)),
                                 QStringLiteral("quillon_reviewnotification_timebase"));

    // Asks for a schedule and waits for the answer. The recorder exists before the request, so a
    // quick answer is not missed, and it is new for each call, so the second call cannot read the
    // first one's result. With no answer, value(0) yields an empty map and the test fails without
    // a crash.
    const auto schedule = [&b] {
        NotificationRecorder recorder(QStringLiteral("UpdateUserNotifications"));
        post(b, "UpdateRepetitionNotifications");
        EXPECT_TRUE(QTest::qWaitFor([&recorder] { return !recorder.infos.isEmpty(); }, 20000));
        return recorder.infos.value(0).value(QStringLiteral("notifyMap")).toMap();
    };
    const QString fire = QDateTime(later, QTime(18, 45), zone).toString(Qt::ISODateWithMs);
    QVariantMap map = schedule();
    // The reviews at 10:00 and 12:00 share the one reminder of their day. The exact list also
    // proves that the day after, whose single note does not exist, has no key.
    ASSERT_EQ(map.keys(), QStringList{fire});
    EXPECT_EQ(map.value(fire).toMap(),
              (QVariantMap{{QStringLiteral("DECK"), QVariantList{QStringLiteral("N1"), QStringLiteral("N2")}}}));

    deck->setOptions({{QStringLiteral("noReviewNotification"), true}});
    ASSERT_TRUE(main->save().ok());
    map = schedule();
    ASSERT_EQ(map.keys(), QStringList{fire});
    // Switching a deck off empties the map of its date but keeps the date itself, unlike a date
    // whose notes are gone, which disappears.
    EXPECT_TRUE(map.value(fire).toMap().isEmpty());

    // A window that never made a board (its library alone shows) is answered all the same,
    // once: the schedule is the store's, not a board's.
    deck->setOptions({});
    ASSERT_TRUE(main->save().ok());
    QlWindow other;
    auto *library = new QWidget;
    other.setCentralWidget(library);
    NotificationRecorder recorder(QStringLiteral("UpdateUserNotifications"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateRepetitionNotifications"),
                                                              library);
    ASSERT_TRUE(QTest::qWaitFor([&recorder] { return !recorder.infos.isEmpty(); }, 20000));
    // The wait above ends at the first answer. These 50 ms give a second one time to arrive,
    // without which the count of 1 below would prove little.
    QTest::qWait(50);
    ASSERT_EQ(recorder.infos.size(), 1);
    EXPECT_EQ(recorder.infos.first().value(QStringLiteral("notifyMap")).toMap().value(fire).toMap().keys(),
              QStringList{QStringLiteral("DECK")});
}

// The first half checks that dirty notices are gathered by a timer that restarts, the second that
// the due count and its badge follow the selected deck.
TEST(ReviewReminders, ChangesGatherIntoOneUploadAndTheDueBadgeCounts)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    {
        PostedNotifications posted;
        // Ten notices 0.9 s apart. After the loop 9.0 s have passed since the first and 0.9 s
        // since the last.
        for (int i = 0; i < 10; ++i) {
            post(b, "RepetitionDirty");
            installed.timers.advance(0.9);
        }
        EXPECT_EQ(countPosted(posted, "BookMetaDirty"), 0);
        // Now 18.0 s have passed since the first notice and 9.9 s since the last. A wait that did
        // not restart with each notice would have ended long ago.
        installed.timers.advance(9.0);
        EXPECT_EQ(countPosted(posted, "BookMetaDirty"), 0);
        // At 11.0 s after the last notice the wait is over, so it lies between 9.9 and 11.0 s, and
        // ten notices give one upload.
        installed.timers.advance(1.1);
        ASSERT_EQ(countPosted(posted, "BookMetaDirty"), 1);
        // The notices were posted with the view as sender, but the gathered one names the board
        // controller itself.
        EXPECT_EQ(named(posted, "BookMetaDirty").first().object, &b);
    }

    store::Context *main = f.shell.app->managedObjectContext();
    f.addTopic(QStringLiteral("DECK"), QStringLiteral("Deck"), false);
    const QDateTime now = QDateTime::currentDateTime();
    for (const char *id : {"N1", "N2", "N3"})
        f.addNote(QString::fromLatin1(id), QStringLiteral("DECK"));
    // N1 was due ten minutes ago and N2 two hours ago, while N3 is due in five days. The expected
    // count is therefore 2.
    addReview(main, QStringLiteral("N1"), QStringLiteral("DECK"), now.addSecs(-600), 1);
    addReview(main, QStringLiteral("N2"), QStringLiteral("DECK"), now.addSecs(-7200), 2);
    addReview(main, QStringLiteral("N3"), QStringLiteral("DECK"), now.addDays(5), 5);
    ASSERT_TRUE(main->save().ok());
    b.setStudyMode(3);
    b.fSearchViewController()->setCurrTopic(QStringLiteral("DECK"));
    // Any window's card change makes every board count again.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RecalcDueCount"), nullptr);
    EXPECT_EQ(reviewreminders::dueCount(b), 2);
    QWidget *badge = reviewreminders::dueBadge(b);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("2"));
    // The badge is a sibling of the button, placed by offset from the button's own x. It covers
    // part of the button, so it has to let mouse events through for clicks to land.
    EXPECT_EQ(badge->parentWidget(), b.flashcardsBtn->parentWidget());
    EXPECT_EQ(badge->x(), b.flashcardsBtn->x() + 26);
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));

    b.fSearchViewController()->setCurrTopic(QString());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RecalcDueCount"), nullptr);
    EXPECT_EQ(reviewreminders::dueCount(b), 0);
    // With no deck selected the count is 0, and the badge is removed instead of showing a zero.
    EXPECT_EQ(reviewreminders::dueBadge(b), nullptr);
}

// Five notebooks, each with one note, differ in one property each. OPEN and OTHER become layers,
// COPY is left out for its history date, DECK for its option and ELSEWHERE because its note
// belongs to another document.
TEST(ReviewReminders, ReadModeCountsTheOtherNotebooksOfTheDocumentOnTheLayersButton)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    store::Context *main = f.shell.app->managedObjectContext();
    f.addTopic(QStringLiteral("OPEN"), QStringLiteral("Open"), false);
    f.addTopic(QStringLiteral("OTHER"), QStringLiteral("Other"), false);
    f.addTopic(QStringLiteral("COPY"), QStringLiteral("Copy"), false)->setHistorydate(QDateTime::currentDateTime());
    f.addTopic(QStringLiteral("DECK"), QStringLiteral("Deck"), false)
        ->setOptions({{QStringLiteral("CV3_FlashcardsDeck009"), true}});
    f.addTopic(QStringLiteral("ELSEWHERE"), QStringLiteral("Elsewhere"), false);
    const QVariantMap onDocument{{QStringLiteral("bookmd5"), QStringLiteral("DOCMD5")}};
    for (const char *topic : {"OPEN", "OTHER", "COPY", "DECK"})
        f.addNote(QStringLiteral("N-") + QLatin1String(topic), QString::fromLatin1(topic), onDocument);
    f.addNote(QStringLiteral("N-ELSEWHERE"), QStringLiteral("ELSEWHERE"),
              {{QStringLiteral("bookmd5"), QStringLiteral("OTHERMD5")}});
    ASSERT_TRUE(main->save().ok());
    f.pane->md5 = QStringLiteral("DOCMD5");
    b.fSearchViewController()->setCurrTopic(QStringLiteral("OPEN"));

    // Looks the badge up anew on each call, because a mode change can remove it and a kept pointer
    // would then dangle. The search covers direct children of the button's parent.
    const auto badge = [&b]() -> QWidget * {
        return b.layersBtn->parentWidget()->findChild<QWidget *>(QStringLiteral("layersBadge"),
                                                                 Qt::FindDirectChildrenOnly);
    };
    // Going to mode 1 first makes the next line a real change into read mode, which is what starts
    // the read.
    b.setStudyMode(1);
    b.setStudyMode(0);
    // Read after half a second on the worker: history copies and decks are no layers, the open
    // notebook is not counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge() != nullptr; }, 20000));
    // OPEN and OTHER are the two layers. The badge leaves out the open notebook and shows 1.
    EXPECT_EQ(b.layers().size(), 2);
    EXPECT_EQ(badge()->accessibleName(), QStringLiteral("1"));
    EXPECT_EQ(badge()->x(), b.layersBtn->x() + 26);
    EXPECT_TRUE(badge()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(badge()->isHidden(), b.layersBtn->isHidden());

    // Leaving read mode before the read ends keeps the old layers.
    b.setLayers({QStringLiteral("OPEN")});
    b.setStudyMode(1);
    EXPECT_EQ(badge(), nullptr);
    b.setStudyMode(0);
    b.setStudyMode(1);
    // Longer than the half second before the read. This delay runs in real time, not on the manual
    // timers, so the test has to wait it out.
    QTest::qWait(900);
    EXPECT_EQ(b.layers(), QStringList{QStringLiteral("OPEN")});
    EXPECT_EQ(badge(), nullptr);
}

// ---- Research ----

namespace {

// Research tests need a known region, since it decides sites and languages. The constructor body
// runs after both members exist and before a test makes its board. The second hook stays empty, so
// no open browser is reported and loads go out as WebDownload; the Installed member clears both
// hooks at the end.
struct ResearchFixture
{
    explicit ResearchFixture(research::Region region = {})
    {
        researchhooks::setEnvironment({[region] { return region; }, {}});
    }
    Installed installed;
    BoardFixture f;
};

QUrl webUrl(const Notification &n)
{
    return QUrl(n.userInfo.value(QStringLiteral("url")).toString());
}

// Returns the decoded value, so expectations can be written as plain text. How addresses are
// encoded is checked in the rules tests.
QString q(const QUrl &url, const char *key)
{
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

} // namespace

// Follows one board's research state through a new research, re-runs, a Zhihu search and a close,
// reading it back with snapshot().
TEST(Research, NewResearchAndReRuns)
{
    ResearchFixture r;
    QlUIZizidozevuController &b = r.f.make();
    UserDefaults &d = r.f.defaults();
    struct Case
    {
        const char *name;
        // The value stored as research mode. Both 6 and 0 lead to translation, just like 2, which
        // stands for it directly.
        int stored;
        const char *host;
    } cases[] = {
        {"web search", 1, "www.google.com"}, {"image search", 3, "www.google.com"},
        {"scholar", 8, "scholar.google.com"}, {"translation for 2", 2, "translate.google.com"},
        {"translation for zhihu", 6, "translate.google.com"}, {"translation when unset", 0, "translate.google.com"},
    };
    for (const Case &c : cases) {
        d.setIntegerForKey(c.stored, QStringLiteral("quillon_researchmode"));
        PostedNotifications posted;
        post(b, "ResearchOnWeb", {{"text", "cell\r\nwall  "}, {"otherText", ""}, {"lan", "en"}, {"browserMode", 2}});
        const QList<Notification> loads = named(posted, "WebDownload");
        ASSERT_EQ(loads.size(), 1) << c.name;
        EXPECT_EQ(webUrl(loads.first()).host(), QString::fromLatin1(c.host)) << c.name;
        // "mode" in the load is the browserMode of the request, not the research method. It is 2
        // in each case, whatever method is stored.
        EXPECT_EQ(loads.first().userInfo.value("mode").toInt(), 2) << c.name;
        // The line break becomes one space, but the two spaces at the end stay. Trimming happens
        // later, when an address is built.
        EXPECT_EQ(researchhooks::snapshot(b).text, QStringLiteral("cell wall  ")) << c.name;
    }

    // A re-run with new text keeps the method; "switchMode" keeps the text.
    d.setIntegerForKey(1, QStringLiteral("quillon_researchmode"));
    post(b, "ResearchOnWeb", {{"text", "first"}, {"lan", "en"}, {"browserMode", 2}});
    {
        PostedNotifications posted;
        post(b, "UpdateResearchOnWeb", {{"text", "second"}, {"lan", "en"}});
        // switchMode makes the re-run ignore the text sent along, so both loads search for
        // "second", the text of the re-run before.
        post(b, "UpdateResearchOnWeb", {{"switchMode", true}, {"text", "ignored"}});
        const QList<Notification> loads = named(posted, "WebDownload");
        ASSERT_EQ(loads.size(), 2);
        EXPECT_EQ(q(webUrl(loads[0]), "q"), QStringLiteral("second"));
        EXPECT_EQ(q(webUrl(loads[1]), "q"), QStringLiteral("second"));
    }
    // After a Zhihu search a re-run translates.
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("researchOnZhihu"), nullptr));
    // 6 is Zhihu. It can be the current method, but neither a start nor a re-run goes to it, so
    // the re-run below moves to 2, translation.
    EXPECT_EQ(researchhooks::snapshot(b).mode, 6);
    {
        PostedNotifications posted;
        post(b, "UpdateResearchOnWeb", {{"switchMode", true}});
        ASSERT_EQ(named(posted, "WebDownload").size(), 1);
        EXPECT_EQ(webUrl(named(posted, "WebDownload").first()).host(), QStringLiteral("translate.google.com"));
        EXPECT_EQ(researchhooks::snapshot(b).mode, 2);
    }

    // Another window's "StopWebDownload" is not this board's; its own resets the mode.
    QlWindow other;
    auto *library = new QWidget;
    other.setCentralWidget(library);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWebDownload"), library);
    // The library widget belongs to the other window, so the sender decides which board a stop
    // concerns. Still 2 here means it was ignored; the board's own stop then sets 0, no method.
    EXPECT_EQ(researchhooks::snapshot(b).mode, 2);
    post(b, "StopWebDownload");
    EXPECT_EQ(researchhooks::snapshot(b).mode, 0);
}

// Separates the two ways a page gets loaded: through the load function of a browser that is
// already open, or as a WebDownload that asks for one.
TEST(Research, AnOpenResearchBrowserLoadsInPlaceUnlessLocked)
{
    ResearchFixture r;
    QlUIZizidozevuController &b = r.f.make();
    researchhooks::Browser browser;
    QList<QUrl> loaded;
    browser.present = true;
    browser.onScreen = true;
    // The same value as the browserMode of the requests below.
    browser.mode = 2;
    browser.load = [&loaded](const QUrl &url) { loaded << url; };
    // Replaces the environment set by the fixture. The lambda holds browser by reference and
    // returns a copy when asked, so later changes to present and locked take effect at the next
    // request.
    researchhooks::setEnvironment({[] { return research::Region{}; },
                                   [&browser](QlUIZizidozevuController *) { return browser; }});
    r.f.defaults().setIntegerForKey(1, QStringLiteral("quillon_researchmode"));
    PostedNotifications posted;
    post(b, "ResearchOnWeb", {{"text", "a"}, {"browserMode", 2}});
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(countPosted(posted, "WebDownload"), 0);
    // "reload" rebuilds the browser.
    post(b, "UpdateResearchOnWeb", {{"switchMode", true}, {"reload", true}});
    EXPECT_EQ(loaded.size(), 1);
    EXPECT_EQ(countPosted(posted, "WebDownload"), 1);
    // Closed and asked to reload at once (Always Float moved it), the browser shows the same
    // research; a plain re-run after a close starts from no method, which translates.
    for (const bool reload : {true, false}) {
        SCOPED_TRACE(reload ? "reload after a close" : "re-run after a close");
        post(b, "ResearchOnWeb", {{"text", "a"}, {"browserMode", 2}});
        browser.present = false;
        post(b, "StopWebDownload");
        // A recorder of its own for each pass, so the count of 1 covers just the re-run and not
        // the loads before it.
        PostedNotifications again;
        post(b, "UpdateResearchOnWeb", {{"switchMode", true}, {"reload", reload}});
        ASSERT_EQ(countPosted(again, "WebDownload"), 1);
        EXPECT_EQ(webUrl(named(again, "WebDownload").first()).host(),
                  reload ? QStringLiteral("www.google.com") : QStringLiteral("translate.google.com"));
        browser.present = true;
    }
    // A locked browser on screen drops re-runs.
    browser.locked = true;
    // The loop above has loaded more pages in place, so the comparison needs the count as it
    // stands now.
    const qsizetype before = loaded.size();
    post(b, "UpdateResearchOnWeb", {{"text", "b"}});
    EXPECT_EQ(loaded.size(), before);
    // The dropped re-run does not even store its text: "b" leaves no trace in the state.
    EXPECT_EQ(researchhooks::snapshot(b).text, QStringLiteral("a"));
}

// Baidu gets two loads: its page with an empty text first, then the real request two seconds
// later. The target "ko" appears there as "kor".
TEST(Research, BaiduTranslatorIsOpenedFirst)
{
    ResearchFixture r;
    QlUIZizidozevuController &b = r.f.make();
    r.f.defaults().setIntegerForKey(1, QStringLiteral("quillon_usebaidutranslate"));
    r.f.defaults().setObjectForKey(QStringLiteral("ko"), QStringLiteral("quillon_translatepref_cn"));
    PostedNotifications posted;
    post(b, "ResearchOnWeb", {{"text", "cell"}, {"browserMode", 2}});
    ASSERT_EQ(countPosted(posted, "WebDownload"), 1);
    EXPECT_EQ(webUrl(named(posted, "WebDownload")[0]).fragment(), QStringLiteral("auto/en/"));
    r.installed.timers.advance(1.9);
    EXPECT_EQ(countPosted(posted, "WebDownload"), 1);
    // 2.1 s in total. Together with the check at 1.9 s this places the second load around the
    // two-second mark.
    r.installed.timers.advance(0.2);
    ASSERT_EQ(countPosted(posted, "WebDownload"), 2);
    EXPECT_EQ(webUrl(named(posted, "WebDownload")[1]).fragment(), QStringLiteral("auto/kor/cell"));
}

// Covers the order selection first, method second. The research command asks the reader for its
// text and opens a menu, and the load follows when a row is chosen.
TEST(Research, TheMenuKeepsTheSelectionUntilAMethodIsChosen)
{
    ResearchFixture r(research::Region{false, false, QStringLiteral("en-US")});
    QlUIZizidozevuController &b = r.f.make();
    // The reader answers at once with its selection.
    QObject reader;
    // Runs inside the posting of UpdateResearch, so the answer is there before the command
    // returns. This is the earliest possible answer and still must not load anything.
    NotificationCenter::defaultCenter()->addObserver(&reader, QStringLiteral("UpdateResearch"), nullptr,
                                                     [&b](const Notification &) {
                                                         post(b, "UpdateResearchOnWeb",
                                                              {{"text", "mitochondria"}, {"lan", "en"}});
                                                     });
    PostedNotifications posted;
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("research:"), nullptr));
    EXPECT_EQ(countPosted(posted, "UpdateResearch"), 1);
    EXPECT_EQ(countPosted(posted, "WebDownload"), 0) << "nothing loads before a method is chosen";
    ASSERT_NE(b.popover(), nullptr);
    auto *menu = qobject_cast<QlUIMenuController *>(b.popover()->contentViewController());
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (const QVariant &row : menu->commandTable())
        titles << row.toMap().value("title").toString();
    // These rows depend on the region given above, which has neither the Chinese zone nor the
    // Chinese locale.
    EXPECT_EQ(titles, (QStringList{"Translate", "Wiki", "Google", "Image", "Bing", "Quora"}));
    EXPECT_EQ(b.popover()->popoverPreferContentSize(), QSize(200, 300));
    menu->didSelectRow(0, 2); // Google
    ASSERT_EQ(countPosted(posted, "WebDownload"), 1);
    const QUrl url = webUrl(named(posted, "WebDownload").first());
    EXPECT_EQ(q(url, "q"), QStringLiteral("mitochondria"));
    EXPECT_EQ(named(posted, "WebDownload").first().userInfo.value("mode").toInt(), 2);
    // Later reader updates re-run the chosen method.
    post(b, "UpdateResearchOnWeb", {{"text", "ribosome"}});
    ASSERT_EQ(countPosted(posted, "WebDownload"), 2);
    EXPECT_EQ(q(webUrl(named(posted, "WebDownload")[1]), "q"), QStringLiteral("ribosome"));

    // The menu again, closed without a choice: a method picked in the browser afterwards
    // still runs (no research is under way, so it translates).
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("research:"), nullptr));
    // The reader has answered this second request too, so the kept text is "mitochondria" again
    // and no longer "ribosome". The last check of the test relies on that.
    EXPECT_EQ(countPosted(posted, "WebDownload"), 2);
    b.dismissPopover();
    post(b, "UpdateResearchOnWeb", {{"switchMode", true}});
    ASSERT_EQ(countPosted(posted, "WebDownload"), 3);
    EXPECT_TRUE(webUrl(named(posted, "WebDownload")[2]).toString().contains(QStringLiteral("mitochondria")));
    // The callback refers to this test's board, so it must not stay registered in the shared
    // notification centre after the test.
    NotificationCenter::defaultCenter()->removeObserver(&reader);
}

// ---- Text links ----

TEST(TextLinks, SwitchingStoresThenTellsTheOthersAfterTheEvent)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    QlTopic *topic = f.addTopic(QStringLiteral("T"), QStringLiteral("Notebook"), false);
    // The notebook's own notes are off as a source and no other source is set. Switching links on
    // alone would leave nothing to link to, so selfDictionary is expected to turn on as well.
    topic->setOptions({{QStringLiteral("selfDictionary"), false}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    b.fSearchViewController()->setCurrTopic(QStringLiteral("T"));
    PostedNotifications posted;
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("toggleTextLinks:"), nullptr));
    EXPECT_TRUE(topic->options().value("enableTextLinks").toBool());
    EXPECT_TRUE(topic->options().value("selfDictionary").toBool());
    // No pending changes means the options were saved within the command, before the other parts
    // are told.
    EXPECT_FALSE(f.shell.app->managedObjectContext()->hasChanges());
    // The work is split by a timer: the wait notice is posted at once, while the sync and the end
    // of the wait follow in a later event. The pattern leaves out unrelated notifications.
    EXPECT_EQ(posted.names().filter(QRegularExpression("^(WaitHUD|SyncTextLinks|StopWaitHUD)$")),
              QStringList{"WaitHUD"});
    installed.timers.advance(0.01);
    EXPECT_EQ(posted.names().filter(QRegularExpression("^(WaitHUD|SyncTextLinks|StopWaitHUD)$")),
              (QStringList{"WaitHUD", "SyncTextLinks", "StopWaitHUD"}));
    const QList<Notification> refresh = named(posted, "RefreshTextLinks");
    ASSERT_FALSE(refresh.isEmpty());
    EXPECT_EQ(refresh.last().userInfo.value("topicid").toString(), QStringLiteral("T"));
    ASSERT_TRUE(b.runCommandIfAvailable(QStringLiteral("toggleTextLinks:"), nullptr));
    EXPECT_FALSE(topic->options().value("enableTextLinks").toBool());
}

TEST(TextLinks, AClickOpensTheViewAsksOrHandsOver)
{
    Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    // kind is the hot word's type: 1 a hashtag, 2 a link, 3 a title. pos is the place of the click
    // on the board.
    const auto click = [&b](const char *string, int kind, QPointF pos) {
        post(b, "OpenHotword", {{"string", QString::fromLatin1(string)}, {"hotWord", kind}, {"pos", pos}});
    };
    click("https://example.org", 2, {300, 200});
    QlUIPopoverController *first = b.floatPopover();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->popoverPreferContentSize(), QSize(400, 400));
    ASSERT_NE(b.floatingPopoverContent(), nullptr);
    EXPECT_TRUE(b.floatingPopoverContent()->isVisible());
    // Copied now, because the next click replaces this popover. After that, first is compared as a
    // pointer but no longer read.
    const QRect firstFrame = first->popover()->panel()->geometry();
    // A second click while the view shows opens the next one at the same place.
    click("#tag", 1, {900, 600});
    ASSERT_NE(b.floatPopover(), nullptr);
    EXPECT_NE(b.floatPopover(), first);
    EXPECT_EQ(b.floatPopover()->popover()->panel()->geometry().topLeft(), firstFrame.topLeft());
    click("Cell", 3, {300, 200});
    EXPECT_EQ(b.floatPopover()->popoverPreferContentSize(), QSize(500, 300));

    // Another scheme leaves the application only after a yes.
    ScriptedPrompts &prompts = *f.shell.prompts;
    // The scripted answer is the index of the chosen button. 1 declines here and 0 accepts.
    prompts.answers = {1};
    click("mailto:someone@example.org", 2, {10, 10});
    EXPECT_EQ(prompts.asked.size(), 1);
    EXPECT_TRUE(prompts.opened.isEmpty());
    prompts.answers = {0};
    click("mailto:someone@example.org", 2, {10, 10});
    ASSERT_EQ(prompts.opened.size(), 1);
    EXPECT_EQ(prompts.opened.first(), QUrl(QStringLiteral("mailto:someone@example.org")));

    // Our own links go to the shell's app-link handling as links from outside.
    PostedNotifications posted;
    click("corvanelle3app://command/ExportAnki", 2, {10, 10});
    const QList<Notification> calls = named(posted, "appCallFromUrl");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.first().userInfo.value("external").toBool());
    EXPECT_EQ(countPosted(posted, "ClearCloudSetting"), 0);
    // Still the one address accepted before. The app link was handed on as a notification and not
    // opened outside the application.
    EXPECT_EQ(prompts.opened.size(), 1);
}
