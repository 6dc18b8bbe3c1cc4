// SPDX-License-Identifier: AGPL-3.0-or-later
// One-time data upgrades on fixture stores: the repair of large merged-note groups (a group of
// 19 is never touched, one of 20 is) and the relocation of media bytes by size and marker,
// there and back, with its progress; the home's upgrades held back while the cloud sync
// downloads.
#include "../app/ShellFixture.h"
#include "IdleShelfHost.h"

#include <db/QlModelTool.h>
#include <library/LibraryUpgrades.h>
#include <library/QlUIBookShelfViewController.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/StoreMetadata.h>

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

class LibraryUpgradesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
        ctx = tool->managedObjectContext();
    }
    void TearDown() override { shell.end(); }
    QlBookNote *note(const QString &id, const QString &group = {})
    {
        auto *n = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QlBookNote::entityName()));
        n->setNoteid(id);
        n->setTopicid(QStringLiteral("T"));
        if (!group.isEmpty())
            n->setGroupnoteid(group);
        return n;
    }
    // A group note whose list names `listed` of its `size` merged notes.
    void group(const QString &id, int size, int listed)
    {
        QlBookNote *g = note(id);
        QVariantList entries;
        for (int i = 0; i < size; ++i) {
            const QString member = QStringLiteral("%1-%2").arg(id).arg(i);
            note(member, id);
            if (i < listed)
                entries << QVariantMap{{QStringLiteral("type"), QStringLiteral("LinkNote")},
                                       {QStringLiteral("noteid"), member}};
        }
        g->setValueForKey(QStringLiteral("notes"), entries);
    }
    QlMedia *media(const QString &hash, const QByteArray &bytes)
    {
        auto *m = dynamic_cast<QlMedia *>(ctx->insertNewObject(QlMedia::entityName()));
        m->setMd5(hash);
        // Bytes kept in the row, as earlier versions stored them.
        m->setPrimitiveValue(QStringLiteral("data"), bytes);
        return m;
    }
    ShellFixture shell;
    std::shared_ptr<QlModelTool> tool;
    store::Context *ctx = nullptr;
};

} // namespace

TEST_F(LibraryUpgradesTest, OnlyGroupsOfTwentyOrMoreLoseTheNotesTheirListForgot)
{
    group(QStringLiteral("G19"), 19, 2);
    group(QStringLiteral("G20"), 20, 5);
    group(QStringLiteral("G21"), 21, 21);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_EQ(libraryupgrades::fixMergedGroups(*tool), 15);
    EXPECT_EQ(tool->getNotesInGroup(QStringLiteral("G19")).size(), 19) << "a group of 19 is never repaired";
    EXPECT_EQ(tool->getNotesInGroup(QStringLiteral("G20")).size(), 5);
    EXPECT_EQ(tool->getNotesInGroup(QStringLiteral("G21")).size(), 21) << "a complete list changes nothing";
    QlBookNote *freed = tool->getNoteFromId(QStringLiteral("G20-7"));
    ASSERT_TRUE(freed);
    EXPECT_TRUE(freed->groupnoteid().isEmpty());
    EXPECT_TRUE(freed->note_date().isValid());
    EXPECT_FALSE(ctx->hasChanges()) << "the repair saves";
    EXPECT_EQ(libraryupgrades::fixMergedGroups(*tool), 0);
}

TEST_F(LibraryUpgradesTest, LargeOrMarkedMediaMoveToFilesAndBack)
{
    const QByteArray large(300000, 'x');
    const QByteArray marked = QByteArray("\x77\x72\x64\xF0", 4) + QByteArray(40000 - 4, 'y');
    const QByteArray plain(40000, 'z');
    const struct
    {
        const char *hash;
        QByteArray bytes;
        bool moves;
    } cases[] = {{"0123456789abcdef0123456789abcdef", large, true},
                 {"11111111111111111111111111111111", marked, true},
                 {"22222222222222222222222222222222", plain, false}};
    for (const auto &c : cases)
        media(QLatin1String(c.hash), c.bytes);
    auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
    t->setTopicid(QStringLiteral("T"));
    ASSERT_TRUE(ctx->save().ok());

    QList<int> progress;
    const libraryupgrades::RelocationCounts counts =
        libraryupgrades::relocateMedia(*tool, true, [&](int p) { progress << p; });
    EXPECT_EQ(counts.media, 3);
    EXPECT_EQ(counts.notebooks, 1);
    EXPECT_EQ(progress, (QList<int>{0, 25, 50, 75})) << "whole percentages, only when they grow";
    auto row = [&](const char *hash) {
        QlMedia *m = nullptr;
        for (const store::ObjectId &id : tool->allMedias()) {
            auto *candidate = dynamic_cast<QlMedia *>(ctx->existingObjectWithId(id));
            if (candidate && candidate->md5() == QLatin1String(hash))
                m = candidate;
        }
        return m;
    };
    for (const auto &c : cases) {
        QlMedia *m = row(c.hash);
        ASSERT_TRUE(m) << c.hash;
        EXPECT_EQ(m->primitiveValue(QStringLiteral("data")).isNull(), c.moves) << c.hash;
        EXPECT_EQ(m->data(), c.bytes) << c.hash;
    }
    EXPECT_FALSE(ctx->hasChanges());

    libraryupgrades::relocateMedia(*tool, false, {});
    for (const auto &c : cases) {
        QlMedia *m = row(c.hash);
        EXPECT_EQ(m->primitiveValue(QStringLiteral("data")).toByteArray(), c.bytes) << c.hash;
    }
}

// An upgrade asked for while the cloud sync downloads waits, asking again each second, and asks
// the user once the download ends, however often it was requested meanwhile; without the cloud
// sync it asks at once.
TEST_F(LibraryUpgradesTest, HomeUpgradesWaitForTheCloudDownloadToEnd)
{
    const struct
    {
        const char *name;
        std::function<void(QlUIBookShelfViewController &)> request;
    } cases[] = {
        {"coordinates", [](QlUIBookShelfViewController &h) { h.upgradeCoordsData(); }},
        {"media", [](QlUIBookShelfViewController &h) { h.upgradeMediaDataFromMode(0); }},
    };
    const QString question =
        QStringLiteral("Data stored by an earlier version needs to be upgraded. This may take a while.");
    IdleShelfHost host;
    for (const auto &c : cases) {
        auto home = std::make_unique<QlUIBookShelfViewController>(&host);
        shell.prompts->answers = {1}; // "Next Time": nothing is rewritten
        shell.prompts->asked.clear();

        libraryupgrades::setCloudDownloading(nullptr);
        c.request(*home);
        EXPECT_EQ(shell.prompts->asked, QStringList{question}) << c.name << ": without the cloud sync";

        shell.prompts->asked.clear();
        std::atomic_bool downloading = true;
        libraryupgrades::setCloudDownloading([&downloading] { return downloading.load(); });
        c.request(*home);
        QTest::qWait(600);
        c.request(*home);
        QTest::qWait(2200);
        EXPECT_TRUE(shell.prompts->asked.isEmpty()) << c.name << ": asked while downloading";

        downloading = false;
        for (int waited = 0; waited < 5000 && shell.prompts->asked.isEmpty(); waited += 50)
            QTest::qWait(50);
        QTest::qWait(1500); // a second pending request would have come by now
        EXPECT_EQ(shell.prompts->asked, QStringList{question}) << c.name << ": after the download";
        libraryupgrades::setCloudDownloading(nullptr);
    }
}

// Cards whose next review an earlier build's activity feed marked seen (the pending record
// made visited, nothing else changed) are due again after the repair, once per store; real
// reviews, cards that are scheduled anyway and records of a note's earlier notebook stay.
TEST_F(LibraryUpgradesTest, CardsTheFeedTookForSeenComeDueAgainOnce)
{
    const auto pendingOf = [this](const QString &id) {
        return tool->getSpacedRepetitionVisited(tool->getNoteFromId(id), false);
    };
    const auto historyOf = [this](const QString &id) {
        return tool->getSpacedRepetitionVisited(tool->getNoteFromId(id), true);
    };
    // What the feed did: the pending record seen, and saved.
    const auto markSeen = [this](store::Record *r) {
        r->setPrimitiveValue(QStringLiteral("visited"), true);
        ASSERT_TRUE(ctx->save().ok());
    };
    const QStringList ids{QStringLiteral("seen"), QStringLiteral("overdue"), QStringLiteral("twice"),
                          QStringLiteral("kept"), QStringLiteral("moved"), QStringLiteral("rescheduled")};
    for (const QString &id : ids)
        note(id);
    ASSERT_TRUE(ctx->save().ok());
    QHash<QString, QDateTime> due;
    for (const QString &id : ids) {
        ASSERT_TRUE(tool->studyNoteEase(id, 1));
        ASSERT_TRUE(tool->studyNoteEase(id, 2)); // a real review: history with a grade
        ASSERT_EQ(pendingOf(id).size(), 1);
        due.insert(id, tool->getDueDateOfNote(id));
    }
    markSeen(pendingOf(QStringLiteral("seen")).first());
    // Seen while due: its due time passed before the repair runs.
    store::Record *overdue = pendingOf(QStringLiteral("overdue")).first();
    due[QStringLiteral("overdue")] = QDateTime::currentDateTimeUtc().addDays(-3);
    overdue->setValueForKey(QStringLiteral("time"), due.value(QStringLiteral("overdue")));
    markSeen(overdue);
    // Seen, studied again without a pending record (a new schedule of a day), seen again.
    markSeen(pendingOf(QStringLiteral("twice")).first());
    ASSERT_TRUE(tool->studyNoteEase(QStringLiteral("twice"), 1));
    due[QStringLiteral("twice")] = tool->getDueDateOfNote(QStringLiteral("twice"));
    markSeen(pendingOf(QStringLiteral("twice")).first());
    // Seen, then the note went to another notebook: the record belongs to its earlier life.
    markSeen(pendingOf(QStringLiteral("moved")).first());
    tool->getNoteFromId(QStringLiteral("moved"))->setTopicid(QStringLiteral("U"));
    // Seen, then queued again: it is scheduled, and the seen record is left as it is.
    markSeen(pendingOf(QStringLiteral("rescheduled")).first());
    ASSERT_TRUE(tool->studyNoteEase(QStringLiteral("rescheduled"), -1));
    due[QStringLiteral("rescheduled")] = tool->getDueDateOfNote(QStringLiteral("rescheduled"));
    ASSERT_TRUE(ctx->save().ok());
    for (const QString &id : {QStringLiteral("seen"), QStringLiteral("overdue"), QStringLiteral("twice")})
        ASSERT_FALSE(tool->getDueDateOfNote(id).isValid()) << qPrintable(id) << ": out of review";
    const auto gradedOf = [&](const QString &id) {
        int graded = 0;
        for (store::Record *h : historyOf(id))
            graded += h->valueForKey(QStringLiteral("info")).toString().contains(QLatin1String("\"ease\""));
        return graded;
    };
    QHash<QString, int> history, graded;
    for (const QString &id : ids) {
        history.insert(id, historyOf(id).size());
        graded.insert(id, gradedOf(id));
    }

    EXPECT_EQ(libraryupgrades::restoreReviewsMarkedSeenOnce(*tool), 3);
    const QVariantMap dueNow = tool->getDueNotes(QStringLiteral("T"));
    for (const QString &id : ids) {
        SCOPED_TRACE(qPrintable(id));
        const bool given = id == QLatin1String("seen") || id == QLatin1String("overdue") ||
                           id == QLatin1String("twice");
        if (id == QLatin1String("moved")) {
            EXPECT_TRUE(pendingOf(id).isEmpty());
            EXPECT_EQ(historyOf(id).size(), 0) << "records of the earlier notebook";
            continue;
        }
        ASSERT_EQ(pendingOf(id).size(), 1) << "one next review";
        EXPECT_EQ(tool->getDueDateOfNote(id), due.value(id)) << "the due time it had";
        EXPECT_EQ(historyOf(id).size(), history.value(id) - (given ? 1 : 0));
        EXPECT_EQ(gradedOf(id), graded.value(id)) << "a real review stays a review";
    }
    EXPECT_TRUE(dueNow.contains(QStringLiteral("overdue")));
    EXPECT_FALSE(dueNow.contains(QStringLiteral("seen"))) << "due in days, as it was";

    // Once per store: a record seen later (no build does it now) is not looked at again.
    markSeen(pendingOf(QStringLiteral("seen")).first());
    EXPECT_EQ(libraryupgrades::restoreReviewsMarkedSeenOnce(*tool), -1);
    EXPECT_FALSE(tool->getDueDateOfNote(QStringLiteral("seen")).isValid());
    EXPECT_FALSE(store::metadata::value(*ctx->store(), QString::fromLatin1(libraryupgrades::kReviewsRestoredKey))->isEmpty());
}
