// SPDX-License-Identifier: AGPL-3.0-or-later
// The check that starts a pass (which service notebooks and links changed, which local linked
// notebooks lost their link) and the binding of changed service notebooks to local notebooks
// through their cover notes.
#include "../../db/NotebookFixture.h"
#include "FakeNoteService.h"

#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <notesync/enml/NoteSyncCheck.h>
#include <notesync/enml/NotebookCover.h>
#include <platform/store/Context.h>

#include <QSet>

using namespace dbtest;

namespace {

// Runs the check and the binding against one fake service and the local database of the fixture.
// Callbacks just record what they are asked to do, so tests can compare the requests.
class CheckAndBind : public NotebookFixture
{
protected:
    // Runs one check from update number last. m_linkedmaps goes in as an option and is replaced
    // through the callback, so the map carries over from one check to the next as saved settings
    // would.
    QVariantMap check(qint64 last, const QVariantMap &lastLinked = {})
    {
        SyncCheck::Callbacks cb;
        // Recording the id leaves the local topic in place, so a later check can ask for the same
        // deletion again.
        cb.deleteTopic = [this](const QString &id) { m_deleted.append(id); };
        cb.setLinkedmaps = [this](const QVariantMap &m) { m_linkedmaps = m; };
        SyncCheck c(&m_service, tool().get(),
                    {{"lastsyncusn", last}, {"lastlinksyninfo", lastLinked}, {"linkedmaps", m_linkedmaps},
                     {"requestUserInfo", true}},
                    cb);
        return c.run();
    }
    QStringList bind(const QStringList &notebooks, const QStringList &linked = {})
    {
        NotebookBinding::Callbacks cb;
        cb.deleteTopic = [this](const QString &g) { m_deletedGuids.append(g); };
        // Counts the request instead of starting a pass.
        cb.syncEvernote = [this] { ++m_passesStarted; };
        NotebookBinding b(&m_service, tool().get(), notebooks, linked, cb);
        return b.run();
    }
    // Adds a cover note holding appData under the consumer key. addNote cannot set the content
    // class or application data, so touchNote fills them in, giving the note a second update
    // number.
    QString coverIn(const QString &notebook, const QString &appData)
    {
        const QString guid = m_service.addNote(notebook, "cover", "");
        m_service.touchNote(guid, [&](Enml::Note &n) {
            n.contentClass = NotebookCover::contentClass(m_service.consumerKey());
            n.applicationData.insert(m_service.consumerKey(), appData);
        });
        return guid;
    }
    QlTopic *localLinked(const QString &topicid, const QString &linkGuid)
    {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(topicid);
        // Holds the guid of the link, not of the notebook behind it.
        t->setValueForKey("evernoteid", linkGuid);
        t->setValueForKey("islink", true);
        mainContext()->save();
        return t;
    }
    // Makes comparisons independent of order, since the fake lists notebooks by random guid. A
    // missing value also becomes an empty set, so tests that care about an absent key must use
    // contains().
    static QSet<QString> setOf(const QVariant &v)
    {
        const QStringList l = v.toStringList();
        return {l.begin(), l.end()};
    }

    FakeNoteService m_service;
    QStringList m_deleted;
    QStringList m_deletedGuids;
    QVariantMap m_linkedmaps;
    int m_passesStarted = 0;
};

} // namespace

TEST_F(CheckAndBind, WhichServiceNotebooksChanged)
{
    const QString stack = NotebookCover::appStack();
    const QString a = m_service.addNotebook("A", stack);
    const QString b = m_service.addNotebook("B", stack);
    const QString outside = m_service.addNotebook("Outside");
    // The counter starts at 100, so A, B, Outside and this note take 101 to 104.
    m_service.addNote(a, "a1", "x");

    QVariantMap first = check(0);
    EXPECT_EQ(setOf(first.value("notebooks")), (QSet<QString>{a, b})) << "first check: every app notebook";
    EXPECT_EQ(first.value("userinfo").toMap().value("username").toString(), "me");
    const qint64 usn = first.value("usn").toLongLong();

    const QVariantMap quiet = check(usn);
    // Tests for the key itself, because setOf() could not tell an absent list from an empty one.
    EXPECT_FALSE(quiet.contains("notebooks"));
    EXPECT_TRUE(quiet.contains("linkednotebooks"));

    m_service.addNote(outside, "outside note", "x");
    EXPECT_TRUE(setOf(check(usn).value("notebooks")).isEmpty()) << "notes outside the stack do not count";
    m_service.addNote(a, "a2", "x");
    // Still measured from usn, so the earlier note in Outside is among the changes too, yet A
    // alone is expected.
    EXPECT_EQ(setOf(check(usn).value("notebooks")), (QSet<QString>{a}));
    const qint64 usn2 = check(usn).value("usn").toLongLong();
    NoteService::Notebook renamed;
    // Reads the notebook first so that the rename carries its guid, which updateNotebook uses to
    // find the entry.
    m_service.getNotebook(outside, &renamed);
    renamed.name = "Outside renamed";
    qint32 ignored = 0;
    m_service.updateNotebook(renamed, &ignored);
    EXPECT_EQ(setOf(check(usn2).value("notebooks")), (QSet<QString>{outside}))
        << "a notebook in the chunk counts wherever it is";

    // With the rename this makes 101 changes after usn2. Outside is no longer expected although it
    // was renamed, because a full chunk switches the answer to the app stack.
    for (int i = 0; i < 100; ++i)
        m_service.addNote(outside, QStringLiteral("bulk %1").arg(i), "x");
    EXPECT_EQ(setOf(check(usn2).value("notebooks")), (QSet<QString>{a, b})) << "a full chunk: every app notebook";

    m_service.setOffline(true);
    const QVariantMap failed = check(usn2);
    EXPECT_TRUE(failed.value("networkfailed").toBool());
    // The starting number comes back unchanged, so the next check covers the same range again.
    EXPECT_EQ(failed.value("usn").toLongLong(), usn2);
}

TEST_F(CheckAndBind, LinkedNotebooksAndTheirLocalNotebooks)
{
    const QString owned = m_service.addNotebook("Owned elsewhere");
    const QString older = m_service.addLinkedNotebook(owned, "Old link", false);
    // Created after the first link to the same notebook, so it has the higher update number: 103
    // against 102.
    const QString newer = m_service.addLinkedNotebook(owned, "New link", false);
    const QString other = m_service.addNotebook("Other");
    const QString broken = m_service.addLinkedNotebook(other, "Broken", false);
    const QString gone = m_service.addLinkedNotebook(m_service.addNotebook("Third"), "Gone", false);
    localLinked("T-OLD", older);
    localLinked("T-BROKEN", broken);
    localLinked("T-GONE", gone);
    check(0); // fills the map
    // T-OLD is tied to the older of two links to one notebook, so its deletion is requested even
    // though that link still exists.
    EXPECT_EQ(m_deleted, QStringList{"T-OLD"});
    m_deleted.clear();
    // Sets two cases side by side: this link vanishes from the service, while the broken one is
    // still listed but cannot be opened.
    m_service.removeLinkedNotebook(gone);
    m_service.breakLinkedNotebook(broken);
    m_linkedmaps.remove(broken); // its notebook must be looked up again, and cannot be

    // The notebook behind the newer link has no notes, so its count is the link's own 103, which
    // is above the 0 passed here.
    const QVariantMap result = check(0, {{newer, 0}});
    EXPECT_EQ(setOf(result.value("linkednotebooks")), (QSet<QString>{newer}))
        << "of two links to one notebook only the newer counts; an unknown count reads as 0";
    // T-OLD is requested again because the first request was recorded without deleting the topic.
    EXPECT_EQ(QSet<QString>(m_deleted.begin(), m_deleted.end()), (QSet<QString>{"T-OLD", "T-GONE"}))
        << "a link that fails to open keeps its notebook";
    EXPECT_EQ(m_linkedmaps.value(newer).toString(), owned);
}

TEST_F(CheckAndBind, BindingThroughCoverNotes)
{
    const QString stack = NotebookCover::appStack();
    const QString bare = m_service.addNotebook("No cover", stack);
    const QString rebind = m_service.addNotebook("Rebind", stack);
    // Names a topic that already exists locally, so the binding should attach to it rather than
    // create another.
    coverIn(rebind, "{\"bookmd5\":\"" + docA() + "\",\"topicid\":\"" + topicA + "\"}");
    const QString named = m_service.addNotebook("Named", stack);
    coverIn(named, "{\"bookmd5\":\"" + docB() + "\",\"topicid\":\"NEW-TOPIC-1\"}");
    const QString hostile = m_service.addNotebook("Hostile", stack);
    // This topic id is not a plain identifier. The notebook must still be bound, but under a
    // different id.
    coverIn(hostile, "{\"bookmd5\":\"" + docB() + "\",\"topicid\":\"../../x' or 1=1\"}");
    const QString owned = m_service.addNotebook("Owner's");
    // Has no topic id and lies outside the app stack; the binding reaches it through the link.
    coverIn(owned, "{\"bookmd5\":\"" + docA() + "\"}");
    const QString link = m_service.addLinkedNotebook(owned, "Shared name", false);
    // No notebook has this guid, so getNotebook answers not found and a deletion is expected.
    const QString missing = QStringLiteral("00000000-dead-4000-8000-000000000000");

    const QStringList made = bind({bare, rebind, named, hostile, missing}, {link});
    EXPECT_EQ(m_passesStarted, 1);
    EXPECT_EQ(m_deletedGuids, QStringList{missing});
    EXPECT_EQ(tool()->getTopicFromEvernoteId(bare), nullptr);
    EXPECT_EQ(tool()->getTopicFromId(topicA)->valueForKey("evernoteid").toString(), rebind);
    QlTopic *fresh = tool()->getTopicFromEvernoteId(named);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->topicid(), "NEW-TOPIC-1");
    EXPECT_EQ(fresh->title(), "Named");
    EXPECT_EQ(fresh->localbookmd5(), docB());
    EXPECT_EQ(fresh->valueForKey("syncmode").toInt(), 2);
    QlTopic *safe = tool()->getTopicFromEvernoteId(hostile);
    ASSERT_NE(safe, nullptr);
    EXPECT_TRUE(NotebookCover::isIdentifier(safe->topicid()));
    EXPECT_NE(safe->topicid(), "../../x' or 1=1");
    QlTopic *shared = tool()->getTopicFromEvernoteId(link);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->title(), "Shared name");
    EXPECT_TRUE(shared->valueForKey("islink").toBool());
    // The linked store must be closed again after the binding, or later writes and searches would
    // still be steered by it.
    EXPECT_TRUE(m_service.linkedStore().isEmpty());
    // The four are rebind, named, hostile and the link; the notebook without a cover and the
    // missing one add nothing.
    EXPECT_EQ(made.size(), 4);

    // A limit of 0 makes the first gated call fail. addNotebook on the next line is not gated, so
    // it still works.
    m_service.rateLimitAfter(0);
    EXPECT_TRUE(bind({m_service.addNotebook("Later", stack)}).isEmpty());
    EXPECT_EQ(m_passesStarted, 2) << "the passes are asked for whatever happened";
}
