// SPDX-License-Identifier: AGPL-3.0-or-later
// The manager's maintenance operations against a real store (and the fake service where the
// session matters): notebook files of every notebook, the move to the China service, and one
// current notebook per document.
#include "NoteSyncFixture.h"

#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notesync/EverNoteSyncManager.h>
#include <notesync/EvernoteSession.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <sqlite3.h>

using namespace notesynctest;

namespace {

// One value of a query on a notebook file, read through its own connection.
QString fileQuery(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    QString out;
    // Opened read-only, so a missing file is an error and is not created by the check itself.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        // A failed query, no row and a NULL value all give an empty string, so callers compare
        // with a definite text such as "0" or "1".
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    // SQLite usually hands out a handle even when opening fails, so it is closed on both paths;
    // the statement must be finalized first or the close is refused.
    sqlite3_close(db);
    return out;
}

// Pads the number on the left with 'd' to 32 characters, the length of an MD5 in hex: docId(1) is
// 31 times 'd' and then "1".
QString docId(int n) { return QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('d')); }

// Adds a maintenance manager to the note-sync fixture, plus helpers that fill the store and read
// it back. The helpers save at once, so a test begins its operation with nothing pending unless it
// changes something itself.
class MaintenanceTest : public NoteSyncFixture
{
protected:
    void SetUp() override
    {
        NoteSyncFixture::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so without this
        // check the manager would be built on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        EverNoteSyncManager::Environment env;
        env.prompts = prompts;
        // Keeps automatic synchronisation off, so that what changes in the store comes from the
        // operation under test.
        env.autoSync = [] { return false; };
        manager = std::make_unique<EverNoteSyncManager>(std::move(env));
    }
    void TearDown() override
    {
        // The manager goes first, while the store it works on is still there.
        manager.reset();
        NoteSyncFixture::TearDown();
    }
    // Signed in only where a test says so, so no user arrives from the service unasked.
    bool signedInAtStart() const override { return false; }

    // `current` is stored as given: the notebook it names may be added later, as the tests below
    // do.
    QlBook *addBook(int n, const QString &current = {})
    {
        auto *book = dynamic_cast<QlBook *>(
            tool()->managedObjectContext()->insertNewObject(QStringLiteral("Book")));
        book->setIdentity(docId(n));
        book->setFile(QStringLiteral("Doc %1.pdf").arg(n));
        book->setCurrenttopicid(current);
        save();
        return book;
    }
    // The document number need not belong to a book in the store, which one test uses on purpose.
    // Entries in `values` are applied last and so replace the defaults.
    QlBookNote *addNote(const QString &noteid, const QString &topicid, int doc,
                        const QVariantMap &values = {})
    {
        auto *note = dynamic_cast<QlBookNote *>(
            tool()->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
        note->setPrimitiveValue(QStringLiteral("noteid"), noteid);
        note->setPrimitiveValue(QStringLiteral("topicid"), topicid);
        note->setPrimitiveValue(QStringLiteral("bookmd5"), docId(doc));
        note->setPrimitiveValue(QStringLiteral("notetitle"), noteid);
        note->setPrimitiveValue(QStringLiteral("note_date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            note->setPrimitiveValue(it.key(), it.value());
        save();
        return note;
    }
    // Sorted, so that comparisons do not depend on the order in which the store returns notebooks.
    QStringList liveTopics()
    {
        QStringList ids;
        for (QlTopic *t : tool()->getTopics())
            ids << t->topicid();
        ids.sort();
        return ids;
    }
    // Trash copies have ids of their own: the notebook "GONE" appears here as "DELETED_GONE".
    QStringList trashedTopics()
    {
        QStringList ids;
        for (QlTopic *t : tool()->getTopicsInTrash())
            ids << t->topicid();
        ids.sort();
        return ids;
    }
    // Lists method names with repeats, so counting one name gives the number of requests made for
    // it.
    QStringList serviceCalls()
    {
        QStringList out;
        for (const QJsonValue &v : fake->control(QStringLiteral("calls")).value("calls").toArray())
            out << v.toString();
        return out;
    }

    std::unique_ptr<EverNoteSyncManager> manager;
};

TEST_F(MaintenanceTest, ExportAllWritesEveryNotebookUnlinkedIntoTheDocumentsPath)
{
    addBook(1);
    addTopic(QStringLiteral("T-LIVE"), QStringLiteral("Live"),
             {{QStringLiteral("localbookmd5"), docId(1)},
              {QStringLiteral("evernoteid"), QStringLiteral("nb-1")},
              {QStringLiteral("author"), QStringLiteral("ann")}});
    addNote(QStringLiteral("N-1"), QStringLiteral("T-LIVE"), 1,
            {{QStringLiteral("evernoteid"), QStringLiteral("svc-note-1")}});
    // A history notebook counts as a notebook of its own and gets a file too, although it belongs
    // to the same document.
    addTopic(QStringLiteral("T-HISTORY"), QStringLiteral("Yesterday"),
             {{QStringLiteral("localbookmd5"), docId(1)},
              {QStringLiteral("historydate"), QDateTime::fromSecsSinceEpoch(1690000000, Qt::UTC)}});
    // An id that would leave the folder is no file name.
    addTopic(QStringLiteral("../escape"), QStringLiteral("Hostile"));

    const QDir docs(EverNoteSyncManager::applicationDocumentsDirectory());
    // Both sides go through QDir, so a trailing slash in one of them makes no difference.
    EXPECT_EQ(docs.path(), QDir(QlAppServices::instance().dbPath()).path());
    // Three notebooks exist, but the one with the path in its id is passed over, which leaves 2.
    EXPECT_EQ(manager->exportAll(), 2);

    const QString live = docs.filePath(QStringLiteral("T-LIVE.corvanelles"));
    ASSERT_TRUE(QFile::exists(live));
    ASSERT_TRUE(QFile::exists(docs.filePath(QStringLiteral("T-HISTORY.corvanelles"))));
    EXPECT_FALSE(QFile::exists(docs.filePath(QStringLiteral("../escape.corvanelles"))));
    // Shows that the note is in the file; otherwise the count of 0 linked notes below would prove
    // nothing.
    EXPECT_EQ(fileQuery(live, QStringLiteral("select count(*) from BookNote")), QStringLiteral("1"));
    EXPECT_EQ(fileQuery(live, QStringLiteral("select count(*) from BookNote where evernoteid is not null")),
              QStringLiteral("0"))
        << "the files are unlinked from the service";
    EXPECT_EQ(fileQuery(docs.filePath(QStringLiteral("T-HISTORY.corvanelles")),
                        QStringLiteral("select title from Topic")),
              QStringLiteral("Yesterday"));

    // A second run replaces the files.
    EXPECT_EQ(manager->exportAll(), 2);
    // The pattern ends in a star to catch leftovers beside the files as well, such as a journal or
    // a temporary copy.
    EXPECT_EQ(docs.entryList({QStringLiteral("*.corvanelles*")}, QDir::Files).size(), 2);
}

TEST_F(MaintenanceTest, TransToChinaTrashesWhatCannotMoveAndUnbindsTheRest)
{
    // The fixture starts signed out, but the move must end a session, so one is needed here.
    EvernoteSession::shared().setCredentialsForTesting(FakeNoteStore::validToken(), fake->noteStoreUrl(), 7);
    ASSERT_TRUE(manager->isAuthenticated());
    struct Case
    {
        const char *id;
        QVariantMap values;
        bool kept;
    };
    // One row for each kind of notebook: without an author, linked from someone else, already on
    // the China service, and the account's own. Just the last can move; the others must end in the
    // Trash.
    const QList<Case> cases{
        {"LOCAL", {}, false},
        {"LINKED",
         {{QStringLiteral("author"), QStringLiteral("ann")}, {QStringLiteral("islink"), true},
          {QStringLiteral("evernoteid"), QStringLiteral("lnb-1")}},
         false},
        {"CHINA",
         {{QStringLiteral("author"), QStringLiteral("ann")}, {QStringLiteral("ischina"), true},
          {QStringLiteral("evernoteid"), QStringLiteral("nb-cn")}, {QStringLiteral("syncmode"), 2}},
         false},
        {"OWN",
         {{QStringLiteral("author"), QStringLiteral("ann")}, {QStringLiteral("ischina"), false},
          {QStringLiteral("evernoteid"), QStringLiteral("nb-own")}, {QStringLiteral("syncmode"), 2}},
         true},
    };
    // Each notebook gets a note, so none of them is an empty one and the Trash has something to
    // take back.
    for (const Case &c : cases) {
        addTopic(QString::fromLatin1(c.id), QString::fromLatin1(c.id), c.values);
        addNote(QStringLiteral("note-") + QString::fromLatin1(c.id), QString::fromLatin1(c.id), 1);
    }
    // An ordinary deletion of a bound notebook does move the service's notebook to the trash
    // stack: that is what the move must not do.
    addTopic(QStringLiteral("GONE"), QStringLiteral("Gone"),
             {{QStringLiteral("author"), QStringLiteral("ann")},
              {QStringLiteral("evernoteid"), QStringLiteral("nb-gone")}, {QStringLiteral("syncmode"), 2}});
    tool()->deleteTopic(QStringLiteral("GONE"));
    save();
    // Counts the lookups that come with trashing a notebook on the service.
    const auto asked = [&] { return serviceCalls().count(QStringLiteral("getNotebook")); };
    // The request of the ordinary deletion must have arrived before the move starts. Then the
    // count stands at 1, and any increase can be put down to the move.
    ASSERT_TRUE(waitFor([&] { return asked() == 1; }));
    QObject observer;
    // Written by the callback through a reference, which is why the observer is removed before the
    // test ends.
    bool loggedOut = false;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("EvernoteLogout"), nullptr,
                                                     [&](const Notification &) { loggedOut = true; });

    // Something the user deleted earlier stays in the Trash (deleting a trash copy would
    // delete it for good).
    addTopic(QStringLiteral("EARLIER"), QStringLiteral("Earlier"));
    addNote(QStringLiteral("note-EARLIER"), QStringLiteral("EARLIER"), 1);
    tool()->deleteTopic(QStringLiteral("EARLIER"));
    save();

    manager->transToChina();

    EXPECT_EQ(liveTopics(), QStringList{QStringLiteral("OWN")});
    // Three copies come from the move and two, EARLIER and GONE, from the deletions before it.
    EXPECT_EQ(trashedTopics(), (QStringList{QStringLiteral("DELETED_CHINA"), QStringLiteral("DELETED_EARLIER"),
                                            QStringLiteral("DELETED_GONE"), QStringLiteral("DELETED_LINKED"),
                                            QStringLiteral("DELETED_LOCAL")}))
        << "their notes can still be taken back";
    QlTopic *own = tool()->getTopicFromId(QStringLiteral("OWN"));
    // The values must be cleared, not set to false: a stored false reads as the text "false" and
    // would fail here, as "ischina" did start out for this notebook.
    for (const char *key : {"ischina", "author", "islink", "evernoteid"})
        EXPECT_TRUE(own->valueForKey(QString::fromLatin1(key)).toString().isEmpty()) << key;
    // With both flags set the notebook counts as changed, so its content is not taken for
    // synchronised after losing its binding.
    EXPECT_TRUE(own->syncdirty().toBool());
    EXPECT_TRUE(own->evernotedirty().toBool());
    // The note is still found under its trash id, so the earlier copy was left alone and not
    // deleted a second time.
    EXPECT_TRUE(tool()->getNoteFromId(QStringLiteral("DELETED_note-EARLIER")));
    EXPECT_FALSE(tool()->managedObjectContext()->hasChanges()) << "saved";
    // The notification may be delivered through the event loop, so it is waited for instead of
    // being expected at once.
    ASSERT_TRUE(waitFor([&] { return loggedOut; }));
    EXPECT_FALSE(manager->isAuthenticated());
    // The bound China notebook was deleted here only; the service was not asked to trash it
    // (the wait is the check: a request would have been sent by now).
    waitFor([] { return false; }, 200);
    EXPECT_EQ(asked(), 1);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(MaintenanceTest, RefreshBookCurrentTopicGivesEachDocumentTheAccountsNotebook)
{
    // Sets the account directly, without signing in: from here on notebooks with the author "ann"
    // are the account's own.
    manager->setUserInfo({{QStringLiteral("username"), QStringLiteral("ann")},
                          {QStringLiteral("ischina"), false}});
    // `values` is taken by copy because the document is added to it, and the shared `ann` map must
    // stay unchanged.
    const auto topic = [&](const char *id, int doc, QVariantMap values) {
        values.insert(QStringLiteral("localbookmd5"), docId(doc));
        addTopic(QString::fromLatin1(id), QString::fromLatin1(id), values);
    };
    const QVariantMap ann{{QStringLiteral("author"), QStringLiteral("ann")}};
    // Document 1: someone else's notebook is current; ann's own one, an unsynchronised one
    // with two notes and an empty one are there too.
    addBook(1, QStringLiteral("BOB-1"));
    topic("BOB-1", 1, {{QStringLiteral("author"), QStringLiteral("bob")}});
    topic("ANN-1", 1, ann);
    topic("LOCAL-1", 1, {});
    topic("EMPTY-1", 1, {});
    addNote(QStringLiteral("n-bob"), QStringLiteral("BOB-1"), 1);
    addNote(QStringLiteral("n-ann"), QStringLiteral("ANN-1"), 1);
    // Carries all three service fields, so the checks below can show that moving the note clears
    // them.
    addNote(QStringLiteral("n-local-a"), QStringLiteral("LOCAL-1"), 1,
            {{QStringLiteral("evernoteid"), QStringLiteral("svc-a")}, {QStringLiteral("synchash"), QStringLiteral("h")},
             {QStringLiteral("syncapphash"), QStringLiteral("a")}});
    // A note of a document no longer in the library still moves with its notebook.
    addNote(QStringLiteral("n-local-b"), QStringLiteral("LOCAL-1"), 9);
    // Cleared first, so that finding the flag set afterwards proves the operation did it.
    tool()->getTopicFromId(QStringLiteral("ANN-1"))->setEvernotedirty(QVariant());
    // Document 2 has no notebook at all.
    addBook(2);
    // Document 3: a linked notebook is current and ann has none of her own.
    addBook(3, QStringLiteral("LINK-3"));
    // The author is ann here too; it is the link flag that keeps this notebook from counting as
    // her own.
    topic("LINK-3", 3, {{QStringLiteral("author"), QStringLiteral("ann")}, {QStringLiteral("islink"), true}});
    addNote(QStringLiteral("n-link"), QStringLiteral("LINK-3"), 3);
    // Document 4: ann's own notebook is current already.
    addBook(4, QStringLiteral("ANN-4"));
    topic("ANN-4", 4, ann);
    addNote(QStringLiteral("n-ann4"), QStringLiteral("ANN-4"), 4);
    save();

    manager->refreshBookCurrentTopic();
    EXPECT_FALSE(tool()->managedObjectContext()->hasChanges()) << "saved";

    EXPECT_EQ(tool()->getBookFromMd5(docId(1))->currenttopicid(), QStringLiteral("ANN-1"));
    // Both notes have moved to ANN-1, the one of document 9 included. They lose their service id
    // and hashes, because those described them in the old notebook.
    for (const char *id : {"n-local-a", "n-local-b"}) {
        QlBookNote *n = tool()->getNoteFromId(QString::fromLatin1(id));
        ASSERT_NE(n, nullptr) << id;
        EXPECT_EQ(n->topicid(), QStringLiteral("ANN-1")) << id;
        EXPECT_TRUE(n->evernoteid().isEmpty()) << id;
        // An invalid value means the field is unset; an empty string would not be enough.
        EXPECT_FALSE(n->valueForKey(QStringLiteral("synchash")).isValid()) << id;
        EXPECT_FALSE(n->valueForKey(QStringLiteral("syncapphash")).isValid()) << id;
    }
    // Receiving notes marks the notebook as changed again.
    EXPECT_TRUE(tool()->getTopicFromId(QStringLiteral("ANN-1"))->evernotedirty().toBool());
    // Another account's notebook stops being current but keeps its notes.
    EXPECT_EQ(tool()->getNoteFromId(QStringLiteral("n-bob"))->topicid(), QStringLiteral("BOB-1"));

    // The ids of the notebooks made for documents 2 and 3 are not known beforehand, so they are
    // read from the books.
    const QString fresh2 = tool()->getBookFromMd5(docId(2))->currenttopicid();
    const QString fresh3 = tool()->getBookFromMd5(docId(3))->currenttopicid();
    EXPECT_EQ(tool()->getBookFromMd5(docId(4))->currenttopicid(), QStringLiteral("ANN-4"));
    // A new notebook has no author yet and both flags set, like one not synchronised so far, and
    // it already has a title.
    for (const QString &id : {fresh2, fresh3}) {
        QlTopic *t = tool()->getTopicFromId(id);
        ASSERT_NE(t, nullptr) << id.toStdString();
        EXPECT_TRUE(t->author().isEmpty());
        EXPECT_TRUE(t->evernotedirty().toBool());
        EXPECT_TRUE(t->syncdirty().toBool());
        EXPECT_FALSE(t->title().isEmpty());
    }
    EXPECT_EQ(tool()->getTopicFromId(fresh2)->localbookmd5(), docId(2));
    EXPECT_EQ(tool()->getTopicFromId(fresh3)->localbookmd5(), docId(3));

    // BOB-1 and LINK-3 stay although no document has them as current any more. LOCAL-1 is missing
    // because its two notes moved away, EMPTY-1 because it had none.
    QStringList expected{QStringLiteral("ANN-1"), QStringLiteral("ANN-4"), QStringLiteral("BOB-1"),
                         QStringLiteral("LINK-3"), fresh2, fresh3};
    expected.sort();
    EXPECT_EQ(liveTopics(), expected) << "the empty and the emptied notebooks are gone";
    // An empty notebook is removed outright, without a copy in the Trash.
    EXPECT_FALSE(trashedTopics().contains(QStringLiteral("DELETED_EMPTY-1")));
}

TEST_F(MaintenanceTest, WithoutAUserTheUnsynchronisedNotebookIsTheOwnOne)
{
    addBook(1, QStringLiteral("BOB-1"));
    addTopic(QStringLiteral("BOB-1"), QStringLiteral("Bob"),
             {{QStringLiteral("localbookmd5"), docId(1)}, {QStringLiteral("author"), QStringLiteral("bob")}});
    // It has no author, which makes it the own one as long as no user is known.
    addTopic(QStringLiteral("MINE-1"), QStringLiteral("Mine"), {{QStringLiteral("localbookmd5"), docId(1)}});
    addNote(QStringLiteral("n-bob"), QStringLiteral("BOB-1"), 1);
    // The service id is there to show the contrast: it is cleared when a note moves to another
    // notebook, but here the notebook itself becomes current and the note stays put.
    addNote(QStringLiteral("n-mine"), QStringLiteral("MINE-1"), 1,
            {{QStringLiteral("evernoteid"), QStringLiteral("svc-kept")}});
    // The whole case rests on there being no user, so this is checked before the operation runs.
    ASSERT_TRUE(manager->userInfo().isEmpty());

    manager->refreshBookCurrentTopic();

    EXPECT_EQ(tool()->getBookFromMd5(docId(1))->currenttopicid(), QStringLiteral("MINE-1"));
    // Both notebooks hold a note, so neither is removed as empty.
    EXPECT_EQ(liveTopics(), (QStringList{QStringLiteral("BOB-1"), QStringLiteral("MINE-1")}));
    EXPECT_EQ(tool()->getNoteFromId(QStringLiteral("n-mine"))->evernoteid(), QStringLiteral("svc-kept"))
        << "the own notebook's notes stay as they are";
}

} // namespace
