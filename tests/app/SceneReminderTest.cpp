// SPDX-License-Identifier: AGPL-3.0-or-later
// Scene documents: the window activity archive, the scene file and its continuation; review
// reminders scheduled against a stand-in notification service and opened by a click.
#include "DocsFixture.h"

#include <app/AppDocuments.h>
#include <app/DocumentImport.h>
#include <app/ReviewReminders.h>
#include <app/SceneDocument.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>

#include <model/QlJsonCompat.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Covers two ways back into the library: an activity stored as bytes, and a review reminder that
// the user clicks. The archive cases pair the writing and reading calls of SceneDocument; the
// scene tests put the same bytes in a file, open it in a launched shell and follow the activity to
// the installed handler. The reminder tests drive their path by hand: schedule lists of notes,
// wait for the notification, report a click by its id, then read what the board and pane received.
// Note lists are kept both in an archive in the defaults and in .act files in the cache folder,
// and the tests watch the two together.
struct ActivityCase
{
    // Becomes the suffix of the gtest name, so it must differ within the suite and hold only
    // letters, digits or underscores.
    const char *name;
    QVariantMap activity;
    QVariantMap expected; // what reading the archive gives back
};

class SceneArchive : public testing::TestWithParam<ActivityCase>
{};

TEST_P(SceneArchive, RoundTrip)
{
    const ActivityCase &c = GetParam();
    const QByteArray bytes = SceneDocument::dataOfActivity(c.activity);
    // The result is compared with expected and not with the input, because some maps change on the
    // way: the empty activity comes back as kHome.
    EXPECT_EQ(SceneDocument::activityOfData(bytes), c.expected);
    EXPECT_EQ(SceneDocument::dataOfActivity(c.activity), bytes) << "archives are deterministic";
}

// Also the answer for a window with no activity of its own, both in the noActivity case and after
// the save in the scene file test.
const QVariantMap kHome{{"type", "Ambrel.Tamsel.HomeLibrary"}};
// Nests a list and a map so that the archive has to carry more than flat strings: the keywords
// must keep their order and page must still compare equal to 12.
const QVariantMap kNotebook{{"type", "Ambrel.Tamsel.NotebookView"},
                            {"title", "Biology"},
                            {"keywords", QVariantList{"cells", "genes"}},
                            {"info", QVariantMap{{"topicid", "T-1"}, {"page", 12}}}};

// Map equality counts keys, so nullTitleLeftOut passes only if the title key is gone; a key kept
// with an empty value would fail. In the same way extraKeysDropped fails if any key beyond the
// expected type survives.
INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneArchive,
    testing::Values(ActivityCase{"noActivity", {}, kHome}, ActivityCase{"home", kHome, kHome},
                    ActivityCase{"notebook", kNotebook, kNotebook},
                    ActivityCase{"nullTitleLeftOut",
                                 {{"type", "Ambrel.Tamsel.OpenDocument"}, {"title", QVariant()}},
                                 {{"type", "Ambrel.Tamsel.OpenDocument"}}},
                    ActivityCase{"extraKeysDropped",
                                 {{"type", "Ambrel.Tamsel.OpenNote"}, {"secret", "x"}},
                                 {{"type", "Ambrel.Tamsel.OpenNote"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Each input breaks a different condition: bytes that are no archive, a map without a type, a type
// that is a number, and a list where a map is needed. Refusal shows as an empty map, so a caller
// has to test isEmpty() before using the result.
TEST(SceneArchiveRefusal, ForeignOrTypelessArchivesAreRefused)
{
    EXPECT_TRUE(SceneDocument::activityOfData("garbage").isEmpty());
    EXPECT_TRUE(SceneDocument::activityOfData(Archive::encode(QVariantMap{{"title", "x"}})).isEmpty());
    EXPECT_TRUE(SceneDocument::activityOfData(Archive::encode(QVariantMap{{"type", 5}})).isEmpty());
    EXPECT_TRUE(SceneDocument::activityOfData(Archive::encode(QVariantList{"type"})).isEmpty());
}

TEST(SceneFile, ReopensItsActivityInTheNewWindow)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    ASSERT_NE(shell.mainWindow(), nullptr);
    QList<QVariantMap> continued;
    // The handler is installed through a static call and captures a local list by reference, so it
    // has to be reset before the list goes out of scope. That is the reason for the nullptr call
    // near the end.
    AppDocuments::setActivityHandler([&](UIKitBridgeAppDelegate *, const QVariantMap &a) {
        continued << a;
        return true;
    });
    const QString path = shell.f.m_dir.path() + QStringLiteral("/window.cvscene");
    DocsShell::writeFile(path, SceneDocument::dataOfActivity(kNotebook));
    SceneDocument *scene = SceneDocument::openDocument(path);
    ASSERT_NE(scene, nullptr);
    // The activity reaches the handler from the event loop, so the test spins events until it is
    // there. The wait is fatal on failure because first() below needs an element.
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued.size() == 1; }, 20000));
    EXPECT_EQ(continued.first(), kNotebook);
    ASSERT_NE(scene->uikitBridgeApp(), nullptr);
    EXPECT_NE(scene->uikitBridgeApp()->window(), nullptr);
    EXPECT_EQ(shell.f.defaults->objectForKey(QStringLiteral("quillon_scenedocuments")).toStringList(),
              QStringList{QFileInfo(path).absoluteFilePath()});
    // Without an activity provider the window writes the library's activity.
    scene->save();
    // Read back from disk on purpose: the same file held kNotebook when it was opened, so finding
    // kHome shows that the save replaced its contents.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(SceneDocument::activityOfData(file.readAll()), kHome);
    AppDocuments::setActivityHandler(nullptr);
    // A path without a file yields null, not an empty scene.
    EXPECT_EQ(SceneDocument::openDocument(shell.f.m_dir.path() + QStringLiteral("/none.cvscene")),
              nullptr);
}

// A window closed while others stay is gone for good; the last window, closed to quit, stays
// listed and reopens. Opening a file from the system never adds a window of its own.
TEST(SceneFile, ClosedWindowIsForgottenAndOpeningAFileAddsNoWindow)
{
    DocsShell shell;
    ASSERT_TRUE(shell.launch(true));
    UIKitBridgeAppDelegate *main = shell.mainWindow();
    ASSERT_NE(main, nullptr);
    // Reads the defaults anew on each call, so the one lambda serves before and after the close. A
    // missing key reads as an empty list.
    const auto listed = [&] {
        return shell.f.defaults->objectForKey(QStringLiteral("quillon_scenedocuments"))
            .toStringList();
    };
    SceneDocument *scene = SceneDocument::newDocument();
    ASSERT_NE(scene, nullptr);
    // The delegate may exist before its window does, so the condition tests the two in that order.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scene->uikitBridgeApp() && scene->uikitBridgeApp()->window(); }, 20000));
    const QString path = scene->filePath();
    ASSERT_TRUE(QFileInfo::exists(path));
    ASSERT_EQ(listed(), QStringList{path});
    // The main window and the new scene. A second window has to be there, or the close below would
    // be that of the last window, which follows the other rule.
    ASSERT_EQ(shell.f.app->delegateSet().size(), 2);

    // The checks follow without spinning the event loop, so list entry, file and delegate must all
    // be gone by the time close() returns. The scene pointer is not used after this.
    scene->uikitBridgeApp()->window()->close();
    EXPECT_TRUE(listed().isEmpty()) << "a closed window must not come back at the next start";
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(shell.f.app->delegateSet().size(), 1);

    // A file handed over by the system goes to the open window.
    const QString text = shell.f.m_dir.path() + QStringLiteral("/in/notes.txt");
    DocsShell::writeFile(text, "plain text");
    // Compared with its own later value, not with a fixed number, so the check does not depend on
    // whether the closed scene's object has been deleted yet.
    const qsizetype scenes = shell.f.app->findChildren<SceneDocument *>().size();
    DocumentImport::openFiles({text});
    EXPECT_EQ(shell.f.app->findChildren<SceneDocument *>().size(), scenes);
    // A kind the library does not hold is refused in words, not only in the log.
    ASSERT_EQ(shell.f.prompts->asked.size(), 1);
    EXPECT_TRUE(shell.f.prompts->asked.first().contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(shell.f.app->delegateSet().size(), 1);
    EXPECT_TRUE(listed().isEmpty());
}

// Shows nothing; remembers what it was asked to show.
class StandInNotifier final : public DesktopNotifier
{
public:
    quint32 notify(const QString &title, const QString &) override
    {
        shown << title;
        // The id is the count after appending: the first title gets 1, the second 2. A test can
        // therefore report a click on the first notification as activated(1).
        return quint32(shown.size());
    }
    QStringList shown;
};

class Reminders : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(true));
        ASSERT_NE(shell.mainWindow(), nullptr);
        auto notifier = std::make_unique<StandInNotifier>();
        // Taken before ownership moves to the reminders object below; the pointer is valid only as
        // long as that object lives.
        service = notifier.get();
        reminders = std::make_unique<ReviewReminders>(shell.f.app.get(), std::move(notifier));
        // The caches folder is the process's: start without lists of earlier tests.
        QDir caches(shell.f.app->cachePath());
        // entryList returns a finished list of names, so removing files inside the loop does not
        // disturb it. Tests below count the .act files, and leftovers would spoil those counts.
        for (const QString &name : caches.entryList({QStringLiteral("*.act")}))
            caches.remove(name);
    }
    QString actFile(const QString &hash) const
    {
        return shell.f.app->cachePath() + QLatin1Char('/') + hash + QStringLiteral(".act");
    }
    // Declared before the reminders, and so destroyed after them: they were given a pointer to the
    // application that the shell owns.
    DocsShell shell;
    StandInNotifier *service = nullptr;
    std::unique_ptr<ReviewReminders> reminders;
};

TEST_F(Reminders, OnePerDeckAndDateSharingEqualLists)
{
    // The schedule is keyed by date text. Qt::ISODate drops milliseconds, so the comparison of
    // times below relies on a clock of whole seconds.
    const QString later = shell.f.clock.addDays(1).toString(Qt::ISODate);
    const QString latest = shell.f.clock.addDays(2).toString(Qt::ISODate);
    // Two dates with three decks make three reminders: D1 and D2 on the first date, D3 on the
    // second. The indexes used below follow that order.
    reminders->updateUserNotifications(
        {{later, QVariantMap{{"D1", QVariantList{"n1", "n2"}}, {"D2", QVariantList{"n3"}}}},
         {latest, QVariantMap{{"D3", QVariantList{"n1", "n2"}}}}});
    const QList<ReviewReminders::Reminder> pending = reminders->pending();
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending[0].at, shell.f.clock.addDays(1));
    EXPECT_EQ(pending[2].userInfo.value("topicid"), QVariant("D3"));
    EXPECT_EQ(pending[0].userInfo.value("notescount").toULongLong(), 2u);
    EXPECT_EQ(pending[0].userInfo.value("type"), QVariant("repetition2"));
    EXPECT_TRUE(pending[0].title.contains(QStringLiteral("2 note cards")));
    // Equal lists share one hash, one file and one archive entry.
    EXPECT_EQ(pending[0].userInfo.value("hash"), pending[2].userInfo.value("hash"));
    EXPECT_NE(pending[0].userInfo.value("hash"), pending[1].userInfo.value("hash"));
    // Three reminders but two distinct lists, n1 with n2 and n3 alone, hence two files and two
    // archive entries.
    EXPECT_EQ(QDir(shell.f.app->cachePath()).entryList({"*.act"}).size(), 2);
    Result<QVariant> archived = Archive::decode(
        shell.f.defaults->dataForKey(QStringLiteral("quillon_notificationdata")));
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->toMap().size(), 2);
    EXPECT_TRUE(service->shown.isEmpty()) << "nothing is due yet";

    // A new schedule replaces every pending reminder; switched off, none is scheduled.
    shell.f.defaults->setBoolForKey(true, QStringLiteral("quillon_disable_notifications"));
    reminders->updateUserNotifications({{later, QVariantMap{{"D1", QVariantList{"n9"}}}}});
    EXPECT_TRUE(reminders->pending().isEmpty());
    archived = Archive::decode(
        shell.f.defaults->dataForKey(QStringLiteral("quillon_notificationdata")));
    ASSERT_TRUE(archived);
    // Had the refused schedule been stored, the count would be one if it replaced the lists, or
    // three if it was added to them.
    EXPECT_EQ(archived->toMap().size(), 2) << "the last lists stay while switched off";
}

TEST_F(Reminders, DueReminderShowsAndItsClickOpensTheDeckWithItsNotes)
{
    int changes = 0;
    QVariantMap changeInfo;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("ChangeCurrentTopic"), nullptr, [&](const Notification &n) {
            ++changes;
            changeInfo = n.userInfo;
        });
    // One minute before the shell's clock, so the reminder is already due and the test need not
    // wait for a date to arrive.
    reminders->updateUserNotifications(
        {{shell.f.clock.addSecs(-60).toString(Qt::ISODate),
          QVariantMap{{"DECK", QVariantList{"note-a", "note-b"}}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->shown.size() == 1; }, 20000));
    // Showing takes the reminder off the pending list, but its file must outlive that: the click
    // still has to find the notes.
    EXPECT_TRUE(reminders->pending().isEmpty());
    const QStringList acts = QDir(shell.f.app->cachePath()).entryList({"*.act"});
    ASSERT_EQ(acts.size(), 1);

    // The stand-in service reports a click on the shown notification.
    service->activated(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(changeInfo.value("topicid"), QVariant("DECK"));
    EXPECT_EQ(shell.board()->wentRoot, QVariantList{1});
    // The topic change has been checked straight after the click; the review itself starts later,
    // from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.board()->played == 1; }, 20000));
    ASSERT_EQ(shell.pane()->reviewLists.size(), 1);
    EXPECT_EQ(shell.pane()->reviewLists.first(), (QStringList{"note-a", "note-b"}));
    EXPECT_TRUE(QDir(shell.f.app->cachePath()).entryList({"*.act"}).isEmpty())
        << "a used list file is removed";

    // Ids of other programs' notifications are not ours to answer.
    service->activated(77);
    EXPECT_EQ(changes, 1);
}

TEST_F(Reminders, ListOfAnEarlierScheduleComesFromItsFileOnce)
{
    const QVariantList notes{"old-1"};
    reminders->updateUserNotifications(
        {{shell.f.clock.addDays(1).toString(Qt::ISODate), QVariantMap{{"D", notes}}}});
    // The hash has to be taken now, since the next schedule replaces the pending list.
    const QString hash = reminders->pending().first().userInfo.value("hash").toString();
    // A later schedule no longer holds that list in the archive.
    reminders->updateUserNotifications({});
    ASSERT_TRUE(QFileInfo::exists(actFile(hash)));
    EXPECT_EQ(reminders->noteListForReminder(hash), QStringList{"old-1"});
    EXPECT_FALSE(QFileInfo::exists(actFile(hash)));
    // The first call consumed the file and the archive no longer has the list, so the same hash
    // now gives nothing.
    EXPECT_TRUE(reminders->noteListForReminder(hash).isEmpty());
    // A hash that is no hash never names a file.
    const QString outside =
        QDir::cleanPath(shell.f.app->cachePath() + QStringLiteral("/../outside.act"));
    // The cache path joined with "../outside" and ".act" leads to exactly this file. Because it
    // exists, an empty answer together with the file surviving shows that the name was turned
    // down, not that nothing was found.
    DocsShell::writeFile(outside, QlJsonCompat::zippedData({"x"}));
    EXPECT_TRUE(reminders->noteListForReminder(QStringLiteral("../outside")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// The last case shares all its letters with the application's prefix but lacks the dot after it,
// so a comparison without the dot would wrongly accept it.
TEST(ActivityTypes, OnlyTheApplicationsOwn)
{
    EXPECT_TRUE(ReviewReminders::willContinueUserActivityWithType("Ambrel.Tamsel.OpenNote"));
    EXPECT_FALSE(ReviewReminders::willContinueUserActivityWithType("com.example.OpenNote"));
    EXPECT_FALSE(ReviewReminders::willContinueUserActivityWithType("Ambrel.TamselX"));
}

} // namespace
