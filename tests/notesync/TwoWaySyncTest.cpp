// SPDX-License-Identifier: AGPL-3.0-or-later
// The two-way sync through the manager, its queue and the facade against the fake service:
// a notebook's first round (check, pass, the service notebook with its cover and notes), a
// service edit coming back, a fresh installation binding the notebook from its cover and
// filling it, a note the service refuses named to the user, a rate limit pausing the round
// until it finishes after the pause, and the import of chosen notes.
#include "NoteSyncFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notesync/EverNoteSyncManager.h>
#include <notesync/NoteServiceQueue.h>
#include <notebookpane/NotebookPaneServices.h>
#include <notesync/NoteServiceHooks.h>
#include <notesync/NoteSyncOperations.h>
#include <platform/ui/PopoverWindow.h>
#include <widgets/QlUIPopoverController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QListWidget>
#include <QThread>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>

using namespace notesynctest;

namespace {

const QString kTwoWayTopic = QStringLiteral("77777777-0000-4000-8000-000000000077");

QString twoWayNoteId(int n)
{
    // Pads the number to twelve digits: 1 gives the ending 000000000001. 77 would give the topic's
    // own id, so tests keep to other numbers.
    return QStringLiteral("77777777-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Runs the real operations, so a test drives whole rounds and checks both ends: the local store
// through tool() and the service through fake. Rounds and imports finish later, so they are
// counted or collected as they report and waited for.
class TwoWaySync : public NoteSyncFixture
{
protected:
    void SetUp() override
    {
        NoteSyncFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The operations are registered before the manager exists, so it can make them from its
        // first round on.
        notesync::registerSyncOperations();
        EverNoteSyncManager::Environment env;
        env.prompts = prompts;
        env.timeScale = 0.01;
        manager = std::make_unique<EverNoteSyncManager>(env);
        ASSERT_TRUE(waitForStartUpFetch(*manager));
        ASSERT_FALSE(manager->userInfo().isEmpty());
        QObject::connect(manager.get(), &EverNoteSyncManager::roundFinished, &observer,
                         [this] { ++rounds; });
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("EvernoteImportFinished"), nullptr,
            [this](const Notification &n) { imports << n.userInfo; });
        // The topic starts out marked, so the first round has something to send although no check
        // has named it.
        addTopic(kTwoWayTopic, QStringLiteral("Biology"),
                 {{QStringLiteral("localbookmd5"), QString(32, QLatin1Char('a'))},
                  {QStringLiteral("evernotedirty"), true}});
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        // SetUp may have returned before making the manager. An operation already running cannot
        // be stopped at once, so the queue is waited for: it must be empty before the manager and
        // the store go.
        if (manager) {
            manager->queue().cancelAllOperations();
            waitFor([&] { return manager->queue().operationCount() == 0; });
        }
        manager.reset();
        notesync::unregisterSyncOperations();
        NoteSyncFixture::TearDown();
    }
    // Writes the fields directly and ties the note to the notebook by topic id alone. A test that
    // adds a note after a finished round sets the notebook's mark itself.
    QlBookNote *addNote(int n, const QString &title, const QString &comment = {})
    {
        auto *note = dynamic_cast<QlBookNote *>(
            tool()->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
        note->setPrimitiveValue(QStringLiteral("noteid"), twoWayNoteId(n));
        note->setPrimitiveValue(QStringLiteral("topicid"), kTwoWayTopic);
        note->setPrimitiveValue(QStringLiteral("bookmd5"), QString(32, QLatin1Char('a')));
        note->setPrimitiveValue(QStringLiteral("notetitle"), title);
        if (!comment.isEmpty())
            note->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", comment}}});
        save();
        return note;
    }
    // Looked up at each use and not kept, because a test may delete the topic and a round may then
    // make a new one.
    QlTopic *topic() { return tool()->getTopicFromId(kTwoWayTopic); }
    QString boundGuid() { return topic()->evernoteid(); }
    // Starts a round and waits until the queue has drained and the pass has ended.
    bool round()
    {
        save();
        // Read before the check starts, so a round that finishes very quickly is still seen as
        // new. The store is saved first, so the round works on what the test has just changed.
        const int before = rounds;
        manager->checkSync();
        return waitFor([&] { return rounds > before; }, 30000);
    }
    QJsonArray serviceNotes()
    {
        return fake->control(QStringLiteral("notes")).value("notes").toArray();
    }
    // Asks the service afresh and gives the first note with this title. An empty object means
    // there is none, which is how the tests check that a title did not arrive.
    QJsonObject serviceNote(const QString &title)
    {
        for (const QJsonValue &v : serviceNotes())
            if (v.toObject().value("title").toString() == title)
                return v.toObject();
        return {};
    }

    std::unique_ptr<EverNoteSyncManager> manager;
    QObject observer;
    QList<QVariantMap> imports;
    int rounds = 0;
};

// Holds the queue's thread until released: what is queued behind it waits its turn.
class HoldingOperation final : public NoteServiceOperation
{
public:
    // The flag is shared by the test's thread and the queue's, hence atomic, and shared ownership
    // keeps it alive for whichever lets go last.
    explicit HoldingOperation(std::shared_ptr<std::atomic<bool>> release)
        : NoteServiceOperation(QStringLiteral("hold")), m_release(std::move(release))
    {
    }
    void main() override
    {
        // Looks at the flag and at nothing else, so emptying the queue does not end it. A test
        // must set the flag, or the wait for an empty queue in TearDown could not succeed.
        while (!m_release->load())
            QThread::msleep(5);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_release;
};

} // namespace

TEST_F(TwoWaySync, ARoundSendsTheNotebookAndBringsServiceEditsBack)
{
    // The ampersand shows whether text is escaped on its way into the note's markup, where it has
    // to appear as &amp;.
    addNote(1, QStringLiteral("Cells"), QStringLiteral("membranes & walls"));
    addNote(2, QStringLiteral("Genes"));
    ASSERT_TRUE(round());
    ASSERT_FALSE(boundGuid().isEmpty()) << "the pass made the service notebook";
    EXPECT_FALSE(topic()->evernotedirty().toBool()) << "a finished pass clears the mark";
    const QJsonObject cells = serviceNote(QStringLiteral("Cells"));
    ASSERT_FALSE(cells.isEmpty()) << QJsonDocument(serviceNotes()).toJson().toStdString();
    EXPECT_EQ(cells.value("notebookGuid").toString(), boundGuid());
    EXPECT_TRUE(cells.value("content").toString().contains(QStringLiteral("membranes &amp; walls")));
    EXPECT_FALSE(serviceNote(QStringLiteral("Genes")).isEmpty());
    // Adds one for each note of the cover's class. Exactly one is expected, since the cover is
    // what another installation recognises the notebook by.
    int covers = 0;
    for (const QJsonValue &v : serviceNotes())
        covers += v.toObject().value("contentClass").toString().endsWith(QStringLiteral(".Quillon.Cov"));
    EXPECT_EQ(covers, 1);
    const qint64 point = tool()->getSetting()->valueForKey(QStringLiteral("lastsyncusn")).toLongLong();
    EXPECT_GT(point, 0) << "the account's count is kept for the next check";

    // Another client edits the note; the next round's check finds the notebook and the pass
    // brings the edit down.
    fake->control(QJsonObject{{"op", "editNote"}, {"guid", cells.value("guid")},
                              {"title", "Cells and tissues"}});
    // The call log keeps growing, so its length is noted and only the part after it is searched:
    // the calls of the second round.
    const QStringList before = fake->calls();
    ASSERT_TRUE(round());
    EXPECT_TRUE(fake->calls().mid(before.size()).contains(QStringLiteral("getFilteredSyncChunk")));
    QlBookNote *local = tool()->getNoteFromIdSwitchReference(twoWayNoteId(1), false);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->notetitle(), QStringLiteral("Cells and tissues"));
    EXPECT_GT(tool()->getSetting()->valueForKey(QStringLiteral("lastsyncusn")).toLongLong(), point);
    // The note was changed on one side only, so there is no conflict to ask the user about.
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join('\n').toStdString();
}

TEST_F(TwoWaySync, AFreshInstallationBindsTheNotebookFromItsCoverAndFillsIt)
{
    addNote(1, QStringLiteral("Cells"), QStringLiteral("membranes"));
    ASSERT_TRUE(round());
    const QString guid = boundGuid();
    ASSERT_FALSE(guid.isEmpty());

    // The same account on an installation that has nothing yet.
    store::Context *context = tool()->managedObjectContext();
    // The only note, the topic and the sync records all go, so nothing local still links the
    // notebook to the service.
    context->deleteObject(tool()->getNoteFromIdSwitchReference(twoWayNoteId(1), false));
    context->deleteObject(topic());
    for (store::Record *r : tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNoteSync"))))
        context->deleteObject(r);
    // The stored count has to go back as well. Left at the service's present value, the check
    // would find nothing changed and would bind nothing.
    tool()->getSetting()->setValueForKey(QStringLiteral("lastsyncusn"), 0);
    save();
    ASSERT_EQ(topic(), nullptr);

    ASSERT_TRUE(round());
    ASSERT_NE(topic(), nullptr) << "the cover names the notebook it came from";
    EXPECT_EQ(topic()->evernoteid(), guid);
    EXPECT_FALSE(topic()->evernotedirty().toBool()) << "bound with the note service's mark, then synced";
    QlBookNote *cells = tool()->getNoteFromIdSwitchReference(twoWayNoteId(1), false);
    // The same id as before the deletion comes back, so it travelled with the note. A new id would
    // break whatever refers to the note.
    ASSERT_NE(cells, nullptr) << "the note keeps its id";
    EXPECT_EQ(cells->notetitle(), QStringLiteral("Cells"));
    ASSERT_EQ(cells->notes().size(), 1);
    EXPECT_EQ(cells->notes()[0].toMap().value("text").toString(), QStringLiteral("membranes"));
}

TEST_F(TwoWaySync, RefusedNotesAreNamedAndARateLimitPausesTheRound)
{
    addNote(1, QStringLiteral("Fine"));
    addNote(2, QStringLiteral("Refused"));
    ASSERT_TRUE(round());
    // Emptied after the first round, so the single question counted below belongs to the refused
    // edit.
    prompts->asked.clear();

    // The service refuses the content of one edited note: the round says which.
    tool()->getNoteFromIdSwitchReference(twoWayNoteId(2), false)->setNotetitle(QStringLiteral("Refused again"));
    topic()->setEvernotedirty(true);
    fake->control(QJsonObject{{"op", "fail"}, {"method", "updateNote"}, {"kind", "user"}, {"code", 11}});
    ASSERT_TRUE(round());
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked.first().contains(QStringLiteral("refused these notes")));
    EXPECT_TRUE(prompts->asked.first().contains(QStringLiteral("Refused again"))) << prompts->asked.first().toStdString();
    // The service kept its earlier title, so the refusal was real. The list of failed notes is
    // empty again after they have been named, and the next round does not repeat them.
    EXPECT_TRUE(serviceNote(QStringLiteral("Refused again")).isEmpty());
    EXPECT_TRUE(manager->failedNotes().isEmpty()) << "named once";

    // A rate limit in the middle of a pass: the manager pauses, then the round finishes.
    addNote(3, QStringLiteral("After the pause"));
    topic()->setEvernotedirty(true);
    save();
    fake->control(QJsonObject{{"op", "rateLimit"}, {"calls", 1}, {"duration", 1}});
    // Started directly and not through round(), which would wait for the end and miss the pause in
    // between.
    manager->checkSync();
    ASSERT_TRUE(waitFor([&] { return manager->resumePending(); }));
    // Counted during the pause, so the next finished round is the resumed one. The test starts
    // nothing itself: going on after the pause is the manager's own doing.
    const int before = rounds;
    ASSERT_TRUE(waitFor([&] { return rounds > before; }, 30000));
    EXPECT_FALSE(serviceNote(QStringLiteral("After the pause")).isEmpty());
}

TEST_F(TwoWaySync, ChosenNotesAreImportedAndTheAskerHearsTheEnd)
{
    const QString nb = fake->control(QJsonObject{{"op", "addNotebook"}, {"name", "Reading"}})
                           .value("guid").toString();
    QStringList guids;
    for (const char *title : {"Chapter one", "Chapter two"})
        guids << fake->control(QJsonObject{{"op", "addNote"}, {"notebookGuid", nb}, {"title", title},
                                           {"content", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                       "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
                                                       "<en-note><div>Read me</div></en-note>"}})
                     .value("guid").toString();
    // The notebook pane's way in: the hooks the library installs.
    notesync::installNoteServiceHooks();
    // The pane's call names no manager, so the hooks need a shared one to hand the import to.
    EverNoteSyncManager::setSharedInstance(manager.get());
    QObject asker;
    // True means only that the import was accepted. Its outcome comes later by notification,
    // carrying the asker's address so that the asker can tell its own import from others.
    ASSERT_TRUE(NotebookPaneServices::shared()->importNoteServiceNotes(guids, kTwoWayTopic, &asker));
    // The import reads every chosen note from the service: generous on a loaded machine.
    ASSERT_TRUE(waitFor([&] { return !imports.isEmpty(); }, 60000));
    EXPECT_TRUE(imports.first().value("importOK").toBool());
    EXPECT_EQ(imports.first().value("requester").value<QObject *>(), &asker);
    store::FetchRequest request(QlBookNote::entityName());
    // The topic holds no notes before the import, so whatever this finds has been imported. The
    // titles are sorted because the request asks for no order.
    request.setPredicateFormat(QStringLiteral("topicid = %@"), {kTwoWayTopic});
    QStringList titles;
    for (store::Record *r : tool()->fetchRecords(request))
        titles << static_cast<QlBookNote *>(r)->notetitle();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Chapter one", "Chapter two"}));

    // A note gone from the service: the import says it failed.
    imports.clear();
    // The failure is reported in the same way as a success, so an asker that waits for the end is
    // not left waiting.
    manager->importNoteListToTopicWithRootNote({QStringLiteral("no-such-note")}, kTwoWayTopic, QString(), &asker);
    ASSERT_TRUE(waitFor([&] { return !imports.isEmpty(); }));
    EXPECT_FALSE(imports.first().value("importOK").toBool());

    // The pane's chooser: the settings table in notes mode over the pane, closed once the
    // picked notes are handed over.
    QWidget pane;
    pane.resize(900, 700);
    pane.show();
    ASSERT_TRUE(NotebookPaneServices::shared()->showNoteServiceChooser(&pane, kTwoWayTopic));
    // The popover may be deleted once it closes, so it is held by a pointer that turns null, and
    // the later waits test it before use.
    QPointer<QlUIPopoverController> open = pane.findChild<QlUIPopoverController *>();
    ASSERT_TRUE(open);
    ASSERT_TRUE(waitFor([&] { return open->isPopoverVisible(); }));
    // The wait goes in steps, first the visible popover, then a list inside it, then rows in the
    // list, so a failure tells which of them did not come.
    ASSERT_TRUE(waitFor([&] {
        return open && open->popover()->panel() && !open->popover()->panel()->findChildren<QListWidget *>().isEmpty();
    })) << "signed in, the notebooks are listed at once";
    ASSERT_TRUE(waitFor([&] {
        if (!open || !open->popover()->panel())
            return false;
        const auto lists = open->popover()->panel()->findChildren<QListWidget *>();
        return std::any_of(lists.cbegin(), lists.cend(), [](QListWidget *l) { return l->count() > 0; });
    })) << "the list's rows come from the service";
    if (const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        pane.grab().save(QDir(folder).filePath(QStringLiteral("notesync-pane-chooser.png")));
    }
    // Plays the picker handing over its notes. A popover that is already gone counts as closed in
    // the wait below.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ImportNotesFromEvernote"), nullptr, {{QStringLiteral("notelist"), guids}});
    EXPECT_TRUE(waitFor([&] { return !open || !open->isPopoverVisible(); }));
    // Both are process-wide and would outlive this test's manager. With the hooks gone, the same
    // call as before has to answer false.
    EverNoteSyncManager::setSharedInstance(nullptr);
    notesync::removeNoteServiceHooks();
    EXPECT_FALSE(NotebookPaneServices::shared()->importNoteServiceNotes(guids, kTwoWayTopic, &asker))
        << "without the library the pane hears it is not available";
}

TEST_F(TwoWaySync, AnImportWaitingInTheQueueEndsHeardWhateverComesBeforeIt)
{
    const QString nb = fake->control(QJsonObject{{"op", "addNotebook"}, {"name", "Waiting"}})
                           .value("guid").toString();
    const QString guid =
        fake->control(QJsonObject{{"op", "addNote"}, {"notebookGuid", nb}, {"title", "Queued"},
                                  {"content", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                              "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
                                              "<en-note><div>Later</div></en-note>"}})
            .value("guid").toString();
    QObject asker;
    // Each case pairs something that happens while the import is still waiting with whether the
    // import must then succeed. In both the asker has to hear exactly how it ended.
    struct Case
    {
        const char *what;
        std::function<void()> meanwhile; // while the import waits its turn
        bool imported;
    } cases[] = {
        // A sync round's check answering starts the round again, which replaces only the
        // round's own steps.
        {"a new round", [&] { manager->bindingNotebooksLinknotebooks({}, {}); }, true},
        // Signing out or a rate limit empties the queue: the asker hears the import failed.
        {"the queue emptied", [&] { manager->queue().cancelAllOperations(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        imports.clear();
        auto release = std::make_shared<std::atomic<bool>>(false);
        // Put in first, it keeps the import behind it from starting, so the step in the middle
        // surely meets a waiting import and not one that is running or done.
        manager->queue().addOperation(std::make_shared<HoldingOperation>(release));
        manager->importNoteListToTopicWithRootNote({guid}, kTwoWayTopic, QString(), &asker);
        c.meanwhile();
        // Needed in both cases: the holding operation ends only by this flag, even after the queue
        // has been emptied.
        release->store(true);
        ASSERT_TRUE(waitFor([&] { return !imports.isEmpty(); }));
        EXPECT_EQ(imports.first().value("importOK").toBool(), c.imported);
        EXPECT_EQ(imports.first().value("requester").value<QObject *>(), &asker);
        // The next case uses the same queue, so this one has to be drained first, or its leftovers
        // could delay or answer for the next import.
        ASSERT_TRUE(waitFor([&] { return manager->queue().operationCount() == 0; }));
    }
}
