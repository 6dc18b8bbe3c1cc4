// SPDX-License-Identifier: AGPL-3.0-or-later
// Lookups of notes by id and origin id, of notebooks, documents, reading states, tags and
// parent notes.
#include "NotebookFixture.h"
#include "../studytools/PostedNotifications.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QThread>

#include <functional>

using namespace dbtest;

// The tests work on the numbered notes of the fixture, with nid() giving the id and note() the
// record, and on its notebooks A, B and C and documents A and B. Look-ups by id return records or
// ids, so idsOf turns records back into ids for comparison.
class Lookups : public NotebookFixture
{
protected:
    static QStringList idsOf(const QList<QlBookNote *> &notes)
    {
        QStringList ids;
        for (QlBookNote *n : notes)
            ids << n->noteid();
        return ids;
    }
    // The tag is only inserted, not saved; the caller saves once its tags are all in place.
    QlBookTag *tag(const QString &id, const QString &name)
    {
        auto *t =
            dynamic_cast<QlBookTag *>(mainContext()->insertNewObject(QStringLiteral("BookTag")));
        t->setValueForKey(QStringLiteral("tagid"), id);
        t->setValueForKey(QStringLiteral("tagname"), name);
        return t;
    }
};

TEST_F(Lookups, NotesByIdKeepTheGivenOrder)
{
    EXPECT_EQ(tool()->getNoteFromId(QString()), nullptr);
    // The result follows the order asked for, and an unknown id is left out without a null in its
    // place, so positions don't match those of the request.
    EXPECT_EQ(idsOf(tool()->getNotesFromIds({nid(6), QStringLiteral("x"), nid(3)})),
              (QStringList{nid(6), nid(3)}));
    EXPECT_TRUE(tool()->getNotesFromIds({QStringLiteral("x"), QStringLiteral("y")}).isEmpty());
    EXPECT_EQ(tool()->getNotesFromIdsAsID({nid(6), nid(3)}).size(), 2);
    // Counts the notes found, not the ids asked for: two of three.
    EXPECT_EQ(tool()->getNotesCountFromIds({nid(6), nid(3), QStringLiteral("x")}), 2);
    EXPECT_EQ(tool()->getNoteIdsFromIds({nid(6), QStringLiteral("x")}), QStringList{nid(6)});
    // Read by notebook first: notes elsewhere are still found, missing ids are not.
    EXPECT_EQ(tool()->getNoteIdsFromIdsInTopics({nid(6), nid(12), QStringLiteral("x"), nid(6)}, {topicA}),
              (QSet<QString>{nid(6), nid(12)}));
    EXPECT_EQ(tool()->getNoteIdsFromIdsInTopics({nid(13), QStringLiteral("y")}, {}), QSet<QString>{nid(13)});
    const QVariantMap info =
        tool()->getNoteInfoFromIdPropertiesToFetch(nid(6), {QStringLiteral("highlight_text")});
    EXPECT_EQ(info.value(QStringLiteral("highlight_text")), QVariant("six"));
}

// Many ids read in one request take what a look-up of each id alone takes: repeats kept, in
// the order named, missing ids left out, the temporary note skipped only when asked.
TEST_F(Lookups, ANotificationsValueNamesItsNoteEveryWayPanesPostIt)
{
    // The map and the outline post a note's object id, other panes its record or identity:
    // a reader that knew only some of these opened an idea box's window on the whole notebook.
    QlBookNote *note = tool()->getNoteFromId(nid(6));
    ASSERT_NE(note, nullptr);
    // The number 6 finds nothing although note 6 exists: a value is never taken as a part of an
    // id.
    const struct {
        const char *name;
        QVariant value;
        QlBookNote *expected;
    } cases[] = {
        {"the record", QVariant::fromValue(note), note},
        {"its object id", QVariant::fromValue(note->objectId()), note},
        {"its identity", nid(6), note},
        {"an unknown identity", QStringLiteral("x"), nullptr},
        {"an empty identity", QString(), nullptr},
        {"nothing", QVariant(), nullptr},
        {"a number", QVariant(6), nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tool()->noteFromValue(c.value), c.expected) << c.name;
}

TEST_F(Lookups, NotesByIdInOneRequestAreTheNotesOfEachIdAlone)
{
    // Notes 6 and 3 are named twice and "x" exists nowhere, so a look-up that keeps repeats and
    // drops unknown ids returns five notes.
    const QStringList ids{nid(6), QStringLiteral("x"), nid(3), nid(6), nid(12), nid(3)};
    for (const bool withTemp : {false, true}) {
        SCOPED_TRACE(withTemp ? "a temporary note" : "no temporary note");
        // Note 3 plays the temporary note; an empty object id means there is none.
        tool()->setTempNote(withTemp ? tool()->getNoteFromId(nid(3))->objectId() : store::ObjectId());
        for (const bool skip : {false, true})
            for (const bool switchRef : {false, true}) {
                SCOPED_TRACE(QString("skip %1, switch %2").arg(skip).arg(switchRef).toStdString());
                QList<QlBookNote *> alone;
                for (const QString &id : ids) {
                    const QList<QlBookNote *> one = tool()->getNotesFromIds(QStringList{id});
                    // Only the look-up of a single id that switches references passes over the
                    // temporary note, so it sets the expectation when skipping. Without skipping,
                    // switchRef has no part in what is expected, and both its values must give the
                    // same notes.
                    QlBookNote *note = skip ? tool()->getNoteFromIdSwitchReference(id, switchRef)
                                            : (one.isEmpty() ? nullptr : one.first());
                    if (note)
                        alone << note;
                }
                const QList<QlBookNote *> together = tool()->getNotesFromIds(ids, skip, switchRef);
                EXPECT_EQ(together, alone);
                // Note 3 stands twice in the request, so leaving it out takes two from the five:
                // notes 6, 6 and 12 remain.
                EXPECT_EQ(together.size(), withTemp && skip ? 3 : 5);
            }
    }
    // Takes the temporary note away again, so the empty request below is asked in the ordinary
    // state.
    tool()->setTempNote({});
    EXPECT_TRUE(tool()->getNotesFromIds({}, true, true).isEmpty());
}

TEST_F(Lookups, FilterLeavesOutHiddenMergedAndForeignNotes)
{
    // Note 9 is merged into another note and note 12 belongs to another notebook, so they fall out
    // along with hidden note 19. The remaining rows keep the order asked for, 17 before 16, and
    // carry "noteid" although only the start page was requested.
    const QList<QVariantMap> rows = tool()->filterNotesFromIdsTopicidProperties(
        {nid(19), nid(17), nid(9), nid(12), nid(16)}, topicA, {QStringLiteral("startpage")});
    QStringList ids;
    for (const QVariantMap &row : rows)
        ids << row.value(QStringLiteral("noteid")).toString();
    EXPECT_EQ(ids, (QStringList{nid(17), nid(16)}));
    EXPECT_EQ(rows.first().value(QStringLiteral("startpage")).toInt(), 2);
}

TEST_F(Lookups, OriginLookupsSkipTrashedNotes)
{
    EXPECT_EQ(idsOf(tool()->getNotesByEvernoteId(nid(14))), QStringList{nid(13)});
    // The trashed note is still in the store under its prefixed id. This makes sure of it, so the
    // lists can't be short merely because the note is gone.
    ASSERT_NE(tool()->getNoteFromId(QStringLiteral("DELETED_") + nid(20)), nullptr);
    // Note 11, the one note found for origin 12, is a flashcard: the flashcard look-up returns it
    // and the one that excludes flashcards has nothing left.
    EXPECT_EQ(idsOf(tool()->getNotesByEvernoteIdOnlyFlashcard(nid(12), true)),
              QStringList{nid(11)});
    EXPECT_TRUE(tool()->getNotesByEvernoteIdExcludeFlashcard(nid(12), true).isEmpty());
    EXPECT_TRUE(tool()->hasNotesForEvernoteId(nid(12)));
    // Note 13 names origin 14 and the list look-up above finds it, yet this answers no. The two
    // can't be swapped for one another.
    EXPECT_FALSE(tool()->hasNotesForEvernoteId(nid(14)));
    // The notebook narrows the search: the note naming origin 14 is in notebook B, so asking with
    // A finds nothing.
    EXPECT_EQ(tool()->getNoteByEvernoteIdTopicid(nid(14), topicA), nullptr);
    EXPECT_NE(tool()->getNoteByEvernoteIdTopicid(nid(14), topicB), nullptr);
    EXPECT_EQ(idsOf(tool()->getNotesByEvernoteIds({nid(12), nid(14)})).size(), 2);
}

// Asked for many origin ids at once (the notes of a whole document), the look-up finds what
// asking for each id alone finds, whether few or many notes name an origin and with notes
// waiting unsaved: trashed notes left out, ids that no note names ignored.
TEST_F(Lookups, ManyOriginIdsFindWhatEachIdFindsAlone)
{
    // The look-ups promise no order here, so both sides are sorted before they are compared.
    auto sorted = [](QStringList ids) {
        ids.sort();
        return ids;
    };
    auto alone = [&](const QStringList &origins) {
        QStringList ids;
        // The set removes the repeated origin, whose notes would otherwise be expected twice.
        for (const QString &origin : QSet<QString>(origins.begin(), origins.end()))
            ids << idsOf(tool()->getNotesByEvernoteId(origin));
        return sorted(ids);
    };
    // Three ids with a repeat and 80 absent ones make 82 different origins, fewer than the 90
    // notes the last row adds.
    QStringList asked{nid(12), nid(14), nid(12)};
    for (int i = 0; i < 80; ++i)
        asked << QStringLiteral("absent-%1").arg(i);
    const struct
    {
        const char *name;
        int namingNotes;   // saved notes naming an asked origin each, added before the look-up
        // Has to be found like a saved note, though a query of the store alone would not see it.
        bool unsaved;      // a note naming an origin no saved note names waits unsaved
    } cases[] = {
        {"few notes name an origin", 0, false},
        {"a note waits unsaved", 0, true},
        {"more notes name one than ids are asked", 90, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // i % 10 spreads 90 notes over absent-0 to absent-9, nine to each origin. They are saved
        // and outlive the rollback below, so the row that adds them has to stay the last.
        for (int i = 0; i < c.namingNotes; ++i)
            insertNote(mainContext(), {{"noteid", QStringLiteral("naming-%1").arg(i)},
                                       {"topicid", topicB},
                                       {"evernoteid", QStringLiteral("absent-%1").arg(i % 10)}});
        // Saved before the waiting note is inserted, so that it is the one change left open during
        // the look-up.
        ASSERT_TRUE(mainContext()->save().ok());
        if (c.unsaved)
            insertNote(mainContext(), {{"noteid", QStringLiteral("waiting")}, {"topicid", topicB}, {"evernoteid", QStringLiteral("absent-50")}});
        const QStringList found = sorted(idsOf(tool()->getNotesByEvernoteIds(asked)));
        EXPECT_EQ(found, alone(asked));
        EXPECT_TRUE(found.contains(nid(13)));
        EXPECT_EQ(found.contains(QStringLiteral("waiting")), c.unsaved);
        // Eight other notes name the same origin as naming-0, and it must still come back exactly
        // once.
        EXPECT_EQ(found.count(QStringLiteral("naming-0")), c.namingNotes > 0 ? 1 : 0);
        // Throws the waiting note away; without this the next row's save would store it, and that
        // row expects it to be absent.
        mainContext()->rollback();
    }
}

TEST_F(Lookups, DeckNotesNeedALiveDeck)
{
    EXPECT_TRUE(tool()->hasDeckNotes());
    // A history date takes notebook C out of use. Its deck notes are still in the store, but they
    // no longer count.
    tool()->getTopicFromId(topicC)->setHistorydate(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_FALSE(tool()->hasDeckNotes());
}

TEST_F(Lookups, FirstNoteOnBookWalksChildrenAndStopsOnCycles)
{
    // n01 has no page; n02 -> n04 -> n02 loops, n03 has none either: no note in the document.
    EXPECT_EQ(tool()->getFirstNoteOnBook(note(1)), nullptr);
    // Gives n03 a child that lies in the document. The walk from n01 now has to come out of the
    // n02 and n04 loop and go on to n03 to reach n16.
    note(3)->setMindlinks(nid(16));
    EXPECT_EQ(tool()->getFirstNoteOnBook(note(1)), note(16));
    EXPECT_EQ(tool()->getFirstNoteOnBook(note(8)), note(9)); // first merged note
    EXPECT_EQ(tool()->getFirstNoteOnBook(note(5)), nullptr); // summaries are not searched
}

TEST_F(Lookups, WorkerThreadsGetUnresolvedRecordsOfTheirOwnContext)
{
    bool ok = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // Note 13 refers to another note, but on a worker thread the reference is not followed and
        // refNote() is null. managedObjectContext() is asked on the same thread, since it gives
        // the context belonging to the calling thread.
        QlBookNote *ref = tool()->getNoteFromId(nid(13));
        ok = ref && ref->refNote() == nullptr && ref->context() == tool()->managedObjectContext();
    }));
    worker->start();
    // Waiting for the thread to end makes it valid to read the flag here; the checks themselves
    // stay on the test's own thread.
    worker->wait();
    EXPECT_TRUE(ok);
}

TEST_F(Lookups, DocumentsByIdentityAndFile)
{
    QlBook *full = tool()->getBookFromMd5(docA());
    ASSERT_NE(full, nullptr);
    // The first 32 characters of an identity are enough to find the document. A longer id with the
    // same start but another tail is a different document, with no falling back to the short form.
    EXPECT_EQ(tool()->getBookFromMd5(docA().left(32)), full);
    EXPECT_EQ(tool()->getBookFromMd5(docA().left(32) + QString(32, QLatin1Char('0'))), nullptr);
    EXPECT_EQ(tool()->getBookByFilePath(QStringLiteral("alpha.pdf"), QString()), full);
    // An empty path and the null one above mean the same thing, a file that lies in no subfolder.
    // Any other path has to match.
    EXPECT_TRUE(tool()->hasBookByFilePath(QStringLiteral("beta.pdf"), QStringLiteral("")));
    EXPECT_FALSE(tool()->hasBookByFilePath(QStringLiteral("beta.pdf"), QStringLiteral("sub")));
    full->setPath(QStringLiteral("sub"));
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(tool()->getBookByFilePath(QStringLiteral("alpha.pdf"), QStringLiteral("sub")), full);
    // Searches by file name alone, so it finds the document even now that it has a path.
    EXPECT_EQ(tool()->getBookFromFile(QStringLiteral("alpha.pdf")), full);
}

TEST_F(Lookups, ReadingStatesAreMadeOnDemandAndDeduplicated)
{
    // With false as the second argument a missing state is only reported. By default the call
    // makes one, but only for a document that exists, which is why the unknown id on the next line
    // gives null too.
    EXPECT_EQ(tool()->getBookConfigFromMd5AutoCreate(docA(), false), nullptr);
    EXPECT_EQ(tool()->getBookConfigFromMd5(QString(64, QLatin1Char('e'))), nullptr);
    QlBookConfig *config = tool()->getBookConfigFromMd5(docA());
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->md5real(), docA());
    // A new state starts at page 1 and takes its title from the document.
    EXPECT_EQ(config->currpage().toInt(), 1);
    EXPECT_EQ(tool()->getBookMd5Title(docA()), QStringLiteral("alpha"));
    EXPECT_EQ(config->title(), QStringLiteral("alpha"));

    // The twin has the same identity in both its forms but no title, so the title shows which of
    // the two was kept.
    auto *twin =
        dynamic_cast<QlBookConfig *>(mainContext()->insertNewObject(QStringLiteral("BookConfig")));
    twin->setValueForKey(QStringLiteral("md5"), docA().left(32));
    twin->setValueForKey(QStringLiteral("md5long"), docA());
    ASSERT_TRUE(mainContext()->save().ok());
    // Asking for the state is what removes the duplicate. The deletion is pending until the save
    // below, after which one record is left.
    QlBookConfig *kept = tool()->getBookConfigFromMd5(docA());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->title(), QStringLiteral("alpha")); // the first one stays
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(tool()->fetchCount(store::FetchRequest(QStringLiteral("BookConfig"))), 1);
}

TEST_F(Lookups, NewReadingStateTakesItsCloudLocation)
{
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    // The archived map leads from a cloud path to a document identity. The entry of document B has
    // only the short 32-character form and must be matched all the same; the other entry belongs
    // to no document here.
    defaults->setObjectForKey(
        Archive::encode(QVariantMap{{"Books/beta.pdf", docB().left(32)},
                                    {"Books/other.pdf", QString(64, QLatin1Char('9'))}}),
        QStringLiteral("quillon_filesynchash"));
    QlBookConfig *config = tool()->getConfigOfBook(tool()->getBookFromMd5(docB()));
    // The defaults outlive the test, so the key goes before the assertion that could end the test
    // early.
    defaults->removeObjectForKey(QStringLiteral("quillon_filesynchash"));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->valueForKey(QStringLiteral("cloudurl")),
              QVariant("dropbox://Books/beta.pdf"));
    EXPECT_TRUE(tool()
                    ->getConfigOfBook(tool()->getBookFromMd5(docA()))
                    ->valueForKey(QStringLiteral("cloudurl"))
                    .isNull());
}

TEST_F(Lookups, TagCategories)
{
    // The number in the prefix says where a tag belongs: 1 for documents, 2 for notebooks, 3 for
    // decks. A tag without a prefix shows everywhere, and cleanTagName() strips the prefix off.
    tag(QStringLiteral("t1"), QStringLiteral("$$$CATEGORY1$$$Docs"));
    tag(QStringLiteral("t2"), QStringLiteral("$$$CATEGORY2$$$Books"));
    tag(QStringLiteral("t3"), QStringLiteral("$$$CATEGORY3$$$Cards"));
    tag(QStringLiteral("tp"), QStringLiteral("Plain"));
    // Both notebooks get the same four tags, so the difference in the results comes from the kind
    // of notebook: A shows Books, and C, the deck, shows Cards.
    tool()->getTopicFromId(topicA)->setTaglist(QStringLiteral("t1|t2|t3|tp"));
    tool()->getTopicFromId(topicC)->setTaglist(QStringLiteral("t1|t2|t3|tp"));
    QlBook *book = tool()->getBookFromMd5(docA());
    tool()->getBookConfigFromMd5(docA())->setTaglist(QStringLiteral("t1|t2|tp"));
    ASSERT_TRUE(mainContext()->save().ok());

    auto names = [](const QList<QlBookTag *> &tags) {
        QStringList out;
        for (QlBookTag *t : tags)
            out << t->cleanTagName();
        out.sort();
        return out;
    };
    EXPECT_EQ(names(tool()->getTopicTags(tool()->getTopicFromId(topicA))),
              (QStringList{"Books", "Plain"}));
    EXPECT_EQ(names(tool()->getTopicTags(tool()->getTopicFromId(topicC))),
              (QStringList{"Cards", "Plain"}));
    EXPECT_EQ(names(tool()->getBookTags(book)), (QStringList{"Docs", "Plain"}));
    EXPECT_EQ(names(tool()->getBookTagsByHomeIndex(2)), (QStringList{"Books", "Plain"}));
    // An index without a category of its own filters nothing out, so all four tags are returned.
    EXPECT_EQ(tool()->getBookTagsByHomeIndex(9).size(), 4);
    // The link is written as "T3" while the tag's id is "t3": ids in the link list are matched
    // without regard to case.
    tool()
        ->getBookTag(QStringLiteral("tp"))
        ->setValueForKey(QStringLiteral("taglinks"), QStringLiteral("t1|T3"));
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(tool()->getParentBookTag(QStringLiteral("t3")),
              tool()->getBookTag(QStringLiteral("tp")));
}

TEST_F(Lookups, ParentNotesFromTheStoreAndFromTheCachedMap)
{
    EXPECT_EQ(tool()->getParentNote(nid(3)), note(1));
    EXPECT_EQ(tool()->getParentNote(nid(1)), nullptr);
    // Note 5 is a summary, and being listed by a summary doesn't make it a parent when the store
    // is asked.
    EXPECT_EQ(tool()->getParentNote(nid(6)), nullptr); // only a summary lists it
    EXPECT_TRUE(tool()->hasParentNoteTopicid(nid(4), topicA));

    // Between begin and end the answers come from a map of the notebook, which counts summaries as
    // parents. Note 6 therefore has parent 5 inside the pair and none outside it, so the calls
    // have to be balanced.
    tool()->beginCacheMindlinksOfTopic(topicA);
    EXPECT_EQ(tool()->getParentNoteTopicid(nid(3), topicA), note(1));
    EXPECT_EQ(tool()->getParentNoteTopicid(nid(6), topicA), note(5)); // the map keeps summaries
    EXPECT_FALSE(tool()->hasParentNoteTopicid(nid(1), topicA));
    tool()->endCacheMindlinksOfTopic(topicA);
    EXPECT_EQ(tool()->getParentNoteTopicid(nid(6), topicA), nullptr);
}

TEST_F(Lookups, ThumbnailsAreCachedOnlyWhenPresent)
{
    // Asked before there is a cover. If this miss were remembered, the cover set below would not
    // be seen.
    EXPECT_TRUE(tool()->getBookThumb(docB()).isNull());
    QImage cover(4, 4, QImage::Format_ARGB32);
    cover.fill(Qt::blue);
    tool()->getBookFromMd5(docB())->setThumbnail(cover);
    EXPECT_EQ(tool()->getBookThumb(docB()).size(), QSize(4, 4));
    // Loading many covers at once has to cope with a document that has none; it still gives a null
    // image afterwards.
    tool()->loadBooksThumbnails({docA(), docB()});
    EXPECT_TRUE(tool()->getBookThumb(docA()).isNull());
}

// A cover stored anew is the one the tool gives at once, however it was stored and under
// either identity it was asked by; the views that show covers hear of a burst of changes once.
TEST_F(Lookups, ACoverStoredAnewReplacesTheCachedOneAndIsAnnouncedOnce)
{
    const auto cover = [](Qt::GlobalColor colour) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    };
    // The PNG bytes are the form the record itself stores, which lets a test write the field
    // directly, past setThumbnail().
    const auto png = [](const QImage &image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QlBook *book = tool()->getBookFromMd5(docB());
    ASSERT_NE(book, nullptr);
    book->setThumbnail(cover(Qt::blue));
    const QString shortId = docB().left(32);
    // The rows run in order and each replaces the cover the one before left, so a stale picture
    // always has the wrong colour. Zero can stand for no cover because qRgb() sets full opacity
    // and so never gives 0.
    const struct
    {
        const char *how;
        std::function<void()> store;
        QRgb shown; // 0: no cover
    } cases[] = {
        {"set as a picture", [&] { book->setThumbnail(cover(Qt::red)); }, qRgb(255, 0, 0)},
        {"set as the record's bytes (sync)",
         [&] { book->setValueForKey(QStringLiteral("thumbnail"), png(cover(Qt::green))); }, qRgb(0, 255, 0)},
        {"removed", [&] { book->setThumbnail(QImage()); }, 0},
        {"set again", [&] { book->setThumbnail(cover(Qt::yellow)); }, qRgb(255, 255, 0)},
    };
    for (const auto &c : cases) {
        // Cached under both identities before the change.
        tool()->loadBooksThumbnails({docB()});
        tool()->getBookThumb(shortId);
        tool()->getBookThumb(docB());
        c.store();
        // Both forms of the identity are asked, since each may have been cached on its own and
        // refreshing just one would leave the old cover under the other.
        for (const QString &id : {docB(), shortId}) {
            const QImage shown = tool()->getBookThumb(id);
            if (c.shown == 0)
                EXPECT_TRUE(shown.isNull()) << c.how;
            else
                EXPECT_EQ(shown.isNull() ? 0 : shown.pixel(1, 1), c.shown) << c.how << ' ' << id.size();
        }
    }

    // Listening starts only now, after the table has run, so that the covers counted are those of
    // the burst below.
    PostedNotifications posted;
    for (Qt::GlobalColor colour : {Qt::red, Qt::green, Qt::blue})
        book->setThumbnail(cover(colour));
    // Runs the event loop once, so an announcement waiting for it goes out before the list is
    // read.
    QCoreApplication::processEvents();
    QList<QStringList> named;
    for (const Notification &n : posted.list)
        if (n.name == QLatin1String("RefreshBookThumbmails"))
            named << n.userInfo.value(QStringLiteral("bookmd5s")).toStringList();
    // Three changes give one announcement, which names the document once and by its full identity,
    // not the short form.
    EXPECT_EQ(named, QList<QStringList>{QStringList{docB()}});
}
