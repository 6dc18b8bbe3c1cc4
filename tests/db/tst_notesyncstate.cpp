// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes of a notebook as a note-service pass compares them, read as rows with remembered
// digests: always the digests the records give (first read, after saved and unsaved changes,
// for a note whose digest reads another note), and the difference against the snapshots
// (snapshots without a notebook count only for the notebook's own notes).
#include "NotebookFixture.h"

#include <db/NoteSyncState.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteSyncValues.h>
#include <platform/foundation/AppFolders.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <functional>

using namespace dbtest;

namespace {

class NoteSyncStateTest : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        NoteSyncState::forgetDigests();
    }

    // What the records say, in the order the state promises (highest usn first).
    QList<NoteSyncDigest> fromRecords(const QString &topicid)
    {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("topicid = %@ and groupnoteid = nil"), {topicid});
        request.setSortDescriptors({store::SortDescriptor{QStringLiteral("usn"), false}});
        QList<NoteSyncDigest> out;
        for (store::Record *r : tool()->fetchRecords(request)) {
            auto *n = static_cast<QlBookNote *>(r);
            out.append({n->noteid(), n->evernoteid(), n->valueForKey(QStringLiteral("usn")).toLongLong(),
                        n->valueForKey(QStringLiteral("synchash")).toString(),
                        n->valueForKey(QStringLiteral("syncapphash")).toString(), n->contentHash(),
                        n->appHash()});
        }
        return out;
    }
    void expectAsRecords(const QString &topicid, const char *when)
    {
        const QList<NoteSyncDigest> expected = fromRecords(topicid);
        const NoteSyncState state = NoteSyncState::read(*tool(), topicid);
        ASSERT_EQ(state.notes.size(), expected.size()) << when;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const NoteSyncDigest &a = state.notes.at(i);
            const NoteSyncDigest &b = expected.at(i);
            EXPECT_EQ(a.noteid, b.noteid) << when;
            EXPECT_EQ(a.evernoteid, b.evernoteid) << when;
            EXPECT_EQ(a.usn, b.usn) << when;
            EXPECT_EQ(a.synchash, b.synchash) << when;
            EXPECT_EQ(a.contentHash, b.contentHash) << when << " " << qPrintable(a.noteid);
            EXPECT_EQ(a.appHash, b.appHash) << when << " " << qPrintable(a.noteid);
        }
    }
    NoteSyncDigest digestOf(const QString &topicid, const QString &noteid)
    {
        for (const NoteSyncDigest &d : NoteSyncState::read(*tool(), topicid).notes)
            if (d.noteid == noteid)
                return d;
        return {};
    }
    void save() { ASSERT_TRUE(mainContext()->save().ok()); }
};

TEST_F(NoteSyncStateTest, DigestsAreTheRecordsOnFirstAndLaterReads)
{
    // Exchanged digests on some notes, so stored and current differ on the others.
    for (int n : {1, 6, 16}) {
        QlBookNote *x = note(n);
        x->setValueForKey(QStringLiteral("usn"), qint64(100 + n));
        x->setValueForKey(QStringLiteral("synchash"), x->contentHash());
        x->setValueForKey(QStringLiteral("syncapphash"), x->appHash());
    }
    save();
    for (const QString &topic : {topicA, topicB}) {
        expectAsRecords(topic, "first read");
        expectAsRecords(topic, "remembered");
    }
    const NoteSyncState state = NoteSyncState::read(*tool(), topicA);
    EXPECT_EQ(state.notes.first().noteid, nid(16)) << "highest usn first";
    EXPECT_TRUE(std::none_of(state.notes.cbegin(), state.notes.cend(),
                             [](const NoteSyncDigest &d) { return d.noteid == nid(9); }))
        << "merged notes are left out";
}

// Each input of the digests, with values that reach every branch of their forms; the digests
// worked out from the stored row (first read in a process, and after a change) are the
// records' own.
TEST_F(NoteSyncStateTest, EveryInputOfTheDigestsIsSeenAfterASave)
{
    struct Change
    {
        const char *key;
        QVariant value;
        bool content; // else application data
    };
    const QList<Change> changes{
        {"notetitle", QStringLiteral("Renamed"), true},
        {"highlight_text", QStringLiteral("p1 and more \u00e9\"<&>"), true},
        {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "a comment"}}}, true},
        {"notes",
         QVariantList{QVariantMap{{"type", "PaintNote"}, {"paint", "PAINTRECT1"}, {"pdf_rect", QRectF(1, 2, 3, 4)},
                                  {"pdf_page", 5}},
                      QVariantMap{{"type", "PaintNote"}, {"paint", "HANDDRAWN1"}, {"hand", true}},
                      QVariantMap{{"type", "HtmlNote"}, {"text", "rich"}, {"html", "<b>rich</b>"},
                                  {"htmlSize", QSizeF(20, 10)}}},
         false},
        {"highlights", QVariantList{QVariantMap{{"paint", "ABCDEFGH12"}, {"pdf_rect", "{{1, 2}, {3, 4}}"}}}, true},
        {"highlights", QVariantList{QVariantMap{{"paint", "RECTPAINT1"}, {"pdf_rect", QRectF(0.5, 1, 2, 3)},
                                                {"pdf_page", 4}}},
         false},
        {"highlight_pic", QVariantMap{{"selLst", QVariantList{}}}, true},
        {"highlight_pic",
         QVariantMap{{"selLst", QVariantList{QVariantMap{{"rect", QRectF(0.1, 0, 1, 1)}, {"pageNo", 2}}}}}, false},
        {"mindlinks", nid(17), true},
        {"startpage", 9, false},
        {"endpage", 11, false},
        {"startpos", QStringLiteral("3,4"), false},
        {"endpos", QStringLiteral("5,6"), false},
        {"highlight_style", QStringLiteral("quills-annotation03"), false},
        {"note_date", QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC), false},
        {"highlight_date", QDateTime::fromMSecsSinceEpoch(1800000001250, Qt::UTC), false},
        {"mindpos", QStringLiteral("{10, 20}"), false},
        {"bookmd5", docB(), false},
        {"bookmd5", QVariant(), false},
    };
    // Every input but the two that take a note out of the comparison (its id, its merge).
    for (const QString &input : QlNoteSyncValues::attributeNames()) {
        if (input == QLatin1String("noteid") || input == QLatin1String("groupnoteid"))
            continue;
        EXPECT_TRUE(std::any_of(changes.cbegin(), changes.cend(),
                                [&](const Change &c) { return input == QLatin1String(c.key); }))
            << qPrintable(input) << " has no case";
    }
    for (const Change &c : changes) {
        const NoteSyncDigest before = digestOf(topicA, nid(16));
        note(16)->setValueForKey(QString::fromLatin1(c.key), c.value);
        save();
        const NoteSyncDigest after = digestOf(topicA, nid(16));
        if (c.content)
            EXPECT_NE(after.contentHash, before.contentHash) << c.key;
        else
            EXPECT_NE(after.appHash, before.appHash) << c.key;
        expectAsRecords(topicA, c.key);
        NoteSyncState::forgetDigests();
        expectAsRecords(topicA, "first read in a process");
    }
}

TEST_F(NoteSyncStateTest, NotesAlikeButForTheirIdsKeepTheirOwnDigests)
{
    // The note id is part of the application data: a digest remembered for one note must not
    // serve another whose other inputs are the same.
    for (int n : {17, 18}) {
        QlBookNote *x = note(n);
        for (const char *key : {"bookmd5", "startpage", "startpos", "endpage", "endpos", "highlight_style", "mindpos",
                                "highlight_text", "highlight_date",
                                "note_date", "notes", "highlights", "highlight_pic", "notetitle", "mindlinks"})
            x->setValueForKey(QString::fromLatin1(key), note(16)->valueForKey(QString::fromLatin1(key)));
    }
    save();
    expectAsRecords(topicA, "first read");
    expectAsRecords(topicA, "remembered");
    EXPECT_NE(digestOf(topicA, nid(17)).appHash, digestOf(topicA, nid(18)).appHash);
    EXPECT_EQ(digestOf(topicA, nid(17)).contentHash, digestOf(topicA, nid(18)).contentHash);
}

TEST_F(NoteSyncStateTest, UnsavedChangesAndNotesThatReadOtherNotes)
{
    expectAsRecords(topicA, "remembered first");
    note(17)->setNotetitle(QStringLiteral("Not saved yet"));
    expectAsRecords(topicA, "unsaved title");
    mainContext()->rollback();

    // A comment showing another note's picture: its content digest follows that note.
    note(18)->setValueForKey(QStringLiteral("notes"),
                             QVariantList{QVariantMap{{"type", "TextNote"}, {"q_hpic", true}, {"noteid", nid(7)}}});
    note(7)->setValueForKey(QStringLiteral("highlight_pic"),
                            QVariantMap{{"maskRects", QVariantList{QStringLiteral("{{0, 0}, {1, 1}}")}},
                                        {"video", QStringLiteral("v7")},
                                        {"mask", QStringLiteral("m7")}});
    save();
    NoteSyncState::forgetDigests();
    expectAsRecords(topicA, "linked picture, first read in a process");
    const QString first = digestOf(topicA, nid(18)).contentHash;
    note(7)->setValueForKey(QStringLiteral("highlight_pic"),
                            QVariantMap{{"maskRects", QVariantList{QStringLiteral("{{5, 5}, {1, 1}}")}}});
    save();
    EXPECT_NE(digestOf(topicA, nid(18)).contentHash, first);
    expectAsRecords(topicA, "linked picture changed");
}

// Digests kept in the caches serve the first read after a start; a damaged or foreign file is
// left unread where it is damaged, never trusted.
TEST_F(NoteSyncStateTest, DigestsKeptByAnEarlierRunServeTheFirstReadAfterAStart)
{
    expectAsRecords(topicA, "worked out and kept");
    const QString path = AppFolders::cacheFolder() + QStringLiteral("/NoteSyncDigests");
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray bytes = kept.readAll();
    kept.close();
    const qsizetype header = bytes.indexOf('\n') + 1;
    ASSERT_GT(bytes.size(), header + 100);

    struct Damage
    {
        const char *name;
        std::function<QByteArray(QByteArray)> apply;
    };
    const QList<Damage> damages{
        {"none", [](QByteArray b) { return b; }},
        {"a digest's byte changed",
         [header](QByteArray b) {
             b[header + 16 + 1 + 5] = b.at(header + 16 + 1 + 5) == 'a' ? 'b' : 'a';
             return b;
         }},
        {"cut inside an entry", [header](QByteArray b) { return b.left(header + 40); }},
        {"another format", [header](QByteArray b) { return QByteArray("corvanelle note digests 0\n") + b.mid(header); }},
        {"empty", [](QByteArray) { return QByteArray(); }},
    };
    for (const Damage &d : damages) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(d.apply(bytes));
        file.close();
        NoteSyncState::forgetDigestsInMemory();
        expectAsRecords(topicA, d.name);
        // A change after the start is worked out, and kept beside what was read.
        note(17)->setNotetitle(QStringLiteral("Changed after a start (%1)").arg(QLatin1String(d.name)));
        save();
        NoteSyncState::forgetDigestsInMemory();
        expectAsRecords(topicA, d.name);
        // What was not read is written again whole: later starts read every digest, and the
        // file does not grow while nothing changes.
        const qint64 size = QFileInfo(path).size();
        NoteSyncState::forgetDigestsInMemory();
        expectAsRecords(topicA, d.name);
        EXPECT_EQ(QFileInfo(path).size(), size) << d.name;
    }
    NoteSyncState::forgetDigests();
    EXPECT_FALSE(QFile::exists(path));
    expectAsRecords(topicA, "nothing kept");
}

TEST_F(NoteSyncStateTest, SnapshotsWithoutANotebookCountOnlyForItsOwnNotes)
{
    auto snapshot = [&](const QString &noteid, const QVariant &topicid, const QVariant &guid = {}) {
        store::Record *s = mainContext()->insertNewObject(QStringLiteral("BookNoteSync"));
        s->setValueForKey(QStringLiteral("noteid"), noteid);
        s->setValueForKey(QStringLiteral("topicid"), topicid);
        s->setValueForKey(QStringLiteral("evernoteid"), guid);
    };
    snapshot(nid(16), QVariant());  // this notebook's note, snapshot lost its notebook
    snapshot(nid(12), QVariant());  // another notebook's note
    snapshot(nid(17), topicA);
    snapshot(nid(77), topicA);      // its note is gone, twice
    snapshot(nid(77), topicA);
    snapshot(nid(1), topicA, QStringLiteral("guid-of-another-service-note"));
    save();
    const auto ids = [](const QVariant &v) {
        QStringList out;
        for (const QVariant &e : v.toList())
            out << e.toMap().value(QStringLiteral("noteid")).toString();
        out.sort();
        return out;
    };
    const QVariantMap diff = NoteSyncState::read(*tool(), topicA).difference;
    EXPECT_EQ(diff, tool()->getLocalDiffernceForSyncCardOnly(topicA, true));
    EXPECT_EQ(ids(diff.value(QStringLiteral("delSet"))), (QStringList{nid(1), nid(77)}));
    const QStringList fresh = ids(diff.value(QStringLiteral("newSet")));
    EXPECT_TRUE(fresh.contains(nid(1))) << "its snapshot names another service note";
    EXPECT_FALSE(fresh.contains(nid(16)));
    EXPECT_FALSE(fresh.contains(nid(17)));
    EXPECT_TRUE(fresh.contains(nid(18)));
    EXPECT_FALSE(fresh.contains(nid(9))) << "merged notes are left out";
}

} // namespace
