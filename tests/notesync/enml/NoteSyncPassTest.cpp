// SPDX-License-Identifier: AGPL-3.0-or-later
// The two-way note pass against an in-memory note service: the first pass of a notebook (its
// service notebook, cover note and notes), the outcome of each kind of change on either side,
// a pass cut short by the rate limit and the next one fetching the rest, notes the service
// refuses, names taken on the service, links between notes, read-only shared notebooks, the
// activity stream, and the import of chosen notes.
#include "../../db/NotebookFixture.h"
#include "FakeNoteService.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notesync/enml/ActivityStream.h>
#include <notesync/enml/NoteSyncCheck.h>
#include <notesync/enml/NoteSyncPass.h>
#include <notesync/enml/NotebookCover.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

using namespace dbtest;

namespace {

// Drives whole two-way passes between a local notebook store and an in-memory service, then
// compares what both sides hold. The fixture keeps one notebook, one service, one set of defaults
// and the collected callback results alive through a test, so a later pass meets the state an
// earlier one left. The usual course is to add notes, run a pass that binds them, change one side
// or both, run another pass and check titles, bodies, links and write counts. Local edits have to
// be saved before a pass: pass() does this itself, while tests that build a NoteSyncPass directly
// for another service, store or entry point arrange their own saving.
const QString kTopic = QStringLiteral("55555555-0000-4000-8000-000000000055");

// Results, rate limits, imports and activity marks pile up over all passes of a test, so a test
// picks a result by the pass's position or takes the last one. m_failure and m_failed instead hold
// just the outcome of the latest pass(); a NoteSyncPass built by hand in a test leaves them as
// they were.
class NotePass : public NotebookFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below work in its directory and on its
        // main context.
        NotebookFixture::SetUp();
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.plist")));
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(kTopic);
        t->setTitle(QStringLiteral("Biology"));
        t->setLocalbookmd5(docA());
        // A fatal failure in SetUp keeps the test body from running, so no test starts without its
        // notebook.
        ASSERT_TRUE(mainContext()->save().ok());
    }
    QlTopic *topic() { return tool()->getTopicFromId(kTopic); }
    // Gives what the notebook is bound to: the service notebook's guid, or the link's identifier
    // for a shared notebook. It is empty while the notebook is unbound, since an invalid QVariant
    // turns into an empty string.
    QString bound() { return topic()->valueForKey(QStringLiteral("evernoteid")).toString(); }
    // The note starts without a service guid, so the next pass sees it as new here. A non-empty
    // comment becomes a single TextNote part; with an empty one no part is set and the note has
    // just its title.
    QlBookNote *addNote(const QString &id, const QString &title, const QString &comment = {})
    {
        QVariantMap v{{"noteid", id}, {"topicid", kTopic}, {"notetitle", title}, {"bookmd5", docA()}};
        QlBookNote *n = insertNote(mainContext(), v);
        if (!comment.isEmpty())
            n->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", comment}}});
        return n;
    }
    // Null once the note has gone to the Trash, where it is found under "DELETED_" plus its old
    // id. Guids needed after a deletion must therefore be read beforehand.
    QlBookNote *local(const QString &id) { return tool()->getNoteFromIdSwitchReference(id, false); }
    // The callbacks write into the fixture, so what they record outlives the pass that called
    // them.
    NoteSyncPass::Report report()
    {
        NoteSyncPass::Report r;
        r.syncUsn = [this](const QVariantMap &m) { m_results.append(m); };
        r.rateLimitReached = [this](double s) { m_rateLimits.append(s); };
        r.syncActUsn = [this](const QString &k, qint64 u) { m_marks.insert(k, u); };
        r.importFinished = [this](bool ok) { m_imports.append(ok); };
        // The marks go in as they stand when the report is built. Marks set during a pass reach
        // the fixture through syncActUsn and are handed over with the next report, which is how a
        // later pass knows how far each activity stream was read.
        r.actsyncinfo = m_marks;
        return r;
    }
    // Each call builds a new NoteSyncPass, so nothing carries over between passes except the
    // store, the defaults, the service and the marks. The first save puts the test's edits into
    // the store before the pass runs, the second keeps what the pass changed. Failure and refused
    // titles are copied out because the pass object ends with the call.
    bool pass()
    {
        mainContext()->save();
        NoteSyncPass p(&m_service, tool().get(), m_defaults.get(), kTopic, report());
        const bool ok = p.syncNotebookMain();
        m_failure = p.failure();
        m_failed = p.failedNotes();
        mainContext()->save();
        return ok;
    }
    // Reads the guid from the local note at the moment of the call, so after a note has been bound
    // to a new service note this returns the new one. The local note must still exist.
    Enml::Note serviceNoteOf(const QString &noteid)
    {
        return m_service.note(local(noteid)->evernoteid());
    }
    QList<Enml::Note> serviceNotes()
    {
        QList<Enml::Note> out;
        for (const Enml::Note &n : m_service.notesIn(bound()))
            if (n.contentClass.isEmpty())
                out.append(n);
        return out;
    }
    QList<QlBookNote *> localNotes()
    {
        store::FetchRequest r(QlBookNote::entityName());
        r.setPredicateFormat(QStringLiteral("topicid = %@"), {kTopic});
        QList<QlBookNote *> out;
        for (store::Record *rec : tool()->fetchRecords(r))
            out.append(static_cast<QlBookNote *>(rec));
        return out;
    }

    FakeNoteService m_service;
    std::unique_ptr<UserDefaults> m_defaults;
    QList<QVariantMap> m_results;
    QList<double> m_rateLimits;
    QList<bool> m_imports;
    QVariantMap m_marks;
    QString m_failure;
    QStringList m_failed;
};

QString nid5(int n)
{
    // Pads the number with zeros to twelve decimal digits: nid5(7) ends in 000000000007 and
    // nid5(10) in 000000000010. Keep clear of 55, which would give the same text as kTopic.
    return QStringLiteral("55555555-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

} // namespace

TEST_F(NotePass, FirstPassMakesTheNotebookItsCoverAndItsNotes)
{
    addNote(nid5(1), "Cells", "membranes");
    addNote(nid5(2), "Genes");
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    ASSERT_FALSE(bound().isEmpty());
    NoteService::Notebook made;
    ASSERT_TRUE(m_service.getNotebook(bound(), &made).ok());
    EXPECT_EQ(made.name, "Biology");
    EXPECT_FALSE(made.stack.isEmpty());
    const QList<Enml::Note> all = m_service.notesIn(bound());
    // Two notes and the cover, which lives in the notebook as a note of its own.
    ASSERT_EQ(all.size(), 3);
    const auto cover = std::find_if(all.begin(), all.end(), [this](const Enml::Note &n) {
        // The cover is told from ordinary notes by its content class, which is built from the
        // consumer key, and not by its title.
        return n.contentClass == NotebookCover::contentClass(m_service.consumerKey());
    });
    ASSERT_NE(cover, all.end());
    // The notebook's id in the cover's application data is what lets another installation give its
    // copy the same id, as TwoInstallationsConverge relies on.
    EXPECT_TRUE(cover->applicationData.value(m_service.consumerKey()).contains(kTopic));
    const Enml::Note cells = serviceNoteOf(nid5(1));
    EXPECT_EQ(cells.title, "Cells");
    EXPECT_TRUE(cells.content.contains("membranes"));
    EXPECT_TRUE(cells.applicationData.value(m_service.consumerKey()).contains(nid5(1)));
    ASSERT_EQ(m_results.size(), 1);
    // The count covers the two notes; the cover is written as well but not counted.
    EXPECT_EQ(m_results[0].value("upload").toInt(), 2);
    EXPECT_EQ(m_results[0].value("topicid").toString(), kTopic);

    const int writes = m_service.writes();
    ASSERT_TRUE(pass());
    EXPECT_EQ(m_service.writes(), writes) << "a second pass without changes writes nothing";
    // Each pass reports once, so index 1 is the second pass.
    EXPECT_EQ(m_results[1].value("upload").toInt(), 0);
    EXPECT_EQ(m_results[1].value("download").toInt(), 0);
}

TEST_F(NotePass, EachKindOfChangeOnEitherSide)
{
    for (int n = 1; n <= 8; ++n)
        addNote(nid5(n), QStringLiteral("Note %1").arg(n), QStringLiteral("body %1").arg(n));
    // Links note 1 to the note that is later trashed on the service, so the test can see the link
    // go along with it.
    local(nid5(1))->setMindlinks(nid5(6));
    ASSERT_TRUE(pass()) << m_failure.toStdString();

    // 1: changed there only. 2: changed here only. 3: both, with the last-exchanged copy.
    // 4: both, without it. 5: deleted here. 6: deleted there. 7: new here. 8: moved away there.
    auto body = [](const QString &text) { return Enml::header() + text + "<div><hr/></div>" + Enml::footer(); };
    m_service.touchNote(local(nid5(1))->evernoteid(), [&](Enml::Note &n) {
        n.title = "Service one";
        n.content = body("service body 1");
    });
    local(nid5(2))->setNotetitle("Local two");
    local(nid5(3))->setNotetitle("Local three");
    m_service.touchNote(local(nid5(3))->evernoteid(), [&](Enml::Note &n) { n.content = body("service body 3"); });
    local(nid5(4))->setNotetitle("Local four");
    m_service.touchNote(local(nid5(4))->evernoteid(), [&](Enml::Note &n) { n.title = "Service four"; });
    {
        // Deleting the BookNoteSync records of note 4 takes away its merge base. Note 3 keeps its
        // own, so its local title and the service's body can be merged field by field, whereas for
        // note 4 the pass can't tell which side changed what.
        store::FetchRequest r(QStringLiteral("BookNoteSync"));
        r.setPredicateFormat(QStringLiteral("noteid = %@"), {nid5(4)});
        for (store::Record *copy : tool()->fetchRecords(r))
            mainContext()->deleteObject(copy);
    }
    // Read before the deletion, because local() no longer finds the note afterwards.
    const QString fiveGuid = local(nid5(5))->evernoteid();
    tool()->deleteBookNoteClearTopicHashtagsUndoDisableTrash(nid5(5), false, false, false);
    m_service.trashNote(local(nid5(6))->evernoteid());
    const QString newThere = m_service.addNote(bound(), "New there", "from the service<div><hr/></div>");
    // The new local note is number 9, since the loop above already made 1 to 8. Note 7 stays
    // unchanged on both sides.
    addNote(nid5(9), "New here");
    const QString other = m_service.addNotebook("Elsewhere");
    // The old guid is kept because the pass is expected to bind note 8 to a different service
    // note, and the check below compares the two.
    const QString eightGuid = local(nid5(8))->evernoteid();
    m_service.touchNote(eightGuid, [&](Enml::Note &n) { n.notebookGuid = other; });
    // The local edit meets a service note that now lies in another notebook. The pass must make
    // the note again in the bound notebook instead of following the old one to "Elsewhere".
    local(nid5(8))->setNotetitle("Local eight");
    // A second local note bound to the service note of 1, left by an earlier run.
    addNote(nid5(10), "Duplicate")->setEvernoteid(local(nid5(1))->evernoteid());

    ASSERT_TRUE(pass()) << m_failure.toStdString();

    EXPECT_EQ(local(nid5(1))->notetitle(), "Service one");
    EXPECT_EQ(local(nid5(10)), nullptr);
    EXPECT_NE(tool()->getNoteFromIdSwitchReference(QStringLiteral("DELETED_") + nid5(10), false), nullptr)
        << "a second note bound to one service note goes to the Trash";
    // Exactly one part: the closing rule in the service's body yields neither a part of its own
    // nor extra text.
    ASSERT_EQ(local(nid5(1))->notes().size(), 1);
    EXPECT_EQ(local(nid5(1))->notes()[0].toMap().value("text").toString(), "service body 1");
    EXPECT_EQ(serviceNoteOf(nid5(2)).title, "Local two");
    // Both sides of note 3 survive because they touched different fields: the title comes from
    // here and the body from there, and the merged note is sent back up.
    EXPECT_EQ(local(nid5(3))->notetitle(), "Local three");
    EXPECT_EQ(local(nid5(3))->notes()[0].toMap().value("text").toString(), "service body 3");
    EXPECT_EQ(serviceNoteOf(nid5(3)).title, "Local three");
    EXPECT_TRUE(serviceNoteOf(nid5(3)).content.contains("service body 3"));
    // Without a merge base both versions stay: the service's as a marked copy.
    EXPECT_EQ(serviceNoteOf(nid5(4)).title, "Local four");
    int copies = 0;
    for (QlBookNote *n : localNotes())
        if (n->notetitle() == NoteSyncPass::serviceCopyTitle("Service four"))
            ++copies;
    EXPECT_EQ(copies, 1);
    // The service note can still be read after the local deletion but is no longer active.
    EXPECT_FALSE(m_service.note(fiveGuid).active);
    EXPECT_EQ(local(nid5(6)), nullptr);
    // The link to the trashed note must go too, or note 1 would point at a note that is no longer
    // there.
    EXPECT_FALSE(local(nid5(1))->mindlinks().contains(nid5(6)));
    EXPECT_NE(tool()->getNoteFromIdSwitchReference(QStringLiteral("DELETED_") + nid5(6), false), nullptr)
        << "a note deleted on the service goes to the Trash";
    bool found = false;
    for (QlBookNote *n : localNotes())
        found |= n->evernoteid() == newThere && n->notetitle() == "New there";
    EXPECT_TRUE(found);
    EXPECT_FALSE(local(nid5(9))->evernoteid().isEmpty());
    EXPECT_EQ(serviceNoteOf(nid5(9)).notebookGuid, bound());
    EXPECT_NE(local(nid5(8))->evernoteid(), eightGuid);
    EXPECT_EQ(serviceNoteOf(nid5(8)).notebookGuid, bound());
}

TEST_F(NotePass, ARateLimitedPassLeavesTheRestForTheNext)
{
    addNote(nid5(1), "Only");
    ASSERT_TRUE(pass());
    QStringList added;
    for (int i = 0; i < 6; ++i)
        added << m_service.addNote(bound(), QStringLiteral("Remote %1").arg(i), "text<div><hr/></div>");
    // The allowance has to run out amid the six downloads, as the checks below want at least one
    // note fetched and fewer than six. If a pass comes to make more or fewer calls before it
    // downloads, this number has to move with it.
    m_service.rateLimitAfter(14);
    EXPECT_FALSE(pass());
    ASSERT_EQ(m_rateLimits.size(), 1);
    EXPECT_EQ(m_rateLimits[0], 30.0);
    int first = 0;
    for (QlBookNote *n : localNotes())
        first += added.contains(n->evernoteid());
    // Notes fetched before the limit are kept, so a stopped pass still makes progress.
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 6);
    m_service.liftRateLimit();
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    int second = 0;
    for (QlBookNote *n : localNotes())
        second += added.contains(n->evernoteid());
    EXPECT_EQ(second, 6) << "nothing below the point is lost";
}

TEST_F(NotePass, NotesTheServiceRefusesAreNamedAndNotResent)
{
    addNote(nid5(1), "Good");
    QlBookNote *bad = addNote(nid5(2), "Bad");
    // An en-media element without its hash attribute is not valid ENML, which gives the service a
    // reason to refuse this note.
    bad->setNotesAndUpdateMediaList({QVariantMap{{"type", "HtmlNote"},
                                                 {"html", "<en-media type=\"image/png\"/>"},
                                                 {"text", "x"}}});
    // One refused note doesn't fail the pass: it still succeeds and uploads the good note, and the
    // refused one is listed by title.
    ASSERT_TRUE(pass());
    EXPECT_EQ(m_failed, QStringList{"Bad"});
    EXPECT_EQ(m_results.last().value("failed").toStringList(), QStringList{"Bad"});
    EXPECT_EQ(m_results.last().value("upload").toInt(), 1);
    const int writes = m_service.writes();
    ASSERT_TRUE(pass());
    // The refused note is unchanged, so it is not tried again. The list of failed notes is empty
    // for the same reason, as it covers just the pass at hand.
    EXPECT_EQ(m_service.writes(), writes);
    EXPECT_TRUE(m_failed.isEmpty());
}

TEST_F(NotePass, NotebookNamesTakenOnTheService)
{
    struct Case
    {
        const char *name;
        QString title;
        QStringList taken;
        QString expected; // empty: the pass stops
    };
    const QString longTitle = QString(120, QLatin1Char('x'));
    QStringList all98{"Busy"};
    // "Busy" and Busy_2 to Busy_98 make 98 names. With all of them taken the pass gives up, and
    // the count of 98 checked below shows that it made no further notebook.
    for (int i = 2; i <= 98; ++i)
        all98 << QStringLiteral("Busy_%1").arg(i);
    const Case cases[] = {
        {"second", "Biology", {"Biology"}, "Biology_2"},
        {"third", "  Biology \n", {"Biology", "Biology_2"}, "Biology_3"},
        {"long", longTitle, {}, QString(100, QLatin1Char('x'))},
        {"allTaken", "Busy", all98, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own service while the local notebook is shared, so the binding is
        // cleared below; otherwise a case would start out bound to a notebook of the previous
        // case's service.
        FakeNoteService fresh;
        for (const QString &t : c.taken)
            fresh.addNotebook(t);
        topic()->setTitle(c.title);
        topic()->setValueForKey("evernoteid", QVariant());
        // The notebook needs a note, because a pass over a never bound notebook without notes is
        // refused.
        addNote(QStringLiteral("N-%1").arg(c.name), "n");
        mainContext()->save();
        NoteSyncPass p(&fresh, tool().get(), m_defaults.get(), kTopic, report());
        const bool ok = p.syncNotebookMain();
        mainContext()->save();
        EXPECT_EQ(ok, !c.expected.isEmpty());
        bool named = false;
        for (const NoteService::Notebook &nb : fresh.notebooks())
            named |= nb.name == c.expected;
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(named);
        } else {
            EXPECT_TRUE(bound().isEmpty()) << "no notebook the service never made";
            EXPECT_EQ(fresh.notebooks().size(), 98);
        }
    }
}

TEST_F(NotePass, LinksAreWrittenAtTheEndAndLocalChangesKept)
{
    // The parent is added before its child. A link needs the child's service guid, which exists
    // only once the child has been created there, so the links can't simply be written along with
    // the parent.
    addNote(nid5(1), "Parent")->setMindlinks(nid5(2) + "|" + nid5(3));
    addNote(nid5(2), "Child");
    // nid5(3) does not exist: left out without holding the links back.
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    const QString childGuid = local(nid5(2))->evernoteid();
    EXPECT_TRUE(serviceNoteOf(nid5(1)).content.contains("evernote:///view/77/s1/" + childGuid + "/"));

    // Links read back from the service become the notes' links.
    addNote(nid5(4), "Other");
    // This pass gives "Other" its service guid, which the link written on the service below has to
    // name.
    ASSERT_TRUE(pass());
    const QString otherGuid = local(nid5(4))->evernoteid();
    m_service.touchNote(serviceNoteOf(nid5(2)).guid, [&](Enml::Note &n) {
        n.content = Enml::header() + "<div><a href=\"evernote:///view/77/s1/" + otherGuid + "/" + otherGuid
                    + "/\">Other</a></div>" + Enml::footer();
    });
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    // The guid in the link is turned back into the local note's id.
    EXPECT_EQ(local(nid5(2))->mindlinks(), nid5(4));
    // Nothing may stay behind in the links kept in the defaults once every link has found its
    // note.
    EXPECT_TRUE(NoteLinks::storedLinks(m_defaults.get(), kTopic).isEmpty());

    // Changed here and linked elsewhere there: the local links stay.
    local(nid5(1))->setMindlinks(nid5(4));
    m_service.touchNote(serviceNoteOf(nid5(1)).guid, [&](Enml::Note &n) {
        n.content = Enml::header() + "<div><a href=\"evernote:///view/77/s1/" + childGuid + "/" + childGuid
                    + "/\">Child</a></div>" + Enml::footer();
    });
    ASSERT_TRUE(pass());
    // The service pointed to the child and the local note to "Other". The local choice wins and is
    // then written to the service.
    EXPECT_EQ(local(nid5(1))->mindlinks(), nid5(4));
    EXPECT_TRUE(serviceNoteOf(nid5(1)).content.contains(otherGuid));
}

TEST_F(NotePass, ReadOnlySharedNotebooksTakeTheServiceVersion)
{
    const QString owned = m_service.addNotebook("Shared by owner");
    const QString remote = m_service.addNote(owned, "Shared note", "theirs<div><hr/></div>");
    const QString link = m_service.addLinkedNotebook(owned, "Shared", true);
    // For a shared notebook the binding holds the link's identifier, not the guid of the owner's
    // notebook.
    topic()->setValueForKey("evernoteid", link);
    topic()->setValueForKey("islink", true);
    addNote(nid5(1), "Mine");
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    EXPECT_TRUE(m_results.last().value("islink").toBool());
    EXPECT_TRUE(m_service.linkedStore().isEmpty()) << "the linked store is closed after the pass";
    QlBookNote *shared = nullptr;
    for (QlBookNote *n : localNotes())
        if (n->evernoteid() == remote)
            shared = n;
    ASSERT_NE(shared, nullptr);
    shared->setNotetitle("Edited here");
    mainContext()->save();
    // Both sides now have a new title. In an owned notebook the local one would stay; here the
    // service's replaces it, and the service note keeps its title because local edits aren't sent.
    m_service.touchNote(remote, [](Enml::Note &n) { n.title = "Edited there"; });
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    EXPECT_EQ(shared->notetitle(), "Edited there");
    EXPECT_EQ(m_service.note(remote).title, "Edited there");
}

TEST_F(NotePass, ActivityStreamsAreReadOnceAndOursWritten)
{
    addNote(nid5(1), "Noted");
    ASSERT_TRUE(pass());
    // Activity lines refer to a note by the first eight characters of its service guid. The pass
    // has to resolve this to the local id, which is checked on the first activity read.
    const QString ref = local(nid5(1))->evernoteid().left(8);
    QString lines;
    for (const char *t : {"240102030405", "240102030406"})
        lines += Enml::getENMLText(ActivityStream::lineText(
                     {ActivityStream::timeOfText(t), "comment", ref, "said \"hi\"", "paint|abc|40|30", ""}))
                 + "<br/>";
    // A line that can't be parsed is passed over without spoiling the rest: three lines go in and
    // two activities come out.
    lines += "not json<br/>";
    const QString stream = m_service.addNote(bound(), "friend.activitystream", lines);
    m_service.touchNote(stream, [this](Enml::Note &n) {
        // The content class makes this note an activity stream instead of an ordinary note to be
        // downloaded.
        n.contentClass = ActivityStream::contentClass(m_service.consumerKey());
    });
    auto activities = [this](const QString &author) {
        store::FetchRequest r(QStringLiteral("Activity"));
        r.setPredicateFormat(QStringLiteral("topicid = %@ and author = %@"), {kTopic, author});
        return tool()->fetchRecords(r);
    };
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    // The author comes from the note's title without ".activitystream".
    const auto read = activities("friend");
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0]->valueForKey("noteid").toString(), nid5(1));
    EXPECT_EQ(read[0]->valueForKey("newtext").toString(), "said \"hi\"");
    // The last two fields of "paint|abc|40|30" are the width and height.
    EXPECT_EQ(read[0]->valueForKey("newmedia").toMap().value("size").toSizeF(), QSizeF(40, 30));
    EXPECT_TRUE(m_marks.contains(kTopic + "_friend"));
    // Touches the stream without altering its text, so that the pass meets the same lines once
    // more.
    m_service.touchNote(stream, [](Enml::Note &) {});
    ASSERT_TRUE(pass());
    EXPECT_EQ(activities("friend").size(), 2) << "read twice, made once";

    // Ours: the 500 newest of the signed-in user's activities, nobody else's.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // The activities lie one second apart, from offset 0 to 519. The 500 newest are offsets 20 to
    // 519, so below 519 must be present and 19, the newest one dropped, must be absent.
    for (int i = 0; i < 520; ++i) {
        store::Record *a = mainContext()->insertNewObject(QStringLiteral("Activity"));
        a->setValueForKey("topicid", kTopic);
        a->setValueForKey("author", "me");
        a->setValueForKey("action", "comment");
        a->setValueForKey("time", t0.addSecs(i));
    }
    addNote(nid5(2), "More");
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    Enml::Note ours;
    for (const Enml::Note &n : m_service.notesIn(bound()))
        if (n.title == "me.activitystream")
            ours = n;
    EXPECT_EQ(ours.contentClass, ActivityStream::contentClass(m_service.consumerKey()));
    EXPECT_EQ(ours.content.count("<br/>"), 500);
    EXPECT_TRUE(ours.content.contains(ActivityStream::timeText(t0.addSecs(519))));
    EXPECT_FALSE(ours.content.contains(ActivityStream::timeText(t0.addSecs(19))));
    // The friend's activities are in the same notebook, so this shows that the stream is filtered
    // by author.
    EXPECT_FALSE(ours.content.contains("said"));
    const qint32 written = ours.updateSequenceNum;
    ASSERT_TRUE(pass());
    for (const Enml::Note &n : m_service.notesIn(bound()))
        if (n.title == "me.activitystream") {
            EXPECT_EQ(n.updateSequenceNum, written) << "an unchanged stream is not written again";
        }
}

// What an activity's text holds comes back from the stream as it was: a text can hold what
// the stream's own lines are made of.
TEST_F(NotePass, ActivityTextsComeBackFromTheStreamWhole)
{
    // Each text holds something that has a meaning in the stream itself: the line separator, a
    // line feed, markup characters or quotes. Splitting or unescaping at the wrong step would cut
    // a text in two or change its characters.
    const QString texts[] = {
        QStringLiteral("two<br/>lines"),
        QStringLiteral("first\nsecond"),
        QStringLiteral("a < b & c > d \"q\""),
        QStringLiteral("ends with <br/>"),
    };
    QString content = Enml::header();
    int second = 0;
    for (const QString &text : texts)
        content += Enml::getENMLText(ActivityStream::lineText(
                       {ActivityStream::timeOfText(QStringLiteral("2401020304%1").arg(10 + second++)),
                        QStringLiteral("comment"), QString(), text, QString(), QString()}))
                   + QStringLiteral("<br/>");
    content += Enml::footer();
    // Reads the stream directly, without a pass or a service; the result is the number of
    // activities made.
    EXPECT_EQ(ActivityStream::readStream(tool().get(), content, QStringLiteral("friend.activitystream"), kTopic),
              int(std::size(texts)));
    store::FetchRequest r(QStringLiteral("Activity"));
    r.setPredicateFormat(QStringLiteral("topicid = %@ and author = %@"), {kTopic, QStringLiteral("friend")});
    r.setSortDescriptors({store::SortDescriptor{QStringLiteral("time"), true}});
    QStringList read;
    for (store::Record *a : tool()->fetchRecords(r))
        read << a->valueForKey(QStringLiteral("newtext")).toString();
    EXPECT_EQ(read, QStringList(std::begin(texts), std::end(texts)));
}

TEST_F(NotePass, ImportCopiesNotesUnderNewIdentifiers)
{
    const QString nb = m_service.addNotebook("Source");
    const QString a = m_service.addNote(nb, "First", "one<div><hr/></div>");
    const QString b = m_service.addNote(nb, "Second", "two<div><hr/></div>");
    // The service note names an existing note of another notebook as its own.
    qint32 usn = 0;
    // This application data claims the id of a note that belongs to another notebook. In a normal
    // pass such data ties a service note to its local one; an import must give the copy a new id,
    // or it would take over that existing note.
    m_service.setNoteApplicationDataEntry(b, m_service.consumerKey(),
                                          "{\"noteid\":\"" + nid(12) + "\",\"version\":\"1.2\"}", &usn);
    addNote(nid5(1), "Root");
    mainContext()->save();
    NoteSyncPass p(&m_service, tool().get(), m_defaults.get(), kTopic, report());
    ASSERT_TRUE(p.impoartMain({a, b}, nid5(1)));
    ASSERT_EQ(m_imports, QList<bool>{true});
    EXPECT_EQ(tool()->getNoteFromId(nid(12))->topicid(), topicB) << "the existing note is untouched";
    // The root takes the imported notes in (their parts carry their ids).
    QSet<QString> merged;
    for (const QVariant &l : local(nid5(1))->notes())
        merged.insert(l.toMap().value("noteid").toString());
    // Two different ids show that the imported notes were kept apart when they were merged into
    // the root.
    EXPECT_EQ(merged.size(), 2);
    EXPECT_FALSE(merged.contains(nid(12)));

    NoteSyncPass unrooted(&m_service, tool().get(), m_defaults.get(), kTopic, report());
    // Without a root the note is added to the notebook by itself. It stays unbound, so the copy
    // isn't tied to the service note it was taken from, and importing the same note a second time
    // is allowed.
    ASSERT_TRUE(unrooted.impoartMain({a}, QString()));
    int unbound = 0;
    for (QlBookNote *n : localNotes())
        unbound += n->notetitle() == "First" && n->evernoteid().isEmpty();
    EXPECT_EQ(unbound, 1);

    // With no calls left the import stops at once. It reports both the rate limit and an
    // unsuccessful finish, so a caller waiting for importFinished still gets an answer.
    m_service.rateLimitAfter(0);
    NoteSyncPass stopped(&m_service, tool().get(), m_defaults.get(), kTopic, report());
    EXPECT_FALSE(stopped.impoartMain({b}, QString()));
    EXPECT_EQ(m_imports.last(), false);
    EXPECT_EQ(m_rateLimits.size(), 1);
}

// Two installations signed in to one account: a notebook bound on the first is found, bound and
// filled on the second, and edits made on either side reach the other.
TEST_F(NotePass, TwoInstallationsConverge)
{
    addNote(nid5(1), "Shared one", "first");
    addNote(nid5(2), "Shared two");
    ASSERT_TRUE(pass()) << m_failure.toStdString();

    // The second installation has its own store, context and defaults; the service is all that the
    // two share. Common defaults would mix up the sync state that each side keeps for the same
    // notebook id.
    std::shared_ptr<store::Store> otherStore = openNotebookStore(m_dir.filePath("second.sqlite"));
    ASSERT_NE(otherStore, nullptr);
    auto context = store::Context::create(otherStore);
    ASSERT_TRUE(context.ok());
    std::unique_ptr<store::Context> other = std::move(context.value());
    std::shared_ptr<QlModelTool> otherTool = QlModelTool::sharedInstanceWith(other.get());
    UserDefaults otherDefaults(m_dir.filePath("second.plist"));

    // Checking from number 0 treats the whole account as new, so the notebook bound by the first
    // installation turns up here and can be handed to the binding step.
    const QVariantMap checked = SyncCheck(&m_service, otherTool.get(), {{"lastsyncusn", 0}}, {}).run();
    ASSERT_TRUE(checked.value("notebooks").toStringList().contains(bound()));
    const QStringList made =
        NotebookBinding(&m_service, otherTool.get(), checked.value("notebooks").toStringList(), {}, {}).run();
    ASSERT_EQ(made, QStringList{kTopic}) << "the cover names the notebook it came from";
    // Does what pass() does, for either installation. Its reports go to the same fixture members,
    // so results of both sides end up in one list.
    auto passOn = [&](QlModelTool *t, UserDefaults *d) {
        t->managedObjectContext()->save();
        NoteSyncPass p(&m_service, t, d, kTopic, report());
        const bool ok = p.syncNotebookMain();
        t->managedObjectContext()->save();
        return ok;
    };
    ASSERT_TRUE(passOn(otherTool.get(), &otherDefaults));
    QlBookNote *there = otherTool->getNoteFromIdSwitchReference(nid5(1), false);
    ASSERT_NE(there, nullptr) << "the note keeps its id on the second installation";
    EXPECT_EQ(there->notetitle(), "Shared one");
    ASSERT_EQ(there->notes().size(), 1);
    EXPECT_EQ(there->notes()[0].toMap().value("text").toString(), "first");

    there->setNotetitle("Edited on the second");
    local(nid5(2))->setNotetitle("Edited on the first");
    // Three passes are needed: the second installation sends its edit, the first fetches that and
    // sends its own, and the second has to run again to fetch it.
    ASSERT_TRUE(passOn(otherTool.get(), &otherDefaults));
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    ASSERT_TRUE(passOn(otherTool.get(), &otherDefaults));
    EXPECT_EQ(local(nid5(1))->notetitle(), "Edited on the second");
    EXPECT_EQ(otherTool->getNoteFromIdSwitchReference(nid5(2), false)->notetitle(), "Edited on the first");
    // Had either side failed to recognise a note as its own, the first would now hold more than
    // two.
    EXPECT_EQ(localNotes().size(), 2);
}

TEST_F(NotePass, RenamesRecognitionAndCoverReadBack)
{
    addNote(nid5(1), "Scanned");
    ASSERT_TRUE(pass());
    // Renamed here: the service notebook follows, and the cover carries the new data.
    topic()->setTitle("Biology II");
    // Besides showing that the cover is rewritten, this link is what the last part of the test
    // reads back from it.
    topic()->setMindlinks(nid5(1));
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    NoteService::Notebook nb;
    ASSERT_TRUE(m_service.getNotebook(bound(), &nb).ok());
    EXPECT_EQ(nb.name, "Biology II");
    Enml::Note cover;
    for (const Enml::Note &n : m_service.notesIn(bound()))
        if (n.contentClass == NotebookCover::contentClass(m_service.consumerKey()))
            cover = n;
    EXPECT_TRUE(cover.title.startsWith("Biology II/"));

    // The service's text recognition of a picture reaches the note.
    Enml::Resource picture;
    picture.body = "picture bytes";
    picture.mime = "image/png";
    picture.recognition = "<recoIndex><item><t>mito</t><t>nito</t></item><item><t>chondria</t></item></recoIndex>";
    m_service.touchNote(local(nid5(1))->evernoteid(), [&](Enml::Note &n) {
        picture.updateSequenceNum = 5000;
        n.resources = {picture};
    });
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    // The first reading of each item comes first, then the alternatives: "mito" and "chondria" are
    // joined, followed by "nito".
    EXPECT_EQ(local(nid5(1))->recognize_text(), "mitochondrianito");
    EXPECT_EQ(m_results.last().value("recognize").toInt(), 1);
    EXPECT_FALSE(local(nid5(1))->recognize_media().isEmpty());

    // A cover newer than the notebook gives it the map links, documents and tags it carries.
    QlTopic *t = topic();
    t->setBooklist(QString());
    t->setMindlinks(QString());
    // The hash is taken after the fields were emptied, so the emptied notebook counts as unchanged
    // here. With the old hash the pass would see a local edit and could send the empty values up.
    // The number 0 set next makes the cover the newer side.
    t->setValueForKey("synchash", t->contentHash());
    t->setValueForKey("usn", 0);
    mainContext()->save();
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    EXPECT_EQ(topic()->mindlinks(), nid5(1));
}

TEST_F(NotePass, RefusedPasses)
{
    struct Case
    {
        const char *name;
        std::function<void()> setUp;
        QString refusal; // empty: the pass runs
    };
    // A guid that no notebook on the service has.
    const QString vanished = QStringLiteral("0000dead-0000-4000-8000-000000000000");
    const Case cases[] = {
        {"neverBoundWithoutNotes", [] {}, "No notes found in book"},
        {"vanishedOtherUser",
         [&] {
             addNote(nid5(1), "n");
             // A notebook that has vanished from the service is made again only for its own
             // author; for another author the pass is refused.
             topic()->setValueForKey("evernoteid", vanished);
             topic()->setValueForKey("author", "someone else");
         },
         "Can not sync notebook of other users"},
        {"vanishedSameUser",
         [&] {
             // The note is bound to a service note that doesn't exist either. It has to be
             // uploaded again into the new notebook instead of being taken for one deleted on the
             // service.
             addNote(nid5(1), "n")->setEvernoteid(QStringLiteral("old-guid"));
             topic()->setValueForKey("evernoteid", vanished);
             topic()->setValueForKey("author", "me");
         },
         QString()},
        {"linkGone",
         [&] {
             addNote(nid5(1), "n");
             topic()->setValueForKey("evernoteid", vanished);
             topic()->setValueForKey("islink", true);
         },
         "Can not connect linknotebook"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one notebook and one service, so notes, binding, author and link flag
        // are reset before each of them.
        for (QlBookNote *n : localNotes())
            mainContext()->deleteObject(n);
        topic()->setValueForKey("evernoteid", QVariant());
        topic()->setValueForKey("author", QVariant());
        topic()->setValueForKey("islink", QVariant());
        c.setUp();
        m_results.clear();
        const int notebooks = int(m_service.notebooks().size());
        const bool ok = pass();
        EXPECT_EQ(ok, c.refusal.isEmpty());
        EXPECT_EQ(m_failure, c.refusal);
        // A refused pass reports too, exactly once, so whoever waits for a result is not left
        // waiting.
        ASSERT_EQ(m_results.size(), 1);
        if (!ok) {
            EXPECT_EQ(m_results[0].value("usn").toInt(), 0);
            EXPECT_EQ(int(m_service.notebooks().size()), notebooks) << "nothing made on the service";
        } else {
            EXPECT_NE(bound(), vanished);
            EXPECT_FALSE(bound().isEmpty());
            EXPECT_EQ(serviceNoteOf(nid5(1)).notebookGuid, bound()) << "made again with its notes";
        }
    }
}

TEST_F(NotePass, ChangesMadeElsewhereDuringAPassAreNotLost)
{
    addNote(nid5(1), "Quiet");
    ASSERT_TRUE(pass());
    const QString quiet = local(nid5(1))->evernoteid();
    addNote(nid5(2), "Uploaded now");
    // While this pass uploads, another client edits a note: its number lies below the upload's.
    m_service.setOnWrite([&](int) {
        // Clearing the callback first limits this to a single edit; the change made next must not
        // set it off again.
        m_service.setOnWrite({});
        m_service.touchNote(quiet, [](Enml::Note &n) { n.title = "Edited elsewhere"; });
    });
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    // The edit has to arrive in this same pass. Taking the upload's number as the point reached
    // would put the edit below that point, and later passes would skip it.
    EXPECT_EQ(local(nid5(1))->notetitle(), "Edited elsewhere");
    const int writes = m_service.writes();
    ASSERT_TRUE(pass());
    EXPECT_EQ(m_service.writes(), writes);
    // The edit was already fetched, so the next pass must not download it again.
    EXPECT_EQ(m_results.last().value("download").toInt(), 0);
}

TEST_F(NotePass, MissingApplicationDataIsWrittenBackFirst)
{
    QlBookNote *n = addNote(nid5(1), "Placed");
    // The page and position are part of neither the title nor the body; they travel in the
    // application data.
    n->setValueForKey("startpage", 4);
    n->setValueForKey("startpos", "10,20");
    ASSERT_TRUE(pass());
    const QString guid = local(nid5(1))->evernoteid();
    m_service.touchNote(guid, [](Enml::Note &note) {
        // Stands for an edit that loses the application data. Were the note read in this state,
        // its empty data could wipe the local position, so the pass restores the data from the
        // local note and still takes the new title.
        note.applicationData.clear();
        note.title = "Placed, retitled";
    });
    ASSERT_TRUE(pass()) << m_failure.toStdString();
    const QString data = m_service.note(guid).applicationData.value(m_service.consumerKey());
    EXPECT_TRUE(data.contains("10,20")) << data.toStdString();
    EXPECT_EQ(local(nid5(1))->notetitle(), "Placed, retitled");
    EXPECT_EQ(local(nid5(1))->startpos(), "10,20") << "the position survives the service's edit";
}
